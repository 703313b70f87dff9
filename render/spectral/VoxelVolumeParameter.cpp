/*
 * Loads a voxel grid once, then answers point and box queries on it without changing it. The
 * constructor checks the header against the file's length before it reads one frame. A point query
 * blends the eight voxels around a grid position, and a box query scans the voxels such a blend
 * can reach. The two must keep the same cell lookup and scale, or the box result stops bounding
 * the point result.
 */
#include "render/spectral/VoxelVolumeParameter.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/SpectralVector.h"
#include "core/StringUtils.h"
#include "core/Vec4f.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser { void operator()(std::FILE* f) const { std::fclose(f); } };
}


VoxelData::VoxelData(const std::string& path)
{
	std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
	long size = -1;
	if(f && std::fseek(f.get(), 0, SEEK_END) == 0)
		size = std::ftell(f.get());
	// size is still -1 if the open or the first seek failed, and ftell returns -1 on failure too,
	// so this test covers all three and keeps a null handle away from fseek.
	if(size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0)
		throw Veltra::Exception("Failed to open file '" + path + "' for reading.");

	int32_t header[4] = { 0, 0, 0, 0 };
	if(std::fread(header, 4, 4, f.get()) != 4)
		throw Veltra::Exception("Error while reading voxel file '" + path + "': the file ends inside its header.");
	res_x = header[0];
	res_y = header[1];
	res_z = header[2];
	conPrint("Res: " + std::to_string(res_x) + " x " + std::to_string(res_y) + " x " + std::to_string(res_z));
	conPrint("num_frames: " + std::to_string(header[3]));

	// Checked against the bytes the file holds before anything is allocated; each step of the
	// product stays below the cap, so it cannot wrap.
	if(res_x <= 0 || res_y <= 0 || res_z <= 0)
		throw Veltra::Exception("Error while reading voxel file '" + path + "': the resolution must be positive.");
	// The 16 header bytes were read, so the subtraction cannot wrap.
	const uint64_t cap = ((uint64_t)size - 16) / 4;
	uint64_t n = 1;
	for(int32_t r : { res_x, res_y, res_z })
	{
		// With 2 x 2 x 2 voxels and cap 3, x passes (1 > 1 is false) and n becomes 2, then y
		// throws (2 > 1).
		if(n > cap / (uint64_t)r)
			throw Veltra::Exception("Error while reading voxel file '" + path + "': the file is shorter than its header says.");
		n *= (uint64_t)r;
	}
	values.assign((size_t)n, 0.f);
	if(std::fread(values.data(), 4, (size_t)n, f.get()) != (size_t)n)
		throw Veltra::Exception("Error while reading voxel file '" + path + "': the file is shorter than its header says.");

	float min_v = values[0], max_v = values[0];
	for(float v : values)
	{
		min_v = std::min(min_v, v);
		max_v = std::max(max_v, v);
	}
	conPrint("min value: " + StringUtils::floatToString(min_v));
	conPrint("max value: " + StringUtils::floatToString(max_v));
}


VoxelVolumeParameter::VoxelVolumeParameter(const std::string& path, bool wavelength_dependent_)
:	data(new VoxelData(path)),
	wavelength_dependent(wavelength_dependent_)
{}


VoxelVolumeParameter::~VoxelVolumeParameter() {}


float VoxelVolumeParameter::evalScalar(const Vec4f& p) const
{
	const VoxelData& d = *data;
	const float gx = (p.x * VOXELS_PER_UNIT / (float)d.res_x) * (float)d.res_x;
	const float gy = (p.y * VOXELS_PER_UNIT / (float)d.res_y) * (float)d.res_y;
	const float gz = (p.z * VOXELS_PER_UNIT / (float)d.res_z) * (float)d.res_z;
	const float fx0 = std::floor(gx), fy0 = std::floor(gy), fz0 = std::floor(gz);
	// Compared as floats first: a huge or NaN coordinate never reaches the integer conversion.
	if(!(fx0 >= 0.f && fx0 <= (float)(d.res_x - 1) && fy0 >= 0.f && fy0 <= (float)(d.res_y - 1) && fz0 >= 0.f && fz0 <= (float)(d.res_z - 1)))
		return 0.f;
	const int32_t i0 = (int32_t)fx0, j0 = (int32_t)fy0, k0 = (int32_t)fz0;
	// In the last cell both neighbours are the same voxel, so the value stays flat there: with
	// res_x 6, gx = 5.5 gives i0 = i1 = 5.
	const int32_t i1 = std::min(i0 + 1, d.res_x - 1), j1 = std::min(j0 + 1, d.res_y - 1), k1 = std::min(k0 + 1, d.res_z - 1);
	const float fx = gx - fx0, fy = gy - fy0, fz = gz - fz0;
	// The digits in the names are the y and z neighbours; x is blended first, then y, then z.
	const float c00 = d.at(i0, j0, k0) * (1 - fx) + d.at(i1, j0, k0) * fx;
	const float c10 = d.at(i0, j1, k0) * (1 - fx) + d.at(i1, j1, k0) * fx;
	const float c01 = d.at(i0, j0, k1) * (1 - fx) + d.at(i1, j0, k1) * fx;
	const float c11 = d.at(i0, j1, k1) * (1 - fx) + d.at(i1, j1, k1) * fx;
	const float v = (c00 * (1 - fy) + c10 * fy) * (1 - fz) + (c01 * (1 - fy) + c11 * fy) * fz;
	return VALUE_SCALE * v;
}


void VoxelVolumeParameter::eval(const Vec4f& pos, const WavelengthInfo&, SpectralVector& out) const
{
	out = SpectralVector(evalScalar(pos));
}


float VoxelVolumeParameter::maxValueInBox(const Vec4f& a, const Vec4f& b) const
{
	const VoxelData& d = *data;
	// The voxels eval can reach from the box: floor(200 a) up to floor(200 b) + 1 per axis.
	auto range = [](float lo, float hi, int32_t res, int32_t& start, int32_t& end) {
		// end is exclusive, hence + 2 to keep the upper neighbour: 0.012 to 0.018 scales to 2.4 to
		// 3.6, giving start 2 and end 5, voxels 2, 3 and 4. A box wholly outside the grid on an
		// axis gets an empty range.
		const float s = std::floor(lo * VOXELS_PER_UNIT), e = std::floor(hi * VOXELS_PER_UNIT) + 2.f;
		start = s > 0.f ? (s < (float)res ? (int32_t)s : res) : 0; // NaN gives 0
		end = e > 0.f ? (e < (float)res ? (int32_t)e : res) : 0;
		// A NaN upper bound would leave end at 0 and skip the axis, so it widens to the last voxel
		// instead.
		if(!(hi == hi))
			end = res;
	};
	int32_t x0, x1, y0, y1, z0, z1;
	range(a.x, b.x, d.res_x, x0, x1);
	range(a.y, b.y, d.res_y, y0, y1);
	range(a.z, b.z, d.res_z, z0, z1);
	float m = 0.f; // the value outside the grid
	for(int32_t k = z0; k < z1; ++k)
		for(int32_t j = y0; j < y1; ++j)
		{
			// The size_t casts keep the index product out of 32-bit arithmetic on large grids.
			const float* row = &d.values[(size_t)d.res_x * ((size_t)j + (size_t)d.res_y * (size_t)k)];
			for(int32_t i = x0; i < x1; ++i)
				m = std::max(m, row[i]);
		}
	return VALUE_SCALE * m;
}
