#pragma once

// Messages and parameter reads of tag plug-ins in the stand-in host: interface commands
// (button presses, message 18), picture requests for a description parameter (message 27) and
// the custom data a picture button holds (type 1001053); bitmaps loaded from PNG or PPM files.

#include "exporters/cveltra/fakehost/Material.h"
#include "exporters/cveltra/fakehost/TagPlugin.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fakehost
{

// A button of the tag's interface was pressed: the parameter's id.
constexpr int32_t MSG_DESCRIPTION_COMMAND = 18;
struct DescriptionCommand
{
	int32_t id = 0;
};

// The host asks for the picture a parameter shows; a plug-in sets bitmap (the host takes it).
constexpr int32_t MSG_DESCRIPTION_GETBITMAP = 27;
struct DescriptionGetBitmap
{
	int32_t id = 0;
	std::unique_ptr<Bitmap> bitmap;
};

// The value of a picture button: the node and parameter whose picture it shows.
constexpr int32_t CUSTOMDATATYPE_BITMAPBUTTON = 1001053;
class BitmapButtonData : public CustomData
{
public:
	BitmapButtonData(const void* node_, int32_t id_) : node(node_), id(id_) {}
	int32_t type() const override { return CUSTOMDATATYPE_BITMAPBUTTON; }
	bool equals(const CustomData& other) const override;
	std::string write() const override;
	bool read(const std::string& text) override;
	const void* node;
	int32_t id;
};

// Sends a message to the tag's plug-in (true for tags without one).
bool sendTagMessage(Tag& tag, int32_t id, void* data);
// A parameter read through the host: the plug-in's value when it handles the read, else the
// container's. False when neither has one.
bool getTagParameter(Tag& tag, int32_t id, Value& value_out);

// The document whose objects and tags the interface shows (the host's active document); null
// when none is open. Tests set it.
Document* activeDocument();
void setActiveDocument(Document* document);

// The host's bitmap loading from a file (PNG or binary PPM), frame -1: null when it cannot read it.
std::unique_ptr<Bitmap> loadBitmapFile(const std::string& path);

} // namespace fakehost
