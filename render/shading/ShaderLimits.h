#pragma once

#include "sorvel/VirtualMachine.h"

// The most calls of its function an iterate loop in a scene's shader makes. A loop whose flag
// never clears ends here with the state reached, so that a render thread returns to its stop
// checks in well under a second; real shaders (ray marching, series) stay far below it.
const uint64_t SCENE_SHADER_MAX_ITERATE_ITERATIONS = 1000;

// The limits every machine made for a scene's shader code gets.
inline void setSceneShaderLimits(Sorvel::VMArgs& args)
{
	args.max_iterate_iterations = SCENE_SHADER_MAX_ITERATE_ITERATIONS;
}
