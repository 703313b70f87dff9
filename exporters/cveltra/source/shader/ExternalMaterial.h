#pragma once

// The external material type: a material file (".vlm", or a packed ".pvlm") whose material is
// used as it stands.

#include "exporters/cveltra/fakehost/Material.h"
#include "sdk/SceneNodeMaterial.h"

#include <cstdint>
#include <string>

class ExportFrame;

// The material file parameter of an external material.
constexpr int32_t MATERIAL_EXTERNAL_FILE = 6340;

// Loads the host material's file (6340; a relative name beside the document) into the frame's
// scene: every node of the file joins the scene under fresh UIDs, archives unpacked below the
// export directory's "materials" folder, and the file's last material node is returned. A file
// that is missing, cannot be loaded (one console line "Failed to load external material: " and
// the reason) or holds no material gives a new diffuse node of the name with the SDK's defaults
// in the scene instead. Empty without a host material.
Veltra::SceneNodeMaterialRef loadExternalMaterial(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
