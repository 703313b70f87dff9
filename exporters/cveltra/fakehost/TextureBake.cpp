/*
 * Bakes a material's colour shader into a bitmap in two steps: initBakeTexture checks tags and
 * settings and hands out a bake document, and bakeTexture later renders from it. That document
 * holds plain pointers to the scene document and the tags, so they must outlive it. Rendering
 * works backwards from the pixel: to a point in the UV window, to the destination polygon holding
 * it, to the matching source UV, and from there to the shader. Both steps record into one shared
 * state under bake_mutex, which is released before pixels are rendered.
 */
#include "exporters/cveltra/fakehost/TextureBake.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace fakehost
{

namespace
{
std::mutex bake_mutex;
TextureBakeState bake_state;

// A null object fails before it is dereferenced. The size test is what allows a UV set to be
// looked up by polygon number; surplus sets do no harm.
bool isUVWTagOf(const Tag& tag, const BaseObject* object)
{
	return tag.type == TAG_UVW && object && tag.object == object && tag.uvw.size() >= object->polygons.size();
}

// Barycentric weights of p in the triangle (a, b, c) of the UV plane; false outside it.
bool barycentric(const Vector& a, const Vector& b, const Vector& c, double u, double v, double w[3])
{
	// This is twice the signed area of the triangle. Dividing by it cancels the sign, so either
	// winding gives the same weights. With a (0, 0), b (1, 0), c (0, 1) it is 1, and the point
	// (0.25, 0.25) gets 0.5, 0.25, 0.25.
	const double d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
	if(std::fabs(d) < 1e-300)
		return false;
	w[0] = ((b.y - c.y) * (u - c.x) + (c.x - b.x) * (v - c.y)) / d;
	w[1] = ((c.y - a.y) * (u - c.x) + (a.x - c.x) * (v - c.y)) / d;
	w[2] = 1 - w[0] - w[1];
	// The tolerance keeps points on a shared edge that rounding puts just outside both neighbours
	// from falling into a gap.
	const double eps = 1e-12;
	return w[0] >= -eps && w[1] >= -eps && w[2] >= -eps;
}
} // namespace

TextureBakeState& textureBakeState()
{
	return bake_state;
}

void resetTextureBakeState()
{
	std::lock_guard<std::mutex> lock(bake_mutex);
	bake_state = TextureBakeState();
}

std::unique_ptr<TextureBakeDocument> initBakeTexture(Document& document, Tag& texture_tag, const Tag& source, const Tag& destination,
	const Container& settings, const Thread* thread)
{
	const Shader* colour = texture_tag.material ? texture_tag.material->link(MATERIAL_COLOR_SHADER) : nullptr;
	// Held to the end of the function, because the entry is reached again through back() below; a
	// push from another thread in between would make that a different entry.
	std::lock_guard<std::mutex> lock(bake_mutex);
	// Recorded before the checks, so refused calls are logged too and take a number: a 2 in
	// refuseInits hits the second call even if the first one failed.
	bake_state.inits.push_back({ settings, thread, &texture_tag, &source, &destination, colour ? colour->type : 0, false });
	const int number = (int)bake_state.inits.size();
	if(!colour || !isUVWTagOf(source, texture_tag.object) || !isUVWTagOf(destination, texture_tag.object) || settings.getInt(1020) <= 0 ||
		settings.getInt(1021) <= 0 || bake_state.refuseInits.count(number))
		return nullptr;
	bake_state.inits.back().given = true;
	auto bake = std::make_unique<TextureBakeDocument>();
	bake->document = &document;
	bake->textureTag = &texture_tag;
	bake->source = &source;
	bake->destination = &destination;
	bake->settings = settings;
	return bake;
}

bool bakeTexture(TextureBakeDocument& bake, Bitmap& bitmap)
{
	{
		std::lock_guard<std::mutex> lock(bake_mutex);
		// Counts attempts, including those that return false below.
		++bake_state.bakes;
	}
	Tag& tag = *bake.textureTag;
	// The link is looked up again instead of being kept from the initialisation, so the bake uses
	// the shader linked at this moment.
	Shader* colour = tag.material ? tag.material->link(MATERIAL_COLOR_SHADER) : nullptr;
	const Container& settings = bake.settings;
	if(!colour || settings.getInt(1020) != bitmap.width || settings.getInt(1021) != bitmap.height)
		return false;
	if(!initShaderRender(*colour, *bake.document))
	{
		// The release also follows a failed initialisation, so each initShaderRender here is
		// paired with one freeShaderRender.
		freeShaderRender(*colour);
		return false;
	}
	const double u_from = settings.getReal(1024, 0), u_to = settings.getReal(1025, 1);
	const double v_from = settings.getReal(1026, 0), v_to = settings.getReal(1027, 1);
	const double offset_u = tag.data.getReal(TEXTURE_OFFSET_U, 0), offset_v = tag.data.getReal(TEXTURE_OFFSET_V, 0);
	const double length_u = tag.data.getReal(TEXTURE_LENGTH_U, 1), length_v = tag.data.getReal(TEXTURE_LENGTH_V, 1);
	// Clamps to 0..1 before scaling, so 0.5 becomes 128 and 1.7 becomes 255. The argument order
	// matters: std::max(0.0, c) yields 0 when c is not a number, which keeps lround away from it.
	auto level = [](double c) { return (uint8_t)std::lround(std::min(1.0, std::max(0.0, c)) * 255.0); };
	const std::vector<std::array<Vector, 4>>& to = bake.destination->uvw;
	const std::vector<std::array<Vector, 4>>& from = bake.source->uvw;
	// The smaller count keeps the polygon index valid in both tags.
	const size_t polygons = std::min(to.size(), from.size());
	// The colour at (u, v) of the destination's UV plane: the first polygon (as two triangles,
	// 0 1 2 and 0 2 3) holding it samples the matching point of the source tag's polygon.
	const auto colourAt = [&](double u, double v, Vector& c) {
		for(size_t p = 0; p < polygons; ++p)
		{
			// Where corners 2 and 3 coincide, the second triangle has no area and barycentric
			// rejects it.
			const int triangles[2][3] = { { 0, 1, 2 }, { 0, 2, 3 } };
			double w[3];
			const int* t = nullptr;
			for(const int* candidate : { triangles[0], triangles[1] })
				if(barycentric(to[p][candidate[0]], to[p][candidate[1]], to[p][candidate[2]], u, v, w))
				{
					t = candidate;
					break;
				}
			if(!t)
				continue;
			double su = 0, sv = 0;
			for(int k = 0; k < 3; ++k)
			{
				su += w[k] * from[p][t[k]].x;
				sv += w[k] * from[p][t[k]].y;
			}
			// Undoes the tag's placement: with offset 0.25 and length 0.5, a source u of 0.5
			// samples the shader at 0.5, and 0.75 samples it at 1.
			c = sampleShader(*colour, (su - offset_u) / length_u, (sv - offset_v) / length_v);
			return true;
		}
		return false;
	};
	// Super sampling (1030) N: N x N samples spread evenly over each pixel (0 and 1: one at its
	// centre), the covering ones averaged; at most 16 x 16.
	const int side = (int)std::clamp<int64_t>(settings.getInt(1030), 1, 16);
	// Marks the pixels that received a colour; the border pass below grows outwards from them.
	std::vector<uint8_t> covered((size_t)bitmap.width * bitmap.height, 0);
	for(int32_t y = 0; y < bitmap.height; ++y)
		for(int32_t x = 0; x < bitmap.width; ++x)
		{
			Vector sum{ 0, 0, 0 };
			int hits = 0;
			for(int sy = 0; sy < side; ++sy)
				for(int sx = 0; sx < side; ++sx)
				{
					// For a width of 4, a window of 0 to 1 and side 2, pixel 1 is sampled at u
					// 0.3125 and 0.4375.
					const double u = u_from + (u_to - u_from) * (x + (sx + 0.5) / side) / bitmap.width;
					const double v = v_from + (v_to - v_from) * (y + (sy + 0.5) / side) / bitmap.height;
					Vector c;
					if(colourAt(u, v, c))
					{
						sum.x += c.x;
						sum.y += c.y;
						sum.z += c.z;
						++hits;
					}
				}
			if(hits == 0)
				continue;
			// Dividing by the hits and not by all samples keeps edge pixels from darkening towards
			// black.
			bitmap.setPixel(x, y, level(sum.x / hits), level(sum.y / hits), level(sum.z / hits));
			covered[(size_t)y * bitmap.width + x] = 1;
		}
	// Pixel border (1022) N: N rings of pixels around the covered ones, each pixel of a ring the
	// mean of its covered neighbours (of the eight), so that filtering at polygon edges reads no
	// background. At most the bitmap's larger side.
	const int64_t rings = std::clamp<int64_t>(settings.getInt(1022), 0, std::max(bitmap.width, bitmap.height));
	for(int64_t ring = 0; ring < rings; ++ring)
	{
		// New pixels are marked in a copy, so they do not feed their neighbours within the same
		// ring; marking them in place would smear colours along the scan direction.
		std::vector<uint8_t> next = covered;
		bool grew = false;
		for(int32_t y = 0; y < bitmap.height; ++y)
			for(int32_t x = 0; x < bitmap.width; ++x)
			{
				if(covered[(size_t)y * bitmap.width + x])
					continue;
				int sum[3] = { 0, 0, 0 }, n = 0;
				for(int dy = -1; dy <= 1; ++dy)
					for(int dx = -1; dx <= 1; ++dx)
					{
						const int32_t nx = x + dx, ny = y + dy;
						if(nx < 0 || ny < 0 || nx >= bitmap.width || ny >= bitmap.height || !covered[(size_t)ny * bitmap.width + nx])
							continue;
						uint8_t r, g, b;
						bitmap.getPixel(nx, ny, r, g, b);
						sum[0] += r;
						sum[1] += g;
						sum[2] += b;
						++n;
					}
				if(n == 0)
					continue;
				// Adding half of n rounds to nearest: a sum of 5 over 2 neighbours gives 3.
				bitmap.setPixel(x, y, (uint8_t)((sum[0] + n / 2) / n), (uint8_t)((sum[1] + n / 2) / n), (uint8_t)((sum[2] + n / 2) / n));
				next[(size_t)y * bitmap.width + x] = 1;
				grew = true;
			}
		covered.swap(next);
		// A ring that adds nothing means the bitmap is full or had no covered pixel, so further
		// rings would change nothing.
		if(!grew)
			break;
	}
	freeShaderRender(*colour);
	return true;
}

} // namespace fakehost
