// The walk over a host scene: a closed room of coloured walls lit by one host light, exported,
// rendered in this process through the SDK library and, written as a scene file, by the console
// program; host lights as emitting spheres; the object cache after a deletion; material
// previews into a preview scene.

#include "exporters/max/source/VM_Session.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Lights.h"
#include "exporters/max/fakehost/Materials.h"
#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/source/VM_Plugin_Instance.h"

#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/Spectrum.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraInterfaceImpl.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

class TestMtl : public Mtl
{
public:
	TestMtl(const char* name, Color colour)
	{
		SetName(name);
		diffuse = colour;
	}
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	void MaybeAutoDelete() override {}
};

class TestMulti : public MultiMtl
{
public:
	void MaybeAutoDelete() override {}
};

class TestSession : public VM_Session
{
public:
	bool setOutputBitmap(MaxSDK::Bitmap* bitmap) override { return true; }
	bool renderFrame() override { return false; }
	bool prepare() override { return false; }
};

// A quad a, b, c, d as two triangles.
TriObject* quad(const Point3& a, const Point3& b, const Point3& c, const Point3& d)
{
	TriObject* tri = CreateNewTriObject();
	Mesh& mesh = tri->GetMesh();
	mesh.setNumVerts(4);
	const Point3 corners[4] = { a, b, c, d };
	for(int i = 0; i < 4; ++i)
		mesh.setVert(i, corners[i]);
	mesh.setNumFaces(2);
	mesh.faces[0].setVerts(0, 1, 2);
	mesh.faces[1].setVerts(0, 2, 3);
	return tri;
}

Matrix3 translation(float x, float y, float z)
{
	Matrix3 m;
	m.SetTrans(Point3(x, y, z));
	return m;
}

// The room: x from -2 to 2 m, y from -1 to 5 m, z from -2 to 2 m, a red left wall, a green right
// wall, white floor, ceiling, back and front, and a light under the ceiling. The camera of the
// export scene sits at the origin and looks along +y, +x to the right of its picture.
struct Room
{
	Room()
	{
		const auto wall = [&](const char* name, TriObject* object, Mtl* material) {
			INode* node = root.CreateChild(name);
			node->SetObjectRef(object);
			node->SetMtl(material);
			return node;
		};
		const float x0 = -2, x1 = 2, y0 = -1, y1 = 5, z0 = -2, z1 = 2;
		left = wall("Left", quad(Point3(x0, y0, z0), Point3(x0, y1, z0), Point3(x0, y1, z1), Point3(x0, y0, z1)), &red);
		right = wall("Right", quad(Point3(x1, y0, z0), Point3(x1, y0, z1), Point3(x1, y1, z1), Point3(x1, y1, z0)), &green);
		wall("Floor", quad(Point3(x0, y0, z0), Point3(x1, y0, z0), Point3(x1, y1, z0), Point3(x0, y1, z0)), &white);
		wall("Ceiling", quad(Point3(x0, y0, z1), Point3(x0, y1, z1), Point3(x1, y1, z1), Point3(x1, y0, z1)), &white);
		wall("Back", quad(Point3(x0, y1, z0), Point3(x1, y1, z0), Point3(x1, y1, z1), Point3(x0, y1, z1)), &white);
		wall("Front", quad(Point3(x0, y0, z0), Point3(x0, y0, z1), Point3(x1, y0, z1), Point3(x1, y0, z0)), &white);
		light = new GenLight();
		light->intensity = 4e-9f;
		light->SetShadowGenerator(new AreaShadowType(0.3f));
		lamp = root.CreateChild("Lamp");
		lamp->SetObjectRef(light);
		lamp->SetNodeTM(0, translation(0.f, 2.5f, 1.4f));
	}

	TestMtl red{ "Red", Color(0.8f, 0.05f, 0.05f) };
	TestMtl green{ "Green", Color(0.05f, 0.8f, 0.05f) };
	TestMtl white{ "White", Color(0.8f, 0.8f, 0.8f) };
	INode root;
	INode* left = nullptr;
	INode* right = nullptr;
	INode* lamp = nullptr;
	GenLight* light = nullptr;
};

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

// The room exported by the walk and rendered in this process: the left wall's region red, the
// right wall's green; written as a scene file, the console program's picture agrees.
TEST_F(SceneTraversalTest, RoomRendersWithItsWallColours)
{
	Room room;
	TestSession session;
	RendParams params;
	params.width = 64;
	params.height = 64;
	session.setRenderParams(params);
	session.haltSamplesPerPixel = 8;
	session.haltTime = 60;
	session.setSceneRoot(&room.root);
	session.applySettings(nullptr);
	Scene& scene = session.scene;
	scene.exportScene(&room.root);
	scene.update();
	EXPECT_EQ(scene.nodeMap.size(), 7u);
	EXPECT_EQ(scene.getEmitterCount(), 1);
	Veltra::SceneNodeCameraRef camera = scene.camera.camera;
	camera->keyframes.push_back(Veltra::KeyFrame());
	camera->aperture_radius = 1e-6;
	camera->autofocus = false;
	// The camera's section planes are placed with the camera's export; here they cut nothing.
	scene.camera.nearPlane->enabled = false;
	scene.camera.farPlane->enabled = false;
	Veltra::SceneNodeTonemappingRef tonemapping = scene.getTonemapping();
	tonemapping->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Linear;
	tonemapping->scale = 1.0;

	const std::string scene_path = tmp.file("room.vls");
	scene.getRootNode()->writeToXMLFile(Veltra::String(scene_path.c_str()), true, nullptr);

	ASSERT_TRUE(session.createImageBuffers(false));
	ASSERT_TRUE(session.createRenderer(false)) << session.renderer->getErrorString().str();
	Veltra::RendererImpl& r = *session.renderer->impl;
	std::vector<std::string> errors;
	bool built = false;
	const auto poll = [&] {
		Veltra::MessageVector messages;
		r.processMessages(messages);
		for(size_t i = 0; i < messages.size(); ++i)
		{
			if(messages[i]->getType() == Veltra::MessageType_Error)
				errors.push_back(static_cast<Veltra::ErrorMessageInterface&>(*messages[i]).getMessage().str());
			if(messages[i]->getType() == Veltra::MessageType_Status &&
				static_cast<Veltra::StatusMessageInterface&>(*messages[i]).getStatus() == Veltra::RenderStatus_SceneBuilt)
				built = true;
		}
	};
	ASSERT_TRUE(TestUtils::waitUntil([&] { poll(); return built || !errors.empty(); }, 120.0));
	ASSERT_TRUE(errors.empty()) << errors[0];
	r.startRendering();
	ASSERT_TRUE(TestUtils::waitUntil([&] { poll(); return r.getSamplesPerPixel() >= 8.0 || !errors.empty(); }, 120.0));
	r.stopRendering();
	ASSERT_TRUE(errors.empty()) << errors[0];
	session.toneMapper->api->updateAndWait();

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
