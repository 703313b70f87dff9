/*
 * Checks the table loaders, the lookups and the material by writing small synthetic files to a
 * temporary directory and reading them back. The file builders produce valid data by default, and
 * the rejection tests damage one aspect at a time and compare the error text. Table contents are
 * chosen so that the right answer has a closed form: a linear field for interpolation, a ramp for
 * bin selection and a constant for sampling weights. The random tests use fixed seeds, so their
 * results repeat from run to run.
 */
#include "render/materials/MeasuredBRDFMaterial.h"

#include "render/materials/MaterialTestFixtures.h"
#include "render/materials/MeasuredBRDFTables.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/AllowedPathRoots.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/ChiSquareTestUtils.h"
#include "core/TestUtils.h"

#include <cstring>
#include <limits>

using namespace MaterialTestFixtures;

namespace
{

// Copies the bytes as they lie in memory, so the files carry the byte order and float format of
// the machine running the test.
void append(std::string& s, const void* p, size_t n) { s.append((const char*)p, n); }
void appendInt(std::string& s, int32_t v) { append(s, &v, 4); }
void appendFloat(std::string& s, float v) { append(s, &v, 4); }

// The defaults describe a valid file of 3 x 4 x 5 x 4 = 240 values. Tests change single fields to
// get one specific failure, so a new default must remain acceptable to the loader.
struct BRDFHeader
{
	const char* magic = "FDRB";
	int32_t version = 1, type = 1, n_in = 3, n_out = 4, n_phi = 5;
	float lambda_min = 400.f, lambda_max = 700.f;
	int32_t n_lambda = 4;
};

// Writes nine fields of four bytes, 36 in total. The order is the file format, and the
// damaged-value test relies on the data starting at byte 36.
std::string brdfHeader(const BRDFHeader& h)
{
	std::string s(h.magic, 4);
	appendInt(s, h.version);
	appendInt(s, h.type);
	appendInt(s, h.n_in);
	appendInt(s, h.n_out);
	appendInt(s, h.n_phi);
	appendFloat(s, h.lambda_min);
	appendFloat(s, h.lambda_max);
	appendInt(s, h.n_lambda);
	return s;
}

// The multilinear field 0.1 + 0.05 i + 0.03 o + 0.02 p + 0.01 l over the sample indices:
// interpolation reproduces it exactly between the samples.
float linearField(float i, float o, float p, float l) { return 0.1f + 0.05f * i + 0.03f * o + 0.02f * p + 0.01f * l; }

// A negative constant selects the linear field. Wavelength varies fastest, then azimuth, then the
// second and first polar angles, so with the default sizes value 7 is i = 0, o = 0, p = 1, l = 3.
std::string brdfFile(const BRDFHeader& h, float constant = -1.f)
{
	std::string s = brdfHeader(h);
	for(int i = 0; i < h.n_in; ++i)
		for(int o = 0; o < h.n_out; ++o)
			for(int p = 0; p < h.n_phi; ++p)
				for(int l = 0; l < h.n_lambda; ++l)
					appendFloat(s, constant >= 0.f ? constant : linearField((float)i, (float)o, (float)p, (float)l));
	return s;
}

// A "binary" file whose red plane holds 1500 x f(bin), green and blue 1500.
std::string rgbFile(int32_t d0, int32_t d1, int32_t d2, double (*red)(int i_td), size_t truncate = 0)
{
	std::string s;
	appendInt(s, d0);
	appendInt(s, d1);
	appendInt(s, d2);
	std::vector<double> plane(RGBBRDFTable::NUM_BINS);
	for(int c = 0; c < 3; ++c)
	{
		// The last 180 bins run fastest, so dividing by 180 and wrapping at 90 isolates the
		// difference-angle index: k = 8103 gives 45. The plane always has NUM_BINS entries,
		// whatever dimensions were put in the header.
		for(int k = 0; k < RGBBRDFTable::NUM_BINS; ++k)
			plane[k] = c == 0 ? 1500.0 * red((k / 180) % 90) : 1500.0;
		append(s, plane.data(), plane.size() * sizeof(double));
	}
	// Cuts bytes off the end, which leaves the dimensions intact while the last plane comes up
	// short.
	s.resize(s.size() - truncate);
	return s;
}

double rampByDifferenceAngle(int i_td) { return i_td / 100.0; }

std::string writeFile(TestUtils::TempDir& dir, const std::string& name, const std::string& data)
{
	const std::string path = dir.path() + "/" + name;
	FileUtils::writeEntireFile(path, data.data(), data.size());
	return path;
}

// Every other parameter is null, so the path alone decides which exception the constructor throws.
std::string loadError(const std::string& path)
{
	return TestUtils::messageOf<MaterialExcep>([&] {
		MeasuredBRDFMaterial m(nullptr, nullptr, nullptr, nullptr, nullptr, 0, path, MaterialSharedSettings()); });
}

// Unit vector with theta measured from +z and phi from +x towards +y, matching the atan2(y, x)
// used by the material.
Vec4f fromAngles(float theta, float phi) { return Vec4f(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta), 0.f); }

} // namespace


TEST(SpectralBRDFTable, LinearFieldComesBackWithItsSymmetries)
{
	TestUtils::TempDir dir;
	const BRDFHeader h;
	SpectralBRDFTable t;
	loadSpectralBRDFTable(writeFile(dir, "lin.brdf", brdfFile(h)), t);
	// Three steps between four samples spread over 300 units of wavelength.
	EXPECT_FLOAT_EQ(t.lambda_scale, 3.f / 300.f);

	const float half_pi = 1.5707964f;
	PCG32 rng(6);
	for(int n = 0; n < 200; ++n)
	{
		const float ta = rng.unitRandom() * half_pi, tb = rng.unitRandom() * half_pi, phi = rng.unitRandom() * 3.1415926f;
		SpectralVector wl;
		for(int j = 0; j < 8; ++j)
			wl[j] = 400.f + 300.f * rng.unitRandom();
		SpectralVector v, v_neg, v_wrap;
		t.lookup(ta, tb, phi, wl, v);
		t.lookup(ta, tb, -phi, wl, v_neg);
		t.lookup(ta, tb, phi + 2 * 3.1415926f, wl, v_wrap);
		for(int j = 0; j < 8; ++j)
		{
			// Turns each angle into a sample coordinate by scaling with the sample count less one.
			// For ta = pi/4 with the other angles at 0 and a wavelength of 400, i is 1 and the
			// field gives 0.15.
			const float expected = linearField(ta / half_pi * 2, tb / half_pi * 3, phi / 3.1415926f * 4, (wl[j] - 400.f) / 100.f);
			EXPECT_NEAR(v[j], expected, 2e-5f);
			EXPECT_NEAR(v_neg[j], v[j], 2e-5f);
			// The tolerance is wider here because adding a full turn costs the angle some of its
			// low float bits.
			EXPECT_NEAR(v_wrap[j], v[j], 1e-4f);
		}
	}
	// Outside the wavelength range: 0; lambda_max itself: the last sample; pi: the last azimuth bin.
	SpectralVector v;
	// Each lane probes one edge case. The float nearest pi is slightly larger than pi, so this
	// also tests that the azimuth does not run past its last sample. The expected value at 700 is
	// 0.1 + 0.08 + 0.03 = 0.21, and NaN has to read as exactly 0 like the wavelengths out of
	// range.
	t.lookup(0.f, 0.f, 3.14159265f, SpectralVector(399.f, 700.f, 701.f, std::nanf(""), 400.f, 550.f, 100.f, 1000.f), v);
	EXPECT_EQ(v[0], 0.f);
	EXPECT_NEAR(v[1], linearField(0, 0, 4, 3), 1e-5f);
	EXPECT_EQ(v[2], 0.f);
	EXPECT_EQ(v[3], 0.f);
	EXPECT_NEAR(v[4], linearField(0, 0, 4, 0), 1e-5f);
	EXPECT_EQ(v[6], 0.f);
	EXPECT_EQ(v[7], 0.f);
}


TEST(SpectralBRDFTable, MalformedFilesAreRejectedWithTheirMessages)
{
	TestUtils::TempDir dir;
	// Each call overwrites the same file, which is why the single path p fits the messages below.
	auto err = [&](const std::string& data) {
		const std::string path = writeFile(dir, "bad.brdf", data);
		return TestUtils::messageOf<Veltra::Exception>([&] { SpectralBRDFTable t; loadSpectralBRDFTable(path, t); });
	};
	const std::string p = dir.path() + "/bad.brdf";
	BRDFHeader h;
	h.magic = "BRDF";
	EXPECT_EQ(err(brdfFile(h)), "Error while reading from '" + p + "': Invalid magic_number.");
	h = BRDFHeader();
	h.version = 2;
	EXPECT_EQ(err(brdfFile(h)), "Error while reading from '" + p + "': Invalid version: 2.");
	h = BRDFHeader();
	h.type = -1;
	// The type is reported as unsigned, so -1 appears as 2^32 - 1.
	EXPECT_EQ(err(brdfFile(h)), "Error while reading from '" + p + "': Invalid BRDF type: 4294967295.");
	// Thirty of the 36 header bytes keep the magic and version readable, so the failure is the
	// short header. The empty file below already stops at the magic number.
	EXPECT_EQ(err(brdfHeader(BRDFHeader()).substr(0, 30)), "Error while reading header from '" + p + "'.");
	EXPECT_EQ(err(""), "Error while reading from '" + p + "': Invalid magic_number.");
	const std::string full = brdfFile(BRDFHeader());
	EXPECT_EQ(err(full.substr(0, full.size() - 1)), "Error while reading data from '" + p + "'.");
	h = BRDFHeader();
	// The product would wrap to 0 in 64-bit arithmetic, and a size check built on it would let
	// this file through.
	h.n_in = h.n_out = h.n_phi = h.n_lambda = 65536; // 2^64 values: checked against the file size, nothing allocated
	EXPECT_EQ(err(brdfHeader(h) + "abcd"), "Error while reading data from '" + p + "'.");
	h = BRDFHeader();
	h.n_phi = 0;
	EXPECT_EQ(err(brdfFile(h)), "Error while reading header from '" + p + "': table dimensions must be positive.");
	h = BRDFHeader();
	// Equal limits would make the wavelength scale divide by zero.
	h.lambda_max = 400.f;
	EXPECT_EQ(err(brdfFile(h)), "Error while reading header from '" + p + "': the wavelength range must be finite with lambda_max > lambda_min.");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { SpectralBRDFTable t; loadSpectralBRDFTable(dir.path() + "/none.brdf", t); }),
		"Failed to open file '" + dir.path() + "/none.brdf' for reading.");

	// One value that is no number once gave bright specks; the message names the file and value.
	const struct { float value; const char* text; } damaged[] = {
		{ std::numeric_limits<float>::infinity(), "Inf" }, { -std::numeric_limits<float>::infinity(), "-Inf" },
		{ std::numeric_limits<float>::quiet_NaN(), "NaN" },
	};
	for(const auto& d : damaged)
	{
		std::string file = brdfFile(BRDFHeader());
		// Skips the 36-byte header and seven floats, landing on byte 64. The message counts values
		// from zero, hence value 7.
		std::memcpy(&file[36 + 4 * 7], &d.value, 4);
		EXPECT_EQ(err(file), "The measured BRDF table '" + p + "' holds " + d.text + " (value 7); every value must be a finite number.");
	}
}


TEST(RGBBRDFTable, LoadsBinsAndRejectsWrongSizes)
{
	TestUtils::TempDir dir;
	RGBBRDFTable t;
	loadRGBBRDFTable(writeFile(dir, "a.binary", rgbFile(180, 90, 90, rampByDifferenceAngle)), t);
	// a and b mirrored about the normal: the half vector is the normal and the difference angle is theta.
	for(float theta_deg : { 0.5f, 10.5f, 45.5f, 88.5f })
		for(float phi : { 0.f, 1.f, -2.5f })
		{
			// The angles sit half a degree inside one-degree bins, so rounding cannot move them to
			// a neighbour. At 10.5 degrees the bin is 10, the file holds 150 and the lookup
			// returns 0.10.
			const float th = theta_deg * 3.14159265f / 180.f;
			const Colour3f c = t.lookup(fromAngles(th, phi), fromAngles(th, phi + 3.14159265f));
			EXPECT_NEAR(c.r, std::floor(theta_deg) / 100.0, 1e-5) << theta_deg;
			// A stored 1500 comes back as 1.15 in green and 1.66 in blue, while red is scaled by
			// 1/1500 alone.
			EXPECT_NEAR(c.g, 1.15f, 1e-5f);
			EXPECT_NEAR(c.b, 1.66f, 1e-5f);
			// Reciprocal: the half-angle coordinates do not change when a and b swap.
			const Colour3f s = t.lookup(fromAngles(th, phi + 3.14159265f), fromAngles(th, phi));
			EXPECT_EQ(s.r, c.r);
		}

	auto err = [&](const std::string& data) {
		const std::string path = writeFile(dir, "b.binary", data);
		return TestUtils::messageOf<Veltra::Exception>([&] { RGBBRDFTable u; loadRGBBRDFTable(path, u); });
	};
	const std::string p = dir.path() + "/b.binary";
	// The data has its full length here; the dimensions in the header are what gets refused.
	EXPECT_EQ(err(rgbFile(90, 90, 90, rampByDifferenceAngle)), "Error while load file '" + p + "': data is wrong size");
	// 90 x 90 x 180 has the same product as 180 x 90 x 90, so the dimensions pass and the missing
	// last double is what gets reported.
	EXPECT_EQ(err(rgbFile(90, 90, 180, rampByDifferenceAngle, 8)), "Parse error while parsing file '" + p + "'");
	EXPECT_EQ(err(std::string("\x01\x02", 2)), "Error while load file '" + p + "': data is wrong size");

	// A value past float range is infinite once read, as is inf itself.
	for(const double bad : { 1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
	{
		std::string file = rgbFile(180, 90, 90, rampByDifferenceAngle);
		std::memcpy(&file[12 + 8 * 5], &bad, 8); // red of bin 5
		const std::string message = err(file);
		// A match at position 0 makes this a prefix test. The word for the bad value is left out
		// of the comparison because it differs between the infinite cases and NaN.
		EXPECT_EQ(message.rfind("The measured BRDF table '" + p + "' holds ", 0), 0u) << message;
		// The file stores whole colour planes, but the message numbers values with the three
		// channels interleaved: red of bin 5 is 5 x 3 + 0 = 15.
		EXPECT_NE(message.find(" (value 15); every value must be a finite number."), std::string::npos) << message;
	}
}


TEST(MeasuredBRDFMaterial, ConstantTableWeighsOneAndSamplesByTheDensity)
{
	TestUtils::TempDir dir;
	BRDFHeader h;
	// Wider than the default range so that every sampled wavelength falls inside the table. A lane
	// outside it would read 0 and fail the weight check of 1.
	h.lambda_min = 380.f;
	h.lambda_max = 720.f;
	// The upper-case extension also checks that the file type is matched without regard to case.
	Reference<MeasuredBRDFMaterial> m = new MeasuredBRDFMaterial(nullptr, nullptr, nullptr, nullptr, nullptr, 2,
		writeFile(dir, "white.BRDF", brdfFile(h, INV_PI)), MaterialSharedSettings());
	ASSERT_TRUE(m->spectral_table != nullptr);
	const Vec4f N = normalised(0.3f, -0.4f, 0.8f);
	const FullHitInfo hit = flatHit(N);
	const WavelengthInfo wl(0.3f);
	// u and w span the tangent plane for measuring azimuth. This needs an N that is not parallel
	// to the x axis, or the cross product would vanish.
	const Vec4f u = normalise(crossProduct(N, Vec4f(1, 0, 0, 0)));
	const Vec4f w = crossProduct(N, u);
	const int z_bins = 8, phi_bins = 12, n = 60000;
	std::vector<double> observed(z_bins * phi_bins, 0.0), expected(z_bins * phi_bins, 0.0);
	PCG32 rng(9);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	const ScatterArgs sargs = { N, 0.f, false, false };
	for(int i = 0; i < n; ++i)
	{
		ScatterResults r;
		// Alternates between the two transport directions. On a flat hit the shading and geometric
		// normals coincide, so both modes share one density and can fill the same histogram.
		ASSERT_TRUE(m->scatter(sargs, sampler, hit, wl, -normalised(N.x + 0.3f, N.y, N.z), i % 2 == 1, false, r));
		for(int l = 0; l < 8; ++l)
			ASSERT_NEAR(r.bsdf[l], 1.f, 1e-5f);
		const float z = dot3(r.dir, N);
		ASSERT_NEAR(r.p_out_given_in, z * INV_PI, 1e-5f);
		float phi = std::atan2(dot3(r.dir, w), dot3(r.dir, u));
		if(phi < 0)
			phi += 2 * PI;
		// The min calls keep the upper edges in range: z = 1 gives index 8, which is moved to the
		// last band, 7.
		observed[std::min(z_bins - 1, (int)(z * z_bins)) * phi_bins + std::min(phi_bins - 1, (int)(phi / (2 * PI) * phi_bins))] += 1;
	}
	for(int zi = 0; zi < z_bins; ++zi)
		for(int pi = 0; pi < phi_bins; ++pi)
		{
			const double z0 = (double)zi / z_bins, z1 = (double)(zi + 1) / z_bins;
			// Integral of z / pi over the bin, times n. The lowest band expects 78.125 samples per
			// bin and the highest 1171.875, and all bins together add up to n.
			expected[zi * phi_bins + pi] = n * (z1 * z1 - z0 * z0) / 2 * (2 * M_PI / phi_bins) / M_PI;
		}
	EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 0.001);

	EvalBSDFResults e;
	m->evaluateBSDF(FLAT_ARGS, hit, N, normalised(N.x + 0.5f, N.y, N.z), wl, true, e);
	// The value carries no cosine: with all normals equal the shading correction is 1 and the
	// table's 1/pi comes back unchanged.
	expectLanesNear(e.bsdfs, SpectralVector(INV_PI), 1e-6f);
	m->evaluateBSDF(FLAT_ARGS, hit, N, -N, wl, true, e);
	EXPECT_EQ(e.bsdfs, SpectralVector(0.f));
}


TEST(MeasuredBRDFMaterial, LinearTableEvaluatesToTheWrittenValues)
{
	TestUtils::TempDir dir;
	const BRDFHeader h;
	Reference<MeasuredBRDFMaterial> m = new MeasuredBRDFMaterial(nullptr, nullptr, nullptr, nullptr, nullptr, 0,
		writeFile(dir, "lin.brdf", brdfFile(h)), MaterialSharedSettings());
	const FullHitInfo hit = flatHit(Vec4f(0, 0, 1, 0));
	const WavelengthInfo wl(0.5f);
	const float ta = 0.4f, tb = 1.1f, pa = 0.3f, pb = 2.2f;
	EvalBSDFResults r;
	m->evaluateBSDF(FLAT_ARGS, hit, fromAngles(ta, pa), fromAngles(tb, pb), wl, true, r);
	for(int j = 0; j < 8; ++j)
	{
		const float lambda = wl.wavelengths[j];
		// Direction a maps to the first table axis and b to the second, with azimuth taken as b
		// minus a. At a wavelength of 400 the field is about 0.2369. Sampled wavelengths can fall
		// under the table's lower limit, where the material returns 0.
		const float expected = lambda < 400.f ? 0.f : linearField(ta / 1.5707964f * 2, tb / 1.5707964f * 3, (pb - pa) / 3.1415926f * 4, (lambda - 400.f) / 100.f);
		EXPECT_NEAR(r.bsdfs[j], expected, 1e-4f) << lambda;
	}
}


TEST(MeasuredBRDFMaterial, ConstructionErrors)
{
	TestUtils::TempDir dir;
	const std::string good = writeFile(dir, "c.brdf", brdfFile(BRDFHeader(), 0.5f));
	// No such file exists, so this also shows that the extension is judged before anything is
	// opened.
	EXPECT_EQ(loadError(dir.path() + "/x.bin"), "Unhandled extension 'bin'");
	EXPECT_EQ(loadError(dir.path() + "/missing.binary"), "Error while loading BRDF: Failed to open file '" + dir.path() + "/missing.binary' for reading.");
	BRDFHeader h;
	h.version = 3;
	const std::string bad = writeFile(dir, "v.brdf", brdfFile(h));
	EXPECT_EQ(loadError(bad), "Error while loading BRDF: Error while reading from '" + bad + "': Invalid version: 3.");
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] {
		// The path is valid, which leaves the texture-kind base emission as the only reason to
		// throw.
		MeasuredBRDFMaterial m(nullptr, nullptr, new FixedSpectrumParam(SpectralVector(1.f), SpectrumMatParameter::TextureKind), nullptr, nullptr, 0,
			good, MaterialSharedSettings()); }), "Base emission parameter must be constant, not shader or texture.");

	// A scene of outside origin reads only below its allowed roots.
	TestUtils::TempDir other;
	const AllowedPathRoots roots(std::vector<std::string>{ other.path() });
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] {
		MeasuredBRDFMaterial m(nullptr, nullptr, nullptr, nullptr, nullptr, 0, good, MaterialSharedSettings(), &roots); }),
		"Error while loading BRDF: " + AllowedPathRoots::outsideMessage(good));
	const AllowedPathRoots inside(std::vector<std::string>{ dir.path() });
	EXPECT_NO_THROW(MeasuredBRDFMaterial(nullptr, nullptr, nullptr, nullptr, nullptr, 0, good, MaterialSharedSettings(), &inside));

	Reference<MeasuredBRDFMaterial> m = new MeasuredBRDFMaterial(nullptr, nullptr, uniformAlbedo(2.f), nullptr, nullptr, 5, good, MaterialSharedSettings());
	// Set by hand because the message below includes the uid.
	m->uid = 42;
	EXPECT_EQ(TestUtils::messageOf<MaterialExcep>([&] { m->emitSorvelCode(SorvelEmitContext(), "1"); }),
		"GPU/OpenCL support not implemented yet for this type of material: Measured, mat UID: 42");
	SpectralVector e;
	// Starts at a value other than the material's 5, so the check fails if evalEmission leaves the
	// layer untouched.
	int32_t layer = 0;
	m->evalEmission(flatHit(Vec4f(0, 0, 1, 0)), Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), e, layer);
	EXPECT_EQ(layer, m->getLayerIndex());
	EXPECT_EQ(e, SpectralVector(2.f));
	EXPECT_TRUE(m->is_emitter);
	EXPECT_EQ(m->type_id, (uint32_t)Material::MeasuredBRDFMaterialType);
	EXPECT_EQ(m->getSorvelCodeKey(), "measured");
	EXPECT_FALSE(m->measuredQuery());
}
