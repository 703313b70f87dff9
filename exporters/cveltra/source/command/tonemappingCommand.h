#pragma once

// The interactive tone-mapping dialog of the picture viewer: a dockable dialog that edits how
// the in-host render's picture is tone-mapped (method and values, white point, the channel
// shown, each light layer's colour, brightness and on/off state). Every change goes at once
// into the render's scene nodes, marked changed, and the channel shown into its tone mapper;
// the render loop takes them up.

#include "exporters/cveltra/fakehost/AsyncDialog.h"
#include "exporters/cveltra/fakehost/HostInterface.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr int32_t TONE_MAPPING_COMMAND_ID = 1023599;
constexpr int32_t TONE_MAPPING_DIALOG_RESOURCE = 6004;

// Gadgets of the dialog.
namespace ToneMappingGadget
{
constexpr int32_t METHOD = 6007;
constexpr int32_t METHOD_REINHARD = 6008, METHOD_LINEAR = 6012, METHOD_CAMERA = 6014, METHOD_FILMIC = 6018;
constexpr int32_t LINEAR_SCALE = 6013, FILMIC_SCALE = 6019, PRE_SCALE = 6009, POST_SCALE = 6010, BURN = 6011;
constexpr int32_t RESPONSE_FUNCTION = 6015, FILM_ISO = 6016, EV_ADJUST = 6017;
constexpr int32_t WHITE_POINT_PRESET = 6021, WHITE_POINT_X = 6034, WHITE_POINT_Y = 6035;
constexpr int32_t DISPLAY_CHANNEL = 6039;
constexpr int32_t LAYER_GROUP = 6036, LAYER_SCROLL_GROUP = 6037, LAYER_ROWS = 9660000;
// Layer i's row: its group, check box and colour field.
constexpr int32_t LAYER_ROW_BASE = 8660000, LAYER_ENABLED_BASE = 7660000, LAYER_COLOUR_BASE = 6660000;
constexpr int32_t MAX_LAYER_ROWS = 1000000;
} // namespace ToneMappingGadget

// The white point (x, y) of a preset entry of pop-up 6021; D65 for any other value.
std::pair<double, double> whitePointPreset(int32_t entry);

// XYZ to display RGB: the sRGB (D65) matrix's inverse, then each component to the power 1/2.2
// (components below 0 taken as 0).
std::array<double, 3> xyzToDisplayRgb(double x, double y, double z);
// A light-layer row's colour to the layer's XYZ scale: white gives (1, 1, 1).
std::array<double, 3> layerColourToXYZ(const fakehost::Vector& colour);
// The inverse: the row colour that gives the XYZ scale (components below 0 taken as 0).
fakehost::Vector layerXYZToColour(const std::array<double, 3>& xyz);

// The display channels the render settings enable, with their channel numbers, in the dialog's
// order; "beauty" alone without render settings.
std::vector<std::pair<std::string, int32_t>> listDisplayChannels(Veltra::SceneNodeRoot* root, const Veltra::SceneNodeRenderSettings* render_settings);

class ToneMappingDialog : public fakehost::AsyncDialog
{
public:
	// Resource 6004, then the light-layer rows.
	bool createLayout() override;
	// The values of the current in-host render's nodes (defaults without them); the render is
	// taken over: the record's new-render flag is cleared.
	bool initValues() override;
	bool command(int32_t id, const fakehost::Container& msg) override;
	// Takes over a newly started in-host render, then the default processing.
	bool message(int32_t id, const fakehost::Container& msg) override;

	// Builds the light-layer rows of the current render's layers (none in the RT edition),
	// each filled from its layer's current setting.
	void buildLayerGroup();
	// Writes the dialog's values into the current render's nodes. changed_gadget: the gadget the
	// user changed; only the light layer of a changed row is written (0: none).
	void apply(int32_t changed_gadget);
};

// Opens the dialog (dockable, at the host's default place, 500 x 100); always enabled.
class ToneMappingCommand : public fakehost::CommandData, public fakehost::RestorableCommand
{
public:
	bool execute(fakehost::Document& document) override;
	bool restoreLayout() override;

	ToneMappingDialog dialog;
};
