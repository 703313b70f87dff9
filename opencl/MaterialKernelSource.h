#pragma once

#include "sorvel/VirtualMachine.h"

#include <map>
#include <vector>
#include <string>

namespace Sorvel { class BaseException; }

class Material;
class MaterialShaderTypes;
class MaterialSpecialisationInfo;
class NameMangling;

// The OpenCL C source of one material program: a material's shader code translated together
// with the shader standard library, behind a block of feature macros, followed by the stored
// GPU support code and the material kernel template for material kernel index 0. Each program
// holds one material kernel type (materials with equal code keys share it), once generic and
// once specialised to what the materials of the type have in common.
//
// The stored inputs are read from the base directory: "VSL_stdlib.txt", "material.svl",
// "VSL_stdlib_extra.txt" and the two support files under data/obs, "data/MSMKS" and
// "data/MSMK".

// Generated sources by key (code key, "_generic" or "_specialised_", specialisation text); a
// key once stored keeps its text.
typedef std::map<std::string, std::string> MaterialKernelSourceCache;

// The part of the cache key that a specialised program adds: for each parameter entry "|",
// its name, its kinds each followed by ",", "!", its scalars, "!", its integers, "!", its
// colours (each followed by ","); then "|bump", "|normal_mapping", "|emission",
// "|dispersion", "|has_internal_medium" for the flags set.
std::string materialSpecialisationText(const MaterialSpecialisationInfo& info);

// The cache key of a program: the material's code key, then "_specialised_" and the
// specialisation text, or "_generic".
std::string materialKernelSourceKey(const Material& material, const MaterialSpecialisationInfo& info, bool specialise);

// The source for the material's kernel type, from the cache or built (and then stored) by
// buildMaterialKernelSource. vm_args is configured for OpenCL C output and holds the externals
// of addOpenCLExternalFunctions; when a source is built, its source buffers are replaced (see
// buildMaterialKernelSource). Errors of the build propagate and leave the cache unchanged.
std::string getMaterialKernelSource(MaterialKernelSourceCache& cache, const Material& material, Sorvel::VMArgs& vm_args,
	const std::string& base_dir, const NameMangling& name_mangler, const MaterialShaderTypes& types, const MaterialSpecialisationInfo& info,
	bool specialise);

// The source built afresh; "" for a lens material (which has no kernel), without reading any
// file. vm_args' source buffers become the standard library set followed by the material's
// buffers, and stay so after the call. Throws Veltra::Exception (stored files, material) and
// Sorvel::BaseException (shader code).
std::string buildMaterialKernelSource(const Material& material, Sorvel::VMArgs& vm_args, const std::string& base_dir,
	const NameMangling& name_mangler, const MaterialShaderTypes& types, const MaterialSpecialisationInfo& info, bool specialise);

// The standard-library set of a GPU program, read from the base directory's stored files:
// "VSL_stdlib.txt" and "VSL_stdlib_extra.txt" rewritten for OpenCL around "material.svl", each a
// source buffer under its own name.
std::vector<Sorvel::SourceBufferRef> standardLibrarySourceBuffers(const std::string& base_dir, const MaterialShaderTypes& types);

// The text of a failed GPU shader build for the user: the names of the shader functions that
// only the CPU renderer has (fbm01, noise, voronoi, ...) in place of their mangled forms, and
// when one of them is named, that the shader must be rendered on the CPU.
std::string gpuShaderFailureText(const std::string& message);
// The same for a failure of the build, with its position: where that lies in a scene shader's
// code, the line quoted is the user's own (with the name the error is about), not its GPU form.
std::string gpuShaderFailureText(const Sorvel::BaseException& failure);

// The extra type every GPU program defines: the tuple of three vec4 (matrix rows).
Sorvel::TypeRef matrixRowsTupleType(const MaterialShaderTypes& types);

// The stored support-function declarations, renamed as the translated code calls them.
std::string supportCodeDeclarations(const std::string& base_dir);

// The feature macro lines of a program ("#define <hashed name> 0|1"), in their fixed order.
std::string materialKernelMacroBlock(const Material& material, const MaterialSpecialisationInfo& info, bool specialise);

// The kernel template with every name made for the placeholder "MICRO_KERNEL_MATERIAL_INDEX"
// (hashed) renamed to the one for the given index: the eight material functions (their
// argument-type suffixes left plain), the three kernels and the ten feature macros.
std::string instantiateMaterialKernelTemplate(const std::string& template_text, int material_kernel_index);

// The hashed name of a material program's kernel, "materialScatterKernel", "evalMaterialTransmittanceKernel" or
// "evalMaterialEmissionKernel", for material kernel index 0.
std::string materialKernelName(const std::string& kernel);
