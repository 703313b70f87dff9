#pragma once

#include <string>
#include <vector>

class PrintOutput;

// The console program's job until the renderer is built: read a scene file the way a render
// would (parse, then bind the references and load the mesh files), report every warning and
// error with its place in the file on err, and summarise what the scene holds on out.
// Returns the process exit code: 0 when the scene is usable, 1 otherwise.
int checkSceneFile(const std::string& scene_path, const std::vector<std::string>& search_dirs, PrintOutput& out, PrintOutput& err);
