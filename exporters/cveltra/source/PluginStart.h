#pragma once

#include <cstdint>

// The plug-in's three entry points, called by the main entry (programs/PluginMain.cpp).

// Binds the SDK library, registers the host plug-ins in their fixed order (stopping at the first
// the host refuses: false), adds the material preview scenes and prints the banner.
bool PluginStart();
// Releases the in-host render and the SDK context (which unloads the library when it is the last
// holder).
void PluginEnd();
// 0: true; 1: initialises the resources; 1001188: inserts the menu entries; else false.
bool PluginMessage(int32_t id, void* data);

void insertMaterialManagerMenu();
void insertPictureViewerMenu();

// The plug-in ids the other parts of the plug-in refer to.
constexpr int32_t VELTRA_MATERIAL_ID = 1024337;
constexpr int32_t MESSAGE_BUILD_MENU = 1001188;

// The version text of the banner.
extern const char* const VELTRA_C4D_VERSION_TEXT;
