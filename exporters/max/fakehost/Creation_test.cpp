// Viewports: snapping on the construction plane, camera views.

#include "exporters/max/fakehost/Camera.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Creation.h"

#include <gtest/gtest.h>

using namespace MaxSDK;

// A mouse point lands on the world's XY plane (screen y down), on the grid while snapping.
TEST(Viewport, SnapPointOnTheConstructionPlane)
{
	ViewExp vpt;
	vpt.unitsPerPixel = 2.f;
	IPoint2 out;
	EXPECT_EQ(vpt.SnapPoint(IPoint2(3, 4), out), Point3(6.f, -8.f, 0.f));
	vpt.snap = true;
	vpt.gridSpacing = 5.f;
	EXPECT_EQ(vpt.SnapPoint(IPoint2(3, 4), out), Point3(5.f, -10.f, 0.f));
}

// A camera view takes the camera node's inverse transform and its state.
TEST(Viewport, CameraViewFollowsTheCamera)
{
	state().reset();
	SimpleCamera* camera = new SimpleCamera();
	camera->state.fov = 0.5f;
	camera->state.isOrtho = TRUE;
	camera->state.tdist = 42.f;
	INode* node = GetCOREInterface()->CreateObjectNode(camera);
	Matrix3 tm;
	tm.SetTrans(Point3(1.f, 2.f, 3.f));
	node->SetNodeTM(0, tm);
	ViewExp vpt;
	EXPECT_EQ(vpt.GetViewType(), VIEW_PERSP_USER);
	EXPECT_EQ(vpt.GetViewCamera(), nullptr);
	vpt.setViewCamera(node, 0);
	EXPECT_EQ(vpt.GetViewType(), VIEW_CAMERA);
	EXPECT_EQ(vpt.GetViewCamera(), node);
	EXPECT_EQ(vpt.view.affineTM.GetTrans(), Point3(-1.f, -2.f, -3.f));
	EXPECT_EQ(vpt.view.projType, PROJ_PARALLEL);
	EXPECT_FALSE(vpt.IsPerspView());
	EXPECT_EQ(vpt.view.fov, 0.5f);
	EXPECT_EQ(vpt.view.distance, 42.f);
	GetCOREInterface()->DeleteNode(node);
}
