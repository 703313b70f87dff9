#pragma once

#include "core/AlignedVector.h"
#include "core/Mutex.h"
#include "core/PCG32.h"
#include "core/SobolSequence.h"

#include <cstdint>
#include <memory>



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

	// Where a render that already holds samples_done samples (a resumed image) goes on in the
	// index space: right after them (rounded up to a whole block), or the end of the space when
	// that is beyond it, so that the next block starts again with new shifts.
	static uint64_t continuationIndex(double samples_done);

	Mutex lock;
	uint64_t nextIndex; // the first Sobol index not yet handed out
	AlignedVector<uint32_t> permutation; // PERMUTATION_SIZE entries
	AlignedVector<uint32_t> rotation; // ROTATION_TABLE_SIZE entries, filled by the Metropolis renderer
	PCG32 rng;
	AlignedVector<uint32_t> shifts; // one per dimension, added modulo 2^32 to the Sobol words
};


// One render thread's view of the shared Sobol index space: claims blocks of BLOCK_SIZE
// consecutive indices under the shared lock and rotates every point by the shared shifts
// (Cranley-Patterson), so that points are produced without locking. A block is one render
// thread batch: every block a thread claims is used up by the samples it counts, so the indices
// a render has used are exactly the first frontSamples ones, and a resumed render goes on from
// there.
class SharedSobolStream
{
public:
	static const uint32_t NUM_DIMS = 32;
	static const uint64_t BLOCK_SIZE = 1024;
	static const uint64_t INDEX_SPACE = 1ull << 32;

	explicit SharedSobolStream(SharedSampleState& shared);
	~SharedSobolStream();

	SharedSobolStream(const SharedSobolStream&) = delete;
	SharedSobolStream& operator=(const SharedSobolStream&) = delete;

	// Writes the next randomised point, NUM_DIMS values in [0, 1). When the whole index space
	// has been handed out the next block starts at 0 again with newly drawn shifts.
	void next(float* point_out);
	// The same in two steps: advance() moves to the next point, group(d) gives its values of
	// dimensions d .. d + 3 (d a multiple of 4 below NUM_DIMS), so that a sample makes only the
	// dimensions it uses.
	void advance()
	{
		if(blockIndex == blockEnd)
			claimBlock();
		// Point 0 is all zero words, so it comes out as the shifts themselves.
		sequence->advance();
		++blockIndex;
	}
	__m128 group(uint32_t d) const { return sequence->shiftedGroup(blockShifts, d); }

	SharedSampleState* shared; // not owned
	std::unique_ptr<SobolSequence> sequence;
	AlignedVector<uint32_t, 64> shifts; // the local copy of the shared shifts
	uint64_t blockIndex; // the next index of the current block
	uint64_t blockEnd;
	uint32_t blockShifts[NUM_DIMS]; // shifts, zero past their end: what next() adds

private:
	// Takes the next block of the shared index space (under the shared lock) and its shifts.
	void claimBlock();
};
