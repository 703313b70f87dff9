#pragma once

#include "core/Exception.h"

#include <string>

namespace Veltra { class Mesh; class TaskManager; }

class PLYLoaderExcep : public Veltra::Exception
{
public:
	PLYLoaderExcep(const std::string& message) : Veltra::Exception(message) {}
};

// Reads a PLY file (ASCII, binary little- or big-endian) into mesh: positions multiplied by
// scale, normals when the vertices carry nx, ny and nz, one UV set from u/v, s/t or
// texture_u/texture_v, and the faces as triangles, quads or fans. Throws PLYLoaderExcep naming
// the file and the line or byte offset. A large binary file's vertex and face records are
// converted on the task manager's threads when one is given.
void loadPLYFile(const std::string& path, Veltra::Mesh& mesh, float scale, Veltra::TaskManager* task_manager = nullptr);
