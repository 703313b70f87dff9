#pragma once

// One hit of the host's own renderer handed to a material's surface and transparency callbacks:
// where the ray hit, what the host supplies (texture coordinates, illumination, a transmitted
// ray, tracing of further rays) and what the material answers.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <functional>

namespace fakehost
{

// The ray flag of rays the host traces for its own purposes (no reflections from them).
constexpr int32_t RAY_FLAG_NO_REFLECTION = 0x400;
// The host's transparency modes (1: plain transparency, 2: refraction) and reflection mode 2.
constexpr int32_t TRANSPARENCY_PLAIN = 1;
constexpr int32_t TRANSPARENCY_REFRACT = 2;
constexpr int32_t REFLECTION_TRACE = 2;

struct HostRay
{
	Vector direction{ 0, 0, 1 };
	double index = 1; // the index of refraction the ray travels in
	int32_t flags = 0;
	int32_t depth = 0;
};

// The multipass data of a sample: the colour pass the material fills.
struct HostMultipass
{
	Vector colour;
};

struct HostRenderSample
{
	Vector hit;
	Vector normal{ 0, 0, 1 };
	Vector uvw; // the hit's texture coordinates under the sample's projection
	HostRay ray;
	Vector illumination{ 1, 1, 1 }; // the host's diffuse illumination of the hit
	int32_t transparencyMode = 0;
	int32_t reflectionMode = 0;
	HostRay* transmitted = nullptr; // the transmitted ray, when the host supplies one
	// The host's tracing of a ray (origin, direction, maximum distance): its colour. Without
	// one the host answers black.
	std::function<Vector(const Vector&, const Vector&, double)> trace;
	HostMultipass* multipass = nullptr;

	// What the material answers.
	Vector colour;
	Vector transparency;
	Vector reflection;
	int traces = 0; // rays traced through the host
};

// Traces a ray through the host for the sample (counted); black without a tracer.
Vector traceHostRay(HostRenderSample& sample, const Vector& origin, const Vector& direction, double max_distance);

} // namespace fakehost
