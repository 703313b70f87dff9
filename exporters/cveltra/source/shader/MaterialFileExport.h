#pragma once

// The material page's export button: the material with everything it references saved as a
// material file in the plug-in's "materials" folder, then packed by the renderer's console
// program into the archive the user chose.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <string>

// The page's export button.
constexpr int32_t MATERIAL_EXPORT_BUTTON = 6270;

// The archive for a chosen path (its suffix made "pvlm"), and the material file for an archive:
// the "materials" folder of the plug-in folder, the archive's file name with the suffix "vlm".
std::string materialArchivePath(const std::string& chosen);
std::string materialFilePath(const std::string& plugin_folder, const std::string& archive_path);

// Asks for the archive's place, writes the material file and starts the packing without waiting
// for it. False when the user cancels ("VLM Export canceled by user."), when the plug-in folder
// cannot be found or made, or when the material file cannot be written (nothing is packed then).
bool exportMaterialFromButton(fakehost::Material& material);
