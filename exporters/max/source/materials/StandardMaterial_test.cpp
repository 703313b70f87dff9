// The host's standard material as renderer materials: the kind and parameters for each
// combination of transparency, glossiness, specular level and shader, maps by state and amount,
// the inverted textured glossiness, the shared medium of transparent materials, and failures.

#include "exporters/max/source/materials/StandardMaterial_Support.h"

#include "exporters/max/source/export/Scene.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/StandardMaterial.h"

#include "core/TestUtils.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/Spectrum.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

// Tests create these on the stack, so MaybeAutoDelete must do nothing: the host's version deletes
// an unreferenced object, which would free memory that never came from the heap.
class TestStdMat : public StdMat2
{
public:
	explicit TestStdMat(const char* name) { SetName(name); }
	void MaybeAutoDelete() override {}
};

// A scene that can refuse displacement parameters.
class RefusingScene : public Scene
{
public:
	bool makeDisplacementParam(Veltra::MaterialRef& owner, Veltra::DisplacementParamRef& param, Texmap* map, float value, float amount) override
	{
		// The parameter is built before the refusal, so with refuse set the caller gets false
		// together with a param that may already be filled in.
		const bool built = Scene::makeDisplacementParam(owner, param, map, value, amount);
		return built && !refuse;
	}
	bool refuse = false;
};

class StandardMaterialTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// The host state and the search paths are global, so both are emptied first and no test
		// sees what an earlier one left there.
		state().reset();
		bitmapSearchPaths().clear();
		// The temporary stream closes at the end of this statement, so the file is on disk before
		// its folder becomes a search path and the map is given its name.
		std::ofstream(tmp.file("map.png")) << "png";
		bitmapSearchPaths().push_back(tmp.path());
		map.SetMapName("map.png");
		scene.root = new Veltra::SceneNodeRoot();
		scene.unitScale = 0.01;
		scene.gamma = 1.0;
		// The shared fallback needs to be in place before the first build, because a material that
		// fails to export is replaced through the scene.
		scene.invalidMaterial = new Veltra::SceneNodeMaterial();
		scene.invalidMaterial->setName("Invalid_Material");
		scene.root->addNode(scene.invalidMaterial);
	}
	// The search path list outlives the fixture while the temporary folder belongs to it, so the
	// path is taken out before the folder's owner is destroyed.
	void TearDown() override { bitmapSearchPaths().clear(); }

	// Goes through the scene rather than calling the support class, so the scene's entry handling
	// and its fallback on failure are part of what is tested. The returned reference keeps the
	// material alive after the local node reference is gone.
	Veltra::MaterialRef build(StdMat2& material)
	{
		Veltra::SceneNodeMaterialRef node = scene.getMaterial(&material);
		return node->material;
	}

	// Members are destroyed in reverse order: the scene goes first, then the map, and the folder
	// with the map's file last.
	TestUtils::TempDir tmp{ "veltramax_standard" };
	BitmapTex map;
	RefusingScene scene;
};

// Gives -1 for a null or non-constant parameter. expectParam only compares against values of 0 or
// more, so -1 can never pass as a match.
double constantOf(const Veltra::WavelengthIndependentParamRef& param)
{
	if(param.isNull() || param->getType() != Veltra::ConstantParamType)
		return -1.0;
	return static_cast<const Veltra::ConstantWavelengthIndependentParam&>(*param).value;
}

// The pointer leads into the parameter itself and is valid only while something still references
// that parameter.
const Veltra::Texture* textureOf(const Veltra::WavelengthIndependentParamRef& param)
{
	if(param.isNull() || param->getType() != Veltra::TextureParamType)
		return nullptr;
	return &static_cast<const Veltra::TextureWavelengthIndependentParam&>(*param).texture;
}

// A constant of that value when value >= 0, else a texture with coefficients (0, b, c).
void expectParam(const Veltra::WavelengthIndependentParamRef& param, double value, double b, double c)
{
	// The sign of the expected value picks the branch: 0.75 demands a constant of 0.75, while -1
	// demands a texture and only then are b and c looked at.
	if(value >= 0)
	{
		EXPECT_NEAR(constantOf(param), value, 1e-6);
		return;
	}
	// A failed ASSERT in this helper leaves only the helper; the calling test goes on with its
	// next check.
	const Veltra::Texture* texture = textureOf(param);
	ASSERT_NE(texture, nullptr);
	EXPECT_NEAR(texture->a, 0.0, 1e-9);
	EXPECT_NEAR(texture->b, b, 1e-6);
	EXPECT_NEAR(texture->c, c, 1e-6);
}

// Null counts as "not a texture", so a caller expecting a constant has to rule out null
// separately.
bool isTexture(const Veltra::WavelengthDependentParamRef& param) { return !param.isNull() && param->getType() == Veltra::TextureParamType; }

} // namespace

// The SDK class and parameters for transparency, glossiness and specular level as values and
// maps, map states and amounts, the metal shader and no shader.
TEST_F(StandardMaterialTest, KindsAndParameters)
{
	// The values are the renderer's own type numbers, which lets a row's kind be compared directly
	// with getType().
	enum Kind
	{
		DIFFUSE = Veltra::Material::MaterialType_Diffuse,
		PHONG = Veltra::Material::MaterialType_Phong,
		GLOSSY_TRANSPARENT = Veltra::Material::MaterialType_GlossyTransparent,
		SPECULAR = Veltra::Material::MaterialType_Specular
	};
	enum ShaderKind
	{
		NONE,
		BLINN,
		METAL
	};
	// NO_MAP leaves the slot untouched. MAP_OFF assigns the map at amount 0.4 but disabled, and
	// MAP_AMOUNT_0 assigns it enabled at amount 0; the rows expect either one to act as if no map
	// were there.
	enum MapUse
	{
		NO_MAP,
		MAP_ON,
		MAP_OFF,
		MAP_AMOUNT_0
	};
	// Diffuse and specular rows leave roughness and fresnel at 0 because neither is checked for
	// them; glossy transparent rows have only their roughness checked.
	struct Case
	{
		const char* name;
		ShaderKind shader;
		float glossiness;
		float level;
		float transparency;
		MapUse gloss_map;
		MapUse level_map;
		Kind kind;
		double roughness; // constant roughness of Phong and glossy transparent; -1 for a texture
		double fresnel; // constant Fresnel scale of Phong; -1 for a texture
	};
	// Constant roughness is 1 - glossiness: 0.25 gives 0.75 and 0.4 gives 0.6. Glossiness 1
	// without a map, or level 0 without an active map, drops the highlight and gives diffuse,
	// while glossiness 0 with level 0.5 is still Phong at roughness 1. Opaque metal is Phong even
	// at glossiness 1 and level 0, but a transparent metal with those values is plain specular.
	const Case cases[] = {
		{ "no shader", NONE, 0.f, 0.f, 0.f, NO_MAP, NO_MAP, DIFFUSE, 0, 0 },
		{ "glossiness 0, level above 0", BLINN, 0.f, 0.5f, 0.f, NO_MAP, NO_MAP, PHONG, 1.0, 0.5 },
		{ "glossiness 1", BLINN, 1.f, 0.5f, 0.f, NO_MAP, NO_MAP, DIFFUSE, 0, 0 },
		{ "level 0", BLINN, 0.25f, 0.f, 0.f, NO_MAP, NO_MAP, DIFFUSE, 0, 0 },
		{ "level map on", BLINN, 0.25f, 0.f, 0.f, NO_MAP, MAP_ON, PHONG, 0.75, -1 },
		{ "level map off", BLINN, 0.25f, 0.f, 0.f, NO_MAP, MAP_OFF, DIFFUSE, 0, 0 },
		{ "level map at amount 0", BLINN, 0.25f, 0.f, 0.f, NO_MAP, MAP_AMOUNT_0, DIFFUSE, 0, 0 },
		{ "glossiness map on", BLINN, 1.f, 0.5f, 0.f, MAP_ON, NO_MAP, PHONG, -1, 0.5 },
		{ "glossiness map off", BLINN, 1.f, 0.5f, 0.f, MAP_OFF, NO_MAP, DIFFUSE, 0, 0 },
		{ "metal", METAL, 1.f, 0.f, 0.f, NO_MAP, NO_MAP, PHONG, 0.0, 0.0 },
		{ "transparent, not glossy", BLINN, 1.f, 0.5f, 0.25f, NO_MAP, NO_MAP, SPECULAR, 0, 0 },
		{ "transparent without shader", NONE, 0.f, 0.f, 0.25f, NO_MAP, NO_MAP, SPECULAR, 0, 0 },
		{ "transparent and glossy", BLINN, 0.4f, 0.5f, 0.25f, NO_MAP, NO_MAP, GLOSSY_TRANSPARENT, 0.6, 0 },
		{ "transparent with glossiness map", BLINN, 1.f, 0.5f, 0.25f, MAP_ON, NO_MAP, GLOSSY_TRANSPARENT, -1, 0 },
		{ "transparent metal", METAL, 1.f, 0.f, 0.25f, NO_MAP, NO_MAP, SPECULAR, 0, 0 },
	};
	const auto setMap = [&](StdMat2& m, int id, MapUse use) {
		if(use != NO_MAP)
			m.SetStdMap(id, &map, use != MAP_OFF, use == MAP_AMOUNT_0 ? 0.f : 0.4f);
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Declared before the material that points to it, so it is destroyed after that material.
		Shader shader(c.shader == METAL ? METAL_SHADER_CLASS_ID : BLINN_SHADER_CLASS_ID);
		shader.glossiness = c.glossiness;
		shader.specularLevel = c.level;
		TestStdMat m(c.name);
		m.shader = c.shader == NONE ? nullptr : &shader;
		m.transparency = c.transparency;
		m.ior = 1.33f;
		m.diffuse = Color(0.2f, 0.4f, 0.6f);
		setMap(m, ID_SH, c.gloss_map);
		setMap(m, ID_SS, c.level_map);
		// The specular and opacity maps are never used.
		m.SetStdMap(ID_SP, &map);
		m.SetStdMap(ID_OP, &map);
		const Veltra::MaterialRef material = build(m);
		ASSERT_FALSE(material.isNull());
		// The unchecked static_casts below depend on this type check, so it has to be an ASSERT
		// that ends the test.
		ASSERT_EQ(material->getType(), c.kind);
		EXPECT_TRUE(material->bump.isNull());
		EXPECT_TRUE(material->displacement.isNull());
		if(c.kind == DIFFUSE)
		{
			const auto& diffuse = static_cast<const Veltra::DiffuseMaterial&>(*material);
			// isTexture is also false for a null parameter, so without this line a missing albedo
			// would pass the next check.
			ASSERT_FALSE(diffuse.albedo.isNull());
			EXPECT_FALSE(isTexture(diffuse.albedo));
		}
		else if(c.kind == PHONG)
		{
			const auto& phong = static_cast<const Veltra::PhongMaterial&>(*material);
			EXPECT_NEAR(phong.ior, 1.33, 1e-6);
			// Metal carries the colour in its specular reflectivity.
			EXPECT_EQ(phong.diffuse_albedo.isNull(), c.shader == METAL);
			// Together with the line before, this requires exactly one of the two colours to be
			// set: the diffuse albedo for ordinary shaders, the specular reflectivity for metal.
			EXPECT_EQ(phong.specular_reflectivity.isNull(), c.shader != METAL);
			// A textured glossiness is inverted; a specular-level map is not.
			expectParam(phong.roughness, c.roughness, -0.4, 0.4);
			// The map's amount 0.4 becomes the coefficient b with c at 0. For the inverted
			// glossiness above, b is -0.4 and c is 0.4.
			expectParam(phong.fresnel_scale, c.fresnel, 0.4, 0.0);
		}
		else
		{
			// Asked for after the build, the scene must hand back the medium the material already
			// uses, which the pointer comparisons below confirm.
			const Veltra::SceneNodeMediumRef medium = scene.getMedium(static_cast<Mtl*>(&m));
			ASSERT_FALSE(medium.isNull());
			ASSERT_FALSE(medium->medium.isNull());
			ASSERT_EQ(medium->medium->getType(), Veltra::Medium::BasicMediumType);
			const auto& basic = static_cast<const Veltra::BasicMedium&>(*medium->medium);
			EXPECT_NEAR(basic.ior, 1.33, 1e-6);
			EXPECT_EQ(basic.precedence, 10);
			if(c.kind == SPECULAR)
			{
				const auto& specular = static_cast<const Veltra::SpecularMaterial&>(*material);
				EXPECT_EQ(specular.internal_medium.getPointer(), medium.getPointer());
				EXPECT_TRUE(specular.transparent);
				EXPECT_FALSE(specular.absorption_layer_transmittance.isNull());
			}
			else
			{
				const auto& glossy = static_cast<const Veltra::GlossyTransparent&>(*material);
				EXPECT_EQ(glossy.internal_medium.getPointer(), medium.getPointer());
				EXPECT_FALSE(glossy.absorption_layer_transmittance.isNull());
				expectParam(glossy.roughness, c.roughness, -0.4, 0.4);
			}
		}
	}
}

// The diffuse map by state and amount; bump and displacement amounts in percent scaled to
// fractions; the metal shader's colour map goes to the specular reflectivity.
TEST_F(StandardMaterialTest, MapsByStateAndAmount)
{
	struct Case
	{
		const char* name;
		bool on;
		float amount;
		bool textured;
	};
	// The last two rows each break one condition only, switch or amount, so each is shown to
	// disable the map by itself.
	const Case cases[] = {
		{ "on", true, 1.f, true },
		{ "off", false, 1.f, false },
		{ "amount 0", true, 0.f, false },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TestStdMat m(c.name);
		m.SetStdMap(ID_DI, &map, c.on, c.amount);
		const Veltra::MaterialRef material = build(m);
		ASSERT_EQ(material->getType(), Veltra::Material::MaterialType_Diffuse);
		EXPECT_EQ(isTexture(static_cast<const Veltra::DiffuseMaterial&>(*material).albedo), c.textured);
	}

	Shader metal(METAL_SHADER_CLASS_ID);
	TestStdMat m("metal");
	m.shader = &metal;
	m.SetStdMap(ID_DI, &map);
	m.SetStdMap(ID_BU, &map, true, 30.f);
	// An amount above 100 percent must not be clamped: 250 has to arrive as 2.5, just as 30 for
	// the bump arrives as 0.3.
	m.SetStdMap(ID_DP, &map, true, 250.f);
	const Veltra::MaterialRef material = build(m);
	ASSERT_EQ(material->getType(), Veltra::Material::MaterialType_Phong);
	const auto& phong = static_cast<const Veltra::PhongMaterial&>(*material);
	EXPECT_TRUE(isTexture(phong.specular_reflectivity));
	EXPECT_TRUE(phong.diffuse_albedo.isNull());
	ASSERT_FALSE(material->bump.isNull());
	// The parameter type is confirmed before the static_cast to the texture class, which checks
	// nothing itself.
	ASSERT_EQ(material->bump->getType(), Veltra::TextureParamType);
	EXPECT_NEAR(static_cast<const Veltra::TextureDisplacementParam&>(*material->bump).texture.b, 0.3, 1e-6);
	ASSERT_FALSE(material->displacement.isNull());
	ASSERT_EQ(material->displacement->getType(), Veltra::TextureParamType);
	EXPECT_NEAR(static_cast<const Veltra::TextureDisplacementParam&>(*material->displacement).texture.b, 2.5, 1e-6);

	// A bump map switched off is left out.
	TestStdMat off("bump off");
	off.SetStdMap(ID_BU, &map, false, 30.f);
	EXPECT_TRUE(build(off)->bump.isNull());
}

// Each transparent material has a medium of its own, shared by its rebuilds.
TEST_F(StandardMaterialTest, TransparentMaterialsHaveOneMediumEach)
{
	TestStdMat glass("glass"), water("water");
	glass.transparency = water.transparency = 0.5f;
	glass.ior = 1.5f;
	water.ior = 1.33f;
	// The node references are kept so that the same nodes can be looked at again after the
	// rebuild.
	Veltra::SceneNodeMaterialRef glass_node = scene.getMaterial(&glass);
	Veltra::SceneNodeMaterialRef water_node = scene.getMaterial(&water);
	// The cast is unchecked, so this works only for nodes that hold a specular material, as
	// transparent materials without gloss do.
	const auto mediumOf = [](const Veltra::SceneNodeMaterialRef& node) {
		return static_cast<const Veltra::SpecularMaterial&>(*node->material).internal_medium.getPointer();
	};
	ASSERT_NE(mediumOf(glass_node), nullptr);
	EXPECT_NE(mediumOf(glass_node), mediumOf(water_node));
	EXPECT_NEAR(static_cast<const Veltra::BasicMedium&>(*static_cast<Veltra::SceneNodeMedium*>(mediumOf(water_node))->medium).ior, 1.33, 1e-6);
	Veltra::SceneNode* first = mediumOf(glass_node);
	// An empty validity interval covers no time, so the update below has to build the glass again
	// instead of keeping what it has.
	scene.materialMap[glass.GetHandle()].validity.SetEmpty();
	scene.materialMap[glass.GetHandle()].update(scene, &glass);
	EXPECT_EQ(mediumOf(glass_node), first);
	// Three builds of two materials must leave two media; a count of 3 would mean the rebuild had
	// added another.
	EXPECT_EQ(scene.mediumMap.size(), 2u);
}

// A parameter the scene cannot build gives the entry's fallback material.
TEST_F(StandardMaterialTest, AFailingParameterGivesTheFallback)
{
	TestStdMat m("bumpy");
	// Chosen to differ from the fallback's colour, so the two can be told apart at the end.
	m.diffuse = Color(0.2f, 0.4f, 0.6f);
	m.SetStdMap(ID_BU, &map, true, 30.f);
	// The bump map is built through makeDisplacementParam, so this has to be set before the build
	// for the refusal to reach it.
	scene.refuse = true;
	const Veltra::MaterialRef material = build(m);
	// The type alone proves little, since a material without gloss is diffuse too. The colour (1,
	// 0, 1) instead of (0.2, 0.4, 0.6) shows that the fallback was used.
	ASSERT_EQ(material->getType(), Veltra::Material::MaterialType_Diffuse);
	const auto& albedo = static_cast<const Veltra::DiffuseMaterial&>(*material).albedo;
	ASSERT_EQ(albedo->getType(), Veltra::ConstantParamType);
	const auto& spectrum = static_cast<const Veltra::ConstantWavelengthDependentParam&>(*albedo).spectrum;
	ASSERT_EQ(spectrum->getType(), Veltra::Spectrum::RGBSpectrumType);
	const auto& rgb = static_cast<const Veltra::RGBSpectrum&>(*spectrum);
	EXPECT_NEAR(rgb.rgb[0], 1.0, 1e-9);
	EXPECT_NEAR(rgb.rgb[1], 0.0, 1e-9);
	EXPECT_NEAR(rgb.rgb[2], 1.0, 1e-9);

	// Standard materials never emit.
	StandardMaterial_Support support(&m);
	EXPECT_FALSE(support.isEmitter());
}
