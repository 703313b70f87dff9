#pragma once

// The light tag: sits on a host light and gives it the renderer's emission settings (spectrum,
// emission scale, light layer, sampling factor, IES profile), and renders a preview picture of
// its IES profile with the renderer's GUI program.

#include "exporters/cveltra/fakehost/TagPlugin.h"

#include <cstdint>
#include <string>

constexpr int32_t LIGHT_TAG_PLUGIN_ID = 1020892;

enum LightTagId : int32_t
{
	LT_SPECTRUM = 1215,
	LT_SPECTRUM_PEAK = 1216,
	LT_SPECTRUM_RGB = 1217,
	LT_SPECTRUM_BLACKBODY = 1218,
	LT_SPECTRUM_UNIFORM = 1219,
	LT_GROUP_BLACKBODY = 1220,
	LT_GROUP_RGB = 1221,
	LT_GROUP_UNIFORM = 1222,
	LT_GROUP_PEAK = 1223,
	LT_TEMPERATURE = 1224,
	LT_BLACKBODY_GAIN = 1225,
	LT_UNIFORM_VALUE = 1226,
	LT_RGB = 1227,
	LT_GAMMA = 1228,
	LT_PEAK_MIN = 1231,
	LT_PEAK_WIDTH = 1232,
	LT_PEAK_VALUE = 1233,
	LT_BASE_VALUE = 1234,
	LT_RT_HIDDEN = 1236,
	LT_SAMPLING_FACTOR = 1237,
	LT_SCALE_MEASURE = 1300,
	LT_SCALE_VALUE = 1301,
	LT_MEASURE_LUMINANCE = 1305,
	LT_IES_ON = 1307,
	LT_IES_FILE = 1308,
	LT_IES_RENDER = 1309,
	LT_IES_PICTURE = 1310,
	LT_IES_PICTURE_PATH = 1311,
	LT_SCALE_ON = 1312,
	LT_LAYER = 1313
};

class LightTagData : public fakehost::TagData
{
public:
	static fakehost::TagData* alloc() { return new LightTagData(); }
	bool init(fakehost::Tag& tag) override;
	bool getDescription(fakehost::Tag& tag, fakehost::Description& description, int64_t& flags) override;
	bool getParameter(fakehost::Tag& tag, int32_t id, fakehost::Value& value, int64_t& flags) override;
	bool setParameter(fakehost::Tag& tag, int32_t id, const fakehost::Value& value, int64_t& flags) override;
	bool message(fakehost::Tag& tag, int32_t id, void* data) override;
};

bool registerLightTag();

// The shipped preview scene: "iespreview.vls" in the plug-in's "preview" folder.
std::string iesPreviewScenePath();

// Writes a copy of the shipped preview scene to copy_path with the IES file's name as the path
// of the first model's profile (the model elements of the first scene element, in order; the
// first with an ies_profile child); the copy's other relative file names are made absolute, so
// that they still name the shipped scene's files. The shipped scene is only read. False, with
// one console line naming the file, when it is missing, unreadable or has no scene element, or
// when the copy cannot be written.
bool prepareIesPreviewScene(const std::string& ies_file, const std::string& copy_path);
