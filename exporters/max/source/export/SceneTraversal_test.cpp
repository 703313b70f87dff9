// The walk over a host scene: the room fixture (a closed room of coloured walls lit by one host
// light, the camera placed by the test), exported,
// rendered in this process through the SDK library and, written as a scene file, by the console
// program; host lights as emitting spheres; the object cache after a deletion; material
// previews into a preview scene.

#include "exporters/max/source/sessions/VM_Session.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Lights.h"
#include "exporters/max/fakehost/Materials.h"
#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/fakehost/Particles.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"
#include "exporters/max/source/plugin/ExportInterfaces.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"
#include "exporters/max/source/testsupport/SessionRender.h"
#include "exporters/max/source/testsupport/TestScenes.h"

#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "scene_io/SceneParser.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/Spectrum.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <ostream>
#include <set>

#include <sys/wait.h>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

using TestMtl = HostMtl;
using TestMulti = HostMulti;

class TestSession : public VM_Session
{
public:
	bool setOutputBitmap(MaxSDK::Bitmap* bitmap) override { return true; }
	bool renderFrame() override { return false; }
	bool prepare() override { return false; }
};

Matrix3 translation(float x, float y, float z) { return translationMatrix(x, y, z); }

class SceneTraversalTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		state().programPath = std::string(VELTRA_BIN_DIR) + "/maxsim";
		state().masterScale = 1.0;
		::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
		if(!pluginInstance)
			VM_Plugin_Instance::instance();
		ASSERT_FALSE(VM_Plugin_Instance::instance()->getContext().isNull());
	}

	// Models of the root by name.
	static std::map<std::string, Veltra::SceneNodeModel*> models(Veltra::SceneNodeRoot& root)
	{
		std::map<std::string, Veltra::SceneNodeModel*> out;
		for(auto it = root.getUIDTable().begin(); it != root.getUIDTable().end(); ++it)
			if(it->second->getNodeType() == Veltra::SceneNodeType_Model)
				out[it->second->getName().str()] = static_cast<Veltra::SceneNodeModel*>(it->second.getPointer());
		return out;
	}

	TestUtils::TempDir tmp{ "veltramax_traversal" };
};

} // namespace

// The room: x from -2 to 2 m, y from -1 to 5 m, z from -2 to 2 m, a red left wall, a green right
// wall, the rest white, a light under the ceiling; the camera sits at the origin and looks along
// +y, +x to the right of its picture. Exported by the walk and rendered in this process: the left wall's region red, the
// right wall's green; written as a scene file, the console program's picture agrees.
TEST_F(SceneTraversalTest, RoomRendersWithItsWallColours)
{
	std::unique_ptr<HostScene> room = loadHostScene(VELTRA_MAX_FIXTURES "/room.json");
	state().masterScale = room->masterScale;
	TestSession session;
	RendParams params;
	params.width = 64;
	params.height = 64;
	session.setRenderParams(params);
	session.haltSamplesPerPixel = 8;
	session.haltTime = 60;
	session.setSceneRoot(&room->root);
	session.applySettings(nullptr);
	Scene& scene = session.scene;
	scene.exportScene(&room->root);
	scene.update();
	EXPECT_EQ(scene.nodeMap.size(), 7u);
	EXPECT_EQ(scene.getEmitterCount(), 1);
	readyCameraAndToneMapping(scene);

	const std::string scene_path = tmp.file("room.vls");
	scene.getRootNode()->writeToXMLFile(Veltra::String(scene_path.c_str()), true, nullptr);

	ASSERT_TRUE(session.createImageBuffers(false));
	ASSERT_TRUE(session.createRenderer(false)) << session.renderer->getErrorString().str();
	const std::string failure = renderSession(session, 8.0);
	ASSERT_TRUE(failure.empty()) << failure;

	const Veltra::FloatBuffer& image = *session.floatBuffer;
	ASSERT_EQ(image.pixels.size(), 64u * 64u * 4u);
	// Mean colour of columns x0..x1 over the middle rows.
	const auto region = [&](int x0, int x1, double rgb[3]) {
		rgb[0] = rgb[1] = rgb[2] = 0;
		for(int y = 16; y < 48; ++y)
			for(int x = x0; x < x1; ++x)
				for(int c = 0; c < 3; ++c)
					rgb[c] += image.pixels[((size_t)y * 64 + x) * 4 + c];
	};
	double l[3], rt[3];
	region(0, 8, l);
	region(56, 64, rt);
	EXPECT_GT(l[0], 2 * l[1]) << l[0] << " " << l[1] << " " << l[2];
	EXPECT_GT(rt[1], 2 * rt[0]) << rt[0] << " " << rt[1] << " " << rt[2];
	session.end();

	const std::string png = tmp.file("room.png");
	const std::string command = std::string("'") + VELTRA_BIN_DIR + "/veltra_console' '" + scene_path + "' -o '" + png +
		"' -haltspp 8 -t 2 > '" + tmp.file("console.txt") + "' 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	Reference<Map2D> picture = PNGCodec::read(png);
	ASSERT_TRUE(picture.nonNull());
	const ImageMapUInt8* pixels = dynamic_cast<const ImageMapUInt8*>(picture.getPointer());
	ASSERT_NE(pixels, nullptr);
	ASSERT_EQ(picture->mapWidth(), 64u);
	const auto png_region = [&](int x0, int x1, double rgb[3]) {
		rgb[0] = rgb[1] = rgb[2] = 0;
		for(int y = 16; y < 48; ++y)
			for(int x = x0; x < x1; ++x)
				for(int c = 0; c < 3; ++c)
					rgb[c] += pixels->getPixel(x, y)[c];
	};
	png_region(0, 8, l);
	png_region(56, 64, rt);
	EXPECT_GT(l[0], 2 * l[1]) << l[0] << " " << l[1] << " " << l[2];
	EXPECT_GT(rt[1], 2 * rt[0]) << rt[0] << " " << rt[1] << " " << rt[2];
}

namespace
{

// A plug-in object that hands out one model over a small sphere and, when asked, a material
// node; it counts its exports.
class PluginObject : public GeomObject, public VM_Object_Interface
{
public:
	explicit PluginObject(bool emitter = false, bool with_material = false) : emitter(emitter), withMaterial(with_material) {}
	void* GetInterface(ULONG id) override { return id == VM_OBJECT_INTERFACE_ID ? static_cast<VM_Object_Interface*>(this) : nullptr; }
	int getNodeCount() override { return withMaterial ? 2 : 1; }
	void beginExport(VM_Scene_Interface& s, INode* n) override
	{
		++exports;
		scene = &s;
		node = n;
	}
	void endExport(VM_Scene_Interface&) override { scene = nullptr; }
	bool getNode(VM_Scene_Interface& s, int index, Veltra::SceneNodeRef& out) override
	{
		if(index == 0)
		{
			Veltra::SceneNodeMeshRef mesh;
			Veltra::SceneNodeModelRef model;
			s.makeMeshModel(mesh, model, s.makeSphereMesh(0.5f, 0), node, 0);
			out = model;
			return true;
		}
		Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
		diffuse->base_emission = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(1.0));
		Veltra::SceneNodeMaterialRef material = new Veltra::SceneNodeMaterial(diffuse);
		material->setName("Glow");
		s.getRootNode()->addNode(material);
		out = material;
		return true;
	}
	bool getNodeTransforms(VM_Scene_Interface&, int, std::vector<Matrix3>&) override { return false; }
	bool followsNodeTransform(int) override { return true; }
	bool usesNodeMaterial(int) override { return true; }
	bool isEmitter() override { return emitter; }

	bool emitter;
	bool withMaterial;
	int exports = 0;
	VM_Scene_Interface* scene = nullptr;
	INode* node = nullptr;
};

TriObject* box() { return makeBox(); }

// What a model shows, names and UIDs aside: its mesh's name and size, its materials' names and
// colours, its placement.
struct ModelContent
{
	std::string mesh;
	size_t vertices = 0;
	std::vector<std::string> materials;
	std::vector<double> placement;
	bool operator==(const ModelContent& o) const
	{
		return mesh == o.mesh && vertices == o.vertices && materials == o.materials && placement == o.placement;
	}
};

std::ostream& operator<<(std::ostream& os, const ModelContent& c)
{
	os << c.mesh << " (" << c.vertices << ") [";
	for(const std::string& m : c.materials)
		os << m << " ";
	os << "] at";
	for(double p : c.placement)
		os << " " << p;
	return os;
}

std::string describeMaterial(const Veltra::SceneNodeRef& node)
{
	const Veltra::SceneNodeMaterial* m = dynamic_cast<const Veltra::SceneNodeMaterial*>(node.getPointer());
	if(!m)
		return "?";
	std::string text = m->getName().str();
	if(const Veltra::DiffuseMaterial* d = dynamic_cast<const Veltra::DiffuseMaterial*>(m->material.getPointer()))
		if(const auto* c = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(d->albedo.getPointer()))
			if(const auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(c->spectrum.getPointer()))
				for(double v : rgb->rgb)
					text += " " + std::to_string(v);
	return text;
}

// Every model of the root by name.
std::map<std::string, ModelContent> content(Veltra::SceneNodeRoot& root, bool with_vertices = true)
{
	std::map<std::string, ModelContent> out;
	for(auto it = root.getUIDTable().begin(); it != root.getUIDTable().end(); ++it)
	{
		const Veltra::SceneNodeModel* model = dynamic_cast<const Veltra::SceneNodeModel*>(it->second.getPointer());
		if(!model)
			continue;
		ModelContent c;
		if(const Veltra::SceneNodeMesh* mesh = dynamic_cast<const Veltra::SceneNodeMesh*>(model->geometry.getPointer()))
		{
			c.mesh = mesh->getName().str();
			if(with_vertices && mesh->mesh.nonNull())
				c.vertices = mesh->mesh->vert_positions.size();
		}
		for(const Veltra::SceneNodeRef& m : model->materials)
			c.materials.push_back(describeMaterial(m));
		for(const Veltra::KeyFrame& k : model->keyframes)
			c.placement.insert(c.placement.end(), k.pos, k.pos + 3);
		if(const auto* rotation = dynamic_cast<const Veltra::MatrixRotation*>(model->rotation.getPointer()))
			c.placement.insert(c.placement.end(), rotation->matrix, rotation->matrix + 9);
		out[model->getName().str()] = c;
	}
	return out;
}

// A scene of the fixture's host scene, begun, exported and updated.
struct Exported
{
	explicit Exported(INode* root)
	{
		scene.begin();
		scene.exportScene(root);
		scene.update();
	}
	~Exported() { scene.end(); }
	Scene scene;
};

} // namespace

// Host lights: off, nothing; on, a sphere placed by the node, of the area shadow's size emitting
// colour x intensity x 1e9, or without an area shadow a small one of 1 cm with the power of a
// sphere of 2 system units (its radiance raised by the ratio of the areas); off and on again
// through the handlers, removed and restored.
TEST_F(SceneTraversalTest, HostLightsAsEmittingSpheres)
{
	state().masterScale = 0.01;
	INode root;
	GenLight* light = new GenLight();
	light->colour = Point3(1.f, 0.5f, 0.f);
	light->intensity = 2.f;
	light->on = false;
	INode* lamp = root.CreateChild("Lamp");
	lamp->SetObjectRef(light);
	lamp->SetNodeTM(0, translation(100.f, 200.f, 300.f));
	Scene scene;
	scene.begin();
	scene.exportScene(&root);
	scene.update();
	EXPECT_TRUE(scene.nodeMap.empty());
	EXPECT_EQ(scene.getEmitterCount(), 0);
	EXPECT_TRUE(content(*scene.getRootNode()).empty());

	const auto expectSphere = [&](double radius, double radiance_scale) {
		const auto models = content(*scene.getRootNode());
		ASSERT_EQ(models.size(), 1u);
		const ModelContent& sphere = models.at("Lamp");
		EXPECT_EQ(sphere.mesh, "Lamp_mesh");
		EXPECT_EQ(sphere.vertices, 60u); // a unit icosahedron, three corners per face
		ASSERT_EQ(sphere.placement.size(), 12u);
		for(int i = 0; i < 3; ++i)
		{
			EXPECT_NEAR(sphere.placement[i], i + 1.0, 1e-6);
			EXPECT_NEAR(sphere.placement[3 + 4 * i], radius, 1e-7);
		}
		Veltra::SceneNodeModel* model = nullptr;
		for(auto it = scene.getRootNode()->getUIDTable().begin(); it != scene.getRootNode()->getUIDTable().end(); ++it)
			if(it->second->getNodeType() == Veltra::SceneNodeType_Model)
				model = static_cast<Veltra::SceneNodeModel*>(it->second.getPointer());
		ASSERT_EQ(model->materials.size(), 1u);
		const Veltra::SceneNodeMaterial* material = dynamic_cast<const Veltra::SceneNodeMaterial*>(model->materials[0].getPointer());
		ASSERT_NE(material, nullptr);
		EXPECT_EQ(material->getName().str(), "Lamp_material");
		EXPECT_NE(scene.getRootNode()->getNodeForUID(material->getUID()), nullptr);
		const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(material->material.getPointer());
		ASSERT_NE(diffuse, nullptr);
		EXPECT_FALSE(diffuse->random_triangle_colours);
		const auto* emission = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(diffuse->base_emission.getPointer());
		ASSERT_NE(emission, nullptr);
		const auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(emission->spectrum.getPointer());
		ASSERT_NE(rgb, nullptr);
		EXPECT_DOUBLE_EQ(rgb->rgb[0], 2e9 * radiance_scale);
		EXPECT_DOUBLE_EQ(rgb->rgb[1], 1e9 * radiance_scale);
		EXPECT_DOUBLE_EQ(rgb->rgb[2], 0.0);
		EXPECT_EQ(rgb->gamma, 1.0);
	};

	// Switched on: the node is new to the scene and exported with its subtree.
	light->on = true;
	scene.onNodeChanged(lamp->GetHandle());
	scene.update();
	EXPECT_EQ(scene.getEmitterCount(), 1);
	{
		SCOPED_TRACE("on");
		expectSphere(0.01, 4.0); // the power of a sphere of 2 system units of 1 cm
	}

	light->on = false;
	scene.onObjectChanged(lamp->GetHandle());
	scene.update();
	EXPECT_TRUE(content(*scene.getRootNode()).empty());
	for(auto it = scene.getRootNode()->getUIDTable().begin(); it != scene.getRootNode()->getUIDTable().end(); ++it)
		EXPECT_NE(it->second->getName().str(), "Lamp_material");

	light->on = true;
	light->SetShadowGenerator(new AreaShadowType(30.f));
	scene.onObjectChanged(lamp->GetHandle());
	scene.update();
	{
		SCOPED_TRACE("on again, with an area shadow");
		expectSphere(0.3, 1.0);
	}
	// Walked again, the light counts once.
	scene.exportScene(&root);
	EXPECT_EQ(scene.getEmitterCount(), 1);
	scene.end();

	// In a scene of metres, the light's default (no area shadow) is still a sphere of 1 cm, not
	// one 4 m across, with the power of that sphere.
	state().masterScale = 1.0;
	light->SetShadowGenerator(nullptr);
	Scene metres;
	metres.begin();
	metres.exportScene(&root);
	metres.update();
	{
		SCOPED_TRACE("metres, no area shadow");
		const auto models = content(*metres.getRootNode());
		ASSERT_EQ(models.size(), 1u);
		const ModelContent& sphere = models.at("Lamp");
		ASSERT_EQ(sphere.placement.size(), 12u);
		for(int i = 0; i < 3; ++i)
			EXPECT_NEAR(sphere.placement[3 + 4 * i], 0.01, 1e-7);
	}
	metres.end();
}

// Hidden, non-renderable and switched-off-light parents over visible children, instances, a
// Multi/Sub-Object material with a gap and an emitting plug-in object: the children are
// exported depth-first, instances share one record, the Multi/Sub-Object material has no
// entry of its own, each emitter counts once, and the graph, written with the plug-in's
// metadata, reads back as written.
TEST_F(SceneTraversalTest, HierarchyExportsDepthFirstAndReadsBack)
{
	INode root;
	TestMtl hidden_mtl("HiddenMtl", Color(1.f, 1.f, 1.f)), a("A", Color(0.9f, 0.1f, 0.1f)), m1("M1", Color(0.1f, 0.9f, 0.1f)),
		m2("M2", Color(0.1f, 0.1f, 0.9f)), c("C", Color(0.5f, 0.5f, 0.1f));
	TestMulti multi;
	multi.SetName("Multi");
	multi.SetNumSubMtls(3);
	multi.SetSubMtl(0, &m1);
	multi.SetSubMtl(2, &m2);

	INode* hidden = root.CreateChild("Hidden");
	hidden->SetObjectRef(box());
	hidden->SetMtl(&hidden_mtl);
	hidden->Hide(TRUE);
	INode* child_a = hidden->CreateChild("ChildA");
	TriObject* shared = box();
	child_a->SetObjectRef(shared);
	child_a->SetMtl(&a);
	child_a->SetNodeTM(0, translation(1.f, 0.f, 0.f));

	INode* unrendered = root.CreateChild("Unrendered");
	unrendered->SetObjectRef(box());
	unrendered->SetRenderable(FALSE);
	INode* child_b = unrendered->CreateChild("ChildB");
	child_b->SetObjectRef(box());
	child_b->SetMtl(&multi);
	child_b->SetNodeTM(0, translation(0.f, 2.f, 0.f));

	INode* off_light = root.CreateChild("OffLight");
	GenLight* light = new GenLight();
	light->on = false;
	off_light->SetObjectRef(light);
	INode* child_c = off_light->CreateChild("ChildC");
	child_c->SetObjectRef(shared);
	child_c->SetMtl(&c);
	child_c->SetNodeTM(0, translation(0.f, 0.f, 3.f));

	INode* glow = root.CreateChild("Glow");
	PluginObject* plugin = new PluginObject(true, true);
	glow->SetObjectRef(plugin);
	glow->SetWireColor(0x0000FF);

	Scene scene;
	scene.begin();
	scene.setExportMode(EXPORT_SCENE_FILE);
	scene.exportScene(&root);
	// A scene written to a file carries the plug-in's metadata.
	EXPECT_FALSE(scene.getRootNode()->getMetaData().isNull());
	EXPECT_EQ(scene.nodeMap.size(), 4u);
	for(INode* n : { child_a, child_b, child_c, glow })
		EXPECT_EQ(scene.nodeMap.count(n->GetHandle()), 1u) << n->GetName();
	EXPECT_EQ(scene.nodeMap.at(child_a->GetHandle()).object.getPointer(), scene.nodeMap.at(child_c->GetHandle()).object.getPointer());
	EXPECT_EQ(scene.objectCache.size(), 3u);
	// Material entries in the order of the walk: UIDs rise depth-first.
	std::vector<Mtl*> walked{ &a, &m1, &m2, &c };
	EXPECT_EQ(scene.materialMap.size(), walked.size());
	EXPECT_EQ(scene.materialMap.count(multi.GetHandle()), 0u);
	EXPECT_EQ(scene.materialMap.count(hidden_mtl.GetHandle()), 0u);
	for(size_t i = 1; i < walked.size(); ++i)
		EXPECT_LT(scene.materialMap.at(walked[i - 1]->GetHandle()).node->getUID().value(), scene.materialMap.at(walked[i]->GetHandle()).node->getUID().value());
	EXPECT_EQ(scene.wireMaterialMap.count(0x0000FF), 1u);

	scene.update();
	EXPECT_EQ(plugin->exports, 1);
	// The plug-in object's material node joins the record's materials, its model is the entry.
	const Scene_Object& glow_record = *scene.nodeMap.at(glow->GetHandle()).object;
	ASSERT_EQ(glow_record.materials.size(), 1u);
	EXPECT_EQ(glow_record.materials[0]->getName().str(), "Glow");
	EXPECT_EQ(glow_record.models.size(), 1u);
	EXPECT_EQ(scene.getEmitterCount(), 1);
	scene.exportScene(&root);
	scene.update();
	EXPECT_EQ(scene.getEmitterCount(), 1);

	const auto written = content(*scene.getRootNode(), false);
	EXPECT_EQ(written.size(), 4u);
	EXPECT_EQ(written.at("ChildB").materials, (std::vector<std::string>{ describeMaterial(scene.materialMap.at(m1.GetHandle()).node),
												  describeMaterial(scene.getInvalidMaterial()), describeMaterial(scene.materialMap.at(m2.GetHandle()).node) }));
	EXPECT_EQ(written.at("ChildA").mesh, written.at("ChildC").mesh);
	const std::string path = tmp.file("hierarchy.vls");
	scene.getRootNode()->writeToXMLFile(Veltra::String(path.c_str()), false, nullptr);
	Reference<Veltra::SceneNodeRoot> back = SceneParser().parseSceneFile(tmp.path(), path);
	ASSERT_FALSE(back.isNull());
	back->resolvePaths(Veltra::String(path.c_str()));
	EXPECT_EQ(content(*back, false), written);
	scene.end();
}

namespace
{

// A small host scene for the edits: three boxes (two of them instances of one object, one
// without material) and a light, under the root.
struct EditScene
{
	EditScene()
	{
		a = root.CreateChild("A");
		shared = box();
		a->SetObjectRef(shared);
		a->SetMtl(&red);
		a->SetNodeTM(0, translation(1.f, 0.f, 0.f));
		b = root.CreateChild("B");
		b->SetObjectRef(shared);
		b->SetMtl(&red);
		b->SetNodeTM(0, translation(0.f, 4.f, 0.f));
		w = root.CreateChild("W");
		w->SetObjectRef(box());
		w->SetWireColor(0x00FF00);
		w->SetNodeTM(0, translation(0.f, 0.f, 5.f));
	}

	TestMtl red{ "Red", Color(0.8f, 0.f, 0.f) };
	TestMtl blue{ "Blue", Color(0.f, 0.f, 0.8f) };
	INode root;
	INode* a = nullptr;
	INode* b = nullptr;
	INode* w = nullptr;
	TriObject* shared = nullptr;
};

} // namespace

// Each edit, reported to its handler and followed by an update, leaves a graph of the same
// content as a fresh export of the edited scene; the modified flag as the handler's kind says.
TEST_F(SceneTraversalTest, EditsMatchAFreshExport)
{
	struct Edit
	{
		const char* name;
		bool modified;
		std::function<void(EditScene&, Scene&)> apply;
	};
	const std::vector<Edit> edits = {
		{ "move", false, [](EditScene& s, Scene& scene) {
			 s.a->SetNodeTM(0, translation(-3.f, 1.f, 2.f));
			 scene.onTransformChanged(s.a->GetHandle());
		 } },
		{ "material swap", false, [](EditScene& s, Scene& scene) {
			 s.b->SetMtl(&s.blue);
			 scene.onMaterialChanged(s.b->GetHandle());
		 } },
		{ "wire colour", false, [](EditScene& s, Scene& scene) {
			 s.w->SetWireColor(0x0000FF);
			 scene.onMaterialChanged(s.w->GetHandle());
		 } },
		{ "hide", true, [](EditScene& s, Scene& scene) {
			 s.b->Hide(TRUE);
			 scene.onNodeChanged(s.b->GetHandle());
		 } },
		{ "hide and show", true, [](EditScene& s, Scene& scene) {
			 s.b->Hide(TRUE);
			 scene.onNodeChanged(s.b->GetHandle());
			 scene.update();
			 s.b->Hide(FALSE);
			 scene.onNodeChanged(s.b->GetHandle());
		 } },
		{ "delete", true, [](EditScene& s, Scene& scene) {
			 const AnimHandle h = s.a->GetHandle();
			 delete s.a;
			 s.a = nullptr;
			 scene.onNodeDeleted(h);
		 } },
		{ "object replaced", true, [](EditScene& s, Scene& scene) {
			 TriObject* other = CreateNewTriObject();
			 Mesh& mesh = other->GetMesh();
			 mesh.setNumVerts(3);
			 mesh.setVert(1, Point3(1.f, 0.f, 0.f));
			 mesh.setVert(2, Point3(0.f, 1.f, 0.f));
			 mesh.setNumFaces(1);
			 mesh.faces[0].setVerts(0, 1, 2);
			 s.b->SetObjectRef(other);
			 scene.onObjectChanged(s.b->GetHandle());
		 } },
		{ "geometry edit", true, [](EditScene& s, Scene& scene) {
			 Mesh& mesh = static_cast<TriObject*>(s.w->GetObjectRef())->GetMesh();
			 mesh.setNumVerts(9);
			 mesh.setVert(8, Point3(3.f, 3.f, 3.f));
			 mesh.setNumFaces(13);
			 mesh.faces[12].setVerts(0, 1, 8);
			 scene.onGeometryChanged(s.w->GetHandle());
		 } },
		{ "node added with children", true, [](EditScene& s, Scene& scene) {
			 INode* parent = s.root.CreateChild("Parent");
			 parent->SetObjectRef(box());
			 parent->SetMtl(&s.blue);
			 INode* child = parent->CreateChild("Child");
			 child->SetObjectRef(box());
			 child->SetNodeTM(0, translation(0.f, 0.f, -4.f));
			 scene.onNodeChanged(parent->GetHandle());
		 } },
		{ "material change of a deleted node", false, [](EditScene& s, Scene& scene) {
			 const AnimHandle h = s.b->GetHandle();
			 delete s.b;
			 s.b = nullptr;
			 scene.onMaterialChanged(h);
		 } },
	};
	for(const Edit& edit : edits)
	{
		SCOPED_TRACE(edit.name);
		EditScene host;
		Exported before(&host.root);
		before.scene.markModified();
		before.scene.update();
		ASSERT_FALSE(before.scene.isModified());
		edit.apply(host, before.scene);
		EXPECT_EQ(before.scene.isModified(), edit.modified);
		before.scene.update();
		EXPECT_FALSE(before.scene.isModified());
		Exported fresh(&host.root);
		// A mesh is named after the node its object was first converted for.
		auto edited = content(*before.scene.getRootNode()), expected = content(*fresh.scene.getRootNode());
		for(auto* models : { &edited, &expected })
			for(auto& model : *models)
				model.second.mesh.clear();
		EXPECT_EQ(edited, expected);
	}
}

// An unchanged frame converts nothing; a time outside one object's validity converts that
// object again and no other.
TEST_F(SceneTraversalTest, OnlyOutdatedObjectsConvertAgain)
{
	INode root;
	PluginObject* steady = new PluginObject();
	PluginObject* brief = new PluginObject();
	brief->validity = Interval(0, 100);
	INode* s = root.CreateChild("Steady");
	s->SetObjectRef(steady);
	INode* b = root.CreateChild("Brief");
	b->SetObjectRef(brief);
	Exported exported(&root);
	Scene& scene = exported.scene;
	EXPECT_EQ(steady->exports, 1);
	EXPECT_EQ(brief->exports, 1);
	scene.update();
	scene.update();
	EXPECT_EQ(steady->exports, 1);
	EXPECT_EQ(brief->exports, 1);
	scene.setTime(50);
	scene.update();
	EXPECT_EQ(brief->exports, 1);
	scene.setTime(160);
	scene.update();
	EXPECT_EQ(steady->exports, 1);
	EXPECT_EQ(brief->exports, 2);
	scene.update();
	EXPECT_EQ(brief->exports, 2);
}

// The render announcements reach every exported node, object and material once, with the
// scene's time at the start and the host's time at the end.
TEST_F(SceneTraversalTest, RenderBeginAndEndReachEachObjectOnce)
{
	EditScene host;
	Exported exported(&host.root);
	Scene& scene = exported.scene;
	scene.setTime(160);
	state().time = 320;
	renderCalls().clear();
	scene.enumRenderBegin();
	scene.enumRenderEnd();
	std::map<AnimHandle, std::vector<TimeValue>> begins, ends;
	for(const RenderCall& call : renderCalls())
		(call.begin ? begins : ends)[call.handle].push_back(call.time);
	for(Animatable* object : std::vector<Animatable*>{ host.a, host.b, host.w, host.shared, host.w->GetObjectRef(), &host.red })
	{
		EXPECT_EQ(begins[object->GetHandle()], std::vector<TimeValue>{ 160 });
		EXPECT_EQ(ends[object->GetHandle()], std::vector<TimeValue>{ 320 });
	}
	EXPECT_EQ(begins.size(), 6u);
	EXPECT_EQ(ends.size(), 6u);
}

// The object cache rebuilt after a host node was deleted drops the node's entry and its models
// with it; the instance that shares its object keeps its geometry.
TEST_F(SceneTraversalTest, CacheRefreshRemovesDeletedNodes)
{
	EditScene host;
	host.shared->validity = Interval(0, 100);
	Exported exported(&host.root);
	Scene& scene = exported.scene;
	ASSERT_EQ(content(*scene.getRootNode()).count("A"), 1u);
	const AnimHandle a = host.a->GetHandle();
	delete host.a;
	scene.setTime(200);
	scene.refreshObjectCache();
	EXPECT_EQ(scene.nodeMap.count(a), 0u);
	const auto models = content(*scene.getRootNode());
	EXPECT_EQ(models.count("A"), 0u);
	ASSERT_EQ(models.count("B"), 1u);
	EXPECT_EQ(models.at("B").vertices, 8u);
	EXPECT_TRUE(scene.objectValidity.InInterval(200));
}

namespace
{

// A preview scene as the session loads it: material node 666 and medium node 777.
Reference<Veltra::SceneNodeRoot> previewScene(bool with_material = true, bool with_medium = true)
{
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	root->addNode(Veltra::SceneNodeRenderSettings::getDefaults());
	root->addNode(new Veltra::SceneNodeTonemapping());
	if(with_material)
	{
		Veltra::SceneNodeMaterialRef material = new Veltra::SceneNodeMaterial(new Veltra::DiffuseMaterial());
		material->setUID(Veltra::SceneNodeUID(666));
		root->addNode(material);
	}
	if(with_medium)
	{
		Veltra::SceneNodeMediumRef medium = new Veltra::SceneNodeMedium();
		medium->setUID(Veltra::SceneNodeUID(777));
		root->addNode(medium);
	}
	root->clearChangedNodes();
	return root;
}

std::vector<std::string> previewNodeNames(Veltra::SceneNodeRoot& root)
{
	std::vector<std::string> names;
	for(auto it = root.getUIDTable().begin(); it != root.getUIDTable().end(); ++it)
		if(it->first.value() >= 10000)
			names.push_back(it->second->getName().str());
	std::sort(names.begin(), names.end());
	return names;
}

std::vector<std::string> takeLogLines()
{
	std::vector<std::string> lines = VM_LogWindow::listBox ? VM_LogWindow::listBox->lines : std::vector<std::string>();
	if(VM_LogWindow::listBox)
		VM_LogWindow::listBox->lines.clear();
	return lines;
}

} // namespace

// Two previews in a row leave only the second's nodes, from UID 10000 up; node 666 holds the
// previewed material and 777 no medium; every node the preview touched is marked changed.
TEST_F(SceneTraversalTest, MaterialPreviews)
{
	Reference<Veltra::SceneNodeRoot> preview = previewScene();
	TestMtl first("First", Color(1.f, 0.f, 0.f)), second("Second", Color(0.f, 1.f, 0.f));
	Scene scene;
	for(TestMtl* material : { &first, &second, &second })
	{
		SCOPED_TRACE(material->GetName().ToUTF8());
		preview->clearChangedNodes();
		ASSERT_TRUE(scene.buildMaterialPreview(material, preview));
		EXPECT_EQ(previewNodeNames(*preview), std::vector<std::string>{ material->GetName().ToUTF8() });
		EXPECT_EQ(scene.getRootNode().getPointer(), preview.getPointer());
		Veltra::SceneNodeMaterial* slot = static_cast<Veltra::SceneNodeMaterial*>(preview->getNodeForUID(Veltra::SceneNodeUID(666)));
		Veltra::SceneNodeMedium* medium = static_cast<Veltra::SceneNodeMedium*>(preview->getNodeForUID(Veltra::SceneNodeUID(777)));
		ASSERT_NE(slot, nullptr);
		EXPECT_EQ(slot->material.getPointer(), scene.materialMap.at(material->GetHandle()).node->material.getPointer());
		EXPECT_TRUE(medium->medium.isNull());
		for(auto it = preview->getUIDTable().begin(); it != preview->getUIDTable().end(); ++it)
			if(it->first.value() >= 666)
			{
				EXPECT_TRUE(preview->changed_nodes.contains(it->second)) << it->first.value();
			}
		EXPECT_EQ(scene.getTonemapping().getPointer(), preview->getTonemapping().getPointer());
		EXPECT_EQ(scene.getRenderSettings().getPointer(), preview->getRenderSettingsPtr());
	}
	scene.end();
}

// A preview scene without node 666 or 777, or a Multi/Sub-Object material whose slots are all
// empty, answers false with one log line; the earlier preview's nodes are removed all the same.
TEST_F(SceneTraversalTest, PreviewFailures)
{
	VM_LogWindow::close();
	VM_LogWindow::classRegistered = false;
	VM_LogWindow::show(true);
	TestMtl first("First", Color(1.f, 0.f, 0.f));
	TestMulti empty;
	empty.SetName("Empty");
	empty.SetNumSubMtls(2);
	struct Case
	{
		const char* name;
		bool material, medium;
		Mtl* previewed;
	};
	for(const Case& c : { Case{ "no 666", false, true, &first }, Case{ "no 777", true, false, &first }, Case{ "empty multi", true, true, &empty } })
	{
		SCOPED_TRACE(c.name);
		Reference<Veltra::SceneNodeRoot> preview = previewScene(c.material, c.medium);
		Scene scene;
		TestMtl earlier("Earlier", Color(0.f, 0.f, 1.f));
		ASSERT_EQ(scene.buildMaterialPreview(&earlier, preview), c.material && c.medium);
		takeLogLines();
		EXPECT_FALSE(scene.buildMaterialPreview(c.previewed, preview));
		EXPECT_EQ(takeLogLines().size(), 1u);
		for(const std::string& name : previewNodeNames(*preview))
			EXPECT_NE(name, "Earlier");
		scene.end();
	}
	VM_LogWindow::close();
}

// Particles: one model per particle at the channels' positions, orientations and scales, one
// mesh per shape; with motion blur a second transform one frame of travel on; a group material
// with sub-materials gives each particle the one of its index, a plain one leaves the node's.
TEST_F(SceneTraversalTest, ParticleSystems)
{
	TriObject* cube = box();
	TriObject* other = box();
	other->GetMesh().setNumVerts(9);
	TestMtl node_mtl("NodeMtl", Color(0.5f, 0.5f, 0.5f)), m0("M0", Color(1.f, 0.f, 0.f)), m1("M1", Color(0.f, 1.f, 0.f)), plain("Plain", Color(0.f, 0.f, 1.f));
	TestMulti multi;
	multi.SetName("Multi");
	multi.SetNumSubMtls(2);
	multi.SetSubMtl(0, &m0);
	multi.SetSubMtl(1, &m1);
	const float s = std::sqrt(0.5f);

	struct Case
	{
		const char* name;
		bool two_shapes;
		bool motion;
		Mtl* group;
	};
	for(const Case& c : { Case{ "one shape", false, false, nullptr }, Case{ "two shapes", true, false, &plain },
			 Case{ "motion blur, sub-materials", false, true, &multi } })
	{
		SCOPED_TRACE(c.name);
		INode root;
		ParticleSystem* system = new ParticleSystem();
		system->particles.resize(3);
		system->particles[0].position = Point3(10.f, 0.f, 0.f);
		system->particles[1].position = Point3(0.f, 20.f, 0.f);
		system->particles[1].orientation = Quat(0.f, 0.f, s, s);
		system->particles[2].position = Point3(0.f, 0.f, 30.f);
		system->particles[2].scale = Point3(2.f, 3.f, 4.f);
		for(int i = 0; i < 3; ++i)
		{
			system->particles[i].shape = c.two_shapes && i == 2 ? &other->GetMesh() : &cube->GetMesh();
			system->particles[i].speed = Point3(0.01f * i, 0.f, 0.f);
			system->particles[i].materialIndex = i;
		}
		system->groupMaterial = c.group;
		INode* emitter = root.CreateChild("Spray");
		emitter->SetObjectRef(system);
		emitter->SetMtl(&node_mtl);
		emitter->SetNodeTM(0, translation(5.f, 0.f, 0.f));
		Scene scene;
		scene.begin();
		if(c.motion)
			scene.time.sampleStep = 80;
		scene.exportScene(&root);
		scene.update();

		const auto models = content(*scene.getRootNode());
		ASSERT_EQ(models.size(), 3u);
		std::set<const Veltra::Mesh*> meshes;
		std::vector<Veltra::SceneNodeModel*> list;
		for(auto it = scene.getRootNode()->getUIDTable().begin(); it != scene.getRootNode()->getUIDTable().end(); ++it)
			if(it->second->getNodeType() == Veltra::SceneNodeType_Model)
			{
				list.push_back(static_cast<Veltra::SceneNodeModel*>(it->second.getPointer()));
				meshes.insert(static_cast<Veltra::SceneNodeMesh*>(list.back()->geometry.getPointer())->mesh.getPointer());
			}
		EXPECT_EQ(meshes.size(), c.two_shapes ? 2u : 1u);
		const ModelContent& first = models.at("Spray");
		const ModelContent& second = models.at("Spray_model_0001");
		const ModelContent& third = models.at("Spray_model_0002");
		const size_t keys = c.motion ? 2 : 1;
		ASSERT_EQ(first.placement.size(), 3 * keys + 9);
		// At the channel positions in the world, whatever the node's transform.
		EXPECT_NEAR(first.placement[0], 10.0, 1e-5);
		EXPECT_NEAR(second.placement[1], 20.0, 1e-5);
		EXPECT_NEAR(third.placement[2], 30.0, 1e-5);
		for(int i = 0; i < 3; ++i)
			EXPECT_NEAR(third.placement[3 * keys + 4 * i], 2.0 + i, 1e-5);
		if(c.motion)
			for(int i = 0; i < 3; ++i)
			{
				const ModelContent& m = i == 0 ? first : i == 1 ? second : third;
				EXPECT_NEAR(m.placement[3] - m.placement[0], 0.01 * i * GetTicksPerFrame(), 1e-4) << i;
			}
		// The second particle turned by a quarter about z: its model's first key says so.
		Veltra::SceneNodeModel* turned = nullptr;
		for(Veltra::SceneNodeModel* model : list)
			if(model->getName().str() == "Spray_model_0001")
				turned = model;
		ASSERT_NE(turned, nullptr);
		EXPECT_NEAR(std::fabs(turned->keyframes[0].angle), M_PI / 2, 1e-4);
		EXPECT_NEAR(std::fabs(turned->keyframes[0].axis[2]), 1.0, 1e-4);

		const auto materialOf = [&](const ModelContent& m) { return m.materials.size() == 1 ? m.materials[0].substr(0, m.materials[0].find(' ')) : std::string("?"); };
		if(c.group == &multi)
		{
			EXPECT_EQ(materialOf(first), "M0");
			EXPECT_EQ(materialOf(second), "M1");
			EXPECT_EQ(materialOf(third), "Invalid_Material");
		}
		else
			for(const ModelContent* m : { &first, &second, &third })
				EXPECT_EQ(materialOf(*m), "NodeMtl");
		scene.end();
	}
	cube->DeleteThis();
	other->DeleteThis();
}

// The runner loads a fixture before the plug-in starts and prints its nodes; a fixture that is
// not JSON, or names a material it does not define, stops it with the file, line and fault.
TEST_F(SceneTraversalTest, RunnerReadsHostSceneFixtures)
{
	const std::string maxsim = std::string(VELTRA_BIN_DIR) + "/maxsim";
	const std::string plugin = std::string(VELTRA_BIN_DIR) + "/plugins/VeltraMax.so";
	const auto run = [&](const std::string& fixture, int& status) {
		const std::string out = tmp.file("maxsim.txt");
		const std::string command = "'" + maxsim + "' --scene '" + fixture + "' '" + plugin + "' > '" + out + "' 2>&1";
		status = WEXITSTATUS(std::system(command.c_str()));
		std::ifstream in(out);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	};
	int status = -1;
	std::string output = run(VELTRA_MAX_FIXTURES "/room.json", status);
	EXPECT_EQ(status, 0) << output;
	EXPECT_NE(output.find("Scene: " VELTRA_MAX_FIXTURES "/room.json\n"
						  "Left: mesh of 4 vertices, 2 faces, material Red\n"
						  "Right: mesh of 4 vertices, 2 faces, material Green\n"),
		std::string::npos)
		<< output;
	EXPECT_NE(output.find("Lamp: light on, colour 1 1 1, intensity 4e-09\n"), std::string::npos) << output;
	EXPECT_NE(output.find("Camera: camera, fov 90\n"), std::string::npos) << output;

	const struct
	{
		const char* text;
		const char* message;
	} broken[] = {
		{ "{\n  \"nodes\": [\n    { \"name\": \"A\" \n", "line 4" },
		{ "{ \"nodes\": [ { \"name\": \"A\", \"material\": \"Missing\" } ] }", "node \"A\": \"material\" names no material" },
		{ "{ \"nodes\": [ { \"name\": \"A\", \"mesh\": { \"vertices\": [[0, 0, 0]], \"faces\": [[0, 1, 2]] } } ] }",
			"node \"A\": a face corner is not a vertex index" },
		{ "{ \"nodes\": [ { \"name\": \"C\", \"camera\": {}, \"rotation\": [[1, 0, 0], [0, 1, 0]] } ] }",
			"node \"C\": \"rotation\" must be three rows of three numbers" },
		{ "{ \"nodes\": [ { \"name\": \"C\", \"camera\": {}, \"light\": {} } ] }", "node \"C\": a node holds one mesh, light or camera" },
	};
	for(const auto& b : broken)
	{
		SCOPED_TRACE(b.text);
		const std::string fixture = tmp.file("broken.json");
		std::ofstream(fixture) << b.text;
		output = run(fixture, status);
		EXPECT_EQ(status, 2);
		EXPECT_NE(output.find("maxsim: " + fixture + ": "), std::string::npos) << output;
		EXPECT_NE(output.find(b.message), std::string::npos) << output;
	}
}
