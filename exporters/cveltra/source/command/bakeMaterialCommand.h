#pragma once

// Baking the host-shader channels of a material of the plug-in's own type into JPEG files: the
// command, its modal dialog and the host thread that bakes a clone of the object and material
// through the object's UVW mapping and then has the clone's channels load the files.

#include "exporters/cveltra/fakehost/DialogGadgets.h"
#include "exporters/cveltra/fakehost/HostInterface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int32_t BAKE_MATERIAL_COMMAND_ID = 1024338;

// One bakeable channel: its dialog check box, its key in the bake settings, the material's
// shader link and enable parameter, the suffix of its file and whether it is saved greyscale.
struct BakeChannel
{
	const char* name;
	int32_t checkbox;
	int32_t settingsKey;
	int32_t link;
	int32_t enable;
	const char* suffix;
	bool greyscale;
};
enum BakeChannelIndex : size_t
{
	BAKE_ALBEDO,
	BAKE_SIGMA,
	BAKE_EXPONENT,
	BAKE_BUMP,
	BAKE_DISPLACEMENT,
	BAKE_EMISSION,
	BAKE_BLEND,
	BAKE_CHANNEL_COUNT
};
// In the dialog's order (the index above).
const std::array<BakeChannel, BAKE_CHANNEL_COUNT>& bakeChannels();
// The order channels are baked and replaced in.
const std::array<BakeChannelIndex, BAKE_CHANNEL_COUNT>& bakeOrder();

namespace BakeDialogId
{
constexpr int32_t BAKE_BUTTON = 10001;
constexpr int32_t CHANNELS_GROUP = 10009;
constexpr int32_t SETTINGS_GROUP = 10010; // also the "Save to..." group's
constexpr int32_t RES_X = 10011;
constexpr int32_t RES_Y = 10012;
constexpr int32_t PIXEL_BORDER = 10013;
constexpr int32_t SUPER_SAMPLING = 10020;
constexpr int32_t PATH = 10017;
constexpr int32_t BROWSE = 10018;
} // namespace BakeDialogId
// Bake settings keys of the plug-in's own: the output path.
constexpr int32_t BAKE_SETTINGS_PATH = 80001;

// The name of the channel's file: the directory of the output path joined with the path's file
// name followed by the suffix (so "wood.jpg" gives "wood.jpg_albedo.jpg").
std::string bakedChannelPath(const std::string& output_path, const char* suffix);

// Bakes the chosen channels of the cloned material: each channel's shader becomes, in turn,
// the colour of a temporary standard material on the texture tag, baked into a bitmap of the
// settings' size and saved as JPEG. A channel whose file cannot be saved keeps no file name and
// is listed in failedFiles.
class BakeMaterialThread : public fakehost::HostThread
{
public:
	BakeMaterialThread(fakehost::Document* document, fakehost::BaseObject* object, fakehost::Material* material, fakehost::Tag* texture_tag,
		fakehost::Tag* uvw_tag, const fakehost::Container& settings);
	~BakeMaterialThread() override;

	void main() override;
	std::string name() const override { return "Cveltra Bake Thread"; }
	// Bakes the channel at the link into its file name; true unless the standard material is
	// missing. Without a shader, or with the plug-in's VSL shader, nothing is baked.
	bool bakeChannel(BakeChannelIndex channel, fakehost::Material* standard);

	fakehost::Document* document;
	fakehost::BaseObject* object;
	fakehost::Material* material;
	fakehost::Tag* textureTag;
	fakehost::Tag* uvwTag;
	fakehost::Container settings;
	std::array<std::string, BAKE_CHANNEL_COUNT> fileNames; // by channel; empty: not baked
	std::vector<std::string> failedFiles; // files that could not be saved, in bake order
};

// The shader a link parameter of the material names among its own shaders; null for none.
fakehost::Shader* materialLinkedShader(const fakehost::Material* material, int32_t link);

// The shader at the link is freed and a host bitmap shader on the file takes its place, when the
// file name is set and the link holds a shader.
void replaceChannelWithBitmap(int32_t link, fakehost::Material* material, const std::string& file);

class BakeMaterialDialog : public fakehost::GadgetDialog
{
public:
	BakeMaterialDialog(fakehost::Document* document, fakehost::Tag* tag, fakehost::BaseObject* object, fakehost::Material* material)
		: document(document), tag(tag), object(object), material(material)
	{
	}
	~BakeMaterialDialog() override;

	bool createLayout() override;
	bool initValues() override;
	bool command(int32_t id) override;
	void timer() override;
	// Refused while a finished thread waits for the timer to collect it.
	bool askClose() override;
	// Typing "x" or "q" closes the dialog (under askClose's rule).
	bool message(int32_t id, const fakehost::Container& data) override;

	// The settings handed to the host's texture baking, from the dialog's fields.
	fakehost::Container buildBakeSettings() const;

	fakehost::Document* document;
	fakehost::Tag* tag;
	fakehost::BaseObject* object;
	fakehost::Material* material;
	std::unique_ptr<BakeMaterialThread> thread;
	// The clones of the last bake started (for those who look at it afterwards).
	fakehost::BaseObject* clonedObject = nullptr;
	fakehost::Material* clonedMaterial = nullptr;

private:
	bool bake();
	void collectThread();
};

// Enabled for the selected texture tag of the plug-in's material on a polygon object (as the
// UVW-tag bake); Execute opens the dialog modally.
class BakeMaterialCommand : public fakehost::CommandData
{
public:
	bool enabled(fakehost::Document& document) override;
	bool execute(fakehost::Document& document) override;

	fakehost::Tag* tag = nullptr;
	fakehost::BaseObject* object = nullptr;
	fakehost::Material* material = nullptr;
};
