/*
 * Converts between packed colour words and byte-sized hue, saturation and value in integer
 * arithmetic. Both directions pass through a finer hue scale of 1536 steps, six to each hue step,
 * so the sector of the circle and the position within it come from plain division.
 */
#include "exporters/max/fakehost/HostColour.h"

#include <algorithm>
#include <cmath>

namespace MaxSDK
{

Color::Color(DWORD rgb) : r(GetRValue(rgb) / 255.f), g(GetGValue(rgb) / 255.f), b(GetBValue(rgb) / 255.f) {}

float Point3::Unify()
{
	const float l = Length();
	if(l > 0.f)
	{
		x /= l;
		y /= l;
		z /= l;
	}
	return l;
}

namespace
{

// Six sectors of the colour circle, each 256 / 6 hue steps wide, in units of 1/1536 of a turn.
constexpr int SECTOR = 256;
constexpr int TURN = 6 * SECTOR;

} // namespace

void RGBtoHSV(DWORD rgb, int* h, int* s, int* v)
{
	const int r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
	const int hi = std::max({ r, g, b }), lo = std::min({ r, g, b });
	const int delta = hi - lo;
	int hue = 0;
	if(delta > 0)
	{
		int turn;
		if(hi == r)
			turn = (SECTOR * (g - b)) / delta;
		else if(hi == g)
			turn = 2 * SECTOR + (SECTOR * (b - r)) / delta;
		else
			turn = 4 * SECTOR + (SECTOR * (r - g)) / delta;
		// Between red and blue the position is negative: magenta gives -256, which wraps to 1280
		// and becomes hue 213.
		turn = (turn + TURN) % TURN;
		// Rounds to the nearest hue step, yellow's 256 giving 43; the modulo brings positions from
		// 1533 up back to 0.
		hue = (turn + 3) / 6 % 256;
	}
	if(h)
		*h = hue;
	if(s)
		*s = hi > 0 ? (255 * delta + hi / 2) / hi : 0;
	if(v)
		*v = hi;
}

DWORD HSVtoRGB(int h, int s, int v)
{
	s = std::clamp(s, 0, 255);
	v = std::clamp(v, 0, 255);
	if(s == 0)
		return RGB(v, v, v);
	// The double modulo also handles negative hues: -1 becomes 255.
	const int turn = (((h % 256) + 256) % 256) * 6; // 0 to TURN - 6
	const int sector = turn / SECTOR, f = turn % SECTOR; // f: 0 to 255 within the sector
	const auto scale = [](int a, int b) { return (a * b + 127) / 255; };
	const int p = scale(v, 255 - s);
	const int q = scale(v, 255 - scale(s, f));
	const int t = scale(v, 255 - scale(s, 255 - f));
	switch(sector)
	{
	case 0: return RGB(v, t, p);
	case 1: return RGB(q, v, p);
	case 2: return RGB(p, v, t);
	case 3: return RGB(p, q, v);
	case 4: return RGB(t, p, v);
	default: return RGB(v, p, q);
	}
}

} // namespace MaxSDK
