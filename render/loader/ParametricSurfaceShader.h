#pragma once

#include "render/shading/ShaderEnv.h"

#include <memory>
#include <string>

namespace Sorvel { class VirtualMachine; }

// The compiled code of a parametric surface: eval(vec2 uv, int surface) vec3 places a point,
// the optional evalVertexColour(vec2, int) vec3 colours it. Compiled to native code at
// construction with the renderer's shader functions (none of which reach files, processes or
// the network); the entries point into the owned machine.
class ParametricSurfaceShader
{
public:
	// Throws Veltra::Exception: language errors with their position, a missing eval
	// ("Failed to find function '<sig>'"), a wrong result type ("<sig>  must return vec3.").
	ParametricSurfaceShader(const std::string& data_dir, const std::string& source);
	~ParametricSurfaceShader();

	ParametricSurfaceShader(const ParametricSurfaceShader&) = delete;
	ParametricSurfaceShader& operator=(const ParametricSurfaceShader&) = delete;

	// The point for (u, v) on the surface of the given index; out gets x, y, z.
	void eval(float u, float v, int surface_index, float out[3]) const;

	void* eval_entry;         // void(float* out, const float* uv, int32 surface, const ShaderEnv*)
	void* vertex_colour_entry; // the same signature, or null
	ShaderEnv env;
	std::unique_ptr<Sorvel::VirtualMachine> vm;
};
