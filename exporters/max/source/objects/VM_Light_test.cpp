// The plug-in's area light: its shapes against their dimensions, its host answers (intensity,
// light state and kind, creation by drag, bounding boxes), its export (model, emitting material,
// maps, switched off, invisible, IES profiles), and a saved and reloaded light. Object emission
// scales from the properties attribute, exported, saved and read back by the scene parser. The
// scene runs on a root of its own: none of this needs the SDK library.

#include "exporters/max/source/objects/VM_Light.h"
#include "exporters/max/source/objects/VM_Model_Properties.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/testsupport/TestScenes.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/NodeParams.h"
#include "exporters/max/fakehost/Materials.h"
#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/fakehost/Renderers.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include "core/TestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/IESProfile.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

constexpr double PI = 3.14159265358979323846;

// A plug-in material that builds an emitting diffuse.
class GlowMtl : public Mtl, public VM_Material_Interface
{
public:
	explicit GlowMtl(const char* name) { SetName(name); }
	void* GetInterface(ULONG id) override { return id == VM_MATERIAL_INTERFACE_ID ? static_cast<VM_Material_Interface*>(this) : nullptr; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	void MaybeAutoDelete() override {}
	bool buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface&) override
	{
		Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
		diffuse->base_emission = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(1.0));
		node->material = diffuse.getPointer();
		return true;
	}
	bool isEmitter() override { return true; }
};

struct Bounds
{
	double lo[3] = { 1e30, 1e30, 1e30 }, hi[3] = { -1e30, -1e30, -1e30 };
	double area = 0.0;
};

double at(const Veltra::Mesh::Vec3f& p, int k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; }

Bounds measure(const Veltra::Mesh& mesh)
{
	Bounds b;
	for(const auto& p : mesh.vert_positions)
		for(int k = 0; k < 3; ++k)
		{
			b.lo[k] = std::min(b.lo[k], at(p, k));
			b.hi[k] = std::max(b.hi[k], at(p, k));
		}
	for(const Veltra::Triangle& t : mesh.triangles)
	{
		const auto& a = mesh.vert_positions[t.vertex_indices[0]];
		const auto& c = mesh.vert_positions[t.vertex_indices[1]];
		const auto& d = mesh.vert_positions[t.vertex_indices[2]];
		const double u[3] = { c.x - a.x, c.y - a.y, c.z - a.z }, v[3] = { d.x - a.x, d.y - a.y, d.z - a.z };
		const double n[3] = { u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0] };
		b.area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
	}
	return b;
}

class LightTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		registerClass(classDescriptor(18));
		registerClass(classDescriptor(19));
		VM_LogWindow::close();
		VM_LogWindow::classRegistered = false;
		VM_LogWindow::show(true);
		makeBareScene(scene, 1.0);
	}
	void TearDown() override { VM_LogWindow::close(); }

	std::vector<std::string> takeLines()
	{
		std::vector<std::string> lines = VM_LogWindow::listBox ? VM_LogWindow::listBox->lines : std::vector<std::string>();
		if(VM_LogWindow::listBox)
			VM_LogWindow::listBox->lines.clear();
		return lines;
	}

	// The node's entry, made and updated as the scene's update pass does.
	Scene_Node& updateNode(INode& node)
	{
		auto it = scene.nodeMap.find(node.GetHandle());
		if(it == scene.nodeMap.end())
			it = scene.nodeMap.emplace(node.GetHandle(), Scene_Node(scene.getSceneObject(&node))).first;
		it->second.update(scene, &node);
		return it->second;
	}

	// The node exported afresh, as after a change the host reported.
	Scene_Node& exportAgain(INode& node)
	{
		auto it = scene.nodeMap.find(node.GetHandle());
		if(it != scene.nodeMap.end())
		{
			it->second.removeNodes(scene);
			scene.nodeMap.erase(it);
		}
		for(auto& entry : scene.objectCache)
			entry.second->clear(scene);
		scene.objectCache.clear();
		return updateNode(node);
	}

	// A light on a child node of the scene's root named name.
	VM_Light* addLight(const char* name)
	{
		INode* node = hostRoot.CreateChild(name);
		VM_Light* light = new VM_Light();
		node->SetObjectRef(light);
		return light;
	}

	// The material of a model exported for the light's node.
	static const Veltra::SceneNodeMaterial* materialOf(const Veltra::SceneNodeModel& model)
	{
		return model.materials.empty() ? nullptr : dynamic_cast<const Veltra::SceneNodeMaterial*>(model.materials[0].getPointer());
	}

	INode hostRoot;
	Scene scene;
	TestUtils::TempDir tmp{ "veltramax_light" };
};

} // namespace

// Each type over a table of sizes and segment counts: the exported mesh's bounds and area match
// the shape, a quad exactly, the disk and sphere as their polygons; the cylinder centred on z = 0.
TEST_F(LightTest, ShapesMatchTheirDimensions)
{
	struct Case
	{
		int type;
		float radius, width, height;
		int segments;
	};
	const Case cases[] = {
		{ LIGHT_QUAD, 0, 10, 10, 16 }, { LIGHT_QUAD, 0, 3, 7, 16 }, { LIGHT_QUAD, 0, 0.5f, 40, 2 },
		{ LIGHT_CYLINDER, 10, 0, 20, 16 }, { LIGHT_CYLINDER, 2, 0, 5, 3 }, { LIGHT_CYLINDER, 7, 0, 1, 64 },
		{ LIGHT_DISK, 10, 0, 20, 16 }, { LIGHT_DISK, 3, 0, 0, 5 }, { LIGHT_DISK, 1, 0, 9, 64 },
		{ LIGHT_SPHERE, 10, 0, 0, 16 }, { LIGHT_SPHERE, 2.5f, 0, 0, 4 }, { LIGHT_SPHERE, 1, 0, 0, 64 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "type " << c.type << " r " << c.radius << " w " << c.width << " h " << c.height << " n " << c.segments);
		VM_Light* light = addLight("Light01");
		IParamBlock2* pb = light->pblock;
		pb->SetValue(light_type, 0, c.type);
		pb->SetValue(light_radius, 0, c.radius);
		if(c.width > 0)
			pb->SetValue(light_width, 0, c.width);
		pb->SetValue(light_height, 0, c.height);
		pb->SetValue(light_segments, 0, c.segments);
		light->buildShapeMesh(0);
		Veltra::MeshRef mesh = scene.makeHostMesh(light->shapeMesh());
		ASSERT_FALSE(mesh.isNull());
		const Bounds b = measure(*mesh);
		const double r = c.radius, n = std::max(c.type == LIGHT_SPHERE ? 4 : 3, c.segments);
		// The polygon's inscribed and circumscribed extents.
		const double r_min = r * std::cos(PI / n);
		switch(c.type)
		{
		case LIGHT_QUAD:
			EXPECT_NEAR(b.lo[0], -0.5 * c.width, 1e-5);
			EXPECT_NEAR(b.hi[0], 0.5 * c.width, 1e-5);
			EXPECT_NEAR(b.lo[1], -0.5 * c.height, 1e-5);
			EXPECT_NEAR(b.hi[1], 0.5 * c.height, 1e-5);
			EXPECT_EQ(b.lo[2], 0.0);
			EXPECT_EQ(b.hi[2], 0.0);
			EXPECT_NEAR(b.area, (double)c.width * c.height, 1e-4 * c.width * c.height);
			break;
		case LIGHT_CYLINDER:
		case LIGHT_DISK:
		{
			const double h = c.type == LIGHT_DISK ? 0.0 : c.height;
			for(int k = 0; k < 2; ++k)
			{
				EXPECT_LE(b.hi[k], r * (1 + 1e-5));
				EXPECT_GE(b.hi[k], r_min * (1 - 1e-5));
				EXPECT_GE(b.lo[k], -r * (1 + 1e-5));
				EXPECT_LE(b.lo[k], -r_min * (1 - 1e-5));
			}
			EXPECT_NEAR(b.lo[2], -0.5 * h, 1e-5);
			EXPECT_NEAR(b.hi[2], 0.5 * h, 1e-5);
			// Two n-gon caps and n rectangular sides.
			const double cap = 0.5 * n * r * r * std::sin(2 * PI / n);
			const double side = n * 2 * r * std::sin(PI / n) * h;
			EXPECT_NEAR(b.area, 2 * cap + side, 1e-4 * (2 * cap + side));
			break;
		}
		case LIGHT_SPHERE:
			for(int k = 0; k < 3; ++k)
			{
				EXPECT_LE(b.hi[k], r * (1 + 1e-5));
				EXPECT_GE(b.hi[k], r_min * std::cos(PI / n) * (1 - 1e-5));
			}
			EXPECT_NEAR(b.hi[2], r, 1e-5 * r);
			EXPECT_NEAR(b.lo[2], -r, 1e-5 * r);
			// Inside the sphere, converging on it as the segments grow.
			EXPECT_LT(b.area, 4 * PI * r * r);
			if(n >= 64)
				EXPECT_GT(b.area, 0.99 * 4 * PI * r * r);
			else
				EXPECT_GT(b.area, 0.5 * 4 * PI * r * r);
			break;
		}
	}
}

// The mesh type copies the picked node's mesh; without a node, or one that makes no mesh, the
// shape is empty.
TEST_F(LightTest, MeshTypeCopiesThePickedNode)
{
	VM_Light* light = addLight("Light01");
	light->pblock->SetValue(light_type, 0, (int)LIGHT_MESH);
	light->buildShapeMesh(0);
	EXPECT_EQ(light->shapeMesh().getNumVerts(), 0);
	EXPECT_EQ(light->shapeMesh().getNumFaces(), 0);

	INode* box = hostRoot.CreateChild("Box01");
	box->SetObjectRef(makeBox(1));
	light->pblock->SetValue(light_mesh_node, 0, static_cast<ReferenceTarget*>(box));
	Mesh& boxMesh = static_cast<TriObject*>(box->GetObjectRef())->GetMesh();
	EXPECT_EQ(light->shapeMesh().getNumVerts(), boxMesh.getNumVerts());
	ASSERT_EQ(light->shapeMesh().getNumFaces(), boxMesh.getNumFaces());
	ASSERT_EQ(light->shapeMesh().getNumVerts(), boxMesh.getNumVerts());
	for(int i = 0; i < boxMesh.getNumVerts(); ++i)
		EXPECT_EQ(light->shapeMesh().getVert(i), boxMesh.getVert(i));

	// A node whose object converts to no triangle mesh.
	INode* target = hostRoot.CreateChild("Target");
	target->SetObjectRef(new TargetObject());
	light->pblock->SetValue(light_mesh_node, 0, static_cast<ReferenceTarget*>(target));
	EXPECT_EQ(light->shapeMesh().getNumVerts(), 0);
}

// Intensity is emission x 2^exposure; the light state and the host's kind follow "type".
TEST_F(LightTest, IntensityStateAndKindFollowTheParameters)
{
	VM_Light* light = addLight("Light01");
	EXPECT_FLOAT_EQ(light->GetIntensity(0), 256.f);
	light->pblock->SetValue(light_emission, 0, 3.f);
	light->pblock->SetValue(light_exposure, 0, -1.f);
	EXPECT_FLOAT_EQ(light->GetIntensity(0), 1.5f);

	struct Case
	{
		int type;
		int kind;
		int shape;
		LightType state;
		float hotspot;
	};
	const Case cases[] = {
		{ LIGHT_CYLINDER, OMNI_LIGHT, 1, OMNI_LGT, -1.f },
		{ LIGHT_DISK, FSPOT_LIGHT, 1, SPOT_LGT, 179.5f },
		{ LIGHT_SPHERE, OMNI_LIGHT, 1, OMNI_LGT, -1.f },
		{ LIGHT_QUAD, FSPOT_LIGHT, 0, SPOT_LGT, 179.5f },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.type);
		light->pblock->SetValue(light_type, 0, c.type);
		EXPECT_EQ(light->Type(), c.kind);
		EXPECT_EQ(light->GetSpotShape(), c.shape);
		LightState ls;
		ls.type = DIRECT_LGT;
		ls.extra = 256;
		Interval valid;
		ASSERT_EQ(light->EvalLightState(0, valid, &ls), REF_SUCCEED);
		EXPECT_EQ(ls.type, c.state);
		EXPECT_EQ(ls.shape, c.type == LIGHT_QUAD ? 0 : 1);
		EXPECT_EQ(ls.hotsize, c.hotspot);
		EXPECT_TRUE(ls.on);
		EXPECT_FLOAT_EQ(ls.intens, 1.5f);
		EXPECT_EQ(ls.extra, 288u);
		EXPECT_TRUE(ls.shadow);
	}
	// A mesh light keeps the kind the host gave; a switched-off light gives nothing.
	light->pblock->SetValue(light_type, 0, (int)LIGHT_MESH);
	LightState ls;
	ls.type = DIRECT_LGT;
	Interval valid;
	light->SetUseLight(0);
	light->EvalLightState(0, valid, &ls);
	EXPECT_EQ(ls.type, DIRECT_LGT);
	EXPECT_FALSE(ls.on);
	EXPECT_EQ(ls.intens, 0.f);
	EXPECT_EQ(ls.color, Color(0.f, 0.f, 0.f));
}

// A drag of (3, -4) units gives a 6 x 8 quad centred on the first click; a click without a drag
// discards the light. The icon and shape enter the box as the display mode says.
TEST_F(LightTest, CreationByDragAndBoundingBoxes)
{
	ViewExp vpt;
	vpt.unitsPerPixel = 1.f;
	INode* node = runMouseCreation(classDescriptor(18), vpt,
		{ { MOUSE_POINT, IPoint2(20, -10) }, { MOUSE_MOVE, IPoint2(21, -10) }, { MOUSE_MOVE, IPoint2(23, -6) }, { MOUSE_POINT, IPoint2(23, -6) } });
	ASSERT_NE(node, nullptr);
	VM_Light* light = dynamic_cast<VM_Light*>(node->GetObjectRef());
	ASSERT_NE(light, nullptr);
	EXPECT_FLOAT_EQ(light->pblock->GetFloat(light_width, 0), 6.f);
	EXPECT_FLOAT_EQ(light->pblock->GetFloat(light_height, 0), 8.f);
	EXPECT_EQ(node->GetNodeTM(0).GetTrans(), Point3(20.f, 10.f, 0.f));
	const Color wire = GetUIColor(35);
	EXPECT_EQ(node->GetWireColor() & 0xFF, (DWORD)(uint8_t)(wire.r * 255.f));

	EXPECT_EQ(runMouseCreation(classDescriptor(18), vpt, { { MOUSE_POINT, IPoint2(5, 5) }, { MOUSE_POINT, IPoint2(5, 5) } }), nullptr);

	Box3 box;
	vpt.unitsPerPixel = 0.1f;
	light->pblock->SetValue(light_display_mode, 0, (int)LIGHT_DISPLAY_SHAPE);
	light->GetLocalBoundBox(0, node, &vpt, box);
	EXPECT_FLOAT_EQ(box.pmax.x, 3.f);
	EXPECT_FLOAT_EQ(box.pmax.y, 4.f);
	light->pblock->SetValue(light_display_mode, 0, (int)LIGHT_DISPLAY_ICON);
	light->GetLocalBoundBox(0, node, &vpt, box);
	EXPECT_LT(box.pmax.x, 3.f);
	EXPECT_GT(box.pmax.x, 0.f);
	light->GetWorldBoundBox(0, node, &vpt, box);
	EXPECT_GT(box.pmin.x, 19.f);
	GetCOREInterface()->DeleteNode(node);
}

// The default light exports a model named after its node with "<node>_material" emitting white
// x 256; maps, switched off, invisible to the camera and IES profiles as the parameters say.
TEST_F(LightTest, ExportsItsModelAndMaterial)
{
	VM_Light* light = addLight("Light01");
	INode* node = hostRoot.GetChildNode(0);
	Scene_Node& entry = updateNode(*node);
	ASSERT_EQ(entry.models.size(), 1u);
	const Veltra::SceneNodeModel& model = *entry.models[0];
	EXPECT_EQ(model.getName().str(), "Light01");
	EXPECT_FALSE(model.invisible_to_camera);
	EXPECT_TRUE(model.ies_profiles.empty());
	const Veltra::SceneNodeMaterial* material = materialOf(model);
	ASSERT_NE(material, nullptr);
	EXPECT_EQ(material->getName().str(), "Light01_material");
	const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(material->material.getPointer());
	ASSERT_NE(diffuse, nullptr);
	EXPECT_FALSE(diffuse->random_triangle_colours);
	const auto* emission = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(diffuse->base_emission.getPointer());
	ASSERT_NE(emission, nullptr);
	const auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(emission->spectrum.getPointer());
	ASSERT_NE(rgb, nullptr);
	for(double v : rgb->rgb)
		EXPECT_DOUBLE_EQ(v, 256.0);
	EXPECT_TRUE(diffuse->emission.isNull());
	EXPECT_EQ(scene.getEmitterCount(), 1);
	const Bounds b = measure(*static_cast<const Veltra::SceneNodeMesh*>(model.geometry.getPointer())->mesh);
	EXPECT_NEAR(b.area, 100.0, 1e-3);

	// Switched off: still a model with its material, emitting nothing, still an emitter; and
	// invisible to the camera.
	light->SetUseLight(0);
	light->pblock->SetValue(light_visible_to_camera, 0, 0);
	Scene_Node& off = exportAgain(*node);
	ASSERT_EQ(off.models.size(), 1u);
	EXPECT_TRUE(off.models[0]->invisible_to_camera);
	const Veltra::SceneNodeMaterial* dark = materialOf(*off.models[0]);
	ASSERT_NE(dark, nullptr);
	EXPECT_EQ(dark->getName().str(), "Light01_material");
	EXPECT_TRUE(static_cast<const Veltra::DiffuseMaterial*>(dark->material.getPointer())->base_emission.isNull());
	EXPECT_GE(scene.getEmitterCount(), 1);

	// An emission map when switched on, none when its switch is off.
	BitmapTex* map = new BitmapTex();
	map->SetMapName("glow.png");
	bitmapSearchPaths().push_back(tmp.path());
	{
		std::ofstream(tmp.file("glow.png")) << "x";
	}
	light->SetUseLight(1);
	light->pblock->SetValue(light_emission_texmap, 0, static_cast<ReferenceTarget*>(map));
	Scene_Node& mapped = exportAgain(*node);
	const auto* with_map = static_cast<const Veltra::DiffuseMaterial*>(materialOf(*mapped.models[0])->material.getPointer());
	EXPECT_NE(dynamic_cast<const Veltra::TextureWavelengthDependentParam*>(with_map->emission.getPointer()), nullptr);
	light->pblock->SetValue(light_emission_texmap_on, 0, 0);
	Scene_Node& unmapped = exportAgain(*node);
	EXPECT_TRUE(static_cast<const Veltra::DiffuseMaterial*>(materialOf(*unmapped.models[0])->material.getPointer())->emission.isNull());
	bitmapSearchPaths().clear();

	// IES: an empty path logs the node and gives no profile; a path gives one profile bound to
	// the light's material.
	takeLines();
	light->pblock->SetValue(light_ies, 0, 1);
	Scene_Node& empty = exportAgain(*node);
	EXPECT_TRUE(empty.models[0]->ies_profiles.empty());
	EXPECT_EQ(takeLines(), std::vector<std::string>{ "Empty IES profile for light: Light01" });
	light->pblock->SetValue(light_ies_profile, 0, "/data/lamp.ies");
	Scene_Node& profiled = exportAgain(*node);
	ASSERT_EQ(profiled.models[0]->ies_profiles.size(), 1u);
	const Veltra::IESProfile& profile = *profiled.models[0]->ies_profiles[0];
	EXPECT_EQ(profile.path.str(), "/data/lamp.ies");
	EXPECT_EQ(profile.material.getPointer(), profiled.models[0]->materials[0].getPointer());
	EXPECT_EQ(profile.material_uid, -1);
}

// A light with IES and a target and an object with an emission scale, saved and reloaded, export
// the same graph as before saving.
TEST_F(LightTest, SavedAndReloadedExportTheSame)
{
	VM_Light* light = addLight("Light01");
	light->pblock->SetValue(light_ies, 0, 1);
	light->pblock->SetValue(light_ies_profile, 0, "/data/lamp.ies");
	light->pblock->SetValue(light_targeted, 0, 1);
	INode* node = hostRoot.GetChildNode(0);
	ASSERT_NE(node->GetTarget(), nullptr);

	GlowMtl glow("Glow");
	INode* box = hostRoot.CreateChild("Box01");
	box->SetObjectRef(makeBox(1));
	box->SetMtl(&glow);
	scene.getMaterial(&glow);
	box->AllocCustAttribContainer();
	VM_Model_Properties* properties = new VM_Model_Properties();
	properties->pblock->SetValue(props_emission_scale_enabled, 0, 1);
	properties->pblock->SetValue(props_emission_scale, 0, 500.f);
	properties->pblock->SetValue(props_emission_unit, 0, 3);
	box->GetCustAttribContainer()->AppendCustAttrib(properties);

	const auto describe = [&](INode* n) {
		Scene_Node& e = exportAgain(*n);
		std::string text;
		for(const Veltra::SceneNodeModelRef& m : e.models)
		{
			text += m->getName().str() + " invisible " + std::to_string(m->invisible_to_camera);
			for(const Veltra::IESProfileRef& p : m->ies_profiles)
				text += " ies " + p->path.str() + " on " + (p->material.isNull() ? "" : p->material->getName().str());
			for(const Veltra::EmissionScaleRef& s : m->emission_scales)
				text += " scale " + std::to_string(s->measure) + " " + std::to_string(s->value) + " on " +
					(s->material.isNull() ? "" : s->material->getName().str());
			for(const Veltra::SceneNodeRef& mat : m->materials)
				text += " material " + mat->getName().str();
		}
		return text;
	};
	const std::string light_before = describe(node), box_before = describe(box);
	EXPECT_NE(light_before.find("ies /data/lamp.ies on Light01_material"), std::string::npos) << light_before;
	EXPECT_NE(box_before.find("scale 3 500.000000 on Glow"), std::string::npos) << box_before;

	std::string error;
	const std::string path = tmp.file("scene.max");
	ASSERT_TRUE(saveSceneFile(path, { light, properties }, error)) << error;
	std::vector<ReferenceTarget*> loaded;
	ASSERT_TRUE(loadSceneFile(path, loaded, error)) << error;
	ASSERT_EQ(loaded.size(), 2u);
	VM_Light* light_back = dynamic_cast<VM_Light*>(loaded[0]);
	VM_Model_Properties* properties_back = dynamic_cast<VM_Model_Properties*>(loaded[1]);
	ASSERT_NE(light_back, nullptr);
	ASSERT_NE(properties_back, nullptr);
	EXPECT_EQ(light_back->pblock->GetInt(light_targeted, 0), 1);
	EXPECT_EQ(light_back->pblock->GetInt(light_ies, 0), 1);
	EXPECT_EQ(properties_back->pblock->GetInt(props_emission_scale_enabled, 0), 1);

	// The reloaded objects take the places of the saved ones; the target node stays.
	scene.nodeMap.clear();
	node->SetObjectRef(light_back);
	box->GetCustAttribContainer()->SetCustAttrib(0, properties_back);
	EXPECT_EQ(describe(node), light_before);
	EXPECT_EQ(describe(box), box_before);
	EXPECT_NE(node->GetTarget(), nullptr);

	// A clone has a block of its own with the same values.
	RemapDir remap;
	VM_Light* clone = dynamic_cast<VM_Light*>(light_back->Clone(remap));
	ASSERT_NE(clone, nullptr);
	ASSERT_NE(clone->pblock, nullptr);
	EXPECT_NE(clone->pblock, light_back->pblock);
	EXPECT_STREQ(clone->pblock->GetStr(light_ies_profile, 0), "/data/lamp.ies");
	EXPECT_EQ(clone->cachedType(), light_back->cachedType());
	clone->pblock->SetValue(light_width, 0, 2.f);
	EXPECT_FLOAT_EQ(light_back->pblock->GetFloat(light_width, 0), 10.f);
	clone->DeleteThis();
}

// "lux" and a scale export an emission scale of that measure bound to each emitting material
// of the object, read back by the scene parser; off, none; the first attribute of the class.
TEST_F(LightTest, EmissionScalesOfTheProperties)
{
	const int units[] = { 0, 1, 2, 3, 7 };
	const int measures[] = { 0, 1, 2, 3, 4 };
	for(int i = 0; i < 5; ++i)
		EXPECT_EQ(emissionScaleMeasure(units[i]), measures[i]);

	GlowMtl glow("Glow");
	INode* box = hostRoot.CreateChild("Box01");
	box->SetObjectRef(makeBox(1));
	box->SetMtl(&glow);
	scene.getMaterial(&glow);
	EXPECT_EQ(findModelProperties(box), nullptr);
	box->AllocCustAttribContainer();
	EXPECT_EQ(findModelProperties(box), nullptr);
	VM_Model_Properties* properties = new VM_Model_Properties();
	box->GetCustAttribContainer()->AppendCustAttrib(properties);
	EXPECT_EQ(findModelProperties(box), properties);
	EXPECT_STREQ(properties->GetName(), "VM_properties");

	// Off by default: no scales.
	EXPECT_TRUE(updateNode(*box).models[0]->emission_scales.empty());
	properties->pblock->SetValue(props_emission_scale_enabled, 0, 1);
	properties->pblock->SetValue(props_emission_scale, 0, 500.f);
	properties->pblock->SetValue(props_emission_unit, 0, 3);
	Scene_Node& entry = exportAgain(*box);
	ASSERT_EQ(entry.models[0]->emission_scales.size(), 1u);
	const Veltra::EmissionScale& scale = *entry.models[0]->emission_scales[0];
	EXPECT_EQ(scale.measure, Veltra::EmissionScale::Measure_LuminousEmittance);
	EXPECT_EQ(scale.value, 500.0);
	EXPECT_EQ(scale.material.getPointer(), scene.getMaterial(&glow).getPointer());

	const std::string path = tmp.file("scales.vls");
	scene.root->writeToXMLFile(path, false, nullptr);
	Reference<Veltra::SceneNodeRoot> back = SceneParser().parseSceneFile(tmp.path(), path);
	ASSERT_FALSE(back.isNull());
	const Veltra::SceneNodeModel* model = nullptr;
	for(const auto& e : back->getUIDTable())
		if(auto* m = dynamic_cast<Veltra::SceneNodeModel*>(e.second.getPointer()))
			if(m->getName().str() == "Box01")
				model = m;
	ASSERT_NE(model, nullptr);
	ASSERT_EQ(model->emission_scales.size(), 1u);
	EXPECT_EQ(model->emission_scales[0]->measure, Veltra::EmissionScale::Measure_LuminousEmittance);
	EXPECT_EQ(model->emission_scales[0]->value, 500.0);
	// Bound by the material's UID or name in the file.
	const Veltra::EmissionScale& read = *model->emission_scales[0];
	std::string bound = read.material_name.str();
	if(read.material_uid >= 0)
		if(const Veltra::SceneNode* m = back->getNodeForUID(read.material_uid))
			bound = m->getName().str();
	EXPECT_EQ(bound, "Glow") << read.material_uid << " '" << read.material_name.str() << "'";
}

// The panel: main, common and the type's shape rollout; a type change re-creates the shape
// rollout, the mesh type shows the picked node's counts ("N/A" without one); the IES rollout
// comes and goes with "ies", shows the path ("<none>" when empty) and takes an entered one.
TEST_F(LightTest, RolloutsFollowTypeAndIES)
{
	VM_Light* light = addLight("Light01");
	light->BeginEditParams(GetCOREInterface(), 0, nullptr);
	ASSERT_NE(light->rollout(0), nullptr);
	EXPECT_EQ(light->rollout(0)->GetDialogID(), 140);
	EXPECT_EQ(light->rollout(1)->GetDialogID(), 136);
	ASSERT_NE(light->rollout(2), nullptr);
	EXPECT_EQ(light->rollout(2)->GetDialogID(), 142);
	EXPECT_EQ(light->rollout(3), nullptr);

	const int dialogs[5] = { 137, 138, 143, 142, 141 };
	for(int type = 0; type < 5; ++type)
	{
		light->pblock->SetValue(light_type, 0, type);
		ASSERT_NE(light->rollout(2), nullptr);
		EXPECT_EQ(light->rollout(2)->GetDialogID(), dialogs[type]);
	}
	ASSERT_NE(light->rollout(2)->control(752), nullptr);
	EXPECT_EQ(light->rollout(2)->control(752)->text, "N/A");
	EXPECT_EQ(light->rollout(2)->control(750)->text, "N/A");
	// The mesh's pick button takes nodes of geometric objects only, and shows the one picked.
	INode* box = hostRoot.CreateChild("Box01");
	box->SetObjectRef(makeBox(1));
	UIControl* pick = light->rollout(2)->control(751);
	ASSERT_NE(pick, nullptr);
	EXPECT_EQ(pick->type, TYPE_PICKNODEBUTTON);
	EXPECT_FALSE(pickNode(*light->rollout(2), 751, hostRoot.GetChildNode(0)));
	EXPECT_EQ(light->pblock->GetINode(light_mesh_node), nullptr);
	EXPECT_TRUE(pickNode(*light->rollout(2), 751, box));
	EXPECT_EQ(light->pblock->GetINode(light_mesh_node), box);
	EXPECT_EQ(pick->text, "Box01");
	EXPECT_EQ(light->rollout(2)->control(752)->text, "8");
	EXPECT_EQ(light->rollout(2)->control(750)->text, "12");

	light->pblock->SetValue(light_ies, 0, 1);
	ASSERT_NE(light->rollout(3), nullptr);
	EXPECT_EQ(light->rollout(3)->GetDialogID(), 139);
	EXPECT_EQ(light->rollout(3)->control(698)->text, "<none>");
	light->pblock->SetValue(light_ies_profile, 0, "/data/a.ies");
	EXPECT_EQ(light->rollout(3)->control(698)->text, "/data/a.ies");
	light->rollout(3)->control(698)->text = "/data/b.ies";
	VM_Light_DialogProc proc(light);
	EXPECT_EQ(proc.DlgProc(0, light->rollout(3), nullptr, WM_CUSTEDIT_ENTER, 698, 0), 1);
	EXPECT_STREQ(light->pblock->GetStr(light_ies_profile, 0), "/data/b.ies");
	light->pblock->SetValue(light_ies, 0, 0);
	EXPECT_EQ(light->rollout(3), nullptr);
	light->EndEditParams(GetCOREInterface(), 0, nullptr);
	EXPECT_EQ(light->rollout(0), nullptr);
	EXPECT_EQ(light->rollout(2), nullptr);
}

// Drawing follows the display mode: a marker unless "shape only", the quad's two triangles
// unless "icon only"; a switched-off light draws dimmer; picking hits the quad's edges.
TEST_F(LightTest, DisplayFollowsTheDisplayMode)
{
	VM_Light* light = addLight("Light01");
	INode* node = hostRoot.GetChildNode(0);
	node->SetNodeTM(0, translationMatrix(100.f, 0.f, 0.f));
	GraphicsWindow gw;
	ViewExp vpt;
	vpt.gw = &gw;
	const auto count = [&](bool markers) {
		int n = 0;
		for(const GraphicsWindow::Drawn& d : gw.drawn)
			n += d.marker == markers ? 1 : 0;
		return n;
	};
	const int modes[3] = { LIGHT_DISPLAY_ICON_AND_SHAPE, LIGHT_DISPLAY_ICON, LIGHT_DISPLAY_SHAPE };
	const int markers[3] = { 1, 1, 0 }, lines[3] = { 2, 0, 2 };
	for(int i = 0; i < 3; ++i)
	{
		light->pblock->SetValue(light_display_mode, 0, modes[i]);
		gw.drawn.clear();
		light->Display(0, node, &vpt, 0);
		EXPECT_EQ(count(true), markers[i]) << i;
		EXPECT_EQ(count(false), lines[i]) << i;
	}
	// The quad's corner (105, 5) in the world; its colour, dimmed when off.
	ASSERT_FALSE(gw.drawn.empty());
	EXPECT_EQ(gw.drawn.back().colour, GetUIColor(35));
	bool corner = false;
	for(const Point3& p : gw.drawn.back().points)
		corner = corner || (p.x == 105.f && p.y == 5.f);
	EXPECT_TRUE(corner);
	// The "on" flag drawn is the one the shape mesh was built with.
	light->SetUseLight(0);
	light->pblock->SetValue(light_width, 0, 10.f);
	gw.drawn.clear();
	light->Display(0, node, &vpt, 0);
	EXPECT_FLOAT_EQ(gw.drawn.back().colour.r, GetUIColor(35).r * 0.25f);

	HitRegion on_edge, away;
	on_edge.at = Point3(105.f, 0.f, 0.f);
	away.at = Point3(120.f, 30.f, 0.f);
	EXPECT_EQ(light->HitTest(0, node, 0, 0, 0, &on_edge, &vpt), 1);
	EXPECT_EQ(light->HitTest(0, node, 0, 0, 0, &away, &vpt), 0);
}
