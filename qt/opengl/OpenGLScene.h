#pragma once

#include "qt/opengl/OpenGLSceneObject.h"

#include "graphics/Colour3f.h"
#include "graphics/Plane.h"

#include "core/Matrix4f.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Vec4f.h"

#include <unordered_set>

// What the realtime engine draws, and from where. Camera space is x right, y forward, z up;
// GL eye space looks down -z with y up.
class alignas(16) OpenGLScene : public ThreadSafeRefCounted
{
public:
	enum CameraType
	{
		CameraType_Perspective = 1,
		CameraType_Orthographic = 2
	};

	OpenGLScene();

	// Sets the camera of a thin-lens perspective view and derives the view volume (no near
	// plane) for culling. The render's aspect ratio is kept inside the window: a wider window
	// shows more sensor sideways, a taller one more sensor upwards.
	void setPerspectiveView(const Matrix4f& world_to_camera, float sensor_width, float lens_sensor_dist,
		float render_aspect_ratio, float lens_shift_up, float lens_shift_right, float viewport_aspect_ratio);

	// The same for an orthographic view of width sensor_width; the volume is a box.
	void setOrthographicView(const Matrix4f& world_to_camera, float sensor_width, float render_aspect_ratio,
		float lens_shift_up, float lens_shift_right, float viewport_aspect_ratio);

	// The 8 world-space corners of the perspective volume between forward distances near_dist
	// (corners 0 to 3) and far_dist (4 to 7).
	void computeSliceCorners(float near_dist, float far_dist, Vec4f* corners_out) const;

	// The projection of the main view for a viewport of the given size in pixels.
	Matrix4f mainProjectionMatrix(int viewport_width, int viewport_height) const;

	// World to GL eye space: world_to_camera, then the z-up to GL axis conversion when set.
	Matrix4f viewMatrix() const;

	Vec4f cameraPosition() const { return Vec4f(camera_to_world.e[12], camera_to_world.e[13], camera_to_world.e[14], 1.f); }

	// Empties objects and transparent_objects and gives the environment a default material (no
	// texture, no program). Overlays, the camera and the environment's transform and mesh stay.
	void clear();

	Colour3f background_colour = Colour3f(0.1f, 0.1f, 0.1f);
	bool z_up_conversion = true;
	uint32_t transparent_blend_dst; // GL blend factor of the transparent pass
	float max_draw_distance = 1000.f;

	std::unordered_set<OpenGLSceneObjectRef, ReferenceHash> objects;
	std::unordered_set<OpenGLSceneObjectRef, ReferenceHash> transparent_objects; // also in objects
	std::unordered_set<OverlayObjectRef, ReferenceHash> overlays;
	OpenGLSceneObjectRef environment_object; // drawn around the camera

	int camera_type = CameraType_Perspective;
	Matrix4f world_to_camera;
	Matrix4f camera_to_world;
	float sensor_width = 0.036f;
	float lens_sensor_dist = 0.05f;
	float render_aspect_ratio = 1.f;
	float lens_shift_up = 0.f;
	float lens_shift_right = 0.f;
	float used_sensor_width = 0.036f;
	float used_sensor_height = 0.036f;

	// The view volume in world space: a point p is inside when dot(normal, p) <= d for every plane.
	Plane volume_planes[6];
	int num_volume_planes = 0;
	Vec4f volume_verts[8];
	int num_volume_verts = 0;
	Vec4f volume_aabb_min;
	Vec4f volume_aabb_max;

private:
	// Stores the camera, the used sensor size and both camera matrices.
	void setCamera(int type, const Matrix4f& world_to_camera, float sensor_width, float render_aspect_ratio, float lens_shift_up,
		float lens_shift_right, float viewport_aspect_ratio);
	void setVolume(const Plane* camera_space_planes, int num_planes, const Vec4f* camera_space_verts, int num_verts);
};

typedef Reference<OpenGLScene> OpenGLSceneRef;

// The standard GL perspective and orthographic projection matrices (column-major).
Matrix4f makeFrustumMatrix(double left, double right, double bottom, double top, double near_dist, double far_dist);
Matrix4f makeOrthoMatrix(double left, double right, double bottom, double top, double near_dist, double far_dist);

// Conservative box-against-volume test: false when the box lies wholly on or beyond one plane,
// or outside the volume's bounding box.
bool boxIntersectsVolume(const Plane* planes, int num_planes, const Vec4f& volume_aabb_min, const Vec4f& volume_aabb_max,
	const Vec4f& box_min, const Vec4f& box_max);
