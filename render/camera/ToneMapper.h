#pragma once

#include "core/Exception.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <string>

class Image4f;
class Matrix3d;


class ToneMapperExcep : public Veltra::Exception
{
public:
	explicit ToneMapperExcep(const std::string& message) : Veltra::Exception(message) {}
};


// What the imaging pipeline hands to a tone mapper for one image.
struct ToneMapParams
{
	// Narrows the white-balance converter's combined matrix (XYZ -> balanced linear sRGB)
	// into colour_matrix; the statistics are set to 0.
	explicit ToneMapParams(const Matrix3d& combined);
	ToneMapParams() {}

	float colour_matrix[9] = {}; // row-major: rgb = M * xyz
	// Luminance statistics of the image; filled only for mappers that need them, else 0.
	float average_luminance = 0;
	float max_luminance = 0;
};


// Turns the summed XYZ image of a render into display values in [0, 1]. Mappers are
// immutable after construction: one is shared by all the pipeline's tile tasks, which call
// toneMap concurrently on disjoint tiles.
class ToneMapper : public ThreadSafeRefCounted
{
public:
	virtual ~ToneMapper() {}

	// Maps the pixels x_begin <= x < x_end, y_begin <= y < y_end in place: (X, Y, Z, alpha)
	// in, (R, G, B, alpha) out. The rectangle is clipped to the image.
	virtual void toneMap(const ToneMapParams& params, Image4f& image, int x_begin, int y_begin, int x_end, int y_end) const = 0;

	// The input level, after the colour matrix, that maps to display white.
	virtual float getWhiteLevel(const ToneMapParams& params) const = 0;

	virtual bool needsLuminanceStatistics() const { return false; }

	// True when the mapper stores v^2 for display value v: the output is then encoded with a
	// square root instead of the sRGB curve.
	virtual bool outputIsSquared() const { return false; }

	// Half the white level for the given luminance statistics.
	virtual float getHalfWhiteLevel(float average_luminance, float max_luminance) const = 0;
};

typedef Reference<ToneMapper> ToneMapperRef;


// A mapper that multiplies the colour by a fixed scale first and maps input 1 / scale to white.
class ScaledToneMapper : public ToneMapper
{
public:
	explicit ScaledToneMapper(float scale_) : scale(scale_) {}

	float getWhiteLevel(const ToneMapParams&) const override { return 1 / scale; }
	float getHalfWhiteLevel(float, float) const override { return 0.5f / scale; }

	const float scale;
};

