#pragma once

// Renders of exported host scenes through the console program, for tests: the scene exported
// with the camera at the origin looking along +y, written as a scene file, rendered with
// veltra_console at 16 samples per pixel, and the picture's mean colours over a 4 x 4 grid of
// regions (row-major from the top left, channels 0 to 1).

#include "exporters/max/source/testsupport/PluginTestSetup.h"

#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace VeltraMax
{

typedef std::array<std::array<double, 3>, 16> RegionMeans;
constexpr int CONSOLE_RENDER_SIZE = 32;

inline RegionMeans renderRegionMeans(MaxSDK::INode& root, const TestUtils::TempDir& tmp, const std::string& name)
{
	constexpr int SIZE = CONSOLE_RENDER_SIZE;
	RegionMeans means{};
	Scene scene;
	scene.begin();
	scene.exportScene(&root);
	scene.update();
	readyCameraAndToneMapping(scene);
	scene.getRenderSettings()->setIntSetting("width", SIZE);
	scene.getRenderSettings()->setIntSetting("height", SIZE);
	const std::string scene_path = tmp.file(name + ".vls");
	scene.getRootNode()->writeToXMLFile(Veltra::String(scene_path.c_str()), true, nullptr);
	scene.end();

	const std::string png = tmp.file(name + ".png");
	const std::string command = std::string("'") + VELTRA_BIN_DIR + "/veltra_console' '" + scene_path + "' -o '" + png +
		"' -haltspp 16 -t 2 > '" + tmp.file(name + ".txt") + "' 2>&1";
	if(std::system(command.c_str()) != 0)
	{
		std::ifstream log(tmp.file(name + ".txt"));
		ADD_FAILURE() << command << "\n" << std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
		return means;
	}
	Reference<Map2D> picture = PNGCodec::read(png);
	const ImageMapUInt8* pixels = dynamic_cast<const ImageMapUInt8*>(picture.getPointer());
	if(!pixels || picture->mapWidth() != SIZE || picture->mapHeight() != SIZE)
	{
		ADD_FAILURE() << "no picture of " << name;
		return means;
	}
	const int cell = SIZE / 4;
	for(int y = 0; y < SIZE; ++y)
		for(int x = 0; x < SIZE; ++x)
			for(int c = 0; c < 3; ++c)
				means[(y / cell) * 4 + x / cell][c] += pixels->getPixel(x, y)[c] / (255.0 * cell * cell);
	return means;
}

// The tolerance of region means of two renders of the same scene: 16 samples per pixel over
// 64 pixels.
inline double regionNoise(double a, double b) { return 0.04 + 0.1 * std::max(a, b); }

} // namespace VeltraMax
