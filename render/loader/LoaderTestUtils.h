#pragma once

#include "render/loader/SceneLoader.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/TextureServer.h"
#include "render/world/World.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"
#include "sdk/Texture.h"
#include "graphics/PNGCodec.h"
#include "sorvel/VirtualMachine.h"
#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <memory>
#include <string>
#include <vector>

namespace LoaderTest
{

// A small VSL library for the tests: the record types, accessors and the maths the test
// shaders use.
const char* const TEST_STDLIB =
	"struct vec2 { vector<float, 2> v }\n"
	"struct vec3 { vector<float, 4> v }\n"
	"def vec3(float x, float y, float z) vec3 : vec3([x, y, z, 0.0f]v)\n"
	"def vec3(float s) vec3 : vec3([s, s, s, 0.0f]v)\n"
	"def x(vec2 a) float : a.v[0]\n"
	"def y(vec2 a) float : a.v[1]\n";

// Initialises the virtual machine once and returns a data directory holding the test library.
inline const std::string& testDataDir()
{
	static TestUtils::TempDir dir;
	static bool done = false;
	if(!done)
	{
		Sorvel::VirtualMachine::init();
		FileUtils::writeEntireFile(dir.file("VSL_stdlib.txt"), std::string(TEST_STDLIB));
		FileUtils::writeEntireFile(dir.file("VSL_stdlib_extra.txt"), std::string("\n"));
		FileUtils::writeEntireFile(dir.file("VSL_stdlib_noise.txt"), std::string("\n"));
		done = true;
	}
	return dir.path();
}

// A loader over a fresh shared cache, a world, and a context that prints into a buffer.
struct Fixture
{
	Fixture()
	:	cache(new SharedDataCache(testDataDir())),
		loader(cache),
		task_manager(2)
	{
		context.data_dir = testDataDir();
		context.world = &world;
		context.print_output = &output;
		context.task_manager = &task_manager;
	}

	TextureServer& server() { return *cache->texture_server; }

	Reference<SharedDataCache> cache;
	SceneLoader loader;
	World world;
	BufferedPrintOutput output;
	Veltra::TaskManager task_manager;
	SceneLoadContext context;
};

// A texture slot reading the file with UV coordinates.
inline Veltra::Texture uvTexture(const std::string& path)
{
	Veltra::Texture t{ Veltra::String(path) };
	return t;
}

// A PNG file of width x height with every pixel set to the given bytes.
inline void writePNG(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixel)
{
	std::vector<uint8_t> data;
	for(uint32_t i = 0; i < width * height; ++i)
		data.insert(data.end(), pixel.begin(), pixel.end());
	PNGCodec::writePixels(data.data(), width, height, (uint32_t)pixel.size(), path);
}

inline Reference<Veltra::SceneNodeMaterial> diffuseNode(const std::string& name, const Veltra::WavelengthDependentParamRef& albedo)
{
	Reference<Veltra::DiffuseMaterial> m = new Veltra::DiffuseMaterial();
	m->albedo = albedo;
	Reference<Veltra::SceneNodeMaterial> node = new Veltra::SceneNodeMaterial(m);
	node->setName(name);
	return node;
}

inline Veltra::WavelengthDependentParamRef rgbParam(double r, double g, double b)
{
	return new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(r, g, b, 1.0));
}

} // namespace LoaderTest
