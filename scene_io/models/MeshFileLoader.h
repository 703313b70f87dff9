#pragma once

#include <string>

namespace Veltra { class Mesh; }

// Fills mesh from a mesh file, choosing the reader by the lower-cased extension: vlmesh, obj,
// ply, stl, gltf or glb. scale multiplies the positions of the model formats (the .vlmesh
// reader ignores it). Throws Veltra::Exception "Unsupported mesh format '<ext>'." for other
// extensions; the model readers' own exceptions (all derived from Veltra::Exception) pass
// through. The mesh may be partly filled after a failure.
void loadMeshFile(const std::string& path, Veltra::Mesh& mesh, float scale);

// Makes loadMeshFile the loader of the scene graph's mesh load pass (SceneNodeMesh), so that
// resolving a scene's paths reads every format above. Programs call it once at start, before
// loading scenes; calling it again does no harm.
void installMeshFileLoader();
