// Builds the ICC profiles the image codecs need, with Little CMS:
//   make_icc_profiles --srgb-source <file.cpp>   the embedded sRGB profile as C++ source
//   make_icc_profiles --data-dir <dir>           USWebCoatedSWOP.icc, sRGB_v4_ICC_preference.icc
//
// The embedded profile is Little CMS's built-in sRGB profile written as a version 4.3
// profile with a fixed creation date and platform, so the output is byte-for-byte stable
// across library versions and build machines.
//
// The CMYK profile is a simple subtractive press model (no measured characterisation):
// ink coverage c, m, y, k gives the sRGB colour ((1-c)(1-k), (1-m)(1-k), (1-y)(1-k)), and the
// reverse direction uses full grey-component replacement. It serves to turn CMYK JPEGs into
// plausible RGB; a measured press profile may be installed under the same name instead.

#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void fail(const std::string& msg)
{
	std::fprintf(stderr, "make_icc_profiles: %s\n", msg.c_str());
	std::exit(1);
}

void put16(std::vector<uint8_t>& b, uint32_t v) { b.push_back((uint8_t)(v >> 8)); b.push_back((uint8_t)v); }
void put32(std::vector<uint8_t>& b, uint32_t v) { put16(b, v >> 16); put16(b, v & 0xFFFF); }

// A multiLocalizedUnicodeType tag with one en-US record. The text is stored with its
// terminating zero, as Little CMS wrote it for years; keeping that makes the sizes stable.
std::vector<uint8_t> makeMLUTag(const std::string& ascii)
{
	std::vector<uint8_t> b;
	put32(b, 0x6D6C7563); // 'mluc'
	put32(b, 0);
	put32(b, 1);  // records
	put32(b, 12); // record size
	b.push_back('e'); b.push_back('n'); b.push_back('U'); b.push_back('S');
	const uint32_t len_bytes = (uint32_t)(ascii.size() + 1) * 2;
	put32(b, len_bytes);
	put32(b, 28); // offset of the text
	for(char c : ascii)
		put16(b, (uint8_t)c);
	put16(b, 0);
	return b;
}

std::vector<uint8_t> saveToMem(cmsHPROFILE p)
{
	cmsUInt32Number n = 0;
	if(!cmsSaveProfileToMem(p, nullptr, &n))
		fail("cmsSaveProfileToMem failed");
	std::vector<uint8_t> b(n);
	if(!cmsSaveProfileToMem(p, b.data(), &n))
		fail("cmsSaveProfileToMem failed");
	b.resize(n);
	return b;
}

void setDate(std::vector<uint8_t>& b, int year, int month, int day, int hour, int minute, int second)
{
	const int v[6] = { year, month, day, hour, minute, second };
	for(int i = 0; i < 6; ++i)
	{
		b[24 + 2 * i] = (uint8_t)(v[i] >> 8);
		b[25 + 2 * i] = (uint8_t)v[i];
	}
}

void setPlatform(std::vector<uint8_t>& b, const char* sig)
{
	std::memcpy(&b[40], sig, 4);
}

std::vector<uint8_t> makeEmbeddedSRGB()
{
	// Tags are copied from the built-in profile into a fresh one, in the built-in order, so
	// that the two text tags can be written in their stable form.
	cmsHPROFILE builtin = cmsCreate_sRGBProfile();
	cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
	if(!builtin || !p)
		fail("creating the sRGB profile failed");
	cmsSetProfileVersion(p, 4.3);
	cmsSetDeviceClass(p, cmsSigDisplayClass);
	cmsSetColorSpace(p, cmsSigRgbData);
	cmsSetPCS(p, cmsSigXYZData);
	cmsSetHeaderRenderingIntent(p, INTENT_PERCEPTUAL);

	const std::vector<uint8_t> desc = makeMLUTag("sRGB built-in");
	const std::vector<uint8_t> cprt = makeMLUTag("No copyright, use freely");
	if(!cmsWriteRawTag(p, cmsSigProfileDescriptionTag, desc.data(), (cmsUInt32Number)desc.size()) ||
		!cmsWriteRawTag(p, cmsSigCopyrightTag, cprt.data(), (cmsUInt32Number)cprt.size()))
		fail("cmsWriteRawTag failed");

	const cmsTagSignature copied[] = { cmsSigMediaWhitePointTag, cmsSigChromaticAdaptationTag };
	for(cmsTagSignature sig : copied)
	{
		void* tag = cmsReadTag(builtin, sig);
		if(!tag || !cmsWriteTag(p, sig, tag))
			fail("copying a tag of the built-in sRGB profile failed");
	}
	// The D50-adapted primaries as Little CMS has long written them; newer releases differ in
	// the fourth decimal, which would change the embedded bytes from one build machine to the next.
	const cmsCIEXYZ red = { 0.435852, 0.222382, 0.013916 };
	const cmsCIEXYZ blue = { 0.143021, 0.060593, 0.713837 };
	const cmsCIEXYZ green = { 0.385330, 0.717041, 0.097137 };
	if(!cmsWriteTag(p, cmsSigRedColorantTag, &red) || !cmsWriteTag(p, cmsSigBlueColorantTag, &blue) ||
		!cmsWriteTag(p, cmsSigGreenColorantTag, &green))
		fail("writing the colorants failed");
	void* trc = cmsReadTag(builtin, cmsSigRedTRCTag);
	if(!trc || !cmsWriteTag(p, cmsSigRedTRCTag, trc))
		fail("copying rTRC failed");
	// One curve shared by all three channels.
	if(!cmsLinkTag(p, cmsSigGreenTRCTag, cmsSigRedTRCTag) || !cmsLinkTag(p, cmsSigBlueTRCTag, cmsSigRedTRCTag))
		fail("cmsLinkTag failed");
	void* chrm = cmsReadTag(builtin, cmsSigChromaticityTag);
	if(!chrm || !cmsWriteTag(p, cmsSigChromaticityTag, chrm))
		fail("copying chrm failed");

	std::vector<uint8_t> b = saveToMem(p);
	cmsCloseProfile(p);
	cmsCloseProfile(builtin);
	setDate(b, 2019, 5, 28, 6, 20, 39);
	setPlatform(b, "MSFT");
	return b;
}

void setTexts(cmsHPROFILE p, const char* description, const char* copyright)
{
	cmsMLU* d = cmsMLUalloc(nullptr, 1);
	cmsMLU* c = cmsMLUalloc(nullptr, 1);
	cmsMLUsetASCII(d, "en", "US", description);
	cmsMLUsetASCII(c, "en", "US", copyright);
	if(!cmsWriteTag(p, cmsSigProfileDescriptionTag, d) || !cmsWriteTag(p, cmsSigCopyrightTag, c))
		fail("writing text tags failed");
	cmsMLUfree(d);
	cmsMLUfree(c);
}

std::vector<uint8_t> makeSRGBv4()
{
	cmsHPROFILE p = cmsCreate_sRGBProfile();
	if(!p)
		fail("cmsCreate_sRGBProfile failed");
	cmsSetProfileVersion(p, 4.3);
	setTexts(p, "sRGB v4 (parametric, D50 adapted)", "No copyright, use freely");
	std::vector<uint8_t> b = saveToMem(p);
	cmsCloseProfile(p);
	setDate(b, 2019, 5, 28, 6, 20, 39);
	return b;
}

struct CMYKModel
{
	cmsHTRANSFORM rgb_to_lab;
	cmsHTRANSFORM lab_to_rgb;
};

// CMYK (16-bit ink coverage) -> Lab (v4 16-bit encoding).
cmsInt32Number sampleCMYKToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
	const CMYKModel* model = (const CMYKModel*)cargo;
	const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
	const double rgb[3] = { (1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k) };
	cmsCIELab lab;
	cmsDoTransform(model->rgb_to_lab, rgb, &lab, 1);
	cmsFloat2LabEncoded(out, &lab);
	return 1;
}

// Lab (v4 16-bit encoding) -> CMYK with full grey-component replacement.
cmsInt32Number sampleLabToCMYK(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
	const CMYKModel* model = (const CMYKModel*)cargo;
	cmsCIELab lab;
	cmsLabEncoded2Float(&lab, in);
	double rgb[3];
	cmsDoTransform(model->lab_to_rgb, &lab, rgb, 1);
	double cmy[3];
	for(int i = 0; i < 3; ++i)
		cmy[i] = 1.0 - std::min(1.0, std::max(0.0, rgb[i]));
	const double k = std::min(cmy[0], std::min(cmy[1], cmy[2]));
	for(int i = 0; i < 3; ++i)
	{
		const double v = (k < 1.0) ? (cmy[i] - k) / (1.0 - k) : 0.0;
		out[i] = (cmsUInt16Number)std::lround(std::min(1.0, std::max(0.0, v)) * 65535.0);
	}
	out[3] = (cmsUInt16Number)std::lround(k * 65535.0);
	return 1;
}

std::vector<uint8_t> makeCMYK()
{
	cmsHPROFILE srgb = cmsCreate_sRGBProfile();
	cmsHPROFILE lab = cmsCreateLab4Profile(nullptr); // D50
	CMYKModel model;
	model.rgb_to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
	model.lab_to_rgb = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
	if(!model.rgb_to_lab || !model.lab_to_rgb)
		fail("creating the model transforms failed");

	cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
	cmsSetProfileVersion(p, 4.3);
	cmsSetDeviceClass(p, cmsSigOutputClass);
	cmsSetColorSpace(p, cmsSigCmykData);
	cmsSetPCS(p, cmsSigLabData);
	cmsSetHeaderRenderingIntent(p, INTENT_PERCEPTUAL);
	setTexts(p, "Generic CMYK (subtractive model, SWOP-compatible name)", "No copyright, use freely");
	if(!cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ()))
		fail("writing wtpt failed");

	cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
	cmsStage* clut_a2b = cmsStageAllocCLut16bit(nullptr, 11, 4, 3, nullptr);
	if(!a2b || !clut_a2b || !cmsStageSampleCLut16bit(clut_a2b, sampleCMYKToLab, &model, 0))
		fail("building AToB0 failed");
	// lutAtoBType needs curves around the table; identity ones.
	cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
	cmsPipelineInsertStage(a2b, cmsAT_END, clut_a2b);
	cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));

	cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
	cmsStage* clut_b2a = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
	if(!b2a || !clut_b2a || !cmsStageSampleCLut16bit(clut_b2a, sampleLabToCMYK, &model, 0))
		fail("building BToA0 failed");
	cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
	cmsPipelineInsertStage(b2a, cmsAT_END, clut_b2a);
	cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));

	if(!cmsWriteTag(p, cmsSigAToB0Tag, a2b) || !cmsWriteTag(p, cmsSigBToA0Tag, b2a))
		fail("writing the lookup tables failed");

	std::vector<uint8_t> b = saveToMem(p);
	cmsPipelineFree(a2b);
	cmsPipelineFree(b2a);
	cmsCloseProfile(p);
	cmsDeleteTransform(model.rgb_to_lab);
	cmsDeleteTransform(model.lab_to_rgb);
	cmsCloseProfile(srgb);
	cmsCloseProfile(lab);
	setDate(b, 2019, 5, 28, 6, 20, 39);
	return b;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& b)
{
	FILE* f = std::fopen(path.c_str(), "wb");
	if(!f)
		fail("cannot create '" + path + "'");
	const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
	if(std::fclose(f) != 0 || !ok)
		fail("cannot write '" + path + "'");
}

void writeSource(const std::string& path, const std::vector<uint8_t>& b)
{
	std::string s;
	s += "// Generated by graphics/tools/make_icc_profiles --srgb-source; do not edit.\n";
	s += "#include \"graphics/ImageCodecs.h\"\n\n";
	s += "namespace ImageCodecs\n{\n\n";
	s += "static_assert(sRGBProfileDataSize == " + std::to_string(b.size()) + ", \"profile size changed\");\n\n";
	s += "const uint8_t sRGBProfileData[sRGBProfileDataSize] =\n{\n";
	for(size_t i = 0; i < b.size(); i += 16)
	{
		s += "\t";
		for(size_t j = i; j < std::min(b.size(), i + 16); ++j)
		{
			char buf[8];
			std::snprintf(buf, sizeof(buf), "0x%02x,", b[j]);
			s += buf;
			if(j + 1 < std::min(b.size(), i + 16))
				s += " ";
		}
		s += "\n";
	}
	s += "};\n\n} // namespace ImageCodecs\n";
	writeFile(path, std::vector<uint8_t>(s.begin(), s.end()));
}

} // namespace

int main(int argc, char** argv)
{
	if(argc != 3)
	{
		std::fprintf(stderr, "usage: make_icc_profiles --srgb-source <file.cpp> | --data-dir <dir>\n");
		return 2;
	}
	const std::string mode = argv[1];
	const std::string target = argv[2];
	if(mode == "--srgb-source")
		writeSource(target, makeEmbeddedSRGB());
	else if(mode == "--data-dir")
	{
		writeFile(target + "/USWebCoatedSWOP.icc", makeCMYK());
		writeFile(target + "/sRGB_v4_ICC_preference.icc", makeSRGBv4());
	}
	else
	{
		std::fprintf(stderr, "make_icc_profiles: unknown mode '%s'\n", mode.c_str());
		return 2;
	}
	return 0;
}
