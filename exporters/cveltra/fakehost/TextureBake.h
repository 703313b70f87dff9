#pragma once

// The host's texture baking as a plug-in drives it from a thread of its own: an initialisation
// from the document, a texture tag, UVW tags as source and destination, the bake settings and
// the calling thread gives a bake document; baking it renders the texture tag's material colour
// (its link MATERIAL_COLOR_SHADER) through the object's UVs into a bitmap.

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace fakehost
{

struct TextureBakeDocument
{
	Document* document = nullptr;
	Tag* textureTag = nullptr;
	const Tag* source = nullptr;
	const Tag* destination = nullptr;
	Container settings;
};

// What the bake calls recorded, and what tests script.
struct TextureBakeState
{
	struct Init
	{
		Container settings;
		const Thread* thread;
		const Tag* textureTag;
		const Tag* source;
		const Tag* destination;
		int32_t colourShaderType; // of the material's colour link then (0: none)
		bool given; // a bake document was made
	};
	std::vector<Init> inits;
	std::set<int> refuseInits; // these initialisations (1 = the first) give no bake document
	int bakes = 0;
};
TextureBakeState& textureBakeState();
void resetTextureBakeState();

// Null when the tag has no material or the material no colour shader, either UVW tag is not a
// UVW tag of the texture tag's object with a corner set for each of its polygons, the size
// (settings 1020, 1021) is not positive, or the initialisation is scripted to fail.
std::unique_ptr<TextureBakeDocument> initBakeTexture(Document& document, Tag& texture_tag, const Tag& source, const Tag& destination,
	const Container& settings, const Thread* thread);

// Renders into the bitmap (of the settings' size): each pixel, in the UV window of settings 1024
// to 1027 (u from, u to, v from, v to; row 0 at v from), takes the mean colour of its samples
// that lie on a polygon of the destination tag, each sampling the matching point of the source
// tag's polygon through the texture tag's placement. Super sampling (1030) N takes N x N samples
// spread over the pixel (0 and 1: one at its centre; at most 16 x 16). Then the pixel border
// (1022) grows the covered pixels by that many rings, each new pixel the mean of its covered
// neighbours. Other pixels stay as they are. False (the bitmap unchanged) when the size does not
// match or a shader refuses to render.
bool bakeTexture(TextureBakeDocument& bake, Bitmap& bitmap);

} // namespace fakehost
