// Emitter build, light-point sampling and emission evaluation of render objects.

#include "render/world/RenderObject.h"
#include "render/world/World.h"

#include "render/camera/EnvEmitter.h"
#include "render/camera/IESDatum.h"
#include "render/geometry/DirectionSampling.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Medium.h"
#include "render/geometry/PathSampler.h"
#include "render/materials/Material.h"
#include "core/Exception.h"
#include "core/Matrix4f.h"
#include "core/PCG32.h"
#include "core/SobolSequence.h"
#include "core/StringUtils.h"
#include "core/Task.h"
#include "core/TaskManager.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>


namespace
{

const float PI = 3.1415927f;
const float TWO_PI = 6.2831855f;
const float INV_PI = 0.31830987f;
const float INV_TWO_PI = 0.15915494f;
// Every estimation stream continues with this generator beyond its stored dimensions.
const uint64_t ESTIMATION_RNG_STATE = 0x6147d0b53255fcb7ULL;
// Without a portal, a flux sample draws at most six numbers: one for the time, one for the
// wavelength, two for the point and two for an IES direction. They all fit in the stored
// dimensions; a portal's environment sampling may draw more.
const int NUM_STORED_DIMS = 8;


// A unit direction in the frame (t, b, n).
inline Vec4f fromFrame(const Vec4f& local, const Vec4f& t, const Vec4f& b, const Vec4f& n)
{
	// The w component is cleared so that the result is a pure direction and a matrix multiply adds
	// no translation to it.
	Vec4f d = t * local.x + b * local.y + n * local.z;
	d.w = 0;
	return d;
}

inline Vec4f toFrame(const Vec4f& d, const Vec4f& t, const Vec4f& b, const Vec4f& n)
{
	// These dot products undo fromFrame as long as t, b and n are unit and mutually perpendicular.
	// Handedness does not matter, so this also works for the frame of iesFrame, where b is t x n.
	return Vec4f(dot3(d, t), dot3(d, b), dot3(d, n), 0);
}


// A hit record at a sampled light point: the unit normal in all three normal fields.
void fillLightPointHit(FullHitInfo& hit, const RenderObject& ob, const Material* material, const Medium* medium, const Vec4f& pos,
	const Vec4f& N, const HitInfo& tri_hit, const Vec2f& uv0, float ray_offset, float time)
{
	// The material must not be null, since its flags are read below; the medium may be null.
	// Emission code reads these normals, so N has to be unit length already.
	hit.geometric_normal = hit.shading_normal = hit.pre_bump_normal = N;
	hit.hitpos = pos;
	hit.hitinfo = tri_hit;
	hit.uv0 = uv0;
	hit.hitobject = &ob;
	hit.geometry = &ob.getGeometry();
	hit.material = material;
	hit.external_medium = medium;
	hit.ray_offset = ray_offset;
	hit.time = time;
	hit.material_is_black = material->scatters_nothing;
	hit.emitting = material->is_emitter;
}


// What the flux tasks of one build share; nothing of it changes while they run.
struct EmitterBuildData
{
	// The struct holds plain pointers to locals of buildEmitterInfo, which is why
	// runEmitterBuildTasks has to wait for the tasks before it returns.
	const RenderObject* object;
	// Tasks write here without a lock, because their triangle ranges do not overlap.
	float* tri_flux;            // out, one per triangle
	const float* tri_areas;
	int32_t samples_per_tri;
	// A set entry means that a triangle's flux is its area times the slot's constant_flux_density,
	// so no sampling is needed.
	const std::vector<bool>* constant; // per material slot
	const float* constant_flux_density; // per material slot
	const VoidMedium* void_medium;
	// May be null; the samples of exit-portal triangles then add nothing, and their flux comes out
	// as zero.
	const EnvEmitter* env_emitter;
};


// Estimates the luminous flux of the triangles [begin, end) at emission scale 1.
class EmitterBuildTask : public Veltra::Task
{
public:
	// The data pointer is kept, not copied, so the data must outlive the task. The range is half
	// open: end itself is not processed.
	EmitterBuildTask(const EmitterBuildData* data_, uint32_t begin_, uint32_t end_) : data(data_), begin(begin_), end(end_) {}

	void run(size_t /*thread_index*/) override;

	const EmitterBuildData* data;
	uint32_t begin, end;
};


// Monte Carlo estimate per triangle: each sample picks a time, a wavelength, a point and, where
// the emitter kind needs it, a direction, then adds luminance times cosine divided by the
// densities. Slots of constant emission take the closed form instead. Emission scale factors are
// left out here because buildEmitterInfo derives them from these fluxes.
void EmitterBuildTask::run(size_t)
{
	const EmitterBuildData& d = *data;
	const RenderObject& ob = *d.object;
	const Geometry& geom = ob.getGeometry();
	const int N = d.samples_per_tri;

	// One set of points and one generator for the whole range, so every task starts from the
	// same stream.
	std::vector<float> points((size_t)N * NUM_STORED_DIMS);
	{
		SobolSequence sobol(32);
		float point[32];
		for(int l = 0; l < N; ++l)
		{
			sobol.evalPoints(point);
			std::copy(point, point + NUM_STORED_DIMS, &points[(size_t)l * NUM_STORED_DIMS]);
		}
	}
	// The generator is created once per task and carries on from triangle to triangle, while the
	// stored Sobol points are reused for each triangle.
	PCG32 rng = PCG32::fromState(ESTIMATION_RNG_STATE, 3);

	for(uint32_t j = begin; j < end; ++j)
	{
		// The index may lie beyond the object's material slots; such a triangle, like one with a
		// null or non-emitting material, gets zero flux.
		const unsigned int m = geom.getMaterialIndexForTri(j);
		const Material* material = m < ob.getNumMaterials() ? ob.getMaterial(m) : nullptr;
		if(!material || !material->is_emitter)
		{
			d.tri_flux[j] = 0;
			continue;
		}
		if((*d.constant)[m])
		{
			d.tri_flux[j] = d.tri_areas[j] * d.constant_flux_density[m];
			continue;
		}
		const IESDatum* ies = ob.emitter_info ? ob.emitter_info->emitter_params[m].ies_profile : nullptr;
		const bool exit_portal = material->type_id == Material::ExitPortalMaterialType;

		double sum = 0;
		for(int l = 0; l < N; ++l)
		{
			PathSampler sampler(&points[(size_t)l * NUM_STORED_DIMS], NUM_STORED_DIMS, &rng);
			// The first number is used as the time in [0, 1], so for a moving or stretching object
			// the flux is an average over the whole motion.
			const float t = sampler.next1D();
			const WavelengthInfo wl(sampler.next1D());
			Vec4f pos_os, N_os;
			HitInfo tri_hit;
			unsigned int mat_index;
			Vec2f uv0;
			geom.sampleSubElement(j, sampler.next2D(), pos_os, N_os, tri_hit, mat_index, uv0);

			Vec4f pos, D;
			float a;
			ob.sampleToWorld(t, pos_os, N_os, pos, D, a);
			// L times a is the triangle's world area, so M is the density of a point picked
			// uniformly on it. With L = 2 and a = 3 the area is 6 and M is 1/6. A collapsed
			// triangle gives an infinite or NaN M, which the isfinite tests below keep out of the
			// sum.
			const float L = std::sqrt(dot3(D, D));
			const float M = 1 / (L * a); // per unit world area
			D = D * (1 / L);
			D.w = 0;

			FullHitInfo hit;
			fillLightPointHit(hit, ob, material, d.void_medium, pos, D, tri_hit, uv0, 0, t);

			if(exit_portal)
			{
				if(!d.env_emitter)
					continue;
				EnvEmitterSample es;
				if(!d.env_emitter->sampleDirection(sampler, wl, &D, false, es))
					continue;
				// The densities of direction and point are divided out together. A zero density
				// would put Inf into the sum and spoil the flux of the whole slot, so such a
				// sample is left out.
				if(es.pdf > 0 && M > 0 && std::isfinite(M))
					sum += std::fabs(dot3(es.dir, D)) * spectralLuminance(es.radiance, wl) / (es.pdf * M);
			}
			else if(ies)
			{
				Vec4f T, B;
				buildEnvFrame(D, T, B);
				float p, I;
				const Vec4f local = ies->sampleDirection(sampler.next2D(), p, I);
				const Vec4f w = fromFrame(local, T, B, D);
				SpectralVector emission;
				int32_t layer;
				material->evalEmission(hit, w, wl, emission, layer);
				emission *= I / std::fabs(local.z);
				if(p > 0 && M > 0 && std::isfinite(M))
					sum += std::fabs(dot3(w, D)) * spectralLuminance(emission, wl) / (p * M);
			}
			else
			{
				SpectralVector emission;
				int32_t layer;
				material->evalEmission(hit, D, wl, emission, layer);
				// Emission is evaluated along the normal and taken as equal in all directions, so
				// integrating the cosine gives pi for one side and 2 pi for two. A one-sided
				// sample of luminance 10 on a triangle of area 0.5 adds 3.1416 x 10 x 0.5 = 15.7.
				// Delta emission has a single direction and takes the factor 1.
				const float c = material->delta_emission ? 1.f : (material->backface_emit ? TWO_PI : PI);
				if(M > 0 && std::isfinite(M))
					sum += c * spectralLuminance(emission, wl) / M;
			}
		}
		// The divisor is the full sample count, so samples skipped above count as zero rather than
		// raising the average.
		d.tri_flux[j] = (float)(sum / N);
	}
}



// Splits the triangles into at most one range per worker thread and runs them.
void runEmitterBuildTasks(Veltra::TaskManager& task_manager, const EmitterBuildData& data, uint32_t num_tris)
{
	if(num_tris == 0)
		return;
	// There are never more ranges than triangles, and at least one even if the manager reports no
	// threads.
	const uint32_t n = (uint32_t)std::max<size_t>(1, std::min<size_t>(task_manager.getNumThreads(), num_tris));
	// Rounding up makes the ranges cover all triangles. Ten triangles on four threads give chunks
	// of 3, 3, 3 and 1; five give 2, 2, 1 and an empty range, which is not queued.
	const uint32_t chunk = (num_tris + n - 1) / n;
	for(uint32_t k = 0; k < n; ++k)
	{
		const uint32_t begin = std::min(k * chunk, num_tris);
		const uint32_t end = std::min((k + 1) * chunk, num_tris);
		if(begin < end)
			task_manager.addTask(new EmitterBuildTask(&data, begin, end));
	}
	// The tasks point into the caller's locals and fill its flux array, so returning earlier would
	// leave them with dangling pointers and the caller with unfinished sums.
	task_manager.waitForTasksToComplete();
}

} // namespace


// Works in stages that depend on each other: areas and material slots per triangle, flux at scale
// 1, the scale factor of each slot from its summed flux, then the triangle weights and their
// distribution. Throws Veltra::Exception for negative or overflowing emission; the built flag is
// still unset then, so a later call runs the build again.
void RenderObject::buildEmitterInfo(const EnvEmitter* env_emitter, Veltra::TaskManager& task_manager)
{
	if(emitter_info_built)
		return;
	if(!is_emitter)
	{
		// A zero weight tells readers of the total that this object contributes no light. Setting
		// the flag makes further calls return at once.
		if(emitter_info)
			emitter_info->total_sampling_weight = 0;
		emitter_info_built = true;
		return;
	}
	ensureEmitterInfo();
	EmitterInfo& info = *emitter_info;

	Matrix4f to_world;
	transform_path.getMatrixAtTime(to_world);
	std::vector<float> tri_areas;
	geometry->getSubElementSurfaceAreas(to_world, tri_areas);
	const uint32_t num_tris = (uint32_t)tri_areas.size();
	std::vector<uint32_t> tri_mat(num_tris);
	for(uint32_t j = 0; j < num_tris; ++j)
		tri_mat[j] = geometry->getMaterialIndexForTri(j);

	// A null material keeps the defaults, constant with density 0, so it adds no flux and does not
	// force the sampled path.
	std::vector<bool> constant(num_materials, true);
	std::vector<float> density(num_materials, 0.f);
	bool all_constant = true;
	for(size_t m = 0; m < num_materials; ++m)
	{
		const Material* material = materials[m].getPointer();
		// A portal's flux comes from the environment behind it, never from its own emission.
		if(info.emitter_params[m].ies_profile || (material && material->type_id == Material::ExitPortalMaterialType))
			constant[m] = false;
		else if(material)
		{
			float p = 0;
			constant[m] = material->getConstantEmittedPower(p);
			density[m] = constant[m] ? p : 0.f;
		}
		all_constant = all_constant && constant[m];
	}

	std::vector<float> tri_flux(num_tris, 0.f);
	// When all slots are constant, the flux follows directly from area and density, and no tasks
	// are started.
	if(all_constant)
	{
		for(uint32_t j = 0; j < num_tris; ++j)
			tri_flux[j] = tri_mat[j] < num_materials ? tri_areas[j] * density[tri_mat[j]] : 0.f;
	}
	else if(num_tris > 0)
	{
		VoidMedium void_medium;
		EmitterBuildData data;
		data.object = this;
		data.tri_flux = tri_flux.data();
		data.tri_areas = tri_areas.data();
		// About 8192 samples are spread over the mesh, with a floor of 32 per triangle: 12
		// triangles get 682 each, 100 get 81, and from 256 triangles on the floor applies.
		data.samples_per_tri = std::max<int32_t>(32, (int32_t)(8192 / num_tris));
		data.constant = &constant;
		data.constant_flux_density = density.data();
		data.void_medium = &void_medium;
		data.env_emitter = env_emitter;
		runEmitterBuildTasks(task_manager, data, num_tris);
	}

	// Summed in double so that many small triangles do not lose precision against a large running
	// total. Triangles without a valid slot are left out.
	std::vector<double> area_sum(num_materials, 0.0), flux_sum(num_materials, 0.0);
	for(uint32_t j = 0; j < num_tris; ++j)
		if(tri_mat[j] < num_materials)
		{
			area_sum[tri_mat[j]] += tri_areas[j];
			flux_sum[tri_mat[j]] += tri_flux[j];
		}

	info.total_sampling_weight = 0;
	for(size_t m = 0; m < num_materials; ++m)
	{
		EmitterParams& params = info.emitter_params[m];
		const double W = flux_sum[m];
		// Emission that a float cannot hold would turn every sample it reaches into Inf or NaN
		// (dropped as such: a black picture); negative emission is no light at all.
		if(materials[m] && (!std::isfinite(W) || W < 0))
			throw Veltra::Exception("The emission of object '" + geometry->getName() + "' (material slot " + StringUtils::toString((uint64_t)m) + ", a " +
				materials[m]->getName() + " material) " +
				(W < 0 ? "is negative (luminous flux " + StringUtils::doubleToString(W) + " lm): a light must emit a positive amount."
					: "overflows a float (luminous flux " + StringUtils::doubleToString(W) + "): lower its emission, gain or scale."));
		// A slot without flux cannot be scaled to a requested value, since each formula below
		// divides by W; it keeps the neutral factor 1 and adds no weight.
		if(!(W > 0) || !materials[m])
		{
			params.emission_scale_factor = 1.f;
			continue;
		}
		const bool two_faces = materials[m]->backface_emit;
		const double value = params.emission_scale_value;
		double s;
		switch(params.emission_scale_measure)
		{
		// The requested value over the flux at scale 1: a slot emitting 200 lm that is asked for
		// 800 lm gets the factor 4.
		case EmissionScale_LuminousFlux: s = value / W; break;
		// For cosine emission the intensity along the normal is the flux over pi, or over 2 pi
		// when two faces share it.
		case EmissionScale_LuminousIntensity: s = value / (W * (two_faces ? 0.15915493866300567 : 0.31830987732601135)); break;
		// Luminance is flux over pi times area, with 2 pi for two faces. With area 2, W = 100 and
		// a requested luminance of 50, the one-sided factor is 3.1416 x 2 x 50 / 100 = 3.14.
		case EmissionScale_Luminance: s = (two_faces ? 6.2831854820251465 : 3.1415927410125732) * area_sum[m] * value / W; break;
		// Flux per area, without the factor pi: the same numbers give 2 x 50 / 100 = 1.
		case EmissionScale_LuminousEmittance: s = area_sum[m] * value / W; break;
		default: s = 1.0;
		}
		// The scaled flux is tested after conversion to float, because it is used as a float
		// below; a product that is finite in double may still overflow there.
		if(!std::isfinite(s) || !std::isfinite((float)(s * W)) || s < 0)
			throw Veltra::Exception("The emission scale " + StringUtils::doubleToString(value) + " of object '" + geometry->getName() + "' (material slot " +
				StringUtils::toString((uint64_t)m) + ", a " + materials[m]->getName() + " material) " + (s < 0 ? "is negative: a light must emit a positive amount."
					: "makes its emission overflow a float (luminous flux " + StringUtils::doubleToString(s * W) + "): lower it."));
		params.emission_scale_factor = (float)s;
		info.total_sampling_weight += params.emission_scale_factor * (float)W * materials[m]->emission_sampling_factor;
	}

	std::vector<float> weights(num_tris);
	for(uint32_t j = 0; j < num_tris; ++j)
	{
		const uint32_t m = tri_mat[j];
		// The same product as in the total above, per triangle, so bright slots and those with a
		// higher sampling factor are picked more often. Triangles with an invalid slot or null
		// material get weight 0.
		weights[j] = m < num_materials && materials[m]
			? tri_flux[j] * info.emitter_params[m].emission_scale_factor * materials[m]->emission_sampling_factor : 0.f;
	}

	info.animated = transform_path.isStatic ? 0 : 1;

	bool any_backface = false;
	for(size_t m = 0; m < num_materials; ++m)
		any_backface = any_backface || (materials[m] && materials[m]->backface_emit);
	Vec4f plane_normal;
	// A single stored normal can describe the emitter only if the mesh is flat, does not move and
	// has no material emitting from its back. The isPlanar call also fills plane_normal, so it has
	// to come before the normal's use.
	if(geometry->isPlanar(plane_normal) && transform_path.isStatic && !any_backface)
	{
		is_planar_emitter = true;
		// Normals go through the normal matrix so that they stay perpendicular to the surface
		// under uneven scaling; the result is not unit length until normalised.
		const Vec4f n = transform_path.normalMatrix.mul(Vec4f(plane_normal.x, plane_normal.y, plane_normal.z, 0));
		planar_emitter_normal = normalise(Vec4f(n.x, n.y, n.z, 0));
	}
	else
	{
		is_planar_emitter = false;
		planar_emitter_normal = Vec4f(0, 0, 0, 0);
	}

	// With no weight at all there is nothing to build a distribution from. Clearing is_emitter
	// marks the object as unfit for the light sampling methods, which use the distribution without
	// a test.
	if(info.total_sampling_weight != 0)
	{
		info.light_distribution.reset(new Distribution1D());
		info.light_distribution->build(weights.data(), weights.size());
	}
	else
		is_emitter = false;

	// Set last, so that an exception above does not leave the object marked as built.
	emitter_info_built = true;
}


// The profile's frame follows the object: horizontal 0 deg is the tangent that the normal's own
// frame (buildEnvFrame) gives in object space (object -y for a face facing down), carried to the
// world by the object's transform at the time and kept perpendicular to N. LM-63 measures
// horizontal angles counter-clockwise seen from above the luminaire, that is from behind the
// emitting face looking along N (its vertical 0 deg): so 90 deg lies at T x N, to the left of 0
// deg for that viewer, not at N x T. The profile reads phi from its +x towards its +y.
void RenderObject::iesFrame(const Vec4f& N, float time, Vec4f& T_out, Vec4f& B_out) const
{
	Vec4f T, unused;
	if(is_identity)
		buildEnvFrame(N, T, unused);
	else
	{
		// The tangent has to be chosen in object space to turn with the object, so N is carried
		// back first. If that yields a zero vector, the world normal stands in for it.
		Vec4f N_os;
		transform_path.worldToObjectNormal(N_os, N, time);
		N_os.w = 0;
		const float len2 = dot3(N_os, N_os);
		Vec4f T_os;
		buildEnvFrame(len2 > 0 ? N_os * (1 / std::sqrt(len2)) : N, T_os, unused);
		if(transform_path.isStatic)
			T = transform_path.objectToWorld.mul(T_os);
		else
		{
			Quatf rot;
			Vec4f translation;
			Matrix4f stretch;
			transform_path.interpolate(time, rot, translation, stretch);
			// Stretch comes before rotation, as in the static matrix. The translation is ignored
			// because T is a direction.
			T = rot.rotateVector(stretch.mul(T_os));
		}
		// Uneven scaling can tilt T out of the surface, so its part along N is removed: with N =
		// (0, 0, 1), T = (3, 0, 4) becomes (3, 0, 0) and then (1, 0, 0).
		T = T - N * dot3(T, N);
		T.w = 0;
		const float t2 = dot3(T, T);
		// If T has vanished or overflowed, the frame built directly from N still gives a valid
		// tangent.
		if(t2 > 0 && std::isfinite(t2))
			T = T * (1 / std::sqrt(t2));
		else
			buildEnvFrame(N, T, unused);
	}
	T_out = T;
	// For N = (0, 0, 1) and T = (1, 0, 0) this gives (0, -1, 0), a left-handed frame. Swapping the
	// operands would mirror the profile's horizontal angles.
	B_out = crossProduct(T, N);
	B_out.w = 0;
}


void RenderObject::sampleLightDistributionPoint(PathSampler& sampler, float time, Vec4f& pos_out, Vec4f& N_out, float& area_pdf_out,
	unsigned int& mat_index_out, HitInfo& hit_out, Vec2f& uv0_out) const
{
	float P;
	// Needs the emitter info and its distribution, so buildEmitterInfo must have run and left the
	// object an emitter. The triangle's number is drawn before the point's two; changing the order
	// changes which sampler dimension drives what.
	const int tri = emitter_info->light_distribution->sample(sampler.next1D(), P);
	Vec4f pos_os, N_os;
	geometry->sampleSubElement((unsigned int)tri, sampler.next2D(), pos_os, N_os, hit_out, mat_index_out, uv0_out);
	Vec4f N;
	float a;
	sampleToWorld(time, pos_os, N_os, pos_out, N, a);
	const float len = std::sqrt(dot3(N, N));
	// The triangle's probability spread over its world area: a triangle picked with probability
	// 0.25 and of area 2 gives 0.125.
	area_pdf_out = P / (len * a);
	N_out = N * (1 / len);
	N_out.w = 0;
}


bool RenderObject::sampleLightPoint(const EnvEmitter* env_emitter, PathSampler& sampler, const WavelengthInfo& wl, float time,
	const Vec4f& shaded_point, LightSample& out) const
{
	Vec4f pos, N;
	float area_pdf;
	unsigned int m;
	HitInfo tri_hit;
	Vec2f uv0;
	sampleLightDistributionPoint(sampler, time, pos, N, area_pdf, m, tri_hit, uv0);
	const Material* material = materials[m].getPointer();

	// Left unnormalised for the side test, which needs just the sign; it is normalised later for
	// samples that pass.
	Vec4f v = shaded_point - pos;
	v.w = 0;
	if(!material->backface_emit && dot3(v, N) <= 0)
		return false;
	if(material->delta_emission)
		return false; // reached only by light paths

	FullHitInfo hit;
	// No medium and no ray offset are recorded, since this record serves only the emission calls
	// below.
	fillLightPointHit(hit, *this, material, nullptr, pos, N, tri_hit, uv0, 0, time);
	const Vec4f w = normalise(v);

	if(material->type_id == Material::ExitPortalMaterialType)
	{
		EnvEmitterEvalResult r;
		// Light leaves the portal along w, so the environment is looked up along -w, with the
		// normal flipped to match. env_emitter is used without a test and must not be null here.
		const Vec4f neg_N = -N;
		env_emitter->evaluate(-w, wl, &neg_N, false, true, r);
		out.emitted_radiance = r.radiance;
		out.dir_pdf = r.pdf;
		out.light_layer = r.layer;
	}
	else
	{
		material->evalEmission(hit, w, wl, out.emitted_radiance, out.light_layer);
		const IESDatum* ies = emitter_info->emitter_params[m].ies_profile;
		if(ies)
		{
			Vec4f T, B;
			iesFrame(N, time, T, B);
			float pdf;
			out.emitted_radiance *= ies->evalDirection(toFrame(w, T, B, N), pdf);
			out.dir_pdf = pdf;
		}
		else
			out.dir_pdf = std::fabs(dot3(w, N)) * (material->backface_emit ? INV_TWO_PI : INV_PI);
	}
	// Applied after the branches, so it scales portal and profile emission alike. The direction
	// density does not depend on it.
	out.emitted_radiance *= emitter_info->emitter_params[m].emission_scale_factor;
	out.normal = N;
	out.pos = pos;
	out.tri_index = tri_hit.sub_elem_index;
	out.area_pdf = area_pdf;
	return true;
}


void RenderObject::evalLightSample(const World& world, const FullHitInfo& hit, const Vec4f& out_dir, const WavelengthInfo& wl, float time,
	EmissionEval& out) const
{
	const uint32_t tri = hit.hitinfo.sub_elem_index;
	const Distribution1D* dist = emitter_info ? emitter_info->light_distribution.get() : nullptr;
	// Without a distribution the probability falls back to 1, and the density becomes one over the
	// triangle's area.
	const float P = dist ? dist->entryProbability(tri) : 1.f;
	unsigned int m;
	const Vec4f N_os = geometry->getGeometricNormalAndMatIndex(hit.hitinfo, m);
	Vec4f unused_pos, N;
	float a;
	// Only the normal and the determinant are wanted, so the origin is passed as the position. The
	// density below follows the formula of sampleLightDistributionPoint, and the two must stay in
	// step for sampled and hit light points to agree.
	sampleToWorld(time, Vec4f(0, 0, 0, 1), N_os, unused_pos, N, a);
	out.area_pdf = P / (std::sqrt(dot3(N, N)) * a);
	LightPointEmission point;
	lightPointEmission(hit, m, point);
	evalLightEmission(world, point, hit, out_dir, wl, out);
}


void RenderObject::lightPointEmission(const FullHitInfo& hit, unsigned int m, LightPointEmission& out) const
{
	// The material recorded in the hit wins over the slot's, while scale and profile are taken
	// from slot m.
	out.material = hit.material ? hit.material : materials[m].getPointer();
	out.scale = emitter_info ? emitter_info->emitter_params[m].emission_scale_factor : 1.f;
	out.ies = emitter_info ? emitter_info->emitter_params[m].ies_profile : nullptr;
}


void RenderObject::prepareLightPointEmission(const FullHitInfo& hit, LightPointEmission& out) const
{
	lightPointEmission(hit, geometry->getMaterialIndexForTri(hit.hitinfo.sub_elem_index), out);
	const Material& material = *out.material;
	// A caller may reuse one radiance value for many directions only when none of these kinds
	// applies, as each makes the emission depend on direction.
	out.same_every_direction = !out.ies && !material.delta_emission && material.type_id != Material::ExitPortalMaterialType &&
		material.emissionSameEveryDirection();
	out.dir_pdf_per_cos = material.backface_emit ? INV_TWO_PI : INV_PI;
}


void RenderObject::evalLightEmission(const World& world, const LightPointEmission& point, const FullHitInfo& hit, const Vec4f& out_dir,
	const WavelengthInfo& wl, EmissionEval& out) const
{
	const Material* material = point.material;
	const float c = dot3(hit.geometric_normal, out_dir);
	const bool exit_portal = material->type_id == Material::ExitPortalMaterialType;
	// A one-sided emitter seen from behind fails this test and ends in the black branch below, as
	// its cosine is not positive.
	if(!exit_portal && (material->backface_emit || c > 0))
	{
		material->evalEmission(hit, out_dir, wl, out.emitted_radiance, out.light_layer);
		out.emitted_radiance *= point.scale;
		if(point.ies)
		{
			Vec4f T, B;
			// The frame is taken at the time stored in the hit, so the record must carry the time
			// of the path.
			iesFrame(hit.geometric_normal, hit.time, T, B);
			float pdf;
			out.emitted_radiance *= point.ies->evalDirection(toFrame(out_dir, T, B, hit.geometric_normal), pdf);
			out.dir_pdf = pdf;
		}
		else if(material->delta_emission)
		{
			// A direction chosen by other means has no chance of matching the single emitted one,
			// so both radiance and density are zero.
			out.emitted_radiance = SpectralVector(0.f);
			out.dir_pdf = 0;
		}
		else
			out.dir_pdf = material->backface_emit ? std::fabs(c) * INV_TWO_PI : std::max(c, 0.f) * INV_PI;
	}
	else if(c <= 0 || !world.background_emitter)
	{
		out.emitted_radiance = SpectralVector(0.f);
		out.light_layer = 0;
		out.dir_pdf = 0;
	}
	else
	{
		// An exit portal seen from its front shows the environment behind it.
		EnvEmitterEvalResult r;
		const Vec4f neg_N = -hit.geometric_normal;
		world.background_emitter->evaluate(-out_dir, wl, &neg_N, false, true, r);
		out.emitted_radiance = r.radiance * point.scale;
		out.light_layer = r.layer;
		out.dir_pdf = r.pdf;
	}
}


void RenderObject::sampleEmission(const World& world, PathSampler& sampler, const WavelengthInfo& wl, float time, FullHitInfo& hit,
	EmissionSample& out) const
{
	out.extra = nullptr;
	Vec4f pos, N;
	float area_pdf;
	unsigned int m;
	HitInfo tri_hit;
	Vec2f uv0;
	sampleLightDistributionPoint(sampler, time, pos, N, area_pdf, m, tri_hit, uv0);
	const Material* material = materials[m].getPointer();
	// Unlike in sampleLightPoint, a ray starts at this point, so the record carries a ray offset.
	fillLightPointHit(hit, *this, material, nullptr, pos, N, tri_hit, uv0, lightPointRayOffset(pos), time);
	out.area_pdf = area_pdf;
	out.delta = material->delta_emission;
	const float s = emitter_info->emitter_params[m].emission_scale_factor;

	if(material->type_id == Material::ExitPortalMaterialType)
	{
		EnvEmitterSample es;
		const EnvEmitter* env = world.background_emitter.getPointer();
		const Vec4f neg_N = -N;
		if(!env || !env->sampleDirection(sampler, wl, &neg_N, false, es))
		{
			// Nothing can be emitted, so the weight is zero; the density of 1 keeps later
			// divisions by it finite.
			out.dir = -N;
			out.dir_pdf = 1.f;
			out.weight = SpectralVector(0.f);
			out.light_layer = 0;
		}
		else
		{
			// The environment sample points out towards the light's origin, while the path travels
			// the opposite way, into the scene.
			out.dir = -es.dir;
			out.dir_pdf = es.pdf;
			out.light_layer = es.layer;
			// Radiance times cosine over the direction density, with the slot's scale: a cosine of
			// 0.5, a density of 0.25 and a scale of 2 multiply the radiance by 4. The area density
			// is handed over separately in area_pdf.
			out.weight = es.radiance * (std::max(dot3(out.dir, N), 0.f) / es.pdf * s);
		}
		out.transparency = material->nullProbability(hit);
		return;
	}

	const IESDatum* ies = emitter_info->emitter_params[m].ies_profile;
	Vec4f T, B;
	if(ies)
		iesFrame(N, time, T, B);
	else
		buildEnvFrame(N, T, B);
	SpectralVector emission;
	if(ies)
	{
		float pdf, I;
		out.dir = fromFrame(ies->sampleDirection(sampler.next2D(), pdf, I), T, B, N);
		out.dir_pdf = pdf;
		material->evalEmission(hit, out.dir, wl, emission, out.light_layer);
		// No cosine appears, because it cancels against the one that turns the profile's value
		// into radiance, as in the flux estimate.
		out.weight = emission * (I / pdf * s);
	}
	else if(material->delta_emission)
	{
		out.dir = N;
		out.dir_pdf = 1.f;
		material->evalEmission(hit, out.dir, wl, emission, out.light_layer);
		out.weight = emission * s;
	}
	else
	{
		float pdf;
		const bool two = material->backface_emit;
		const Vec4f local = two ? sampleTwoSidedCosineHemisphere(sampler.next2D(), pdf) : sampleCosineHemisphere(sampler.next2D(), pdf);
		out.dir = fromFrame(local, T, B, N);
		out.dir_pdf = pdf;
		material->evalEmission(hit, out.dir, wl, emission, out.light_layer);
		// The cosine cancels against the cosine-weighted density, leaving pi for one side and 2 pi
		// for two.
		out.weight = emission * ((two ? TWO_PI : PI) * s);
	}
	out.transparency = material->nullProbability(hit);
}


void RenderObject::sampleEmitterPointAtTimeZero(PathSampler& sampler, Vec4f& pos_out, Vec4f& N_out) const
{
	float area_pdf;
	unsigned int m;
	HitInfo tri_hit;
	Vec2f uv0;
	// Density, slot, hit record and coordinates are dropped, yet the sampler advances by the same
	// three numbers as in other light samples.
	sampleLightDistributionPoint(sampler, 0.f, pos_out, N_out, area_pdf, m, tri_hit, uv0);
}


void RenderObject::sampleSurfacePointByArea(float u, const Vec2f& samples, ScatterSurfaceSample& out) const
{
	// Checked in debug builds only; the distribution is dereferenced right below, so callers must
	// have built it.
	assert(scatter_distribution);
	float P;
	const int tri = scatter_distribution->sample(u, P);
	Vec4f pos_os, N_os;
	HitInfo tri_hit;
	unsigned int m;
	Vec2f uv0;
	geometry->sampleSubElement((unsigned int)tri, samples, pos_os, N_os, tri_hit, m, uv0);
	Vec4f N;
	float a;
	sampleToWorld(0.f, pos_os, N_os, out.pos, N, a);
	out.N_ws = normalise(Vec4f(N.x, N.y, N.z, 0));
	out.N_os = normalise(Vec4f(N_os.x, N_os.y, N_os.z, 0));
	out.u = tri_hit.sub_elem_coords[0];
	out.v = tri_hit.sub_elem_coords[1];
	out.tri_index = tri_hit.sub_elem_index;
	// The same for all points: a triangle of area 2 on a surface of area 8 is picked with
	// probability 0.25, and 0.25 / 2 = 1/8. P is therefore not needed.
	out.area_pdf = inverse_scatter_area;
}
