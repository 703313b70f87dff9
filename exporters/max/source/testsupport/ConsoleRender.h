#pragma once

// Renders an exported scene with the console program, for tests: the scene's root written as a
// scene file (meshes beside it), build/bin/veltra_console run on it at 16 samples per pixel on
// two threads, and its PNG read back as a picture of 8-bit channels scaled to 0..1. Host scenes
// are exported with the room's camera and tone mapping (TestScenes.h); pictures compare by the
// mean colours of a grid of cells.

#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/testsupport/TestScenes.h"

#include "sdk/SceneNode.h"

#include "core/TestUtils.h"
#include "graphics/EXRCodec.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace VeltraMax
{

// Mean colours of the cells of a grid, row by row from the top.
using CellMeans = std::vector<std::array<double, 3>>;

// Rows from the top; empty when the render failed.
struct ConsolePicture
{
	int width = 0, height = 0;
	std::vector<double> rgb; // three per pixel

	bool empty() const { return rgb.empty(); }
	double channel(int x, int y, int c) const { return rgb[((size_t)y * width + x) * 3 + c]; }
	double grey(int x, int y) const { return (channel(x, y, 0) + channel(x, y, 1) + channel(x, y, 2)) / 3; }
	// Mean of channel c, or of the grey level when c is -1, over columns x0 to x1 - 1 and rows
	// y0 to y1 - 1.
	double mean(int x0, int x1, int y0, int y1, int c = -1) const
	{
		double sum = 0;
		for(int y = y0; y < y1; ++y)
			for(int x = x0; x < x1; ++x)
				sum += c < 0 ? grey(x, y) : channel(x, y, c);
		return sum / ((double)(x1 - x0) * (y1 - y0));
	}
	// Over n x n cells (the size a multiple of n); n x n black cells for an empty picture.
	CellMeans cellMeans(int n) const
	{
		CellMeans out((size_t)n * n, { 0.0, 0.0, 0.0 });
		if(empty())
			return out;
		const int w = width / n, h = height / n;
		for(int r = 0; r < n * n; ++r)
			for(int c = 0; c < 3; ++c)
				out[r][c] = mean((r % n) * w, (r % n + 1) * w, (r / n) * h, (r / n + 1) * h, c);
		return out;
	}
};

// Cell means agree within the noise of 16 samples per pixel over cells of 64 pixels or more.
inline void expectCellsWithinNoise(const CellMeans& a, const CellMeans& b)
{
	ASSERT_EQ(a.size(), b.size());
	for(size_t r = 0; r < a.size(); ++r)
		for(int c = 0; c < 3; ++c)
			EXPECT_NEAR(a[r][c], b[r][c], 0.04 + 0.1 * std::max(a[r][c], b[r][c])) << "cell " << r << " channel " << c;
}

// The first three channels of an image map's pixels, each times scale.
template <class Pixels> ConsolePicture pictureOf(const Pixels& pixels, int width, int height, double scale)
{
	ConsolePicture out;
	out.width = width;
	out.height = height;
	out.rgb.reserve((size_t)width * height * 3);
	for(int y = 0; y < height; ++y)
		for(int x = 0; x < width; ++x)
			for(int c = 0; c < 3; ++c)
				out.rgb.push_back(pixels.getPixel(x, y)[c] * scale);
	return out;
}

// Writes root as <name>.vls in dir and renders it with the console program, its arguments
// followed by extra_args (the program's output in <name>.txt); a failed run adds a test failure
// and answers false.
inline bool runConsole(Veltra::SceneNodeRoot& root, const TestUtils::TempDir& dir, const std::string& name, const std::string& extra_args)
{
	const std::string scene_path = dir.file(name + ".vls"), png = dir.file(name + ".png");
	root.writeToXMLFile(Veltra::String(scene_path.c_str()), true, nullptr);
	std::string command = std::string("'") + VELTRA_BIN_DIR + "/veltra_console' '" + scene_path + "' -o '" + png + "' -haltspp 16 -t 2";
	if(!extra_args.empty())
		command += " " + extra_args;
	command += " > '" + dir.file(name + ".txt") + "' 2>&1";
	if(std::system(command.c_str()) != 0)
	{
		ADD_FAILURE() << command;
		return false;
	}
	return true;
}

// Writes root as <name>.vls in dir and renders it into <name>.png there (the program's output in
// <name>.txt). A failed run or a picture not of the given size adds a test failure and answers
// an empty picture.
inline ConsolePicture renderWithConsole(Veltra::SceneNodeRoot& root, const TestUtils::TempDir& dir, const std::string& name, int width, int height)
{
	ConsolePicture out;
	if(!runConsole(root, dir, name, ""))
		return out;
	Reference<Map2D> picture = PNGCodec::read(dir.file(name + ".png"));
	const ImageMapUInt8* pixels = dynamic_cast<const ImageMapUInt8*>(picture.getPointer());
	if(!pixels || picture->mapWidth() != (size_t)width || picture->mapHeight() != (size_t)height)
	{
		ADD_FAILURE() << "no picture of " << name;
		return out;
	}
	return pictureOf(*pixels, width, height, 1.0 / 255.0);
}

// The image library's thread pool, made as the test program starts: made later, after the SDK
// library has loaded, it would be torn down at exit before what the SDK library leaves behind,
// which still reaches it.
inline const int consoleRenderEXRThreads = EXRCodec::setLibraryThreadCount();

// As renderWithConsole, but the picture is the renderer's linear values before tone mapping,
// read from the untone-mapped EXR (<name>_untonemapped.exr) the program also writes.
inline ConsolePicture renderUntonemappedWithConsole(Veltra::SceneNodeRoot& root, const TestUtils::TempDir& dir, const std::string& name, int width,
	int height)
{
	ConsolePicture out;
	const std::string exr = dir.file(name + "_untonemapped.exr");
	if(!runConsole(root, dir, name, "-uexro '" + exr + "'"))
		return out;
	Reference<ImageMapFloat> pixels;
	try
	{
		pixels = EXRCodec::readAsFloat(exr);
	}
	catch(const Veltra::Exception& e)
	{
		ADD_FAILURE() << exr << ": " << e.what();
		return out;
	}
	if(pixels.isNull() || pixels->mapWidth() != (size_t)width || pixels->mapHeight() != (size_t)height || pixels->channelCount() < 3)
	{
		ADD_FAILURE() << "no untone-mapped picture of " << name;
		return out;
	}
	return pictureOf(*pixels, width, height, 1.0);
}

// Exports the host scene under root into scene (begun, to be ended by the caller) with the
// camera at the origin looking along +y (no camera node nor view is given), a linear tone
// mapping and size x size pixels; the environment map, when given, is the host's environment.
inline void exportHostScene(Scene& scene, MaxSDK::INode& root, int size, MaxSDK::Texmap* environment = nullptr)
{
	scene.begin();
	scene.exportScene(&root);
	if(environment)
		scene.background.setEnvironmentMap(environment);
	scene.update();
	if(environment)
		scene.background.update(scene);
	readyCameraAndToneMapping(scene);
	scene.getRenderSettings()->setIntSetting("width", size);
	scene.getRenderSettings()->setIntSetting("height", size);
}

// Exports the host scene under root as exportHostScene does, without an environment, and
// renders it.
inline ConsolePicture renderHostScene(MaxSDK::INode& root, const TestUtils::TempDir& dir, const std::string& name, int size)
{
	Scene scene;
	exportHostScene(scene, root, size);
	ConsolePicture picture = renderWithConsole(*scene.getRootNode(), dir, name, size, size);
	scene.end();
	return picture;
}

} // namespace VeltraMax
