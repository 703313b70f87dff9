/*
 * Copies a scene camera node into an editable record and back, field by field. Reading overwrites
 * only the aperture values and the sensor width that belong to the node's own aperture shape and
 * camera type, so one UICamera can read several nodes in turn and still hold the values of the
 * kinds it is not showing. Writing picks the live alternatives by aperture->kind and cameraType,
 * and gives the node a newly built aperture shape. Both directions do nothing for a null reference
 * or a node that is not a camera.
 */
#include "qt/nodemodel/UICamera.h"

#include "sdk/ApertureShape.h"
#include "sdk/SceneNodeCamera.h"

using namespace Veltra;

UICamera::UICamera()
:	sensorWidth(0.036),
	orthoSensorWidth(50.0),
	apertureRadius(0), focusDistance(0), lensSensorDist(0), exposureDuration(0), lensShiftUp(0), lensShiftRight(0), worldTime(0),
	autofocus(false),
	aperture(new UIAperture()),
	cameraType(0)
{
	// The initialiser list does not cover these arrays; without the loop their doubles would start
	// out indeterminate.
	for(int i = 0; i < 3; ++i)
	{
		up[i] = 0;
		forwards[i] = 0;
	}
}


void UICamera::readFromSceneNode(const SceneNodeRef& node_ref)
{
	if(node_ref.isNull() || node_ref->getNodeType() != SceneNodeType_Camera)
		return;
	const SceneNodeCamera& node = static_cast<const SceneNodeCamera&>(*node_ref);

	name = node.getName().str();
	apertureRadius = node.aperture_radius;
	focusDistance = node.focus_distance;
	lensSensorDist = node.lens_sensor_dist;
	exposureDuration = node.exposure_duration;
	lensShiftUp = node.lens_shift_up_distance;
	lensShiftRight = node.lens_shift_right_distance;
	worldTime = node.world_time;
	autofocus = node.autofocus;
	obstacleMap = node.obstacle_map;
	keyframes = node.keyframes;
	for(int i = 0; i < 3; ++i)
	{
		up[i] = node.up[i];
		forwards[i] = node.forwards[i];
	}

	// A node without a shape leaves the aperture record as it was, which in a new UICamera is kind
	// 0, circular.
	if(node.aperture_shape.nonNull())
	{
		switch(node.aperture_shape->getType())
		{
		case ApertureShape::ApertureType_Circular:
			aperture->kind = 0;
			break;
		case ApertureShape::ApertureType_Generated:
		{
			const ApertureGenerated& g = static_cast<const ApertureGenerated&>(*node.aperture_shape);
			aperture->kind = 1;
			aperture->numBlades = (uint32_t)g.num_blades;
			aperture->bladeOffset = g.blade_offset;
			aperture->bladeCurvatureRadius = g.blade_curvature_radius;
			aperture->startAngle = g.start_angle;
			break;
		}
		case ApertureShape::ApertureType_Image:
			aperture->kind = 2;
			aperture->imagePath = static_cast<const ApertureImage&>(*node.aperture_shape).path;
			break;
		default:
			break;
		}
	}

	// Each of the two sensor widths is kept for its own camera types.
	if(node.camera_type == SceneNodeCamera::CameraType_ThinLensPerspective || node.camera_type == SceneNodeCamera::CameraType_Spherical)
	{
		cameraType = node.camera_type;
		sensorWidth = node.sensor_width;
	}
	else if(node.camera_type == SceneNodeCamera::CameraType_Orthographic)
	{
		// Reading a perspective camera 0.05 wide and then an orthographic one 20 wide leaves
		// sensorWidth at 0.05 and orthoSensorWidth at 20. A type outside the three changes neither
		// width nor cameraType.
		cameraType = node.camera_type;
		orthoSensorWidth = node.sensor_width;
	}
}


void UICamera::writeToSceneNode(const SceneNodeRef& node_ref) const
{
	if(node_ref.isNull() || node_ref->getNodeType() != SceneNodeType_Camera)
		return;
	SceneNodeCamera& node = static_cast<SceneNodeCamera&>(*node_ref);

	node.setName(String(name));
	node.aperture_radius = apertureRadius;
	node.focus_distance = focusDistance;
	node.lens_sensor_dist = lensSensorDist;
	node.exposure_duration = exposureDuration;
	node.lens_shift_up_distance = lensShiftUp;
	node.lens_shift_right_distance = lensShiftRight;
	node.world_time = worldTime;
	node.autofocus = autofocus;
	node.obstacle_map = obstacleMap;
	node.keyframes = keyframes;
	for(int i = 0; i < 3; ++i)
	{
		node.up[i] = up[i];
		node.forwards[i] = forwards[i];
	}

	// Any kind other than 1 and 2 ends in the circular shape.
	if(aperture->kind == 2)
		node.aperture_shape = new ApertureImage(aperture->imagePath);
	else if(aperture->kind == 1)
		node.aperture_shape = new ApertureGenerated((int32_t)aperture->numBlades, aperture->bladeOffset, aperture->bladeCurvatureRadius, aperture->startAngle);
	else
		node.aperture_shape = new ApertureCircular();

	// The camera panel places the camera by its first keyframe and its up and forwards
	// vectors alone.
	if(!node.keyframes.empty())
	{
		// The check for an empty list matters: resize(1) would otherwise add a keyframe to a
		// camera that has none.
		node.keyframes.resize(1);
		KeyFrame& k = node.keyframes[0];
		// An angle of 0 about the z axis is no rotation. The position, time and matrix of the
		// first keyframe stay.
		k.axis[0] = 0;
		k.axis[1] = 0;
		k.axis[2] = 1;
		k.angle = 0;
	}

	if(cameraType == SceneNodeCamera::CameraType_ThinLensPerspective || cameraType == SceneNodeCamera::CameraType_Spherical)
	{
		node.camera_type = cameraType;
		node.sensor_width = sensorWidth;
	}
	else if(cameraType == SceneNodeCamera::CameraType_Orthographic)
	{
		// Type and width are written together or not at all, so an unknown cameraType leaves the
		// node with a matching pair.
		node.camera_type = cameraType;
		node.sensor_width = orthoSensorWidth;
	}
}
