// The environment and sun-sky maps: their blocks and shapes; the environment's emission scale
// for each unit over a table of intensities and exposures (the limit included), its image
// switch and sub-maps, and a scene that cannot make its emission; the sun-sky's fields for each
// switch and model, the sun direction from a light node with and without a target, the pick
// button's filter, a deleted sun node, and the sun node left out of the export.

#include "exporters/max/source/maps/VM_Environment.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Lights.h"
#include "exporters/max/fakehost/NodeParams.h"
#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/testsupport/MaterialTestSupport.h"

#include "core/TestUtils.h"
#include "sdk/EmissionScale.h"
#include "sdk/Material.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VeltraMax;
using namespace VeltraMax::MaterialTesting;
using namespace MaxSDK;

namespace
{

template <class T> struct MapDeleter
{
	void operator()(T* m) const { m->DeleteThis(); }
};
typedef std::unique_ptr<VM_Environment, MapDeleter<VM_Environment>> EnvironmentPtr;
typedef std::unique_ptr<VM_SunSky, MapDeleter<VM_SunSky>> SunSkyPtr;

template <class T> T* newMap(int index) { return static_cast<T*>(static_cast<ReferenceTarget*>(classDescriptor(index)->Create(FALSE))); }

// A recording scene that answers false for the parameters it is told to refuse: those built
// from refusedMap, or the n-th build and later.
class RefusingScene : public RecordingScene
{
public:
	bool makeWavelengthDependentParam(Veltra::MaterialRef& owner, Veltra::WavelengthDependentParamRef& param, Texmap* map, const Color& colour,
		float amount) override
	{
		const bool ok = RecordingScene::makeWavelengthDependentParam(owner, param, map, colour, amount);
		if((refusedMap && map == refusedMap) || (refuseFrom >= 0 && (int)calls.size() > refuseFrom))
			return false;
		return ok;
	}
	Texmap* refusedMap = nullptr;
	int refuseFrom = -1;
};

const Veltra::SunSkyMaterial* skyOf(const Veltra::SceneNodeBackgroundSettingsRef& node)
{
	return node ? dynamic_cast<const Veltra::SunSkyMaterial*>(node->background_material.getPointer()) : nullptr;
}

class EnvironmentTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		background = new Veltra::SceneNodeBackgroundSettings();
	}
	void TearDown() override
	{
		INode* root = GetCOREInterface()->GetRootNode();
		while(root->NumberOfChildren() > 0)
			GetCOREInterface()->DeleteNode(root->GetChildNode(0));
	}

	// A node of a new standard light at (x, y, z).
	INode* lightNode(float x, float y, float z)
	{
		INode* node = GetCOREInterface()->CreateObjectNode(new GenLight());
		node->SetNodeTM(0, translationMatrix(x, y, z));
		return node;
	}

	RecordingScene scene;
	Veltra::SceneNodeBackgroundSettingsRef background;
	Keeper keeper;
};

} // namespace

// New maps: the blocks, the environment's sub-maps and preview colour (the colour of its last
// update), the sun-sky's constant preview, and both answering no material slot.
TEST_F(EnvironmentTest, NewMapsHoldTheDefaults)
{
	EnvironmentPtr env(newMap<VM_Environment>(ENVIRONMENT_CLASS_INDEX));
	IParamBlock2& pb = *env->pblock;
	EXPECT_EQ(pb.GetDesc()->version, 2);
	EXPECT_EQ(pb.GetDesc()->rollouts.at(0).dialog_id, ENVIRONMENT_DIALOG);
	std::vector<ParamID> order;
	for(const ParamDef& d : pb.GetDesc()->params)
		order.push_back(d.id);
	EXPECT_EQ(order, (std::vector<ParamID>{ 3, 4, 2, 0, 5, 6, 1 }));
	EXPECT_EQ(pb.GetColor(env_color), Color(0.5f, 0.5f, 0.5f));
	EXPECT_EQ(pb.GetInt(env_emission_unit), ENV_UNIT_NITS);
	EXPECT_EQ(pb.GetInt(env_image_on), 1);
	EXPECT_EQ(pb.GetFloat(env_intensity), 1.f);
	EXPECT_EQ(pb.GetFloat(env_exposure), 8.f);
	EXPECT_EQ(env->ClassID(), VM_ENVIRONMENT_CLASS_ID);
	MSTR name;
	env->GetClassName(name);
	EXPECT_EQ(name.str(), "Veltra Environment");
	EXPECT_EQ(env->NumSubTexmaps(), 2);
	EXPECT_EQ(env->GetSubTexmapSlotName(0).str(), "Emission");
	EXPECT_EQ(env->GetSubTexmapSlotName(1).str(), "Base Emission");
	ShadeContext sc;
	EXPECT_EQ(env->EvalColor(sc), AColor(0.5f, 0.5f, 0.5f, 1.f));
	pb.SetValue(env_color, 0, Color(0.25f, 0.5f, 1.f));
	EXPECT_TRUE(env->ivalid.Empty());
	Interval valid = FOREVER;
	env->Update(0, valid);
	EXPECT_EQ(env->EvalColor(sc), AColor(0.25f, 0.5f, 1.f, 1.f));
	Veltra::MaterialRef owner = new Veltra::DiffuseMaterial();
	EXPECT_TRUE(env->makeWavelengthDependentParam(owner, scene).isNull());
	EXPECT_TRUE(env->getSpectrum(scene).isNull());

	SunSkyPtr sky(newMap<VM_SunSky>(SUNSKY_CLASS_INDEX));
	IParamBlock2& sb = *sky->pblock;
	order.clear();
	for(const ParamDef& d : sb.GetDesc()->params)
		order.push_back(d.id);
	EXPECT_EQ(order, (std::vector<ParamID>{ 0, 1, 2, 3, 4, 5, 6 }));
	EXPECT_EQ(sb.GetDesc()->GetParamDef(sky_sun_node)->prompt.str(), "Pick light node...");
	EXPECT_EQ(sky->ClassID(), VM_SUNSKY_CLASS_ID);
	sky->GetClassName(name);
	EXPECT_EQ(name.str(), "Veltra SunSky");
	EXPECT_EQ(sky->NumSubTexmaps(), 0);
	EXPECT_EQ(sky->EvalColor(sc), AColor(1.f, 0.9f, 0.5f, 1.f));
	sky->Update(0, valid);
	EXPECT_EQ(sky->EvalColor(sc), AColor(1.f, 0.9f, 0.5f, 1.f));
	PartID part = PART_ALL;
	EXPECT_EQ(sky->NotifyRefChanged(FOREVER, sky->pblock, part, REFMSG_TARGET_DELETED, TRUE), REF_DONTCARE);
}

// A new environment: luminance 2^8 = 256, a diffuse background whose emission is the constant
// colour and whose base emission is white.
TEST_F(EnvironmentTest, NewEnvironmentExportsLuminanceAndItsColour)
{
	EnvironmentPtr env(newMap<VM_Environment>(ENVIRONMENT_CLASS_INDEX));
	ASSERT_TRUE(env->buildBackgroundMaterial(background, scene));
	ASSERT_TRUE(background->emission_scale);
	EXPECT_EQ(background->emission_scale->measure, Veltra::EmissionScale::Measure_Luminance);
	EXPECT_EQ(background->emission_scale->value, 256.0);
	EXPECT_EQ(background->emission_scale->material_uid, -1);
	EXPECT_TRUE(background->emission_scale->material.isNull());
	const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(background->background_material.getPointer());
	ASSERT_NE(diffuse, nullptr);
	expectRGB(rgbOf(diffuse->emission), 0.5, 0.5, 0.5);
	expectRGB(rgbOf(diffuse->base_emission), 1, 1, 1);
	ASSERT_EQ(scene.calls.size(), 2u);
	EXPECT_EQ(scene.calls[0].param, &diffuse->emission);
	EXPECT_EQ(scene.calls[0].amount, 1.f);
	EXPECT_EQ(scene.calls[1].param, &diffuse->base_emission);
	EXPECT_EQ(scene.calls[1].amount, 1.f);
}

// The measure for each unit (none outside 0 to 3) and the value intensity x 2^exposure over a
// table, limited to 1e30.
TEST_F(EnvironmentTest, EmissionScaleForEachUnitIntensityAndExposure)
{
	const int32_t measures[] = { Veltra::EmissionScale::Measure_LuminousFlux, Veltra::EmissionScale::Measure_LuminousIntensity,
		Veltra::EmissionScale::Measure_Luminance, Veltra::EmissionScale::Measure_LuminousEmittance };
	struct Case
	{
		float intensity, exposure;
		double want;
	};
	const Case cases[] = { { 1.f, 8.f, 256.0 }, { 0.f, 8.f, 0.0 }, { 3.f, 0.f, 3.0 }, { 0.5f, 1.f, 1.0 }, { 2.5f, 10.f, 2560.0 },
		{ 1.f, 0.5f, (double)(1.f * std::pow(2.f, 0.5f)) }, { 1.f, 99.f, (double)std::ldexp(1.f, 99) }, { 1.f, 100.f, (double)1e30f },
		{ 999999.f, 90.f, (double)1e30f }, { 0.f, 100.f, 0.0 } };
	for(int unit = -1; unit <= 5; ++unit)
		for(const Case& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "unit " << unit << ", intensity " << c.intensity << ", exposure " << c.exposure);
			EnvironmentPtr env(newMap<VM_Environment>(ENVIRONMENT_CLASS_INDEX));
			env->pblock->SetValue(env_emission_unit, 0, unit);
			env->pblock->SetValue(env_intensity, 0, c.intensity);
			env->pblock->SetValue(env_exposure, 0, c.exposure);
			ASSERT_TRUE(env->buildBackgroundMaterial(background, scene));
			EXPECT_EQ(background->emission_scale->measure, unit >= 0 && unit <= 3 ? measures[unit] : (int32_t)Veltra::EmissionScale::Measure_None);
			EXPECT_EQ(background->emission_scale->value, c.want);
		}
}

// "Image" on with a map: the emission is the map's; off: the colour, and the host sees sub-map
// 0 off. The sub-maps read and write the block's maps.
TEST_F(EnvironmentTest, ImageSwitchChoosesMapOrColour)
{
	EnvironmentPtr env(newMap<VM_Environment>(ENVIRONMENT_CLASS_INDEX));
	TestMap* image = keeper.keep(new TestMap());
	TestMap* base = keeper.keep(new TestMap());
	env->SetSubTexmap(0, image);
	env->SetSubTexmap(1, base);
	EXPECT_EQ(env->pblock->GetTexmap(env_image_map), image);
	EXPECT_EQ(env->GetSubTexmap(1), base);
	env->pblock->SetValue(env_color, 0, Color(0.1f, 0.2f, 0.3f));
	EXPECT_EQ(env->SubTexmapOn(0), 1);
	ASSERT_TRUE(env->buildBackgroundMaterial(background, scene));
	const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(background->background_material.getPointer());
	ASSERT_NE(diffuse, nullptr);
	EXPECT_TRUE(isTexture(diffuse->emission));
	EXPECT_TRUE(isTexture(diffuse->base_emission));

	env->pblock->SetValue(env_image_on, 0, 0);
	EXPECT_EQ(env->SubTexmapOn(0), 0);
	EXPECT_EQ(env->SubTexmapOn(1), 1);
	EXPECT_EQ(env->GetSubTexmap(0), image);
	ASSERT_TRUE(env->buildBackgroundMaterial(background, scene));
	diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(background->background_material.getPointer());
	ASSERT_NE(diffuse, nullptr);
	expectRGB(rgbOf(diffuse->emission), 0.1, 0.2, 0.3);
	EXPECT_TRUE(isTexture(diffuse->base_emission));
	env->SetSubTexmap(0, nullptr);
	env->SetSubTexmap(1, nullptr);
}

// A scene that cannot make the emission (or the base emission): false, the emission scale set
// all the same, the background material left as it was; the background export then puts its
// own fallback in place.
TEST_F(EnvironmentTest, MapTheSceneCannotConvertAnswersFalse)
{
	EnvironmentPtr env(newMap<VM_Environment>(ENVIRONMENT_CLASS_INDEX));
	env->pblock->SetValue(env_emission_unit, 0, ENV_UNIT_LUX);
	env->pblock->SetValue(env_exposure, 0, 2.f);
	for(int refuse_from : { 0, 1 })
	{
		SCOPED_TRACE(refuse_from);
		RefusingScene refusing;
		refusing.refuseFrom = refuse_from;
		Veltra::MaterialRef earlier = new Veltra::DiffuseMaterial();
		background->background_material = earlier;
		background->emission_scale = Veltra::EmissionScaleRef();
		EXPECT_FALSE(env->buildBackgroundMaterial(background, refusing));
		EXPECT_EQ(background->background_material.getPointer(), earlier.getPointer());
		ASSERT_TRUE(background->emission_scale);
		EXPECT_EQ(background->emission_scale->measure, Veltra::EmissionScale::Measure_LuminousEmittance);
		EXPECT_EQ(background->emission_scale->value, 4.0);
		EXPECT_EQ(refusing.calls.size(), (size_t)refuse_from + 1);
	}

	// Through the background export: the environment slot's map refuses, the fallback (an
	// emitting diffuse over black, no emission scale) takes its place.
	TestMap* image = keeper.keep(new TestMap());
	env->pblock->SetValue(env_image_map, 0, static_cast<ReferenceTarget*>(image));
	RefusingScene refusing;
	refusing.refusedMap = image;
	refusing.background.setEnvironmentMap(env.get());
	refusing.background.update(refusing);
	ASSERT_TRUE(refusing.background.node);
	EXPECT_TRUE(refusing.background.node->emission_scale.isNull());
	const auto* fallback = dynamic_cast<const Veltra::DiffuseMaterial*>(refusing.background.node->background_material.getPointer());
	ASSERT_NE(fallback, nullptr);
	expectRGB(rgbOf(fallback->albedo), 0, 0, 0);
	env->pblock->SetValue(env_image_map, 0, (ReferenceTarget*)nullptr);
}

// The fields for each switch and model: scattering off means extra-atmospheric, the sky shows
// only while "sky_visible" is 1, model 1 is "captured-simulation" and anything else "original".
TEST_F(EnvironmentTest, SunSkyFieldsFollowSwitchesAndModel)
{
	{
		SunSkyPtr sky(newMap<VM_SunSky>(SUNSKY_CLASS_INDEX));
		ASSERT_TRUE(sky->buildBackgroundMaterial(background, scene));
		const Veltra::SunSkyMaterial* m = skyOf(background);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->turbidity, 2.5);
		EXPECT_FALSE(m->extra_atmospheric);
		EXPECT_TRUE(m->enable_sky);
		EXPECT_EQ(m->sun_layer, 0);
		EXPECT_EQ(m->sky_layer, 0);
		EXPECT_EQ(m->model.str(), "captured-simulation");
		const float n = Point3(1.f, 1.f, 1.f).Normalize().x;
		for(int i = 0; i < 3; ++i)
			EXPECT_EQ(m->sundir[i], (double)n);
		EXPECT_NEAR(m->sundir[0], 0.57735, 1e-5);
	}
	struct Case
	{
		int scattering, visible, model, sun_layer, sky_layer;
		float turbidity;
		bool extra, enable;
		const char* model_name;
	};
	const Case cases[] = {
		{ 1, 1, 1, 0, 0, 2.5f, false, true, "captured-simulation" },
		{ 0, 1, 1, 3, 7, 4.25f, true, true, "captured-simulation" },
		{ 1, 0, 0, 1000, 1, 16.f, false, false, "original" },
		{ 0, 0, 0, 0, 2, 0.f, true, false, "original" },
		{ 2, 2, 2, 5, 5, 1.5f, false, false, "original" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.scattering << c.visible << c.model);
		SunSkyPtr sky(newMap<VM_SunSky>(SUNSKY_CLASS_INDEX));
		IParamBlock2& pb = *sky->pblock;
		pb.SetValue(sky_scattering, 0, c.scattering);
		pb.SetValue(sky_visible, 0, c.visible);
		pb.SetValue(sky_model, 0, c.model);
		pb.SetValue(sky_sun_layer, 0, c.sun_layer);
		pb.SetValue(sky_sky_layer, 0, c.sky_layer);
		pb.SetValue(sky_turbidity, 0, c.turbidity);
		background->emission_scale = new Veltra::EmissionScale(Veltra::EmissionScale::Measure_Luminance, 5.0);
		ASSERT_TRUE(sky->buildBackgroundMaterial(background, scene));
		const Veltra::SunSkyMaterial* m = skyOf(background);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->extra_atmospheric, c.extra);
		EXPECT_EQ(m->enable_sky, c.enable);
		EXPECT_EQ(m->model.str(), c.model_name);
		EXPECT_EQ(m->sun_layer, c.sun_layer);
		EXPECT_EQ(m->sky_layer, c.sky_layer);
		EXPECT_EQ(m->turbidity, (double)c.turbidity);
		// The emission scale is not the sky's business.
		ASSERT_TRUE(background->emission_scale);
		EXPECT_EQ(background->emission_scale->value, 5.0);
	}
}

// The sun direction: the sun node's position, less its target's when it has one, normalised
// in single precision, over a table of positions; the pick button takes light nodes only; a
// deleted sun node gives the default direction.
TEST_F(EnvironmentTest, SunDirectionFromTheSunNodeAndItsTarget)
{
	struct Case
	{
		Point3 sun;
		bool targeted;
		Point3 target;
	};
	const Case cases[] = {
		{ Point3(0.f, 0.f, 10.f), true, Point3(0.f, 0.f, 0.f) },
		{ Point3(0.f, 0.f, 10.f), false, Point3() },
		{ Point3(3.f, -4.f, 12.f), false, Point3() },
		{ Point3(3.f, -4.f, 12.f), true, Point3(3.f, -4.f, 2.f) },
		{ Point3(5.f, 5.f, 1.f), true, Point3(-5.f, 5.f, 1.f) },
		{ Point3(-100.f, 20.f, 0.5f), true, Point3(1.f, 2.f, 3.f) },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.sun.x << " " << c.sun.y << " " << c.sun.z << (c.targeted ? " targeted" : ""));
		SunSkyPtr sky(newMap<VM_SunSky>(SUNSKY_CLASS_INDEX));
		INode* sun = lightNode(c.sun.x, c.sun.y, c.sun.z);
		INode* target = nullptr;
		if(c.targeted)
		{
			target = GetCOREInterface()->CreateObjectNode(new TriObject());
			target->SetNodeTM(0, translationMatrix(c.target.x, c.target.y, c.target.z));
			LookAtControl* look = new LookAtControl();
			sun->SetTMController(look);
			look->SetTarget(target);
			sun->SetNodeTM(0, translationMatrix(c.sun.x, c.sun.y, c.sun.z)); // the controller's own position
		}
		ASSERT_TRUE(sky->pblock->SetValue(sky_sun_node, 0, static_cast<ReferenceTarget*>(sun)));
		EXPECT_EQ(sky->pblock->GetINode(sky_sun_node), sun);
		ASSERT_TRUE(sky->buildBackgroundMaterial(background, scene));
		const Point3 d = (c.targeted ? c.sun - c.target : c.sun);
		const double length = std::sqrt((double)d.x * d.x + (double)d.y * d.y + (double)d.z * d.z);
		const Veltra::SunSkyMaterial* m = skyOf(background);
		ASSERT_NE(m, nullptr);
		EXPECT_NEAR(m->sundir[0], d.x / length, 1e-6);
		EXPECT_NEAR(m->sundir[1], d.y / length, 1e-6);
		EXPECT_NEAR(m->sundir[2], d.z / length, 1e-6);
		if(c.targeted && c.sun == Point3(0.f, 0.f, 10.f))
		{
			EXPECT_EQ(m->sundir[0], 0.0);
			EXPECT_EQ(m->sundir[1], 0.0);
			EXPECT_EQ(m->sundir[2], 1.0);
		}
		sun->SetTMController(nullptr);
		GetCOREInterface()->DeleteNode(sun);
		if(target)
			GetCOREInterface()->DeleteNode(target);
		// Deleted, the sun leaves the default direction.
		EXPECT_EQ(sky->pblock->GetINode(sky_sun_node), nullptr);
		ASSERT_TRUE(sky->buildBackgroundMaterial(background, scene));
		EXPECT_NEAR(skyOf(background)->sundir[2], 0.57735, 1e-5);
	}

	// The pick button accepts light nodes only and shows the picked node's name.
	SunSkyPtr sky(newMap<VM_SunSky>(SUNSKY_CLASS_INDEX));
	IMtlParams params;
	ParamDlg* dialog = sky->CreateParamDlg(nullptr, &params);
	ASSERT_EQ(materialEditorRollouts().size(), 1u);
	IParamMap2* rollup = materialEditorRollouts()[0];
	EXPECT_EQ(rollup->GetDialogID(), SUNSKY_DIALOG);
	INode* mesh = GetCOREInterface()->CreateObjectNode(new TriObject());
	EXPECT_FALSE(pickNode(*rollup, IDC_SKY_SUN_NODE, mesh));
	EXPECT_EQ(sky->pblock->GetINode(sky_sun_node), nullptr);
	INode* light = lightNode(0.f, 0.f, 5.f);
	light->SetName("Sun01");
	EXPECT_TRUE(pickNode(*rollup, IDC_SKY_SUN_NODE, light));
	EXPECT_EQ(sky->pblock->GetINode(sky_sun_node), light);
	EXPECT_EQ(rollup->control(IDC_SKY_SUN_NODE)->text, "Sun01");
	dialog->DeleteThis();
}

// Through the export scene: the sun's light node is exported neither as a light nor as
// geometry, already in the pass whose background names it.
TEST_F(EnvironmentTest, SunNodeIsNotExported)
{
	HostScene host;
	INode* sun = host.root.CreateChild("Sun");
	sun->SetObjectRef(new GenLight());
	sun->SetNodeTM(0, translationMatrix(0.f, 0.f, 10.f));
	INode* lamp = host.root.CreateChild("Lamp");
	lamp->SetObjectRef(new GenLight());
	lamp->SetNodeTM(0, translationMatrix(0.f, 2.f, 10.f));
	SunSkyPtr sky(newMap<VM_SunSky>(SUNSKY_CLASS_INDEX));
	sky->pblock->SetValue(sky_sun_node, 0, static_cast<ReferenceTarget*>(sun));

	Scene export_scene;
	export_scene.begin();
	export_scene.exportScene(&host.root);
	export_scene.background.setEnvironmentMap(sky.get());
	export_scene.update();
	const auto exported = [&](INode* node) {
		const Scene_Node& entry = export_scene.nodeMap.at(node->GetHandle());
		return entry.models.size() + entry.extraNodes.size();
	};
	EXPECT_GT(exported(sun), 0u); // before the background names it, it is an ordinary light
	export_scene.background.update(export_scene);
	ASSERT_NE(skyOf(export_scene.background.node), nullptr);
	EXPECT_EQ(exported(sun), 0u);
	EXPECT_GT(exported(lamp), 0u);
	export_scene.update();
	EXPECT_EQ(exported(sun), 0u);
	export_scene.end();
}

// Saved and loaded, the maps keep their values; a change of a parameter redraws it in the open
// rollup.
TEST_F(EnvironmentTest, SaveLoadAndRollupRefresh)
{
	EnvironmentPtr env(newMap<VM_Environment>(ENVIRONMENT_CLASS_INDEX));
	env->SetName("Studio");
	env->pblock->SetValue(env_exposure, 0, 3.5f);
	env->pblock->SetValue(env_emission_unit, 0, ENV_UNIT_CD);
	SunSkyPtr sky(newMap<VM_SunSky>(SUNSKY_CLASS_INDEX));
	sky->pblock->SetValue(sky_turbidity, 0, 7.f);
	sky->pblock->SetValue(sky_model, 0, SKY_MODEL_ORIGINAL);
	registerClass(classDescriptor(ENVIRONMENT_CLASS_INDEX));
	registerClass(classDescriptor(SUNSKY_CLASS_INDEX));
	TestUtils::TempDir tmp("veltramax_environment");
	const std::string file = tmp.file("maps.vmx");
	std::string error;
	ASSERT_TRUE(saveSceneFile(file, { env.get(), sky.get() }, error)) << error;
	std::vector<ReferenceTarget*> roots;
	ASSERT_TRUE(loadSceneFile(file, roots, error)) << error;
	ASSERT_EQ(roots.size(), 2u);
	EnvironmentPtr env_back(dynamic_cast<VM_Environment*>(roots[0]));
	SunSkyPtr sky_back(dynamic_cast<VM_SunSky*>(roots[1]));
	ASSERT_TRUE(env_back && sky_back);
	EXPECT_EQ(env_back->GetName().str(), "Studio");
	EXPECT_EQ(env_back->pblock->GetFloat(env_exposure), 3.5f);
	EXPECT_EQ(env_back->pblock->GetInt(env_emission_unit), ENV_UNIT_CD);
	EXPECT_EQ(sky_back->pblock->GetFloat(sky_turbidity), 7.f);
	EXPECT_EQ(sky_back->pblock->GetInt(sky_model), SKY_MODEL_ORIGINAL);

	IMtlParams params;
	ParamDlg* dialog = env->CreateParamDlg(nullptr, &params);
	ASSERT_EQ(materialEditorRollouts().size(), 1u);
	IParamMap2* rollup = materialEditorRollouts()[0];
	EXPECT_EQ(rollup->GetDialogID(), ENVIRONMENT_DIALOG);
	UIControl* intensity = rollup->control(575);
	ASSERT_NE(intensity, nullptr);
	EXPECT_EQ(intensity->value, 1.f);
	intensity->value = 0.f; // what the rollup shows until it is redrawn
	env->pblock->SetValue(env_intensity, 0, 4.f);
	EXPECT_EQ(intensity->value, 4.f);
	dialog->DeleteThis();
}
