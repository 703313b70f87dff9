#pragma once

#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <cstdint>
#include <string>


// One image sample on its way into an accumulation buffer.
struct SplatSample
{
	enum { FLAG_THREE_VALUES = 1 };

	float x, y;             // image position normalised to [0, 1): column x * width, row y * height
	float val0, val1, val2; // val1 and val2 only with FLAG_THREE_VALUES
	uint16_t channel_offset; // index within a pixel's floats of the first float added to
	uint8_t flags;
};


// Adds batches of image samples into a float buffer (floats_per_pixel floats per pixel,
// row_stride pixels per row) through a reconstruction filter. Immutable after construction:
// splat only writes the buffer it is given, so one splatter serves every render thread;
// callers serialise writes to a shared buffer themselves.
class Splatter : public ThreadSafeRefCounted
{
public:
	virtual ~Splatter() {}

	// width and height are those of the whole image; (x_offset, y_offset) is the image
	// position of the buffer's first pixel (the tile origin minus its margin for tile
	// buffers, 0 for whole-image buffers). stochastic selects the one-pixel random mode of
	// the fast box filter and is ignored by the others. Allocates nothing.
	virtual void splat(const SplatSample* samples, size_t num_samples, float* buffer, size_t floats_per_pixel,
		size_t row_stride, int x_offset, int y_offset, int width, int height, bool stochastic) const = 0;

	// The filter radius in pixels; tile margins are sized from it.
	virtual double getSupportRadius() const = 0;

	// A short name for logs.
	virtual std::string getDescription() const = 0;
};

typedef Reference<Splatter> SplatterRef;


// 2x2 bilinear filter or, in stochastic mode, one pixel per sample drawn with the bilinear
// probabilities. Deterministic mode drops a sample whose footprint leaves the buffer (with
// zero offsets: samples in the last image column or row).
class FastSubpixelSplatter : public Splatter
{
public:
	void splat(const SplatSample* samples, size_t num_samples, float* buffer, size_t floats_per_pixel,
		size_t row_stride, int x_offset, int y_offset, int width, int height, bool stochastic) const override;
	double getSupportRadius() const override { return 1; }
	std::string getDescription() const override { return "FastBox"; }
};


// One-pixel box filter.
class NaiveSplatter : public Splatter
{
public:
	void splat(const SplatSample* samples, size_t num_samples, float* buffer, size_t floats_per_pixel,
		size_t row_stride, int x_offset, int y_offset, int width, int height, bool stochastic) const override;
	double getSupportRadius() const override { return 1; }
	std::string getDescription() const override { return "Box"; }
};


// Separable Mitchell-Netravali cubic with support 2 pixels; blur = B, ring = C. Weights are
// not renormalised at the image edge.
class MitchellNetravaliSplatter : public Splatter
{
public:
	MitchellNetravaliSplatter(float blur, float ring);

	void splat(const SplatSample* samples, size_t num_samples, float* buffer, size_t floats_per_pixel,
		size_t row_stride, int x_offset, int y_offset, int width, int height, bool stochastic) const override;
	double getSupportRadius() const override { return 2; }
	// "mn_cubic, blur=B, ring=C" with shortest round-trip float text.
	std::string getDescription() const override;

	// The kernel at distance d in [0, 2].
	float eval(float d) const
	{
		if(d < 1)
			return (a3 * d + a2) * d * d + a0;
		return ((b3 * d + b2) * d + b1) * d + b0;
	}

	float getBlur() const { return blur; }
	float getRing() const { return ring; }

private:
	float a3, a2, a0;     // d < 1 (no linear term)
	float b3, b2, b1, b0; // 1 <= d <= 2
	float blur, ring;
};


// Radial cone filter of radius R, tabulated in 32 steps of squared distance so that no
// square root is taken per pixel.
class RadialSplatter : public Splatter
{
public:
	static const int TABLE_SIZE = 32;

	RadialSplatter(); // R = sqrt(2)

	// Sets the radius (pixels, > 0) and rebuilds the table.
	void setRadius(double radius);

	void splat(const SplatSample* samples, size_t num_samples, float* buffer, size_t floats_per_pixel,
		size_t row_stride, int x_offset, int y_offset, int width, int height, bool stochastic) const override;
	double getSupportRadius() const override { return radius; }
	std::string getDescription() const override { return "Radial"; }

	const float* getTable() const { return table; }

private:
	float table[TABLE_SIZE];
	double index_scale; // TABLE_SIZE / R^2
	double radius;
};
