#pragma once

// User areas in the stand-in host: parts of a dialog the plug-in draws itself. The host sizes an
// area, sends it draw messages and keeps what it drew as the area's pixels on screen, which a
// test reads back; drawing asked to go off-screen lands in a buffer that is shown when the draw
// message returns. Also the host's interface colours.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>

namespace fakehost
{

// Interface colours: the background of dialogs and attribute panels, and its highlighted shade.
constexpr int32_t COLOUR_BACKGROUND = 1000;
constexpr int32_t COLOUR_BACKGROUND_HIGHLIGHT = 1007;

// A colour as integer red, green and blue, each 0 to 255.
struct ColourRGB
{
	int32_t r = 0, g = 0, b = 0;
	bool operator==(const ColourRGB& other) const = default;
};

// The host's interface colour of that id; black for an id the host does not know.
ColourRGB interfaceColour(int32_t id);
// Tests change the host's colours; the reset brings back its defaults (background 58, 58, 58
// and its highlight 92, 96, 104).
void setInterfaceColour(int32_t id, const ColourRGB& colour);
void resetInterfaceColours();

// What the screen shows of an area where nothing has been drawn.
constexpr ColourRGB USER_AREA_BLANK{ 255, 0, 255 };

// Draw modes of drawBitmap: 0 copies the bitmap's pixels.
constexpr int32_t BMP_NORMAL = 0;

class UserArea
{
public:
	virtual ~UserArea() = default;

	// The plug-in's callbacks. init: when the area is attached to its dialog (false: the
	// dialog's layout fails). getMinSize: false when the area asks for no minimum. sized: the
	// size the host gave the area. drawMsg: draw the rectangle x1, y1 to x2, y2 (exclusive).
	virtual bool init() { return true; }
	virtual bool getMinSize(int32_t&, int32_t&) { return false; }
	virtual void sized(int32_t, int32_t) {}
	virtual void drawMsg(int32_t, int32_t, int32_t, int32_t) {}

	// The host's operations.
	int32_t getWidth() const { return width; }
	int32_t getHeight() const { return height; }
	// During a draw message: what is drawn goes to the off-screen buffer, which starts as the
	// screen shows the area and replaces it when the draw message returns.
	void offScreenOn();
	// Draws the part (sx, sy, sw, sh) of the bitmap into the area's rectangle (x, y, w, h),
	// scaled to it (nearest pixel) and clipped to the area; false for a mode other than
	// BMP_NORMAL or an empty rectangle. Outside a draw message nothing is drawn (false).
	bool drawBitmap(const Bitmap& bitmap, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
		int32_t mode);
	// Asks the host to redraw the whole area: this host sends the draw message at once.
	void redraw();

	// What the host does and records. setSize: the layout gives the area a new size (the
	// screen goes blank at it) and tells the area through sized.
	void setSize(int32_t w, int32_t h);
	// The area's pixels on screen, getWidth() x getHeight().
	const Bitmap& screen() const { return shown; }
	// Draw messages sent, bitmaps drawn, and draw messages that drew off-screen.
	int drawMessages = 0;
	int bitmapsDrawn = 0;
	int offScreenDraws = 0;

private:
	Bitmap& target() { return offScreen ? buffer : shown; }

	int32_t width = 0, height = 0;
	bool drawing = false;
	bool offScreen = false;
	Bitmap shown, buffer;
};

} // namespace fakehost
