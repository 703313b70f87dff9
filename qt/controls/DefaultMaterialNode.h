#pragma once

#include "sdk/SceneNodeMaterial.h"

// A new material node named 'name' holding a Diffuse material of constant RGB colour
// (0.8, 0.8, 0.8) with gamma 2.2: what the GUI adds when the user asks for a new material.
// Throws std::bad_alloc when memory runs out.
Veltra::SceneNodeMaterialRef createDefaultMaterialNode(const Veltra::String& name);
