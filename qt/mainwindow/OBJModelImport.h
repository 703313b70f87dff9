#pragma once

#include "core/Reference.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/VeltraString.h"

#include <string>
#include <vector>

// The nodes one OBJ file becomes, made without a scene: a mesh node, one grey diffuse material
// node per material name in the mesh's order of first use, and a model placing the mesh at the
// origin. Nothing here is registered with a root until addImportedModel.
struct ImportedOBJModel
{
	Reference<Veltra::SceneNodeMesh> mesh_node;
	std::vector<Reference<Veltra::SceneNodeMaterial>> materials;
	Reference<Veltra::SceneNodeModel> model;
};

// Reads the positions, texture coordinates, normals, faces and "usemtl" lines of an OBJ file
// (everything else is ignored) into unregistered nodes; needs no lock, so it may run on a
// worker. One mesh vertex per face corner; faces of more than four corners become fans, and
// only a face's first 256 corners are read. Throws Veltra::VeltraException naming the line.
ImportedOBJModel readOBJModel(const std::string& path);

// Registers the nodes with the root under its lock: the mesh, the materials, then the model
// bound to them.
void addImportedModel(Veltra::SceneNodeRoot& root, const ImportedOBJModel& imported);

// readOBJModel, then addImportedModel; the new model. On a throw nothing was added.
Reference<Veltra::SceneNodeModel> importOBJModel(const std::string& path, const Reference<Veltra::SceneNodeRoot>& root);

// A material node holding a diffuse material of albedo RGB (0.8, 0.8, 0.8), gamma 2.2.
Reference<Veltra::SceneNodeMaterial> makeDefaultMaterialNode(const Veltra::String& name);
