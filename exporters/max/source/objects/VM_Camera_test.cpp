// The plug-in's camera in the host: creation by mouse, targets, the camera requests.

#include "exporters/max/source/objects/VM_Camera.h"

#include "exporters/max/source/plugin/ClassRegistry.h"

#include "exporters/max/fakehost/Core.h"

#include <gtest/gtest.h>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

class CameraObjectTest : public testing::Test
{
protected:
	void SetUp() override { state().reset(); }
	void TearDown() override
	{
		INode* root = GetCOREInterface()->GetRootNode();
		while(root->NumberOfChildren() > 0)
			GetCOREInterface()->DeleteNode(root->GetChildNode(0));
	}
};

INode* createByDrag(ViewExp& vpt, IPoint2 from, IPoint2 to)
{
	return runMouseCreation(classDescriptor(16), vpt,
		{ { MOUSE_POINT, from }, { MOUSE_MOVE, IPoint2((from.x + to.x) / 2, (from.y + to.y) / 2) }, { MOUSE_MOVE, to }, { MOUSE_POINT, to } });
}

} // namespace

// Two clicks: a drag shorter than a unit leaves the camera untargeted; a longer one makes a
// ".Target" node at the release point that the camera looks at. The camera takes the camera
// wire colour; with snapping the points fall on the grid. An abort deletes the camera.
TEST_F(CameraObjectTest, CreationByTwoClicks)
{
	ViewExp vpt;
	INode* short_drag = createByDrag(vpt, IPoint2(10, 10), IPoint2(10, 10));
	ASSERT_NE(short_drag, nullptr);
	VM_Camera* camera = dynamic_cast<VM_Camera*>(short_drag->GetObjectRef());
	ASSERT_NE(camera, nullptr);
	EXPECT_EQ(camera->pblock->GetInt(cam_targeted), 0);
	EXPECT_EQ(short_drag->GetTarget(), nullptr);
	EXPECT_EQ(short_drag->GetNodeTM(0).GetTrans(), Point3(10.f, -10.f, 0.f));
	const Color c = GetUIColor(30);
	EXPECT_EQ(short_drag->GetWireColor(), (DWORD)(uint8_t)(c.r * 255.f) | ((DWORD)(uint8_t)(c.g * 255.f) << 8) | ((DWORD)(uint8_t)(c.b * 255.f) << 16));
	EXPECT_EQ(std::string(short_drag->GetName()).rfind("VM_Camera_", 0), 0u);

	vpt.snap = true;
	vpt.gridSpacing = 10.f;
	INode* long_drag = createByDrag(vpt, IPoint2(-2, 3), IPoint2(48, -33));
	ASSERT_NE(long_drag, nullptr);
	INode* target = long_drag->GetTarget();
	ASSERT_NE(target, nullptr);
	EXPECT_EQ(std::string(target->GetName()), std::string(long_drag->GetName()) + ".Target");
	EXPECT_EQ(long_drag->GetNodeTM(0).GetTrans(), Point3(0.f, 0.f, 0.f));
	EXPECT_EQ(target->GetNodeTM(0).GetTrans(), Point3(50.f, 30.f, 0.f));
	// The camera looks at the target: its -Z points there.
	const Matrix3 tm = long_drag->GetNodeTM(0);
	const Point3 towards = (target->GetNodeTM(0).GetTrans() - tm.GetTrans()).Normalize();
	EXPECT_LT((-tm.GetRow(2).Normalize() - towards).Length(), 1e-5f);
	VM_Camera* targeted = dynamic_cast<VM_Camera*>(long_drag->GetObjectRef());
	EXPECT_NEAR(targeted->getFocusDistance(0), std::sqrt(50.f * 50.f + 30.f * 30.f), 1e-3);

	// Targeting off and on again keeps the distance.
	targeted->pblock->SetValue(cam_targeted, 0, 0);
	EXPECT_NEAR(targeted->pblock->GetFloat(cam_target_distance, 0), std::sqrt(3400.f), 1e-3);
	targeted->pblock->SetValue(cam_targeted, 0, 1);
	ASSERT_NE(long_drag->GetTarget(), nullptr);
	EXPECT_NEAR(targeted->getFocusDistance(0), std::sqrt(3400.f), 1e-3);

	const int before = GetCOREInterface()->GetRootNode()->NumberOfChildren();
	EXPECT_EQ(runMouseCreation(classDescriptor(16), vpt, { { MOUSE_POINT, IPoint2(0, 0) }, { MOUSE_ABORT, IPoint2(0, 0) } }), nullptr);
	EXPECT_EQ(GetCOREInterface()->GetRootNode()->NumberOfChildren(), before + 1); // the target node stays
}

// The camera requests: orthographic on and back to the type it had, the field of view in
// radians, the target distance.
TEST_F(CameraObjectTest, CameraRequests)
{
	VM_Camera camera;
	IParamBlock2* pb = camera.pblock;
	pb->SetValue(cam_type, 0, (int)CAMERA_SPHERICAL);
	camera.SetOrtho(TRUE);
	EXPECT_TRUE(camera.IsOrtho());
	camera.SetOrtho(FALSE);
	EXPECT_EQ(pb->GetInt(cam_type), (int)CAMERA_SPHERICAL);
	EXPECT_FLOAT_EQ(camera.GetFOV(0), 3.0717795f);
	pb->SetValue(cam_type, 0, (int)CAMERA_PERSPECTIVE);
	camera.SetFOV(0, 1.f);
	EXPECT_NEAR(pb->GetFloat(cam_fov), 57.29578f, 1e-4);
	camera.SetTDist(0, 12.f);
	EXPECT_FLOAT_EQ(camera.GetTDist(0), 12.f);
	pb->SetValue(cam_far_clip_on, 0, 1);
	EXPECT_EQ(camera.GetManualClip(), 1);
	// Depth of field: H = f^2 * 4.5454545 / (2 n); no far limit while H <= focus.
	pb->SetValue(cam_lens_focal, 0, 50.f);
	pb->SetValue(cam_fov_mode, 0, 1);
	pb->SetValue(cam_f_number, 0, 8.f);
	camera.SetTDist(0, 100.f);
	float near_limit = -1.f, far_limit = -1.f;
	ASSERT_TRUE(camera.getDepthOfFieldLimits(0, near_limit, far_limit));
	const float h = 50.f * 50.f * (4.5454545f / 16.f);
	EXPECT_FLOAT_EQ(near_limit, 100.f * h / (100.f + h));
	EXPECT_FLOAT_EQ(far_limit, 100.f * h / (h - 100.f));
	camera.SetTDist(0, 2000.f);
	ASSERT_TRUE(camera.getDepthOfFieldLimits(0, near_limit, far_limit));
	EXPECT_EQ(far_limit, 0.f);
	pb->SetValue(cam_type, 0, (int)CAMERA_ORTHOGRAPHIC);
	EXPECT_FALSE(camera.getDepthOfFieldLimits(0, near_limit, far_limit));
}

namespace
{

size_t countLines(const GraphicsWindow& gw, int ui_colour = -1)
{
	size_t n = 0;
	for(const GraphicsWindow::Drawn& d : gw.drawn)
		if(!d.marker && (ui_colour < 0 || (d.colour.r == GetUIColor(ui_colour).r && d.colour.g == GetUIColor(ui_colour).g &&
			d.colour.b == GetUIColor(ui_colour).b)))
			++n;
	return n;
}

} // namespace

// Drawing: the marker, four frustum lines and a 4 x 4 grid at the target distance; the near
// depth-of-field grid (no far one while the hyperfocal distance is short of the focus); clip
// rectangles with their diagonals; the colour by frozen and selected. Picking hits drawn lines
// only; the boxes hold the frustum.
TEST_F(CameraObjectTest, DrawingHitTestsAndBoxes)
{
	SetRendImageAspect(2.f);
	VM_Camera* camera = static_cast<VM_Camera*>(classDescriptor(16)->Create(FALSE));
	INode* node = GetCOREInterface()->CreateObjectNode(camera);
	IParamBlock2* pb = camera->pblock;
	pb->SetValue(cam_fov, 0, 90.f);
	pb->SetValue(cam_manual_focus, 0, 1);
	pb->SetValue(cam_focus_distance, 0, 100.f);
	pb->SetValue(cam_display_depth, 0, 0);
	GraphicsWindow gw;
	ViewExp vpt;
	vpt.gw = &gw;

	camera->Display(0, node, &vpt, 0);
	ASSERT_FALSE(gw.drawn.empty());
	EXPECT_TRUE(gw.drawn[0].marker);
	EXPECT_EQ(countLines(gw), 14u);
	EXPECT_EQ(countLines(gw, 30), 14u);

	gw.drawn.clear();
	pb->SetValue(cam_display_depth, 0, 1);
	camera->Display(0, node, &vpt, 0);
	EXPECT_EQ(countLines(gw), 24u);
	EXPECT_EQ(countLines(gw, 31), 10u);

	gw.drawn.clear();
	pb->SetValue(cam_display_depth, 0, 0);
	pb->SetValue(cam_display_clipping, 0, 1);
	pb->SetValue(cam_near_clip_on, 0, 1);
	pb->SetValue(cam_near_clip, 0, 10.f);
	pb->SetValue(cam_far_clip_on, 0, 1);
	pb->SetValue(cam_far_clip, 0, 500.f);
	camera->Display(0, node, &vpt, 0);
	EXPECT_EQ(countLines(gw, 50), 6u);
	pb->SetValue(cam_display_clipping, 0, 0);

	gw.drawn.clear();
	node->Select(TRUE);
	camera->Display(0, node, &vpt, 0);
	EXPECT_EQ(countLines(gw, 0), 14u);
	gw.drawn.clear();
	node->Freeze(TRUE);
	camera->Display(0, node, &vpt, 0);
	EXPECT_EQ(countLines(gw, 2), 14u);

	// Seen from the top, the grid at 100 spans x -100..100 and y -50..50.
	gw.drawn.clear();
	HitRegion on_grid{ Point3(50.f, 0.f, 0.f), 1.f }, between{ Point3(25.f, 40.f, 0.f), 1.f }, outside{ Point3(200.f, 200.f, 0.f), 1.f };
	EXPECT_EQ(camera->HitTest(0, node, 0, 0, 0, &on_grid, &vpt), 1);
	EXPECT_EQ(camera->HitTest(0, node, 0, 0, 0, &between, &vpt), 0);
	EXPECT_EQ(camera->HitTest(0, node, 0, 0, 0, &outside, &vpt), 0);
	EXPECT_TRUE(gw.drawn.empty());

	Box3 local, world;
	camera->GetLocalBoundBox(0, node, &vpt, local);
	EXPECT_EQ(local.pmin, Point3(-100.f, -50.f, -100.f));
	EXPECT_EQ(local.pmax, Point3(100.f, 50.f, 0.f));
	Matrix3 moved;
	moved.SetTrans(Point3(10.f, 0.f, 0.f));
	node->SetNodeTM(0, moved);
	camera->GetWorldBoundBox(0, node, &vpt, world);
	EXPECT_EQ(world.pmin, Point3(-90.f, -50.f, -100.f));

	// The object state carries the lens shift.
	pb->SetValue(cam_lens_shift_x, 0, 2.f);
	pb->SetValue(cam_lens_shift_y, 0, -1.f);
	const ObjectState os = camera->Eval(0);
	ASSERT_TRUE(os.hasTM);
	EXPECT_EQ(os.tm.GetRow(2), Point3(0.2f, -0.1f, 1.f));
	EXPECT_EQ(os.tm.GetRow(0), Point3(1.f, 0.f, 0.f));
	SetRendImageAspect(4.f / 3.f);
}

// The panel: "Parameters", the type's rollout, "Aperture" and "Tone mapping"; a change of type
// puts that type's rollout in place; controls follow the block, the field of view follows the
// focal length in focal mode, and switches enable what they drive. Dropping the caches shows
// the derived lens control again. Closing the panel removes the rollouts.
TEST_F(CameraObjectTest, RolloutsFollowTheType)
{
	VM_Camera camera;
	IParamBlock2* pb = camera.pblock;
	camera.BeginEditParams(GetCOREInterface(), 0, nullptr);
	auto dialogs = [] {
		std::vector<std::pair<int, std::string>> out;
		for(IParamMap2* m : commandPanelRollouts())
			out.emplace_back(m->GetDialogID(), m->GetTitle());
		return out;
	};
	typedef std::vector<std::pair<int, std::string>> Dialogs;
	EXPECT_EQ(dialogs(), (Dialogs{ { 130, "Parameters" }, { 132, "Perspective" }, { 129, "Aperture" }, { 134, "Tone mapping" } }));
	IParamMap2* general = camera.rollout(0);
	ASSERT_NE(general->control(590), nullptr);
	EXPECT_EQ(general->control(590)->text, "perspective");
	EXPECT_TRUE(general->control(606)->checked);
	EXPECT_EQ(camera.rollout(2)->control(540)->text, "Circular");
	// White point and tone mapping (map 3): the white balance's items, the override switch
	// enabling the film ISO and the EV adjustment.
	IParamMap2* tone = camera.rollout(3);
	ASSERT_NE(tone, nullptr);
	ASSERT_NE(tone->control(1009), nullptr);
	EXPECT_EQ(tone->control(1009)->text, "D65");
	EXPECT_FALSE(tone->control(939)->enabled);
	EXPECT_FALSE(tone->control(933)->enabled);
	pb->SetValue(cam_tone_override_on, 0, 1);
	EXPECT_TRUE(tone->control(939)->enabled);
	EXPECT_TRUE(tone->control(933)->enabled);

	pb->SetValue(cam_type, 0, (int)CAMERA_ORTHOGRAPHIC);
	EXPECT_EQ(dialogs(), (Dialogs{ { 130, "Parameters" }, { 131, "Orthographic" }, { 129, "Aperture" }, { 134, "Tone mapping" } }));
	EXPECT_EQ(general->control(590)->text, "orthographic");
	pb->SetValue(cam_type, 0, (int)CAMERA_SPHERICAL);
	EXPECT_EQ(dialogs()[1], std::make_pair(133, std::string("Spherical")));
	pb->SetValue(cam_type, 0, (int)CAMERA_PERSPECTIVE);

	IParamMap2* lens = camera.rollout(1);
	EXPECT_FALSE(lens->control(714)->enabled);
	pb->SetValue(cam_manual_focus, 0, 1);
	EXPECT_TRUE(lens->control(714)->enabled);
	EXPECT_TRUE(lens->control(1012)->checked);
	EXPECT_FALSE(lens->control(1013)->checked);
	pb->SetValue(cam_fov_mode, 0, 1);
	EXPECT_TRUE(lens->control(1013)->checked);
	pb->SetValue(cam_lens_focal, 0, 50.f);
	EXPECT_FLOAT_EQ(lens->control(655)->value, pb->GetFloat(cam_fov));
	EXPECT_NEAR(lens->control(655)->value, 2.f * std::atan(18.f / 50.f) * 57.29578f, 0.1f);
	EXPECT_FALSE(camera.rollout(2)->control(767)->enabled);
	pb->SetValue(cam_aperture_diffraction, 0, 1);
	EXPECT_TRUE(camera.rollout(2)->control(767)->enabled);

	// The focal length drives: the field of view's control, shown stale, is shown again when the
	// host drops the caches.
	lens = camera.rollout(1);
	lens->control(655)->value = -1.f;
	camera.FreeCaches();
	EXPECT_FLOAT_EQ(lens->control(655)->value, pb->GetFloat(cam_fov));

	camera.EndEditParams(GetCOREInterface(), 0, nullptr);
	EXPECT_TRUE(commandPanelRollouts().empty());
}
