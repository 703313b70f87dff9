// Receiver renders of the bidirectional tracer: instead of an image through the camera, the
// light crossing the receiver quad (irradiance over the quad) or the light leaving the scene
// (radiant intensity over the sphere of directions), per wavelength bucket.
#include "render/integrators/BidirPathTracer.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/SampleSplat.h"
#include "render/geometry/FullHitInfo.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/world/World.h"

#include <algorithm>
#include <cmath>


void BidirPathTracer::prepareReceiver()
{
	receiver_inv_area = 0;
	if(!settings.receiver_quad)
		return;
	const double* i = settings.receiver_quad_i;
	const double* j = settings.receiver_quad_j;
	const Vec4f I((float)i[0], (float)i[1], (float)i[2], 0), J((float)j[0], (float)j[1], (float)j[2], 0);
	const float area = length(crossProduct(I, J));
	receiver_inv_area = area > 0 ? 1 / area : 0.f; // a degenerate quad records nothing
}


void BidirPathTracer::walkFromEnvironment(float q, const WavelengthInfo& wl, float time, PathSampler& light_sampler, int max_vertices)
{
	EnvEmissionRay er;
	if(!world.sampleEnvEmissionRay(light_sampler, wl, er) || !(er.pdf > 0) || !(q > 0))
		return;
	// Each ray carries radiance / (direction pdf x disc position pdf): the power of the
	// environment's light through any surface inside the sphere, in expectation.
	const float p0 = q * er.pos_pdf;
	Vertex& y0 = light_path[0];
	y0.hit.hitobject = nullptr;
	y0.hit.material = nullptr;
	y0.hit.ray_offset = 0;
	y0.pos = er.origin;
	y0.n_g = er.ray_dir;
	y0.beta = SpectralVector(1 / p0);
	y0.pdf_fwd = p0;
	y0.pdf_rev = 0;
	y0.delta = false;
	y0.connectable = false; // a point on the disc is nothing to join to
	initMedia(y0, nullptr);
	num_light = 1;
	light_path_layer = er.layer;
	if(er.weight.maxVal() > 0)
		num_light = walk(light_path, 1, er.origin, er.ray_dir, er.weight * (1 / p0), er.pdf, 0.f, true, max_vertices - 1, wl, time, light_sampler,
			light_escaped_dir);
}


void BidirPathTracer::splatReceiverBuckets(float u, float v, const SpectralVector& values, const WavelengthInfo& wl, SplatList& splats) const
{
	const RenderChannels& ch = master_buffer.channels;
	if(!ch.spectral.isPresent())
		return;
	const int N = settings.receiver_num_wavelength_buckets;
	for(int i = 0; i < 8; ++i)
	{
		const int b = std::max(0, std::min(N - 1, (int)((wl.wavelengths[i] - 390) * (float)N / 310)));
		appendSplat(splats, u, v, values[i], (uint16_t)(ch.spectral.offset + b), SplatKind_Auxiliary1);
	}
}


// Each lane's splat lands in its wavelength's bucket, which a lane reaches with probability
// 8 / N: N / 8 makes the bucket's mean the lane value. Crossings of throughput beta add up to
// the power through the quad, so beta / area per unit of the quad's surface coordinates is
// irradiance.
void BidirPathTracer::recordReceiverHit(const FullHitInfo& hit, const Vec4f& dir, const SpectralVector& beta, const WavelengthInfo& wl)
{
	if(!(dot3(dir, hit.geometric_normal) < 0))
		return; // the quad measures its front side only
	const float scale = (float)settings.receiver_num_wavelength_buckets * receiver_inv_area / 8;
	splatReceiverBuckets(hit.hitinfo.sub_elem_coords[0], hit.hitinfo.sub_elem_coords[1], beta * scale, wl, *receiver_splats);
}


// Map position (phi / 2 pi, theta / pi) of the escape direction. A unit square of the map
// spans 2 pi^2 sin(theta) steradians, so dividing by that turns power per unit map area into
// radiant intensity.
void BidirPathTracer::recordFarField(const WavelengthInfo& wl, SplatList& splats)
{
	const Vec4f& d = light_escaped_dir;
	if(num_light == 0 || (d.x == 0 && d.y == 0 && d.z == 0))
		return;
	float phi = std::atan2(d.y, d.x);
	if(phi < 0)
		phi += 6.2831855f;
	const float theta = std::acos(std::max(-1.f, std::min(1.f, d.z)));
	const float sin_theta = std::sqrt(d.x * d.x + d.y * d.y);
	const float scale = 0.050660588f / std::max(sin_theta, 1e-10f) * (float)settings.receiver_num_wavelength_buckets / 8;
	splatReceiverBuckets(phi * 0.15915494f, theta * 0.31830987f, light_escaped_beta * scale, wl, splats);
}
