#pragma once

#include <string>

// Marks the process as the console program and lends the core entry what it needs from the
// libraries above the renderer: the in-process SDK context and, until the render run is built,
// the scene check as the run of each queue item. Call once before coreMain.
void installConsoleCoreHooks();

// The scene check as a queue item's run: reads and checks the scene (searching its own folder,
// then the program's), prints the report, and says that rendering is not available yet when
// the scene reads. Returns 0 when it reads, else non-zero.
int checkSceneForCore(const std::string& scene_path);
