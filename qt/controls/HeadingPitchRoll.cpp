/*
 * Converts between axis-angle rotations and heading, pitch and roll, and uses this to read and
 * write the first keyframe of a list. The conversions work in radians; the two keyframe functions
 * take or give degrees and convert at their edges. Near the poles a rotation written with a roll
 * reads back with that roll inside heading.
 */
#include "qt/controls/HeadingPitchRoll.h"

#include <algorithm>
#include <cmath>

Vec3d axisAngleToHeadingPitchRoll(const Vec3d& axis, double angle)
{
	const double x = axis.x, y = axis.y, z = axis.z;
	const double s = std::sin(angle), c = std::cos(angle), t = 1 - c;
	// The sine of pitch, the matrix entry in row y, column x; the formula holds for a unit axis.
	const double test = x * y * t + z * s;
	const double pi = 3.14159265358979323846;
	// Beyond about 86.4 degrees of pitch, heading and roll turn about nearly the same line, so one
	// angle carries both: heading 20 and roll 30 give 50 at the upper pole and -10 at the lower.
	if(test > 0.998)
		return Vec3d(2 * std::atan2(x * std::sin(angle / 2), std::cos(angle / 2)), pi / 2, 0);
	if(test < -0.998)
		return Vec3d(-2 * std::atan2(x * std::sin(angle / 2), std::cos(angle / 2)), -pi / 2, 0);
	return Vec3d(std::atan2(y * s - x * z * t, 1 - (y * y + z * z) * t), std::asin(test), std::atan2(x * s - y * z * t, 1 - (x * x + z * z) * t));
}

void headingPitchRollToAxisAngle(const Vec3d& hpr, Vec3d& axis, double& angle)
{
	const double ch = std::cos(hpr.x / 2), sh = std::sin(hpr.x / 2);
	const double ca = std::cos(hpr.y / 2), sa = std::sin(hpr.y / 2);
	const double cb = std::cos(hpr.z / 2), sb = std::sin(hpr.z / 2);
	// w, x, y and z are the quaternion product of the three half-angle turns, of unit length up to
	// rounding.
	const double w = ch * ca * cb - sh * sa * sb;
	const double x = ch * ca * sb + sh * sa * cb;
	const double y = sh * ca * cb + ch * sa * sb;
	const double z = ch * sa * cb - sh * ca * sb;
	// Rounding can push w a hair past 1, where acos has no value.
	angle = 2 * std::acos(std::clamp(w, -1.0, 1.0));
	// Any non-zero vector part gives the axis accurately; cutting off below a larger length
	// would turn a rotation of a few degrees about y or z into one about x.
	const double n = x * x + y * y + z * z;
	if(n > 0)
	{
		const double len = std::sqrt(n);
		axis = Vec3d(x / len, y / len, z / len);
	}
	else
		axis = Vec3d(1, 0, 0);
}

static const double radians_per_degree = 0.017453292519943295;
static const double degrees_per_radian = 57.295779513082323;

void firstKeyFramePlacement(const Veltra::Vector<Veltra::KeyFrame>& keyframes, Vec3d& position, Vec3d& hpr_degrees)
{
	const Veltra::KeyFrame first = keyframes.empty() ? Veltra::KeyFrame() : keyframes[0];
	position = Vec3d(first.pos);
	const Vec3d hpr = axisAngleToHeadingPitchRoll(Vec3d(first.axis), first.angle);
	hpr_degrees = Vec3d(hpr.x * degrees_per_radian, hpr.y * degrees_per_radian, hpr.z * degrees_per_radian);
}

void placeSingleKeyFrame(Veltra::Vector<Veltra::KeyFrame>& keyframes, const Vec3d& position, const Vec3d& hpr_degrees)
{
	Vec3d axis;
	double angle;
	headingPitchRollToAxisAngle(Vec3d(hpr_degrees.x * radians_per_degree, hpr_degrees.y * radians_per_degree, hpr_degrees.z * radians_per_degree), axis, angle);
	// Copied out before clear(), which destroys the element whose time and other fields are kept.
	Veltra::KeyFrame kf = keyframes.empty() ? Veltra::KeyFrame() : keyframes[0];
	keyframes.clear();
	kf.pos[0] = position.x;
	kf.pos[1] = position.y;
	kf.pos[2] = position.z;
	kf.axis[0] = axis.x;
	kf.axis[1] = axis.y;
	kf.axis[2] = axis.z;
	kf.angle = angle;
	keyframes.push_back(kf);
}
