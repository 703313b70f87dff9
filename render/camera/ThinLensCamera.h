#pragma once

#include "render/camera/Camera.h"
#include "core/LookupTable2D.h"
#include "core/Reference.h"

#include <string>
#include <vector>

class DiffractionFilter;

// The perspective camera: a thin lens of radius r in the plane y = 0, centred at
// C = (shift_right, 0, shift_up), a w x h sensor centred at (0, -d, 0) (not shifted with the
// lens), and the plane of focus y = f. The image is inverted on the sensor: (u, v) maps to
// S = ((0.5 - u) w, -d, (v - 0.5) h). Every lens point of one sensor point aims at the same
// focus point P = C + (C - S) f / d.
//
// The derived fields are public: the GPU path tracer reads them.
class ThinLensCamera : public Camera
{
public:
	// Constant importance factor of the sensor (divided by its area in getImportanceScale).
	static constexpr float IMPORTANCE_CONSTANT = 0.0009948096f;
	// Lens samples averaged for the vignetting and transmission normalisation.
	static const int NUM_NORMALISATION_SAMPLES = 16384;

	// aperture must hold an aperture. With write_aperture_preview the aperture's image is
	// written to preview_dir/aperture_preview.png (a failure is printed, not thrown).
	// Throws CameraExcep.
	ThinLensCamera(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
		double lens_radius, double focus_distance, double base_sensor_width, double base_sensor_height,
		double sensor_width, double sensor_height, double sensor_to_lens_dist, int autofocus, double exposure_duration,
		const Reference<Aperture>* aperture, const std::string& preview_dir, double lens_shift_up_distance,
		double lens_shift_right_distance, bool write_aperture_preview);
	~ThinLensCamera();

	void init(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
		double lens_radius, double focus_distance, double base_sensor_width, double base_sensor_height,
		double sensor_width, double sensor_height, double sensor_to_lens_dist, double exposure_duration,
		const Reference<Aperture>* aperture, double lens_shift_up_distance, double lens_shift_right_distance) override;

	float scaleSensor(float sx, float sy) override;
	const CameraRaySample& sampleRay(CameraRaySample& out, const Vec2f& sensor_sample, const Vec2f& lens_sample,
		float time, bool full_importance, float sensor_pdf_scale, bool vignetting) const override;
	float getImportanceScale() const override { return invSensorArea * IMPORTANCE_CONSTANT; }
	float getInverseSensorArea() const override { return invSensorArea; }
	bool sampleRayToPoint(const Vec4f& p_ws, const Vec2f& lens_sample, float time, CameraPointSample& out) const override;
	void sampleLensPoint(const Vec2f& lens_sample, float time, CameraLensPoint& out) const override;
	void lensPointOfRay(const CameraRaySample& ray, const Vec2f& lens_sample, float time, CameraLensPoint& out) const override;
	bool sampleRayToPointFrom(const Vec4f& p_ws, const CameraLensPoint& lens, float time, CameraPointSample& out) const override;
	float getPointPdf(const Vec4f& ray_origin_ws, const Vec4f& p_ws, float time) const override;
	void sampleLensPos(const Vec2f& lens_sample, float time, Vec4f& pos_cs_out, Vec4f& pos_ws_out) const override;
	void getRayDir(Vec4f& dir_out, const Vec4f& sensor_pos_cs, const Vec4f& lens_pos_cs, float time) const override;
	void getSensorPosCameraSpace(const Vec2f& sensor_coords, Vec4f& pos_cs_out) const override;
	void getForwardsDir(Vec4f& dir_out, float time) const override;
	void getPos(Vec4f& pos_out, float time) const override;
	float getExposureDuration() const override { return exposureDuration; }
	void setDiffractionParams(int32_t a, int32_t b, int32_t c) override;
	// Replaces the filter by one built from the lens radius and the aperture.
	void buildDiffractionFilter() override;
	// Bends dir by deflection sines drawn from the filter at the path's hero wavelength; the
	// weights are the filter's densities at the eight wavelengths scaled to a mean of 1
	// (all 0 when the drawn deflection has no direction). Allocates nothing.
	void applyDiffraction(Vec4f& dir_out, const Vec2f& samples, const Vec4f& dir, const WavelengthInfo& wavelengths,
		float sign, float time, SpectralVector& weights_out) const override;
	const std::vector<Plane>& getClippingPlanes() const override { return clippingPlanes; }
	bool isAutoFocus() const override { return autoFocus != 0; }
	// f = the new distance; d/f and f/d follow. The vignetting data and planes stay.
	void setFocusDistance(double focus_distance) override;
	double getVerticalViewExtent() const override { return (double)sensorHeight / (double)sensorDist; }
	void getRayThroughLensCentre(const Vec2f& sensor_coords, float time, Vec4f& origin_out, Vec4f& dir_out) const override;
	std::string getOpenCLCameraCode() const override;
	Aperture* getAperture() const override { return aperture.getPointer(); }

	// The sensor coordinates (u, v) at which light reaching the world-space lens point along
	// dir_ws (the direction it travels) lands, and that sensor point in camera space. Light
	// that does not enter the lens from the front gives (-1, -1); the caller rejects (u, v)
	// outside [0, 1)^2. Allocates nothing.
	void getSensorPosForIncomingRay(const Vec4f& lens_pos_ws, const Vec4f& dir_ws, float time, Vec2f& uv_out,
		Vec4f& sensor_pos_cs_out) const;

	// Turns dir by the deflection sines (x, y): x about the axis e (world right made
	// perpendicular to dir), y (times sign) about e x dir. A deflection with x^2 + y^2 > 1 has
	// no direction: dir is returned and false, so that the caller zeroes its weights.
	static bool deflectDirection(const Vec4f& dir, const Vec4f& right_ws, float x, float y, float sign, Vec4f& dir_out);

	double baseSensorWidth;
	double baseSensorHeight;
	float focusOverSensorDist; // f / d
	float invSensorArea;       // 1 / (w h)
	float lensDiameterSquared; // (2r)^2
	float invLensDiameterSquared;
	float lensShiftUp;
	float lensShiftRight;
	float focusDistance;       // f
	std::vector<Plane> clippingPlanes;
	Reference<DiffractionFilter> diffractionFilter; // null until buildDiffractionFilter
	float radialVignettingTable[4]; // over sensor radius [0, maxSensorRadius]
	LookupTable2D vignettingTable2D; // 4 x 4 over (u, v) in [0, 1]^2
	bool radialVignetting;     // which of the two tables is valid
	Reference<Aperture> aperture;
	float lensRadius;          // r
	float lensDiameter;
	float invLensDiameter;
	Vec4f sensorCentre;        // (0, -d, 0, 1)
	Vec4f sensorCorner;        // (-w/2, -d, -h/2, 1)
	float sensorWidth;         // current w, including the buffer margin
	float sensorHeight;        // current h
	Vec4f lensCentre;          // C
	float invSensorWidth;
	float invSensorHeight;
	float sensorDist;          // d
	float sensorDistSquared;
	float sensorDistOverFocus; // d / f
	float exposureDuration;
	float maxSensorRadius;     // half the sensor diagonal plus the shift length
	float transmissionNorm;    // 1 / mean aperture transmission
	int32_t autoFocus;
	std::string previewDir;
	int32_t diffractionParams[3];
	bool writeAperturePreview;

	// Sensor coordinates of a camera-space sensor point, and the point density of a ray whose
	// direction has cosine c with the viewing direction and squared length len2 to its point.
	Vec2f sensorUV(const Vec4f& S) const { return Vec2f(1 - (S.x - sensorCorner.x) * invSensorWidth, (S.z - sensorCorner.z) * invSensorHeight); }
	float pointPdfAt(float c, float len2) const { return sensorDistSquared * invSensorArea / (c * c * c * len2); }

	// World vectors at time 0, used instead of the transform when the path is static.
	Vec4f forwardsWorld0;
	Vec4f rightWorld0;
	Vec4f upWorld0;
	Vec4f sensorCentreWorld0;
	Vec4f posWorld0;

private:
	// The vignetting factor V of a camera-space sensor point at sensor coordinates (u, v).
	float vignettingFactor(const Vec2f& sensor_coords, const Vec4f& sensor_pos_cs) const;
	// Defined here so that the ray set-up inlines them (a Vec4f returned from a call comes back
	// in two halves through memory).
	Vec4f lensPoint(const Vec2f& a) const
	{
		return Vec4f((a.x - 0.5f) * lensDiameter + lensShiftRight, 0, (a.y - 0.5f) * lensDiameter + lensShiftUp, 1);
	}
	Vec4f focusPoint(const Vec4f& S) const { return lensCentre + (lensCentre - S) * focusOverSensorDist; }
	Vec4f toWorldPoint(const Vec4f& p_cs, float time) const;
	Vec4f toWorldDir(const Vec4f& d_cs, float time) const;
	void buildClippingPlanes();
	void buildVignettingData();
	void writePreview() const;
};
