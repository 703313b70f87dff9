#pragma once

#include "core/AlignedVector.h"
#include "core/RefCounted.h"
#include "core/Reference.h"
#include "core/Vec2f.h"
#include "graphics/Map2D.h"

#include <cstdint>
#include <string>


// One lens point drawn from an aperture.
struct ApertureSample
{
	Vec2f pos;          // in aperture coordinates, [0, 1]^2
	float area;         // of the region pos was drawn from, in unit-square units: pdf = 1 / area
	float transmission; // in [0, 1] for the circular and generated shapes
};

// The shape of the thin-lens camera's opening, optionally times an obstacle map (dust,
// scratches, a mask). Aperture coordinates: the unit square with the centre at (0.5, 0.5),
// x to the right and y upwards, so pixel (c, k) of an N x N aperture image lies at
// (c / N, 1 - k / N). Immutable after construction; sample runs on all render threads.
class Aperture : public RefCounted
{
public:
	static const int IMAGE_SIZE = 2048; // of makeApertureImage, for the diffraction filter
	static const int MAP_SIZE = 256;    // of getApertureMap and the per-sample lookup maps

	virtual ~Aperture() {}

	// The transmission in [0, 1], IMAGE_SIZE x IMAGE_SIZE, single channel.
	virtual Reference<ImageMapFloat> makeApertureImage() const = 0;
	// MAP_SIZE x MAP_SIZE, single channel (the GPU path tracer's copy).
	virtual Reference<ImageMapFloat> getApertureMap() const = 0;
	// A lens point for a lens sample in [0, 1)^2. Allocates nothing.
	virtual void sample(const Vec2f& lens_sample, ApertureSample& result) const = 0;
	// True only for a plain circle: the camera's vignetting then depends on the radius alone.
	virtual bool isRadiallySymmetric() const = 0;

	std::string obstacleMapPath; // set by whoever builds the camera's aperture; empty without one
	uint64_t shapeHash = 0;      // hash of the scene's aperture shape, set by the builder
};

typedef Reference<Aperture> ApertureRef;


// The full disk of radius 0.5.
class CircularAperture : public Aperture
{
public:
	// obstacle_map may be null; it must be square.
	CircularAperture(const Reference<Map2D>& obstacle_map, Veltra::TaskManager& task_manager);
	~CircularAperture();

	Reference<ImageMapFloat> makeApertureImage() const override;
	Reference<ImageMapFloat> getApertureMap() const override;
	void sample(const Vec2f& lens_sample, ApertureSample& result) const override;
	bool isRadiallySymmetric() const override { return obstacleMap.isNull(); }

	Reference<Map2D> obstacleMap;
	Reference<ImageMapFloat> obstacleMap256; // null without an obstacle map; values in [0, 1]
};


// A polygon of n blades with curved edges: the intersection of n disks of radius
// bladeRadius whose edges pass at bladeOffset from the centre. A curvature radius equal to
// the offset gives a circle, a large one a regular n-gon with that inradius.
class GeneratedAperture : public Aperture
{
public:
	// Offset and curvature radius in aperture units, start angle in radians. Throws
	// Veltra::Exception for fewer than 3 blades or an offset not > 0.
	GeneratedAperture(int num_blades, double blade_offset, double blade_curvature_radius, double start_angle,
		const Reference<Map2D>& obstacle_map, Veltra::TaskManager& task_manager);
	~GeneratedAperture();

	Reference<ImageMapFloat> makeApertureImage() const override;
	Reference<ImageMapFloat> getApertureMap() const override;
	void sample(const Vec2f& lens_sample, ApertureSample& result) const override;
	bool isRadiallySymmetric() const override { return false; }

	// Inside all blade disks (the obstacle map not included).
	bool isInsideBlades(const Vec2f& p) const;

	Reference<Map2D> obstacleMap;
	Reference<ImageMapFloat> obstacleMap256;  // null without an obstacle map; values in [0, 1]
	AlignedVector<float, 16> bladeCentresX;  // paddedBladeCount entries; the padding repeats
	AlignedVector<float, 16> bladeCentresY;  // the last blade so four run per step
	int paddedBladeCount;
	float bladeRadius; // R = max(offset, curvature radius), at most 1e4 (straight blades)
	float boundRadius; // rho: centre to the corner between two blades, at most 0.5
	float boundArea;   // pi rho^2

private:
	Reference<ImageMapFloat> makeMap(int size) const;
};


// A square single-channel image of the opening (loaded from a file).
class ImageAperture : public Aperture
{
public:
	// Throws Veltra::Exception for an empty path, a non-square image or an unreadable file.
	ImageAperture(const std::string& base_dir, const std::string& image_path, const Reference<Map2D>& obstacle_map,
		Veltra::TaskManager& task_manager);
	~ImageAperture();

	Reference<ImageMapFloat> makeApertureImage() const override;
	Reference<ImageMapFloat> getApertureMap() const override;
	void sample(const Vec2f& lens_sample, ApertureSample& result) const override;
	bool isRadiallySymmetric() const override { return false; }

	Reference<ImageMapFloat> apertureImage;
	Reference<Map2D> obstacleMap;
	Reference<ImageMapFloat> apertureMap256; // aperture times obstacle map, not clamped
	bool sampleDisk;  // the non-zero pixels fit in a disk of radius <= 0.5 around the centre
	float diskRadius;
	float diskArea;
};
