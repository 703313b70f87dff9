#pragma once

// Marks the process as the console program and lends the core entry what it needs from the
// libraries above the renderer: the in-process SDK context, the command-line render run of
// each queue item and the network render node. Call once before coreMain.
void installConsoleCoreHooks();
