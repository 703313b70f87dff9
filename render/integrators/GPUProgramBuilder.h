#pragma once

#include "render/integrators/GPUPathTracer.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <cstdint>

class PrintOutput;
class ShouldCancelCallback;
class ThreadMessageSink;
namespace Veltra { class SceneNodeRoot; class TaskManager; }


// The GPU side of a built world: programs for a device, the specialised material programs and
// the high-quality hierarchy. The render driver drives it; the OpenCL library implements it.
// Operations throw Veltra::Exception on failure.
class GPUProgramBuilder : public ThreadSafeRefCounted
{
public:
	virtual ~GPUProgramBuilder() {}

	// The main and generic programs of the device (for the high-quality hierarchy when asked).
	// When cancel (may be null) asks meanwhile, the builds end and Veltra::CancelledException
	// is thrown.
	virtual void buildPrograms(const GPUDeviceEntry& device, bool high_quality_bvh, PrintOutput& print_output,
		ThreadMessageSink* sink, ShouldCancelCallback* cancel) = 0;
	// Brings the GPU scene up to date with the root's changed nodes (world_update_flags: the
	// WorldUpdate_* bits of the world's update); true when the device programs must be built
	// again. Nothing to do by default.
	virtual bool updateScene(Veltra::SceneNodeRoot& /*root*/, int32_t /*world_update_flags*/, PrintOutput& /*print_output*/) { return false; }
	// Chooses the materials whose programs are specialised next.
	virtual void prepareSpecialisation(PrintOutput& print_output) = 0;
	virtual void buildSpecialisedPrograms(const GPUDeviceEntry& device, PrintOutput& print_output) = 0;
	// Builds a better hierarchy; stops early, throwing Veltra::CancelledException, when asked.
	virtual void buildHighQualityBVH(Veltra::TaskManager& task_manager, ShouldCancelCallback& cancel, PrintOutput& print_output) = 0;
};
