/*
 * Maps image positions to parallel world-space rays and back for a camera without perspective.
 * Construction runs init, which stores the base sizes, derives the current size through
 * setSensorSize and then hands the keyframes to initTransform; scaleSensor later changes only the
 * size. The sampling methods work in camera space and then apply the transform for the given time,
 * while the methods that start from a world point undo it first. The density and the importance
 * scale both divide by the current sensor area.
 */
#include "render/camera/OrthographicCamera.h"

#include "render/camera/CameraExcep.h"


OrthographicCamera::OrthographicCamera(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
	double base_sensor_width, double base_sensor_height, double sensor_width, double sensor_height, double exposure_duration)
:	Camera(CameraType_Orthographic),
	viewCentre(0, 0, 0, 1)
{
	init(keyframes, up, forwards, 0, 0, base_sensor_width, base_sensor_height, sensor_width, sensor_height, 0,
		exposure_duration, nullptr, 0, 0);
}


OrthographicCamera::~OrthographicCamera() {}


void OrthographicCamera::init(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
	double, double, double base_sensor_width, double base_sensor_height, double sensor_width, double sensor_height, double,
	double exposure_duration, const Reference<Aperture>*, double, double)
{
	baseSensorWidth = base_sensor_width;
	baseSensorHeight = base_sensor_height;
	// Has to run before the box below is built, because hw is read from sensorWidth.
	setSensorSize((float)sensor_width, (float)sensor_height);
	exposureDuration = (float)exposure_duration;

	// Half the width on both axes: only the world's test of which media hold the camera uses
	// this square.
	const float hw = sensorWidth / 2;
	initTransform(keyframes, up, forwards, js::AABBox(Vec4f(-hw, 0, -hw, 1), Vec4f(hw, 0, hw, 1)));
}


void OrthographicCamera::setSensorSize(float w, float h)
{
	sensorWidth = w;
	sensorHeight = h;
	invSensorWidth = (float)(1.0 / (double)w);
	invSensorHeight = (float)(1.0 / (double)h);
	// The corner with the smallest x and z, from which cameraSpaceToSensor measures its offsets;
	// it must change together with the inverse sizes.
	sensorCorner = Vec4f(-w / 2, -1, -h / 2, 1);
}


float OrthographicCamera::scaleSensor(float sx, float sy)
{
	// Scales the stored base size, not the current one, so repeated calls do not accumulate: with
	// a base width of 2, factors 1.5 and then 2 give widths 3 and 4.
	setSensorSize((float)(baseSensorWidth * sx), (float)(baseSensorHeight * sy));
	return 1 / sensorWidth;
}


float OrthographicCamera::getImportanceScale() const
{
	return IMPORTANCE_CONSTANT / (sensorWidth * sensorHeight);
}


float OrthographicCamera::getInverseSensorArea() const
{
	return 1 / (sensorWidth * sensorHeight);
}


const CameraRaySample& OrthographicCamera::sampleRay(CameraRaySample& out, const Vec2f& uv, const Vec2f&, float time, bool,
	float sensor_pdf_scale, bool) const
{
	const float x = (uv.x - 0.5f) * sensorWidth;
	const float z = (0.5f - uv.y) * sensorHeight;

	const Matrix4f M = cameraToWorld(time);
	out.forwardsWorld = out.rayDir = M.mul(forwardsVector);
	out.sensorPos = M.mul(Vec4f(x, -1, z, 1));
	out.rayOrigin = M.mul(Vec4f(x, 0, z, 1));

	out.cameraMedia = &cameraMedia;
	out.exposureDuration = exposureDuration;
	out.importanceScale = getImportanceScale();
	out.sensorPdf = sensor_pdf_scale * getInverseSensorArea();
	out.lensArea = 1;
	out.apertureTransmission = 1;
	// The sensor area cancels here, leaving IMPORTANCE_CONSTANT * exposureDuration /
	// sensor_pdf_scale, so the scale must not be zero.
	out.importance = out.importanceScale * exposureDuration / out.sensorPdf;
	out.vignettingWeight = 1;
	out.transmissionNorm = 1;
	return out;
}


void OrthographicCamera::sampleLensPos(const Vec2f& s, float time, Vec4f& pos_cs_out, Vec4f& pos_ws_out) const
{
	pos_cs_out = Vec4f((s.x - 0.5f) * sensorWidth, 0, (s.y - 0.5f) * sensorWidth, 1);
	pos_ws_out = pointToWorld(pos_cs_out, time);
}


void OrthographicCamera::getRayDir(Vec4f& dir_out, const Vec4f&, const Vec4f&, float time) const
{
	dir_out = dirToWorld(forwardsVector, time);
}


void OrthographicCamera::cameraSpaceToSensor(Vec2f& uv_out, const Vec4f& p) const
{
	// Inverse of the mapping in sampleRay; y plays no part. With w = 2 and h = 1, uv (0.75, 0.25)
	// gives x = 0.5, z = 0.25, and back u = (0.5 + 1) * 0.5 = 0.75, v = 1 - (0.25 + 0.5) * 1 =
	// 0.25.
	uv_out = Vec2f((p.x - sensorCorner.x) * invSensorWidth, 1 - (p.z - sensorCorner.z) * invSensorHeight);
}


void OrthographicCamera::getSensorPosCameraSpace(const Vec2f& uv, Vec4f& pos_cs_out) const
{
	pos_cs_out = Vec4f((uv.x - 0.5f) * sensorWidth, -1, (0.5f - uv.y) * sensorHeight, 1);
}


void OrthographicCamera::getRayThroughLensCentre(const Vec2f& uv, float time, Vec4f& origin_out, Vec4f& dir_out) const
{
	origin_out = pointToWorld(Vec4f((uv.x - 0.5f) * sensorWidth, 0, (0.5f - uv.y) * sensorHeight, 1), time);
	dir_out = dirToWorld(forwardsVector, time);
}


bool OrthographicCamera::sampleRayToPoint(const Vec4f& p_ws, const Vec2f&, float time, CameraPointSample& out) const
{
	return OrthographicCamera::sampleRayToPointFrom(p_ws, CameraLensPoint(), time, out);
}


bool OrthographicCamera::sampleRayToPointFrom(const Vec4f& p_ws, const CameraLensPoint&, float time, CameraPointSample& out) const
{
	const Vec4f p = pointToCamera(p_ws, time);
	// Negated comparison, so a NaN depth is rejected along with points on or behind the start
	// plane.
	if(!(p.y > 0))
		return false;
	cameraSpaceToSensor(out.uv, p);
	// Half-open range: z = h/2 gives v = 0 and is kept, z = -h/2 gives v = 1 and is refused.
	// out.uv has already been written when this returns false.
	if(!(out.uv.x >= 0 && out.uv.x < 1 && out.uv.y >= 0 && out.uv.y < 1))
		return false;
	out.lensPos = pointToWorld(Vec4f(p.x, 0, p.z, 1), time);
	out.pointPdf = getInverseSensorArea();
	out.vignettingWeight = 1;
	return true;
}


float OrthographicCamera::getPointPdf(const Vec4f&, const Vec4f&, float) const
{
	// Parallel rays: uniform over the projection plane, whatever the distance.
	return getInverseSensorArea();
}
