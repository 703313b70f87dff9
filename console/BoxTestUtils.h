#pragma once

// The Cornell box in the console program's tests: its GPU copy and comparisons of its renders.

#include "console/ConsoleTestUtils.h"
#include "opencl/OpenCL.h"
#include "opencl/OpenCLMicroKernelPathTracer.h"
#include "scene_io/VliTestUtils.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

// The settings that render with the CPU path tracer, the reference renders of the box are
// compared with: Metropolis chains' errors are correlated over whole regions (the level of the
// room against the light's), which the tile-to-tile spread of worstBlockDisagreement does not
// see, so their block means settle slowly.
const std::string PATH_TRACER = "<metropolis>false</metropolis><bidirectional>false</bidirectional>";

// Writes a copy of the box with GPU rendering on to path.
inline void writeGPUBox(const std::string& path)
{
	std::string scene = readFile(cornell_box);
	const std::string settings_tag = "<renderer_settings>";
	ASSERT_NE(scene.find(settings_tag), std::string::npos);
	scene.replace(scene.find(settings_tag), settings_tag.size(), settings_tag + "\n\t\t<gpu>true</gpu>");
	writeFile(path, scene);
}

// The settings element that selects the machine's first OpenCL device, listed `times` times, and
// the device's name and vendor; an empty element and name without a device. With `numbered` the
// entries have the ids 0, 1, ...: that many devices of the same name and vendor.
inline std::string firstOpenCLDeviceSelection(int times, std::string& device_name, bool numbered = false, std::string* vendor_name = nullptr,
	uint32_t* tracers_per_device = nullptr)
{
	device_name.clear();
	OpenCL* const opencl = getGlobalOpenCL();
	if(!opencl || opencl->devices.empty())
		return "";
	const OpenCLDevice& device = *opencl->devices[0];
	device_name = device.device_name;
	if(vendor_name)
		*vendor_name = device.vendor_name;
	if(tracers_per_device) // the render threads each listing of the device gets
		*tracers_per_device = GPULaunchSizes::tracersPerDevice(GPUDeviceFacts::query(device));
	std::string devices;
	for(int i = 0; i < times; ++i)
		devices += "<device><device_name><![CDATA[" + device.device_name + "]]></device_name><vendor_name><![CDATA[" + device.vendor_name +
			"]]></vendor_name><id>" + std::to_string(numbered ? (int64_t)i : device.id) + "</id></device>";
	shutdownGlobalOpenCL();
	return "<selected_opencl_devices>" + devices + "</selected_opencl_devices>";
}

// How far apart two renders are over a 4 x 4 grid of blocks and over the inner areas of the two
// side walls, in units of what noise allows: per area, the mean of the per-tile differences
// (4 x 4-pixel tiles, wider than the pixel filter, so tiles are nearly independent) over four of
// its standard errors plus 1 % of the area's mean. Below 1 the renders agree. A fixed percentage
// would not do: a rare bright path in one block moves its mean by several percent.
inline double worstBlockDisagreement(const Vli& a, const Vli& b, double left_wall_scale = 1.0)
{
	struct Area { double x0, x1, y0, y1; };
	std::vector<Area> areas;
	for(int by = 0; by < 4; ++by)
		for(int bx = 0; bx < 4; ++bx)
			areas.push_back({ bx / 4.0, (bx + 1) / 4.0, by / 4.0, (by + 1) / 4.0 });
	const Area left_wall{ 0.12, 0.2, 0.3, 0.6 }, right_wall{ 0.8, 0.88, 0.3, 0.6 };
	areas.push_back(left_wall);
	areas.push_back(right_wall);
	const double tile = 4.0 / a.info.width;
	double worst = 0;
	for(size_t i = 0; i < areas.size(); ++i)
	{
		const double scale = (i == areas.size() - 2) ? left_wall_scale : 1.0;
		std::vector<double> diffs;
		double sum_b = 0;
		for(double y = std::ceil(areas[i].y0 / tile) * tile; y + tile <= areas[i].y1 + 1e-9; y += tile)
			for(double x = std::ceil(areas[i].x0 / tile) * tile; x + tile <= areas[i].x1 + 1e-9; x += tile)
			{
				double ra[3], rb[3];
				a.meanRGB(x, x + tile, y, y + tile, ra);
				b.meanRGB(x, x + tile, y, y + tile, rb);
				diffs.push_back(scale * (ra[0] + ra[1] + ra[2]) - (rb[0] + rb[1] + rb[2]));
				sum_b += rb[0] + rb[1] + rb[2];
			}
		const double n = (double)diffs.size();
		double mean = 0, var = 0;
		for(double d : diffs)
			mean += d / n;
		for(double d : diffs)
			var += (d - mean) * (d - mean) / (n - 1);
		const double allowed = 4 * std::sqrt(var / n) + 0.01 * sum_b / n;
		worst = std::max(worst, std::fabs(mean) / std::max(1e-12, allowed));
	}
	return worst;
}

} // namespace
