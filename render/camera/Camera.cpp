/*
 * Gives cameras the parts they share: fixed answers to the Geometry interface, and conversion
 * between camera and world space along transformPath. initTransform has to come first, as it fills
 * the path and the bounds that the conversions and getAABBox read. Points and directions are
 * stretched, then rotated, and points are translated last; the way back undoes this in reverse
 * order. Camera space has x to the right, y forwards and z up.
 */
#include "render/camera/Camera.h"

#include "render/camera/CameraExcep.h"
#include "core/Matrix2f.h"
#include "core/Matrix4f.h"
#include "core/SpectralVector.h"

#include <cmath>

const Vec4f Camera::rightVector(1, 0, 0, 0);
const Vec4f Camera::forwardsVector(0, 1, 0, 0);
const Vec4f Camera::upVector(0, 0, 1, 0);
const std::vector<Plane> Camera::noClippingPlanes;


// The bounds are a single point at the origin until initTransform replaces them.
Camera::Camera(int32_t camera_type)
:	Geometry(GeometryType_Camera, false),
	bounds(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 0, 1)),
	cameraType(camera_type)
{}


Camera::~Camera() {}


//------------------------------------------------------------------------------------------
// Geometry: fixed answers
//------------------------------------------------------------------------------------------

Vec2f Camera::getUVCoords(const HitInfo&, unsigned int) const { return Vec2f(0, 0); }

Vec2f Camera::getUVCoordsAndPartials(const HitInfo&, unsigned int, Matrix2f&) const { return Vec2f(0, 0); }

void Camera::getPosAndGeomNormal(const HitInfo&, Vec4f& pos_os, float& pos_os_rel_error, Vec4f& N_g_os) const
{
	pos_os = Vec4f(0, 0, 0, 1);
	pos_os_rel_error = 1.1920929e-07f; // 2^-23
	N_g_os = forwardsVector;
}

std::string Camera::getName() const { return "Camera"; }

js::AABBox Camera::getAABBox() const { return bounds; }

double Camera::traceRay(const Ray&, HitInfo&) const { return -1.0; }

void Camera::getAllHits(const Ray&, std::vector<DistanceHitInfo>&) const {}

Vec4f Camera::getGeometricNormalAndMatIndex(const HitInfo&, unsigned int& mat_index_out) const
{
	mat_index_out = 0;
	return forwardsVector;
}

unsigned int Camera::getNumTexCoordSets() const { return 0; }

void Camera::getInfoForHit(const HitInfo&, Vec4f&, Vec4f&, unsigned int&, Vec4f&, float&, Vec2f&) const {}

void Camera::getPartialDerivs(const HitInfo&, Vec4f&, Vec4f&) const {}

void Camera::getIntrinsicCoordsPartialDerivs(const HitInfo&, Vec4f&, Vec4f&) const {}

unsigned int Camera::getMaterialIndexForTri(unsigned int) const { return 0; }

void Camera::getSubElementSurfaceAreas(const Matrix4f&, std::vector<float>&) const {}

void Camera::sampleSubElement(unsigned int, const Vec2f&, Vec4f&, Vec4f&, HitInfo&, unsigned int&, Vec2f&) const {}

void Camera::sampleSurface(const Vec2f&, GeomSampleResults&) const {}

bool Camera::subdivideAndDisplace(Veltra::TaskManager&, const std::vector<const Material*>&, const Matrix4f&, double,
	const std::vector<Plane>&, const std::vector<Plane>&, const float*, PrintOutput&, bool, ShouldCancelCallback&)
{
	return false;
}

void Camera::build(const BuildOptions&, ShouldCancelCallback&, PrintOutput&, bool, Veltra::TaskManager&) {}

RTCSceneTy* Camera::getEmbreeScene() { return nullptr; }

float Camera::getCurvature(const HitInfo&) const { return 0; }

bool Camera::isPlanar(Vec4f&) const { return true; }


//------------------------------------------------------------------------------------------
// Shared camera operations
//------------------------------------------------------------------------------------------

void Camera::cameraSpaceToSensor(Vec2f& uv_out, const Vec4f&) const
{
	uv_out = Vec2f(0, 0);
}


void Camera::getForwardsDir(Vec4f& dir_out, float time) const
{
	dir_out = dirToWorld(forwardsVector, time);
}


void Camera::getPos(Vec4f& pos_out, float time) const
{
	pos_out = pointToWorld(Vec4f(0, 0, 0, 1), time);
}


void Camera::applyDiffraction(Vec4f& dir_out, const Vec2f&, const Vec4f& dir, const WavelengthInfo&, float, float,
	SpectralVector& weights_out) const
{
	// No diffraction here: the direction passes unchanged and each weight is 1, so multiplying by
	// the weights changes nothing.
	dir_out = dir;
	weights_out = SpectralVector(1.f);
}


Vec4f Camera::movingPointToWorld(const Vec4f& p, float time) const
{
	Quatf rot;
	Vec4f trans;
	Matrix4f stretch;
	transformPath.interpolate(time, rot, trans, stretch);
	// The translation is added after the rotation, so it is itself neither stretched nor rotated.
	const Vec4f r = rot.rotateVector(stretch.mul(Vec4f(p.x, p.y, p.z, 1)));
	return Vec4f(r.x + trans.x, r.y + trans.y, r.z + trans.z, 1);
}


Vec4f Camera::movingDirToWorld(const Vec4f& d, float time) const
{
	Quatf rot;
	Vec4f trans;
	Matrix4f stretch;
	transformPath.interpolate(time, rot, trans, stretch);
	// With w = 0 and trans left out, the camera's position cannot affect a direction. The result
	// is not normalised, so a stretch can change its length.
	return withW(rot.rotateVector(stretch.mul(Vec4f(d.x, d.y, d.z, 0))), 0);
}


Matrix4f Camera::cameraToWorld(float time) const
{
	if(transformPath.isStatic)
		return transformPath.objectToWorld;
	Quatf rot;
	Vec4f trans;
	Matrix4f stretch;
	transformPath.interpolate(time, rot, trans, stretch);
	Matrix4f m;
	for(int c = 0; c < 3; ++c)
	{
		// Rotating the columns of the stretch gives rotation times stretch, the same order as in
		// movingPointToWorld. Storage is by column: column 1 is e[4] to e[6], and the translation
		// fills e[12] to e[14].
		const Vec4f col = rot.rotateVector(Vec4f(stretch.e[4 * c], stretch.e[4 * c + 1], stretch.e[4 * c + 2], 0));
		m.e[4 * c] = col.x;
		m.e[4 * c + 1] = col.y;
		m.e[4 * c + 2] = col.z;
		m.e[4 * c + 3] = 0;
	}
	m.e[12] = trans.x;
	m.e[13] = trans.y;
	m.e[14] = trans.z;
	m.e[15] = 1;
	return m;
}


Vec4f Camera::movingPointToCamera(const Vec4f& p, float time) const
{
	Quatf inv_rot;
	Vec4f neg_trans;
	Matrix4f inv_stretch;
	float det;
	transformPath.interpolateInverse(time, inv_rot, neg_trans, inv_stretch, det);
	// The last step of movingPointToWorld is undone first: the translation comes off, then the
	// rotation, then the stretch. For a translation of (1, 2, 3), neg_trans is (-1, -2, -3).
	const Vec4f q = inv_rot.rotateVector(Vec4f(p.x + neg_trans.x, p.y + neg_trans.y, p.z + neg_trans.z, 0));
	return withW(inv_stretch.mul(q), 1);
}


Vec4f Camera::movingDirToCamera(const Vec4f& d, float time) const
{
	Quatf inv_rot;
	Vec4f neg_trans;
	Matrix4f inv_stretch;
	float det;
	transformPath.interpolateInverse(time, inv_rot, neg_trans, inv_stretch, det);
	// neg_trans is not used, because a direction has no position.
	return withW(inv_stretch.mul(inv_rot.rotateVector(Vec4f(d.x, d.y, d.z, 0))), 0);
}


Camera::SensorSize Camera::sensorSizeForImage(double base_width, int image_width, int image_height)
{
	const double W = image_width, H = image_height, m2 = 2 * BUFFER_MARGIN_PIXELS;
	SensorSize s;
	s.base_width = base_width;
	s.base_height = base_width * H / W;
	// Widening the sensor along with the pixel count keeps the pixel pitch at base_width / W. A
	// base width of 0.036 for 1000 x 500 pixels gives a base height of 0.018 and a pitch of
	// 0.000036 on both axes.
	s.width = s.base_width * (W + m2) / W;
	s.height = s.base_height * (H + m2) / H;
	return s;
}


Matrix4f Camera::makeBaseMatrix(const double up[3], const double forwards[3])
{
	const double* f = forwards;
	// Takes from up its part along forwards, which leaves a perpendicular vector only if forwards
	// has unit length. For up = (0, 1, 1) and forwards = (0, 1, 0) the dot product is 1 and u
	// becomes (0, 0, 1).
	const double up_dot_f = up[0] * f[0] + up[1] * f[1] + up[2] * f[2];
	double u[3] = { up[0] - up_dot_f * f[0], up[1] - up_dot_f * f[1], up[2] - up_dot_f * f[2] };
	const double u_len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
	// A (nearly) parallel up vector leaves nothing to normalise: the base would be NaN.
	if(!(u_len >= 1e-6))
		throw CameraExcep("up vector must not be parallel to forwards vector");
	for(int i = 0; i < 3; ++i)
		u[i] /= u_len;
	// The cross product f x u in this order points right: forwards along y and up along z give x.
	// Swapping the factors would mirror the camera.
	const double r[3] = { f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0] };

	Matrix4f m = Matrix4f::identity();
	for(int row = 0; row < 3; ++row)
	{
		// The columns are the camera's right, forwards and up axes, matching x, y and z of camera
		// space; the work stays in double until this cast.
		m.elem(row, 0) = (float)r[row];
		m.elem(row, 1) = (float)f[row];
		m.elem(row, 2) = (float)u[row];
	}
	return m;
}


void Camera::initTransform(const std::vector<TransformKeyframe>& keyframes, const double up[3], const double forwards[3],
	const js::AABBox& camera_space_box)
{
	const Matrix4f base = makeBaseMatrix(up, forwards);
	try
	{
		transformPath.init(base, keyframes.data(), keyframes.size());
	}
	catch(TransformPathExcep& e)
	{
		// Callers then need to handle only CameraExcep for a bad transform, the type
		// makeBaseMatrix throws as well.
		throw CameraExcep(e.what());
	}
	// Has to follow init, since the camera-space box is carried through the finished path.
	transformPath.transformedBounds(bounds, camera_space_box);
}
