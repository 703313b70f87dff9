/*
 * Turns a camera description into a world-space view volume for culling and into the projection
 * and view matrices for drawing. Each view setter first runs setCamera, which fits the sensor to
 * the window and inverts the camera matrix, then builds planes and corners in camera space for
 * setVolume to carry into world space with that inverse. The volume keeps the max_draw_distance of
 * that moment while mainProjectionMatrix reads the current one, so after a change the view must be
 * set again.
 */
#include "qt/opengl/OpenGLScene.h"

#include "qt/opengl/GLEntryPoints.h"

#include <algorithm>
#include <limits>

OpenGLScene::OpenGLScene()
	: world_to_camera(Matrix4f::identity()), camera_to_world(Matrix4f::identity()),
	volume_aabb_min(0, 0, 0, 1), volume_aabb_max(0, 0, 0, 1)
{
	transparent_blend_dst = GL_ONE_MINUS_SRC_ALPHA;
	environment_object = new OpenGLSceneObject();
	// The one material must exist from the start because clear assigns to materials[0].
	environment_object->materials.resize(1);
}

void OpenGLScene::clear()
{
	objects.clear();
	transparent_objects.clear();
	environment_object->materials[0] = OpenGLMaterial();
}

void OpenGLScene::setCamera(int type, const Matrix4f& world_to_camera_, float sensor_width_, float render_aspect_ratio_,
	float lens_shift_up_, float lens_shift_right_, float viewport_aspect_ratio)
{
	camera_type = type;
	sensor_width = sensor_width_;
	render_aspect_ratio = render_aspect_ratio_;
	lens_shift_up = lens_shift_up_;
	lens_shift_right = lens_shift_right_;

	// The render's aspect ratio is kept: the window shows more sensor in its longer direction.
	const float w = sensor_width, ra = render_aspect_ratio, va = viewport_aspect_ratio;
	// For a sensor width of 0.036 and a render aspect of 1.5, a window aspect of 3 gives 0.072 by
	// 0.024 and a window aspect of 1 gives 0.036 by 0.036.
	if(va > ra)
	{
		used_sensor_height = w / ra;
		used_sensor_width = used_sensor_height * va;
	}
	else
	{
		used_sensor_width = w;
		used_sensor_height = w / va;
	}

	world_to_camera = world_to_camera_;
	world_to_camera.getInverseForAffine3Matrix(camera_to_world);
}

void OpenGLScene::setVolume(const Plane* planes, int num_planes, const Vec4f* verts, int num_verts)
{
	num_volume_planes = num_planes;
	for(int i = 0; i < num_planes; ++i)
	{
		const Vec4f n = planes[i].normal;
		// With w = 0 the translation does not touch the direction. Applying the matrix itself to a
		// normal relies on the camera transform keeping right angles.
		const Vec4f normal_ws = normalise(camera_to_world.mul(Vec4f(n.x, n.y, n.z, 0.f)));
		// For a unit normal, normal * d is a point on the plane. Its w is 0, so the added 1 lets
		// the translation move it, and d is then measured afresh from the world origin.
		const Vec4f point_ws = camera_to_world.mul(n * planes[i].d + Vec4f(0, 0, 0, 1));
		volume_planes[i] = Plane(normal_ws, dot(normal_ws, point_ws));
	}

	const float inf = std::numeric_limits<float>::infinity();
	volume_aabb_min = Vec4f(inf, inf, inf, 1.f);
	volume_aabb_max = Vec4f(-inf, -inf, -inf, 1.f);
	num_volume_verts = num_verts;
	for(int i = 0; i < num_verts; ++i)
	{
		const Vec4f v = camera_to_world.mul(verts[i]);
		volume_verts[i] = v;
		volume_aabb_min = Vec4f(std::min(volume_aabb_min.x, v.x), std::min(volume_aabb_min.y, v.y), std::min(volume_aabb_min.z, v.z), 1.f);
		volume_aabb_max = Vec4f(std::max(volume_aabb_max.x, v.x), std::max(volume_aabb_max.y, v.y), std::max(volume_aabb_max.z, v.z), 1.f);
	}
}

void OpenGLScene::setPerspectiveView(const Matrix4f& world_to_camera_, float sensor_width_, float lens_sensor_dist_,
	float render_aspect_ratio_, float lens_shift_up_, float lens_shift_right_, float viewport_aspect_ratio)
{
	lens_sensor_dist = lens_sensor_dist_;
	setCamera(CameraType_Perspective, world_to_camera_, sensor_width_, render_aspect_ratio_, lens_shift_up_, lens_shift_right_,
		viewport_aspect_ratio);

	const float hw = used_sensor_width / 2, hh = used_sensor_height / 2;
	const float ld = lens_sensor_dist, D = max_draw_distance;
	const float sx = lens_shift_right, sz = lens_shift_up;
	const Vec4f L(sx, 0, sz, 1.f);
	const Vec4f L_dir(sx, 0, sz, 0.f);

	// Rays run from sensor points through the lens point L; no near plane.
	Plane planes[5];
	// No plane is needed against points behind the camera: the left and right sides cross at L and
	// together admit nothing with y < 0.
	planes[0] = Plane(Vec4f(0, 1, 0, 0), D);
	// Each normal points outwards at right angles to its edge ray. With sx = 0, hw = 0.018 and ld
	// = 0.05 the first ray runs along (-0.36, 1) and its normal along (-0.05, -0.018), whose dot
	// product is 0.018 - 0.018 = 0.
	const Vec4f side_normals[4] = {
		normalise(Vec4f(-ld, sx - hw, 0, 0)),  // holds the ray from the sensor's right edge
		normalise(Vec4f(ld, -(sx + hw), 0, 0)), // left edge
		normalise(Vec4f(0, sz - hh, -ld, 0)),   // top edge
		normalise(Vec4f(0, -(sz + hh), ld, 0))  // bottom edge
	};
	for(int i = 0; i < 4; ++i)
		planes[1 + i] = Plane(side_normals[i], dot(side_normals[i], L_dir));

	Vec4f verts[5];
	verts[0] = L;
	int n = 1;
	for(const float s_x : {(sx - hw) / ld, (sx + hw) / ld})
		for(const float s_z : {(sz - hh) / ld, (sz + hh) / ld})
			verts[n++] = L + Vec4f(s_x, 1.f, s_z, 0.f) * D;
	setVolume(planes, 5, verts, 5);
}

void OpenGLScene::setOrthographicView(const Matrix4f& world_to_camera_, float sensor_width_, float render_aspect_ratio_,
	float lens_shift_up_, float lens_shift_right_, float viewport_aspect_ratio)
{
	setCamera(CameraType_Orthographic, world_to_camera_, sensor_width_, render_aspect_ratio_, lens_shift_up_, lens_shift_right_,
		viewport_aspect_ratio);

	const float hw = used_sensor_width / 2, hh = used_sensor_height / 2;
	const float D = max_draw_distance;
	const float x0 = lens_shift_right - hw, x1 = lens_shift_right + hw;
	const float z0 = lens_shift_up - hh, z1 = lens_shift_up + hh;
	// A lower limit is stored with normal and distance negated: x >= x0 becomes -x <= -x0.
	const Plane planes[6] = {
		Plane(Vec4f(0, -1, 0, 0), 0.f), // nothing behind the camera plane
		Plane(Vec4f(0, 1, 0, 0), D),
		Plane(Vec4f(-1, 0, 0, 0), -x0),
		Plane(Vec4f(1, 0, 0, 0), x1),
		Plane(Vec4f(0, 0, -1, 0), -z0),
		Plane(Vec4f(0, 0, 1, 0), z1)};
	Vec4f verts[8];
	int n = 0;
	for(const float x : {x0, x1})
		for(const float y : {0.f, D})
			for(const float z : {z0, z1})
				verts[n++] = Vec4f(x, y, z, 1.f);
	setVolume(planes, 6, verts, 8);
}

void OpenGLScene::computeSliceCorners(float near_dist, float far_dist, Vec4f* corners_out) const
{
	const float hw = used_sensor_width / 2, hh = used_sensor_height / 2;
	const float ld = lens_sensor_dist;
	const float sx = lens_shift_right, sz = lens_shift_up;
	const Vec4f L = camera_to_world.mul(Vec4f(sx, 0, sz, 1.f));
	const Vec4f i = camera_to_world.mul(Vec4f(1, 0, 0, 0));
	const Vec4f j = camera_to_world.mul(Vec4f(0, 1, 0, 0));
	const Vec4f k = camera_to_world.mul(Vec4f(0, 0, 1, 0));
	// The corners go round the rectangle, and c % 4 puts corner c + 4 on the same edge ray as
	// corner c.
	const float slopes[4][2] = {
		{(sx - hw) / ld, (sz - hh) / ld}, {(sx + hw) / ld, (sz - hh) / ld}, {(sx + hw) / ld, (sz + hh) / ld}, {(sx - hw) / ld, (sz + hh) / ld}};
	for(int c = 0; c < 8; ++c)
	{
		const float t = c < 4 ? near_dist : far_dist;
		corners_out[c] = L + (j + i * slopes[c % 4][0] + k * slopes[c % 4][1]) * t;
	}
}

Matrix4f OpenGLScene::mainProjectionMatrix(int viewport_width, int viewport_height) const
{
	// The near distance follows the draw distance, 0.02 for 1000, which holds the far to near
	// ratio at 50000.
	const double near_dist = 2.0e-5 * (double)max_draw_distance;
	const double far_dist = max_draw_distance;
	const double a = (double)((float)viewport_width / (float)viewport_height);
	const double ra = render_aspect_ratio;
	if(camera_type == CameraType_Orthographic)
	{
		const double s = sensor_width;
		if(a > ra)
			return makeOrthoMatrix(-a * s / (2 * ra), a * s / (2 * ra), -s / (2 * ra), s / (2 * ra), near_dist, far_dist);
		return makeOrthoMatrix(-s / 2, s / 2, -s / (2 * a), s / (2 * a), near_dist, far_dist);
	}

	const double ld = lens_sensor_dist;
	double half_w, half_h;
	// The same choice as in setCamera, but from the viewport's pixel size. Picture and culling
	// volume can agree only if both were given the same aspect.
	if(a > ra)
	{
		half_h = ((double)sensor_width / ld) * 0.5 / ra;
		half_w = half_h * a;
	}
	else
	{
		half_w = 0.5 / ld * (double)sensor_width;
		half_h = half_w / a;
	}
	// Edge slopes are scaled to the near plane, where a frustum is specified. A shift of 0.01 with
	// ld = 0.05 moves slopes of -0.36 to 0.36 to -0.16 to 0.56.
	const double t_x = lens_shift_right / ld, t_z = lens_shift_up / ld;
	return makeFrustumMatrix((t_x - half_w) * near_dist, (t_x + half_w) * near_dist, (t_z - half_h) * near_dist,
		(t_z + half_h) * near_dist, near_dist, far_dist);
}

Matrix4f OpenGLScene::viewMatrix() const
{
	if(!z_up_conversion)
		return world_to_camera;
	// Camera (x, y, z) to eye (x, z, -y): forward becomes -z, up becomes y.
	const float conversion[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
	return Matrix4f(conversion) * world_to_camera;
}

Matrix4f makeFrustumMatrix(double l, double r, double b, double t, double n, double f)
{
	// The -1 puts the distance ahead into w. With n = 1 and f = 3 the depth terms are -2 and -3,
	// so z = -1 gives (2 - 3) / 1 = -1 and z = -3 gives (6 - 3) / 3 = 1.
	const float e[16] = {
		(float)(2 * n / (r - l)), 0, 0, 0,
		0, (float)(2 * n / (t - b)), 0, 0,
		(float)((r + l) / (r - l)), (float)((t + b) / (t - b)), (float)(-(f + n) / (f - n)), -1,
		0, 0, (float)(-2 * f * n / (f - n)), 0};
	return Matrix4f(e);
}

Matrix4f makeOrthoMatrix(double l, double r, double b, double t, double n, double f)
{
	// Here w stays 1 and depth is linear: n = 1 and f = 3 give -z - 2, which runs from -1 to 1.
	const float e[16] = {
		(float)(2 / (r - l)), 0, 0, 0,
		0, (float)(2 / (t - b)), 0, 0,
		0, 0, (float)(-2 / (f - n)), 0,
		(float)(-(r + l) / (r - l)), (float)(-(t + b) / (t - b)), (float)(-(f + n) / (f - n)), 1};
	return Matrix4f(e);
}

bool boxIntersectsVolume(const Plane* planes, int num_planes, const Vec4f& volume_aabb_min, const Vec4f& volume_aabb_max,
	const Vec4f& box_min, const Vec4f& box_max)
{
	for(int p = 0; p < num_planes; ++p)
	{
		const Vec4f& n = planes[p].normal;
		// The corner least far along the normal.
		const float min_dist = (n.x >= 0 ? n.x * box_min.x : n.x * box_max.x) + (n.y >= 0 ? n.y * box_min.y : n.y * box_max.y) +
			(n.z >= 0 ? n.z * box_min.z : n.z * box_max.z);
		// If even this corner is on or past the plane, so is the whole box. Passing every plane
		// does not prove overlap, since a box can lie outside near an edge where two planes meet.
		if(planes[p].d <= min_dist)
			return false;
	}
	// Catches some boxes that straddle planes yet miss the volume. Touching counts as overlap
	// here, unlike in the plane test.
	for(int c = 0; c < 3; ++c)
		if(volume_aabb_max[c] < box_min[c] || box_max[c] < volume_aabb_min[c])
			return false;
	return true;
}
