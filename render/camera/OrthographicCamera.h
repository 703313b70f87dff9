#pragma once

#include "render/camera/Camera.h"

// Parallel projection: the sensor sample (u, v) is the camera-space point
// ((u - 0.5) w, y, (0.5 - v) h) (the image is not inverted); rays start on the plane y = 0
// and run along +y, and their sensor point is the same point on y = -1. w x h is the view
// rectangle in metres, including the render buffer's margin.
class OrthographicCamera : public Camera
{
public:
	// Throws CameraExcep.
	OrthographicCamera(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
		double base_sensor_width, double base_sensor_height, double sensor_width, double sensor_height,
		double exposure_duration);
	~OrthographicCamera();

	// Reads the sensor sizes and the exposure duration; the lens values are ignored.
	void init(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
		double lens_radius, double focus_distance, double base_sensor_width, double base_sensor_height,
		double sensor_width, double sensor_height, double sensor_to_lens_dist, double exposure_duration,
		const Reference<Aperture>* aperture, double lens_shift_up_distance, double lens_shift_right_distance) override;

	float scaleSensor(float sx, float sy) override;
	// Uses only the sensor sample, the time and the sensor-pdf scale.
	const CameraRaySample& sampleRay(CameraRaySample& out, const Vec2f& sensor_sample, const Vec2f& lens_sample,
		float time, bool full_importance, float sensor_pdf_scale, bool vignetting) const override;
	float getImportanceScale() const override;
	float getInverseSensorArea() const override;
	// A point of the square of side w (also for a tall image) on the plane y = 0.
	bool sampleRayToPoint(const Vec4f& p_ws, const Vec2f& lens_sample, float time, CameraPointSample& out) const override;
	bool sampleRayToPointFrom(const Vec4f& p_ws, const CameraLensPoint& lens, float time, CameraPointSample& out) const override;
	float getPointPdf(const Vec4f& ray_origin_ws, const Vec4f& p_ws, float time) const override;
	void sampleLensPos(const Vec2f& lens_sample, float time, Vec4f& pos_cs_out, Vec4f& pos_ws_out) const override;
	void getRayDir(Vec4f& dir_out, const Vec4f& sensor_pos_cs, const Vec4f& lens_pos_cs, float time) const override;
	void cameraSpaceToSensor(Vec2f& uv_out, const Vec4f& pos_cs) const override;
	void getSensorPosCameraSpace(const Vec2f& sensor_coords, Vec4f& pos_cs_out) const override;
	float getExposureDuration() const override { return exposureDuration; }
	double getVerticalViewExtent() const override { return (double)sensorHeight; }
	void getRayThroughLensCentre(const Vec2f& sensor_coords, float time, Vec4f& origin_out, Vec4f& dir_out) const override;

	double baseSensorWidth;
	double baseSensorHeight;
	float sensorWidth;  // w
	float sensorHeight; // h
	Vec4f viewCentre;   // (0, 0, 0, 1)
	Vec4f sensorCorner; // (-w/2, -1, -h/2, 1)
	float invSensorWidth;
	float invSensorHeight;
	float exposureDuration;

	static constexpr float IMPORTANCE_CONSTANT = 2e-6f;

private:
	void setSensorSize(float w, float h);
};
