#pragma once

#include "sorvel/ExternalFunction.h"
#include "sorvel/VirtualMachine.h"

#include <string>
#include <vector>

class MaterialShaderTypes;

// The functions that VSL code translated to OpenCL C calls but that are written in OpenCL C:
// declared to the virtual machine without any native body, so that calls type-check and are
// emitted by name; the stored GPU support code defines them.

// The CPU renderer's shader functions that the GPU programs neither define nor bind (noise,
// fbm01, voronoi, normalWS, ...).
const std::vector<std::string>& cpuOnlyShaderFunctionNames();
bool isCPUOnlyShaderFunction(const std::string& name);

// Appends to args, keeping what it holds: the standard VSL externals (over a new opaque
// environment type; a call of a CPU-only one that constant folding leaves in the code is refused
// when the material's code is built); the 38 OpenCL declarations (hit queries, microfacet functions, samples,
// material-parameter readers) and the entry-point signatures of the eight material functions
// of material kernel 0, with the parameter lists the kernel template calls them with.
void addOpenCLExternalFunctions(Sorvel::VMArgs& args, const MaterialShaderTypes& types);

// Arguments of a virtual machine for OpenCL C output: single precision, no double support, no
// native code, no printf calls or comments, with the externals of addOpenCLExternalFunctions.
Sorvel::VMArgs makeOpenCLVMArgs(const MaterialShaderTypes& types);

// The clamped lookups of the five microfacet tables that the stored material code calls
// (microfacetLookup64A, 64B, 32, 3D and Sheen), under their hashed names, declared for
// OpenCL output like the functions above.
void addMicrofacetLookupFunctions(std::vector<Sorvel::ExternalFunctionRef>& external_functions, const MaterialShaderTypes& types);

// The array of 28 uint in the global address space through which material code reads the
// path's samples.
Sorvel::TypeRef makeSampleArrayType(const MaterialShaderTypes& types);
