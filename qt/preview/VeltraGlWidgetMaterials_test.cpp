// The GL entry-point table comes before any header that brings in the system's GL headers.
#include "qt/opengl/GLEntryPoints.h"

#include "qt/preview/VeltraGlWidget.h"
#include "qt/testsupport/PreviewTestUtils.h"

#include "qt/preview/PreviewLoadingTasks.h"
#include "qt/opengl/OpenGLTexture.h"

#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/MapEnvEmitter.h"
#include "render/camera/SkyLight.h"
#include "render/camera/SkyModel2.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"
#include "render/spectral/WavelengthInfo.h"
#include "graphics/ImageMap.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/ShaderInfo.h"
#include "sdk/Spectrum.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/Texture.h"
#include "sdk/VolumeParam.h"
#include "core/FileUtils.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Veltra;
using namespace PreviewTest;

namespace
{

const float display_exponent = 1 / 2.2f;

// The gamma matters only for some uses. The albedo rows expect the components untouched (0.8 stays
// 0.8), while a coating's absorption is raised to it, so (2, 0, 1) with gamma 2 counts as (4, 0,
// 1).
WavelengthDependentParamRef rgbParam(double r, double g, double b, double gamma = 2.2)
{
	return new ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(r, g, b, gamma));
}

// Veltra:: is spelled out because a global UniformSpectrum also exists, and the using directive
// would leave the bare name ambiguous.
WavelengthDependentParamRef uniformParam(double v) { return new ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(v)); }

WavelengthIndependentParamRef scalar(double v) { return new ConstantWavelengthIndependentParam(v); }

SceneNodeRef node(const MaterialRef& material) { return new SceneNodeMaterial(material); }

// An empty reference is allowed: the material then has no albedo and the conversion is expected to
// leave the colour at its default.
MaterialRef diffuse(const WavelengthDependentParamRef& albedo)
{
	Reference<DiffuseMaterial> m = new DiffuseMaterial();
	m->albedo = albedo;
	return m;
}

// Red is eight times green, well beyond the factor of three isRed asks for, so the same material
// serves the number checks and the rendered wall.
MaterialRef redDiffuse() { return diffuse(rgbParam(0.8, 0.1, 0.05)); }

// Either side may be empty. The table expects A to be followed unless it is missing or a null
// material, and only then B.
MaterialRef blend(const SceneNodeRef& a, const SceneNodeRef& b)
{
	Reference<BlendMaterial> m = new BlendMaterial();
	m->a_mat = a;
	m->b_mat = b;
	return m;
}

// Builds a Phong material with its exponent removed and then lets the caller set what the case is
// about.
MaterialRef phong(const std::function<void(PhongMaterial&)>& set)
{
	Reference<PhongMaterial> m = new PhongMaterial();
	// Without this, rows that set neither roughness nor exponent could get a roughness derived
	// from the exponent, instead of the 0.5 they expect.
	m->exponent = WavelengthIndependentParamRef();
	set(*m);
	return m;
}

// Wraps a constant absorption in a medium node. The expected colours assume a path of 0.006, so a
// uniform 50 gives exp(-0.3) before display encoding, about 0.873 after it.
SceneNodeRef mediumNode(const Veltra::SpectrumRef& absorption)
{
	Reference<BasicMedium> medium = new BasicMedium();
	medium->absorption_coefficient = new ConstantVolumeParam(absorption);
	return new SceneNodeMedium(medium);
}

// The flag reaches only the transparent output: the table expects alpha 0.2 either way. With
// absorption (100, 10, 0) the colour is about (0.761, 0.973, 1), and an empty medium node gives
// white.
MaterialRef specular(bool transparent, const SceneNodeRef& medium)
{
	Reference<SpecularMaterial> m = new SpecularMaterial();
	m->transparent = transparent;
	m->internal_medium = medium;
	return m;
}

// All three inputs may be empty. The expected result is then a 0.75 grey darkened by absorption
// 0.6 over a length of 0.001.
MaterialRef coating(const SceneNodeRef& substrate, const WavelengthDependentParamRef& absorption, const WavelengthIndependentParamRef& thickness)
{
	Reference<CoatingMaterial> m = new CoatingMaterial();
	m->substrate_material = substrate;
	m->absorption = absorption;
	m->thickness = thickness;
	return m;
}

// A material of a kind the preview has no rule for.
class UnknownKindMaterial : public Material
{
public:
	// The caller picks the number that getType reports, so one class can stand for several kinds.
	// The other overrides do nothing beyond making the class concrete.
	explicit UnknownKindMaterial(int type_) : type(type_) {}
	String getTypeName() const override { return "unknown"; }
	int getType() const override { return type; }
	void doVisit(SceneNodeVisitContext&, SceneNode&) override {}
	void countTextureUses(TextureUseMap&) const override {}
	bool hasDisplacement() const override { return false; }
	void writeContentXML(OStream&, uint32_t, XMLWriteContext&) const override {}
	int type;
};

// t is the length light travels in the coating, twice its thickness: rows with thickness 0.001 and
// 0.5 pass 0.002 and 1. Absorption 100 over 0.002 gives exp(-0.2) = 0.819, encoded 0.913.
float coatingFactor(float absorption, float t) { return std::pow(std::exp(-absorption * t), display_exponent); }

// One row of the conversion table. The rows are brace-initialised by position, so reordering the
// fields would silently change the meaning of the numbers.
struct MaterialCase
{
	const char* name;
	// A function and not a finished material, so each material is built inside the test loop,
	// under the trace that names its case.
	std::function<MaterialRef()> make;
	float r, g, b, alpha;
	bool transparent;
	float roughness, fresnel_scale, metallic_frac;
};

// The defaults of a fresh engine material: 0.85 grey, opaque, roughness and fresnel scale 0.5.
const float D = 0.85f;

// The expected values of the conversion, one row a case. After the maker come red, green, blue,
// alpha, the transparent flag, roughness, fresnel scale and metallic fraction. Rows that end in
// 0.5, 0.5, 0 after D, D, D expect an untouched engine material.
std::vector<MaterialCase> materialCases()
{
	// The roughness expected of a Phong exponent n is (2 / (n + 2)) to the power 1/6, here with n
	// = 1000.
	const float exp1000 = std::pow(2.f / 1002.f, 1.f / 6.f); // about 0.355
	const float c100 = coatingFactor(100, 0.002f);            // about 0.913
	return {
		{"diffuse RGB, gamma not applied", [] { return redDiffuse(); }, 0.8f, 0.1f, 0.05f, 1, false, 0.5f, 0, 0},
		{"diffuse uniform", [] { return diffuse(uniformParam(0.3)); }, 0.3f, 0.3f, 0.3f, 1, false, 0.5f, 0, 0},
		{"diffuse without albedo", [] { return diffuse(WavelengthDependentParamRef()); }, D, D, D, 1, false, 0.5f, 0, 0},
		// Not evaluated: a stand-in colour, unlike any grey (a grey object vanishes in front of a white sky).
		{"diffuse shader albedo", [] { return diffuse(new ShaderWavelengthDependentParam(new ShaderInfo())); }, 0.62f, 0.36f, 0.72f, 1, false, 0.5f, 0, 0},
		{"diffuse black-body albedo keeps the colour", [] { return diffuse(new ConstantWavelengthDependentParam(new Veltra::BlackBodySpectrum(3000, 1))); }, D,
			D, D, 1, false, 0.5f, 0, 0},
		{"diffuse transmitter", [] {
			 Reference<DiffuseTransmitter> m = new DiffuseTransmitter();
			 m->albedo = rgbParam(0.2, 0.4, 0.6);
			 return MaterialRef(m);
		 },
			0.2f, 0.4f, 0.6f, 1, false, 0.5f, 0, 0},
		{"Oren-Nayar", [] {
			 Reference<OrenNayarMaterial> m = new OrenNayarMaterial();
			 m->albedo = rgbParam(0.1, 0.5, 0.3);
			 return MaterialRef(m);
		 },
			0.1f, 0.5f, 0.3f, 1, false, 0.5f, 0, 0},
		{"fabric", [] {
			 Reference<FabricMaterial> m = new FabricMaterial();
			 m->albedo = uniformParam(0.45);
			 return MaterialRef(m);
		 },
			0.45f, 0.45f, 0.45f, 1, false, 0.5f, 0, 0},
		{"null", [] { return MaterialRef(new NullMaterial()); }, 0.75f, 0.75f, 0.75f, 0.2f, true, 0.5f, 0, 0},
		{"blend of null and red", [] { return blend(node(new NullMaterial()), node(redDiffuse())); }, 0.8f, 0.1f, 0.05f, 1, false, 0.5f, 0, 0},
		{"blend of red and null", [] { return blend(node(redDiffuse()), node(new NullMaterial())); }, 0.8f, 0.1f, 0.05f, 1, false, 0.5f, 0, 0},
		{"blend of two nulls", [] { return blend(node(new NullMaterial()), node(new NullMaterial())); }, 0.75f, 0.75f, 0.75f, 1, false, 0.5f, 0.5f,
			0},
		{"blend without materials", [] { return blend(SceneNodeRef(), SceneNodeRef()); }, 0.75f, 0.75f, 0.75f, 1, false, 0.5f, 0.5f, 0},
		{"blend with only B", [] { return blend(SceneNodeRef(), node(diffuse(uniformParam(0.2)))); }, 0.2f, 0.2f, 0.2f, 1, false, 0.5f, 0, 0},
		{"nested blends followed down", [] {
			 // The outer blend follows its A, since a blend is not a null material. Inside, A is
			 // null, so the inner B gives the colour and the outer red is not reached.
			 return blend(node(blend(node(new NullMaterial()), node(diffuse(rgbParam(0.1, 0.7, 0.2))))), node(redDiffuse()));
		 },
			0.1f, 0.7f, 0.2f, 1, false, 0.5f, 0, 0},
		{"blend into an empty material node", [] { return blend(node(MaterialRef()), node(redDiffuse())); }, D, D, D, 1, false, 0.5f, 0.5f, 0},
		{"Phong specular reflectivity and exponent", [] {
			 return phong([](PhongMaterial& m) {
				 // Specular reflectivity is expected to win over the diffuse albedo and to make
				 // the material fully metallic. The differing 0.1 albedo would show up if the
				 // wrong one were taken.
				 m.specular_reflectivity = rgbParam(0.9, 0.6, 0.2);
				 m.diffuse_albedo = rgbParam(0.1, 0.1, 0.1);
				 m.exponent = scalar(1000);
			 });
		 },
			0.9f, 0.6f, 0.2f, 1, false, exp1000, 1, 1},
		{"Phong nk data, roughness, fresnel scale clamped to 1", [] {
			 return phong([](PhongMaterial& m) {
				 // The colour expected for nk data is a fixed 0.8 grey with metallic 1. The
				 // coating row further down names another file and starts from the same grey.
				 m.nk_data = "data/nkdata/au.nk";
				 m.diffuse_albedo = rgbParam(0.1, 0.1, 0.1);
				 m.roughness = scalar(0.3);
				 // Set along with a roughness to show which wins: exponent 10 alone would give (2
				 // / 12) to the power 1/6, about 0.742, but the row expects 0.3.
				 m.exponent = scalar(10);
				 m.fresnel_scale = scalar(1.7);
			 });
		 },
			0.8f, 0.8f, 0.8f, 1, false, 0.3f, 1, 1},
		{"Phong diffuse, no roughness, fresnel scale clamped to 0", [] {
			 return phong([](PhongMaterial& m) {
				 m.diffuse_albedo = uniformParam(0.4);
				 m.fresnel_scale = scalar(-0.5);
			 });
		 },
			0.4f, 0.4f, 0.4f, 1, false, 0.5f, 0, 0},
		{"Phong textured roughness keeps the default", [] {
			 return phong([](PhongMaterial& m) {
				 m.diffuse_albedo = uniformParam(0.4);
				 // A texture has no single number to convert, so 0.5 stays. The test also expects
				 // that no path is named and no load requested for it.
				 m.roughness = new TextureWavelengthIndependentParam(Texture("/virtual/rough.png"));
				 m.fresnel_scale = scalar(0.25);
			 });
		 },
			0.4f, 0.4f, 0.4f, 1, false, 0.5f, 0.25f, 0},
		{"specular, no medium", [] { return specular(true, SceneNodeRef()); }, 1, 1, 1, 0.2f, true, 0.5f, 1, 0},
		{"specular, medium absorbing nothing", [] { return specular(true, new SceneNodeMedium()); }, 1, 1, 1, 0.2f, true, 0.5f, 1, 0},
		{"specular, not transparent, absorbing medium", [] { return specular(false, mediumNode(new Veltra::RGBSpectrum(100, 10, 0, 1))); },
			std::pow(std::exp(-0.6f), display_exponent), std::pow(std::exp(-0.06f), display_exponent), 1, 0.2f, false, 0.5f, 1, 0},
		{"glossy transparent, absorbing medium", [] {
			 Reference<GlossyTransparent> m = new GlossyTransparent();
			 // 50 x 0.006 = 0.3 in each channel, so the three expected components are equal.
			 m->internal_medium = mediumNode(new Veltra::UniformSpectrum(50));
			 return MaterialRef(m);
		 },
			std::pow(std::exp(-0.3f), display_exponent), std::pow(std::exp(-0.3f), display_exponent), std::pow(std::exp(-0.3f), display_exponent),
			0.2f, true, 0.5f, 1, 0},
		{"coating over red, absorption 100, thickness 0.001", [] { return coating(node(redDiffuse()), uniformParam(100), scalar(0.001)); },
			0.8f * c100, 0.1f * c100, 0.05f * c100, 1, false, 0.5f, 1, 0},
		{"coating without substrate, absorption or thickness", [] { return coating(SceneNodeRef(), WavelengthDependentParamRef(), WavelengthIndependentParamRef()); },
			0.75f * coatingFactor(0.6f, 0.001f), 0.75f * coatingFactor(0.6f, 0.001f), 0.75f * coatingFactor(0.6f, 0.001f), 1, false, 0.5f, 1, 0},
		{"coating with gamma-raised RGB absorption over Phong metal", [] {
			 // Gamma 2 turns absorption (2, 0, 1) into (4, 0, 1), and thickness 0.5 gives a length
			 // of 1. The 0.8 metal grey becomes about (0.130, 0.8, 0.508). The metallic fraction
			 // of the substrate is kept while the fresnel scale is 1.
			 return coating(node(phong([](PhongMaterial& m) { m.nk_data = "x.nk"; })), rgbParam(2, 0, 1, 2), scalar(0.5));
		 },
			0.8f * coatingFactor(4, 1), 0.8f, 0.8f * coatingFactor(1, 1), 1, false, 0.5f, 1, 1},
		{"double-sided thin with front", [] {
			 Reference<DoubleSidedThinMaterial> m = new DoubleSidedThinMaterial();
			 m->front_material = node(redDiffuse());
			 // Differs from the front so that a conversion reading the back would fail the colour
			 // check.
			 m->back_material = node(diffuse(uniformParam(0.1)));
			 return MaterialRef(m);
		 },
			0.8f, 0.1f, 0.05f, 1, false, 0.5f, 1, 0},
		{"double-sided thin without front", [] { return MaterialRef(new DoubleSidedThinMaterial()); }, 0.75f, 0.75f, 0.75f, 1, false, 0.5f, 1, 0},
		{"exit portal", [] { return MaterialRef(new ExitPortalMaterial()); }, D, D, D, 1, false, 0.5f, 0.5f, 0},
		{"sum", [] { return MaterialRef(new SumMaterial()); }, D, D, D, 1, false, 0.5f, 0.5f, 0},
		{"sun and sky", [] { return MaterialRef(new SunSkyMaterial()); }, D, D, D, 1, false, 0.5f, 0.5f, 0},
		{"measured", [] { return MaterialRef(new MeasuredMaterial()); }, D, D, D, 1, false, 0.5f, 0.5f, 0},
		{"fast SSS", [] { return MaterialRef(new FastSSSMaterial()); }, D, D, D, 1, false, 0.5f, 0.5f, 0},
		{"unknown kind", [] { return MaterialRef(new UnknownKindMaterial(42)); }, D, D, D, 1, false, 0.5f, 0.5f, 0},
	};
}

// Adds to the widget fixture the steps the material tests share: converting one material, wrapping
// one as a background, and reading the environment the engine holds. The two parameterised suites
// below derive from it.
class VeltraGlWidgetMaterialsTest : public VeltraGlWidgetTest
{
protected:
	// Converts into a fresh engine material, so whatever the conversion leaves alone shows the
	// engine's defaults. The texture path is handed back only when asked for.
	OpenGLMaterial convert(const MaterialRef& material, std::string* path_out = nullptr)
	{
		OpenGLMaterial m;
		std::string path;
		// Both outputs are in-out references: a material without a rule leaves them as they were,
		// which a separate test checks with preset values.
		widget->buildOpenGLMaterial(material, m, path);
		if(path_out)
			*path_out = path;
		return m;
	}

	// Installs a background node of the material as setBackground sees it.
	Reference<SceneNodeBackgroundSettings> background(const MaterialRef& material)
	{
		Reference<SceneNodeBackgroundSettings> node = new SceneNodeBackgroundSettings();
		// May be empty, which is how the background tests build a node without a material.
		node->background_material = material;
		return node;
	}

	// Looks the material up through the active scene on each call, so it shows the state after the
	// latest setBackground. A copy taken earlier would not follow.
	const OpenGLMaterial& envMaterial() const { return widget->opengl_engine->active_scene->environment_object->materials[0]; }
};

} // namespace

// --- Material approximation (no GL needed) ----------------------------------------------------

TEST_F(VeltraGlWidgetMaterialsTest, EveryMaterialKindGivesItsColourTransparencyAndSurface)
{
	// Each case starts from a fresh engine material, so rows do not influence each other and may
	// be added in any order.
	for(const MaterialCase& c : materialCases())
	{
		SCOPED_TRACE(c.name);
		std::string path;
		const OpenGLMaterial m = convert(c.make(), &path);
		// Colours get a tolerance because many pass through exp and pow. Alpha, the fresnel scale
		// and the metallic fraction are set or clamped values and are compared exactly.
		EXPECT_NEAR(m.albedo_colour.r, c.r, 1e-5f);
		EXPECT_NEAR(m.albedo_colour.g, c.g, 1e-5f);
		EXPECT_NEAR(m.albedo_colour.b, c.b, 1e-5f);
		EXPECT_EQ(m.alpha, c.alpha);
		EXPECT_EQ(m.transparent, c.transparent);
		EXPECT_NEAR(m.roughness, c.roughness, 1e-6f);
		EXPECT_EQ(m.fresnel_scale, c.fresnel_scale);
		EXPECT_EQ(m.metallic_frac, c.metallic_frac);
		EXPECT_TRUE(m.albedo_texture.isNull());
		EXPECT_TRUE(path.empty()); // none of these names a texture
	}
	// Checked after the whole table, so a load requested by any row fails here, including the row
	// with the textured roughness.
	EXPECT_TRUE(widget->pending_texture_tasks.empty());
}

// Every output is preset to a value that differs from the engine default, so both writing and
// resetting would be noticed.
TEST_F(VeltraGlWidgetMaterialsTest, WithoutARuleTheOutputsStayAsTheyWere)
{
	// The last material is a blend whose A node exists but holds no material. It has no colour to
	// give, so it has to behave like no material at all.
	for(const MaterialRef& material : {MaterialRef(), MaterialRef(new SunSkyMaterial()), MaterialRef(new UnknownKindMaterial(14)),
			blend(node(MaterialRef()), SceneNodeRef())})
	{
		OpenGLMaterial m;
		m.albedo_colour = Colour3f(0.1f, 0.2f, 0.3f);
		m.alpha = 0.4f;
		m.roughness = 0.9f;
		m.fresnel_scale = 0.7f;
		m.metallic_frac = 0.6f;
		m.transparent = true;
		std::string path = "kept";
		widget->buildOpenGLMaterial(material, m, path);
		EXPECT_EQ(m.albedo_colour, Colour3f(0.1f, 0.2f, 0.3f));
		EXPECT_EQ(m.alpha, 0.4f);
		EXPECT_EQ(m.roughness, 0.9f);
		EXPECT_EQ(m.fresnel_scale, 0.7f);
		EXPECT_EQ(m.metallic_frac, 0.6f);
		EXPECT_TRUE(m.transparent);
		EXPECT_EQ(path, "kept");
	}
}

TEST_F(VeltraGlWidgetMaterialsTest, MaterialsLinkedInACircleEndInsteadOfRecursingForever)
{
	// A blend whose A is its own node, and a coating that is its own substrate.
	Reference<BlendMaterial> self_blend = new BlendMaterial();
	// The node refers to the blend and the blend to the node, so following A leads straight back
	// to the start.
	Reference<SceneNodeMaterial> blend_node = new SceneNodeMaterial(self_blend);
	self_blend->a_mat = blend_node;
	self_blend->b_mat = node(redDiffuse());
	// The walk ends at the repeat without writing a colour, leaving the default 0.85. The red B is
	// not taken as a fallback, because A is present.
	EXPECT_EQ(convert(self_blend).albedo_colour, Colour3f(D, D, D));

	Reference<CoatingMaterial> self_coating = new CoatingMaterial();
	Reference<SceneNodeMaterial> coating_node = new SceneNodeMaterial(self_coating);
	self_coating->substrate_material = coating_node;
	const OpenGLMaterial m = convert(self_coating);
	// The starting colour is D and not the 0.75 of a missing substrate, since a substrate is set
	// but yields nothing. One darkening gives about 0.84977 and a second would give 0.84954, far
	// outside the tolerance.
	EXPECT_NEAR(m.albedo_colour.r, D * coatingFactor(0.6f, 0.001f), 1e-6f); // darkened once
	EXPECT_EQ(m.fresnel_scale, 1.f);

	// A material used twice side by side is not a circle.
	const SceneNodeRef shared = node(redDiffuse());
	// The outer A leads to the inner blend, whose null A leads to the shared node. That node is
	// also the outer B, and it must still count as unvisited on this path.
	EXPECT_NEAR(convert(blend(node(blend(node(new NullMaterial()), shared)), shared)).albedo_colour.r, 0.8f, 1e-6f);
	// Cuts both loops by hand. Otherwise each material would still be referred to by the node it
	// refers to after the locals are gone.
	self_blend->a_mat = SceneNodeRef();
	self_coating->substrate_material = SceneNodeRef();
}

// Works on free functions, so it needs no widget. Components are raised to the spectrum's gamma
// without an upper limit, 2 squared giving 4. Negative ones must become 0 first, since a negative
// base with exponent 2.2 gives NaN. Spectra other than RGB and uniform, and a missing one, give
// 0.6 grey.
TEST(VeltraGlWidgetColourTest, SpectraAndMediaGiveTheirDisplayColours)
{
	const struct
	{
		const char* name;
		Veltra::SpectrumRef spectrum;
		Colour3f expected;
	} spectra[] = {
		{"RGB raised to its gamma", new Veltra::RGBSpectrum(0.5, 0.25, 2, 2), Colour3f(0.25f, 0.0625f, 4)},
		{"RGB gamma 1", new Veltra::RGBSpectrum(0.3, 0.6, 0.9, 1), Colour3f(0.3f, 0.6f, 0.9f)},
		{"negative components as 0", new Veltra::RGBSpectrum(-0.5, 0.5, 1, 2.2), Colour3f(0, std::pow(0.5f, 2.2f), 1)},
		{"uniform", new Veltra::UniformSpectrum(0.7), Colour3f(0.7f, 0.7f, 0.7f)},
		{"black body", new Veltra::BlackBodySpectrum(5000, 1), Colour3f(0.6f, 0.6f, 0.6f)},
		{"peak", new Veltra::PeakSpectrum(500e-9, 50e-9, 1, 0), Colour3f(0.6f, 0.6f, 0.6f)},
		{"none", Veltra::SpectrumRef(), Colour3f(0.6f, 0.6f, 0.6f)},
	};
	for(const auto& c : spectra)
	{
		// The last row passes a null pointer here, so the function has to accept one.
		const Colour3f rgb = spectrumToRGB(c.spectrum.getPointer());
		EXPECT_NEAR(rgb.r, c.expected.r, 1e-6f) << c.name;
		EXPECT_NEAR(rgb.g, c.expected.g, 1e-6f) << c.name;
		EXPECT_NEAR(rgb.b, c.expected.b, 1e-6f) << c.name;
	}

	// Light through 0.006 units of the absorption, display-encoded.
	const auto through = [](float a) { return std::pow(std::exp(-0.006f * a), display_exponent); };
	// Its absorption comes from a shader, which is not evaluated: the expected colour is white,
	// the same as for no medium.
	Reference<BasicMedium> shader_medium = new BasicMedium();
	shader_medium->absorption_coefficient = new ShaderVolumeParam(new ShaderInfo(), true);
	// For the RGB row gamma 2 turns (10, 2, 0) into (100, 4, 0), which over 0.006 gives about
	// (0.761, 0.989, 1). Whatever has no usable absorption, a node of another kind included,
	// counts as fully clear.
	const struct
	{
		const char* name;
		SceneNodeRef node;
		Colour3f expected;
	} media[] = {
		{"no node", SceneNodeRef(), Colour3f(1, 1, 1)},
		{"not a medium", node(redDiffuse()), Colour3f(1, 1, 1)},
		{"default medium", new SceneNodeMedium(), Colour3f(1, 1, 1)},
		{"shader absorption", new SceneNodeMedium(shader_medium), Colour3f(1, 1, 1)},
		{"RGB absorption with gamma", mediumNode(new Veltra::RGBSpectrum(10, 2, 0, 2)), Colour3f(through(100), through(4), 1)},
		{"uniform absorption", mediumNode(new Veltra::UniformSpectrum(30)), Colour3f(through(30), through(30), through(30))},
		{"absorption of another kind counts as 0.6", mediumNode(new Veltra::BlackBodySpectrum(3000, 1)),
			Colour3f(through(0.6f), through(0.6f), through(0.6f))},
	};
	for(const auto& c : media)
	{
		// Null for the first row, which has to give white and not fail.
		const Colour3f rgb = mediumTransmittanceColour(c.node.getPointer());
		EXPECT_NEAR(rgb.r, c.expected.r, 1e-6f) << c.name;
		EXPECT_NEAR(rgb.g, c.expected.g, 1e-6f) << c.name;
		EXPECT_NEAR(rgb.b, c.expected.b, 1e-6f) << c.name;
	}
}

// --- Texture parameters ------------------------------------------------------------------------

namespace
{

// The tint is optional; an empty one leaves the colour a plain grey of b. With b = 0.5 a tint of
// (0.4, 1, 2) is expected as (0.2, 0.5, 1), its gamma ignored.
WavelengthDependentParamRef textureParam(const std::string& path, const Veltra::TexCoordGeneratorRef& generator, double b = 1,
	const Veltra::RGBSpectrumRef& tint = Veltra::RGBSpectrumRef())
{
	Texture t(path);
	t.tex_coord_generation = generator;
	t.b = b;
	return new TextureWavelengthDependentParam(t, tint);
}

// Takes the 2 x 2 matrix row by row and then the translation. The widget is expected to negate the
// second row and the second offset: (2, 0.5, -0.25, 3) with (0.1, 0.2) becomes (2, 0.5, 0.25, -3)
// with (0.1, -0.2).
Veltra::TexCoordGeneratorRef uvGenerator(double m00, double m01, double m10, double m11, double t0, double t1)
{
	const double m[4] = {m00, m01, m10, m11}, t[2] = {t0, t1};
	return new Veltra::UVTexCoordGenerator(m, t);
}

} // namespace

// Follows one widget through a growing list of requests, so the order matters: the task counts of
// 3, 3, 3 and 4 build on what earlier steps queued.
TEST_F(VeltraGlWidgetMaterialsTest, TextureParametersGiveTheFlippedTransformTheScaledTintAndOneRequestAPath)
{
	// The process id keeps test processes running at the same time from sharing, and deleting, one
	// directory.
	const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("veltra_preview_textures_" + std::to_string(::getpid()));
	std::filesystem::create_directories(dir / "sub");
	{
		// Only the file's existence and name matter, as nothing here loads it. The temporary
		// stream closes at the end of the statement.
		std::ofstream(dir / "wood.png") << "not read here";
	}
	// The detour through sub and back names the same file with another spelling, which is what the
	// path handling has to see through.
	const std::string written = (dir / "sub" / ".." / "wood.png").string();
	const std::string canonical = FileUtils::getCanonicalOSPath((dir / "wood.png").string());
	// If both spellings were equal, the checks for one request a file would prove nothing.
	ASSERT_NE(written, canonical);

	const struct
	{
		const char* name;
		WavelengthDependentParamRef param;
		std::string path;
		// Given as the engine should hold them, after the flip of v.
		float matrix[4], offset[2];
		Colour3f colour;
	} cases[] = {
		{"UV matrix and translation, canonical path", textureParam(written, uvGenerator(2, 0.5, -0.25, 3, 0.1, 0.2), 0.7), canonical,
			{2, 0.5f, 0.25f, -3}, {0.1f, -0.2f}, Colour3f(0.7f, 0.7f, 0.7f)},
		{"tint times b, without gamma", textureParam("/virtual/tinted.png", uvGenerator(1, 0, 0, 1, 0, 0), 0.5, new Veltra::RGBSpectrum(0.4, 1, 2, 2.2)),
			"/virtual/tinted.png", {1, 0, 0, -1}, {0, 0}, Colour3f(0.2f, 0.5f, 1)},
		{"spherical generator: identity, still flipped", textureParam("/virtual/sphere.png", new Veltra::SphericalTexCoordGenerator(new MatrixRotation())),
			"/virtual/sphere.png", {1, 0, 0, -1}, {0, 0}, Colour3f(1, 1, 1)},
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		OpenGLMaterial m;
		std::string path;
		// The second argument says whether the texture is an environment map; here it is an
		// ordinary one.
		widget->processColourParam(c.param, false, m, path);
		EXPECT_EQ(path, c.path);
		for(int i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(m.texture_transform.e[i], c.matrix[i]) << i;
		EXPECT_FLOAT_EQ(m.texture_offset[0], c.offset[0]);
		EXPECT_FLOAT_EQ(m.texture_offset[1], c.offset[1]);
		EXPECT_NEAR(m.albedo_colour.r, c.colour.r, 1e-6f);
		EXPECT_NEAR(m.albedo_colour.g, c.colour.g, 1e-6f);
		EXPECT_NEAR(m.albedo_colour.b, c.colour.b, 1e-6f);
		EXPECT_TRUE(m.albedo_texture.isNull()); // it arrives with the load
	}
	// Three different files, three tasks. The check is fatal because the first task is read next.
	ASSERT_EQ(widget->pending_texture_tasks.size(), 3u);
	const LoadTextureTask& task = *widget->pending_texture_tasks[0];
	EXPECT_EQ(task.path, canonical);
	EXPECT_EQ(task.base_dir, widget->base_dir);
	EXPECT_FALSE(task.is_env_map);
	EXPECT_EQ(task.max_tex_res, widget->max_tex_res);
	EXPECT_EQ(task.texture_server, &texture_server);
	EXPECT_EQ(task.widget, widget.get());
	// The task must carry the widget's current generation, along with the paths and limits in
	// force when it was queued.
	EXPECT_EQ(task.load_generation, widget->load_generation);
	EXPECT_EQ(widget->requested_texture_paths.size(), 3u);

	// Two materials and then the background naming one file: one load, not marked as an
	// environment map since a material asked first.
	OpenGLMaterial first, second;
	std::string first_path;
	widget->buildOpenGLMaterial(diffuse(textureParam(written, uvGenerator(1, 0, 0, 1, 0, 0))), first, first_path);
	std::string second_path;
	// Uses the canonical spelling where the material before used the detour, and reaches the
	// texture through a blend. Neither may lead to another request.
	widget->buildOpenGLMaterial(blend(node(new NullMaterial()), node(diffuse(textureParam(canonical, uvGenerator(1, 0, 0, 1, 0, 0))))), second,
		second_path);
	EXPECT_EQ(second_path, canonical);
	Reference<DiffuseMaterial> env = new DiffuseMaterial();
	// Again the detour spelling, now as the emission of a background.
	env->emission = textureParam(written, new Veltra::SphericalTexCoordGenerator(new MatrixRotation()));
	env->base_emission = uniformParam(1);
	widget->setBackground(background(env));
	EXPECT_EQ(widget->pending_texture_tasks.size(), 3u);
	EXPECT_FALSE(widget->pending_texture_tasks[0]->is_env_map);

	// Without drawn textures the path is still named but nothing is requested.
	widget->draw_textures = false;
	OpenGLMaterial off;
	std::string off_path;
	widget->processColourParam(textureParam("/virtual/off.png", uvGenerator(1, 0, 0, 1, 0, 0)), false, off, off_path);
	EXPECT_EQ(off_path, "/virtual/off.png");
	EXPECT_EQ(widget->pending_texture_tasks.size(), 3u);
	// Nor may the path be recorded as requested, since no task was queued for it.
	EXPECT_EQ(widget->requested_texture_paths.count("/virtual/off.png"), 0u);

	// An environment map asked for first is loaded as one.
	widget->draw_textures = true;
	// The same call as before but with the environment flag set, and for a path not seen yet, so
	// the new task has to carry the flag.
	widget->processColourParam(textureParam("/virtual/sky.exr", new Veltra::SphericalTexCoordGenerator()), true, off, off_path);
	ASSERT_EQ(widget->pending_texture_tasks.size(), 4u);
	EXPECT_TRUE(widget->pending_texture_tasks[3]->is_env_map);

	std::filesystem::remove_all(dir);
}

// --- Background and sky (no GL needed) ---------------------------------------------------------

namespace
{

// The direction need not have unit length: the background test passes (1, 2, 2), of length 3, and
// expects the widget to normalise it.
Reference<SunSkyMaterial> sunSky(const std::string& model, double x, double y, double z)
{
	Reference<SunSkyMaterial> m = new SunSkyMaterial();
	m->model = model;
	m->sundir[0] = x;
	m->sundir[1] = y;
	m->sundir[2] = z;
	// Equal to the turbidity given to SkyLight where the widget's sky is compared with a sky baked
	// directly; a change here would break that comparison.
	m->turbidity = 2.5;
	return m;
}

// The grid direction of bake texel (i, j), as the bake computes it.
Vec3d bakeDirection(int i, int j)
{
	// Row j turns down from +z and column i turns about z from +x. The steps add up to a half turn
	// at j = 127 and a full turn at i = 255, so column 255 points where column 0 does.
	const float theta = (float)j * 0.02473695f, phi = (float)i * 0.024639944f;
	return Vec3d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
}

// The Rec. 709 weights add up to 1, so a grey texel keeps its value. The texel index counts whole
// RGB triples, not floats.
float luminance(const std::vector<float>& rgb, size_t texel)
{
	return 0.2126f * rgb[3 * texel] + 0.7152f * rgb[3 * texel + 1] + 0.0722f * rgb[3 * texel + 2];
}

// Returns the index of the brightest triple, the first one on a tie and 0 for an empty image.
// Callers split it into column (index % width) and row (index / width).
size_t brightestTexel(const std::vector<float>& rgb)
{
	size_t best = 0;
	for(size_t t = 1; t < rgb.size() / 3; ++t)
		if(luminance(rgb, t) > luminance(rgb, best))
			best = t;
	return best;
}

} // namespace

TEST(VeltraGlWidgetSkyTest, AConstantSkyBakesNeutralAndTheBakeWavelengthsAreTheWeightsOnes)
{
	// Sample k lies at 409.375 + 38.75k, so k = 3 is 525.625 and k = 6 is 641.875, the two the
	// environment map test compares as green and red.
	const WavelengthInfo wl(0.0625f);
	for(int k = 0; k < 8; ++k)
		EXPECT_FLOAT_EQ(wl.wavelengths[k], 409.375f + 38.75f * k) << k;

	// The leading :: selects the renderer's spectrum and not the SDK's class of the same name.
	const Reference<IsotropicEnvEmitter> constant = new IsotropicEnvEmitter(new ::UniformSpectrum(1.f), 0);
	std::vector<float> rgb;
	bakeSkyRadiance(*constant, rgb);
	ASSERT_EQ(rgb.size(), (size_t)sky_env_map_width * sky_env_map_height * 3);
	const float mean = (rgb[0] + rgb[1] + rgb[2]) / 3;
	// A bake that came out black would pass the next check, where the mean and the tolerance would
	// both be 0.
	EXPECT_GT(mean, 0.f);
	// Neutral within two per cent, not exactly: the three channels come from different weightings
	// of the same eight samples.
	for(int c = 0; c < 3; ++c)
		EXPECT_NEAR(rgb[c], mean, 0.02f * mean) << c;
	// A constant sky gives every texel the same three floats, bit for bit. The check is fatal so
	// that a broken bake reports one texel and not thousands.
	for(size_t i = 0; i < rgb.size(); ++i)
		ASSERT_EQ(rgb[i], rgb[i % 3]) << i;
}

TEST(VeltraGlWidgetSkyTest, BakedSkiesOfBothModelsAreBrightestAtTheSunsRowAndColumn)
{
	const std::string program_dir = programDir();
	for(const auto& [i, j] : std::vector<std::pair<int, int>>{{50, 40}, {200, 20}, {128, 60}})
	{
		// The sun is put exactly on a texel's direction, so that texel has no equally close
		// neighbour and the expected column and row are unambiguous.
		const Vec3d d = bakeDirection(i, j);
		const double sun[3] = {d.x, d.y, d.z};
		const Reference<SkyLight> original = new SkyLight(sun, 2.5, false, true, 0, 0);
		const Reference<SkyModel2> captured = new SkyModel2(program_dir, Vec4f((float)d.x, (float)d.y, (float)d.z, 0), 0, 0);
		// The casts give the list one element type, without which the two emitter classes could
		// not share the loop.
		for(const EnvEmitter* emitter : {(const EnvEmitter*)original.getPointer(), (const EnvEmitter*)captured.getPointer()})
		{
			std::vector<float> rgb;
			bakeSkyRadiance(*emitter, rgb);
			const size_t best = brightestTexel(rgb);
			// Checking the column and the row apart shows which of the two angles went wrong.
			EXPECT_EQ((int)(best % sky_env_map_width), i) << emitter->type_id;
			EXPECT_EQ((int)(best / sky_env_map_width), j) << emitter->type_id;
		}
	}
}

// Goes through the kinds of background on one widget. The engine keeps its state between steps, so
// each step first plants a recognisable environment and then checks what setBackground replaced
// and what it left.
TEST_F(VeltraGlWidgetMaterialsTest, BackgroundsSetTheSunDirectionTheTransformAndTheEnvironmentMaterial)
{
	OpenGLEngine& engine = *widget->opengl_engine;
	// Takes the direction unnormalised and expects the engine's to have unit length: (1, 2, 2)
	// becomes (1/3, 2/3, 2/3). The fourth component must be 0, as for a direction.
	const auto expectSun = [&](double x, double y, double z, const std::string& what) {
		const double len = std::sqrt(x * x + y * y + z * z);
		EXPECT_FLOAT_EQ(engine.sun_direction.x, (float)(x / len)) << what;
		EXPECT_FLOAT_EQ(engine.sun_direction.y, (float)(y / len)) << what;
		EXPECT_FLOAT_EQ(engine.sun_direction.z, (float)(z / len)) << what;
		EXPECT_EQ(engine.sun_direction.w, 0.f) << what;
	};
	const auto expectIdentityTransform = [&](const std::string& what) {
		const Matrix4f& m = engine.active_scene->environment_object->object_to_world;
		for(int r = 0; r < 4; ++r)
			for(int c = 0; c < 4; ++c)
				EXPECT_EQ(m.elem(r, c), r == c ? 1.f : 0.f) << what << " " << r << c;
	};
	// Plants a colour and a quarter turn about z that no background here produces. A kept material
	// then shows the colour, and a transform that was not reset shows the turn.
	const auto markEnvironment = [&] {
		OpenGLMaterial marker;
		marker.albedo_colour = Colour3f(0.1f, 0.2f, 0.3f);
		engine.setEnvMat(marker);
		const float turned[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
		engine.setEnvMapTransform(turned);
	};

	// Sun and sky: the sun direction is the normalised sundir; the baked material (without GL
	// only the material, no texture) replaces the environment.
	for(const std::string model : {"original", "captured-simulation"})
	{
		markEnvironment();
		widget->setBackground(background(sunSky(model, 1, 2, 2)));
		expectSun(1, 2, 2, model);
		expectIdentityTransform(model);
		// The sky material is a fresh one, so its colour is the engine default and not the planted
		// one.
		EXPECT_EQ(envMaterial().albedo_colour, Colour3f(D, D, D)) << model;
		// 0.159154937 is 1 / (2 pi) and 0.318309873 is 1 / pi, so a full turn in longitude and a
		// half turn in latitude each cover the texture once.
		EXPECT_FLOAT_EQ(envMaterial().texture_transform.e[0], 0.159154937f) << model;
		EXPECT_FLOAT_EQ(envMaterial().texture_transform.e[3], 0.318309873f) << model;
		EXPECT_TRUE(envMaterial().albedo_texture.isNull()) << model;
	}

	// A sky of another model, a captured sky whose data is missing, a background of another
	// kind, or none: the environment material stays; the sun is the sundir or (1, 1, 1).
	testing::internal::CaptureStdout();
	const std::string saved_base_dir = widget->base_dir;
	// Makes the captured sky's data impossible to find. The real directory is put back right after
	// the call, as later steps use the same widget.
	widget->base_dir = "/nonexistent";
	markEnvironment();
	widget->setBackground(background(sunSky("captured-simulation", 0, 3, 4)));
	widget->base_dir = saved_base_dir;
	// Ends the capture as well as reading it. The failure must be reported with a message that
	// mentions the sky.
	EXPECT_NE(testing::internal::GetCapturedStdout().find("sky"), std::string::npos);
	// The sun direction does not depend on the sky data and is set even though the sky failed.
	expectSun(0, 3, 4, "missing sky data");
	EXPECT_EQ(envMaterial().albedo_colour, Colour3f(0.1f, 0.2f, 0.3f));
	const struct
	{
		const char* name;
		Reference<SceneNodeBackgroundSettings> node;
		double sun[3];
	} kept[] = {
		{"unknown sky model", background(sunSky("hosek", 0, -1, 1)), {0, -1, 1}},
		{"phong background", background(phong([](PhongMaterial&) {})), {1, 1, 1}},
		{"no material", background(MaterialRef()), {1, 1, 1}},
		{"no node", Reference<SceneNodeBackgroundSettings>(), {1, 1, 1}},
	};
	for(const auto& c : kept)
	{
		// Needed for each row, because the call in the row before has already reset the transform.
		markEnvironment();
		widget->setBackground(c.node);
		expectSun(c.sun[0], c.sun[1], c.sun[2], c.name);
		// The transform goes back to identity even where the material is kept.
		expectIdentityTransform(c.name);
		EXPECT_EQ(envMaterial().albedo_colour, Colour3f(0.1f, 0.2f, 0.3f)) << c.name;
	}

	// A diffuse background: a fresh material of the node with the latitude-longitude matrix.
	Reference<DiffuseMaterial> constant = new DiffuseMaterial();
	// Only the base emission is set and no emission texture, so its RGB becomes the colour, again
	// without gamma: green stays 0.3.
	constant->base_emission = rgbParam(0.2, 0.3, 0.4);
	const Reference<SceneNodeBackgroundSettings> constant_node = background(constant);
	markEnvironment();
	widget->setBackground(constant_node);
	expectSun(1, 1, 1, "diffuse");
	expectIdentityTransform("diffuse");
	EXPECT_NEAR(envMaterial().albedo_colour.g, 0.3f, 1e-6f);
	// Ties the engine material to the background node it came from.
	EXPECT_EQ(envMaterial().material_uid, constant_node->getUID().value());
	// The longitude scale is negative here and positive for the baked skies: an image map's
	// columns run against the angle, as texelDirection shows below, while bakeDirection's run with
	// it.
	const float latlong[4] = {-0.159154937f, 0, 0, 0.318309873f};
	for(int i = 0; i < 4; ++i)
		EXPECT_FLOAT_EQ(envMaterial().texture_transform.e[i], latlong[i]) << i;
	EXPECT_EQ(envMaterial().program, engine.env_program);
	EXPECT_TRUE(widget->pending_texture_tasks.empty());
	// Without a map the engine draws no environment: the view is cleared to the background's
	// colour (a white sky shows white), and again to its own colour once there is none.
	const Colour3f view_colour = OpenGLScene().background_colour;
	EXPECT_NEAR(engine.active_scene->background_colour.r, 0.2f, 1e-6f);
	EXPECT_NEAR(engine.active_scene->background_colour.g, 0.3f, 1e-6f);
	EXPECT_NEAR(engine.active_scene->background_colour.b, 0.4f, 1e-6f);
	// The scene's default colour was read from a fresh scene, so this shows that the clear colour
	// is restored and not merely changed.
	widget->setBackground(Reference<SceneNodeBackgroundSettings>());
	EXPECT_EQ(engine.active_scene->background_colour, view_colour);
}

// --- What the view shows (GL) ------------------------------------------------------------------

namespace
{

// A square of side 2 in the plane y = 0 facing the camera of makeRoot, u along +x and v along
// +z: the image's top row lies at the top of the square.
MeshRef makeTexturedSquare()
{
	MeshRef mesh = new Mesh();
	mesh->num_uv_mappings = 1;
	const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	for(const auto& c : corners)
	{
		// Maps u and v from 0..1 to x and z from -1 to 1. The normal points along -y, which agrees
		// with the winding of the two triangles.
		mesh->addVertex(Mesh::Vec3f{2 * c[0] - 1, 0, 2 * c[1] - 1}, Mesh::Vec3f{0, -1, 0});
		mesh->addUVs(Vector<Mesh::Vec2f>(1, Mesh::Vec2f{c[0], c[1]}));
	}
	// The triangles share the diagonal from corner 0 to corner 2. UV pairs were added in vertex
	// order, so the same indices serve for positions and UVs.
	const uint32_t t0[3] = {0, 1, 2}, t1[3] = {0, 2, 3};
	mesh->addTriangle(t0, t0, 0);
	mesh->addTriangle(t1, t1, 0);
	mesh->validate();
	return mesh;
}

// Image pixel of the square's point (u, v) in a 200 x 200 view: the square spans 80 pixels.
QPoint pixelOfUV(double u, double v) { return QPoint((int)std::lround(60 + 80 * u), (int)std::lround(140 - 80 * v)); }

// Clearly of one hue, however dimly lit.
bool isRed(QRgb p) { return qRed(p) > 30 && qRed(p) > 3 * std::max(qGreen(p), qBlue(p)); }
// The factor of three keeps white and grey out: (230, 230, 230) is neither red nor green, and no
// pixel can be both.
bool isGreen(QRgb p) { return qGreen(p) > 30 && qGreen(p) > 3 * std::max(qRed(p), qBlue(p)); }

} // namespace

TEST_F(VeltraGlWidgetMaterialsTest, ARedDiffuseWallShowsRed)
{
	SHOW_WITH_GL(200, 200);
	Reference<SceneNodeRoot> root = makeRoot();
	// Large enough to cover the sampled points near two corners of the view as well as its centre.
	Reference<SceneNodeModel> wall = makeModel(makeMeshNode(makeSquareMesh(4.f)), 0);
	Reference<SceneNodeMaterial> red = new SceneNodeMaterial(redDiffuse());
	// The material node is given to the model, which uses it, and is also added to the root as a
	// node of the scene.
	wall->materials.push_back(red);
	root->addNode(wall);
	root->addNode(red);
	widget->buildScene(root);
	// The frame is taken only after the loads have finished, or it could show the scene half
	// built.
	loadAll();

	const QImage image = frameWithoutOverlays();
	for(const QPoint& p : {QPoint(100, 100), QPoint(30, 170), QPoint(170, 30)})
		EXPECT_TRUE(isRed(image.pixel(p))) << p.x() << ", " << p.y() << ": " << qRed(image.pixel(p)) << " " << qGreen(image.pixel(p)) << " "
										   << qBlue(image.pixel(p));
}

struct MarkCase
{
	const char* name;
	// In the order uvGenerator takes them, before the widget's flip.
	double matrix[4], translation[2];
	double u, v; // where the image's top-left corner shows on the square
};

class VeltraGlWidgetTextureMarkTest : public VeltraGlWidgetMaterialsTest, public testing::WithParamInterface<MarkCase>
{
};

// Checks the transform by its effect: a marked image goes through the whole load and the mark has
// to appear at the expected corner. It also shows that two materials naming one file share one
// texture.
TEST_P(VeltraGlWidgetTextureMarkTest, TheImagesTopLeftCornerShowsWhereTheUVTransformPutsIt)
{
	const MarkCase& c = GetParam();
	SHOW_WITH_GL(200, 200);

	// White with a red top-left quarter-by-quarter corner.
	const std::string path = "/virtual/marked.png";
	ImageMapUInt8Ref image = new ImageMapUInt8(64, 64, 3);
	for(int y = 0; y < 64; ++y)
		for(int x = 0; x < 64; ++x)
		{
			// A quarter of each side, so the mark's centre is 0.125 from the left and the top, at
			// (0.125, 0.875) with v pointing up.
			const bool mark = x < 16 && y < 16;
			uint8_t* p = image->getPixel(x, y);
			// Red is the same everywhere; only green and blue tell the mark from the white.
			p[0] = 230;
			p[1] = p[2] = mark ? 10 : 230;
		}
	// Puts the image under its key beforehand, so the load finds it although no such file exists.
	texture_server.insertTextureForKey(image, path);

	// Two models, two materials, one file.
	Reference<SceneNodeRoot> root = makeRoot();
	Reference<SceneNodeMesh> mesh = makeMeshNode(makeTexturedSquare());
	std::vector<Reference<SceneNodeModel>> models;
	for(int k = 0; k < 2; ++k)
	{
		const MaterialRef material =
			diffuse(textureParam(path, uvGenerator(c.matrix[0], c.matrix[1], c.matrix[2], c.matrix[3], c.translation[0], c.translation[1])));
		Reference<SceneNodeMaterial> material_node = new SceneNodeMaterial(material);
		models.push_back(makeModel(mesh, 0));
		models.back()->materials.push_back(material_node);
		root->addNode(models.back());
		root->addNode(material_node);
	}
	// The second model must not cover the first, whose pixels are read; it only has to exist and
	// use the texture.
	models[1]->keyframes[0].pos[1] = 20; // behind the first
	widget->buildScene(root);
	loadAll();
	EXPECT_EQ(widget->requested_texture_paths.size(), 1u);
	EXPECT_EQ(widget->num_textures_loaded, 1u);
	const OpenGLTextureRef texture = widget->model_objects.at(models[0])->materials[0].albedo_texture;
	ASSERT_TRUE(texture.nonNull());
	// The same texture object, not an equal copy.
	EXPECT_EQ(widget->model_objects.at(models[1])->materials[0].albedo_texture, texture);

	const QImage frame = frameWithoutOverlays();
	// The centres of the four corner patches, each 0.75 from its neighbours.
	for(const auto& [u, v] : std::vector<std::pair<double, double>>{{0.125, 0.125}, {0.875, 0.125}, {0.125, 0.875}, {0.875, 0.875}})
	{
		const QRgb p = frame.pixel(pixelOfUV(u, v));
		// A distance limit of 0.2 singles out one patch at most. For the shifted case the mark
		// sits at v = 0.375, 0.25 or more from every sample, so no red is expected at all.
		const bool expected_mark = std::fabs(u - c.u) < 0.2 && std::fabs(v - c.v) < 0.2;
		EXPECT_EQ(isRed(p), expected_mark) << u << ", " << v << ": " << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
	}
}

INSTANTIATE_TEST_SUITE_P(UVTransforms, VeltraGlWidgetTextureMarkTest,
	testing::Values(MarkCase{"identity", {1, 0, 0, 1}, {0, 0}, 0.125, 0.875}, MarkCase{"mirrored u", {-1, 0, 0, 1}, {1, 0}, 0.875, 0.875},
		MarkCase{"u and v swapped", {0, 1, 1, 0}, {0, 0}, 0.875, 0.125}, MarkCase{"v shifted by a half", {1, 0, 0, 1}, {0, 0.5}, 0.125, 0.375}),
	[](const testing::TestParamInfo<MarkCase>& info) {
		std::string name = info.param.name;
		// Google Test accepts only letters, digits and underscores in parameter names.
		std::replace(name.begin(), name.end(), ' ', '_');
		return name;
	});

// --- Environment maps against the renderer's map emitter (GL) -----------------------------------

namespace
{

struct EnvCase
{
	const char* name;
	int rotation_kind; // 0 identity matrix, 1 axis, 2 matrix
	// The axis may have any length; one case uses (0, 0, 3).
	double axis[3], angle;
};

RotationRef makeRotation(const EnvCase& c)
{
	if(c.rotation_kind == 1)
		return new AxisRotation(c.axis, c.angle);
	if(c.rotation_kind == 2)
	{
		// rotationMatrix3d gets a unit axis, so the axis is normalised here. The axis kind above
		// hands it over as it is.
		const double len = std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
		const double unit[3] = {c.axis[0] / len, c.axis[1] / len, c.axis[2] / len};
		const ::Matrix3d m = rotationMatrix3d(unit, c.angle);
		return new MatrixRotation(m.e);
	}
	return new MatrixRotation();
}

// Points the scene's camera along d with an exactly square up.
void aimCamera(SceneNodeCamera& camera, const Vec3d& d)
{
	// Starts from an axis that is not nearly parallel to d. Otherwise the next line would leave
	// almost nothing to normalise.
	const Vec3d helper = std::fabs(d.z) > 0.9 ? Vec3d(1, 0, 0) : Vec3d(0, 0, 1);
	// Removes the part of the helper along d, which is exact only if d has unit length.
	Vec3d up = helper - d * dot(helper, d);
	up = up / up.length();
	camera.keyframes[0].pos[0] = camera.keyframes[0].pos[1] = camera.keyframes[0].pos[2] = 0;
	camera.forwards[0] = d.x;
	camera.forwards[1] = d.y;
	camera.forwards[2] = d.z;
	camera.up[0] = up.x;
	camera.up[1] = up.y;
	camera.up[2] = up.z;
}

} // namespace

class VeltraGlWidgetEnvMapTest : public VeltraGlWidgetMaterialsTest, public testing::WithParamInterface<EnvCase>
{
};

// Takes the renderer's own emitter as the reference. It computes the direction in which the
// emitter sees a texel, turns the preview's camera there and expects the same colour in the centre
// of the view.
TEST_P(VeltraGlWidgetEnvMapTest, AMarkedTexelShowsWhereTheRenderersMapEmitterSeesIt)
{
	SHOW_WITH_GL(200, 200);
	const EnvCase& c = GetParam();

	// A red map with a green mark of 3 x 3 texels: the renderer reads texel x at u = x / W, GL
	// at (x + 0.5) / W, and the mark is wide enough for both.
	const int W = 32, H = 16, mark_x = 11, mark_y = 6;
	const std::string path = "/virtual/marked_env.exr";
	Reference<ImageMapFloat> map = new ImageMapFloat(W, H, 3);
	for(int y = 0; y < H; ++y)
		for(int x = 0; x < W; ++x)
		{
			float* p = map->getPixel(x, y);
			// Columns 10 to 12 and rows 5 to 7.
			const bool mark = std::abs(x - mark_x) <= 1 && std::abs(y - mark_y) <= 1;
			p[0] = mark ? 0.f : 1.f;
			p[1] = mark ? 1.f : 0.f;
			p[2] = 0;
		}
	// The values are linear already and must not be decoded again.
	map->setGamma(1.f);
	texture_server.insertTextureForKey(map, path);

	// The renderer's emitter of the same texture, and the world direction at which it reads a
	// texel alone.
	const RotationRef rotation = makeRotation(c);
	// Built from the same image and the same rotation object as the scene's background below, so a
	// difference can only come from the preview's mapping.
	const MapEnvEmitter emitter(new ::UniformSpectrum(1.f), TextureSampler(map, new ::SphericalTexCoordGenerator(*rotation), 0, 1, 0, 0, 1.f), 0);
	const auto texelDirection = [&](double x, double y) {
		// Longitude falls as x grows, and row 0 looks along +z before the rotation. Column 11 of
		// 32 gives phi of about -2.16 and row 6 of 16 gives theta of about 1.18.
		const double phi = -2 * 3.14159265358979323846 * x / W, theta = 3.14159265358979323846 * y / H;
		const Vec4f d = emitter.toWorldFrame(Vec4f((float)(std::cos(phi) * std::sin(theta)), (float)(std::sin(phi) * std::sin(theta)), (float)std::cos(theta), 0));
		return Vec3d(d.x, d.y, d.z);
	};
	const auto rendererSeesGreen = [&](const Vec3d& d) {
		EnvEmitterEvalResult result;
		emitter.evaluate(Vec4f((float)d.x, (float)d.y, (float)d.z, 0), WavelengthInfo(0.0625f), nullptr, false, false, result);
		// Compares two of the eight wavelength samples, which is enough to tell a pure green texel
		// from a pure red one.
		return result.radiance[3] > result.radiance[6]; // 525 nm against 642 nm
	};
	const Vec3d mark_dir = texelDirection(mark_x, mark_y);
	// Texel (15, 9), outside the mark in both directions.
	const Vec3d away_dir = texelDirection(mark_x + 4, mark_y + 3);
	// Makes sure the reference itself is right before the preview is judged by it.
	ASSERT_TRUE(rendererSeesGreen(mark_dir));
	ASSERT_FALSE(rendererSeesGreen(away_dir));

	Reference<SceneNodeRoot> root = makeRoot();
	Reference<DiffuseMaterial> material = new DiffuseMaterial();
	Texture texture(path);
	texture.tex_coord_generation = new Veltra::SphericalTexCoordGenerator(rotation);
	material->emission = new TextureWavelengthDependentParam(texture);
	material->base_emission = uniformParam(1);
	Reference<SceneNodeBackgroundSettings> background_node = background(material);
	root->addNode(background_node);
	widget->buildScene(root);
	loadAll();
	// Held on to for the comparison after the edit below.
	const OpenGLTextureRef env_texture = envMaterial().albedo_texture;
	ASSERT_TRUE(env_texture.nonNull());

	for(const auto& [d, green] : std::vector<std::pair<Vec3d, bool>>{{mark_dir, true}, {away_dir, false}})
	{
		aimCamera(*root->getCamera(), d);
		const QRgb p = frameWithoutOverlays().pixel(100, 100);
		EXPECT_EQ(isGreen(p), green) << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
		// Away from the mark the view has to be red, so an environment that is not drawn fails
		// too.
		EXPECT_EQ(isRed(p), !green) << qRed(p) << " " << qGreen(p) << " " << qBlue(p);
	}

	// An edit of the background keeps the loaded map on, without a new load.
	widget->nodeChanged(background_node);
	// The same object as before, so the edit neither dropped the map nor replaced it.
	EXPECT_EQ(envMaterial().albedo_texture, env_texture);
	EXPECT_EQ(widget->requested_texture_paths.size(), 1u);
	EXPECT_TRUE(widget->pending_texture_tasks.empty());
	// A frame is drawn as well, since the texture could be attached and still be mapped wrongly
	// after the edit.
	aimCamera(*root->getCamera(), mark_dir);
	EXPECT_TRUE(isGreen(frameWithoutOverlays().pixel(100, 100)));
}

// The identity, two axes that are not unit vectors, and a matrix. Only the about_z case could pass
// if the latitude were handled wrongly, so the tilted axes matter.
INSTANTIATE_TEST_SUITE_P(Rotations, VeltraGlWidgetEnvMapTest,
	testing::Values(EnvCase{"none", 0, {0, 0, 1}, 0}, EnvCase{"axis", 1, {1, 2, 0.5}, 0.9}, EnvCase{"about_z", 1, {0, 0, 3}, 1.3},
		EnvCase{"matrix", 2, {0, 1, 1}, 1.1}),
	[](const testing::TestParamInfo<EnvCase>& info) { return std::string(info.param.name); });

// Reads the texture back from GL and compares it with a bake made directly from an emitter with
// the same settings.
TEST_F(VeltraGlWidgetMaterialsTest, BakedSkiesBecomeAFloatTextureOfTheBakeOnlyWhileTexturesAreDrawn)
{
	SHOW_WITH_GL(200, 200);
	// A texel's own direction again, so the brightest texel is known to be column 70, row 30.
	const Vec3d d = bakeDirection(70, 30);
	const double sun[3] = {d.x, d.y, d.z};
	const struct
	{
		std::string model;
		Reference<EnvEmitter> emitter;
	} skies[] = {
		{"original", new SkyLight(sun, 2.5, false, true, 0, 0)},
		{"captured-simulation", new SkyModel2(widget->base_dir, Vec4f((float)d.x, (float)d.y, (float)d.z, 0), 0, 0)},
	};
	for(const auto& sky : skies)
	{
		SCOPED_TRACE(sky.model);
		widget->setBackground(background(sunSky(sky.model, d.x, d.y, d.z)));
		const OpenGLTextureRef texture = envMaterial().albedo_texture;
		ASSERT_TRUE(texture.nonNull());
		EXPECT_EQ(texture->width, (uint64_t)sky_env_map_width);
		EXPECT_EQ(texture->height, (uint64_t)sky_env_map_height);
		EXPECT_EQ(texture->format, Format_RGB_Linear_Float);
		EXPECT_EQ(envMaterial().program, widget->opengl_engine->env_program);

		std::vector<float> expected;
		bakeSkyRadiance(*sky.emitter, expected);
		std::vector<float> stored(expected.size());
		// The GL calls that follow act on the current context, which has to be the widget's.
		widget->makeCurrent();
		glBindTexture(GL_TEXTURE_2D, texture->gl_name);
		// Rows are read without padding, matching the tightly packed vector.
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, stored.data());
		ASSERT_EQ(stored.size(), expected.size());
		// The tolerance is relative to each value, with a tiny constant part so that a texel of
		// exactly 0 can still match.
		for(size_t k = 0; k < stored.size(); ++k) // the same sky, its sun direction normalised once more
			ASSERT_NEAR(stored[k], expected[k], 1e-4f * std::fabs(expected[k]) + 1e-12f) << k;
		GLint min_filter = 0;
		glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
		// This filter samples mipmaps, so the sky texture is expected to be set up for them.
		EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_LINEAR);
		const size_t best = brightestTexel(stored);
		EXPECT_EQ(best % sky_env_map_width, 70u);
		EXPECT_EQ(best / sky_env_map_width, 30u);
	}

	widget->draw_textures = false;
	widget->setBackground(background(sunSky("original", 0, 0, 1)));
	EXPECT_TRUE(envMaterial().albedo_texture.isNull());
	// The environment program is still chosen; only the texture is left out.
	EXPECT_EQ(envMaterial().program, widget->opengl_engine->env_program);
}
