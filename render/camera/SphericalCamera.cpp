#include "render/camera/SphericalCamera.h"

#include "render/camera/CameraExcep.h"

#include <cmath>


SphericalCamera::SphericalCamera(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
	double exposure_duration, float image_width, float image_height, float margin_pixels)
:	Camera(CameraType_Spherical),
	imageWidth(image_width),
	imageHeight(image_height),
	marginPixels(margin_pixels)
{
	init(keyframes, up, forwards, 0, 0, 0, 0, 0, 0, 0, exposure_duration, nullptr, 0, 0);
}


SphericalCamera::~SphericalCamera() {}


void SphericalCamera::init(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
	double, double, double base_sensor_width, double base_sensor_height, double, double, double, double exposure_duration,
	const Reference<Aperture>*, double, double)
{
	baseSensorWidth = base_sensor_width;
	baseSensorHeight = base_sensor_height;
	exposureDuration = (float)exposure_duration;
	const Vec4f origin(0, 0, 0, 1);
	initTransform(keyframes, up, forwards, js::AABBox(origin, origin));
}


float SphericalCamera::scaleSensor(float, float)
{
	return 1.f;
}


Vec4f SphericalCamera::sphericalDir(const Vec2f& uv, const Vec4f& F) const
{
	// Buffer coordinates (with the margin) to image coordinates.
	const float W = imageWidth, H = imageHeight, m = marginPixels;
	const float u = (uv.x - m / (W + 2 * m)) * (W + 2 * m) / W;
	const float v = (uv.y - m / (H + 2 * m)) * (H + 2 * m) / H;

	const float pi = 3.14159265f;
	const float theta = v * pi;
	const float phi = std::atan2(F.y, F.x) - u * 2 * pi - pi;
	const float sin_theta = std::sin(theta);
	return Vec4f(std::cos(phi) * sin_theta, std::sin(phi) * sin_theta, std::cos(theta), 0);
}


const CameraRaySample& SphericalCamera::sampleRay(CameraRaySample& out, const Vec2f& uv, const Vec2f&, float time, bool, float,
	bool) const
{
	const Matrix4f M = cameraToWorld(time);
	out.forwardsWorld = M.mul(forwardsVector);
	out.rayOrigin = M.mul(Vec4f(0, 0, 0, 1));
	out.sensorPos = M.mul(Vec4f(0, -1, 0, 1));
	out.rayDir = sphericalDir(uv, out.forwardsWorld);

	out.cameraMedia = &cameraMedia;
	out.exposureDuration = exposureDuration;
	out.importanceScale = IMPORTANCE_CONSTANT;
	out.sensorPdf = 1;
	out.lensArea = 1;
	out.apertureTransmission = 1;
	out.importance = IMPORTANCE_CONSTANT * exposureDuration;
	out.vignettingWeight = 1;
	out.transmissionNorm = 1;
	return out;
}


void SphericalCamera::sampleLensPos(const Vec2f&, float time, Vec4f& pos_cs_out, Vec4f& pos_ws_out) const
{
	pos_cs_out = Vec4f(0, 0, 0, 1);
	pos_ws_out = pointToWorld(pos_cs_out, time);
}


void SphericalCamera::getRayDir(Vec4f& dir_out, const Vec4f&, const Vec4f&, float time) const
{
	dir_out = dirToWorld(forwardsVector, time);
}


void SphericalCamera::getSensorPosCameraSpace(const Vec2f&, Vec4f& pos_cs_out) const
{
	pos_cs_out = Vec4f(0, -1, 0, 1);
}


void SphericalCamera::getRayThroughLensCentre(const Vec2f& uv, float time, Vec4f& origin_out, Vec4f& dir_out) const
{
	origin_out = pointToWorld(Vec4f(0, 0, 0, 1), time);
	dir_out = sphericalDir(uv, dirToWorld(forwardsVector, time));
}
