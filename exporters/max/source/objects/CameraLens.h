#pragma once

// Thin-lens relations between focal length f, lens-to-sensor distance d, focus distance s and
// the horizontal field of view over a sensor of width w: 1/f = 1/d + 1/s, fov = 2 atan(w / 2d).
// Lengths in one unit, angles in radians.

#include <cmath>

namespace VeltraMax
{

inline double lensSensorDistFromFocalLength(double focal_length, double focus_distance)
{
	return 1.0 / (1.0 / focal_length - 1.0 / focus_distance);
}

inline double focalLengthFromLensSensorDist(double lens_sensor_dist, double focus_distance)
{
	return 1.0 / (1.0 / lens_sensor_dist + 1.0 / focus_distance);
}

inline double lensSensorDistFromFOV(double fov, double sensor_width)
{
	return sensor_width / (2.0 * std::tan(0.5 * fov));
}

inline double fovFromLensSensorDist(double lens_sensor_dist, double sensor_width)
{
	return 2.0 * std::atan(sensor_width / (2.0 * lens_sensor_dist));
}

} // namespace VeltraMax
