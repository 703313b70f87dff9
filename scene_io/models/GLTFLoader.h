#pragma once

#include "core/Exception.h"
#include "scene_io/models/ImportedModelMaterial.h"

#include <string>
#include <vector>

namespace Veltra { class Mesh; }

class GLTFLoaderExcep : public Veltra::Exception
{
public:
	GLTFLoaderExcep(const std::string& message) : Veltra::Exception(message) {}
};

// Read a glTF 2.0 model (.gltf text with data: or relative buffer URIs, or the .glb binary
// container) into mesh. The node transforms of the default scene are baked into the positions
// and normals, the model is turned from glTF's +Y up to the renderer's +Z up ((x, y, z) ->
// (x, -z, y): its front, +Z in glTF, faces -Y), positions are then multiplied by scale, texture V is flipped (v -> 1 - v) and
// COLOR_0 fills vert_colours. Buffers are never fetched from the network. Throw
// GLTFLoaderExcep naming the file.
void loadGLTFFile(const std::string& path, Veltra::Mesh& mesh, float scale, std::vector<ImportedModelMaterial>& materials_out);
void loadGLBFile(const std::string& path, Veltra::Mesh& mesh, float scale, std::vector<ImportedModelMaterial>& materials_out);

// The files a .gltf (binary false) or .glb (binary true) file names by relative URI: its
// buffers and images, as written (percent-decoded, relative to the model file's directory).
// Nothing is checked to exist. Throws GLTFLoaderExcep for a file that is not valid JSON or GLB.
std::vector<std::string> listGLTFFileReferences(const std::string& path, bool binary);
