#pragma once

#include "sdk/SceneNode.h"
#include "sdk/ApertureShape.h"
#include "sdk/KeyFrame.h"

namespace Veltra
{

// The scene's camera: lens and sensor values, exposure, aperture and placement.
class SceneNodeCamera : public SceneNode
{
public:
	enum CameraType
	{
		CameraType_ThinLensPerspective = 0,
		CameraType_Orthographic = 1,
		CameraType_Spherical = 2
	};

	SceneNodeCamera();
	virtual ~SceneNodeCamera();

	virtual SceneNodeRef clone() override;
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;
	// A camera depends on every render-settings node.
	virtual bool dependsOnNode(const SceneNode* node) const override;
	virtual bool isEqual(const SceneNode& other) const override;

	// Position and the forwards and up vectors at the first keyframe.
	void getCameraVectors(double* position_out, double* forwards_out, double* up_out) const;

	double aperture_radius;
	double focus_distance;
	double sensor_width;
	double lens_sensor_dist;
	double exposure_duration;
	double lens_shift_up_distance;
	double lens_shift_right_distance;
	bool autofocus;
	String obstacle_map; // Empty for none.
	ApertureShapeRef aperture_shape;
	Vector<KeyFrame> keyframes;
	double up[3];
	double forwards[3];
	int32_t camera_type;
	double world_time;
};

typedef Reference<SceneNodeCamera> SceneNodeCameraRef;

} // namespace Veltra
