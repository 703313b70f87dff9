#pragma once

#include "core/AllocatorBackedVector.h"

#include <cstdint>

// 32-bit Sobol direction numbers for NUM_DIMS dimensions, expanded from the process-wide
// direction-number records (SobolDirectionNumbers, which must be loaded first), in two
// layouts: one row per dimension and one row per bit. Also makes blocks of consecutive
// Sobol points in the first POINT_DIMS dimensions. Takes about 5 MB.
class SobolTable
{
public:
	static const int NUM_DIMS = 21200;
	static const int NUM_BITS = 32;
	static const int BLOCK_POINTS = 16384;
	static const int POINT_DIMS = 64;

	// Throws Veltra::Exception when the records are not loaded or do not hold
	// NUM_DIMS - 1 well-formed records.
	SobolTable();
	~SobolTable();

	SobolTable(const SobolTable&) = delete;
	SobolTable& operator=(const SobolTable&) = delete;

	// Fills out (BLOCK_POINTS rows of POINT_DIMS words, row-major) with the points of index
	// start .. start + BLOCK_POINTS - 1 (modulo 2^32), as 32-bit fractions of 1.
	void evalPoints(uint32_t start, uint32_t* out) const;

	// V_d[j] for j = 1..32 is direction(d, j - 1).
	uint32_t direction(int d, int bit) const { return dim_major[d * NUM_BITS + bit]; }

	// Entry n has word l = 0xFFFFFFFF when bit l of n is set, else 0.
	alignas(16) uint32_t lane_masks[16][4];
	// Word d * 32 + b = V_d[b + 1]; uploaded to the GPU unchanged.
	AllocatorBackedVector<uint32_t, 64> dim_major;
	// Word b * NUM_DIMS + d = V_d[b + 1].
	AllocatorBackedVector<uint32_t, 64> bit_major;
};
