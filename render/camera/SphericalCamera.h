#pragma once

#include "render/camera/Camera.h"

// An equirectangular panorama of all directions around the camera position. It is always
// level in world space: the polar angle is measured from world +z and only the azimuth of
// the forwards direction is used, so up, pitch and roll do not change the image. The image
// centre looks along the forwards azimuth at the horizon; u increasing turns clockwise seen
// from above.
class SphericalCamera : public Camera
{
public:
	// image_width and image_height in supersampled pixels; margin_pixels the render buffer's
	// margin in supersampled pixels. They stay as given when init runs again. Throws CameraExcep.
	SphericalCamera(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
		double exposure_duration, float image_width, float image_height, float margin_pixels);
	~SphericalCamera();

	// Reads the base sensor size and the exposure duration only.
	void init(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
		double lens_radius, double focus_distance, double base_sensor_width, double base_sensor_height,
		double sensor_width, double sensor_height, double sensor_to_lens_dist, double exposure_duration,
		const Reference<Aperture>* aperture, double lens_shift_up_distance, double lens_shift_right_distance) override;

	float scaleSensor(float sx, float sy) override; // no effect: the mapping covers the buffer
	const CameraRaySample& sampleRay(CameraRaySample& out, const Vec2f& sensor_sample, const Vec2f& lens_sample,
		float time, bool full_importance, float sensor_pdf_scale, bool vignetting) const override;
	float getImportanceScale() const override { return IMPORTANCE_CONSTANT; }
	float getInverseSensorArea() const override { return 1.f; }
	bool sampleRayToPoint(const Vec4f& p_ws, const Vec2f& lens_sample, float time, CameraPointSample& out) const override;
	bool sampleRayToPointFrom(const Vec4f& p_ws, const CameraLensPoint& lens, float time, CameraPointSample& out) const override;
	float getPointPdf(const Vec4f& ray_origin_ws, const Vec4f& p_ws, float time) const override;
	void sampleLensPos(const Vec2f& lens_sample, float time, Vec4f& pos_cs_out, Vec4f& pos_ws_out) const override;
	void getRayDir(Vec4f& dir_out, const Vec4f& sensor_pos_cs, const Vec4f& lens_pos_cs, float time) const override;
	void getSensorPosCameraSpace(const Vec2f& sensor_coords, Vec4f& pos_cs_out) const override;
	float getExposureDuration() const override { return exposureDuration; }
	double getVerticalViewExtent() const override { return 1.0; }
	void getRayThroughLensCentre(const Vec2f& sensor_coords, float time, Vec4f& origin_out, Vec4f& dir_out) const override;

	// The world direction of the sensor sample (u, v) for the world forwards direction F.
	Vec4f sphericalDir(const Vec2f& sensor_coords, const Vec4f& forwards_ws) const;

	double baseSensorWidth;
	double baseSensorHeight;
	float exposureDuration;
	float imageWidth;
	float imageHeight;
	float marginPixels;

	static constexpr float IMPORTANCE_CONSTANT = 2e-6f;
};
