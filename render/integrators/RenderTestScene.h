#pragma once

// A small render set-up for the tests of the render threads and for bench/render_bench: a world
// filled by hand under an orthographic camera, the world build's steps for it, and a master
// buffer laid out for it (image of size x size pixels, margin 4, no super-sampling).

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/world/EmitterTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/OrthographicCamera.h"
#include "render/materials/Diffuse.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/integrators/SampleSplat.h"
#include "core/PrintOutput.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RenderTestScene
{

const int MARGIN = 4;

// Counts the pass ends posted to it (from one thread).
class CountingSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& msg) override
	{
		if(dynamic_cast<const PassDoneMessage*>(msg.getPointer()))
			++pass_done;
	}
	int pass_done = 0;
};

// Log lines from every render thread: the render threads print at once, so it locks.
class LockedPrintOutput : public PrintOutput
{
public:
	void print(const std::string& s) override
	{
		std::lock_guard<std::mutex> l(mutex);
		lines.push_back(s);
	}
	void printStr(const std::string& s) override { print(s); }

	size_t count(const std::string& s)
	{
		std::lock_guard<std::mutex> l(mutex);
		return (size_t)std::count(lines.begin(), lines.end(), s);
	}
	std::vector<std::string> linesStartingWith(const std::string& prefix)
	{
		std::lock_guard<std::mutex> l(mutex);
		std::vector<std::string> r;
		for(const std::string& s : lines)
			if(s.compare(0, prefix.size(), prefix) == 0)
				r.push_back(s);
		return r;
	}

	std::mutex mutex;
	std::vector<std::string> lines;
};

// Polls pred until it holds; the limit only keeps a broken build from hanging the suite.
template <class Pred>
bool waitUntil(Pred pred)
{
	for(int i = 0; i < 120000; ++i)
	{
		if(pred())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return pred();
}

// Settings of a CPU path-trace render of an image of size x size pixels.
inline void initWorld(World& world, int size)
{
	world.settings.width = world.settings.height = size;
	world.settings.super_sample_factor = 1;
	world.settings.metropolis = false;
	world.settings.bidirectional = false;
	world.scene_radius = world.scene_radius_without_cameras = 10;
}

inline Reference<Material> diffuse(float albedo)
{
	return new Diffuse(new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(albedo)), nullptr, nullptr, nullptr, nullptr,
		nullptr, 0, false, MaterialSharedSettings());
}

inline void addObject(World& world, const std::vector<EmitterTestUtils::Tri>& tris, const Reference<Material>& material,
	Veltra::TaskManager& task_manager)
{
	Reference<RayMesh> mesh = EmitterTestUtils::makeMesh("ob" + std::to_string(world.objects.size()), tris, task_manager);
	mesh->opaque_by_material.assign(1, true);
	world.addObject(EmitterTestUtils::makeObject(mesh, { material }));
}

// An orthographic camera at pos looking along fwd (with the image's up) over view_size metres
// (the whole buffer, border included); then the world build's steps.
inline void build(World& world, Veltra::TaskManager& task_manager, float view_size = 4, const Vec4f& pos = Vec4f(0, 0, 5, 0),
	const std::array<double, 3>& fwd = { 0, 0, -1 }, const std::array<double, 3>& up = { 0, 1, 0 })
{
	TransformKeyframe k;
	k.translation = pos;
	k.rotation = Quatf(0, 0, 0, 1);
	k.stretch = Matrix4f::identity();
	k.time = 0;
	world.setCamera(new OrthographicCamera({ k }, up.data(), fwd.data(), view_size, view_size, view_size, view_size, 1));

	EmitterTestUtils::buildScene(world, task_manager);
	BufferedPrintOutput print_output;
	DontCancelCallback cancel;
	world.buildEmitters(print_output, task_manager);
	world.setPortalEmissionScales();
	for(const RenderObjectRef& ob : world.objects)
		ob->buildEmitterInfo(world.background_emitter.getPointer(), task_manager);
	world.buildLightDistribution();
	world.light_selector.build(task_manager, cancel, world.area_lights, print_output);
	world.computeCameraMedia(nullptr);
}

// Lays the buffer out for the world's settings: alpha when render_foreground_alpha is set, the
// settings' render regions, no progressive resolution levels.
inline void initMasterBuffer(MasterBuffer& master, const World& world, bool double_buffering)
{
	const RendererSettings& s = world.settings;
	RenderChannelInfo info;
	info.alpha = s.render_foreground_alpha;
	info.progressive = false;
	for(const RendererRenderRegion& r : s.render_regions)
		info.renderRegions.push_back({ r.x1, r.y1, r.x2, r.y2 });
	const uint64_t layer = (uint64_t)(s.width + 2 * MARGIN);
	Lock front(master.frontLock);
	Lock layout(master.layoutLock);
	master.init(layer, layer, (size_t)world.getNumLightLayers(), (uint64_t)s.width, (uint64_t)s.height, MARGIN, 1, { "default" }, s.gpu,
		double_buffering, s.usesBucketedRendering(), info);
}

// A bake target made by hand: the square [-1, 1]^2 at z = 0 facing +z (two triangles, diffuse,
// object UID uid), whose light-map coordinates (its second and last UV set) map it onto
// [u0, u1] x [v0, v1], added to the world; the returned target's light map has the settings'
// size. Every texel lists both triangles, except the left half of the map's row 0 (v < 1 /
// height, the buffer's bottom row), whose lists are empty.
inline Reference<BakeTarget> addQuadBakeTarget(World& world, int32_t uid, float u0, float v0, float u1, float v1,
	Veltra::TaskManager& task_manager)
{
	Veltra::Mesh m;
	m.num_uv_mappings = 2;
	const float xs[4] = { -1, 1, 1, -1 }, ys[4] = { -1, -1, 1, 1 };
	for(int i = 0; i < 4; ++i)
	{
		m.vert_positions.push_back(Veltra::Mesh::Vec3f{ xs[i], ys[i], 0 });
		m.uv_pairs.push_back(Veltra::Mesh::Vec2f{ xs[i], ys[i] });
		m.uv_pairs.push_back(Veltra::Mesh::Vec2f{ xs[i] < 0 ? u0 : u1, ys[i] < 0 ? v0 : v1 });
	}
	const uint32_t t0[3] = { 0, 1, 2 }, t1[3] = { 0, 2, 3 };
	m.addTriangle(t0, t0, 0);
	m.addTriangle(t1, t1, 0);
	Reference<RayMesh> mesh = new RayMesh("target", false);
	mesh->setFromMesh(m);
	GeometryTestUtils::prepare(*mesh, task_manager);
	mesh->opaque_by_material.assign(1, true);
	RenderObjectRef ob = EmitterTestUtils::makeObject(mesh, { diffuse(0.5f) });
	ob->uid = uid;
	world.addObject(ob);

	Reference<BakeTarget> target = new BakeTarget();
	target->object = ob;
	target->mesh = mesh.getPointer();
	target->width = (uint64_t)world.settings.width;
	target->height = (uint32_t)world.settings.height;
	for(uint32_t ly = 0; ly < target->height; ++ly)
		for(uint32_t lx = 0; lx < (uint32_t)target->width; ++lx)
		{
			const uint32_t first = (uint32_t)target->pixel_tri_indices.size();
			if(!(ly == 0 && lx < (uint32_t)target->width / 2))
			{
				target->pixel_tri_indices.push_back(0);
				target->pixel_tri_indices.push_back(1);
			}
			target->pixel_tri_index_ranges.push_back({ first, (uint32_t)target->pixel_tri_indices.size() });
		}
	return target;
}

// A light-map buffer of the world's settings' size: no border, alpha, bucketed passes.
inline void initLightMapBuffer(MasterBuffer& master, const World& world)
{
	RenderChannelInfo info;
	info.alpha = true;
	info.progressive = false;
	const std::vector<std::string> names((size_t)world.getNumLightLayers(), "layer");
	const RendererSettings& s = world.settings;
	Lock front(master.frontLock);
	Lock layout(master.layoutLock);
	master.init((uint64_t)s.width, (uint64_t)s.height, names.size(), (uint64_t)s.width, (uint64_t)s.height, 0, 1, names, false, false, true,
		info);
}

// The beauty Y that a camera sample sees of a uniform radiance L, averaged over the wavelength
// draws (from the colour-matching tables alone).
inline double seenY(float L)
{
	const int n = 1 << 16;
	double sum = 0;
	for(int i = 0; i < n; ++i)
	{
		const WavelengthInfo wl((i + 0.5f) / n);
		sum += toXYZ(SpectralVector(L / 8), SpectralXYZWeights[wl.bin_row]).y;
	}
	return sum / n;
}

// Mean values of a furnace render of the unit box seen from the default camera, buf pixels per
// side: over the box's inner square and over the background ring clear of its edges.
struct FurnaceMeans
{
	double inside, outside;
};

inline FurnaceMeans furnaceMeans(const std::vector<double>& im, int buf)
{
	double inside = 0, outside = 0;
	int n_in = 0, n_out = 0;
	for(int y = 2; y < buf - 2; ++y)
		for(int x = 2; x < buf - 2; ++x)
		{
			if(x >= 10 && x <= 21 && y >= 10 && y <= 21)
			{
				inside += im[(size_t)(y * buf + x)];
				++n_in;
			}
			else if(x <= 5 || x >= 26 || y <= 5 || y >= 26)
			{
				outside += im[(size_t)(y * buf + x)];
				++n_out;
			}
		}
	return { inside / n_in, outside / n_out };
}

} // namespace RenderTestScene
