/*
 * Registers a text parameter's GUI whose single user area composes a picture over a gradient.
 * Registration hands the host a data object, which creates and deletes the dialogs; each dialog
 * owns its area and attaches it while building its layout. The area loads its picture in init,
 * takes its size from sized and paints from both in drawMsg. The parameter's text never affects
 * the drawing.
 */
#include "exporters/cveltra/source/HeaderCustomGui.h"

#include "exporters/cveltra/fakehost/HostImages.h"
#include "exporters/cveltra/source/VeltraSDK.h"

#include "core/FileUtils.h"

#include <algorithm>
#include <new>

using namespace fakehost;

namespace
{

constexpr int32_t HEADER_MIN_HEIGHT = 25;
constexpr int32_t HEADER_LAYOUT_WIDTH = 15;

// Cuts off the fraction before clamping, so 149.8 becomes 149 and -3.2 becomes 0.
uint8_t toByte(float v) { return (uint8_t)std::clamp((int)v, 0, 255); }

class HeaderCustomGuiData : public CustomGuiData
{
public:
	int32_t id() const override { return HEADER_GUI_ID; }
	std::string resourceSymbol() const override { return "CVELTRA_HEADER_GUI"; }
	std::vector<int32_t> resourceDataTypes() const override { return { DTYPE_STRING }; }
	CustomGuiDialog* alloc(const Container& settings) override { return new(std::nothrow) HeaderCustomGui(settings); }
	// The cast holds only for dialogs made by alloc above.
	void free(CustomGuiDialog* dialog) override { delete static_cast<HeaderCustomGui*>(dialog); }
};

} // namespace

// A failed allocation leaves the pointer null, which init reports and drawMsg checks.
HeaderUserArea::HeaderUserArea() : headerPicture(new(std::nothrow) AlphaBitmap()) {}

bool HeaderUserArea::init()
{
	areaWidth = 0;
	areaHeight = 0;
	if(!headerPicture)
		return false;
	const std::string file = rtEdition ? "cveltraHeaderRT.tif" : "cveltraHeader.tif";
	// A picture that does not load leaves the area empty of drawing; the GUI still shows.
	loadAlphaBitmap(FileUtils::join(FileUtils::join(pluginDirectory(), "res"), file), *headerPicture);
	return true;
}

bool HeaderUserArea::getMinSize(int32_t& width, int32_t& height)
{
	width = 0;
	height = HEADER_MIN_HEIGHT;
	return true;
}

void HeaderUserArea::sized(int32_t width, int32_t height)
{
	areaWidth = width;
	areaHeight = height;
}

// Ignores the rectangle passed in and repaints the whole area.
void HeaderUserArea::drawMsg(int32_t, int32_t, int32_t, int32_t)
{
	if(!headerPicture)
		return;
	const int32_t w = areaWidth;
	const int32_t h = areaHeight;
	offScreenOn();
	const ColourRGB c1 = interfaceColour(COLOUR_BACKGROUND);
	const ColourRGB c2 = interfaceColour(COLOUR_BACKGROUND_HIGHLIGHT);
	// Everything is composed in this bitmap and shown only by the final drawBitmap, so an early
	// return shows not even the gradient.
	std::unique_ptr<Bitmap> b = createBitmap(w, h, 24);
	if(!b) // an area without pixels, or no bitmap to draw with
		return;
	for(int32_t y = 0; y < h; ++y)
		for(int32_t x = 0; x < w; ++x)
			b->setPixel(x, y, (uint8_t)c1.r, (uint8_t)c1.g, (uint8_t)c1.b);
	if(h - 2 > 2)
	{
		// At width 120 the gradient covers columns 0 to 71. When n is 0 the inner loop never runs,
		// so the division by n is not reached.
		const int32_t n = (int32_t)(b->width * 0.6);
		for(int32_t y = 2; y < h - 2; ++y)
			for(int32_t x = 0; x < n; ++x)
			{
				const float d = (float)x / (float)n;
				b->setPixel(x, y, toByte(c2.r * (1 - d) + c1.r * d), toByte(c2.g * (1 - d) + c1.g * d), toByte(c2.b * (1 - d) + c1.b * d));
			}
	}
	const AlphaBitmap& p = *headerPicture;
	// Testing h first keeps the modulo from dividing by zero.
	if(h == 0 || p.height % h != 0 || !p.hasAlpha())
		return;
	for(int32_t y = 0; y < h; ++y)
		for(int32_t x = 0; x < std::min(w, p.width); ++x)
		{
			const float a = p.getAlpha(x, y) * 0.003921569f;
			uint8_t pr, pg, pb, br, bg, bb;
			p.getPixel(x, y, pr, pg, pb);
			b->getPixel(x, y, br, bg, bb);
			// Mixes with the pixel read back from b, so the gradient must already be there. Alpha
			// 128 with picture 200 over background 100 gives 150.
			b->setPixel(x, y, toByte(pr * a + br * (1 - a)), toByte(pg * a + bg * (1 - a)), toByte(pb * a + bb * (1 - a)));
		}
	drawBitmap(*b, 0, 0, w, h, 0, 0, w, h, BMP_NORMAL);
}

bool HeaderCustomGui::createLayout()
{
	addUserArea(HEADER_USER_AREA_ID, LAYOUT_FILL_HORIZONTAL, HEADER_LAYOUT_WIDTH, 0);
	return attachUserArea(area, HEADER_USER_AREA_ID);
}

bool HeaderCustomGui::setData(const TriStateValue& value)
{
	// A value that holds no string yields empty text.
	const std::string* s = std::get_if<std::string>(&value.value);
	text = s ? *s : std::string();
	unambiguous = !value.ambiguous;
	return true;
}

bool registerHeaderCustomGui()
{
	// The host's table for the GUI's operations; this GUI keeps the host's defaults for each.
	static CustomGuiLibrary library;
	static_assert(sizeof(CustomGuiLibrary) == 264);
	library.version = 1000;
	library.size = (int32_t)sizeof(library);
	if(!installLibrary(HEADER_GUI_ID, library.version, library.size))
		return false;
	Registration r;
	r.kind = KIND_CUSTOM_GUI;
	r.id = HEADER_GUI_ID;
	r.name = "My String GUI";
	r.info = (int64_t)1 << 29;
	// Static, because the registered pointer must outlive this call.
	static HeaderCustomGuiData data;
	return registerCustomGui(r, &data);
}
