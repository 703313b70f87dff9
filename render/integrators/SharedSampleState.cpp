/*
 * Hands out Sobol indices to render threads in whole blocks, so the shared lock is taken once per
 * block and not once per point. A stream draws points from its private range until that is used
 * up, then claimBlock moves the shared index on and copies the shifts that go with the new range.
 * The constructor draws the shifts before shuffling, which makes them the generator's first
 * outputs.
 */
#include "render/integrators/SharedSampleState.h"

#include "core/SobolSequence.h"

#include <cmath>
#include <utility>


SharedSampleState::SharedSampleState(uint64_t rng_seed)
:	nextIndex(0),
	permutation(PERMUTATION_SIZE),
	rotation(ROTATION_TABLE_SIZE),
	rng(rng_seed, 1),
	shifts(NUM_SHIFTS)
{
	redrawShifts();

	for(uint32_t i = 0; i < PERMUTATION_SIZE; ++i)
		permutation[i] = i;
	// Sattolo's shuffle: the partner is always strictly below p, so the result is one cycle.
	for(uint32_t p = PERMUTATION_SIZE - 1; p >= 1; --p)
		std::swap(permutation[p], permutation[rng.nextUInt() % p]);

	for(uint32_t i = 0; i < ROTATION_TABLE_SIZE; ++i)
		rotation[i] = 0;
}


void SharedSampleState::redrawShifts()
{
	for(size_t i = 0; i < shifts.size(); ++i)
		shifts[i] = rng.nextUInt();
}


uint64_t SharedSampleState::continuationIndex(double samples_done)
{
	// The negated test also sends NaN to index 0. Otherwise 1500 samples give ceil(1.46) * 1024 =
	// 2048.
	if(!(samples_done > 0))
		return 0;
	const double B = (double)SharedSobolStream::BLOCK_SIZE;
	const double index = std::ceil(samples_done / B) * B;
	return index >= (double)SharedSobolStream::INDEX_SPACE ? SharedSobolStream::INDEX_SPACE : (uint64_t)index;
}


SharedSobolStream::SharedSobolStream(SharedSampleState& shared_)
:	shared(&shared_),
	sequence(new SobolSequence(NUM_DIMS)),
	blockIndex(0),
	blockEnd(0)
{}


SharedSobolStream::~SharedSobolStream() {}


void SharedSobolStream::next(float* point_out)
{
	advance();
	for(uint32_t d = 0; d < NUM_DIMS; d += 4)
		_mm_storeu_ps(point_out + d, group(d));
}


void SharedSobolStream::claimBlock()
{
	{
		Lock lock(shared->lock);
		// Equality is enough while nextIndex stays a multiple of BLOCK_SIZE, which divides
		// INDEX_SPACE: the steps land exactly on the end.
		if(shared->nextIndex == INDEX_SPACE)
		{
			blockIndex = 0;
			blockEnd = BLOCK_SIZE;
			shared->redrawShifts();
		}
		else
		{
			blockIndex = shared->nextIndex;
			blockEnd = shared->nextIndex + BLOCK_SIZE;
		}
		if(shifts.size() != shared->shifts.size())
			shifts.resizeNoCopy(shared->shifts.size());
		for(size_t i = 0; i < shifts.size(); ++i)
			shifts[i] = shared->shifts[i];
		for(uint32_t d = 0; d < NUM_DIMS; ++d)
			blockShifts[d] = d < shifts.size() ? shifts[d] : 0u;
		shared->nextIndex = blockEnd;
		sequence->setIndex((uint32_t)blockIndex);
	}
}
