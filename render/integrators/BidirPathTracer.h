#pragma once

#include "render/integrators/PathBuilder.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Medium.h"
#include "render/materials/Material.h"
#include "core/AlignedVector.h"
#include "core/SpectralVector.h"
#include "core/Vec2f.h"
#include "core/Vec4f.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

struct CameraRaySample;
class FirstHitChannels;
class MasterBuffer;
class PathSampler;
class PCG32;
class SplatList;
struct ScatterResults;
class WavelengthInfo;
class World;


// The bidirectional path builder: per image sample one camera subpath and one light subpath,
// and every connection of a camera vertex with a light vertex, each weighted by the power
// heuristic over all the ways of forming the same path.
//
// Sample dimensions: 0 time; 1 wavelengths; 2, 3 image position; 4, 5 lens; then the camera
// walk reads the even dimensions from 6 and the light walk the odd ones from 7 (its first one
// picks the light when there are two or more), so that each walk's decisions are a function of
// its own dimensions.
//
// Strategies: s light vertices and t camera vertices (the camera's own point counted): t >= 2
// with s = 0 (the camera walk reaching an emitter), s = 1 (a light point joined to a camera
// vertex) and s >= 2; and t = 1 with s >= 2 (light tracing: a light-walk vertex joined to the
// camera's lens point through the camera's ray map, splatted where that camera ray starts; the
// light point itself is never light-traced). The environment is found by the camera walk
// escaping (s = 0) and by sampling it from each camera vertex (s = 1, as the unidirectional
// tracer does), weighed against each other; light walks do not start from it. Exit portals are
// lights like any other (light walks start from them, and the environment is not sampled).
// Lights with delta emission start light walks along their normal and are never hit or joined to.
//
// The camera's weights are the unidirectional tracer's (see MLTPathTracer.h).
//
// Media: both walks scatter in the innermost medium of their media (the camera's, the light's),
// making medium vertices that connect through the phase function; media distance densities
// multiply into the vertices' area densities, and connections start in the media on their side.
// A connection joins only points whose innermost media share one index. Walks through media or
// materials that keep one wavelength carry eight times their hero lane.
// Receiver renders write wavelength buckets instead of an image: with a receiver quad only the
// light subpath is built and its crossings of the world's receiver quad (front side) record
// irradiance over the quad; with a far-field receiver the light subpath's escape records
// radiant intensity over the map of directions, and the camera's own splats are not made.
//
// Owned by one render thread; the world, master buffer and generator are borrowed.
class alignas(32) BidirPathTracer : public PathBuilder
{
public:
	static constexpr int REALTIME_MAX_DEPTH = 6;
	static const int MAX_VERTICES = 256; // per subpath, camera point / light point included

	BidirPathTracer(const World& world, MasterBuffer& master_buffer, PCG32& rng, const RendererSettings& settings);
	~BidirPathTracer() override;

	void trace(int32_t x, int32_t y, int32_t width, int32_t height, const float* given_samples, uint32_t given_count,
		LazySampleVector* sample_vector, SplatList& splats, uint32_t& splat_count) override;
	std::string getStatsText(double a, double b) override;
	void resetStats() override;
	void prepare() override;
	void setMaxContributionScale(float scale) override;
	void setRealtime(bool on) override;

	// The power-heuristic weight of strategy s for a path of n vertices indexed from the camera
	// (vertex 0) to the light (vertex n - 1). p_cam[i]: area density of vertex i when the camera
	// walk made it (from vertex i - 1); p_light[i]: the same when the light walk made it (from
	// vertex i + 1; for vertex n - 1 the light-point density). delta[i]: vertex i scattered by
	// a delta lobe. end_connectable: the light end is a point the light walk can start from.
	// camera_reachable: light-walk vertices are joined to the camera (t = 1).
	// Strategies with t = n - s >= 2 are counted, and t = 1 when camera_reachable and s >= 2;
	// s = 0 always, s = 1 only when end_connectable and vertex n - 2 is not delta, s >= 2 when
	// the light walk can start there and neither vertex of the connecting edge is delta.
	// delta[n - 1]: the light point emits along one direction only (delta emission): neither
	// s = 0 nor s = 1 forms such a path. Densities of 0 count as 1 (delta vertices);
	// p_light[0] is never read.
	static float misWeight(const float* p_cam, const float* p_light, const bool* delta, int n, int s, bool end_connectable,
		bool camera_reachable = false);

	struct Vertex
	{
		FullHitInfo hit;
		SpectralVector beta; // the walk's weight up to and including this vertex's arrival
		Vec4f pos;
		Vec4f n_g;           // unit geometric normal
		float pdf_fwd;       // area density by the walk that made it
		float pdf_rev;       // area density by the other walk (from the following vertex)
		bool delta;          // left by a delta lobe
		bool connectable;    // has a non-delta component (surface) / light point
		// Media (BidirPathTracerMedia.cpp). A medium vertex has no surface: n_g is zero (its
		// densities carry no cosine), hit.material and hit.hitobject are null, the phase function
		// of medium scatters.
		MediumStack media;   // the media on the side the walk arrived from (at the point itself in a medium)
		const Medium* medium = nullptr; // set for a medium vertex
		Vec4f wi;            // unit direction back along the arriving ray
		float seg_fwd = 1;   // distance densities of the media crossed from the previous vertex: the walk's own,
		float seg_rev = 1;   // ... and the other walk's over the same segment
		bool medium_vertex = false;
		bool hero_only = false; // the walk carries only the hero wavelength (times 8) from here on
		// The material's evaluation against the direction towards the previous vertex, which all
		// of this vertex's connections share (prepareFixedB); valid when has_fixed.
		FixedBSDFEval fixed;
		bool has_fixed = false;
		// No medium behind the surface: every connection starts in media (of innermost index
		// media_ior); set with has_fixed (prepareFixed).
		bool same_media = false;
		float media_ior = 1;
		// A surface point with same_media whose media hold only the void in a world where no
		// surface passes a ray: a connection between two such points asks Embree alone.
		bool lean_connect = false;
	};

	const World& world;
	MasterBuffer& master_buffer;
	PCG32& rng;
	RendererSettings settings;

	AlignedVector<SpectralVector, 32> light_layer_sums;
	float region_factor;
	float inv_region_factor;
	int max_depth_in_force;
	int max_depth;
	float white_value;
	float clamp_limit;

	// Scratch, sized once.
	std::vector<Vertex> camera_path;
	std::vector<Vertex> light_path;
	int num_camera; // vertices in camera_path (camera point included)
	int num_light;
	bool camera_reachable = false; // light tracing to the camera (t = 1) is a strategy
	bool path_camera_reachable = false; // ... for paths through this sample's camera ray

	// The power-heuristic weight of strategy (s, t) for the current subpaths (camera_path's first
	// t vertices, light_path's first s) with the reverse densities that depend on the connection:
	// of camera vertices t - 1 and t - 2 and of light vertices s - 1 and s - 2 (area densities by
	// the other walk). The same as misWeight over the whole path's arrays, in constant time: needs
	// prepareWeights of both walks first. end_connectable: as for misWeight (s = 0; connections
	// to a light point pass true). Camera vertex 0's densities are never read.
	float weightFor(int s, int t, float z_last_rev, float z_prev_rev, float y_last_rev, float y_prev_rev, bool end_connectable) const;
	// The running sums weightFor reads of a walk's first count vertices (camera walk: after
	// path_camera_reachable is known), with the walk's remapped forward densities and inner terms.
	void prepareWeights(const std::vector<Vertex>& path, int count, bool camera_walk, double* sums);
	double cam_weight_sums[MAX_VERTICES + 1];
	double light_weight_sums[MAX_VERTICES + 1];
	// Per vertex m of each walk: remap0(pdf_fwd), and the factor the term of a connection whose
	// second vertex on that side is m multiplies (valid(m) + sums[m - 1]).
	double cam_fwd[MAX_VERTICES + 1], cam_inner[MAX_VERTICES + 1];
	double light_fwd[MAX_VERTICES + 1], light_inner[MAX_VERTICES + 1];

	// Render channels (BidirPathTracerChannels.cpp).
	SpectralVector channel_sums[8]; // by LightingSum (SampleSplat.h)
	int lighting_class = 0;         // the LightingSum the camera walk's first bounce chose; 0 before and after a diffuse one
	float alpha_value = 1;
	float aux_weight = 1;
	bool any_aux_channel = false;
	bool any_lighting_channel = false;
	bool want_light_transport = true; // beauty or a lighting channel: else only the first-hit channels
	bool want_alpha = false;
	bool diffraction = false;         // aperture diffraction of camera rays and light tracing (dimensions 6 and 8)
	std::unique_ptr<FirstHitChannels> first_hit_channels;

private:
	friend struct BidirPathTracerTestAccess; // the tests' view of evalVertex and cosAt

	// Random walk from a first ray; appends vertices to path from index start_index.
	// Returns the vertex count; escaped_dir receives the direction of a ray that left the scene
	// (w = 0 when none did).
	int walk(std::vector<Vertex>& path, int start_index, const Vec4f& origin, const Vec4f& dir, const SpectralVector& beta, float pdf_dir,
		float start_offset, bool adjoint, int max_vertices, const WavelengthInfo& wl, float time, PathSampler& sampler, Vec4f& escaped_dir);
	void addLight(const SpectralVector& value, int32_t layer)
	{
		const int32_t last = (int32_t)light_layer_sums.size() - 1;
		light_layer_sums[(size_t)std::max(0, std::min(layer, last))] += value;
	}
	// Samples the environment from camera vertex t - 1 (to_prev: unit, towards vertex t - 2)
	// and adds what reaches it, weighed against the camera walk escaping the same way.
	void connectToEnvironment(int t, const Vec4f& to_prev, const WavelengthInfo& wl, float time, PathSampler& sampler);
	// The normal (null: none) and two-sided flag the environment is sampled with at v.
	static const Vec4f* envNormal(const Vertex& v);
	static bool envTwoSided(const Vertex& v);
	// Joins light-walk vertices 2.. to the camera and splats them (after the camera's splats).
	// ray: this sample's own camera ray, made with lens_sample; lens_weight: the camera's weight
	// of it (finite, > 0).
	void traceToCamera(const CameraRaySample& ray, const Vec2f& lens_sample, float lens_weight, float time, const WavelengthInfo& wl,
		PathSampler& sampler, SplatList& splats);
	// Picks a light, samples its emission and walks the light subpath (num_light vertices);
	// returns the light (null: none or the environment). light_escaped_dir/beta receive the
	// escape of its last ray (w = 0: none).
	const RenderObject* buildLightSubpath(const WavelengthInfo& wl, float time, PathSampler& light_sampler, int max_vertices);
	// Receiver renders (BidirPathTracerReceiver.cpp).
	void prepareReceiver();
	// A light subpath from the environment (chosen with probability q), entering the scene's
	// sphere through the disc across the sampled direction. Only receiver renders start there:
	// their light walks are the only estimate.
	void walkFromEnvironment(float q, const WavelengthInfo& wl, float time, PathSampler& light_sampler, int max_vertices);
	// Light of throughput beta crossing the receiver quad along dir; the light subpath's escape
	// into the far-field map; the wavelength buckets of one position.
	void recordReceiverHit(const FullHitInfo& hit, const Vec4f& dir, const SpectralVector& beta, const WavelengthInfo& wl);
	void recordFarField(const WavelengthInfo& wl, SplatList& splats);
	void splatReceiverBuckets(float u, float v, const SpectralVector& values, const WavelengthInfo& wl, SplatList& splats) const;

	// Channels side (BidirPathTracerChannels.cpp).
	void prepareChannels();
	void beginChannelSample(float img_u, float img_v, const Vec4f& first_ray_origin, int hero_lane, SplatList& splats);
	// The lighting sum of a camera-walk estimate whose last camera vertex is k (k = the camera
	// walk's length for the environment): found by hitting an emitter or the environment
	// (kind 0), joined to a light point (kind 1) or to a later light-walk vertex (kind 2; far:
	// on the far side of vertex k from where the camera walk came).
	int cameraLightingSum(int k, int kind, bool far) const;
	// A scattering event of the camera walk at vertex index (dir_in: the arriving direction):
	// lighting class, surface seen, first-hit channels. False ends the walk.
	bool cameraScatterEvent(int index, const Vec4f& dir_in, bool sampled, const ScatterResults& sr);
	// Whether the camera walk saw foreground (for alpha), after it ended.
	bool cameraForeground(bool escaped) const;
	// Where a sample's light-traced values go, the same for all of them: the colour-matching
	// rows, spectral output, the beauty channel of the light walk's layer (-1: none), and
	// whether that channel is the only one (no spectral output, no lighting channels).
	struct LightTracedTargets
	{
		const float (*xyz_rows)[4];
		int32_t beauty_offset;
		bool spectral;
		bool beauty_only;
	};
	LightTracedTargets lightTracedTargets(const WavelengthInfo& wl) const;
	// The splats of a light-traced value of the light walk's vertex l: spectral output, beauty of
	// the light walk's layer, one lighting channel.
	void splatLightTraced(float x, float y, const SpectralVector& value, int l, const LightTracedTargets& targets, const WavelengthInfo& wl,
		SplatList& splats);
	void splatTraced(float x, float y, const SpectralVector& value, int l, const LightTracedTargets& targets, const WavelengthInfo& wl,
		SplatList& splats);
	// Moves the camera end o of a light-tracing connection to light point p past the section
	// planes; false when p lies in front of one together with o.
	bool sectionPlanesOnConnection(Vec4f& o, const Vec4f& p) const;

	SplatList* channel_splats = nullptr; // this sample's list, for the first-hit channels
	Vec4f channel_ray_origin;            // the first camera ray's origin (past the section planes)
	float channel_u = 0, channel_v = 0;  // image position
	int channel_hero_lane = 0;
	bool surface_seen = false;
	bool first_hit_done = false;
	bool normals_written = false;
	float diffraction_u[2] = { 0, 0 };   // dimensions 6 and 8 (light tracing bends its direction with them too)

	// Media along the walks and connections (BidirPathTracerMedia.cpp).
	// A first vertex's media (the world's void medium when none are given).
	void initMedia(Vertex& v, const std::vector<const Medium*>* media) const;
	// Crosses [0, dist] of the ray through the current medium: multiplies weight and the two
	// densities by the medium's; returns the distance of a scattering event (>= dist: none).
	// A medium whose scattering varies with wavelength collapses beta to the hero lane.
	float crossMedium(const Medium* medium, const Vec4f& origin, const Vec4f& dir, float dist, bool start_in_medium, const WavelengthInfo& wl,
		PathSampler& sampler, SpectralVector& beta, bool& hero_only, SpectralVector& weight, float& fwd, float& rev) const;
	// The media a ray leaving v along dir starts in; false when they cannot be formed.
	static bool mediaToward(const Vertex& v, const Vec4f& dir, MediumStack& out);
	// The scattering value at v for leaving along a (unit) when the walk came from the side of b
	// (unit, towards the previous vertex), with the densities of a given b and of b given a:
	// the material's BSDF, or the phase function at a medium vertex. Zero when nothing scatters.
	// b is always the way back towards the vertex before v: once prepareFixed(v, b) has run, its
	// evaluation is shared by all calls.
	void evalVertex(const Vertex& v, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, float time, SpectralVector& f, float& p_a_given_b,
		float& p_b_given_a) const
	{
		if(!v.has_fixed)
			return evalVertexFully(v, a, b, wl, time, f, p_a_given_b, p_b_given_a);
		EvalBSDFResults r;
		v.fixed.eval(a, r);
		f = r.bsdfs;
		p_a_given_b = r.p_a_given_b;
		p_b_given_a = r.p_b_given_a;
	}
	void evalVertexFully(const Vertex& v, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, float time, SpectralVector& f,
		float& p_a_given_b, float& p_b_given_a) const;
	// evalVertex where the caller has the side test's products: a_dot_ng = dot3(a, v.n_g), and
	// same_side whether a lies on the side of b. A fixed evaluation is zero on the other side
	// (false then); a vertex without one is evaluated fully, its side test (sidesAllowed) the
	// caller's.
	bool evalVertexTowards(const Vertex& v, const Vec4f& a, float a_dot_ng, bool same_side, const Vec4f& b, const WavelengthInfo& wl,
		float time, SpectralVector& f, float& p_a_given_b, float& p_b_given_a) const
	{
		if(v.has_fixed)
		{
			if(!same_side)
				return false;
			v.fixed.evalSameSide(a, a_dot_ng, f, p_a_given_b, p_b_given_a);
			return true;
		}
		evalVertexFully(v, a, b, wl, time, f, p_a_given_b, p_b_given_a);
		return true;
	}
	// Sets v.fixed / v.has_fixed for evalVertex(v, ., b) (ok: b is a direction; else only the
	// media fields) and v.same_media / v.media_ior.
	static void prepareFixed(Vertex& v, bool ok, const Vec4f& b, const WavelengthInfo& wl, float time);
	// mediaToward both ends of a connection from z along L to y, and whether their innermost
	// indices agree (a straight connection joins only points of one index).
	static bool connectionMedia(const Vertex& z, const Vertex& y, const Vec4f& L, MediumStack& z_media, MediumStack& y_media)
	{
		if(z.same_media && y.same_media)
		{
			z_media = z.media;
			return z.media_ior == y.media_ior;
		}
		return mediaToward(z, L, z_media) && mediaToward(y, -L, y_media) && innermostIOR(z_media) == innermostIOR(y_media);
	}
	// |cos| at v of a direction (1 at a medium vertex).
	static float cosAt(const Vertex& v, const Vec4f& dir) { return v.medium_vertex ? 1.f : std::fabs(dot3(dir, v.n_g)); }
	// Light may leave v along a when it came in along b (same side, or the surface transmits).
	static bool sidesAllowed(const Vertex& v, const Vec4f& a, const Vec4f& b)
	{
		return v.medium_vertex || dot3(a, v.n_g) * dot3(b, v.n_g) > 0 || v.hit.material->transmits_light;
	}
	// sidesAllowed(v, a, b) on a_dot_ng = dot3(a, v.n_g) (a fixed evaluation holds b's product);
	// same_side_out: whether a lies on b's side, which evalVertexTowards reads.
	static bool sidesAllowedOn(const Vertex& v, float a_dot_ng, const Vec4f& b, bool& same_side_out)
	{
		const float b_dot_ng = v.has_fixed ? v.fixed.b_dot_ng : dot3(b, v.n_g);
		same_side_out = a_dot_ng * b_dot_ng > 0;
		return same_side_out || v.medium_vertex || v.hit.material->transmits_light;
	}
	// Index of the innermost medium (1 for none).
	static float innermostIOR(const MediumStack& media)
	{
		const Medium* m = media.current();
		return m ? m->ior : 1.f;
	}
	static void collapseToHero(SpectralVector& beta, bool& hero_only, int hero_lane);

	// The way from a walk's vertex back to the vertex before it, shared by all its connections:
	// the unit direction, and the area density at the earlier vertex of a solid-angle density
	// pdf of leaving towards it, areaOf(pdf) = pdf * num / den.
	struct PrevGeometry
	{
		Vec4f dir;
		float num = 0, den = 1;
		bool ok = false; // the two points differ
		float areaOf(float pdf) const { return ok ? pdf * num / den : 0.f; }
	};
	// The way from v back to prev, and the area density at v of a solid-angle density pdf of
	// leaving prev towards v (the same as out's towards prev).
	static float arrivalGeometry(const Vertex& v, const Vertex& prev, float pdf, PrevGeometry& out);
	PrevGeometry camera_prev[MAX_VERTICES + 1]; // of camera-walk vertices 1 .. num_camera - 1
	PrevGeometry light_prev[MAX_VERTICES + 1];  // of light-walk vertices 1 .. num_light - 1

	// weightFor's body, inlined where the tracer weighs its connections.
	float connectionWeight(int s, int t, float z_last_rev, float z_prev_rev, float y_last_rev, float y_prev_rev, bool end_connectable) const;
	// The factors connectionWeight's camera-side and light-side terms multiply the square of their
	// first ratio by: the camera side's depends on the camera vertex alone (s >= 1), and
	// connections at one camera vertex share it (factoredConnectionWeight, end_connectable).
	double cameraSideFactor(int s, int t, float z_prev_rev) const;
	double lightSideFactor(int s, float y_prev_rev) const;
	float factoredConnectionWeight(double cam_factor, int s, int t, float z_last_rev, float y_last_rev, float y_prev_rev) const;
	// Whether light passes the connection from surface or medium point p (unit geometric normal
	// n_p, ray offset a_p; start_in_medium: a medium vertex) to q, starting in shadow_media: the
	// ray of makeConnectionRay, false when it has no length. T, g and g_rev: as traceShadowRay
	// gives them. Between surface points where no surface passes a ray and shadow_media holds no
	// medium but the void, only Embree is asked.
	bool connectionPasses(const Vec4f& p, const Vec4f& n_p, float a_p, bool start_in_medium, const Vec4f& q, const Vec4f& n_q, float a_q,
		bool end_in_medium, bool hero_only, float time, const WavelengthInfo& wl, PathSampler& sampler, SpectralVector& T, float& g,
		float& g_rev);
	// connectionPasses between two surface points where only Embree is asked.
	bool leanConnectionPasses(const Vec4f& p, const Vec4f& n_p, float a_p, const Vec4f& q, const Vec4f& n_q, float a_q, float time) const;
	// Whether v's connections may take leanConnectionPasses (v.lean_connect), after prepareFixed.
	bool leanConnect(const Vertex& v) const;
	// Adds x to the light layer's sum and, with lighting channels, to the lighting sum of a
	// camera-walk estimate (cameraLightingSum(k, kind, far): far when far_dir leaves vertex k on
	// the side away from the vertex before it; null: not far).
	void addCameraLight(const SpectralVector& x, int32_t layer, int k, int kind, const Vec4f* far_dir)
	{
		addLight(x, layer);
		if(any_lighting_channel)
		{
			const Vertex& z = camera_path[(size_t)k];
			const bool far = far_dir && !z.medium_vertex && dot3(*far_dir, z.n_g) * dot3(camera_prev[k].dir, z.n_g) < 0;
			channel_sums[cameraLightingSum(k, kind, far)] += x;
		}
	}

	MediumStack shadow_media;
	MediumStack end_media; // scratch of the far end of a connection
	SpectralVector escaped_beta;
	float escaped_pdf = 0; // solid-angle density of the escaping ray's direction at its start
	bool sample_env = false; // camera vertices sample the environment (next to the camera walk escaping)
	int32_t light_path_layer = 0;
	std::vector<NormalisedRenderRegion> regions;
	Distribution1D region_distribution;
	// Receiver renders: where the light walk records crossings of the receiver quad (null:
	// not recording), 1 / the quad's area, the light subpath's escape.
	SplatList* receiver_splats = nullptr;
	float receiver_inv_area = 0;
	Vec4f light_escaped_dir;
	SpectralVector light_escaped_beta;
};
