#pragma once

// The header custom GUI: the plug-in's header picture (a logo strip) at the top of an attribute
// panel. A text parameter names it as its custom GUI; the GUI draws a gradient of the host's
// interface colours and blends the picture over it by the picture's alpha. The parameter's text
// is only passed through.

#include "exporters/cveltra/fakehost/AlphaBitmaps.h"
#include "exporters/cveltra/fakehost/CustomGuis.h"

#include <cstdint>
#include <memory>
#include <string>

constexpr int32_t HEADER_GUI_ID = 1024271;
// The GUI's one user area.
constexpr int32_t HEADER_USER_AREA_ID = 1000;

// The picture's area. Its picture is allocated with it and freed with it.
class HeaderUserArea : public fakehost::UserArea
{
public:
	HeaderUserArea();

	// Loads res/cveltraHeaderRT.tif (RT edition) or res/cveltraHeader.tif from the plug-in's
	// folder; true while the picture object exists, whether or not the file loaded.
	bool init() override;
	// 0 wide, 25 high.
	bool getMinSize(int32_t& width, int32_t& height) override;
	void sized(int32_t width, int32_t height) override;
	// Off-screen: colour 1000 with a gradient from colour 1007 at the left edge over the left
	// 60 % of the inner rows (all but two at top and bottom), the picture's top rows blended
	// over it by their alpha. Nothing is drawn unless the picture has alpha and its height is a
	// whole multiple of the area's.
	void drawMsg(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;

	const fakehost::AlphaBitmap* picture() const { return headerPicture.get(); }

private:
	int32_t areaWidth = 0;
	int32_t areaHeight = 0;
	std::unique_ptr<fakehost::AlphaBitmap> headerPicture;
};

class HeaderCustomGui : public fakehost::CustomGuiDialog
{
public:
	explicit HeaderCustomGui(const fakehost::Container& settings) : settings(settings) {}

	// One user area, filling the width, initially 15 x 0.
	bool createLayout() override;
	// Keeps the value's text and whether it was unambiguous.
	bool setData(const fakehost::TriStateValue& value) override;
	fakehost::Value getData() const override { return text; }
	void customGuiRedraw() override { area.redraw(); }

	bool valueUnambiguous() const { return unambiguous; }
	const fakehost::Container& parameterSettings() const { return settings; }

private:
	fakehost::Container settings;
	HeaderUserArea area;
	std::string text = "[default";
	bool unambiguous = false;
};

// Installs the GUI's function library (1024271, version 1000), then registers "My String GUI"
// for text parameters; false when the library or the registration is refused.
bool registerHeaderCustomGui();
