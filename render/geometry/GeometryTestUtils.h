#pragma once

// Helpers shared by the geometry stage's tests.

#include "render/geometry/RayMesh.h"
#include "core/Matrix4f.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <vector>

namespace GeometryTestUtils
{

// Runs the preparation step without subdivision, cameras or section planes.
inline bool prepare(RayMesh& mesh, Veltra::TaskManager& task_manager, const std::vector<Plane>& section_planes = {})
{
	BufferedPrintOutput print_output;
	DontCancelCallback cancel;
	return mesh.subdivideAndDisplace(task_manager, {}, Matrix4f::identity(), 1.0, {}, section_planes, nullptr, print_output, false, cancel);
}

inline void build(RayMesh& mesh, Veltra::TaskManager& task_manager, const BuildOptions& options)
{
	BufferedPrintOutput print_output;
	DontCancelCallback cancel;
	mesh.build(options, cancel, print_output, false, task_manager);
}

} // namespace GeometryTestUtils
