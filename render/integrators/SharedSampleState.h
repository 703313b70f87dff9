#pragma once

#include "core/AlignedVector.h"
#include "core/Mutex.h"
#include "core/PCG32.h"

#include <cstdint>
#include <memory>

class SobolSequence;


// The random state all render threads of one render share, so that they never repeat each
// other's quasi-random points: the next free Sobol index, the per-dimension random shifts,
// and the permutation and rotation tables of the Metropolis renderer. Everything is read and
// changed under 'lock'.
class SharedSampleState
{
public:
	static const uint32_t PERMUTATION_SIZE = 16384;
	static const uint32_t ROTATION_TABLE_SIZE = 21200;
	static const uint32_t NUM_SHIFTS = 32;

	// Generator seeded with (rng_seed, sequence 1); draws the shifts, then shuffles the
	// permutation into a single cycle.
	explicit SharedSampleState(uint64_t rng_seed);

	// Draws every shift anew (caller holds lock).
	void redrawShifts();

	Mutex lock;
	uint64_t nextIndex; // the first Sobol index not yet handed out
	AlignedVector<uint32_t> permutation; // PERMUTATION_SIZE entries
	AlignedVector<uint32_t> rotation; // ROTATION_TABLE_SIZE entries, filled by the Metropolis renderer
	PCG32 rng;
	AlignedVector<uint32_t> shifts; // one per dimension, added modulo 2^32 to the Sobol words
};


// One render thread's view of the shared Sobol index space: claims blocks of 65536
// consecutive indices under the shared lock and rotates every point by the shared shifts
// (Cranley-Patterson), so that points are produced without locking.
class SharedSobolStream
{
public:
	static const uint32_t NUM_DIMS = 32;
	static const uint64_t BLOCK_SIZE = 65536;
	static const uint64_t INDEX_SPACE = 1ull << 32;

	explicit SharedSobolStream(SharedSampleState& shared);
	~SharedSobolStream();

	SharedSobolStream(const SharedSobolStream&) = delete;
	SharedSobolStream& operator=(const SharedSobolStream&) = delete;

	// Writes the next randomised point, NUM_DIMS values in [0, 1). When the whole index space
	// has been handed out the next block starts at 0 again with newly drawn shifts.
	void next(float* point_out);

	SharedSampleState* shared; // not owned
	std::unique_ptr<SobolSequence> sequence;
	AlignedVector<uint32_t, 64> shifts; // the local copy of the shared shifts
	uint64_t blockIndex; // the next index of the current block
	uint64_t blockEnd;
	uint32_t blockShifts[NUM_DIMS]; // shifts, zero past their end: what next() adds
};
