// Which media contain the camera, the lights and the receiver quad.

#include "render/world/World.h"

#include "render/camera/Camera.h"
#include "render/camera/EnvEmitter.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/geometry/Ray.h"
#include "render/materials/Material.h"
#include "core/CancelledException.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolSequence.h"
#include "graphics/SamplingUtils.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>


namespace
{

const float MAX_DIST = 3.4028235e38f;
const int MAX_CROSSINGS = World::MAX_MEDIUM_CROSSINGS;
const uint64_t ESTIMATION_RNG_STATE = 0x6147d0b53255fcb7ULL;
const int NUM_SOBOL_DIMS = 16;


// A ray from p along d past the surface p may lie on; infinite inverse components are held
// at the largest float.
Ray containmentRay(const Vec4f& p, const Vec4f& d)
{
	// The start offset grows with the distance from the world origin, as float spacing does: ten
	// float epsilons times that distance, with 1 as the least. A point 100 units out starts about
	// 1.2e-4 along the ray, one near the origin 1.2e-6.
	Ray ray(p, d, std::max(std::sqrt(dot3(p, p)), 1.f) * 1.1920929e-6f, MAX_DIST);
	// A direction along an axis has zero components, whose inverse is infinite. Zero times
	// infinity is NaN, while zero times the largest float stays zero; copysign keeps the sign,
	// that of a negative zero included.
	for(int i = 0; i < 3; ++i)
		if(std::isinf(ray.recip_dir[i]))
			ray.recip_dir[i] = std::copysign(MAX_DIST, ray.recip_dir[i]);
	return ray;
}


// The ray continued beyond a hit.
void advancePastHit(Ray& ray, const FullHitInfo& hit)
{
	// Only the origin and range change here, so the clamped inverse direction from containmentRay
	// stays valid for the whole walk.
	const float c = std::fabs(dot3(ray.dir, hit.geometric_normal));
	ray.origin = hit.hitpos;
	ray.origin.w = 1;
	// The skip along the ray grows as the ray grazes the surface, so that the clearance across it
	// stays about 4 offsets. With c = 0.5 it is 8 offsets; from c = 0.05 down it is held at 80,
	// which also covers the infinite 1 / c at c = 0.
	ray.min_t = 4 * hit.ray_offset * std::min(1 / c, 20.f);
	ray.max_t = MAX_DIST;
}


// A uniform direction on the sphere.
Vec4f sphereDirection(float u0, float u1)
{
	// Equal steps in z cut equal areas from the sphere, so a uniform u0 gives uniform directions:
	// 0 is the south pole, 0.5 the equator. The max below keeps rounding from passing a negative
	// number to sqrt.
	const float z = 2 * u0 - 1;
	const float r = std::sqrt(std::max(0.f, 1 - z * z));
	const float phi = 6.2831855f * u1;
	return Vec4f(r * std::cos(phi), r * std::sin(phi), z, 0);
}


// A cosine-weighted direction about the unit normal n by the concentric map of the samples.
Vec4f cosineDirectionAbout(const Vec4f& n, const Vec2f& samples)
{
	const Vec2f disk = SamplingUtils::squareToConcentricDisk(samples.x, samples.y);
	Vec4f t1, t2;
	buildEnvFrame(n, t1, t2);
	// Lifting a uniform disk point onto the hemisphere gives the cosine density. The max guards
	// the rim, where rounding can take the squared radius just above 1.
	Vec4f d = t1 * disk.x + t2 * disk.y + n * std::sqrt(std::max(1 - (disk.x * disk.x + disk.y * disk.y), 0.f));
	d.w = 0;
	return d;
}


// A Sobol sequence with its first two points skipped, as the light and receiver estimates use.
void skipTwo(SobolSequence& sobol, float* point)
{
	sobol.evalPoints(point);
	sobol.evalPoints(point);
}


void warn(PrintOutput* print_output, const std::string& line)
{
	if(print_output)
		print_output->print(line);
}

void warnCrossings(PrintOutput* print_output, const std::string& what)
{
	warn(print_output, "Warning: The ray that finds the media containing " + what + " crossed more than " + std::to_string(MAX_CROSSINGS) +
		" surfaces; the media are taken from the surfaces crossed so far.");
}

} // namespace


bool World::anyObjectHasMedium() const
{
	for(const RenderObjectRef& ob : objects)
		for(size_t i = 0, n = ob->getNumMaterials(); i < n; ++i)
		{
			const Material* m = ob->getMaterial(i);
			if(m && m->internal_medium)
				return true;
		}
	return false;
}


// One unmarked object that bears a medium is enough to make the callers trace every surface. The
// opposite mismatch, a mark without a medium, is let through: it costs extra crossings but changes
// no count.
bool World::mediumMasksCurrent() const
{
	for(const RenderObjectRef& ob : objects)
		if(!ob->instance_marks_medium && ob->bearsMedium())
			return false;
	return true;
}


// Walks from the point until nothing more is hit, adding 1 to a medium's count on entry (ray
// against the normal) and subtracting 1 on exit. From inside a box the single exit leaves -1; a
// box passed on the way gives +1 - 1 = 0. This relies on closed surfaces with outward normals.
std::vector<const Medium*> World::getMediaAtPoint(const Vec4f& point, const Vec4f& dir, bool* crossings_exceeded, bool medium_surfaces_only) const
{
	Ray ray = containmentRay(point, dir);
	std::map<const Medium*, int> counts; // by address
	FullHitInfo hit;
	if(crossings_exceeded)
		*crossings_exceeded = false;
	for(int i = 0;; ++i)
	{
		if((medium_surfaces_only ? traceMediumSurfaceRay(ray, hit) : traceRay(ray, 0.f, false, hit)) < 0)
			break;
		// Tested only after a further hit, so a ray with exactly MAX_CROSSINGS surfaces is counted
		// in full and not reported.
		if(i == MAX_CROSSINGS)
		{
			if(crossings_exceeded)
				*crossings_exceeded = true;
			break;
		}
		const Medium* q = hit.material ? hit.material->internal_medium : nullptr;
		if(q)
			counts[q] += dot3(dir, hit.geometric_normal) >= 0 ? -1 : 1;
		advancePastHit(ray, hit);
	}

	// Left more often than entered: the point lies inside.
	std::vector<const Medium*> media;
	for(const auto& c : counts)
		if(c.second < 0)
			media.push_back(c.first);
	// The void is added whatever was crossed, so the list is never empty, and it takes one of the
	// places that callers check against MAX_MEDIA.
	media.push_back(void_medium.get());
	std::sort(media.begin(), media.end(), [](const Medium* a, const Medium* b) { return a->precedence < b->precedence; });
	return media;
}


// Sends 32 rays from points over the lens in directions over the whole sphere and accepts a list
// of media only if all of them agree. A lens straddling a boundary or a mesh with a hole makes
// them differ, and the camera then gets the void alone.
void World::computeCameraMedia(PrintOutput* print_output)
{
	if(!camera)
		return;
	const std::vector<const Medium*> vacuum(1, void_medium.get());
	if(!anyObjectHasMedium())
	{
		camera->cameraMedia = vacuum;
		return;
	}
	const bool masked = mediumMasksCurrent();
	SobolSequence sobol(NUM_SOBOL_DIMS);
	float point[NUM_SOBOL_DIMS];
	bool warned_crossings = false;
	for(int i = 0; i < 32; ++i)
	{
		sobol.evalPoints(point);
		Vec4f pos_cs, pos_ws;
		camera->sampleLensPos(Vec2f(point[0], point[1]), 0.f, pos_cs, pos_ws);
		bool exceeded = false;
		const std::vector<const Medium*> M = getMediaAtPoint(pos_ws, sphereDirection(point[2], point[3]), &exceeded, masked);
		// An exceeded bound does not end the loop here: later rays are still compared, but the
		// warning is printed once.
		if(exceeded && !warned_crossings)
		{
			warnCrossings(print_output, "the camera");
			warned_crossings = true;
		}
		if(M.size() > (size_t)MediumStack::MAX_MEDIA)
		{
			warn(print_output, "Warning: Camera is contained in too many media (" + std::to_string(M.size()) + ", max is " +
				std::to_string(MediumStack::MAX_MEDIA) + "), forcing empty/vacuum medium.");
			camera->cameraMedia = vacuum;
			return;
		}
		if(i > 0 && M != camera->cameraMedia)
		{
			warn(print_output, "Warning: Camera contained in more than one medium, forcing empty/vacuum medium.");
			camera->cameraMedia = vacuum;
			return;
		}
		if(i == 0)
			camera->cameraMedia = M;
	}
}


void World::computeLightAndReceiverMedia(const RendererSettings& render_settings, PrintOutput* print_output, ShouldCancelCallback* cancel)
{
	const std::vector<const Medium*> vacuum(1, void_medium.get());
	float point[NUM_SOBOL_DIMS];
	// Without a medium anywhere every light and the receiver lie in the void alone: tracing
	// would cost each light a crossing of every other.
	const bool media = anyObjectHasMedium();
	const bool masked = media && mediumMasksCurrent();

	for(const RenderObjectRef& ob : objects)
	{
		if(!ob->has_emitting_material)
			continue;
		if(!media || !ob->is_emitter || !ob->getEmitterInfo() || !ob->getEmitterInfo()->light_distribution)
		{
			ob->setEmitterMedia(vacuum); // no medium, or no power: nothing to trace
			continue;
		}
		// Asked once for each light that needs tracing. Lights handled before the throw keep the
		// media already set.
		if(cancel && cancel->shouldCancel())
			throw Veltra::CancelledException();
		SobolSequence sobol(NUM_SOBOL_DIMS);
		skipTwo(sobol, point);
		// Both the sequence and the generator restart for each light, so a light's result does not
		// depend on which lights came before it.
		PCG32 rng = PCG32::fromState(ESTIMATION_RNG_STATE, 3);
		std::vector<const Medium*> first;
		for(int j = 0; j < 16; ++j)
		{
			sobol.evalPoints(point);
			PathSampler sampler(point, NUM_SOBOL_DIMS, &rng);
			Vec4f x, n;
			ob->sampleEmitterPointAtTimeZero(sampler, x, n);
			bool exceeded = false;
			// The direction is drawn after the emitter point from the same sampler, and about the
			// normal n, so the rays explore the side n points to.
			const std::vector<const Medium*> M = getMediaAtPoint(x, cosineDirectionAbout(n, sampler.next2D()), &exceeded, masked);
			const std::string name = ob->getGeometry().getName();
			if(exceeded)
			{
				warnCrossings(print_output, "light '" + name + "'");
				// The list of this cut-off ray replaces what earlier rays agreed on, and leaving
				// the loop keeps it to one such warning per light.
				first = M;
				break;
			}
			if(M.size() > (size_t)MediumStack::MAX_MEDIA)
			{
				warn(print_output, "Warning: Light '" + name + "' contained in too many media (" + std::to_string(M.size()) + ", max is " +
					std::to_string(MediumStack::MAX_MEDIA) + "), forcing empty/vacuum medium.");
				first = vacuum;
				break;
			}
			if(j > 0 && M != first)
			{
				warn(print_output, "Warning: Light '" + name + "' contained in more than one medium, forcing empty/vacuum medium.");
				first = vacuum;
				break;
			}
			if(j == 0)
				first = M;
		}
		ob->setEmitterMedia(first);
	}

	if(render_settings.receiver_quad && !media)
		receiver_media = vacuum;
	else if(render_settings.receiver_quad)
	{
		const Vec4f i(render_settings.receiver_quad_i[0], render_settings.receiver_quad_i[1], render_settings.receiver_quad_i[2], 0);
		const Vec4f j(render_settings.receiver_quad_j[0], render_settings.receiver_quad_j[1], render_settings.receiver_quad_j[2], 0);
		// The order of the edges picks the side that is probed: i along x and j along y give +z.
		// All 16 rays start at the same position and differ only in direction.
		const Vec4f n = normalise(crossProduct(i, j));
		const Vec4f pos(render_settings.receiver_quad_pos[0], render_settings.receiver_quad_pos[1], render_settings.receiver_quad_pos[2], 1);
		SobolSequence sobol(NUM_SOBOL_DIMS);
		skipTwo(sobol, point);
		PCG32 rng = PCG32::fromState(ESTIMATION_RNG_STATE, 3);
		for(int k = 0; k < 16; ++k)
		{
			sobol.evalPoints(point);
			PathSampler sampler(point, NUM_SOBOL_DIMS, &rng);
			bool exceeded = false;
			const std::vector<const Medium*> M = getMediaAtPoint(pos, cosineDirectionAbout(n, sampler.next2D()), &exceeded, masked);
			if(exceeded)
			{
				warnCrossings(print_output, "the receiver quad");
				receiver_media = M;
				break;
			}
			if(k > 0 && M != receiver_media)
			{
				warn(print_output, "Warning: Receiver quad contained in more than one medium, forcing empty/vacuum medium.");
				receiver_media = vacuum;
				break;
			}
			if(k == 0)
				receiver_media = M;
		}
	}
}


// Replays a walk out of the scene on the caller's stack: entering a medium pushes it, leaving
// removes it. A stack of void and water inside a water box ends as void alone and passes; void
// alone fails at the water's surface. The stack is changed in place, also when the result is
// false.
bool World::mediumStackEscapesToVacuum(const Vec4f& point, const Vec2f& samples, MediumStack& stack, float time) const
{
	const Vec4f d = sphereDirection(samples.x, samples.y);
	Ray ray = containmentRay(point, d);
	FullHitInfo hit;
	// Unlike getMediaAtPoint, reaching the bound is not reported; the verdict then rests on the
	// stack as it stands.
	for(int i = 0; i < MAX_CROSSINGS; ++i)
	{
		if(traceRay(ray, time, false, hit) < 0)
			break;
		const Medium* q = hit.material ? hit.material->internal_medium : nullptr;
		if(q)
		{
			if(dot3(d, hit.geometric_normal) < 0)
				stack.push(q); // a full stack is ignored
			else if(!stack.remove(q))
				return false;
		}
		advancePastHit(ray, hit);
	}
	return stack.size == 1 && stack.media[0] == void_medium.get();
}
