#pragma once

#include <string>
#include <vector>

namespace Veltra { class Mesh; class TaskManager; }

// Fills mesh from a mesh file, choosing the reader by the lower-cased extension: vlmesh, obj,
// ply, stl, gltf or glb. scale multiplies the positions of the model formats (the .vlmesh
// reader ignores it). Throws Veltra::Exception "Unsupported mesh format '<ext>'." for other
// extensions; the model readers' own exceptions (all derived from Veltra::Exception) pass
// through. The mesh may be partly filled after a failure. With a task manager, a large file
// may be converted on its threads.
void loadMeshFile(const std::string& path, Veltra::Mesh& mesh, float scale, Veltra::TaskManager* task_manager = nullptr);

// The files a model file needs beside itself, as it names them (relative to its directory):
// a .gltf's or .glb's buffers and images, an OBJ file's material libraries and their texture
// maps; none for the other formats. Throws Veltra::Exception when the model file cannot be read.
std::vector<std::string> listModelFileReferences(const std::string& path);

// Makes loadMeshFile the loader of the scene graph's mesh load pass (SceneNodeMesh), so that
// resolving a scene's paths reads every format above. Programs call it once at start, before
// loading scenes; calling it again does no harm.
void installMeshFileLoader();


#include "core/Reference.h"

namespace Veltra { class SceneNodeRoot; class SceneNodeMesh; }

// A complete small scene around one mesh, so that a model file opened on its own renders at
// once: the mesh node "mesh", default render settings without bidirectional or Metropolis
// transport, Reinhard tone mapping, a camera 2 units in front of the origin looking along +y,
// sun and sky, and the grey material "mat" on the model "Object" at the origin. The graph is
// finalised. Throws Veltra::Exception.
struct MeshPreviewScene
{
	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeMesh> mesh_node;
};
MeshPreviewScene makeMeshPreviewScene(const Reference<Veltra::Mesh>& mesh);

// The scene a mesh file opens into: the mesh node "mesh", default render settings, linear tone
// mapping, a camera on the -y side of the mesh looking along +y that frames its bounding
// sphere, a uniform white background (radiance 1), the diffuse material "mat" of albedo 0.8
// grey and the model "Object" at the origin. The graph is finalised. Throws Veltra::Exception,
// also for a mesh without vertices.
MeshPreviewScene buildMeshScene(const Reference<Veltra::Mesh>& mesh);
