#pragma once

// Helpers of the GPU scene tests (header-only; not used by the programs): materials that have GPU
// code, for worlds whose GPU scene is built with the stored code of the build's program folder.

#include "render/materials/Diffuse.h"
#include "render/materials/MaterialTestParams.h"
#include "render/materials/NullMaterial.h"

#include <string>

namespace GPUSceneTest
{

// The program folder holding the stored GPU code.
inline std::string storedCodeBaseDir() { return VELTRA_STORED_CODE_BASE_DIR; }

// A constant grey diffuse surface; with passable, a null material (shadow rays pass it).
inline Reference<Material> gpuMaterial(uint32_t uid, bool passable = false, float albedo = 0.5f)
{
	const MaterialSharedSettings settings;
	Reference<Material> m;
	if(passable)
		m = new NullMaterial(nullptr, nullptr, 0, settings);
	else
		m = new Diffuse(MaterialTest::uniform(albedo), nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, settings);
	m->uid = uid;
	return m;
}

} // namespace GPUSceneTest
