#pragma once

// The plug-in's render engine in the host: a video post registered as a renderer, whose
// parameters hold every renderer setting the exports read, its light layers (parameter groups
// made at run time) and the OpenCL device selection, mirrored from the SDK's settings file.

#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/fakehost/VideoPostRender.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "core/Reference.h"
#include "sdk/LayerSetting.h"
#include "sdk/SceneNode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VeltraSceneExporter;
namespace Veltra { class Renderer; class UInt8Buffer; struct RenderRegion; }

// Parameter ids of the render-settings object (those of HostHelpers.h besides).
enum RenderSettingsId : int32_t
{
	RS_INTEGRATOR = 1334,
	RS_INTEGRATOR_PT = 1335,
	RS_INTEGRATOR_BIDIR = 1336,
	RS_INTEGRATOR_MLT = 1337,
	RS_INTEGRATOR_BIDIR_MLT = 1338,
	RS_INTEGRATOR_SHADOW_PASS = 1438,
	RS_MAX_DEPTH = 1330,
	RS_MAX_CONSEC_REJECTIONS = 1331,
	RS_LARGE_MUTATION_PROB = 1350,
	RS_MAX_CHANGE = 1351,
	RS_HALT_TIME = 1332,
	RS_HALT_SPP = 1382,
	RS_CLAMP_CONTRIBUTIONS = 1453,
	RS_MAX_CONTRIBUTION = 1454,
	RS_GPU = 1435,
	RS_GPU_MAX_DEPTH = 1455,
	RS_HIGH_QUALITY_BVH = 1474,
	RS_DITHERING = 1447,
	RS_FOREGROUND_ALPHA = 1398,
	RS_VIGNETTING = 1430,
	RS_AUTO_THREADS = 1383,
	RS_NUM_THREADS = 1357,
	RS_WAIT_FOR_SLAVES = 1426,
	RS_VERBOSE = 1429,
	RS_LOGGING = 1352,
	RS_TREE_CACHE = 1358,
	RS_TRIANGLE_THRESHOLD = 1362,
	RS_IMAGE_SAVE_PERIOD = 1354,
	RS_SAVE_PNG = 1437,
	RS_SAVE_VLI = 1333,
	RS_SAVE_UNTONEMAPPED_EXR = 1355,
	RS_SAVE_TONEMAPPED_EXR = 1356,
	RS_SAVE_CHANNELS_EXR = 1475,
	RS_FIRST_CHANNEL = 1456, // to 1472, in the order of the renderer's channel settings
	RS_UNIT_KM = 1387,
	RS_UNIT_M = 1388,
	RS_UNIT_CM = 1389,
	RS_UNIT_MM = 1390,
	RS_UNIT_CUSTOM = 1391,
	RS_CLAY = 1397,
	RS_CLAY_COLOUR = 1424,
	RS_MOTION_BLUR = 1448,
	RS_MOTION_BLUR_STEPS = 1449,
	RS_BACKGROUND = 1368,
	RS_BACKGROUND_SUN_SKY = 1364,
	RS_BACKGROUND_MATERIAL = 1365,
	RS_BACKGROUND_BOTH = 1442,
	RS_BACKGROUND_NONE = 1379,
	RS_SUN_OBJECT = 1301,
	RS_TURBIDITY = 1303,
	RS_EXTRA_ATMOSPHERIC = 1381,
	RS_CAPTURED_SKY = 1434,
	RS_SUN_LAYER = 1451,
	RS_SKY_LAYER = 1452,
	RS_BACKGROUND_MATERIAL_LINK = 1384,
	RS_SUN_SKY_WEIGHT = 1443,
	RS_BACKGROUND_WEIGHT = 1444,
	RS_WRITE_SCENE_ELSEWHERE = 1408,
	RS_SCENE_BESIDE_DOCUMENT = 1394,
	RS_SCENE_PATH = 1393,
	RS_NETWORK = 1402,
	RS_WORKING_MASTER = 1441,
	RS_NETWORK_PORT = 1403,
	RS_LOW_PRIORITY = 1399,
	RS_CONSOLE_PROGRAM = 1400,
	RS_CHOOSE_IMAGE_OUTPUT = 1421,
	RS_IMAGES_BESIDE_DOCUMENT = 1423,
	RS_IMAGE_OUTPUT_PATH = 1422,
	RS_RENDER_COMMAND_SWITCH = 1431,
	RS_RT_HIDDEN = 1401,
	RS_NEVER_ENABLED = 1361,
	RS_UNUSED = 1359, // written with its default for older documents; nothing reads it
	RS_MATERIAL_PREVIEW = 1433,
	RS_LAYER_GROUP = 1409,
	RS_DEVICE_GROUP = 1450,
	RS_BACKGROUND_MATERIAL_GROUP = 1366,
	RS_SUN_SKY_GROUP = 1367,
	RS_BOTH_GROUP = 1445,
	RS_OLD_LAYER_NAME = 1410 // 1410 + i: the names of layers 0 to 9 in old documents
};

// Light layer i: its parameters from base 10000 + 50 i; 30 layers are initialised.
constexpr int32_t LIGHT_LAYER_FIRST_BASE = 10000;
constexpr int32_t LIGHT_LAYER_STRIDE = 50;
constexpr int32_t LIGHT_LAYER_SLOTS = 30;
enum LightLayerOffset : int32_t
{
	LAYER_GROUP = 1,
	LAYER_RGB = 2,
	LAYER_RGB_GAIN = 3,
	LAYER_TEMPERATURE = 4,
	LAYER_BLACKBODY_GAIN = 5,
	LAYER_TYPE = 6,
	LAYER_NAME = 7
};
constexpr int32_t LAYER_TYPE_RGB = 6104;
constexpr int32_t LAYER_TYPE_BLACKBODY = 6105;
constexpr int32_t lightLayerBaseId(int32_t i) { return LIGHT_LAYER_FIRST_BASE + LIGHT_LAYER_STRIDE * i; }

// Device j of openCLDevices: selected (Boolean), name, vendor (strings), id (int32).
constexpr int32_t DEVICE_FIRST_ID = 12000;
constexpr int32_t DEVICE_STRIDE = 5;
constexpr int32_t DEVICE_LAST_ID = 12250;
constexpr int32_t deviceBaseId(int32_t j) { return DEVICE_FIRST_ID + DEVICE_STRIDE * j; }

// The plug-in id and the texts of the description.
constexpr int32_t RENDER_SETTINGS_PLUGIN_ID = RENDER_SETTINGS_EFFECT_TYPE;
constexpr const char* BACKGROUND_EMISSION_WARNING = "Warning:\nBackground materials must have emission enabled.";

class VeltraRenderSettings : public fakehost::VideoPostData
{
public:
	static fakehost::VideoPostData* alloc();
	VeltraRenderSettings();
	~VeltraRenderSettings() override;

	bool init(fakehost::Document& document, fakehost::VideoPost& node) override;
	bool message(fakehost::Document& document, fakehost::VideoPost& node, int32_t id, void* data) override;
	bool getDescription(fakehost::Document& document, fakehost::VideoPost& node, fakehost::Description& description, int64_t& flags) override;
	bool setParameter(fakehost::Document& document, fakehost::VideoPost& node, int32_t id, const fakehost::Value& value, int64_t& flags) override;
	bool getEnabling(fakehost::Document& document, fakehost::VideoPost& node, int32_t id) override;
	// Pages 3, 4 and 5 of the host's render settings are not shown with this renderer.
	bool renderEngineCheck(fakehost::VideoPost& node, int32_t page) override;

	// The render in the host (InHostRender.cpp): the inner stage exports the document, the end of
	// the render stage renders it through the SDK library into the host's RGBA buffer. Results: 0
	// done, 1 failed, 2 failed with an error shown, 6 stopped before the render stage. No
	// exception leaves it: one fails the frame with its text in a message box and on the console.
	int32_t execute(fakehost::VideoPost& node, fakehost::VideoPostCall* call) override;
	// The host's render region in image pixels: none, or one (x1, x2, y1, y2).
	static std::vector<Veltra::RenderRegion> getRenderRegions(const fakehost::RenderOutput* output, int32_t output_width, int32_t output_height,
		int32_t image_left, int32_t image_top, int32_t image_width, int32_t image_height);
	// Handles the render's queued messages: errors are shown and set error; the renderer's
	// warnings and missing assets (a texture that cannot be found or read, one "Missing asset: "
	// line each) go to the console; the start of the render threads sets renderingStarted.
	// Errors and warnings name the host objects of the nodes they name by UID.
	void pollRendererMessages(Veltra::Renderer& renderer, bool& error);
	std::string withHostNames(const std::string& text) const;
	// Copies the tone-mapped picture (the first region, or all of it) into the RGBA buffer at the
	// image's place; false when the buffer's size differs or there is no picture.
	bool copyImageToHost(fakehost::VideoPostCall& call, Veltra::UInt8Buffer& image, const std::vector<Veltra::RenderRegion>& regions);
	// The renderer's arguments: the scene path, "-seed" and the seed, and for a network render
	// (1402) of a final render "-n" with "wm" (working master, 1441) or "m".
	std::vector<std::string> rendererArguments(const fakehost::VideoPost& node, int32_t seed) const;

	bool failed = false;
	int32_t outputWidth = 0;
	int32_t outputHeight = 0;
	int32_t imageLeft = 0;
	int32_t imageTop = 0;
	int32_t imageWidth = 0;
	int32_t imageHeight = 0;
	double haltSamplesPerPixel = 0;
	double haltTime = 0;
	double lastToneMappingTime = 0;
	bool renderingStarted = false;
	bool previewOrInteractive = false;
	bool pictureViewer = false;
	bool interactiveRegion = false;
	std::unique_ptr<VeltraSceneExporter> exporter;
	Reference<Veltra::SceneNodeRoot> sceneRoot;
	std::string scenePath;

private:
	int32_t executeStage(fakehost::VideoPost& node, fakehost::VideoPostCall* call);
	int32_t exportDocument(fakehost::VideoPostCall& call);
	int32_t render(fakehost::VideoPost& node, fakehost::VideoPostCall& call);
};

// Samples per second with three decimals and "G", "M" or "k" from 1e9, 1e6 and 1000 up, else one
// decimal.
std::string formatSamplesPerSecond(double x);

// The defaults of light layer i at its base: the name (old id 1410 + i for i up to 9, else
// "Layer " + (i + 1)), RGB type, colour (1, 1, 1), gains 1, 6500 K.
void initLightLayer(fakehost::Container& container, int32_t base, int32_t i);
// The layer's group and elements in the light-layer group, and which of them show by its type.
void addLightLayerDescription(fakehost::Description& description, int32_t base, int32_t i);
void updateLightLayerVisibility(fakehost::Description& description, const fakehost::Container& container, int32_t base);
// A check box for each OpenCL device the plug-in found, in the device group.
void addDeviceDescription(fakehost::Description& description, const fakehost::Container& container, fakehost::Document* document);

// The renderer's scale of light layer i: RGB or black body by its type, else (reported to the
// host's debug output) the neutral XYZ scale.
Veltra::LayerScaleRef makeLightLayerScale(const fakehost::Container& container, int32_t i);
// The name of light layer i is the helpers' getLayerName (HostHelpers.h).
