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

// Reads a Wavefront OBJ file into mesh: one vertex per face corner, positions multiplied by
// scale, one material per 'usemtl' name ("default" when there is none). Throws OBJLoaderExcep
// naming the file and the line.
void loadOBJFile(const std::string& path, Veltra::Mesh& mesh, float scale, std::vector<ImportedModelMaterial>& materials_out);

// The scanner behind loadOBJFile, for callers that already hold the bytes. Messages name the
// line but not the file. Does not validate the mesh.
void parseOBJData(const char* data, size_t size, float scale, Veltra::Mesh& mesh, std::vector<ImportedModelMaterial>& materials_out);
