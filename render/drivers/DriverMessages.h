#pragma once

#include "opencl/BuildProgressMessage.h" // shared with the OpenCL program builds
#include "render/integrators/RenderThreadMessages.h" // SetPriorityMessage, shared with the render threads
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"
#include "core/ThreadMessage.h"

#include <cstdint>
#include <string>

// Messages the render driver posts to its owner's sink, and the requests the owner hands the
// driver. Fields are written before posting and never afterwards; receivers find the class by
// a dynamic type test and read the fields directly.

// The driver's state: 0 while the scene loads.
class StatusMessage : public ThreadMessage
{
public:
	StatusMessage() : status(0) {}

	int32_t status;
};

// The asset files a scene names that were not found, each once. The SDK's types are used so
// that the list crosses into the SDK message without conversion.
class AssetsMissingMessage : public ThreadMessage
{
public:
	explicit AssetsMissingMessage(const Veltra::Vector<Veltra::String>& missing_paths) : missingPaths(missing_paths) {}

	Veltra::Vector<Veltra::String> missingPaths;
};

// Statistics of a built world.
class SceneInfoMessage : public ThreadMessage
{
public:
	SceneInfoMessage(uint32_t max_num_tex_coord_sets, uint32_t num_objects, uint64_t num_dynamic_objects, uint64_t num_emitting_objects,
		uint64_t num_unique_triangles, uint64_t num_instanced_triangles, uint64_t num_materials, const std::string& memory_report,
		const std::string& build_report)
	:	maxNumTexCoordSets(max_num_tex_coord_sets), numObjects(num_objects), numDynamicObjects(num_dynamic_objects),
		numEmittingObjects(num_emitting_objects), numUniqueTriangles(num_unique_triangles),
		numInstancedTriangles(num_instanced_triangles), numMaterials(num_materials), memoryReport(memory_report),
		buildReport(build_report)
	{}

	const std::string debugName() const override { return "SceneInfoMessage"; }

	uint64_t maxNumTexCoordSets;
	uint64_t numObjects;
	uint64_t numDynamicObjects;     // transform changes over time
	uint64_t numEmittingObjects;
	uint64_t numUniqueTriangles;    // each mesh counted once
	uint64_t numInstancedTriangles; // each object's mesh counted again
	uint64_t numMaterials;
	std::string memoryReport;
	std::string buildReport;
};

// The camera was focused automatically.
class AutofocusDoneMessage : public ThreadMessage
{
public:
	AutofocusDoneMessage() : focusDistance(0) {}

	const std::string debugName() const override { return "AutofocusDoneMessage"; }

	double focusDistance; // metres; 1000000 when the focus ray hit nothing
};

// The answer to a ray query.
class TraceRayDoneMessage : public ThreadMessage
{
public:
	TraceRayDoneMessage() : distance(1000000), hitId(-1), objectUID(-1), triangleIndex(0), materialIndex(0)
	{
		hitPos[0] = hitPos[1] = hitPos[2] = 0;
	}

	const std::string debugName() const override { return "TraceRayDoneMessage"; }

	double distance;        // to the hit; 1000000 when nothing was hit
	double hitPos[3];       // zero when nothing was hit
	int32_t hitId;          // UID of the material at the hit; -1 when none
	int32_t objectUID;      // UID of the hit object's scene node; -1 when none
	uint32_t triangleIndex; // primitive index in the object's geometry
	uint32_t materialIndex; // index in the object's material list
	std::string description; // empty when nothing was hit
};


// Requests the owner hands to the driver.

// What lies under a normalised image position.
class TraceRayThroughPixelMessage : public ThreadMessage
{
public:
	TraceRayThroughPixelMessage(double x_, double y_) : x(x_), y(y_) {}

	double x, y;
};

// What lies along a world-space ray.
class TraceRayMessage : public ThreadMessage
{
public:
	TraceRayMessage()
	{
		for(int i = 0; i < 3; ++i)
			origin[i] = direction[i] = 0;
	}

	double origin[3];
	double direction[3];
};

// Posts a message the way every creator does: one count held while the sink runs, so that
// a sink that keeps nothing still sees a live message and the message ends with its last holder.
inline void postMessage(ThreadMessageSink& sink, ThreadMessage* msg)
{
	const ThreadMessageRef ref(msg);
	sink.handleMessage(ref);
}
