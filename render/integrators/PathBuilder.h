#pragma once

#include "core/ThreadSafeRefCounted.h"

#include <cstdint>
#include <string>

class LazySampleVector;
class SplatList;


// Renders one image sample into a list of splats. Owned by one per-thread renderer and used
// only on its thread. Implementations are allocated with the alignment of their members.
class PathBuilder : public ThreadSafeRefCounted
{
public:
	virtual ~PathBuilder() {}

	// Renders one image sample.
	// Pixel mode: (x, y) are buffer pixel coordinates (border included), width and height the
	// buffer size. Free mode: all four are -1 and the builder picks the image position from the
	// sample values.
	// Sample values come from given_samples (indexed by dimension, given_count entries) when it
	// is not null, else from sample_vector.
	// splats is cleared and receives the sample's splats; splat_count is the number of leading
	// splats that belong to the traced pixel's own camera path (later ones, light-path
	// connections to the camera, may land anywhere in the image).
	virtual void trace(int32_t x, int32_t y, int32_t width, int32_t height, const float* given_samples, uint32_t given_count,
		LazySampleVector* sample_vector, SplatList& splats, uint32_t& splat_count) = 0;

	virtual std::string getStatsText(double a, double b) = 0;
	virtual void resetStats() = 0;

	// (Re)reads the settings and the world-derived set-up.
	virtual void prepare() = 0;

	// White value = scale; clamp limit = 2 scale max_contribution (where the builder clamps).
	virtual void setMaxContributionScale(float scale) = 0;

	// The maximum path depth in force: 6 when on, else the configured maximum depth.
	virtual void setRealtime(bool on) = 0;
};
