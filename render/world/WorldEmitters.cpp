// The world's emitter tables, environment preparation and light selection.

#include "render/world/World.h"

#include "render/camera/EnvEmitter.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Ray.h"
#include "render/geometry/PathSampler.h"
#include "render/materials/Material.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/Exception.h"
#include "core/Matrix4f.h"
#include "core/PrintOutput.h"
#include "core/PCG32.h"
#include "core/SobolSequence.h"
#include "core/StringUtils.h"
#include "core/Task.h"
#include "core/TaskManager.h"
#include "graphics/SamplingUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>


namespace
{

// Each estimate below restarts its generator from this fixed state, so rebuilding the same scene
// draws the same numbers.
const uint64_t ESTIMATION_RNG_STATE = 0x6147d0b53255fcb7ULL;
const int NUM_SOBOL_DIMS = 16;
// Six faces of 8 x 8 cells. The two-sided table follows at the same cell order, from 384 to 767,
// and entry 768 serves points without a normal, so env_illuminance_table must hold at least 769
// floats.
const int NUM_ONE_SIDED = 384;
const int NO_NORMAL_ENTRY = 768;

// 683.002 lm/W times the 38.75 nm lane width in metres, and that times pi.
const double LANE_LUMINOUS_EFFICACY = 2.6466327e-5;
const double LANE_LUMINOUS_EFFICACY_PI = 8.314642e-5;


bool anyExitPortal(const std::vector<RenderObjectRef>& objects)
{
	for(const RenderObjectRef& ob : objects)
		if(ob->is_exit_portal)
			return true;
	return false;
}


// The unit direction at the centre of a table cell.
Vec4f cellDirection(int face, int row, int col)
{
	// Must stay the inverse of envTableIndex. Face 4, row 2, column 5 gives y = 1, x = -0.375, z =
	// 0.375 before normalising; envTableIndex turns that back into 64 + 192 + 8 * 2 + 5 = 277,
	// which is 4 * 64 + 21.
	Vec4f v(0, 0, 0, 0);
	const int axis = face % 3;
	v[axis] = face < 3 ? -1.f : 1.f;
	// Rows run along the lower-numbered of the two remaining axes and columns along the higher
	// one, as a and b do in envTableIndex. Centres go from -0.875 to 0.875 in steps of 0.25.
	v[axis == 0 ? 1 : 0] = 0.25f * (float)row - 0.875f;
	v[axis == 2 ? 1 : 2] = 0.25f * (float)col - 0.875f;
	return normalise(v);
}


// The one-sided table index of a unit direction: dominant axis (ties to x, then y), face
// offset 0/64/128 (+192 for a positive component), then the cells of the two others.
int envTableIndex(const Vec4f& n)
{
	const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
	int axis, a, b;
	if(ax >= ay && ax >= az)
	{
		axis = 0; a = 1; b = 2;
	}
	else if(ay >= az)
	{
		axis = 1; a = 0; b = 2;
	}
	else
	{
		axis = 2; a = 0; b = 1;
	}
	const float dom = n[axis];
	const float inv = 1 / std::fabs(dom);
	// Maps -1..1 to cells 0..7. A coordinate of exactly 1 gives c = 8 and is clamped to 7. The
	// negated test also sends NaN to cell 0, so a zero vector, whose division yields NaN, still
	// gets an index inside the table.
	auto cell = [](float m) {
		const float c = (1 + m) * 4;
		return !(c > 0) ? 0 : (c >= 7 ? 7 : (int)c);
	};
	return 64 * axis + (dom > 0 ? 192 : 0) + 8 * cell(n[a] * inv) + cell(n[b] * inv);
}


// Fills one face of both tables. A task writes just its own 64 cells in each, so the six can run
// at once without a lock.
class BuildIlluminanceForFaceTask : public Veltra::Task
{
public:
	BuildIlluminanceForFaceTask(const EnvEmitter* background_, float env_scale_, float* one_sided_, float* two_sided_, int face_)
	:	background(background_), env_scale(env_scale_), one_sided(one_sided_), two_sided(two_sided_), face(face_) {}

	void run(size_t /*thread_index*/) override
	{
		// Seeded per task rather than shared, so the values don't depend on which thread runs a
		// face or in what order.
		PCG32 rng = PCG32::fromState(ESTIMATION_RNG_STATE, 3);
		for(int b = 0; b < 8; ++b)
			for(int j = 0; j < 8; ++j)
			{
				const Vec4f n = cellDirection(face, b, j);
				// Both estimates draw from the same generator; swapping them would change the
				// numbers each one gets.
				const float E1 = estimateEnvIlluminance(rng, n, *background, env_scale);
				const float E2 = estimateEnvIlluminance(rng, -n, *background, env_scale);
				one_sided[face * 64 + 8 * b + j] = E1;
				two_sided[face * 64 + 8 * b + j] = E1 + E2;
			}
	}

	const EnvEmitter* background;
	float env_scale;
	float* one_sided;
	float* two_sided;
	int face;
};

} // namespace


// Monte Carlo estimate of the illuminance on a surface with unit normal n: the mean over 1024
// directions of luminance times cosine over density. The first Sobol dimension picks the
// wavelengths, the other 15 drive the direction.
float estimateEnvIlluminance(PCG32& rng, const Vec4f& n, const EnvEmitter& background, float env_scale)
{
	SobolSequence sobol(NUM_SOBOL_DIMS);
	float point[NUM_SOBOL_DIMS];
	double sum = 0;
	for(int i = 0; i < 1024; ++i)
	{
		sobol.evalPoints(point);
		const WavelengthInfo wl(point[0]);
		PathSampler sampler(point + 1, NUM_SOBOL_DIMS - 1, &rng);
		EnvEmitterSample es;
		// A skipped sample counts as zero, since the divisor stays 1024. Dividing by the number of
		// successes instead would make the result too bright.
		if(!background.sampleDirection(sampler, wl, &n, false, es))
			continue;
		// Written as a negation so that a NaN density is dropped too; a single one would spoil the
		// whole sum.
		if(!(es.pdf > 0) || !std::isfinite(es.pdf))
			continue;
		sum += laneLuminanceSum(es.radiance, wl) * std::max(dot3(es.dir, n), 0.f) * (env_scale / es.pdf * LANE_LUMINOUS_EFFICACY);
	}
	return (float)(sum * (1.0 / 1024));
}


void World::buildEmitters(PrintOutput& print_output, Veltra::TaskManager& task_manager)
{
	// Element 0 is read further down, so the list must not be empty by then.
	if(background_emission_scales.empty())
		background_emission_scales.push_back(std::make_pair((uint8_t)0, 1.0));

	const bool portals = anyExitPortal(objects);
	if(!background_emitter)
	{
		if(portals)
			throw Veltra::Exception("Can not use exit portals without defining a background material. (constant, sun/sky, environment map)");
		// The tables keep their old contents on this path; env_flag being false keeps the light
		// selection from reading them.
		env_flag = false;
		return;
	}

	background_emitter->build(print_output, task_manager);

	// The luminous power of the sphere's radiance, for the emission scale.
	double sum = 0;
	{
		SobolSequence sobol(NUM_SOBOL_DIMS);
		float point[NUM_SOBOL_DIMS];
		PCG32 rng = PCG32::fromState(ESTIMATION_RNG_STATE, 3);
		for(int i = 0; i < 65536; ++i)
		{
			sobol.evalPoints(point);
			const WavelengthInfo wl(point[0]);
			PathSampler sampler(point + 1, NUM_SOBOL_DIMS - 1, &rng);
			EnvEmitterSample es;
			if(!background_emitter->sampleDirection(sampler, wl, nullptr, false, es))
				continue;
			if(std::isfinite(es.pdf) && es.pdf != 0)
				sum += laneLuminanceSum(es.radiance, wl) * LANE_LUMINOUS_EFFICACY_PI / es.pdf;
		}
	}
	const double mean = sum * (1.0 / 65536);

	// Just the first entry sets the scale of the environment itself; setPortalEmissionScales hands
	// the whole list to the portals.
	const uint8_t measure = background_emission_scales[0].first;
	const double value = background_emission_scales[0].second;
	double scale = 1.0;
	// A black background has a mean of 0 and keeps scale 1 instead of dividing by zero.
	if(mean > 0)
	{
		switch(measure)
		{
		case RenderObject::EmissionScale_LuminousFlux: scale = value / mean; break;
		case RenderObject::EmissionScale_LuminousIntensity: scale = 3.1415927410125737 * value / mean; break;
		// A uniform sky of luminance L has a mean of 4 pi^2 L, hence the factor 39.478. With L = 2
		// the mean is 78.96, and a wanted luminance of 10 gives a scale of 5. The emittance case
		// uses 4 pi, as emittance is pi L.
		case RenderObject::EmissionScale_Luminance: scale = 39.47841980153157 * value / mean; break;
		case RenderObject::EmissionScale_LuminousEmittance: scale = 12.566370964050295 * value / mean; break;
		default: scale = 1.0;
		}
	}
	// Has to be set before the tasks are made: they copy it, and the tables hold scaled
	// illuminance.
	env_scale = (float)scale;

	for(int face = 0; face < 6; ++face)
		task_manager.addTask(new BuildIlluminanceForFaceTask(background_emitter.getPointer(), env_scale, env_illuminance_table,
			env_illuminance_table + NUM_ONE_SIDED, face));
	// The average below reads all six faces, so they must be finished first.
	task_manager.waitForTasksToComplete();

	// Points without a surface: the mean one-sided illuminance over all directions, per pi.
	double one_sided_sum = 0;
	for(int i = 0; i < NUM_ONE_SIDED; ++i)
		one_sided_sum += env_illuminance_table[i];
	env_illuminance_table[NO_NORMAL_ENTRY] = std::max(0.f, (float)(one_sided_sum / NUM_ONE_SIDED)) * 0.31830987f;

	// With portals, the environment's light is sampled through the portal objects, so it must not
	// be a choice of its own as well.
	env_flag = !portals;
}


// Gives the portals the background's emission scales. With an empty list they keep their own;
// buildEmitters adds a default entry, so it matters which of the two runs first.
void World::setPortalEmissionScales()
{
	if(background_emission_scales.empty())
		return;
	for(const RenderObjectRef& ob : objects)
		if(ob->is_exit_portal)
		{
			std::vector<RenderObject::EmissionScale> scales(background_emission_scales.begin(), background_emission_scales.end());
			// Pads with the last scale until each material has one, and never shortens: 2 scales
			// and 5 materials give three more copies of the second.
			scales.resize(std::max(scales.size(), ob->getNumMaterials()), scales.back());
			ob->setEmissionScales(scales);
		}
}


void World::warnOfPortalsFacingOut(PrintOutput& print_output) const
{
	// Probes per portal object: each a point on its portal triangles (by area) and a uniform
	// direction into the front half-space, and the opposite direction into the back. A probe
	// is open when it escapes or meets another portal (an opening too). Inside a room a portal
	// that faces in has a closed front and an open back; facing out, the other way round.
	// A portal with both sides about equally open (no room about it) gives no warning.
	const int NUM_PROBES = 64;
	const int MIN_OPEN_DIFFERENCE = NUM_PROBES / 4;
	const float BIG = std::numeric_limits<float>::max();
	const auto open = [&](const Vec4f& p, const Vec4f& d, float offset) {
		FullHitInfo hit;
		const double t = traceRay(Ray(p, d, offset, BIG), 0.f, false, hit);
		// Tested before the sign of t, so an untraceable ray counts as closed whatever value
		// stands for it.
		if(t == UNTRACEABLE_RAY)
			return false;
		return t < 0 || (hit.material && hit.material->type_id == Material::ExitPortalMaterialType);
	};
	std::vector<float> areas;
	for(const RenderObjectRef& ob : objects)
	{
		if(!ob->is_exit_portal)
			continue;
		const Geometry& geom = ob->getGeometry();
		geom.getSubElementSurfaceAreas(Matrix4f::identity(), areas);
		double total = 0;
		for(size_t i = 0; i < areas.size(); ++i)
		{
			const Material* m = ob->getMaterial(geom.getMaterialIndexForTri((unsigned int)i));
			// Triangles of other materials get no area but keep their slot, so an index into areas
			// is still a triangle index. Areas of 2, 0 and 6 become the running sums 2, 2 and 8.
			if(!(m && m->type_id == Material::ExitPortalMaterialType && areas[i] > 0))
				areas[i] = 0;
			total += areas[i];
			areas[i] = (float)total; // running sums
		}
		if(!(total > 0))
			continue;

		// Seeded from the UID so that a scene gives the same warnings each time. UID 0 and
		// negative UIDs share seed 1.
		PCG32 rng(ob->uid < 0 ? 1 : (uint64_t)ob->uid + 1);
		int open_front = 0, open_back = 0;
		size_t tri = 0;
		for(int k = 0; k < NUM_PROBES; ++k)
		{
			// Evenly spaced over the total area, so u rises with k and tri only moves forward.
			// With running sums 2, 2 and 8, probes 0 to 15 fall on triangle 0 and the other 48 on
			// triangle 2; the zero-area one is stepped over because its sum equals the one before.
			// The size check stops rounding from running off the end.
			const float u = (float)(total * (k + 0.5) / NUM_PROBES);
			while(tri + 1 < areas.size() && areas[tri] <= u)
				++tri;
			Vec4f pos_os, N_os, pos, N;
			HitInfo h;
			unsigned int mat_index;
			Vec2f uv;
			const Vec2f samples(rng.unitRandom(), rng.unitRandom());
			geom.sampleSubElement((unsigned int)tri, samples, pos_os, N_os, h, mat_index, uv);
			float abs_det;
			ob->sampleToWorld(0.f, pos_os, N_os, pos, N, abs_det);
			const float n_len = std::sqrt(dot3(N, N));
			// A skipped probe counts for neither side, while the threshold and the percentages
			// still refer to all 64.
			if(!(n_len > 0) || !isFinite(pos))
				continue;
			N = N * (1 / n_len);
			pos.w = 1;
			// Uniform over the half-sphere about +z, then flipped to the side of N. Flipping keeps
			// the distribution uniform, so no frame around N is needed.
			const float z = rng.unitRandom(), phi = 6.2831855f * rng.unitRandom();
			const float r = std::sqrt(std::max(0.f, 1 - z * z));
			Vec4f d(r * std::cos(phi), r * std::sin(phi), z, 0);
			if(dot3(d, N) < 0)
				d = -d;
			// Grows with the distance from the origin, as float rounding does: 1e-4 up to distance
			// 1, 0.05 at distance 500.
			const float offset = std::max(std::sqrt(dot3(pos, pos)), 1.f) * 1e-4f;
			open_front += open(pos, d, offset) ? 1 : 0;
			open_back += open(pos, -d, offset) ? 1 : 0;
		}
		// At least 16 more open probes behind than in front would be the normal case; this asks
		// for the opposite. For example, 60 open in front and 10 behind warns with 93 % and 15 %,
		// the integer division rounding down.
		if(open_front - open_back >= MIN_OPEN_DIFFERENCE)
			print_output.print("WARNING: The exit portal of the object with UID " + StringUtils::toString(ob->uid) + " (geometry '" + geom.getName() +
				"') faces away from the inside it is meant to light: " + StringUtils::toString((int32_t)(100 * open_front / NUM_PROBES)) +
				" % of the rays from its front reach the environment, " + StringUtils::toString((int32_t)(100 * open_back / NUM_PROBES)) +
				" % from its back. A portal shows the environment only to the side its normal points to (where its corners run "
				"counter-clockwise); reverse the order of its corners or turn it over.");
	}
}


// Rebuilds the light lists and the position-independent selection probabilities. Lights enter both
// lists in object order, and sampleLights uses the selector's index on area_lights, so that order
// must agree with the selector's. The pointers are plain ones into objects.
void World::buildLightDistribution()
{
	light_list.clear();
	area_lights.clear();
	std::vector<float> weights;
	float total = 0;
	for(const RenderObjectRef& ob : objects)
	{
		const float p = ob->getEmitterInfo() ? ob->getEmitterInfo()->total_sampling_weight : 0.f;
		if(p > 0)
		{
			weights.push_back(p);
			light_list.push_back(ob.getPointer());
			area_lights.push_back(ob.getPointer());
			total += p;
		}
	}

	float b = 0;
	if(background_emitter)
	{
		// The environment weighs as much as all area lights together: weights 1 and 3 give b = 4
		// and a probability of 4 / 8. Alone it gets weight 1, so probability 1. With portals it
		// stays in the list, as the null entry, but with weight 0.
		b = anyExitPortal(objects) ? 0.f : (total > 0 ? total : 1.f);
		weights.push_back(b);
		light_list.push_back(nullptr);
		total += b;
	}

	light_distribution = Distribution1D();
	if(!weights.empty())
		light_distribution.build(weights.data(), weights.size());

	// A total of 0 gives probability 0 throughout instead of a division by zero.
	const float inv_total = total > 0 ? 1 / total : 0.f;
	for(const RenderObjectRef& ob : objects)
		if(ob->getEmitterInfo())
			ob->getEmitterInfo()->selection_probability = ob->getEmitterInfo()->total_sampling_weight * inv_total;
	env_selection_probability = b * inv_total;
}


// Without a normal, two_sided makes no difference.
float World::envIlluminance(const Vec4f* normal, bool two_sided) const
{
	if(!normal)
		return env_illuminance_table[NO_NORMAL_ENTRY];
	return env_illuminance_table[envTableIndex(*normal) + (two_sided ? NUM_ONE_SIDED : 0)];
}


// Chooses between the environment (light_out null) and an area light, in proportion to their
// estimated illuminance at the point. evalLightPdf and lightSelectionWeight must give the same
// probabilities, so change the three together. On false, neither output is set.
bool World::sampleLights(const Vec4f& pos, const Vec4f* normal, bool two_sided, PathSampler& sampler, const RenderObject*& light_out,
	float& prob_out) const
{
	const Vec4f N = normal ? *normal : Vec4f(0, 0, 0, 0);
	float q = 0;
	if(env_flag)
	{
		if(area_lights.empty())
		{
			light_out = nullptr;
			prob_out = 1;
			return true;
		}
		const float e = envIlluminance(normal, two_sided);
		const float w = light_selector.totalWeight(pos, N, two_sided);
		const float c = w + e;
		// With nothing to choose from, q would be 0 / 0.
		if(!(c != 0) || std::isnan(c))
			return false;
		q = e / c;
		if(sampler.next1D() < q)
		{
			light_out = nullptr;
			prob_out = q;
			return true;
		}
	}
	else if(light_selector.hasLoneLight())
	{
		// The only light, and no environment: chosen with probability 1 everywhere. Where the
		// selector's estimate is 0 (the light behind the point or facing away from it) its light
		// sample finds nothing either, so the estimate is the same without working it out. The
		// selector's number is drawn all the same: later decisions keep their dimensions.
		sampler.next1D();
		light_out = area_lights[0];
		prob_out = 1;
		return true;
	}
	float s;
	const int index = light_selector.sample(pos, N, two_sided, sampler, s);
	if(index < 0)
		return false;
	light_out = area_lights[(size_t)index];
	// With e = 1 and w = 3, q is 0.25, and a light the selector picks with s = 0.5 ends at 0.375;
	// evalLightPdf gets the same from 0.5 * 3 / 4.
	prob_out = (1 - q) * s;
	return true;
}


float World::evalLightPdf(const Vec4f& pos, const Vec4f* normal, bool two_sided, const RenderObject* light) const
{
	if(!env_flag && light_selector.hasLoneLight())
		return light == area_lights[0] ? 1.f : 0.f; // as sampleLights chooses it
	const Vec4f N = normal ? *normal : Vec4f(0, 0, 0, 0);
	const float s = light_selector.pdf(pos, N, two_sided, light);
	if(!env_flag)
		return s;
	const float e = envIlluminance(normal, two_sided);
	const float w = light_selector.totalWeight(pos, N, two_sided);
	return e + w > 0 ? s * (w / (e + w)) : 0.f;
}


// The probability that sampleLights picks the environment at this point, its q; evalLightPdf
// covers the area lights.
float World::lightSelectionWeight(const Vec4f& pos, const Vec4f* normal, bool two_sided) const
{
	if(!env_flag)
		return 0; // the environment is never chosen
	if(area_lights.empty())
		return 1;
	const float e = envIlluminance(normal, two_sided);
	const float w = light_selector.totalWeight(pos, normal ? *normal : Vec4f(0, 0, 0, 0), two_sided);
	return e + w > 0 ? e / (w + e) : 0.f;
}


// Starts a ray from the environment into the scene. ray_out also serves as the emitter's sample,
// so its dir, radiance and pdf are filled in before they are read here.
bool World::sampleEnvEmissionRay(PathSampler& sampler, const WavelengthInfo& wl, EnvEmissionRay& ray_out) const
{
	if(!background_emitter || !background_emitter->sampleDirection(sampler, wl, nullptr, false, ray_out))
		return false;
	const Vec4f d = ray_out.dir;
	const float R = scene_radius_without_cameras;
	const Vec2f uv = sampler.next2D();
	const Vec2f disc = SamplingUtils::squareToConcentricDisk(uv.x, uv.y);
	Vec4f t1, t2;
	buildEnvFrame(d, t1, t2);
	// Covers the direction's density only; the density of the start point is passed on separately
	// in pos_pdf.
	ray_out.weight = ray_out.radiance * (env_scale / ray_out.pdf);
	// A point on a disc of radius R, square to d and R away from the world origin. Parallel rays
	// from it cover the sphere of radius R about the origin.
	ray_out.origin = d * R + (t1 * disc.x + t2 * disc.y) * R;
	ray_out.origin.w = 1;
	ray_out.ray_dir = -d;
	// One over the disc's area: R = 2 gives about 0.0796.
	ray_out.pos_pdf = 1 / (3.1415927f * R * R);
	return true;
}


// Radiance seen along dir, as the emitter returns it: env_scale is not applied here, whereas
// sampleEnvEmissionRay includes it in the weight. Without a background the result is black with
// layer 0.
void World::evalEnvEmission(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* surface_normal, SpectralVector& radiance_out,
	int32_t& layer_index_out) const
{
	if(background_emitter.isNull())
	{
		radiance_out = SpectralVector(0.f);
		layer_index_out = 0;
		return;
	}
	EnvEmitterEvalResult r;
	background_emitter->evaluate(dir, wl, surface_normal, false, false, r);
	radiance_out = r.radiance;
	layer_index_out = r.layer;
}
