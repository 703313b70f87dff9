#pragma once

#include "core/ThreadSafeRefCounted.h"

#include <cstdint>
#include <string>

class PrintOutput;
class Splatter;


// The rendering strategy one render thread drives in batches: it picks the image samples,
// gets their random numbers, runs a path builder and puts the results into the master buffer.
// Every operation runs on the owning render thread (reset and the ones after it between
// passes, from the thread's message handling).
class PerThreadRenderer : public ThreadSafeRefCounted
{
public:
	// Releases everything the renderer owns.
	virtual ~PerThreadRenderer() {}

	// Does a bounded amount of work and returns the number of image samples whose splats have
	// reached the master buffer since the last call (which the thread adds to the buffer's sample
	// count; samples still held in the renderer's splat buffer are counted by a later call).
	// num_samples is always 1024; flush is the thread's realtime flag, or set on a call of no
	// samples that empties the splat buffer. Bucketed renderers return 0 and report pass ends
	// themselves.
	virtual uint32_t renderPass(const Splatter& splatter, uint32_t num_samples, bool flush, PrintOutput& print_output) = 0;

	// Samples taken whose splats the renderer still holds (counted by a later renderPass).
	virtual uint32_t heldSamples() const { return 0; }

	// After a scene change: drops buffered work and re-reads settings and world.
	virtual void reset() = 0;

	// A multi-line statistics text; empty where the renderer keeps none.
	virtual std::string getStatsText(double a, double b) = 0;

	// Clears the statistics behind getStatsText.
	virtual void resetStats() = 0;

	// The new tone-mapper white value, for whatever clamps contributions.
	virtual void setMaxContributionScale(float scale) = 0;

	// Switches the realtime depth limit.
	virtual void setRealtime(bool on) = 0;

	// The scene needs a full reset.
	virtual void fullReset() = 0;
};
