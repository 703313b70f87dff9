#pragma once

#include "core/Exception.h"
#include "scene_io/models/ImportedModelMaterial.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Veltra { class Mesh; }

class OBJLoaderExcep : public Veltra::Exception
{
public:
	OBJLoaderExcep(const std::string& message) : Veltra::Exception(message) {}
};

// Reads a Wavefront OBJ file into mesh: corners with equal position and normal share one vertex
// (texture coordinates stay indexed per corner), positions multiplied by
// scale, one material per 'usemtl' name ("default" when there is none). Throws OBJLoaderExcep
// naming the file and the line.
void loadOBJFile(const std::string& path, Veltra::Mesh& mesh, float scale, std::vector<ImportedModelMaterial>& materials_out);

// The scanner behind loadOBJFile, for callers that already hold the bytes. Messages name the
// line but not the file. Does not validate the mesh.
void parseOBJData(const char* data, size_t size, float scale, Veltra::Mesh& mesh, std::vector<ImportedModelMaterial>& materials_out);

// The files an OBJ file refers to, relative to its directory as written ('\\' read as '/'): its
// material libraries ('mtllib') and the texture maps those name (map_Kd, bump, disp, ...; a
// map's name is relative to its library's folder). Libraries that cannot be read add only
// themselves. Throws OBJLoaderExcep when the OBJ file cannot be read.
std::vector<std::string> listOBJFileReferences(const std::string& path);
