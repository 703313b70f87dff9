#pragma once

#include "sorvel/ExternalFunction.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/Type.h"

#include <string>
#include <vector>

struct ShaderEnv;

// Octave counts of the fractal noises are clamped to this, so that every external has a
// finite cost bound (the virtual machine refuses unbounded code from scenes).
const int VSL_MAX_NOISE_OCTAVES = 64;

// Appends the maths externals and then the renderer's 46 shader externals, in their fixed
// order (print for real, int, bool, vec2, vec3, vec4, mat2x2, mat3x3; inverse;
// sample2DTextureVec3; sample2DTextureVec3ForST; sampleMaterial2DTextureVec3ForST;
// getTexCoords; getUVCoords; rotationMatrix; fbm x2; fbm4Valued x2; fbm (basis);
// multifractal; noise x2; noise4Valued x2; normalOS; normalWS; minCosTheta; maxCosTheta;
// posOS; intrinsicCoords; voronoi; voronoi3d; gridNoise; objectId; meanCurvature; quasiRand;
// getSample; getSamplePair; numShaderTextures; sunDir; camPos; camForwardsDir; camUpDir;
// camRightDir; worldTime). env_type is the opaque type of the shader functions' environment
// argument, whose value is the address of a ShaderEnv.
void addVSLExternalFunctions(std::vector<Sorvel::ExternalFunctionRef>& external_functions, const Sorvel::TypeRef& env_type);

// The same with a fresh opaque environment type (for programs that are only linked).
void addVSLExternalFunctionsWithOpaqueEnv(std::vector<Sorvel::ExternalFunctionRef>& external_functions);

// The interpreter's form of the environment argument: an unsigned 64-bit IntValue holding the
// record's address.
Sorvel::ValueRef makeShaderEnvValue(const ShaderEnv* env);

// The standard library for a program compiled for the CPU: data_dir + "/VSL_stdlib.txt", the
// spectral record type (which a GPU program defines itself), then data_dir +
// "/VSL_stdlib_extra.txt". Throws Sorvel::BaseException when a file cannot be read.
void addVSLStdLibSourceBuffers(std::vector<Sorvel::SourceBufferRef>& source_buffers, const std::string& data_dir);
