/*
 * Writes small voxel files to a temporary directory, loads them and checks the interpolated
 * values, the box bounds and the error messages. The expected numbers come from fields simple
 * enough to work out by hand. Loading prints to stdout, so most loads run between a capture and
 * its release, and one test checks the printed text itself.
 */
#include "render/spectral/VoxelVolumeParameter.h"

#include "render/spectral/WavelengthInfo.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/SpectralVector.h"
#include "core/TestUtils.h"
#include "core/Vec4f.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Nothing ties the number of values to the resolution, which lets the tests build files that
// contradict their own header.
std::string voxelFile(int32_t rx, int32_t ry, int32_t rz, int32_t frames, const std::vector<float>& values)
{
	std::string s;
	for(int32_t v : { rx, ry, rz, frames })
		s.append((const char*)&v, 4);
	s.append((const char*)values.data(), values.size() * 4);
	return s;
}

// The file name is fixed, so each call in one directory replaces the previous file. Grids loaded
// earlier are unaffected, because VoxelData copies the values into memory while it is constructed.
std::string writeVoxels(TestUtils::TempDir& dir, const std::string& data)
{
	const std::string path = dir.file("v.voxels");
	FileUtils::writeEntireFile(path, data.data(), data.size());
	return path;
}

// f = 1 + 2x + 3y + 5z over grid positions: trilinear interpolation reproduces it exactly.
float linear(float gx, float gy, float gz) { return 1.f + 2.f * gx + 3.f * gy + 5.f * gz; }

} // namespace


TEST(VoxelVolumeParameter, LinearFieldComesBackTimesFiftyAndOutsideIsZero)
{
	TestUtils::TempDir dir;
	const int32_t rx = 6, ry = 5, rz = 4;
	// x must be the innermost loop to match the order in which VoxelData::at indexes the values.
	std::vector<float> values;
	for(int k = 0; k < rz; ++k)
		for(int j = 0; j < ry; ++j)
			for(int i = 0; i < rx; ++i)
				values.push_back(linear((float)i, (float)j, (float)k));
	testing::internal::CaptureStdout();
	Reference<VoxelVolumeParameter> p = new VoxelVolumeParameter(writeVoxels(dir, voxelFile(rx, ry, rz, 3, values)), false);
	// The largest value sits at the far corner (5, 4, 3): 1 + 10 + 12 + 15 = 38. The header
	// announces 3 frames but the file holds one, which loads because the frame count is only
	// printed.
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Res: 6 x 5 x 4\nnum_frames: 3\nmin value: 1\nmax value: 38\n");

	PCG32 rng(12);
	const WavelengthInfo wl(0.5f);
	for(int n = 0; n < 500; ++n)
	{
		// Away from the last cells, where the upper neighbour is clamped.
		const float gx = rng.unitRandom() * (rx - 1), gy = rng.unitRandom() * (ry - 1), gz = rng.unitRandom() * (rz - 1);
		const Vec4f pos(gx / 200.f, gy / 200.f, gz / 200.f, 1.f);
		SpectralVector out;
		p->eval(pos, wl, out);
		EXPECT_NEAR(out[0], 50.f * linear(gx, gy, gz), 2e-3f);
		EXPECT_EQ(out[0], out[7]);
		// The box bound holds for every point of a small box around the position.
		const Vec4f lo = pos - Vec4f(0.002f, 0.001f, 0.003f, 0.f), hi = pos + Vec4f(0.001f, 0.002f, 0.001f, 0.f);
		// The box spans 0.6, 0.6 and 0.8 of a voxel in x, y and z, so it often straddles a cell
		// boundary and the bound has to take in voxels of both cells.
		const float bound = p->maxValueInBox(lo, hi);
		for(int s = 0; s < 8; ++s)
		{
			const Vec4f q = lo + Vec4f(rng.unitRandom() * (hi.x - lo.x), rng.unitRandom() * (hi.y - lo.y), rng.unitRandom() * (hi.z - lo.z), 0.f);
			EXPECT_GE(bound, p->evalScalar(q));
		}
	}
	// On the last cell the upper neighbour is the last voxel.
	EXPECT_NEAR(p->evalScalar(Vec4f(5.5f / 200, 0, 0, 1)), 50.f * linear(5, 0, 0), 1e-3f);
	// One point just below the grid, one at the first position past the end of each axis (6, 5 and
	// 4), then a NaN and a coordinate too large for an int32.
	for(const Vec4f& outside : { Vec4f(-1e-4f, 0.001f, 0.001f, 1), Vec4f(6.f / 200, 0.001f, 0.001f, 1), Vec4f(0.001f, 5.f / 200, 0, 1),
		Vec4f(0, 0, 4.f / 200, 1), Vec4f(std::nanf(""), 0, 0, 1), Vec4f(1e30f, 0, 0, 1) })
		EXPECT_EQ(p->evalScalar(outside), 0.f);
	EXPECT_EQ(p->maxValueInBox(Vec4f(-1, -1, -1, 1), Vec4f(-0.5f, -0.5f, -0.5f, 1)), 0.f);
	// The box covers the whole grid, so the bound is the scaled maximum, 1900.
	EXPECT_EQ(p->maxValueInBox(Vec4f(-1, -1, -1, 1), Vec4f(1, 1, 1, 1)), 50.f * 38.f);
	EXPECT_TRUE(p->isConstant() && p->isNearlyConstant());
	EXPECT_FALSE(p->isZero() || p->isSpatiallyConstant());
	// The same file with the flag set: only the constancy answers depend on it, not the values.
	EXPECT_FALSE(Reference<VoxelVolumeParameter>(new VoxelVolumeParameter(writeVoxels(dir, voxelFile(rx, ry, rz, 3, values)), true))->isConstant());
}


TEST(VoxelVolumeParameter, CellCentreAndNegativeGrid)
{
	TestUtils::TempDir dir;
	testing::internal::CaptureStdout();
	Reference<VoxelVolumeParameter> p = new VoxelVolumeParameter(writeVoxels(dir, voxelFile(2, 2, 2, 1, { 0, 1, 2, 3, 4, 5, 6, 7 })), false);
	Reference<VoxelVolumeParameter> neg = new VoxelVolumeParameter(writeVoxels(dir, voxelFile(2, 1, 1, 1, { -3, -2 })), false);
	testing::internal::GetCapturedStdout();
	// 0.0025 * 200 = 0.5 on each axis, so all eight voxels weigh 1/8 and the result is their mean,
	// 28 / 8 = 3.5, times 50.
	EXPECT_NEAR(p->evalScalar(Vec4f(0.0025f, 0.0025f, 0.0025f, 1)), 50.f * 3.5f, 1e-4f);
	// Both voxels are negative, yet the box also reaches outside the grid where the value is 0, so
	// the bound must be 0 and not -100.
	EXPECT_EQ(neg->maxValueInBox(Vec4f(0, 0, 0, 1), Vec4f(1, 1, 1, 1)), 0.f);
}


TEST(VoxelData, MalformedFilesAreRejectedNamingTheFile)
{
	TestUtils::TempDir dir;
	const std::string p = dir.file("v.voxels");
	// Overwrites the file at p, the same path writeVoxels uses, and returns the message thrown
	// while loading it. Output is captured because the resolution is printed before it is checked.
	auto err = [&](const std::string& data) {
		writeVoxels(dir, data);
		testing::internal::CaptureStdout();
		const std::string m = TestUtils::messageOf<Veltra::Exception>([&] { VoxelData d(p); });
		testing::internal::GetCapturedStdout();
		return m;
	};
	EXPECT_EQ(err(voxelFile(0, 2, 2, 1, {})), "Error while reading voxel file '" + p + "': the resolution must be positive.");
	EXPECT_EQ(err(voxelFile(2, -2, 2, 1, {})), "Error while reading voxel file '" + p + "': the resolution must be positive.");
	// Three floats for eight voxels: the size check throws before any values are read.
	EXPECT_EQ(err(voxelFile(2, 2, 2, 1, { 1, 2, 3 })), "Error while reading voxel file '" + p + "': the file is shorter than its header says.");
	// The product of these sizes, about 2^93, does not fit in 64 bits; the check throws on the
	// first axis, before multiplying.
	EXPECT_EQ(err(voxelFile(2147483647, 2147483647, 2147483647, 1, { 1 })), "Error while reading voxel file '" + p + "': the file is shorter than its header says.");
	// Ten bytes hold two whole header fields out of four, so the header read comes up short.
	EXPECT_EQ(err(std::string(10, '\0')), "Error while reading voxel file '" + p + "': the file ends inside its header.");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { VoxelData d(dir.file("none")); }), "Failed to open file '" + dir.file("none") + "' for reading.");
}
