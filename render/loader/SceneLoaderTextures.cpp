/*
 * Turns one texture description of a material into a TextureSampler, and reports textures whose
 * values a material cannot use. loadTexture picks a map (in-memory, blurred, or from the texture
 * server), converts environment probes, may compress the result, and wraps it with a coordinate
 * generator and an exponent. Maps derived from a file go back into the server under keys of their
 * own, so later requests for the same path can find them. Once its opening checks have passed, a
 * Veltra::Exception from any of these steps gives a grey sampler and a message.
 * warnOfNegativeTextureValues works on a finished sampler and remembers the range of each map it
 * has scanned.
 */
#include "render/loader/SceneLoader.h"

#include "render/spectral/SharedDataCache.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"
#include "render/spectral/TextureServer.h"
#include "sdk/Rotation.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/Texture.h"
#include "graphics/AngularMapToLatLong.h"
#include "graphics/CompressedImage.h"
#include "graphics/DXTCompression.h"
#include "graphics/DXTImageMap.h"
#include "graphics/Image.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageMapHalf.h"
#include "core/StringUtils.h"
#include "core/FileUtils.h"
#include "core/TaskManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using Veltra::SceneLoaderExcep;

namespace
{

// A TaskManager for work that wants one when the context brings none.
struct TaskManagerOrLocal
{
	explicit TaskManagerOrLocal(Veltra::TaskManager* given) : tm(given)
	{
		// A manager is created only when none is given, so a context that brings one pays nothing
		// here.
		if(!tm)
		{
			local = std::make_unique<Veltra::TaskManager>();
			tm = local.get();
		}
	}
	// Either borrowed from the caller or pointing into local, so it must not be used after this
	// object is gone.
	Veltra::TaskManager* tm;
	std::unique_ptr<Veltra::TaskManager> local;
};

// Bilinear resampling of an image to size x size; the angular-to-lat-long conversion expects
// a square probe.
Reference<Image> resampledToSquare(const Image& src)
{
	const size_t w = src.getWidth(), h = src.getHeight();
	// The width decides the size and the height is stretched or squeezed to it. A 4 x 2 source
	// becomes 4 x 4: row 1 reads fy = 1.5 * 2 / 4 - 0.5 = 0.25, a mix of three quarters of row 0
	// and one quarter of row 1.
	const size_t size = w;
	Reference<Image> dst = new Image(size, size);
	for(size_t y = 0; y < size; ++y)
	{
		// Pixel centres lie at half positions, hence the two shifts by 0.5. Row 0 of an enlarged
		// image would land above the first source row (-0.25 for height 2 to 4), so the position
		// is clamped to 0 before the cast to an unsigned type.
		const float fy = std::max(0.f, ((float)y + 0.5f) * (float)h / (float)size - 0.5f);
		const size_t y0 = std::min((size_t)fy, h - 1), y1 = std::min(y0 + 1, h - 1);
		const float ty = fy - (float)y0;
		for(size_t x = 0; x < size; ++x)
		{
			const float fx = std::max(0.f, ((float)x + 0.5f) * (float)w / (float)size - 0.5f);
			const size_t x0 = std::min((size_t)fx, w - 1), x1 = std::min(x0 + 1, w - 1);
			const float tx = fx - (float)x0;
			const Colour3f top = src.getPixel(x0, y0) * (1 - tx) + src.getPixel(x1, y0) * tx;
			const Colour3f bottom = src.getPixel(x0, y1) * (1 - tx) + src.getPixel(x1, y1) * tx;
			dst->getPixel(x, y) = top * (1 - ty) + bottom * ty;
		}
	}
	return dst;
}

// Lowest and highest value of each channel of a map.
template <class MapType>
void channelRanges(const MapType& map, std::vector<float>& lowest, std::vector<float>& highest)
{
	const size_t N = map.num_channels;
	// Starting from the infinities lets the first value replace both ends. A NaN texel fails both
	// comparisons in min and max and so leaves the range as it was.
	lowest.assign(N, std::numeric_limits<float>::infinity());
	highest.assign(N, -std::numeric_limits<float>::infinity());
	const auto* data = map.getData();
	const size_t count = map.numElements();
	for(size_t i = 0; i < count; i += N)
		for(size_t c = 0; c < N; ++c)
		{
			const float v = (float)data[i + c];
			lowest[c] = std::min(lowest[c], v);
			highest[c] = std::max(highest[c], v);
		}
}

// The same for floating-point maps; other maps leave both empty.
void floatChannelRanges(const Map2D& map, std::vector<float>& lowest, std::vector<float>& highest)
{
	if(const auto* f = dynamic_cast<const ImageMapFloat*>(&map))
		channelRanges(*f, lowest, highest);
	else if(const auto* h = dynamic_cast<const ImageMapHalf*>(&map))
		channelRanges(*h, lowest, highest);
}

// The lowest value the sampler's transform gives raw texels in [lo, hi]. The power of a
// value below 0 has no meaning: such a texel is the answer itself.
float lowestTransformed(const TextureSampler& s, float lo, float hi)
{
	if(s.exponent != 1.f && lo < 0.f)
		return lo;
	// Over values from 0 up the power is monotonic, so the ends of the range stay its ends. A
	// negative exponent reverses their order, which the swap puts right.
	float g0 = s.exponent == 1.f ? lo : std::pow(lo, s.exponent);
	float g1 = s.exponent == 1.f ? hi : std::pow(hi, s.exponent);
	if(g1 < g0)
		std::swap(g0, g1);
	auto q = [&](float g) { return (s.a * g + s.b) * g + s.c; };
	float lowest = std::min(q(g0), q(g1));
	// A parabola can dip between the ends. With a = 1, b = -1, c = 0 over [0, 1] both ends give 0,
	// but the vertex at 0.5 gives -0.25. With a = 0 the mapping is a line, whose ends are enough,
	// and the division must not run. For a negative a the vertex is a peak and the min ignores it.
	if(s.a != 0.f)
	{
		const float vertex = -s.b / (2.f * s.a);
		if(vertex > g0 && vertex < g1)
			lowest = std::min(lowest, q(vertex));
	}
	return lowest;
}

Reference<TexCoordGenerator> identitySphericalGenerator()
{
	return new SphericalTexCoordGenerator(Veltra::MatrixRotation());
}

} // namespace


// A single one-channel texel stands in for any image, so every coordinate finds the same mid-grey.
Reference<Map2D> makeMissingGreyTexture()
{
	Reference<ImageMapUInt8> map = new ImageMapUInt8(1, 1, 1);
	map->getData()[0] = 128;
	return map;
}


// The checks on the generator come before the try: their exceptions reach the caller, while a
// Veltra::Exception thrown inside the try becomes a grey sampler. When the function returns
// normally, sampler_out holds a new sampler with its gamma table built.
void SceneLoader::loadTexture(SceneLoadContext& context, const std::string& material_name, const Veltra::Texture& texture,
	std::unique_ptr<TextureSampler>& sampler_out)
{
	const std::string path = texture.path.str();
	if(texture.tex_coord_generation.isNull())
		throw SceneLoaderExcep("Texture tex coord generation is null. (path: '" + path + "')");
	const Veltra::TexCoordGenerator& gen = *texture.tex_coord_generation;
	const bool env_generator = gen.getType() == Veltra::TexCoordGenerator::SphericalEnvTexCoordGeneratorType;
	if(env_generator && static_cast<const Veltra::SphericalEnvTexCoordGenerator&>(gen).rotation.isNull())
		throw SceneLoaderExcep("SphericalEnvTexCoordGenerator world_to_texture_matrix (rotation) was null.");

	TextureServer& server = *shared_data_cache->texture_server;
	try
	{
		Reference<Map2D> map;
		TextureUseRecord* use = nullptr;
		if(texture.image.nonNull())
		{
			const Veltra::InMemoryTextureImage& im = *texture.image;
			if(im.getType() != Veltra::InMemoryTextureImage::UInt8Type)
				throw SceneLoaderExcep("SceneLoader: Unhandled in-mem tex type.");
			Reference<ImageMapUInt8> m = new ImageMapUInt8(im.getWidth(), im.getHeight(), im.getBytesPerPixel());
			// The cast comes first so that the whole product is computed as size_t. The copy takes
			// the smaller of the two sizes, so neither buffer is overrun when the data does not
			// match the stated dimensions.
			const size_t num_bytes = (size_t)im.getWidth() * im.getHeight() * im.getBytesPerPixel();
			std::memcpy(m->getData(), im.getData(), std::min(num_bytes, im.data.size()));
			map = m;
		}
		else if(texture.smooth)
		{
			// The blurred map has its own key, so materials that use the same file unblurred still
			// find the plain map under its usual one.
			const std::string blurred_key = path + "_blurred";
			map = server.getTextureIfLoaded(blurred_key);
			if(map.isNull())
			{
				const Reference<Map2D> plain = server.getTexture(path, context.base_dir);
				TaskManagerOrLocal tm(context.task_manager);
				map = plain->blurredLinearGreyscale(*tm.tm);
				server.insertTextureForKey(map, blurred_key);
			}
		}
		else
		{
			const std::string key = server.keyForPath(path);
			use = &texture_use[key];
			// The scalar copy serves only when no use of the file needs its colour and one was
			// made. If the server no longer holds it, map stays null and the full texture is
			// loaded instead.
			if(!context.compress_all_textures && use->scalar_uses > 0 && use->colour_uses == 0 && use->has_scalar_version)
				map = server.getTextureIfLoaded(key + "_scalar");
			if(map.isNull())
				map = server.getTexture(path, context.base_dir);
		}

		// Compressed data kept for a graphics device cannot be looked up here: every lookup
		// gives 0, so the user hears why the material is black.
		if(dynamic_cast<const CompressedImage*>(map.getPointer()))
			context.missing_asset_messages.insert("The texture '" + path + "' used by material '" + material_name +
				"' is block-compressed KTX data, which is kept for a graphics device and cannot be looked up in a render: it renders as black.");

		// Environment maps come as angular probes and are sampled as latitude-longitude maps.
		Reference<TexCoordGenerator> generator;
		if(env_generator)
		{
			generator = new SphericalTexCoordGenerator(*static_cast<const Veltra::SphericalEnvTexCoordGenerator&>(gen).rotation);
			const std::string latlong_key = path + "__latlong__";
			Reference<Map2D> latlong = server.getTextureIfLoaded(latlong_key);
			if(latlong.isNull())
			{
				const Reference<Map2D> plain = server.getTexture(path, context.base_dir);
				Reference<Image> probe = dynamic_cast<Image*>(plain.getPointer());
				if(probe.isNull())
					probe = plain->toImage();
				// Only a probe that is not square is resampled, so square ones reach the
				// conversion with their pixels unchanged.
				if(probe->getWidth() != probe->getHeight())
					probe = resampledToSquare(*probe);
				latlong = angularMapToLatLong(*probe);
				server.insertTextureForKey(latlong, latlong_key);
			}
			map = latlong;
		}
		else
			generator = makeTexCoordGenerator(gen);

		if(context.compress_textures)
		{
			// A map that is already compressed, or is not 8-bit, fails this cast and passes
			// through as it is. m8 is a bare pointer kept alive by map, so it must not be used
			// once map is replaced.
			ImageMapUInt8* m8 = dynamic_cast<ImageMapUInt8*>(map.getPointer());
			if(m8 && (m8->channelCount() == 3 || m8->channelCount() == 4))
			{
				if(!use)
					use = &texture_use[server.keyForPath(path)];
				// DXT is lossy, and its block errors show up strongly in slopes and normals, so
				// files with bump or normal map uses are left alone unless everything is to be
				// compressed.
				if(context.compress_all_textures || use->bump_or_normal_map_uses == 0)
				{
					Reference<DXTImageMap> dxt = new DXTImageMap(m8->mapWidth(), m8->mapHeight(), m8->channelCount());
					// The exponent below is asked of whichever map ends up in the sampler, so the
					// compressed one has to carry the gamma of its source.
					dxt->gamma = m8->gamma;
					std::vector<Reference<DXTCompression::DXTCompressTask>> task_slots;
					DXTCompression::compress(context.task_manager, task_slots, m8->mapWidth(), m8->mapHeight(), m8->channelCount(),
						m8->getData(), (uint8_t*)dxt->data.data());
					server.insertTexture(dxt, path);
					map = dxt;
				}
			}
		}

		// Blurred maps are already linear and take exponent 1. Otherwise an exponent set on the
		// texture wins over the one the map suggests.
		const float exponent = texture.smooth ? 1.f : (texture.has_exponent ? (float)texture.exponent : map->gammaExponent());
		sampler_out = std::make_unique<TextureSampler>(map, generator, (float)texture.a, (float)texture.b, (float)texture.c,
			texture.uv_set_index, exponent);
		sampler_out->buildGammaTable();
	}
	catch(Veltra::Exception& e)
	{
		// A texture that cannot be read never stops the load: grey takes its place.
		Reference<Map2D> grey = server.getTextureIfLoaded("__missing_grey");
		// All failed textures share one grey map under a fixed key as long as the server holds it.
		if(grey.isNull())
		{
			grey = makeMissingGreyTexture();
			server.insertTextureForKey(grey, "__missing_grey");
		}
		const Reference<TexCoordGenerator> generator = env_generator ? identitySphericalGenerator() : makeTexCoordGenerator(gen);
		const float exponent = texture.smooth ? 1.f : (float)texture.exponent;
		sampler_out = std::make_unique<TextureSampler>(grey, generator, (float)texture.a, (float)texture.b, (float)texture.c,
			texture.uv_set_index, exponent);
		sampler_out->buildGammaTable();

		// An existing file that could not be used is reported with the reason from the exception;
		// a path with no file behind it gets the shorter message.
		const bool not_found = !path.empty() && !FileUtils::fileExists(path);
		context.missing_asset_messages.insert(not_found
			? "Failed to find texture '" + path + "', used by material '" + material_name + "'."
			: "Failed to load texture '" + path + "', used by material '" + material_name + "': " + e.what());
	}
}


void SceneLoader::warnOfNegativeTextureValues(SceneLoadContext& context, const std::string& material_name, const std::string& path,
	const char* input, const TextureSampler& sampler, uint64_t first_channel, uint64_t num_channels)
{
	const Map2D* map = sampler.map.getPointer();
	if(!map)
		return;
	auto it = texel_ranges.find(map);
	if(it == texel_ranges.end())
	{
		TexelRange range;
		// The table is keyed by address. Holding a reference keeps the map alive, so a later map
		// cannot take the same address and be given this range.
		range.map = sampler.map;
		floatChannelRanges(*map, range.lowest, range.highest);
		it = texel_ranges.emplace(map, std::move(range)).first;
	}
	const TexelRange& range = it->second;
	// Starting at 0 means only values below 0 can change it. For a map that is not floating-point
	// the range is empty and the loop does not run. A float channel over [0, 1] with exponent 1, a
	// = 0, b = 2, c = -1 gives -1 and is reported.
	float lowest = 0.f;
	for(uint64_t c = first_channel; c < first_channel + num_channels && c < range.lowest.size(); ++c)
		lowest = std::min(lowest, lowestTransformed(sampler, range.lowest[c], range.highest[c]));
	if(!(lowest < 0.f))
		return;

	// One message per file and material, whichever of its inputs meets the file first.
	const std::string start = "The texture '" + path + "' gives material '" + material_name + "' ";
	for(const std::string& m : context.missing_asset_messages)
		if(m.compare(0, start.size(), start) == 0)
			return;
	const std::string what = input ? std::string("its ") + input : std::string("an input");
	context.missing_asset_messages.insert(start + what + " values down to " + StringUtils::floatToString(lowest) +
		", which have no meaning below 0: correct the image or its a, b, c mapping.");
}
