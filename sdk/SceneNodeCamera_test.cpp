/*
 * Checks the camera node through its XML text, its copies and comparison, its keyframe vectors and
 * its visits. Each test builds its own camera, so no state passes between them. The visit tests
 * choose the pass by the kind given to the visit context, then read the result from the context
 * or, for rewritten paths, from the camera itself.
 */
#include "sdk/SceneNodeCamera.h"
#include "sdk/OStream.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Veltra;

namespace
{

std::string xmlOf(SceneNodeCamera& c)
{
	BufferOStream stream;
	XMLWriteContext context;
	// Paths are written relative to this folder: the obstacle map "/scenes/dust.png" comes out as
	// "dust.png".
	context.scene_dir = "/scenes";
	c.writeXML(stream, 0, context);
	return stream.buffer.str();
}

const char* DEFAULT_BODY =
	"\t<aperture_radius>0.001</aperture_radius>\n\t<focus_distance>20</focus_distance>\n"
	"\t<sensor_width>0.036</sensor_width>\n\t<lens_sensor_dist>0.036</lens_sensor_dist>\n"
	"\t<exposure_duration>0.333</exposure_duration>\n\t<lens_shift_up_distance>0</lens_shift_up_distance>\n"
	"\t<lens_shift_right_distance>0</lens_shift_right_distance>\n\t<world_time>0</world_time>\n";

} // namespace


TEST(SceneNodeCamera, XML)
{
	SceneNodeCamera c;
	// A camera without an assigned UID writes 4294967295, the largest 32-bit value. The whole text
	// is compared, so the order of the elements counts too.
	EXPECT_EQ(std::string("<camera>\n\t<uid>4294967295</uid>\n\t<name>Camera</name>\n") + DEFAULT_BODY +
		"\t<autofocus/>\n\t<aperture_shape>\n\t\t<circular/>\n\t</aperture_shape>\n"
		"\t<up>0 0 1</up>\n\t<forwards>0 1 0</forwards>\n\t<camera_type>thin-lens-perspective</camera_type>\n</camera>\n", xmlOf(c));

	c.autofocus = false;
	// 7 lies outside the enum's 0 to 2; the element is then written empty rather than left out.
	c.camera_type = 7;
	c.obstacle_map = "/scenes/dust.png";
	const std::string xml = xmlOf(c);
	EXPECT_EQ(std::string::npos, xml.find("autofocus"));
	EXPECT_NE(std::string::npos, xml.find("\t<camera_type></camera_type>\n"));
	EXPECT_NE(std::string::npos, xml.find("\t<obstacle_map>\n\t\t<path>dust.png</path>\n\t</obstacle_map>\n"));
}

TEST(SceneNodeCamera, CloneAndCompare)
{
	SceneNodeCamera c;
	c.setUID(SceneNodeUID(3));
	c.camera_type = SceneNodeCamera::CameraType_Orthographic;
	c.keyframes.resize(2);
	c.keyframes[1].time = 1;
	c.aperture_shape = new ApertureGenerated(5, 0, 1, 0);
	SceneNodeRef copy_ref = c.clone();
	const SceneNodeCamera& copy = static_cast<const SceneNodeCamera&>(*copy_ref);
	EXPECT_EQ(SceneNodeCamera::CameraType_Orthographic, copy.camera_type);
	EXPECT_EQ(3u, copy.getUID().value());
	EXPECT_EQ(2u, copy.keyframes.size());
	// The copy holds an aperture object of its own with the same content: the pointers differ
	// while the hashes agree.
	EXPECT_NE(c.aperture_shape.getPointer(), copy.aperture_shape.getPointer());
	EXPECT_EQ(c.aperture_shape->getHash(), copy.aperture_shape->getHash());

	SceneNodeCamera other;
	// Given the same UID as c, so that the later difference comes from the focus distance alone
	// (20 by default against 2).
	other.setUID(SceneNodeUID(3));
	EXPECT_TRUE(c.isEqual(other)); // type, aperture and keyframes are not compared
	other.focus_distance = 2;
	EXPECT_FALSE(c.isEqual(other));

	SceneNodeRenderSettings settings;
	EXPECT_TRUE(c.dependsOnNode(&settings));
	EXPECT_FALSE(c.dependsOnNode(&c));
}

TEST(SceneNodeCamera, Vectors)
{
	SceneNodeCamera c;
	double pos[3], fwd[3], up[3];
	c.getCameraVectors(pos, fwd, up);
	// Without keyframes the position is the origin and forwards is the default (0, 1, 0).
	EXPECT_EQ(1.0, fwd[1]);
	EXPECT_EQ(0.0, pos[0]);

	c.keyframes.resize(1);
	c.keyframes[0].pos[0] = 5;
	// A quarter turn takes forwards from (0, 1, 0) to (1, 0, 0) and leaves up on z. The results
	// are compared with a tolerance because the cosine of M_PI / 2 is not exactly 0 in doubles.
	c.keyframes[0].angle = M_PI / 2;
	c.getCameraVectors(pos, fwd, up);
	EXPECT_EQ(5.0, pos[0]);
	EXPECT_NEAR(1.0, fwd[0], 1e-12);
	EXPECT_NEAR(0.0, fwd[1], 1e-12);
	EXPECT_NEAR(1.0, up[2], 1e-12);
}

TEST(SceneNodeCamera, PathVisits)
{
	SceneNodeCamera c;
	c.obstacle_map = "dust.png";
	c.aperture_shape = new ApertureImage("iris.png");
	SceneNodeVisitContext collect(SceneNodeVisitContext::Kind_CollectPaths);
	c.visit(collect);
	ASSERT_EQ(2u, collect.dependency_paths.size());
	// The aperture's path comes second, after the camera's own obstacle map.
	EXPECT_EQ(String("iris.png"), collect.dependency_paths[1]);

	SceneNodeVisitContext rewrite(SceneNodeVisitContext::Kind_RewritePaths);
	rewrite.path_mapping.insert("dust.png", "/new/dust.png");
	rewrite.path_mapping.insert("iris.png", "/new/iris.png");
	c.visit(rewrite);
	EXPECT_EQ(String("/new/dust.png"), c.obstacle_map);
	EXPECT_EQ(String("/new/iris.png"), static_cast<ApertureImage*>(c.aperture_shape.getPointer())->path);
}

TEST(SceneNodeCamera, BoundsHoldTheLensOverTheMotion)
{
	SceneNodeCamera camera;
	SceneNodeVisitContext empty(SceneNodeVisitContext::Kind_Bounds);
	camera.visit(empty); // no keyframes: no path, nothing added
	// An empty box is inside out, with its minimum at plus infinity and its maximum at minus
	// infinity, so the first point added sets both.
	EXPECT_TRUE(std::isinf(empty.bounds_min[0]) && empty.bounds_min[0] > 0);
	EXPECT_TRUE(std::isinf(empty.bounds_max[2]) && empty.bounds_max[2] < 0);

	KeyFrame k;
	k.pos[0] = 1; k.pos[1] = -2; k.pos[2] = 3;
	camera.keyframes.push_back(k);
	SceneNodeVisitContext still(SceneNodeVisitContext::Kind_Bounds);
	camera.visit(still);
	for(int i = 0; i < 3; ++i)
	{
		// The margin is the default aperture radius: for x = 1 the box runs from 0.999 to 1.001.
		EXPECT_NEAR(k.pos[i] - 0.001, still.bounds_min[i], 1e-6);
		EXPECT_NEAR(k.pos[i] + 0.001, still.bounds_max[i], 1e-6);
	}
}
