// The internal media of the materials as the renderer reads them: medium pages of every kind
// converted, written by the scene writer and read back by the parser; sharing through the frame's
// medium map and the medium links.
#include "exporters/cveltra/source/shader/MediumConversion.h"

#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/testsupport/HostCameraRays.h"
#include "exporters/cveltra/source/shader/ChannelConversion.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "scene_io/SceneParser.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMedium.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <random>

using fakehost::Vector;

namespace
{

// Fixture for converting medium pages: a test sets up materials with make(), converts them through
// getMaterialNode() or directly through convertMedium(), then checks the nodes in memory or the
// copies that readBack() returns. GoogleTest builds a new fixture for each test, so node counts
// and the sharing in the frame's medium map never carry over from one test to the next.
class MediumConversionTest : public ShaderHostTest
{
protected:
	// The base fixture is set up first because the frame is built on its document. The default
	// materials must add no medium node of their own: the tests compare mediumNodes() with exact
	// totals, such as 16 after 16 cases.
	void SetUp() override
	{
		ShaderHostTest::SetUp();
		frame = std::make_unique<ExportFrame>(&document, dir.file("scene.vls"), 0, 0, 8, 8, -1.0, false, false);
		makeDefaultMaterials(*frame);
	}

	// Makes a plug-in material of the given type with its medium page on. The type is stored
	// before setChannelTogglesForType() runs, since that call gets nothing but the container and
	// has to find the type there.
	fakehost::Material* make(const std::string& name, int32_t type)
	{
		fakehost::Material* m = document.createMaterial(VELTRA_MATERIAL_ID, name);
		m->data.set(MATERIAL_TYPE_ID, (int64_t)type);
		setChannelTogglesForType(m->data);
		m->data.setBool(MATERIAL_HAS_MEDIUM, true); // the diffuse transmitter's is the user's choice
		return m;
	}
	// The cast is to a reference, so a material whose object is not the plug-in's class throws
	// std::bad_cast here instead of handing a null pointer to the test.
	static CustomVeltraMaterial& object(fakehost::Material* m) { return dynamic_cast<CustomVeltraMaterial&>(*m->object); }

	// The frame's scene written and read back; the test fails on a parse error.
	Reference<Veltra::SceneNodeRoot> readBack()
	{
		// The same path as the frame's own scene file; a second call in one test would overwrite
		// the first file.
		const std::string path = dir.file("scene.vls");
		frame->sceneRoot->writeToXMLFile(path, false, nullptr);
		SceneParser parser;
		try
		{
			return parser.parseSceneFile(path, std::vector<std::string>{ dir.path() }, "");
		}
		catch(const std::exception& e)
		{
			// ADD_FAILURE records the error and lets the function go on, as ASSERT cannot be used
			// in a function that returns a value. The caller then gets a null root and must check
			// it before use. The file's text goes into the message because the temporary directory
			// is not there to look at later.
			ADD_FAILURE() << e.what() << "\n" << FileUtils::readEntireFile(path);
		}
		return Reference<Veltra::SceneNodeRoot>();
	}

	// Finds the read-back counterpart of a converted node. It works because the UID is written and
	// parsed with the node, while pointers differ between the two scenes. Returns nullptr when no
	// node has the UID, which the callers' dynamic_cast passes on as null.
	static Veltra::SceneNode* byUID(Veltra::SceneNodeRoot& root, uint32_t uid)
	{
		for(auto& entry : root.getUIDTable())
			if(entry.second->getUID().value() == uid)
				return entry.second.getPointer();
		return nullptr;
	}

	// Counts nodes, not uses: a medium shared by three materials has one entry in the UID table
	// and adds one. The comparison's bool is added as 0 or 1.
	size_t mediumNodes() const
	{
		size_t n = 0;
		for(auto& entry : frame->sceneRoot->getUIDTable())
			n += dynamic_cast<const Veltra::SceneNodeMedium*>(entry.second.getPointer()) != nullptr;
		return n;
	}

	TestUtils::TempDir dir;
	// Declared after dir and therefore destroyed before it, so the frame never outlives the
	// directory of its scene path.
	std::unique_ptr<ExportFrame> frame;
};

// The medium node a material of the read-back scene names by its internal_medium_uid.
const Veltra::SceneNodeMedium* internalMedium(Veltra::SceneNodeRoot& root, const Veltra::Material& m)
{
	// Stays at -1 for a material of any other class, which then counts as having no medium, just
	// like a negative UID that was read.
	int32_t uid = -1;
	if(auto* s = dynamic_cast<const Veltra::SpecularMaterial*>(&m))
		uid = s->internal_medium_uid;
	else if(auto* g = dynamic_cast<const Veltra::GlossyTransparent*>(&m))
		uid = g->internal_medium_uid;
	else if(auto* t = dynamic_cast<const Veltra::DiffuseTransmitter*>(&m))
		uid = t->internal_medium_uid;
	else if(auto* f = dynamic_cast<const Veltra::FastSSSMaterial*>(&m))
		uid = f->internal_medium_uid;
	if(uid < 0)
		return nullptr;
	// Looks the UID up in the table instead of following the material's medium reference, so the
	// check covers the number that was written to the file. Both sides are compared as 64-bit
	// values, which keeps a large unsigned UID from matching a negative number. A UID that belongs
	// to another kind of node gives nullptr.
	for(auto& entry : root.getUIDTable())
		if((int64_t)entry.second->getUID().value() == uid)
			return dynamic_cast<const Veltra::SceneNodeMedium*>(entry.second.getPointer());
	return nullptr;
}

const Veltra::Spectrum* spectrumOf(const Veltra::VolumeParamRef& p)
{
	// A null parameter and one that is not constant both end as nullptr, so a caller can pass the
	// result straight to a dynamic_cast and let its ASSERT report either case.
	auto* c = dynamic_cast<const Veltra::ConstantVolumeParam*>(p.getPointer());
	return c ? c->spectrum.getPointer() : nullptr;
}

// The parameter ids of one coefficient, so that fillPage() and expectSpectrum() treat absorption
// and scattering with the same code. Two members stand for a run of consecutive ids: peak to peak
// + 3 are minimum, width, base value and peak value, and start to start + 2 are first wavelength,
// last wavelength and the list of values.
struct SpectrumIds
{
	int32_t kind, rgb, gamma, gain, temperature, bbGain, peak, uniform, start;
};
// Filled by position, and all members have the same type: ids given in another order than the
// struct declares would still compile and would test the wrong settings.
const SpectrumIds ABSORPTION = { MEDIUM_ABSORPTION_KIND, MEDIUM_ABSORPTION_RGB, MEDIUM_ABSORPTION_GAMMA, MEDIUM_ABSORPTION_GAIN,
	MEDIUM_ABSORPTION_TEMPERATURE, MEDIUM_ABSORPTION_BLACKBODY_GAIN, MEDIUM_ABSORPTION_PEAK_MIN, MEDIUM_ABSORPTION_UNIFORM, MEDIUM_ABSORPTION_START };
const SpectrumIds SCATTERING = { MEDIUM_SCATTERING_KIND, MEDIUM_SCATTERING_RGB, MEDIUM_SCATTERING_GAMMA, MEDIUM_SCATTERING_GAIN,
	MEDIUM_SCATTERING_TEMPERATURE, MEDIUM_SCATTERING_BLACKBODY_GAIN, MEDIUM_SCATTERING_PEAK_MIN, MEDIUM_SCATTERING_UNIFORM, MEDIUM_SCATTERING_START };

// The spectrum the page's settings of that kind give: RGB complemented and times the gain.
void expectSpectrum(const Veltra::Spectrum* s, const fakehost::Container& d, const SpectrumIds& ids)
{
	const double eps = 1e-9;
	switch(d.getInt(ids.kind))
	{
	case SPECTRUM_RGB:
	{
		auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(s);
		// A failed ASSERT leaves only this helper; the calling test goes on with its next check. A
		// null spectrum also ends here, since dynamic_cast of null is null.
		ASSERT_TRUE(rgb);
		const Vector c = std::get<Vector>(*d.find(ids.rgb));
		const double gain = d.getReal(ids.gain);
		EXPECT_NEAR(rgb->rgb[0], (1 - c.x) * gain, eps);
		EXPECT_NEAR(rgb->rgb[1], (1 - c.y) * gain, eps);
		EXPECT_NEAR(rgb->rgb[2], (1 - c.z) * gain, eps);
		EXPECT_NEAR(rgb->gamma, d.getReal(ids.gamma), eps);
		break;
	}
	case SPECTRUM_BLACKBODY:
	{
		auto* bb = dynamic_cast<const Veltra::BlackBodySpectrum*>(s);
		ASSERT_TRUE(bb);
		EXPECT_NEAR(bb->temperature, d.getReal(ids.temperature), eps);
		EXPECT_NEAR(bb->gain, d.getReal(ids.bbGain), eps);
		break;
	}
	case SPECTRUM_PEAK:
	{
		auto* p = dynamic_cast<const Veltra::PeakSpectrum*>(s);
		ASSERT_TRUE(p);
		EXPECT_NEAR(p->peak_min, d.getReal(ids.peak), eps);
		EXPECT_NEAR(p->peak_width, d.getReal(ids.peak + 1), eps);
		EXPECT_NEAR(p->base_value, d.getReal(ids.peak + 2), eps);
		EXPECT_NEAR(p->peak_value, d.getReal(ids.peak + 3), eps);
		break;
	}
	case SPECTRUM_UNIFORM:
	{
		auto* u = dynamic_cast<const Veltra::UniformSpectrum*>(s);
		ASSERT_TRUE(u);
		EXPECT_NEAR(u->value, d.getReal(ids.uniform), eps);
		break;
	}
	case SPECTRUM_TABULATED:
	{
		auto* r = dynamic_cast<const Veltra::RegularSpectrum*>(s);
		ASSERT_TRUE(r);
		// The page keeps wavelengths in nanometres and the renderer's spectrum in metres, so 400
		// is expected as 4e-7. The tolerance is far smaller than elsewhere because 1e-9 would be a
		// whole nanometre here.
		EXPECT_NEAR(r->start_wavelength, d.getReal(ids.start) * 1e-9, 1e-15);
		EXPECT_NEAR(r->end_wavelength, d.getReal(ids.start + 1) * 1e-9, 1e-15);
		// Three values, the last 0.75, come from the text "0.25 0.5 0.75" that fillPage() stores.
		// The size is asserted first so that the index 2 is valid.
		ASSERT_EQ(r->values.size(), 3u);
		EXPECT_NEAR(r->values[2], 0.75, eps);
		break;
	}
	// Reached for a kind the page does not know. What such a kind gives differs between absorption
	// and scattering, so the callers test for it themselves before calling.
	default: FAIL() << "no spectrum expected";
	}
}

// Every setting of the medium page at a random value, the kinds as the case asks.
void fillPage(fakehost::Container& d, std::mt19937& random)
{
	// The range stops short of 0 and 1, so no real setting drawn here is 0 and a field the
	// converter left at zero is noticed.
	std::uniform_real_distribution<double> unit(0.05, 0.95);
	for(const SpectrumIds& ids : { ABSORPTION, SCATTERING })
	{
		d.set(ids.rgb, Vector{ unit(random), unit(random), unit(random) });
		// These lie between 0.55 and 1.45, so a gain differs from 1 in practically every draw and
		// a forgotten multiplication shows up.
		for(int32_t id : { ids.gamma, ids.gain, ids.bbGain, ids.peak, ids.peak + 1, ids.peak + 2, ids.peak + 3, ids.uniform })
			d.set(id, 0.5 + unit(random));
		d.set(ids.temperature, 2000 + 4000 * unit(random));
		d.set(ids.start, 380 + 40 * unit(random));
		// At least 702.5, while the start is at most 418, so the tabulated range is never empty or
		// reversed.
		d.set(ids.start + 1, 700 + 50 * unit(random));
		d.set(ids.start + 2, std::string("0.25 0.5 0.75"));
	}
	d.set(MEDIUM_PRECEDENCE, (int64_t)(2 + random() % 20));
	d.setBool(MEDIUM_FAST_SSS, random() % 2);
	d.set(MEDIUM_IOR, 1 + unit(random));
	d.set(MEDIUM_CAUCHY_B, unit(random) * 0.01);
	d.set(MEDIUM_HG_G_COLOUR, Vector{ unit(random), unit(random), unit(random) });
	d.set(MEDIUM_HG_G_GAMMA, 1 + unit(random));
	d.set(MEDIUM_HEMOGLOBIN_FRACTION, unit(random));
	d.set(MEDIUM_MELANIN_FRACTION, unit(random));
	d.set(MEDIUM_MELANIN_TYPE_BLEND, unit(random));
	d.set(MEDIUM_TURBIDITY, 1 + 5 * unit(random));
	d.set(MEDIUM_ATMOSPHERE_CENTRE, Vector{ 100 * unit(random), 200 * unit(random), 300 * unit(random) });
}

TEST_F(MediumConversionTest, MediaOfEveryKindReadBackWithThePageValues)
{
	struct Case
	{
		int32_t kind, absorption;
		bool sss;
		int32_t scattering, phase;
	};
	// As a constant it can also serve as a case label below, which compiles only while no medium
	// kind has the value 0.
	const int32_t O = 0; // a kind the page does not know
	// The first six rows go through the absorption kinds without scattering, the next six through
	// the scattering kinds and phase functions. The last row asks for RGB and scattering under an
	// unknown medium kind, to show that neither is then taken from the page.
	const Case cases[] = {
		{ MEDIUM_KIND_BASIC, SPECTRUM_RGB, false, SPECTRUM_RGB, MEDIUM_PHASE_UNIFORM },
		{ MEDIUM_KIND_BASIC, SPECTRUM_BLACKBODY, false, O, O },
		{ MEDIUM_KIND_BASIC, SPECTRUM_PEAK, false, O, O },
		{ MEDIUM_KIND_BASIC, SPECTRUM_UNIFORM, false, O, O },
		{ MEDIUM_KIND_BASIC, SPECTRUM_TABULATED, false, O, O },
		{ MEDIUM_KIND_BASIC, O, false, O, O },
		{ MEDIUM_KIND_BASIC, SPECTRUM_UNIFORM, true, SPECTRUM_RGB, MEDIUM_PHASE_UNIFORM },
		{ MEDIUM_KIND_BASIC, SPECTRUM_RGB, true, SPECTRUM_BLACKBODY, MEDIUM_PHASE_HENYEY_GREENSTEIN },
		{ MEDIUM_KIND_BASIC, SPECTRUM_PEAK, true, SPECTRUM_PEAK, O },
		{ MEDIUM_KIND_BASIC, SPECTRUM_TABULATED, true, SPECTRUM_UNIFORM, MEDIUM_PHASE_HENYEY_GREENSTEIN },
		{ MEDIUM_KIND_BASIC, SPECTRUM_BLACKBODY, true, SPECTRUM_TABULATED, MEDIUM_PHASE_UNIFORM },
		{ MEDIUM_KIND_BASIC, SPECTRUM_UNIFORM, true, O, MEDIUM_PHASE_UNIFORM },
		{ MEDIUM_KIND_DERMIS, O, false, O, O },
		{ MEDIUM_KIND_EPIDERMIS, O, false, O, O },
		{ MEDIUM_KIND_ATMOSPHERE, O, false, O, O },
		{ O, SPECTRUM_RGB, true, SPECTRUM_RGB, MEDIUM_PHASE_UNIFORM },
	};
	// Used in rotation, so the 16 cases give each of the four medium-bearing types four media:
	// case 0 is specular, case 5 glossy transparent, case 15 fast subsurface scattering.
	const int32_t types[] = { MATERIAL_SPECULAR, MATERIAL_GLOSSY_TRANSPARENT, MATERIAL_DIFFUSE_TRANSMITTER, MATERIAL_FAST_SSS };
	// A fixed seed, so a failing case comes back with the same page values on the next run.
	std::mt19937 random(221);
	// Set before any conversion because the atmosphere's centre is scaled by it while the medium
	// is filled.
	frame->unitScale = 0.01;
	int index = 0;
	std::vector<std::pair<fakehost::Material*, Veltra::SceneNodeMaterialRef>> converted;
	for(const Case& c : cases)
	{
		const int32_t type = types[index % 4];
		// The index is raised only here, after the type was picked with it. Each case needs a
		// material of its own: converting one material repeatedly in a frame would return its
		// first medium.
		fakehost::Material* m = make("M" + std::to_string(index++), type);
		fakehost::Container& d = m->data;
		fillPage(d, random);
		d.set(MEDIUM_KIND, (int64_t)c.kind);
		d.set(MEDIUM_ABSORPTION_KIND, (int64_t)c.absorption);
		d.setBool(MEDIUM_SUBSURFACE_SCATTERING, c.sss);
		d.set(MEDIUM_SCATTERING_KIND, (int64_t)c.scattering);
		d.set(MEDIUM_PHASE_FUNCTION, (int64_t)c.phase);
		// The node is kept along with the material, as its UID is what finds the parsed copy
		// further down.
		converted.emplace_back(m, getMaterialNode(m, *frame));
		ASSERT_TRUE(converted.back().second.nonNull());
	}
	// No case is dropped and none shares a node, not even those whose medium kind is unknown.
	EXPECT_EQ(mediumNodes(), std::size(cases));

	Reference<Veltra::SceneNodeRoot> read = readBack();
	ASSERT_TRUE(read.nonNull());
	for(size_t i = 0; i < std::size(cases); ++i)
	{
		const Case& c = cases[i];
		const fakehost::Material* m = converted[i].first;
		const fakehost::Container& d = m->data;
		SCOPED_TRACE(m->name);
		auto* node = dynamic_cast<Veltra::SceneNodeMaterial*>(byUID(*read, converted[i].second->getUID().value()));
		ASSERT_TRUE(node && node->material.nonNull());
		const Veltra::SceneNodeMedium* medium = internalMedium(*read, *node->material);
		ASSERT_TRUE(medium && medium->medium.nonNull());
		EXPECT_EQ(medium->getName().toStdString(), "Med" + m->name);
		// Checked ahead of the switch because the precedence applies to every kind, the unknown
		// one included.
		EXPECT_EQ(medium->medium->precedence, d.getInt(MEDIUM_PRECEDENCE));
		switch(c.kind)
		{
		case MEDIUM_KIND_DERMIS:
		{
			auto* dermis = dynamic_cast<const Veltra::Dermis*>(medium->medium.getPointer());
			ASSERT_TRUE(dermis);
			EXPECT_NEAR(dermis->hemoglobin_fraction, d.getReal(MEDIUM_HEMOGLOBIN_FRACTION), 1e-9);
			break;
		}
		case MEDIUM_KIND_EPIDERMIS:
		{
			auto* epidermis = dynamic_cast<const Veltra::Epidermis*>(medium->medium.getPointer());
			ASSERT_TRUE(epidermis);
			EXPECT_NEAR(epidermis->melanin_fraction, d.getReal(MEDIUM_MELANIN_FRACTION), 1e-9);
			EXPECT_NEAR(epidermis->melanin_type_blend, d.getReal(MEDIUM_MELANIN_TYPE_BLEND), 1e-9);
			break;
		}
		case MEDIUM_KIND_ATMOSPHERE:
		{
			auto* atmosphere = dynamic_cast<const Veltra::Atmosphere*>(medium->medium.getPointer());
			ASSERT_TRUE(atmosphere);
			const Vector centre = std::get<Vector>(*d.find(MEDIUM_ATMOSPHERE_CENTRE));
			// Lengths are multiplied by the unit scale of 0.01 and the host's y and z change
			// places, as the host's up axis is y and the renderer's is z: a centre of (50, 100,
			// 150) must read back as (0.5, 1.5, 1.0).
			EXPECT_NEAR(atmosphere->center[0], centre.x * 0.01, 1e-9);
			EXPECT_NEAR(atmosphere->center[1], centre.z * 0.01, 1e-9);
			EXPECT_NEAR(atmosphere->center[2], centre.y * 0.01, 1e-9);
			EXPECT_NEAR(atmosphere->turbidity, d.getReal(MEDIUM_TURBIDITY), 1e-9);
			break;
		}
		case O:
		{
			// The new node's default medium, only its precedence set.
			auto* basic = dynamic_cast<const Veltra::BasicMedium*>(medium->medium.getPointer());
			ASSERT_TRUE(basic);
			EXPECT_EQ(basic->ior, 1.5);
			EXPECT_TRUE(basic->subsurface_scattering.isNull());
			break;
		}
		default:
		{
			auto* basic = dynamic_cast<const Veltra::BasicMedium*>(medium->medium.getPointer());
			ASSERT_TRUE(basic);
			EXPECT_EQ(basic->fast_sss, d.getBool(MEDIUM_FAST_SSS));
			EXPECT_NEAR(basic->ior, d.getReal(MEDIUM_IOR), 1e-9);
			EXPECT_NEAR(basic->cauchy_b_coeff, d.getReal(MEDIUM_CAUCHY_B), 1e-12);
			// fillPage() sets nothing for this one, so the expected value is a constant and not a
			// page setting.
			EXPECT_EQ(basic->max_extinction_coeff, 1.0);
			// An unknown absorption kind still gives a spectrum, a uniform one of 0, whereas an
			// unknown scattering kind further down leaves its coefficient null.
			if(c.absorption == O)
			{
				auto* zero = dynamic_cast<const Veltra::UniformSpectrum*>(spectrumOf(basic->absorption_coefficient));
				ASSERT_TRUE(zero);
				EXPECT_EQ(zero->value, 0.0);
			}
			else
				expectSpectrum(spectrumOf(basic->absorption_coefficient), d, ABSORPTION);
			if(!c.sss)
			{
				// Scattering settings were filled in for this case too; with the switch off they
				// must have no effect.
				EXPECT_TRUE(basic->subsurface_scattering.isNull());
				break;
			}
			ASSERT_TRUE(basic->subsurface_scattering.nonNull());
			const Veltra::SubsurfaceScattering& sss = *basic->subsurface_scattering;
			if(c.scattering == O)
				EXPECT_TRUE(sss.scattering_coefficient.isNull());
			else
				expectSpectrum(spectrumOf(sss.scattering_coefficient), d, SCATTERING);
			if(c.phase == MEDIUM_PHASE_UNIFORM)
				EXPECT_TRUE(dynamic_cast<const Veltra::UniformPhaseFunction*>(sss.phase_function.getPointer()));
			else if(c.phase == MEDIUM_PHASE_HENYEY_GREENSTEIN)
			{
				auto* hg = dynamic_cast<const Veltra::HenyeyGreensteinPhaseFunction*>(sss.phase_function.getPointer());
				ASSERT_TRUE(hg);
				auto* g = dynamic_cast<const Veltra::RGBSpectrum*>(hg->g_spectrum.getPointer());
				ASSERT_TRUE(g);
				const Vector colour = std::get<Vector>(*d.find(MEDIUM_HG_G_COLOUR));
				EXPECT_NEAR(g->rgb[0], colour.x, 1e-9); // not complemented, gain 1
				EXPECT_NEAR(g->rgb[2], colour.z, 1e-9);
				EXPECT_NEAR(g->gamma, d.getReal(MEDIUM_HG_G_GAMMA), 1e-9);
			}
			else
				EXPECT_TRUE(sss.phase_function.isNull());
		}
		}
	}
}

TEST_F(MediumConversionTest, RGBCoefficientsAreComplementedAndScaled)
{
	struct Case
	{
		Vector colour;
		double gain;
		double expected[3];
	};
	for(const Case& c : { Case{ { 1, 1, 1 }, 1, { 0, 0, 0 } }, Case{ { 0.2, 0.5, 1 }, 2, { 1.6, 1.0, 0 } } })
	{
		// Both rounds convert the same material. Without clearing the map, the second would get
		// the first round's node back and see its zeros instead of 1.6, 1.0 and 0, which are (1 -
		// 0.2) * 2, (1 - 0.5) * 2 and (1 - 1) * 2.
		frame->mediumMap.clear();
		material->data.set(MEDIUM_KIND, (int64_t)MEDIUM_KIND_BASIC);
		material->data.set(MEDIUM_ABSORPTION_KIND, (int64_t)SPECTRUM_RGB);
		material->data.set(MEDIUM_ABSORPTION_RGB, c.colour);
		material->data.set(MEDIUM_ABSORPTION_GAIN, c.gain);
		Veltra::SceneNodeMediumRef node = object(material).convertMedium("Mat", material, frame.get());
		ASSERT_TRUE(node.nonNull());
		auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(spectrumOf(dynamic_cast<Veltra::BasicMedium&>(*node->medium).absorption_coefficient));
		ASSERT_TRUE(rgb);
		for(int i = 0; i < 3; ++i)
			EXPECT_NEAR(rgb->rgb[i], c.expected[i], 1e-12);
	}
	// A missing material or a missing frame gives a null reference, not an empty medium node.
	EXPECT_TRUE(object(material).convertMedium("Mat", nullptr, frame.get()).isNull());
	EXPECT_TRUE(object(material).convertMedium("Mat", material, nullptr).isNull());
}

TEST_F(MediumConversionTest, LinkedAndRepeatedUsesShareOneNodeAndTheUpdateFlagRefillsIt)
{
	fakehost::Material* glass = make("Glass", MATERIAL_SPECULAR);
	glass->data.set(MEDIUM_KIND, (int64_t)MEDIUM_KIND_BASIC);
	glass->data.set(MEDIUM_IOR, 1.45);
	fakehost::Material* frosted = make("Frosted", MATERIAL_GLOSSY_TRANSPARENT);
	fakehost::Material* skin = make("Skin", MATERIAL_FAST_SSS);
	// make() turns the medium flag on for this one as well, so it is the diffuse type that leaves
	// it without a medium to share.
	fakehost::Material* matte = make("Matte", MATERIAL_DIFFUSE);
	fakehost::Material* paper = make("Paper", MATERIAL_DIFFUSE_TRANSMITTER);
	frosted->data.set(MEDIUM_LINK, fakehost::Link{ glass->marker });
	skin->data.set(MEDIUM_LINK, fakehost::Link{ glass->marker });
	// A link to a material without a medium is ignored: the paper's own page.
	paper->data.set(MEDIUM_LINK, fakehost::Link{ matte->marker });
	paper->data.set(MEDIUM_KIND, (int64_t)MEDIUM_KIND_DERMIS);

	// Converts the material if needed and returns the medium its renderer material refers to in
	// memory. The result is null both for a material class without a medium and for one whose
	// medium is not set.
	auto mediumOf = [&](fakehost::Material* m) {
		Veltra::SceneNodeMaterialRef node = getMaterialNode(m, *frame);
		Veltra::SceneNodeRef medium;
		if(auto* s = dynamic_cast<Veltra::SpecularMaterial*>(node->material.getPointer()))
			medium = s->internal_medium;
		if(auto* g = dynamic_cast<Veltra::GlossyTransparent*>(node->material.getPointer()))
			medium = g->internal_medium;
		if(auto* f = dynamic_cast<Veltra::FastSSSMaterial*>(node->material.getPointer()))
			medium = f->internal_medium;
		if(auto* t = dynamic_cast<Veltra::DiffuseTransmitter*>(node->material.getPointer()))
			medium = t->internal_medium;
		return medium;
	};
	// The order matters: the two linking materials are converted before the glass they link to.
	// The medium must be made from the glass's page and under its name all the same, and the glass
	// must then find that node instead of making a second.
	const Veltra::SceneNodeRef a = mediumOf(frosted), b = mediumOf(skin), c = mediumOf(glass);
	ASSERT_TRUE(a.nonNull());
	EXPECT_EQ(a.getPointer(), b.getPointer());
	EXPECT_EQ(a.getPointer(), c.getPointer());
	EXPECT_EQ(a->getName().toStdString(), "MedGlass");
	const Veltra::SceneNodeRef own = mediumOf(paper);
	ASSERT_TRUE(own.nonNull());
	EXPECT_EQ(own->getName().toStdString(), "MedPaper");
	EXPECT_TRUE(dynamic_cast<Veltra::Dermis*>(dynamic_cast<Veltra::SceneNodeMedium&>(*own).medium.getPointer()));
	EXPECT_EQ(mediumNodes(), 2u);

	// Converted again in the same frame without the update flag: the first node, unchanged.
	auto& medium = dynamic_cast<Veltra::SceneNodeMedium&>(*c);
	medium.setDirtyFlags(0); // as the renderer leaves it after taking the scene over
	glass->data.set(MEDIUM_IOR, 1.9);
	EXPECT_EQ(object(glass).convertMedium("Glass", glass, frame.get()).getPointer(), c.getPointer());
	// The page says 1.9 by now, but the node still holds the 1.45 of the first conversion. The
	// dirty flags stay at 0 too, so a repeated use does not cause an update.
	EXPECT_DOUBLE_EQ(dynamic_cast<Veltra::BasicMedium&>(*medium.medium).ior, 1.45);
	EXPECT_EQ(medium.getDirtyFlags(), 0u);
	// With it (the live update converts the material again): the same node refilled and marked.
	object(glass).reconvertMaterial(frame.get(), glass);
	// The node has to stay the same object because the frosted and skin materials hold references
	// to it; a new node would leave them with the old values.
	EXPECT_EQ(mediumOf(glass).getPointer(), c.getPointer());
	EXPECT_DOUBLE_EQ(dynamic_cast<Veltra::BasicMedium&>(*medium.medium).ior, 1.9);
	// Only the lowest bit is tested, so other flags may be set along with it.
	EXPECT_EQ(medium.getDirtyFlags() & 1u, 1u);
	EXPECT_EQ(mediumNodes(), 2u);

	// Diffuse transmitters take a medium only with their medium page on.
	fakehost::Material* leaf = make("Leaf", MATERIAL_DIFFUSE_TRANSMITTER);
	leaf->data.setBool(MATERIAL_HAS_MEDIUM, false);
	EXPECT_TRUE(mediumOf(leaf).isNull());

	Reference<Veltra::SceneNodeRoot> read = readBack();
	ASSERT_TRUE(read.nonNull());
	// In the file the sharing exists only as equal UIDs, so each of the three is resolved
	// separately and must arrive at the glass's medium.
	for(fakehost::Material* m : { frosted, skin, glass })
	{
		auto* node = dynamic_cast<Veltra::SceneNodeMaterial*>(byUID(*read, getMaterialNode(m, *frame)->getUID().value()));
		ASSERT_TRUE(node);
		const Veltra::SceneNodeMedium* back = internalMedium(*read, *node->material);
		ASSERT_TRUE(back);
		EXPECT_EQ(back->getName().toStdString(), "MedGlass");
	}
}

TEST_F(MediumConversionTest, AChainOfMediumLinksThatComesBackEndsAtTheMaterialItReturnsTo)
{
	// A takes B's medium, B takes C's and C takes A's again.
	fakehost::Material* a = make("A", MATERIAL_SPECULAR);
	fakehost::Material* b = make("B", MATERIAL_GLOSSY_TRANSPARENT);
	fakehost::Material* c = make("C", MATERIAL_FAST_SSS);
	a->data.set(MEDIUM_LINK, fakehost::Link{ b->marker });
	b->data.set(MEDIUM_LINK, fakehost::Link{ c->marker });
	c->data.set(MEDIUM_LINK, fakehost::Link{ a->marker });
	// Only A's page gets these values, so the index of 1.33 below proves that the walk over B and
	// C came back to A's own settings.
	a->data.set(MEDIUM_KIND, (int64_t)MEDIUM_KIND_BASIC);
	a->data.set(MEDIUM_IOR, 1.33);
	Veltra::SceneNodeMediumRef node = object(a).convertMedium("A", a, frame.get());
	ASSERT_TRUE(node.nonNull());
	EXPECT_EQ(node->getName().toStdString(), "MedA");
	EXPECT_DOUBLE_EQ(dynamic_cast<Veltra::BasicMedium&>(*node->medium).ior, 1.33);
	// B and C were only passed through; no medium is left behind for them.
	EXPECT_EQ(mediumNodes(), 1u);
	// A self-link ends at once.
	fakehost::Material* d = make("D", MATERIAL_SPECULAR);
	// The shortest possible loop: the first step already returns to the material it started from.
	d->data.set(MEDIUM_LINK, fakehost::Link{ d->marker });
	Veltra::SceneNodeMediumRef self = object(d).convertMedium("D", d, frame.get());
	ASSERT_TRUE(self.nonNull());
	EXPECT_EQ(self->getName().toStdString(), "MedD");
	// The whole chain through the converters is written and read.
	for(fakehost::Material* m : { a, b, c, d })
		ASSERT_TRUE(getMaterialNode(m, *frame).nonNull());
	EXPECT_TRUE(readBack().nonNull());
}

TEST_F(MediumConversionTest, AnExportedFrameHasOneMediumForAMaterialOnManyObjects)
{
	fakehost::Material* glass = make("Glass", MATERIAL_SPECULAR);
	fakehost::Material* frosted = make("Frosted", MATERIAL_GLOSSY_TRANSPARENT);
	frosted->data.set(MEDIUM_LINK, fakehost::Link{ glass->marker });
	int i = 0;
	// Four uses, two materials, one medium: the glass repeats on three objects and the frosted
	// material reaches the same medium through its link.
	for(fakehost::Material* m : { glass, glass, glass, frosted })
	{
		auto box = polygonBox("Box " + std::to_string(i), 20);
		box->localMatrix.off = { 60.0 * i++, 0, 300 };
		box->addTag(fakehost::TAG_TEXTURE)->material = m;
		document.addObject(box);
	}
	// Runs the full exporter, which builds a frame of its own; the fixture's frame takes no part
	// in this test.
	VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	Reference<Veltra::SceneNodeRoot> root =
		exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("boxes.vls"), "", 8, 8, false, false, nullptr, nullptr, -1);
	ASSERT_TRUE(root.nonNull());
	std::vector<std::string> media;
	for(auto& entry : root->getUIDTable())
		if(dynamic_cast<const Veltra::SceneNodeMedium*>(entry.second.getPointer()))
			media.push_back(entry.second->getName().toStdString());
	// Comparing the whole list checks the count and the name together: a second "MedGlass" would
	// fail just as a "MedFrosted" would.
	EXPECT_EQ(media, std::vector<std::string>{ "MedGlass" });
}

TEST_F(MediumConversionTest, StandardGlassesEachKeepTheirOwnMedium)
{
	// Standard materials are converted through temporary plug-in materials, one after the other
	// at what may be the same address: each keeps the medium of its own refraction.
	std::vector<std::pair<fakehost::Material*, double>> glasses;
	// All three are created before the first conversion, so the conversions below follow each
	// other directly and their temporary materials have every chance to reuse an address.
	for(double refraction : { 1.33, 1.5, 1.9 })
	{
		document.materials.push_back(fakehost::makeStandardMaterial("Glass " + std::to_string(refraction)));
		fakehost::Material* m = document.materials.back().get();
		// Set by hand because the material is put into the document's list directly and not made
		// with createMaterial().
		m->document = &document;
		fakehost::setChannelState(*m, fakehost::STANDARD_CHANNEL_TRANSPARENCY, true);
		m->data.set(1005, refraction); // the host's refraction index
		glasses.emplace_back(m, refraction);
	}
	for(const auto& [m, refraction] : glasses)
	{
		SCOPED_TRACE(m->name);
		Veltra::SceneNodeMaterialRef node = getMaterialNode(m, *frame);
		ASSERT_TRUE(node.nonNull());
		auto* specular = dynamic_cast<Veltra::SpecularMaterial*>(node->material.getPointer());
		ASSERT_TRUE(specular);
		auto* medium = dynamic_cast<Veltra::SceneNodeMedium*>(specular->internal_medium.getPointer());
		ASSERT_TRUE(medium);
		EXPECT_EQ(medium->getName().toStdString(), "Med" + m->name);
		// If the medium map took a reused address for the same material, the second glass would
		// come back with the first one's 1.33 instead of 1.5.
		EXPECT_DOUBLE_EQ(dynamic_cast<Veltra::BasicMedium&>(*medium->medium).ior, refraction);
	}
	// One medium for each glass, although the plug-in materials they were converted through were
	// temporary.
	EXPECT_EQ(mediumNodes(), 3u);
	EXPECT_TRUE(readBack().nonNull());
}

} // namespace
