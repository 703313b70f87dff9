#pragma once

// Colour words and the host's integer hue-saturation-value conversion. A colour word packs
// three 8-bit channels: red in the low byte, then green, then blue. Hue, saturation and value
// run from 0 to 255; a hue of 255 is a whisker short of a full turn.

#include "exporters/max/fakehost/MaxTypes.h"

namespace MaxSDK
{

typedef DWORD COLORREF;

constexpr COLORREF RGB(int r, int g, int b)
{
	return (COLORREF)(r & 0xFF) | ((COLORREF)(g & 0xFF) << 8) | ((COLORREF)(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) { return (int)(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return (int)((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return (int)((c >> 16) & 0xFF); }

// Value is the largest channel, saturation 255 (largest - smallest) / largest (0 for black),
// hue the position on the colour circle (0 for a grey).
void RGBtoHSV(DWORD rgb, int* h, int* s, int* v);
// The colour word of a hue, saturation and value; saturation and value outside 0 to 255 are
// taken as the nearest end, a hue outside 0 to 255 modulo 256.
DWORD HSVtoRGB(int h, int s, int v);

} // namespace MaxSDK
