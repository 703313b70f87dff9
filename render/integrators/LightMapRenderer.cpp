/*
 * Bakes a light map by treating its texels as the pixels of a bucketed pass. For each sample,
 * renderPass picks a jittered map position, findSurfacePoint turns it into a world-space point and
 * normal on the target's mesh, and the path tracer estimates the irradiance there for each light
 * layer. Results gather in the bucket's private tile, which is added to the master buffer under a
 * lock before the bucket is counted as done.
 */
#include "render/integrators/LightMapRenderer.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/MLTPathTracer.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/Splatter.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/RayMesh.h"
#include "render/world/World.h"

#include <cmath>


namespace
{

// Tent-distributed in [-1, 1] from a uniform number.
inline float tent(float u) { return u >= 0.5f ? 1 - std::sqrt(2 * (1 - u)) : std::sqrt(2 * u) - 1; }

inline bool finite4(const Vec4f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w); }

} // namespace


LightMapRenderer::LightMapRenderer(const World& world_, uint32_t seed, const RendererSettings& settings_, MasterBuffer& master_buffer_,
	SharedSampleState*, const Reference<BakeTarget>& target_, ThreadMessageSink* sink_)
:	sink(sink_), world(world_), target(target_), master_buffer(master_buffer_), settings(settings_), rng(seed, 1)
{
	path_builder = new MLTPathTracer(world, master_buffer, rng, settings);
	num_layers = (uint32_t)world.getNumLightLayers();
	results.resize(num_layers);
	bucket.reset(new BucketPass(seed, rng));
}


LightMapRenderer::~LightMapRenderer() {}


bool LightMapRenderer::findSurfacePoint(float s, float r, Vec4f& P_out, Vec4f& N_out, float& ray_offset_out) const
{
	const BakeTarget& T = *target;
	const RayMesh* mesh = T.mesh;
	if(!mesh || mesh->num_uv_sets == 0)
		return false;
	const float fx = (float)T.width * s, fy = (float)T.height * r;
	// Written as a negated test so that NaN fails too; negative or NaN values must not reach the
	// unsigned casts below.
	if(!(fx >= 0 && fy >= 0))
		return false;
	const uint64_t lx = (uint64_t)fx, ly = (uint64_t)fy;
	if(lx >= T.width || ly >= T.height)
		return false;
	// The range table is row-major at the target's own resolution, with rows following r upwards;
	// s and r are fractions, so the render buffer may differ in size.
	const size_t texel = (size_t)(ly * T.width + lx);
	if(texel >= T.pixel_tri_index_ranges.size())
		return false;

	const uint32_t sets = mesh->num_uv_sets, set = sets - 1; // the light map's coordinates are the last set
	const std::pair<uint32_t, uint32_t>& range = T.pixel_tri_index_ranges[texel];
	// Only triangles listed for this texel are tried, and the first one containing the point wins
	// where several overlap.
	for(uint32_t i = range.first; i < range.second && i < T.pixel_tri_indices.size(); ++i)
	{
		const uint32_t k = T.pixel_tri_indices[i];
		if(k >= mesh->triangles.size())
			continue;
		const RayMeshTriangle& tri = mesh->triangles[k];
		const Vec2f A = mesh->uvs[(size_t)tri.uv_indices[0] * sets + set];
		const Vec2f B = mesh->uvs[(size_t)tri.uv_indices[1] * sets + set];
		const Vec2f C = mesh->uvs[(size_t)tri.uv_indices[2] * sets + set];
		// D is the reciprocal of twice the signed area in UV space, so either winding works. A
		// zero area makes the weights infinite or NaN, and the test below then rejects the
		// triangle.
		const float D = 1 / ((C.y - A.y) * (B.x - A.x) - (B.y - A.y) * (C.x - A.x));
		const float b1 = ((C.y - A.y) * (s - A.x) - (r - A.y) * (C.x - A.x)) * D; // weight of B
		const float b2 = ((r - A.y) * (B.x - A.x) - (B.y - A.y) * (s - A.x)) * D; // weight of C
		if(!(b1 >= 0 && b2 >= 0 && 1 - b1 - b2 >= 0)) // NaN rejects
			continue;

		const HitInfo hit(k, b1, b2);
		const RenderObject& ob = *T.object;
		Vec4f p_os, N_os, p_ws, N_ws;
		float error, det;
		mesh->getPosAndGeomNormal(hit, p_os, error, N_os);
		ob.sampleToWorld(0, p_os, N_os, p_ws, N_ws, det);
		// w is cleared first so that it cannot affect the length used in the normalisation.
		const Vec4f N_g = normalise(withW(N_ws, 0));
		// Seen from the side the geometric normal points to.
		FullHitInfo full;
		ob.getHitInfo(hit, 0, -N_g, full);
		P_out = full.hitpos;
		N_out = full.pre_bump_normal;
		ray_offset_out = full.ray_offset;
		return true;
	}
	return false;
}


uint32_t LightMapRenderer::renderPass(const Splatter& splatter, uint32_t, bool, PrintOutput&)
{
	MasterBuffer& mb = master_buffer;
	BucketJob job;
	if(!bucket->begin(mb, settings, splatter, job))
		return 0;

	if(job.render && target.nonNull())
	{
		const RenderChannels& ch = mb.channels;
		const int32_t alpha = ch.alpha.offset;
		const float coverage = 1.f / (float)num_layers;
		const float w = (float)job.w, h = (float)job.h;
		float values[NUM_DIMS];
		uint32_t scrambled[NUM_DIMS];
		for(const HilbertCurve::Point& p : bucket->hilbert_order)
		{
			const int64_t x = job.x0 + p.x, y = job.y0 + p.y;
			// The tent moves a sample up to one texel either way. Skipping the ring keeps s
			// between 0.5 / w and 1 - 0.5 / w, and r likewise, so samples stay on the map.
			if(x < 1 || x >= (int64_t)job.w - 1 || y < 1 || y >= (int64_t)job.h - 1)
				continue; // the outermost ring of texels gets no samples of its own
			bucket->scramblePixel(job, x, y, scrambled);
			float* texel = bucket->tileAt(job, x, y);

			for(uint32_t i = 0; i < job.n; ++i)
			{
				bucket->sampleValues(scrambled, i, values);
				// Tent filter over two texels; v runs up the map, buffer rows down.
				const float s = ((float)x + tent(values[0]) + 0.5f) / w;
				// With h = 4, row 0 and no tent shift, r is 1 - 0.5 / 4 = 0.875, which is the top
				// row of the map.
				const float r = 1 - ((float)y + tent(values[1]) + 0.5f) / h;
				Vec4f P, N;
				float ray_offset;
				if(!findSurfacePoint(s, r, P, N, ray_offset))
					continue;

				// Values 0 and 1 placed the sample on the map, so the path gets the remaining 30.
				// One call fills results for all layers.
				path_builder->estimateIrradiance(P, ray_offset, N, values + 2, NUM_DIMS - 2, splats, results.data());
				for(uint32_t l = 0; l < num_layers; ++l)
				{
					const Vec4f& v = results[l];
					if(!finite4(v))
						continue; // neither colour nor coverage
					if(l < ch.layers.size() && ch.layers[l].isPresent())
					{
						float* c = texel + ch.layers[l].offset;
						c[0] += v.x;
						c[1] += v.y;
						c[2] += v.z;
					}
					// A sample that is finite in every layer adds 1 in total; with four layers,
					// one bad layer leaves 0.75. Samples that miss the mesh add nothing. Coverage
					// counts even when the layer has no channel to write to.
					if(alpha >= 0)
						texel[alpha] += coverage;
				}
			}
		}

		// The lock is chosen by the same test tileTarget uses, so it matches the buffer written.
		// It is released before finish takes the layout lock.
		Lock lock(BucketPass::toBackData(mb) ? mb.backLock : mb.frontLock);
		bucket->addTile(job, BucketPass::tileTarget(mb));
	}

	// Buckets outside the render regions, or without a target, are counted too; otherwise the pass
	// would never reach its last bucket.
	BucketPass::finish(mb, job, sink);
	return 0;
}
