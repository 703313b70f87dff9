#pragma once

#include "render/geometry/Geometry.h"
#include "render/camera/CameraTransforms.h"
#include "core/Matrix4f.h"
#include "core/TransformPath.h"
#include "core/Vec2f.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <string>
#include <vector>

class Aperture;
class Medium;
class SpectralVector;
class WavelengthInfo;

// Everything an integrator needs to know about one camera ray. World space throughout.
struct CameraRaySample
{
	Vec4f forwardsWorld; // the camera's forwards direction at the sample's time
	Vec4f sensorPos;     // the sampled sensor point (w = 1)
	Vec4f rayOrigin;     // where the ray leaves the camera: lens, projection plane or position
	Vec4f rayDir;        // unit, w = 0
	const std::vector<const Medium*>* cameraMedia; // the media the ray starts in
	float sensorPdf;     // per unit sensor area: the caller's sensor-pdf scale / sensor area
	float lensArea;      // of the region the lens point was drawn from, m^2 (1 without lens)
	float apertureTransmission; // at the lens point (1 without lens)
	float importance;
	float exposureDuration;
	float importanceScale; // getImportanceScale()
	float vignettingWeight;
	float transmissionNorm; // 1 / mean aperture transmission (1 without lens)
	Vec4f lensPosCamera; // the lens point in camera space (w = 1; thin lens only)
};

// The camera ray through a given world point, for tracing light to the camera.
struct CameraPointSample
{
	Vec2f uv;       // sensor coordinates of the ray
	Vec4f lensPos;  // where the ray leaves the camera (w = 1)
	float pointPdf; // area density at the point of the camera's rays (sensor samples uniform
	                // over [0, 1)^2, the lens point fixed), per unit |cosine| at the point
	float vignettingWeight; // sampleRay's vignettingWeight for this ray with vignetting on
};

// The lens point of one lens sample, drawn once for the camera rays to several points.
struct CameraLensPoint
{
	Vec4f posCamera;    // camera space (w = 1)
	Vec4f posWorld;     // world space (w = 1)
	Vec2f lensSample;
	float transmission; // of the aperture there
	bool vignetting = true; // sampleRayToPointFrom works out vignettingWeight (else it gives 1)
};

// Base of the thin-lens, orthographic and spherical cameras.
//
// Camera space: x right, y forwards (the viewing direction), z up. The base matrix, built
// from the scene's forwards and up vectors, maps camera space to the camera's orientation;
// the keyframes (position and rotation over the shutter interval [0, 1]) act on top of it.
// Sensor samples (u, v) lie in [0, 1)^2, u left to right and v top to bottom over the whole
// render buffer including its margin.
//
// A camera is a Geometry so that the world can hold it like any object, but it has no surface
// and answers the geometry queries with fixed values. After init every query is const,
// allocation-free and lock-free; init, scaleSensor, setFocusDistance and the diffraction set-up
// run on the render driver's thread only.
class Camera : public Geometry
{
public:
	enum CameraType
	{
		CameraType_ThinLensPerspective = 0,
		CameraType_Orthographic = 1,
		CameraType_Spherical = 2
	};

	// The fixed camera-space axes.
	static const Vec4f rightVector;
	static const Vec4f forwardsVector;
	static const Vec4f upVector;

	explicit Camera(int32_t camera_type);
	virtual ~Camera();

	// Geometry: a camera is never hit.
	Vec2f getUVCoords(const HitInfo& hitinfo, unsigned int texcoord_set) const override;
	Vec2f getUVCoordsAndPartials(const HitInfo& hitinfo, unsigned int texcoord_set, Matrix2f& duv_dalphabeta) const override;
	void getPosAndGeomNormal(const HitInfo& hitinfo, Vec4f& pos_os, float& pos_os_rel_error, Vec4f& N_g_os) const override;
	std::string getName() const override;
	js::AABBox getAABBox() const override;
	double traceRay(const Ray& ray, HitInfo& hitinfo_out) const override;
	void getAllHits(const Ray& ray, std::vector<DistanceHitInfo>& hitinfos_out) const override;
	Vec4f getGeometricNormalAndMatIndex(const HitInfo& hitinfo, unsigned int& mat_index_out) const override;
	unsigned int getNumTexCoordSets() const override;
	void getInfoForHit(const HitInfo& hitinfo, Vec4f& N_g_os_out, Vec4f& N_s_os_out, unsigned int& mat_index_out,
		Vec4f& pos_os_out, float& pos_os_rel_error_out, Vec2f& uv0_out) const override;
	void getPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_du_out, Vec4f& dp_dv_out) const override;
	void getIntrinsicCoordsPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_dalpha_out, Vec4f& dp_dbeta_out) const override;
	unsigned int getMaterialIndexForTri(unsigned int sub_elem_index) const override;
	void getSubElementSurfaceAreas(const Matrix4f& to_parent, std::vector<float>& surface_areas_out) const override;
	void sampleSubElement(unsigned int sub_elem_index, const Vec2f& samples, Vec4f& pos_out, Vec4f& N_g_out,
		HitInfo& hitinfo_out, unsigned int& mat_index_out, Vec2f& uv0_out) const override;
	void sampleSurface(const Vec2f& samples, GeomSampleResults& results) const override;
	bool subdivideAndDisplace(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials,
		const Matrix4f& object_to_camera, double pixel_size, const std::vector<Plane>& camera_clip_planes_os,
		const std::vector<Plane>& section_planes_os, const float* displacement_time, PrintOutput& print_output, bool verbose,
		ShouldCancelCallback& cancel) override;
	void build(const BuildOptions& options, ShouldCancelCallback& cancel, PrintOutput& print_output, bool verbose,
		Veltra::TaskManager& task_manager) override;
	RTCSceneTy* getEmbreeScene() override;
	float getCurvature(const HitInfo& hitinfo) const override;
	bool isPlanar(Vec4f& normal_out) const override;

	// (Re)initialises the camera. up and forwards are unit vectors; each model reads only the
	// values it needs (callers pass 0 and null for the rest). aperture may be null: the thin-lens
	// camera then keeps its aperture and vignetting data. Throws CameraExcep.
	virtual void init(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
		double lens_radius, double focus_distance, double base_sensor_width, double base_sensor_height,
		double sensor_width, double sensor_height, double sensor_to_lens_dist, double exposure_duration,
		const Reference<Aperture>* aperture, double lens_shift_up_distance, double lens_shift_right_distance) = 0;

	// Current sensor size = base size times (sx, sy); returns 1 / current width.
	virtual float scaleSensor(float sx, float sy) = 0;

	// A camera ray for the sensor sample (u, v) and a lens sample at a shutter time.
	// sensor_pdf_scale: how much denser than uniform over the whole sensor the caller draws
	// sensor samples. full_importance picks the model's position-dependent importance form.
	virtual const CameraRaySample& sampleRay(CameraRaySample& out, const Vec2f& sensor_sample, const Vec2f& lens_sample,
		float time, bool full_importance, float sensor_pdf_scale, bool vignetting) const = 0;

	// The constant importance factor over the sensor area.
	virtual float getImportanceScale() const = 0;
	virtual float getInverseSensorArea() const = 0;

	// The camera ray from the lens point of lens_sample through the world point p. False (out
	// undefined) when none reaches p: p behind the lens or off the sensor, or a model without
	// the map. Allocates nothing.
	virtual bool sampleRayToPoint(const Vec4f& p_ws, const Vec2f& lens_sample, float time, CameraPointSample& out) const { return false; }
	// The lens point sampleRayToPoint uses for lens_sample, and sampleRayToPoint through it:
	// the same rays, with the lens drawn once for many points.
	virtual void sampleLensPoint(const Vec2f& lens_sample, float time, CameraLensPoint& out) const { out.lensSample = lens_sample; }
	virtual bool sampleRayToPointFrom(const Vec4f& p_ws, const CameraLensPoint& lens, float time, CameraPointSample& out) const
	{
		return sampleRayToPoint(p_ws, lens.lensSample, time, out);
	}
	// sampleLensPoint of the lens sample and time a ray of sampleRay was made with, from what the
	// ray found.
	virtual void lensPointOfRay(const CameraRaySample& ray, const Vec2f& lens_sample, float time, CameraLensPoint& out) const
	{
		sampleLensPoint(lens_sample, time, out);
	}
	// pointPdf of sampleRayToPoint for a ray leaving ray_origin_ws that reaches p_ws; 0 for a
	// model without the map.
	virtual float getPointPdf(const Vec4f& ray_origin_ws, const Vec4f& p_ws, float time) const { return 0; }

	// The ray origin for a lens sample, in camera and in world space.
	virtual void sampleLensPos(const Vec2f& lens_sample, float time, Vec4f& pos_cs_out, Vec4f& pos_ws_out) const = 0;
	// World-space unit direction from a camera-space lens point towards what a camera-space
	// sensor point sees.
	virtual void getRayDir(Vec4f& dir_out, const Vec4f& sensor_pos_cs, const Vec4f& lens_pos_cs, float time) const = 0;
	// Sensor coordinates of a camera-space point; (0, 0) where the model has no such map.
	virtual void cameraSpaceToSensor(Vec2f& uv_out, const Vec4f& pos_cs) const;
	virtual void getSensorPosCameraSpace(const Vec2f& sensor_coords, Vec4f& pos_cs_out) const = 0;

	virtual void getForwardsDir(Vec4f& dir_out, float time) const;
	virtual void getPos(Vec4f& pos_out, float time) const;
	virtual float getExposureDuration() const = 0;

	// Bends dir by a sample of the aperture's diffraction pattern and writes eight spectral
	// weights; sign (+1 or -1) applies to the vertical deflection. Without a diffraction
	// filter: dir unchanged, all weights 1.
	virtual void applyDiffraction(Vec4f& dir_out, const Vec2f& samples, const Vec4f& dir, const WavelengthInfo& wavelengths,
		float sign, float time, SpectralVector& weights_out) const;
	virtual void setDiffractionParams(int32_t a, int32_t b, int32_t c) {}
	virtual void buildDiffractionFilter() {}

	// Camera-space planes of the view: a point p is inside when dot(normal, p) < d for all.
	virtual const std::vector<Plane>& getClippingPlanes() const { return noClippingPlanes; }
	virtual bool isAutoFocus() const { return false; }
	virtual void setFocusDistance(double focus_distance) {}
	// The view's height at unit distance (thin lens), its height (orthographic), or 1.
	virtual double getVerticalViewExtent() const = 0;
	// The ray a sensor point sees through the lens centre (used by auto-focus).
	virtual void getRayThroughLensCentre(const Vec2f& sensor_coords, float time, Vec4f& origin_out, Vec4f& dir_out) const = 0;
	// Constant definitions for the GPU path tracer; empty for models it does not run.
	virtual std::string getOpenCLCameraCode() const { return std::string(); }
	virtual Aperture* getAperture() const { return nullptr; }

	const TransformPath* getTransformPath() const { return &transformPath; }

	// Camera space to world space at a shutter time (a static camera's inline: light tracing
	// asks at every light vertex).
	Vec4f pointToWorld(const Vec4f& p_cs, float time) const
	{
		return transformPath.isStatic ? mulColumns(transformPath.objectToWorld, p_cs.x, p_cs.y, p_cs.z, 1) : movingPointToWorld(p_cs, time);
	}
	Vec4f dirToWorld(const Vec4f& d_cs, float time) const
	{
		return transformPath.isStatic ? mulColumns(transformPath.objectToWorld, d_cs.x, d_cs.y, d_cs.z, 0) : movingDirToWorld(d_cs, time);
	}
	// The camera-to-world matrix at a shutter time: one interpolation for several vectors.
	Matrix4f cameraToWorld(float time) const;
	// World space to camera space at a shutter time.
	Vec4f pointToCamera(const Vec4f& p_ws, float time) const
	{
		return transformPath.isStatic ? mulColumns(transformPath.worldToObject, p_ws.x, p_ws.y, p_ws.z, 1) : movingPointToCamera(p_ws, time);
	}
	Vec4f dirToCamera(const Vec4f& d_ws, float time) const
	{
		return transformPath.isStatic ? mulColumns(transformPath.worldToObject, d_ws.x, d_ws.y, d_ws.z, 0) : movingDirToCamera(d_ws, time);
	}

	// The render buffer's margin on every side of the image, in pixels.
	static const int BUFFER_MARGIN_PIXELS = 4;

	// Sensor sizes for a W x H pixel image: the base size covers the image (base height =
	// base width H / W), the current size the render buffer with its margin
	// (base size (W + 8) / W and (H + 8) / H).
	struct SensorSize
	{
		double base_width, base_height, width, height;
	};
	static SensorSize sensorSizeForImage(double base_width, int image_width, int image_height);

	// The orthonormal base with columns right, forwards, up from the scene's vectors, built in
	// double precision. Throws CameraExcep when up is (nearly) parallel to forwards.
	static Matrix4f makeBaseMatrix(const double up[3], const double forwards[3]);

	TransformPath transformPath;
	js::AABBox bounds;
	int32_t cameraType;
	std::vector<const Medium*> cameraMedia; // filled by the world after the camera is built

protected:
	// Base matrix, transform path and bounds of a camera-space box. Transform-path failures
	// become CameraExcep with the same message.
	void initTransform(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
		const js::AABBox& camera_space_box);

	static const std::vector<Plane> noClippingPlanes;

private:
	// The transforms of a moving camera (the shutter time's pose).
	Vec4f movingPointToWorld(const Vec4f& p_cs, float time) const;
	Vec4f movingDirToWorld(const Vec4f& d_cs, float time) const;
	Vec4f movingPointToCamera(const Vec4f& p_ws, float time) const;
	Vec4f movingDirToCamera(const Vec4f& d_ws, float time) const;
};
