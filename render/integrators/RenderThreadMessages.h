#pragma once

#include "core/ThreadMessage.h"

#include <cstdint>
#include <string>

// The messages render threads take from their queues, and the pass-done report they send to
// the driver's sink. Payloads are written before posting and never afterwards.

// Control codes: 0 pause, 1 stop, 2 reset the renderer, 3 reset and resume, 4 resume;
// other codes are ignored.
class RenderControlMessage : public ThreadMessage
{
public:
	enum Code
	{
		Pause = 0,
		Stop = 1,
		Reset = 2,
		ResetAndResume = 3,
		Resume = 4
	};

	explicit RenderControlMessage(int32_t code_) : code(code_) {}

	const std::string debugName() const override { return "RenderControlMessage"; }

	int32_t code;
};

// A thread's priority: 0 normal, 1 below normal, 2 lowest, 3 idle.
class SetPriorityMessage : public ThreadMessage
{
public:
	explicit SetPriorityMessage(int32_t priority_) : priority(priority_) {}

	const std::string debugName() const override { return "SetPriorityMessage"; }

	int32_t priority;
};

// Pauses a render thread (the driver's pause-and-wait, whose generation the thread
// acknowledges; 0 asks for no acknowledgement).
class PauseThreadMessage : public ThreadMessage
{
public:
	explicit PauseThreadMessage(uint64_t generation_ = 0) : generation(generation_) {}
	const uint64_t generation;
	const std::string debugName() const override { return "PauseThreadMessage"; }
};

// Realtime mode on or off, with the radius (pixels) of the thread's own splatter.
class SetRealtimeMessage : public ThreadMessage
{
public:
	SetRealtimeMessage(bool realtime_, int32_t splat_radius_) : realtime(realtime_), splat_radius(splat_radius_) {}

	const std::string debugName() const override { return "SetRealtimeMessage"; }

	bool realtime;
	int32_t splat_radius;
};

// The tone mapper's new white value, for contribution clamping.
class SetMaxContributionMessage : public ThreadMessage
{
public:
	explicit SetMaxContributionMessage(float scale_) : scale(scale_) {}

	const std::string debugName() const override { return "SetMaxContributionMessage"; }

	float scale;
};

// The scene changed in a way that needs the renderers' full rebuild.
class FullResetNeeded : public ThreadMessage
{
public:
	const std::string debugName() const override { return "FullResetNeeded"; }
};

// A pass is complete: the driver merges the pass's data and schedules the next one.
// pass_index is the bucketed pass counter of the pass (0 for progressive passes); scene_epoch
// is the master buffer's scene epoch when the pass ended, so that stale reports are known.
class PassDoneMessage : public ThreadMessage
{
public:
	PassDoneMessage(int32_t pass_index_, uint64_t scene_epoch_) : pass_index(pass_index_), scene_epoch(scene_epoch_) {}

	const std::string debugName() const override { return "PassDoneMessage"; }

	int32_t pass_index;
	uint64_t scene_epoch;
};
