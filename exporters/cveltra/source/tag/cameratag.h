#pragma once

// The camera tag: every camera and image setting the host's camera lacks (the export reads them,
// SceneExport/ExportCamera.h). Its description offers the camera response functions as a choice
// and converts the response file of older scenes to that choice.

#include "exporters/cveltra/fakehost/TagPlugin.h"

constexpr int32_t CAMERA_TAG_ID = 1022083;

class CameraTagData : public fakehost::TagData
{
public:
	static fakehost::TagData* alloc() { return new CameraTagData(); }
	bool init(fakehost::Tag& tag) override;
	// A camera carrying the tag gets its display colour back: off and white.
	void free(fakehost::Tag& tag) override;
	bool getDescription(fakehost::Tag& tag, fakehost::Description& description, int64_t& flags) override;
	// Choosing a white-balance preset copies its coordinates to the custom ones.
	bool setParameter(fakehost::Tag& tag, int32_t id, const fakehost::Value& value, int64_t& flags) override;
	bool getEnabling(fakehost::Tag& tag, int32_t id) override;
};

// Makes the description's response-function parameter a choice of the response files; a file
// name of an older scene becomes the index of its file (then the entry goes), and an index
// outside the list becomes 0. True when the description has no such parameter; false when the
// host refuses the new parameter.
bool buildResponseFunctionCycle(fakehost::Description& description, fakehost::Container& tag);

bool registerCameraTag();
