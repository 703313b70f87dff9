#pragma once

// The renderer's scene format in the host's export menu: "Veltra Scene File (*.vls)" writes the
// document's current frame as an external-renderer scene, with its meshes folder beside it.

#include "exporters/cveltra/fakehost/SceneSavers.h"

#include <cstdint>
#include <string>

constexpr int32_t VELTRA_SCENE_SAVER_ID = 1029138;

class VeltraSceneSaver : public fakehost::SceneSaverData
{
public:
	static fakehost::SceneSaverData* alloc() { return new VeltraSceneSaver(); }

	// Exports the document to the file: FILEERROR_NONE once the scene is written, else
	// FILEERROR_OPEN (nothing export could write) or FILEERROR_WRITE (the scene could not be
	// written: no scene file is left behind).
	int32_t save(const std::string& file_name, fakehost::Document& document, int32_t filter_flags) override;
};
