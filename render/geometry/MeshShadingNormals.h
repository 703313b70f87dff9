#pragma once

class PrintOutput;
class RayMesh;
namespace Veltra { class TaskManager; }

// Per-vertex shading normals (the normalised sum of the adjacent polygons' unit normals) and
// mean curvature, in two parallel passes: one over polygons, one over vertices.
// update_normals: overwrite the vertex normals; otherwise only vertices whose normal is zero
// or not finite get the normal of their polygons.
void computeShadingNormals(RayMesh& mesh, Veltra::TaskManager& task_manager, bool update_normals, PrintOutput& print_output, bool verbose);
