#pragma once

#include "render/integrators/SimpleCompositingPassTracer.h"

class SpectralVector;


// The shadow pass: a compositing image of the shadows that the scene casts on shadow-catcher
// surfaces. Where the walk stops on a catcher, the direct light arriving there is estimated
// once without occlusion (U) and once with it (S), and light layer 0 receives (A S, A U, 0);
// any other surface receives (A, A, A) (coverage); A is the render regions' share of the
// buffer. S / U is the lit fraction that the imaging pipeline turns into the matte.
class alignas(16) ShadowPassTracer : public SimpleCompositingPassTracer
{
public:
	ShadowPassTracer(const World& world, MasterBuffer& master_buffer, PCG32& rng, const RendererSettings& settings);
	~ShadowPassTracer() override;

	void evaluateHit(const FullHitInfo& hit, const Vec4f& ray_dir, PathSampler& sampler, const WavelengthInfo& wl,
		const MediumStack& camera_media, float time, float path_length, float transmission) override;
	bool passesTransparentSurfaces() const override { return true; }

	// One light sample for the hit seen along ray_dir: the unshadowed direct light U and the
	// shadowed one S leaving towards the viewer, each the mean over the eight wavelengths. Both
	// are 0 when the light sample gives nothing (and in a world without lights).
	void sampleDirectLight(const FullHitInfo& hit, const Vec4f& ray_dir, PathSampler& sampler, const WavelengthInfo& wl,
		const MediumStack& camera_media, float time, float& unshadowed_out, float& shadowed_out);

	MediumStack shadow_media; // the camera's media, copied for each shadow ray
};
