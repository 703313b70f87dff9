#pragma once

#include "render/shading/ShaderEnv.h"
#include "core/RefCounted.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Sorvel { class VirtualMachine; }


// The user VSL code of a scatter: evalScale(int n) real scales copy n, evalCreate(int n, vec3
// pos) bool vetoes it. Either may be missing. The code sees the renderer's external
// functions only; each function gets the environment argument appended by the compiler.
class ScatterShaderEvaluator : public RefCounted
{
public:
	// Compiles shader (with the standard library of data_dir and, when not empty, the
	// parameter definitions text). Throws Veltra::Exception with the language's positioned
	// message, or "<signature>  must return float." / "<signature>  must return bool.".
	ScatterShaderEvaluator(const std::string& shader, const std::string& data_dir, const std::string& params_text);
	~ScatterShaderEvaluator();

	// Only when the function is present. Both read env, which the caller fills first.
	float evalScale(int32_t n) const;
	bool evalCreate(int32_t n, const Vec4f& pos) const;

	void* evalScaleFunc;  // null when the code has no evalScale
	void* evalCreateFunc; // null when the code has no evalCreate
	ShaderEnv env;        // read by the external functions during a call
	std::unique_ptr<Sorvel::VirtualMachine> vm;
};
