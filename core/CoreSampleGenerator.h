#pragma once

#include "core/AlignedVector.h"

// A source of sample points of a fixed number of dimensions, each coordinate in [0, 1).
class CoreSampleGenerator
{
public:
	virtual ~CoreSampleGenerator() {}

	// Starts the points again from the first.
	virtual void reset() {}

	// Resizes point_out to the number of dimensions and fills it with the next point.
	virtual void getPoint(AlignedVector<float>& point_out) = 0;
};
