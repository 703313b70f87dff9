/*
 * Holds a camera's lens, orientation and motion, and copies, writes, compares and visits them. The
 * visit method does different work for each pass: it collects file paths, replaces them, adds the
 * lens to the scene bounds or offsets the UID. Position is not a field of its own but comes from
 * the keyframes, which getCameraVectors combines with the unrotated up and forwards vectors.
 */
#include "sdk/SceneNodeCamera.h"

#include "sdk/OStream.h"
#include "sdk/PathMapping.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"
#include "core/TransformPath.h"

namespace Veltra
{

SceneNodeCamera::SceneNodeCamera()
	: SceneNode(SceneNodeType_Camera),
	aperture_radius(0.001), focus_distance(20.0), sensor_width(0.036), lens_sensor_dist(0.036), exposure_duration(0.333),
	lens_shift_up_distance(0), lens_shift_right_distance(0), autofocus(true), aperture_shape(new ApertureCircular()),
	camera_type(CameraType_ThinLensPerspective), world_time(0)
{
	name = "Camera";
	up[0] = 0; up[1] = 0; up[2] = 1;
	forwards[0] = 0; forwards[1] = 1; forwards[2] = 0;
}


SceneNodeCamera::~SceneNodeCamera() {}


SceneNodeRef SceneNodeCamera::clone()
{
	Reference<SceneNodeCamera> c = new SceneNodeCamera();
	copyIdentityTo(*c);
	c->aperture_radius = aperture_radius;
	c->focus_distance = focus_distance;
	c->sensor_width = sensor_width;
	c->lens_sensor_dist = lens_sensor_dist;
	c->exposure_duration = exposure_duration;
	c->lens_shift_up_distance = lens_shift_up_distance;
	c->lens_shift_right_distance = lens_shift_right_distance;
	c->autofocus = autofocus;
	c->obstacle_map = obstacle_map;
	// The copy gets its own aperture shape because the path-rewriting pass changes an image
	// aperture in place; a shared shape would change for both cameras. A camera without a shape
	// gives a copy without one.
	c->aperture_shape = aperture_shape.nonNull() ? aperture_shape->clone() : ApertureShapeRef();
	c->keyframes = keyframes;
	for(int i = 0; i < 3; ++i)
	{
		c->up[i] = up[i];
		c->forwards[i] = forwards[i];
	}
	c->camera_type = camera_type;
	c->world_time = world_time;
	return c;
}


void SceneNodeCamera::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "camera");
	writeUIDAndName(stream, depth + 1);
	XMLWriteUtils::writeDouble(stream, depth + 1, "aperture_radius", aperture_radius);
	XMLWriteUtils::writeDouble(stream, depth + 1, "focus_distance", focus_distance);
	XMLWriteUtils::writeDouble(stream, depth + 1, "sensor_width", sensor_width);
	XMLWriteUtils::writeDouble(stream, depth + 1, "lens_sensor_dist", lens_sensor_dist);
	XMLWriteUtils::writeDouble(stream, depth + 1, "exposure_duration", exposure_duration);
	XMLWriteUtils::writeDouble(stream, depth + 1, "lens_shift_up_distance", lens_shift_up_distance);
	XMLWriteUtils::writeDouble(stream, depth + 1, "lens_shift_right_distance", lens_shift_right_distance);
	XMLWriteUtils::writeDouble(stream, depth + 1, "world_time", world_time);
	// Autofocus is written as the presence of an empty element, so false leaves nothing in the
	// output.
	if(autofocus)
	{
		XMLWriteUtils::writeTabs(stream, depth + 1);
		stream.write("<autofocus/>\n");
	}
	if(!obstacle_map.empty())
	{
		XMLElementScope obstacle_scope(stream, depth + 1, "obstacle_map");
		XMLWriteUtils::writePath(stream, depth + 2, obstacle_map, context);
	}
	if(aperture_shape.nonNull())
		aperture_shape->writeXML(stream, depth + 1, context);
	for(const KeyFrame& k : keyframes)
		k.writeXML(stream, depth + 1);
	XMLWriteUtils::writeVec3(stream, depth + 1, "up", up);
	XMLWriteUtils::writeVec3(stream, depth + 1, "forwards", forwards);
	// A camera type other than these three is written as empty text.
	const char* type_text = camera_type == CameraType_ThinLensPerspective ? "thin-lens-perspective" :
		camera_type == CameraType_Orthographic ? "orthographic" :
		camera_type == CameraType_Spherical ? "spherical" : "";
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "camera_type", type_text);
}


void SceneNodeCamera::visit(SceneNodeVisitContext& context)
{
	// Non-null only when the shape reports the image type, which is what makes the cast valid.
	// Other shapes name no file here, so the path passes skip them.
	ApertureImage* image = (aperture_shape.nonNull() && aperture_shape->getType() == ApertureShape::ApertureType_Image) ?
		static_cast<ApertureImage*>(aperture_shape.getPointer()) : nullptr;

	// This pass and the rewriting one below cover the same two paths, the obstacle map and the
	// aperture image. A new file field belongs in both, or its file is listed but never renamed,
	// or the reverse.
	if(context.kind == SceneNodeVisitContext::Kind_CollectPaths)
	{
		if(!obstacle_map.empty())
			context.dependency_paths.push_back(obstacle_map);
		if(image)
			context.dependency_paths.push_back(image->path);
	}
	else if(context.kind == SceneNodeVisitContext::Kind_RewritePaths)
	{
		if(!obstacle_map.empty())
			obstacle_map = PathMapping::getNewPath(context.path_mapping, obstacle_map);
		if(image)
			image->path = PathMapping::getNewPath(context.path_mapping, image->path);
	}
	else if(context.kind == SceneNodeVisitContext::Kind_Bounds)
	{
		// The lens, a cube of half-size aperture_radius, over the camera's motion. Keyframes
		// that form no path (none at all, say) add nothing.
		try
		{
			TransformPath path;
			buildTransformPath(keyframes, Matrix4f::identity(), path);
			const float r = (float)aperture_radius;
			js::AABBox bounds;
			// With the default radius of 0.001 the box runs from -0.001 to 0.001 on each axis
			// before the path moves it.
			path.transformedBounds(bounds, js::AABBox(Vec4f(-r, -r, -r, 1), Vec4f(r, r, r, 1)));
			context.enlargeBounds(bounds);
		}
		catch(TransformPathExcep&)
		{}
	}
	else
		applyUIDOffset(context);
}


// The argument's identity does not matter: a camera counts as depending on whichever render
// settings node is passed. Null gives false.
bool SceneNodeCamera::dependsOnNode(const SceneNode* node) const
{
	return node && node->getNodeType() == SceneNodeType_RenderSettings;
}


bool SceneNodeCamera::isEqual(const SceneNode& other) const
{
	// The type test must come before the cast below, since the base comparison looks only at UID
	// and name.
	if(!SceneNode::isEqual(other) || other.getNodeType() != SceneNodeType_Camera)
		return false;
	const SceneNodeCamera& o = static_cast<const SceneNodeCamera&>(other);
	return aperture_radius == o.aperture_radius && focus_distance == o.focus_distance && sensor_width == o.sensor_width &&
		lens_sensor_dist == o.lens_sensor_dist && exposure_duration == o.exposure_duration &&
		lens_shift_up_distance == o.lens_shift_up_distance && lens_shift_right_distance == o.lens_shift_right_distance &&
		autofocus == o.autofocus && obstacle_map == o.obstacle_map && world_time == o.world_time &&
		up[0] == o.up[0] && up[1] == o.up[1] && up[2] == o.up[2] &&
		forwards[0] == o.forwards[0] && forwards[1] == o.forwards[1] && forwards[2] == o.forwards[2];
}


void SceneNodeCamera::getCameraVectors(double* position_out, double* forwards_out, double* up_out) const
{
	// Without keyframes the camera sits at the origin with its stored vectors: a default camera
	// gives position (0, 0, 0), forwards (0, 1, 0) and up (0, 0, 1).
	if(keyframes.empty())
	{
		for(int i = 0; i < 3; ++i)
		{
			position_out[i] = 0;
			forwards_out[i] = forwards[i];
			up_out[i] = up[i];
		}
		return;
	}
	// Only the first keyframe counts, so a moving camera reports its starting pose.
	const KeyFrame& k = keyframes[0];
	// The keyframe's angle is negated for rotationMatrix3d. Both vectors go through the same
	// matrix, so the angle between them is kept, and the stored vectors stay unrotated for the
	// next call.
	const ::Matrix3d rot = rotationMatrix3d(k.axis, -k.angle);
	for(int i = 0; i < 3; ++i)
		position_out[i] = k.pos[i];
	mulMatrix3d(rot, forwards, forwards_out);
	mulMatrix3d(rot, up, up_out);
}

} // namespace Veltra
