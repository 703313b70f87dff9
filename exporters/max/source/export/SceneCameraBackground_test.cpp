// The camera export (the plug-in's camera, host cameras and viewports give the SDK camera the
// thin-lens values, placement and clip planes their settings imply) and the background export.

#include "exporters/max/source/export/Scene.h"

#include "exporters/max/source/objects/CameraLens.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/plugin/ExportInterfaces.h"
#include "exporters/max/source/objects/VM_Camera.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/renderer/VM_Renderer.h"
#include "exporters/max/source/renderer/VM_Renderer_Params.h"

#include "exporters/max/fakehost/Camera.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Materials.h"
#include "exporters/max/fakehost/Window.h"

#include "sdk/Material.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

Point3 cross(const Point3& a, const Point3& b)
{
	return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A camera frame turned away from the axes: right, up, back (the camera looks along -Z), and
// the position, in host units.
Matrix3 cameraFrame(const Point3& position)
{
	const Point3 back = Point3(1.f, -2.f, 0.5f).Normalize();
	const Point3 right = cross(Point3(0.f, 0.f, 1.f), back).Normalize();
	const Point3 up = cross(back, right).Normalize();
	return Matrix3(right, up, back, position);
}

// got == want * scale, the scale taken in double precision.
void expectVector(const double* got, const Point3& want, double tolerance, const char* what, double scale = 1.0)
{
	for(int i = 0; i < 3; ++i)
		EXPECT_NEAR(got[i], want[i] * scale, tolerance) << what << " " << i;
}

class CameraBackgroundTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		SetRendApertureWidth(36.f);
		// The scene's root and camera nodes, without an SDK context; host units are centimetres.
		scene.unitScale = 0.01;
		scene.root = new Veltra::SceneNodeRoot();
		scene.camera.createNodes(scene);
	}
	void TearDown() override
	{
		scene.clear();
		INode* root = GetCOREInterface()->GetRootNode();
		while(root->NumberOfChildren() > 0)
			GetCOREInterface()->DeleteNode(root->GetChildNode(0));
	}

	// A node of a new plug-in camera at the frame.
	VM_Camera* makePluginCamera(const Matrix3& tm)
	{
		VM_Camera* camera = static_cast<VM_Camera*>(classDescriptor(16)->Create(FALSE));
		node = GetCOREInterface()->CreateObjectNode(camera);
		node->SetName("Cam01");
		node->SetNodeTM(0, tm);
		return camera;
	}

	void exportThrough(INode* camera_node)
	{
		scene.camera.setCameraNode(camera_node);
		scene.camera.flags |= Scene_Camera::DIRTY;
		scene.camera.update(scene);
	}

	Scene scene;
	INode* node = nullptr;
};

} // namespace

// Perspective plug-in cameras: the lens-to-sensor distance from the field of view or from the
// focal length and the focus distance by the thin-lens formulas, the lens radius from the focal
// length and f-number with its floor, the sensor width, exposure and lens shift.
TEST_F(CameraBackgroundTest, PerspectivePluginCamerasFollowTheThinLens)
{
	struct Case
	{
		float filmWidth; // mm
		int fovMode;
		float fov; // degrees
		float focal; // mm
		float focus; // host units (cm), manual focus
		float fNumber;
	};
	const Case cases[] = {
		{ 36.f, 0, 45.f, 0.f, 200.f, 8.f },
		{ 36.f, 1, 0.f, 50.f, 200.f, 8.f },
		{ 24.f, 0, 90.f, 0.f, 1000.f, 2.8f },
		{ 70.f, 1, 0.f, 135.f, 350.f, 1.4f },
		{ 36.f, 1, 0.f, 1.f, 500.f, 360.f }, // radius below the floor
		{ 12.f, 0, 170.f, 0.f, 50.f, 360.f },
	};
	VM_Camera* camera = makePluginCamera(cameraFrame(Point3(10.f, 20.f, 30.f)));
	IParamBlock2* pb = camera->pblock;
	for(const Case& c : cases)
	{
		pb->SetValue(cam_film_width, 0, c.filmWidth);
		pb->SetValue(cam_fov_mode, 0, c.fovMode);
		if(c.fovMode == 0)
			pb->SetValue(cam_fov, 0, c.fov);
		else
			pb->SetValue(cam_lens_focal, 0, c.focal);
		pb->SetValue(cam_manual_focus, 0, 1);
		pb->SetValue(cam_focus_distance, 0, c.focus);
		pb->SetValue(cam_f_number, 0, c.fNumber);
		pb->SetValue(cam_expose_time, 0, 250.f);
		pb->SetValue(cam_lens_shift_x, 0, 0.5f);
		pb->SetValue(cam_lens_shift_y, 0, -0.25f);
		exportThrough(node);

		const Veltra::SceneNodeCamera& cam = *scene.camera.camera;
		const double sensor = c.filmWidth * 0.001f;
		const double focus = 0.01 * c.focus;
		const double d = c.fovMode ? 1.0 / (1.0 / (c.focal * 0.001f) - 1.0 / focus) : sensor / (2.0 * std::tan(0.5 * (c.fov * 0.017453292f)));
		const double f = 1.0 / (1.0 / d + 1.0 / focus);
		SCOPED_TRACE(testing::Message() << "film " << c.filmWidth << " mode " << c.fovMode << " fov " << c.fov << " focal " << c.focal);
		EXPECT_EQ(cam.camera_type, 0);
		EXPECT_NEAR(cam.sensor_width, sensor, 1e-8);
		EXPECT_NEAR(cam.focus_distance, focus, 1e-6);
		EXPECT_NEAR(cam.lens_sensor_dist, d, 1e-6);
		EXPECT_NEAR(cam.aperture_radius, std::max(f / (2.0 * c.fNumber), 9.999999747378752e-6), 1e-8);
		EXPECT_NEAR(cam.exposure_duration, 1.0 / 250.0, 1e-9);
		EXPECT_NEAR(cam.lens_shift_right_distance, 0.5, 1e-7);
		EXPECT_NEAR(cam.lens_shift_up_distance, -0.25, 1e-7);
		EXPECT_EQ(cam.getName(), Veltra::String("Cam01"));
	}
	// The examples worked by hand: 36 mm at 45 degrees; 50 mm focused at 2 m.
	EXPECT_NEAR(lensSensorDistFromFOV(45.0 * M_PI / 180.0, 0.036), 0.036 / (2.0 * std::tan(M_PI / 8.0)), 1e-12);
	EXPECT_NEAR(lensSensorDistFromFocalLength(0.05, 2.0), 0.0512820513, 1e-9);
}

// The field of view and the focal length are read through each other in the mode that does not
// drive them: fov -> focal -> fov comes back, and the lens's field of view is that of the
// thin-lens image distance.
TEST_F(CameraBackgroundTest, FovAndFocalLengthRoundTrip)
{
	VM_Camera* camera = makePluginCamera(Matrix3());
	IParamBlock2* pb = camera->pblock;
	pb->SetValue(cam_manual_focus, 0, 1);
	pb->SetValue(cam_focus_distance, 0, 1000.f);
	for(const float fov : { 10.f, 45.f, 60.f, 120.f })
	{
		pb->SetValue(cam_fov_mode, 0, 0);
		pb->SetValue(cam_fov, 0, fov);
		const float focal = pb->GetFloat(cam_lens_focal, 0);
		pb->SetValue(cam_fov_mode, 0, 1);
		pb->SetValue(cam_lens_focal, 0, focal);
		EXPECT_NEAR(pb->GetFloat(cam_fov, 0), fov, 1e-3) << fov;
	}
	pb->SetValue(cam_lens_focal, 0, 50.f);
	const double d = 1.0 / (1.0 / 0.05 - 1.0 / 1000.0);
	EXPECT_NEAR(pb->GetFloat(cam_fov, 0), 57.29578 * 2.0 * std::atan(0.036 / (2.0 * d)), 1e-4);
}

// Orthographic and spherical plug-in cameras take the fixed values; the spherical camera keeps
// the lens of the camera node and takes its radius from it; the camera state's field of view.
TEST_F(CameraBackgroundTest, OrthographicAndSphericalPluginCameras)
{
	VM_Camera* camera = makePluginCamera(Matrix3());
	IParamBlock2* pb = camera->pblock;
	pb->SetValue(cam_autofocus, 0, 1);
	pb->SetValue(cam_type, 0, (int)CAMERA_ORTHOGRAPHIC);
	exportThrough(node);
	Veltra::SceneNodeCamera& cam = *scene.camera.camera;
	EXPECT_EQ(cam.camera_type, 1);
	EXPECT_DOUBLE_EQ(cam.aperture_radius, 0.00001);
	EXPECT_DOUBLE_EQ(cam.focus_distance, 999999.0);
	EXPECT_FALSE(cam.autofocus);

	cam.lens_sensor_dist = 0.05;
	cam.focus_distance = 2.0;
	pb->SetValue(cam_type, 0, (int)CAMERA_SPHERICAL);
	pb->SetValue(cam_f_number, 0, 4.f);
	exportThrough(node);
	EXPECT_EQ(cam.camera_type, 2);
	EXPECT_DOUBLE_EQ(cam.lens_sensor_dist, 0.05);
	EXPECT_DOUBLE_EQ(cam.focus_distance, 2.0);
	EXPECT_NEAR(cam.aperture_radius, (1.0 / (1.0 / 0.05 + 1.0 / 2.0)) / 8.0, 1e-9);

	CameraState cs;
	Interval valid = FOREVER;
	camera->EvalCameraState(0, valid, &cs);
	EXPECT_FLOAT_EQ(cs.fov, 3.0717795f);
	pb->SetValue(cam_type, 0, (int)CAMERA_PERSPECTIVE);
	pb->SetValue(cam_fov, 0, 179.f);
	camera->EvalCameraState(0, valid, &cs);
	EXPECT_FLOAT_EQ(cs.fov, 176.f * 0.017453292f);
	EXPECT_FLOAT_EQ(camera->GetFOV(0), 179.f * 0.017453292f);
}

// The focus distance: manual whatever the target; else the distance to the target over the
// length of the node's Z axis; else 100.
TEST_F(CameraBackgroundTest, FocusDistanceFromTargetOrManual)
{
	VM_Camera* camera = makePluginCamera(Matrix3());
	EXPECT_FLOAT_EQ(camera->getFocusDistance(0), 100.f);
	camera->pblock->SetValue(cam_target_distance, 0, 250.f);
	camera->pblock->SetValue(cam_targeted, 0, 1);
	ASSERT_NE(node->GetTarget(), nullptr);
	EXPECT_NEAR(camera->getFocusDistance(0), 250.f, 1e-3);
	camera->pblock->SetValue(cam_manual_focus, 0, 1);
	camera->pblock->SetValue(cam_focus_distance, 0, 42.f);
	EXPECT_FLOAT_EQ(camera->getFocusDistance(0), 42.f);
	// Switched off, the target's distance is kept.
	camera->pblock->SetValue(cam_targeted, 0, 0);
	EXPECT_EQ(node->GetTarget(), nullptr);
	EXPECT_NEAR(camera->pblock->GetFloat(cam_target_distance, 0), 250.f, 1e-3);
}

// A host camera exports its node's placement in metres, the field of view through the render
// aperture width, the focus at the target distance and, with manual clipping, section planes at
// p + d * near and p + d * far; without, both planes are disabled. The render setup's radius is
// its lens radius, and a re-export of a dirty camera marks the node 33.
TEST_F(CameraBackgroundTest, HostCameraPlacementAndClipPlanes)
{
	SimpleCamera* host_camera = new SimpleCamera();
	host_camera->state.fov = 0.9f;
	host_camera->state.tdist = 300.f;
	host_camera->state.manualClip = 1;
	host_camera->state.hither = 5.f;
	host_camera->state.yon = 800.f;
	INode* camera_node = GetCOREInterface()->CreateObjectNode(host_camera);
	const Point3 p(100.f, -50.f, 20.f);
	const Matrix3 tm = cameraFrame(p);
	camera_node->SetNodeTM(0, tm);
	scene.camera.apertureRadius = 0.02f;
	SetRendApertureWidth(24.f);
	exportThrough(camera_node);

	Veltra::SceneNodeCamera& cam = *scene.camera.camera;
	const Point3 d = -tm.GetRow(2);
	EXPECT_EQ(cam.camera_type, 0);
	ASSERT_EQ(cam.keyframes.size(), 1u);
	expectVector(cam.keyframes[0].pos, p * 0.01f, 1e-6, "position");
	expectVector(cam.forwards, d, 1e-6, "forwards");
	expectVector(cam.up, tm.GetRow(1), 1e-6, "up");
	EXPECT_NEAR(cam.sensor_width, 0.024, 1e-9);
	EXPECT_NEAR(cam.lens_sensor_dist, 0.024 / (2.0 * std::tan(0.45f)), 1e-7);
	EXPECT_NEAR(cam.focus_distance, 3.0, 1e-6);
	EXPECT_NEAR(cam.aperture_radius, 0.02, 1e-9);
	EXPECT_EQ(cam.getDirtyFlags(), 33u);

	ASSERT_TRUE(scene.camera.nearPlane && scene.camera.farPlane);
	EXPECT_TRUE(scene.camera.nearPlane->enabled);
	EXPECT_TRUE(scene.camera.farPlane->enabled);
	expectVector(scene.camera.nearPlane->point, (p + d * 5.f) * 0.01f, 1e-6, "near point");
	expectVector(scene.camera.nearPlane->normal, d, 1e-6, "near normal");
	expectVector(scene.camera.farPlane->point, (p + d * 800.f) * 0.01f, 1e-6, "far point");
	expectVector(scene.camera.farPlane->normal, -d, 1e-6, "far normal");

	// Without manual clipping both planes go off; with the f-number the radius has its floor.
	host_camera->state.manualClip = 0;
	scene.camera.apertureRadius = -1.f;
	scene.camera.fNumber = 360.f;
	exportThrough(camera_node);
	EXPECT_FALSE(scene.camera.nearPlane->enabled);
	EXPECT_FALSE(scene.camera.farPlane->enabled);
	EXPECT_DOUBLE_EQ(cam.aperture_radius, 0.0001);

	// A current record is left alone until made dirty.
	cam.setDirtyFlags(0);
	cam.focus_distance = 7.0;
	scene.camera.update(scene);
	EXPECT_EQ(cam.focus_distance, 7.0);
	EXPECT_EQ(cam.getDirtyFlags(), 0u);
}

// A plug-in camera's clip switches: a near distance of 0 puts the near plane at the camera.
TEST_F(CameraBackgroundTest, PluginCameraClipDistances)
{
	const Point3 p(1.f, 2.f, 3.f);
	VM_Camera* camera = makePluginCamera(cameraFrame(p));
	camera->pblock->SetValue(cam_near_clip_on, 0, 1);
	camera->pblock->SetValue(cam_near_clip, 0, 0.f);
	exportThrough(node);
	EXPECT_TRUE(scene.camera.nearPlane->enabled);
	EXPECT_FALSE(scene.camera.farPlane->enabled);
	expectVector(scene.camera.nearPlane->point, p * 0.01f, 1e-7, "near point");
	camera->pblock->SetValue(cam_far_clip_on, 0, 1);
	camera->pblock->SetValue(cam_far_clip, 0, 500.f);
	exportThrough(node);
	EXPECT_TRUE(scene.camera.farPlane->enabled);
	EXPECT_NEAR(scene.camera.farClip, 500.f, 1e-4);
}

// Viewports: a perspective view exports the inverse of its affine transform; a parallel one
// stands 999999 host units back along the view axis and takes its sensor from the zoom. Both
// disable the section planes; a camera node that is gone falls back to the view.
TEST_F(CameraBackgroundTest, PerspectiveAndParallelViewports)
{
	const Point3 p(30.f, 40.f, -10.f);
	const Matrix3 camera_tm = cameraFrame(p);
	ViewParams view;
	view.affineTM = Inverse(camera_tm);
	view.projType = PROJ_PERSPECTIVE;
	view.fov = 1.1f;
	view.distance = 250.f;
	scene.camera.nearPlane->enabled = true;
	scene.camera.setView(&view);
	EXPECT_FALSE(scene.camera.viewChanged(&view));
	scene.camera.flags |= Scene_Camera::DIRTY;
	scene.camera.update(scene);

	Veltra::SceneNodeCamera& cam = *scene.camera.camera;
	const Matrix3 c = Inverse(view.affineTM);
	EXPECT_EQ(cam.getName(), Veltra::String("Perspective"));
	EXPECT_EQ(cam.camera_type, 0);
	expectVector(cam.keyframes[0].pos, c.GetTrans() * 0.01f, 1e-6, "position");
	expectVector(cam.forwards, -c.GetRow(2).Normalize(), 1e-6, "forwards");
	expectVector(cam.up, c.GetRow(1).Normalize(), 1e-6, "up");
	EXPECT_NEAR(cam.lens_sensor_dist, 0.036 / (2.0 * std::tan(0.55f)), 1e-7);
	EXPECT_NEAR(cam.focus_distance, 2.5, 1e-6);
	EXPECT_FALSE(scene.camera.nearPlane->enabled);
	EXPECT_FALSE(scene.camera.farPlane->enabled);

	ViewParams parallel = view;
	parallel.projType = PROJ_PARALLEL;
	parallel.zoom = 2.f;
	EXPECT_TRUE(scene.camera.viewChanged(&parallel));
	EXPECT_TRUE(scene.camera.viewChanged(nullptr));
	scene.camera.setView(&parallel);
	scene.camera.flags |= Scene_Camera::DIRTY;
	scene.camera.update(scene);
	const Point3 d = c.GetRow(2).Normalize();
	EXPECT_EQ(cam.getName(), Veltra::String("Orthographic"));
	EXPECT_EQ(cam.camera_type, 1);
	expectVector(cam.keyframes[0].pos, c.GetTrans() + d * 999999.f, 1e-6, "position", 0.01);
	expectVector(cam.forwards, -d, 1e-6, "forwards");
	EXPECT_NEAR(cam.sensor_width, 0.01 * 2.0 * 400.0, 1e-9);
	EXPECT_DOUBLE_EQ(cam.focus_distance, 999999.0);

	// A node that no longer exists: the stored view is used.
	SimpleCamera* host_camera = new SimpleCamera();
	INode* gone = GetCOREInterface()->CreateObjectNode(host_camera);
	scene.camera.setCameraNode(gone);
	GetCOREInterface()->DeleteNode(gone);
	scene.camera.flags |= Scene_Camera::DIRTY;
	scene.camera.update(scene);
	EXPECT_EQ(cam.getName(), Veltra::String("Orthographic"));
}

namespace
{

// A map of the plug-in that builds the background itself.
class BackgroundMap : public Texmap, public VM_Texmap_Interface
{
public:
	void* GetInterface(ULONG id) override { return id == VM_TEXMAP_INTERFACE_ID ? static_cast<VM_Texmap_Interface*>(this) : nullptr; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	bool buildBackgroundMaterial(Veltra::SceneNodeBackgroundSettingsRef& background, VM_Scene_Interface&) override
	{
		background->background_material = material;
		return true;
	}
	Veltra::MaterialRef material = new Veltra::DiffuseMaterial();
};

bool isSunSky(const Veltra::SceneNodeBackgroundSettingsRef& node)
{
	return node && node->background_material && node->background_material->getType() == Veltra::Material::MaterialType_SunSky;
}

} // namespace

// Black without emitters: the default sky; the first emitter takes the choice again and leaves
// no background node; a colour: an emitting diffuse; a map that builds its own background wins;
// a deleted map is forgotten and the colour decides again.
TEST_F(CameraBackgroundTest, BackgroundsFollowColourMapAndEmitters)
{
	Scene_Background& bg = scene.background;
	bg.setBackgroundColour(Color(0.f, 0.f, 0.f));
	bg.update(scene);
	ASSERT_TRUE(isSunSky(bg.node));
	const Veltra::SunSkyMaterial& sky = static_cast<const Veltra::SunSkyMaterial&>(*bg.node->background_material);
	EXPECT_EQ(sky.model, Veltra::String("original"));
	EXPECT_EQ(sky.turbidity, 2.5);
	for(int i = 0; i < 3; ++i)
		EXPECT_NEAR(sky.sundir[i], 1.0 / std::sqrt(3.0), 1e-12);
	EXPECT_TRUE(sky.enable_sky);
	EXPECT_FALSE(sky.extra_atmospheric);
	EXPECT_EQ(scene.root->getNodeForUID(bg.node->getUID()), bg.node.getPointer());

	scene.addEmitter();
	bg.update(scene);
	EXPECT_TRUE(bg.node.isNull());

	bg.setBackgroundColour(Color(0.5f, 0.25f, 1.f));
	bg.update(scene);
	ASSERT_TRUE(bg.node);
	ASSERT_TRUE(bg.node->background_material);
	EXPECT_EQ(bg.node->background_material->getType(), Veltra::Material::MaterialType_Diffuse);
	EXPECT_TRUE(bg.node->background_material->emits());

	BackgroundMap* map = new BackgroundMap();
	bg.setEnvironmentMap(map);
	bg.update(scene);
	EXPECT_EQ(bg.node->background_material.getPointer(), map->material.getPointer());
	// Current: a second update leaves the node alone.
	bg.node->background_material = Veltra::MaterialRef();
	bg.update(scene);
	EXPECT_TRUE(bg.node->background_material.isNull());

	delete map;
	bg.flags |= 1;
	bg.validity.SetEmpty();
	bg.update(scene);
	EXPECT_EQ(bg.environmentMap, 0u);
	EXPECT_EQ(bg.node->background_material->getType(), Veltra::Material::MaterialType_Diffuse);
}

namespace
{

std::vector<std::string> logLines()
{
	return VM_LogWindow::listBox ? VM_LogWindow::listBox->lines : std::vector<std::string>();
}

// The host log's warnings (a block without a running plug-in also logs errors).
std::vector<LogRecord> warnings()
{
	std::vector<LogRecord> out;
	for(const LogRecord& r : state().log)
		if(r.type == SYSLOG_WARN)
			out.push_back(r);
	return out;
}

// The kind of aperture a camera node holds: circular, generated (blades) or image.
std::string apertureKind(const Veltra::ApertureShapeRef& shape)
{
	if(dynamic_cast<const Veltra::ApertureCircular*>(shape.getPointer()))
		return "circular";
	if(dynamic_cast<const Veltra::ApertureGenerated*>(shape.getPointer()))
		return "blades";
	if(dynamic_cast<const Veltra::ApertureImage*>(shape.getPointer()))
		return "image";
	return "none";
}

} // namespace

// Apertures from the render setup (host cameras, the viewport) and from the plug-in's camera:
// circular, blades, an image with a file; an image map without one warns (a host dialog for the
// render setup, a log line for the camera) and falls back to a circle. Diffraction on takes the
// obstacle map's file, off empties the path.
TEST_F(CameraBackgroundTest, AperturesAndObstacleMaps)
{
	VM_Renderer renderer;
	IParamBlock2* rp = renderer.getParamBlock();
	ASSERT_NE(rp, nullptr);
	BitmapTex* image = new BitmapTex();
	image->SetMapName("/maps/aperture.png");
	BitmapTex* no_file = new BitmapTex();
	BitmapTex* obstacle = new BitmapTex();
	obstacle->SetMapName("/maps/obstacle.png");
	VM_Camera* camera = makePluginCamera(Matrix3());
	IParamBlock2* cp = camera->pblock;
	VM_LogWindow::show(true);

	struct Case
	{
		int shape;
		BitmapTex* map;
		const char* kind;
		bool warns;
	};
	const Case cases[] = { { 0, nullptr, "circular", false }, { 1, nullptr, "blades", false }, { 2, image, "image", false },
		{ 2, no_file, "circular", true } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.shape);
		state().log.clear();
		rp->SetValue(aperture_shape, 0, c.shape);
		rp->SetValue(aperture_shape_image, 0, (ReferenceTarget*)c.map);
		scene.camera.loadRenderSettings(rp, scene);
		EXPECT_EQ(apertureKind(scene.camera.aperture), c.kind);
		const std::vector<LogRecord> warned = warnings();
		ASSERT_EQ(warned.size(), c.warns ? 1u : 0u);
		if(c.warns)
		{
			EXPECT_TRUE(warned[0].dialogue);
			EXPECT_EQ(warned[0].title, "VeltraMax Warning");
			EXPECT_EQ(warned[0].text, "Bitmap for aperture diffraction is incorrect.\nPlease use texture node. Using circular aperture.");
		}

		const size_t lines_before = logLines().size();
		cp->SetValue(cam_aperture_shape, 0, c.shape);
		cp->SetValue(cam_aperture_shape_image, 0, (ReferenceTarget*)c.map);
		exportThrough(node);
		EXPECT_EQ(apertureKind(scene.camera.camera->aperture_shape), c.kind);
		const std::vector<std::string> lines = logLines();
		ASSERT_EQ(lines.size(), lines_before + (c.warns ? 1 : 0));
		if(c.warns)
		{
			EXPECT_EQ(lines.back(), "Warning: Bitmap for aperture diffraction is incorrect. Please use texture node. Using circular aperture.");
		}
	}
	const Veltra::ApertureGenerated* blades = nullptr;
	rp->SetValue(aperture_shape, 0, 1);
	rp->SetValue(num_blades, 0, 7);
	scene.camera.loadRenderSettings(rp, scene);
	blades = dynamic_cast<const Veltra::ApertureGenerated*>(scene.camera.aperture.getPointer());
	ASSERT_NE(blades, nullptr);
	EXPECT_EQ(blades->num_blades, 7);
	// A shape the block does not know leaves the aperture as it was.
	rp->SetValue(aperture_shape, 0, 5);
	scene.camera.loadRenderSettings(rp, scene);
	EXPECT_EQ(scene.camera.aperture.getPointer(), blades);

	rp->SetValue(aperture_diffraction, 0, 1);
	rp->SetValue(obstacle_map, 0, (ReferenceTarget*)obstacle);
	scene.camera.loadRenderSettings(rp, scene);
	EXPECT_EQ(scene.camera.obstacleMap, "/maps/obstacle.png");
	rp->SetValue(aperture_diffraction, 0, 0);
	scene.camera.loadRenderSettings(rp, scene);
	EXPECT_EQ(scene.camera.obstacleMap, "");

	cp->SetValue(cam_aperture_diffraction, 0, 1);
	cp->SetValue(cam_obstacle_map, 0, (ReferenceTarget*)obstacle);
	exportThrough(node);
	EXPECT_EQ(std::string(scene.camera.camera->obstacle_map.str()), "/maps/obstacle.png");
	// Off: the record's path is emptied, the node's is left as it was.
	cp->SetValue(cam_aperture_diffraction, 0, 0);
	exportThrough(node);
	EXPECT_EQ(scene.camera.obstacleMap, "");
	EXPECT_EQ(std::string(scene.camera.camera->obstacle_map.str()), "/maps/obstacle.png");
	VM_LogWindow::close();
}

// The sun's node is excluded from the geometry; a different sun gives the first one back.
TEST_F(CameraBackgroundTest, SunNodeIsExcluded)
{
	INode first, second;
	scene.nodeMap.emplace(first.GetHandle(), Scene_Node());
	scene.nodeMap.emplace(second.GetHandle(), Scene_Node());
	auto excluded = [&](INode& n) { return (scene.nodeMap.at(n.GetHandle()).flags & Scene_Node::EXCLUDED) != 0; };
	scene.setSunNode(nullptr);
	EXPECT_FALSE(excluded(first));
	scene.setSunNode(&first);
	EXPECT_TRUE(excluded(first));
	scene.setSunNode(&first);
	EXPECT_TRUE(excluded(first));
	scene.setSunNode(&second);
	EXPECT_FALSE(excluded(first));
	EXPECT_TRUE(excluded(second));
	EXPECT_EQ(scene.background.sunNode, second.GetHandle());
	scene.nodeMap.clear();
}

// A render camera node whose object is not a camera: the camera keeps its values, the record
// stays dirty and is not made current.
TEST_F(CameraBackgroundTest, NodeWithoutCameraLeavesTheCamera)
{
	TriObject* mesh = new TriObject();
	INode* mesh_node = GetCOREInterface()->CreateObjectNode(mesh);
	scene.camera.camera->focus_distance = 7.0;
	exportThrough(mesh_node);
	EXPECT_EQ(scene.camera.camera->focus_distance, 7.0);
	EXPECT_TRUE(scene.camera.flags & Scene_Camera::DIRTY);
	EXPECT_FALSE(scene.camera.flags & Scene_Camera::EXPORTED);
	EXPECT_TRUE(scene.camera.validity.Empty());
}
