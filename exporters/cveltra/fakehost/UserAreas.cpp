/*
 * Plays the host's side of a self-drawn dialog area: setSize allocates the screen bitmap, and
 * redraw brackets the plug-in's drawMsg, inside which offScreenOn and drawBitmap take effect.
 * Drawing goes to the screen bitmap or to the buffer, as the offScreen flag says. The interface
 * colours are a separate table shared by the whole process.
 */
#include "exporters/cveltra/fakehost/UserAreas.h"

#include <algorithm>
#include <map>

namespace fakehost
{

namespace
{

std::map<int32_t, ColourRGB> defaultColours()
{
	return { { COLOUR_BACKGROUND, { 58, 58, 58 } }, { COLOUR_BACKGROUND_HIGHLIGHT, { 92, 96, 104 } } };
}

std::map<int32_t, ColourRGB>& colours()
{
	static std::map<int32_t, ColourRGB> c = defaultColours();
	return c;
}

void fill(Bitmap& bitmap, const ColourRGB& c)
{
	for(int32_t y = 0; y < bitmap.height; ++y)
		for(int32_t x = 0; x < bitmap.width; ++x)
			bitmap.setPixel(x, y, (uint8_t)c.r, (uint8_t)c.g, (uint8_t)c.b);
}

} // namespace

ColourRGB interfaceColour(int32_t id)
{
	auto it = colours().find(id);
	return it == colours().end() ? ColourRGB() : it->second;
}

void setInterfaceColour(int32_t id, const ColourRGB& colour) { colours()[id] = colour; }

void resetInterfaceColours() { colours() = defaultColours(); }

void UserArea::offScreenOn()
{
	if(!drawing || offScreen)
		return;
	offScreen = true;
	// Starting from the current screen keeps the parts the plug-in does not repaint. The guard
	// above stops a second call from discarding what was already drawn.
	buffer = shown;
}

bool UserArea::drawBitmap(const Bitmap& bitmap, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
	int32_t mode)
{
	if(!drawing || mode != BMP_NORMAL || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
		return false;
	Bitmap& out = target();
	for(int32_t ty = std::max(y, 0); ty < std::min(y + h, height); ++ty)
		for(int32_t tx = std::max(x, 0); tx < std::min(x + w, width); ++tx)
		{
			// Measured from the unclipped x, so clipping does not shift the image. Drawing 2
			// source pixels over 4 reads columns 0, 0, 1, 1; the 64-bit product cannot overflow.
			const int32_t px = sx + (int32_t)((int64_t)(tx - x) * sw / w);
			const int32_t py = sy + (int32_t)((int64_t)(ty - y) * sh / h);
			uint8_t r, g, b;
			bitmap.getPixel(px, py, r, g, b);
			out.setPixel(tx, ty, r, g, b);
		}
	++bitmapsDrawn;
	return true;
}

void UserArea::redraw()
{
	// A redraw asked for from within drawMsg is dropped, which prevents endless recursion.
	if(drawing)
		return;
	drawing = true;
	offScreen = false;
	++drawMessages;
	drawMsg(0, 0, width, height);
	if(offScreen)
	{
		shown = buffer;
		++offScreenDraws;
	}
	drawing = false;
	offScreen = false;
}

void UserArea::setSize(int32_t w, int32_t h)
{
	width = std::max(w, 0);
	height = std::max(h, 0);
	shown.init(width, height);
	fill(shown, USER_AREA_BLANK);
	sized(width, height);
}

} // namespace fakehost
