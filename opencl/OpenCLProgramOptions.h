#pragma once

#include "opencl/OpenCLPTSceneBuilder.h"

#include "core/Reference.h"

#include <cstdint>
#include <string>
#include <vector>

class OpenCLDevice;


// The numbers and switches that the render's programs are compiled with. The option texts made
// from them are part of the program cache key, so their order must never change.
struct ProgramOptionInputs
{
	EnvEmitterFlags env = {};
	uint64_t numMeshObjects = 0;
	uint32_t objectsStackSize = 0;
	uint32_t meshStackSize = 0;
	uint32_t hqMeshStackSize = 0;
	bool instancingSupport = false;
	int32_t objectRootNode = 0; // a leaf word (bit 31 set) is written as a negative number
	bool haveInteriorLights = false;
	bool invisibleToCameraSupport = false;
	bool iesSupport = false;
	bool texturedEmitterSupport = false;
	bool singleWavelengthSupport = false;
	bool objectMotionBlur = false; // more transform keyframes than the camera's own
	bool cameraMotionBlur = false;
	bool auxChannels = false;
	bool lightingChannels = false;
	bool nonCullingSectionPlaneSupport = false;
	bool decorrelatedPixelSampling = false; // light-map baking
	bool compressedTextures = false;
	bool mediumScatteringSupport = false;
};

// What the built GPU scene and its render settings compile in, with the environment flags of
// the world's current environment (classified by the caller, as they may have changed).
ProgramOptionInputs programOptionInputs(const OpenCLPTSceneBuilder& builder, const EnvEmitterFlags& env);

// The options of the main program; high_quality_bvh takes the high-quality mesh stack size.
std::string mainProgramOptions(const ProgramOptionInputs& in, bool high_quality_bvh);
// The options of every generic material program (one text for all kernel types).
std::string genericProgramOptions(const ProgramOptionInputs& in);
// The options of every specialised material program (one text for all kernel types).
std::string specialisedProgramOptions(const ProgramOptionInputs& in);

// The device names for build messages: each with surrounding whitespace removed, joined by ", ".
std::string joinDeviceNames(const std::vector<Reference<OpenCLDevice>>& devices);

// The source of the main program: the shader standard library, twelve line feeds (sections of
// a program are kept apart so that compiler line numbers stay readable), then the stored kernel
// file "data/OPT" under base_dir. A file that cannot be read raises Veltra::Exception "ERROR: "
// + the file error; a file that does not decode raises the decoder's error.
std::string mainProgramSource(const std::string& standard_library_code, const std::string& base_dir);
