#pragma once

#include "render/spectral/MatParameter.h"
#include "core/RefCounted.h"
#include "core/Reference.h"

#include <cstdint>
#include <string>
#include <vector>

// A voxel grid read from a file (int32 res_x, res_y, res_z, num_frames, then the first frame's
// float32 values, x fastest). Shared read-only by the parameters that use it.
class VoxelData : public RefCounted
{
public:
	// Reads the file and prints its resolution, frame count and value range. Throws
	// Veltra::Exception naming the file when it cannot be opened, its resolution is not positive
	// or is larger than the file can hold, or it ends before its first frame.
	explicit VoxelData(const std::string& path);

	float at(int32_t i, int32_t j, int32_t k) const { return values[(size_t)i + (size_t)res_x * ((size_t)j + (size_t)res_y * (size_t)k)]; }

	int32_t res_x;
	int32_t res_y;
	int32_t res_z;
	std::vector<float> values;
};


// A medium coefficient from a voxel grid: a voxel is 1/200 world unit, the grid's corner at the
// origin; trilinear between voxel centres at integer grid positions, scaled by 50; 0 outside.
class VoxelVolumeParameter final : public VolumeParameter
{
public:
	// Throws Veltra::Exception as VoxelData does.
	VoxelVolumeParameter(const std::string& path, bool wavelength_dependent);
	~VoxelVolumeParameter() override;

	void eval(const Vec4f& pos, const WavelengthInfo& wl, SpectralVector& out) const override;
	// An upper bound of eval over the world-space box: 50 x the largest voxel the interpolation
	// can reach from it, and never below 0 (the value outside the grid).
	float maxValueInBox(const Vec4f& box_min, const Vec4f& box_max) const override;
	bool isZero() const override { return false; }
	bool isNearlyConstant() const override { return !wavelength_dependent; }
	bool isConstant() const override { return !wavelength_dependent; }
	bool isSpatiallyConstant() const override { return false; }

	// The value at pos (what eval writes to every lane).
	float evalScalar(const Vec4f& pos) const;

	static constexpr float VOXELS_PER_UNIT = 200.f;
	static constexpr float VALUE_SCALE = 50.f;

	Reference<VoxelData> data;
	bool wavelength_dependent;
};
