#pragma once

#include <string>

// Start and stop of everything process-wide: the clock period, sockets, the crypto library's
// locks, the shading-language JIT, the Sobol direction table, the scene graph's mesh file
// loader and the world build's GPU scene (the OpenCL scene builder). Counted under libraryInitMutex: the first globalLibraryInit of a series does the work,
// the globalLibraryShutdown that brings the count back to 0 undoes it, and an init after that
// does the whole work again. The core entry, the SDK's global initialisation and the GUI
// program all go through these.

// base_dir is the program directory (it holds "data/dirdata.bin"). Throws Veltra::Exception
// ("dirdata.bin file was invalid.", the file's own open error, or a JIT start-up error); the
// count is then unchanged.
void globalLibraryInit(const std::string& base_dir);

// Never throws. A call without a matching init does nothing.
void globalLibraryShutdown();

// Inits not yet matched by a shutdown.
int globalLibraryInitCount();

// "Veltra Renderer v5.0.0"
std::string getProductNameAndVersion();
// "Linux x86-64 build."
std::string getBuildPlatformString();
// getProductNameAndVersion() + ", " + getBuildPlatformString()
std::string getVersionDescription();
