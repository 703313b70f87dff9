#pragma once

#include "core/Mutex.h"
#include "core/Task.h"

#include <limits>
#include <string>
#include <vector>

// Process-wide objects that exist from before main() until process exit. The mutexes are
// statically initialised, so they may be locked during static initialisation as well.

// The core's version number; the product text is name + " v" + versionString.
extern const std::string versionString;
// The platform the program was built for, as shown after the version, e.g.
// "Linux x86-64 build.".
extern const std::string buildPlatformText;

// Guards the count of global library initialisations.
extern Mutex libraryInitMutex;
// Guards the first load of the quasi-random direction-number table.
extern Mutex directionNumbersMutex;
// Guards creation of the process-wide OpenCL object and openCLErrorMessage.
extern Mutex openCLMutex;
extern std::string openCLErrorMessage;
extern const std::string openCLGlobalQualifier; // "__global"
// Serialises console output and every other writer of log lines.
extern Mutex printMutex;
// Guards the profiler store.
extern Mutex profilerMutex;

// Tasks of the shading language's run-time parallel array map, one per runner thread.
extern std::vector<Veltra::TaskRef> parallelForTasks;


// Shared constant vectors: x, y, z, w.
alignas(16) inline constexpr float unitVectorX[4] = { 1.f, 0.f, 0.f, 0.f };
alignas(16) inline constexpr float unitVectorY[4] = { 0.f, 1.f, 0.f, 0.f };
alignas(16) inline constexpr float unitVectorZ[4] = { 0.f, 0.f, 1.f, 0.f };

// Bounds of an empty box: any point enlarges it.
alignas(16) inline constexpr float emptyAABBMin[4] = {
	std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 1.f };
alignas(16) inline constexpr float emptyAABBMax[4] = {
	-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.f };

// Eight-band spectrum (short to long wavelengths) to preview RGB:
// colour = sum over rows i of s[i] * row i. The fourth column is 0.
alignas(16) inline constexpr float spectralToRGBWeights[8][4] = {
	{ 0.0232728012f, -0.01884198f, 0.181586817f, 0.f },
	{ 0.0115369624f, -0.0318707787f, 0.807328522f, 0.f },
	{ -0.23644793f, 0.222863197f, 0.134594753f, 0.f },
	{ -0.253434986f, 0.484743178f, -0.0501129702f, 0.f },
	{ 0.323856711f, 0.353955477f, -0.0518511012f, 0.f },
	{ 0.813525379f, 0.0161185693f, -0.0185654871f, 0.f },
	{ 0.290020496f, -0.0242727883f, -0.00276535098f, 0.f },
	{ 0.0276706163f, -0.00269488664f, -0.000215163309f, 0.f }
};
