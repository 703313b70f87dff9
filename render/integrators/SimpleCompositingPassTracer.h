#pragma once

#include "render/integrators/PathBuilder.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/Medium.h"
#include "core/AlignedVector.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <string>
#include <vector>

class FullHitInfo;
class MasterBuffer;
class PathSampler;
class PCG32;
class WavelengthInfo;
class World;


// A path builder for compositing images rather than pictures of the scene: it follows each
// camera ray through surfaces invisible to the camera (and, when the subclass allows it, through
// partly transparent ones) to the first surface that counts as opaque, lets the subclass write
// values for that hit into per-light-layer triples, and splats every non-zero triple (three
// values, kind 1) into its layer. Sample dimensions: 0 time, 1 wavelengths, 2 and 3 image
// position, 4 and 5 lens; later ones are the subclass's.
//
// Owned by one render thread; the world, master buffer and generator are borrowed and only read
// (the generator only by this thread).
class alignas(16) SimpleCompositingPassTracer : public PathBuilder
{
public:
	// Keeps the references, copies the settings and runs prepare.
	SimpleCompositingPassTracer(const World& world, MasterBuffer& master_buffer, PCG32& rng, const RendererSettings& settings);
	~SimpleCompositingPassTracer() override;

	void trace(int32_t x, int32_t y, int32_t width, int32_t height, const float* given_samples, uint32_t given_count,
		LazySampleVector* sample_vector, SplatList& splats, uint32_t& splat_count) override;
	std::string getStatsText(double a, double b) override;
	void resetStats() override;
	// Takes the world's render regions and rebuilds their sampling; sizes the layer triples to
	// the world's light layers.
	void prepare() override;
	void setMaxContributionScale(float scale) override;
	void setRealtime(bool on) override;

	// The hit where the walk stopped. ray_dir: unit direction of the ray that reached it;
	// camera_media: the camera's media; path_length: distance travelled from the camera;
	// transmission: product of the transparencies of the visible surfaces passed, this one
	// included.
	virtual void evaluateHit(const FullHitInfo& hit, const Vec4f& ray_dir, PathSampler& sampler, const WavelengthInfo& wl,
		const MediumStack& camera_media, float time, float path_length, float transmission) = 0;

	// Whether the walk passes partly transparent visible surfaces (false: it stops at the first).
	virtual bool passesTransparentSurfaces() const = 0;

	const World& world;
	MasterBuffer& master_buffer; // read for the light layers' offsets
	PCG32& rng;

	std::vector<NormalisedRenderRegion> regions;
	Distribution1D region_distribution; // over the region areas; built with at least one region
	float region_area_inv;
	float region_area; // the regions' summed share of the buffer; 1 without regions

	RendererSettings settings;

	// One (r, g, b, unused) triple per light layer, zeroed for every sample.
	AlignedVector<Vec4f, 16> layer_values;

	// The camera's media, refreshed for every sample.
	MediumStack camera_media;
};
