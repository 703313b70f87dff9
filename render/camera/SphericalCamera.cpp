/*
 * Maps buffer coordinates to world directions around a single point and back again, so the camera
 * works as a pinhole with no lens area. Ray generation transforms the camera origin and forwards
 * vector to world space at the given time, then sphericalDir turns the sample into a direction.
 * Connecting a scene point runs the inverse mapping and asks getPointPdf for the matching density.
 * Both directions share the image size and margin, so a change to the mapping must be made in
 * sphericalDir, sampleRayToPointFrom and getPointPdf together.
 */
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
	// The image size and margin are set in the initialiser list because init doesn't touch them.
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
	// The bounds passed on are a single point, as rays start exactly at the camera origin.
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
	// With W = 100 and m = 10, uv.x = 0.5 gives u = 0.5 and uv.x = 0 gives u = -0.1. Margin
	// samples thus leave [0, 1] and wrap around in azimuth.
	const float u = (uv.x - m / (W + 2 * m)) * (W + 2 * m) / W;
	const float v = (uv.y - m / (H + 2 * m)) * (H + 2 * m) / H;

	const float pi = 3.14159265f;
	const float theta = v * pi;
	// At u = 0.5 the offset is a full turn, which leaves the forwards azimuth. In the margin above
	// or below the image sin_theta is negative, which carries the direction over the pole to the
	// opposite azimuth.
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


bool SphericalCamera::sampleRayToPoint(const Vec4f& p_ws, const Vec2f&, float time, CameraPointSample& out) const
{
	return SphericalCamera::sampleRayToPointFrom(p_ws, CameraLensPoint(), time, out);
}


bool SphericalCamera::sampleRayToPointFrom(const Vec4f& p_ws, const CameraLensPoint&, float time, CameraPointSample& out) const
{
	out.lensPos = pointToWorld(Vec4f(0, 0, 0, 1), time);
	Vec4f d = p_ws - out.lensPos;
	d.w = 0;
	const float len2 = dot3(d, d);
	// Written as a negation so that a NaN distance is rejected along with a zero one.
	if(!(len2 > 0))
		return false;
	d = d * (1 / std::sqrt(len2));
	// The inverse of sphericalDir; the margin's repeated directions are left to the camera walk.
	const float pi = 3.14159265f;
	const Vec4f F = dirToWorld(forwardsVector, time);
	// Rounding can push d.z just past 1 in magnitude, where acos would return NaN.
	const float theta = std::acos(std::max(-1.f, std::min(1.f, d.z)));
	float u = (std::atan2(F.y, F.x) - pi - std::atan2(d.y, d.x)) / (2 * pi);
	// Wraps to one turn: a point along the forwards azimuth gives -0.5, which becomes 0.5, the
	// image centre.
	u -= std::floor(u);
	const float W = imageWidth, H = imageHeight, m = marginPixels;
	out.uv = Vec2f((u * W + m) / (W + 2 * m), (theta / pi * H + m) / (H + 2 * m));
	if(!(out.uv.x >= 0 && out.uv.x < 1 && out.uv.y >= 0 && out.uv.y < 1))
		return false;
	out.pointPdf = getPointPdf(out.lensPos, p_ws, time);
	out.vignettingWeight = 1;
	// The density is 0 straight above and below the camera, so such points fail even though
	// lensPos and uv are already written.
	return out.pointPdf > 0;
}


float SphericalCamera::getPointPdf(const Vec4f& ray_origin_ws, const Vec4f& p_ws, float) const
{
	// d(solid angle) = 2 pi^2 sin(theta) d(u, v) over the image, which is W H / ((W + 2m)(H + 2m))
	// of the buffer.
	Vec4f d = p_ws - ray_origin_ws;
	d.w = 0;
	const float len2 = dot3(d, d);
	if(!(len2 > 0))
		return 0;
	const float z = d.z / std::sqrt(len2);
	const float sin_theta = std::sqrt(std::max(0.f, 1 - z * z));
	if(!(sin_theta > 0))
		return 0;
	const float W = imageWidth, H = imageHeight, m = marginPixels;
	const float pi = 3.14159265f;
	// Dividing by len2 turns density per solid angle into density per area perpendicular to the
	// ray; no surface cosine is included. With m = 0 and W = H, a point at the horizon gets about
	// 0.0507 at distance 1 and a quarter of that at distance 2.
	return W * H / ((W + 2 * m) * (H + 2 * m) * 2 * pi * pi * sin_theta * len2);
}
