/*
 * Chooses the gamma of an image file and evaluates the host's bitmap map with it. SetBitmapInfo
 * stores name and gamma on the map; EvalColor loads the image at its first call, then looks up
 * texels and makes them linear. A map without an image gives opaque black.
 */
#include "exporters/max/fakehost/Bitmaps.h"

#include "exporters/max/fakehost/Core.h"

#include "graphics/ImageCodecs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>

namespace MaxSDK
{

struct LoadedBitmap
{
	Reference<Map2D> map;
};

float& fileInputGamma()
{
	static float gamma = 2.2f;
	return gamma;
}

float BitmapInfo::GetEffectiveGamma() const
{
	if(customFlags & BMM_CUSTOM_GAMMA)
		return customGamma;
	std::string ext = std::filesystem::path(asset.GetFileName().str()).extension().string();
	std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return (char)std::tolower(c); });
	if(ext == ".exr" || ext == ".hdr" || ext == ".float")
		return 1.f;
	return fileInputGamma();
}

BitmapTex* NewDefaultBitmapTex()
{
	return new BitmapTex();
}

void BitmapTex::SetBitmapInfo(TimeValue, BitmapInfo& bi)
{
	SetMapName(bi.Name());
	gamma = bi.GetEffectiveGamma();
}

AColor BitmapTex::EvalColor(ShadeContext& sc)
{
	if(!tried)
	{
		// Set before the attempt, so a missing or unreadable file is tried once and not at every
		// sample.
		tried = true;
		const MSTR path = IFileResolutionManager::GetInstance()->GetFullFilePath(mapName, AssetManagement::kBitmapAsset);
		if(!path.isNull())
		{
			try
			{
				const std::string program = state().programPath;
				const std::string base = program.empty() ? std::string(".") : std::filesystem::path(program).parent_path().string();
				Reference<Map2D> map = ImageCodecs::loadImage(base, path.str());
				if(!map.isNull() && map->mapWidth() > 0 && map->mapHeight() > 0)
					image = std::make_shared<LoadedBitmap>(LoadedBitmap{ map });
			}
			catch(const std::exception&)
			{
				// The host's bitmap map shows black for a file it cannot read.
			}
		}
	}
	if(!image)
		return AColor(0.f, 0.f, 0.f, 1.f);
	const Map2D& map = *image->map;
	const Point3 uvw = sc.UVW(channel);
	const auto texel = [](float t, uint64_t n) {
		// The fractional part tiles the image: with n = 4, t = 1.25 gives texel 1 and t = -0.25
		// gives 3. The min catches a tiny negative t, whose fraction rounds up to 1.
		const double f = (double)t - std::floor((double)t);
		return (uint64_t)std::min((double)n - 1.0, std::floor(f * (double)n));
	};
	const uint64_t x = texel(uvw.x, map.mapWidth());
	// Rows run against v: v = 0 reads the last row of the map.
	const uint64_t y = map.mapHeight() - 1 - texel(uvw.y, map.mapHeight());
	const Colour3f c = map.pixelColour(x, y);
	// Negative values are clamped first, because pow of a negative base with a fractional exponent
	// is NaN.
	const auto linear = [&](float v) { return std::pow(std::max(v, 0.f), gamma); };
	return AColor(linear(c.r), linear(c.g), linear(c.b), 1.f);
}

TexHandleMaker::~TexHandleMaker() {}

TexHandle* TexHandleMaker::CreateHandle(BITMAPINFO* bmi)
{
	if(!bmi)
		return nullptr;
	DIBTexHandle* handle = new DIBTexHandle();
	handle->bitmap.reset(bmi);
	++handlesMade;
	return handle;
}

} // namespace MaxSDK
