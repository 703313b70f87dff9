#pragma once

// What the stand-in host hands a renderer: the render parameters of a render, those of each
// frame, and the output bitmap (float RGBA, rows from the top).

#include "exporters/max/fakehost/MaxTypes.h"

#include <vector>

namespace MaxSDK
{

class RendParams
{
public:
	int width = 640;
	int height = 480;
	TimeValue firstFrame = 0;
	bool inMtlEdit = false; // a render for a material-editor sample slot
	// The answer of Execute for each command; unknown commands answer 0.
	std::vector<std::pair<int, intptr_t>> answers;

	int GetWidth() const { return width; }
	int GetHeight() const { return height; }
	intptr_t Execute(int cmd, uintptr_t arg1 = 0, uintptr_t arg2 = 0, uintptr_t arg3 = 0) const;
};

// The host's query that a render is a preview (non-zero answer).
constexpr int RENDER_PARAMS_PREVIEW_QUERY = 0x4E80014C;

class FrameRendParams
{
public:
	AColor background;
};

struct BMM_Color_fl
{
	float r = 0, g = 0, b = 0, a = 0;
};

// The host's bitmap. Its rows are made when first written (an unwritten row reads as zeros),
// as a host keeps a large frame buffer it has not drawn yet: a render that fails before its
// first pixel costs nothing.
class Bitmap
{
public:
	Bitmap(int width, int height);

	int Width() const { return width; }
	int Height() const { return height; }
	// n pixels from (x, y) along the row; false outside the bitmap.
	bool PutPixels(int x, int y, int n, const BMM_Color_fl* pixels);
	bool GetPixels(int x, int y, int n, BMM_Color_fl* pixels) const;
	// Tells the host's viewer that the pixels changed (counted for tests).
	void RefreshWindow() { ++refreshes; }
	int refreshes = 0;

private:
	int width, height;
	std::vector<std::vector<BMM_Color_fl>> rows;
};

} // namespace MaxSDK
