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
#include "core/PrintOutput.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <memory>
#include <string>
#include <vector>

namespace LoaderTest
{

inline void initSorvel()
{
	static bool done = false;
	if(!done)
	{
		Sorvel::VirtualMachine::init();
		done = true;
	}
}

// A loader over a fresh shared cache, a world, and a context that prints into a buffer.
struct Fixture
{
	Fixture()
	:	cache(new SharedDataCache(VELTRA_SOURCE_DIR "/data")),
		loader(cache),
		task_manager(2)
	{
		context.data_dir = VELTRA_SOURCE_DIR "/data";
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
