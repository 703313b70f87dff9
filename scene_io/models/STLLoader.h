#pragma once

#include "core/Exception.h"

#include <string>

namespace Veltra { class Mesh; }

class STLLoaderExcep : public Veltra::Exception
{
public:
	STLLoaderExcep(const std::string& message) : Veltra::Exception(message) {}
};

// Reads a binary or ASCII STL file into mesh: corners at the same position share one vertex (so
// normal smoothing smooths across facets), positions multiplied by scale, no normals (facet
// normals are often wrong), material "default". Throws STLLoaderExcep naming the file.
void loadSTLFile(const std::string& path, Veltra::Mesh& mesh, float scale);
