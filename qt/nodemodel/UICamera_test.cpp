// Camera nodes read by the scene parser, taken into UI cameras and written back, write the same
// camera except for the keyframes, which are cut to the first with its rotation reset.

#include "qt/nodemodel/UICamera.h"

#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/NodeModelTestUtils.h"
#include "sdk/ApertureShape.h"
#include "sdk/SceneNodeCamera.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

using namespace Veltra;
using GuiTest::writtenXML;

namespace
{

// The axis (0.6, 0.8, 0) has length 1 and differs from the z axis that writeToSceneNode sets, so a
// rotation that was not reset can be told from one that was. The matrix is a quarter turn about z,
// not the identity.
KeyFrame keyframe(double t, double angle)
{
	KeyFrame k;
	k.pos[0] = 1 + t;
	k.pos[1] = -2;
	k.pos[2] = 0.5 * t;
	k.time = t;
	k.axis[0] = 0.6;
	k.axis[1] = 0.8;
	k.axis[2] = 0;
	k.angle = angle;
	const double m[9] = { 0, 1, 0, -1, 0, 0, 0, 0, 1 };
	for(int i = 0; i < 9; ++i)
		k.matrix[i] = m[i];
	return k;
}

// Builds camera nodes with known values in their fields and can pass them through the scene writer
// and parser. The files the nodes name live in a temporary directory that belongs to each test.
class UICameraTest : public testing::Test
{
protected:
	UICameraTest()
	{
		// These stand behind the obstacle map path and the image aperture path; the single byte
		// makes the files exist but is no image.
		std::ofstream(dir.file("obstacle.png")) << "x";
		std::ofstream(dir.file("aperture.png")) << "x";
	}

	// With three keyframes the times are 0, 0.5 and 1 and pos[0] is 1, 1.5 and 2, so keeping any
	// but the first would show. The aperture is stored as passed, not cloned.
	Reference<SceneNodeCamera> makeCamera(int type, const ApertureShapeRef& aperture, int num_keyframes)
	{
		Reference<SceneNodeCamera> c = new SceneNodeCamera();
		c->setUID(SceneNodeUID(4));
		c->setName(String("Shot cam"));
		c->aperture_radius = 0.0125;
		c->focus_distance = 3.5;
		// The widths differ by type, so a value that lands in the wrong one of the UI camera's two
		// fields does not go unnoticed.
		c->sensor_width = type == SceneNodeCamera::CameraType_Orthographic ? 20 : 0.024;
		c->lens_sensor_dist = 0.05;
		c->exposure_duration = 0.01;
		c->lens_shift_up_distance = 0.001;
		c->lens_shift_right_distance = -0.002;
		c->world_time = 1.5;
		c->autofocus = false;
		c->obstacle_map = String(dir.file("obstacle.png"));
		c->aperture_shape = aperture;
		for(int i = 0; i < num_keyframes; ++i)
			c->keyframes.push_back(keyframe(i * 0.5, 0.25 + i));
		// Two unit vectors at right angles: 0.6 * 0.8 + 0.8 * -0.6 = 0.
		const double up[3] = { 0, 0.6, 0.8 }, forwards[3] = { 0, 0.8, -0.6 };
		for(int i = 0; i < 3; ++i)
		{
			c->up[i] = up[i];
			c->forwards[i] = forwards[i];
		}
		c->camera_type = type;
		return c;
	}

	// The node as the scene parser reads it back from its own text.
	SceneNodeRef parsed(const SceneNodeRef& node)
	{
		const std::vector<SceneNodeRef> nodes = GuiTest::parseSceneData(writtenXML(node), dir.path());
		// This throws because gtest's fatal assertions only work in functions returning void, and
		// a non-fatal one would go on to nodes[0] of a list that may be empty.
		if(nodes.size() != 1 || nodes[0]->getNodeType() != SceneNodeType_Camera)
			throw std::runtime_error("expected one camera");
		return nodes[0];
	}

	// As a member it is constructed before the constructor's body runs, which already writes files
	// into it.
	GuiTest::TempDir dir;
};

} // namespace


TEST_F(UICameraTest, CamerasOfEveryTypeAndApertureComeBackWithOneKeyframe)
{
	// These shapes serve all three camera types, so the cameras below get clones of them.
	const std::pair<const char*, ApertureShapeRef> apertures[] = {
		{ "circular", new ApertureCircular() },
		{ "generated", new ApertureGenerated(6, 0.1, 2.5, 0.3) },
		{ "image", new ApertureImage(String(dir.file("aperture.png"))) },
	};
	for(int type : { 0, 1, 2 })
		for(const auto& [aperture_name, aperture] : apertures)
		{
			SCOPED_TRACE("camera type " + std::to_string(type) + ", " + aperture_name + " aperture");
			// The source takes the way of a loaded scene, through text and parser, and arrives
			// with three keyframes.
			const SceneNodeRef source = parsed(makeCamera(type, aperture->clone(), 3));

			UICamera ui;
			ui.readFromSceneNode(source);
			EXPECT_EQ(ui.getType(), 2);
			EXPECT_EQ(ui.cameraType, type);
			EXPECT_EQ(ui.keyframes.size(), 3u);

			// Into a new node: everything written comes from the UI camera.
			Reference<SceneNodeCamera> target = new SceneNodeCamera();
			// The write leaves the UID alone, so the target is given the same 4 that makeCamera
			// gives the expected node.
			target->setUID(SceneNodeUID(4));
			ui.writeToSceneNode(target);

			// One keyframe made with i = 0 equals the first of the source's three. Only its
			// rotation is then changed, to angle 0 about z.
			Reference<SceneNodeCamera> expected = makeCamera(type, aperture->clone(), 1);
			expected->keyframes[0].axis[0] = 0;
			expected->keyframes[0].axis[1] = 0;
			expected->keyframes[0].axis[2] = 1;
			expected->keyframes[0].angle = 0;
			EXPECT_EQ(writtenXML(target), writtenXML(expected));

			// Written back into the node it came from, the same.
			ui.writeToSceneNode(source);
			// The source still had three keyframes before this write, so a match also shows that
			// an existing list is cut.
			EXPECT_EQ(writtenXML(source), writtenXML(expected));

			// The node's aperture is a new object, not the UI camera's record.
			ui.aperture->numBlades = 9;
			ui.aperture->imagePath = String("elsewhere.png");
			EXPECT_EQ(writtenXML(target), writtenXML(expected));
		}
}


TEST_F(UICameraTest, ACameraWithoutKeyframesGetsNone)
{
	Reference<SceneNodeCamera> node = makeCamera(0, new ApertureCircular(), 0);
	// The node is already a perspective camera with a circular aperture and has no keyframe to
	// cut, so the round trip has nothing to change in its text.
	const std::string before = writtenXML(node);
	UICamera ui;
	ui.readFromSceneNode(node);
	ui.writeToSceneNode(node);
	EXPECT_TRUE(node->keyframes.empty());
	EXPECT_EQ(writtenXML(node), before);
}


TEST_F(UICameraTest, EachCameraTypeKeepsItsOwnSensorWidth)
{
	UICamera ui;
	EXPECT_EQ(ui.sensorWidth, 0.036);
	EXPECT_EQ(ui.orthoSensorWidth, 50.0);

	Reference<SceneNodeCamera> perspective = makeCamera(SceneNodeCamera::CameraType_ThinLensPerspective, new ApertureCircular(), 1);
	perspective->sensor_width = 0.05;
	ui.readFromSceneNode(perspective);
	Reference<SceneNodeCamera> orthographic = makeCamera(SceneNodeCamera::CameraType_Orthographic, new ApertureCircular(), 1);
	ui.readFromSceneNode(orthographic);
	EXPECT_EQ(ui.cameraType, 1);
	EXPECT_EQ(ui.orthoSensorWidth, 20);
	EXPECT_EQ(ui.sensorWidth, 0.05) << "reading an orthographic camera leaves the other width";

	// One node takes all three writes, so the width must follow the type each time: 0.05 for
	// perspective, 0.05 again for spherical, which shares the field, then 20 for orthographic.
	Reference<SceneNodeCamera> node = new SceneNodeCamera();
	ui.cameraType = SceneNodeCamera::CameraType_ThinLensPerspective;
	ui.writeToSceneNode(node);
	EXPECT_EQ(node->camera_type, 0);
	EXPECT_EQ(node->sensor_width, 0.05);
	ui.cameraType = SceneNodeCamera::CameraType_Spherical;
	ui.writeToSceneNode(node);
	EXPECT_EQ(node->camera_type, 2);
	EXPECT_EQ(node->sensor_width, 0.05);
	ui.cameraType = SceneNodeCamera::CameraType_Orthographic;
	ui.writeToSceneNode(node);
	EXPECT_EQ(node->camera_type, 1);
	EXPECT_EQ(node->sensor_width, 20);

	// A type the camera does not know writes neither the type nor a width.
	ui.cameraType = 7;
	// 1 is neither of the widths the UI camera holds (0.05 and 20), so a stray write would show.
	node->sensor_width = 1;
	ui.writeToSceneNode(node);
	EXPECT_EQ(node->camera_type, 1);
	EXPECT_EQ(node->sensor_width, 1);
	orthographic->camera_type = 7;
	ui.readFromSceneNode(orthographic);
	// This is the 7 set by hand above; a read that meets an unknown type leaves cameraType as it
	// is.
	EXPECT_EQ(ui.cameraType, 7);
	EXPECT_EQ(ui.orthoSensorWidth, 20);
}


TEST_F(UICameraTest, SwitchingTheApertureKindKeepsBladesAndImage)
{
	UICamera ui;
	EXPECT_EQ(ui.aperture->numBlades, 3u);
	EXPECT_EQ(ui.aperture->bladeOffset, 0.3);
	EXPECT_EQ(ui.aperture->bladeCurvatureRadius, 0.6);
	EXPECT_EQ(ui.aperture->startAngle, 0.0);

	// The order counts: image, then blades, then circular. After the last read the path and the
	// six blades must both still be there, although no single node carried the two together.
	ui.readFromSceneNode(makeCamera(0, new ApertureImage(String("iris.png")), 1));
	EXPECT_EQ(ui.aperture->kind, 2);
	ui.readFromSceneNode(makeCamera(0, new ApertureGenerated(6, 0.1, 2.5, 0.3), 1));
	EXPECT_EQ(ui.aperture->kind, 1);
	ui.readFromSceneNode(makeCamera(0, new ApertureCircular(), 1));
	EXPECT_EQ(ui.aperture->kind, 0);
	EXPECT_EQ(ui.aperture->imagePath.str(), "iris.png");
	EXPECT_EQ(ui.aperture->numBlades, 6u);

	Reference<SceneNodeCamera> node = new SceneNodeCamera();
	const ApertureShapeRef generated = new ApertureGenerated(6, 0.1, 2.5, 0.3);
	const ApertureShapeRef image = new ApertureImage(String("iris.png"));
	// Kinds come back after others have taken their place, so each write must replace the shape of
	// the one before. The -1 is an unknown kind, which gives a circular aperture.
	for(int kind : { 1, 0, 2, 1, 2, -1 })
	{
		ui.aperture->kind = kind;
		ui.writeToSceneNode(node);
		const ApertureShapeRef want = kind == 1 ? generated : kind == 2 ? image : ApertureShapeRef(new ApertureCircular());
		ASSERT_EQ(node->aperture_shape->getType(), want->getType()) << kind;
		EXPECT_EQ(node->aperture_shape->getHash(), want->getHash()) << kind;
	}
}


TEST_F(UICameraTest, TheNameAndTheFieldsOfANewUICamera)
{
	UICamera ui;
	EXPECT_TRUE(ui.name.empty());
	EXPECT_TRUE(ui.obstacleMap.empty());
	EXPECT_TRUE(ui.keyframes.empty());
	for(int i = 0; i < 3; ++i)
	{
		EXPECT_EQ(ui.up[i], 0);
		EXPECT_EQ(ui.forwards[i], 0);
	}

	ui.readFromSceneNode(makeCamera(0, new ApertureCircular(), 1));
	EXPECT_EQ(ui.name, "Shot cam");
	ui.name = "Close-up";
	// This node is also named "Shot cam", so the new name can only have come from the UI camera.
	Reference<SceneNodeCamera> node = makeCamera(0, new ApertureCircular(), 1);
	ui.writeToSceneNode(node);
	EXPECT_EQ(node->getName().str(), "Close-up");
}
