#include "exporters/max/fakehost/Render.h"

#include <algorithm>

namespace MaxSDK
{

intptr_t RendParams::Execute(int cmd, uintptr_t, uintptr_t, uintptr_t) const
{
	for(const auto& a : answers)
		if(a.first == cmd)
			return a.second;
	return 0;
}

Bitmap::Bitmap(int w, int h)
:	width(std::max(0, w)), height(std::max(0, h)), pixels((size_t)width * height)
{}

bool Bitmap::PutPixels(int x, int y, int n, const BMM_Color_fl* p)
{
	if(x < 0 || y < 0 || y >= height || n < 0 || x + n > width)
		return false;
	std::copy(p, p + n, pixels.begin() + (size_t)y * width + x);
	return true;
}

bool Bitmap::GetPixels(int x, int y, int n, BMM_Color_fl* p) const
{
	if(x < 0 || y < 0 || y >= height || n < 0 || x + n > width)
		return false;
	std::copy(pixels.begin() + (size_t)y * width + x, pixels.begin() + (size_t)y * width + x + n, p);
	return true;
}

} // namespace MaxSDK
