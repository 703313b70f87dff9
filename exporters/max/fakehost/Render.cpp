/*
 * Answers render-parameter queries from a list, where the first entry for a command wins, and
 * stores the output bitmap row by row as pixels are written.
 */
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
:	width(std::max(0, w)), height(std::max(0, h)), rows((size_t)height)
{}

bool Bitmap::PutPixels(int x, int y, int n, const BMM_Color_fl* p)
{
	// The run must fit the row whole: at width 4, x 2 takes n 2 but refuses n 3, with nothing
	// copied.
	if(x < 0 || y < 0 || y >= height || n < 0 || x + n > width)
		return false;
	std::vector<BMM_Color_fl>& row = rows[(size_t)y];
	// The first write makes the row at full width, zeroed outside the run.
	if(row.empty())
		row.resize((size_t)width);
	std::copy(p, p + n, row.begin() + x);
	return true;
}

bool Bitmap::GetPixels(int x, int y, int n, BMM_Color_fl* p) const
{
	if(x < 0 || y < 0 || y >= height || n < 0 || x + n > width)
		return false;
	const std::vector<BMM_Color_fl>& row = rows[(size_t)y];
	if(row.empty())
		std::fill(p, p + n, BMM_Color_fl());
	else
		std::copy(row.begin() + x, row.begin() + x + n, p);
	return true;
}

} // namespace MaxSDK
