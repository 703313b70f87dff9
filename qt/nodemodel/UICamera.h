#pragma once

#include "qt/nodemodel/UINode.h"
#include "sdk/KeyFrame.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"
#include "core/RefCounted.h"
#include "core/Reference.h"

#include <cstdint>

// A camera's aperture shape, holding the values of every kind at once so that switching the
// kind loses neither the blade values nor the image path.
class UIAperture : public RefCounted
{
public:
	UIAperture() : kind(0), numBlades(3), bladeOffset(0.3), bladeCurvatureRadius(0.6), startAngle(0.0) {}

	int kind; // 0 circular, 1 generated (blades), 2 image
	uint32_t numBlades;
	double bladeOffset;
	double bladeCurvatureRadius;
	double startAngle;
	Veltra::String imagePath;
};

typedef Reference<UIAperture> UIApertureRef;


// The editable form of a camera node.
class UICamera : public UINode
{
public:
	// Sensor widths 0.036 and 50, a default aperture, nothing else set: filled from its node
	// right away.
	UICamera();

	virtual int getType() const override { return 2; }

	void readFromSceneNode(const Veltra::SceneNodeRef& node);
	// Changes the node in place; the caller holds the scene lock and marks the node dirty.
	void writeToSceneNode(const Veltra::SceneNodeRef& node) const;

	double sensorWidth; // thin-lens perspective and spherical cameras
	double orthoSensorWidth; // orthographic camera
	double apertureRadius, focusDistance, lensSensorDist, exposureDuration, lensShiftUp, lensShiftRight, worldTime;
	bool autofocus;
	Veltra::String obstacleMap;
	UIApertureRef aperture;
	Veltra::Vector<Veltra::KeyFrame> keyframes;
	double up[3];
	double forwards[3];
	int cameraType; // 0 thin-lens perspective, 1 orthographic, 2 spherical
};

typedef Reference<UICamera> UICameraRef;
