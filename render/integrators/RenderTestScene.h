#pragma once

// A small render set-up for the tests of the render threads and for bench/render_bench: a world
// filled by hand under an orthographic camera, the world build's steps for it, and a master
// buffer laid out for it (image of size x size pixels, margin 4, no super-sampling).

#include "render/integrators/MasterBuffer.h"
#include "render/world/EmitterTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/OrthographicCamera.h"
#include "render/materials/Diffuse.h"
#include "render/spectral/ConstantMatParameters.h"

#include <array>
#include <string>
#include <vector>

namespace RenderTestScene
{

const int MARGIN = 4;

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

} // namespace RenderTestScene
