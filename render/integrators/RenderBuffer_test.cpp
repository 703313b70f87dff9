#include "render/integrators/RenderBufferLayout.h"

#include "render/integrators/MasterBuffer.h"
#include "sdk/LayerSetting.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/VeltraException.h"
#include "core/TestUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using Veltra::SceneNodeRenderSettings;
using TestUtils::messageOf;

namespace
{

// A root with the default render settings at 320 x 240, super-sample factor 3, changed by
// 'edit', and one diffuse material per entry of 'materials' (light layer, mask name).
Reference<Veltra::SceneNodeRoot> makeRoot(const std::function<void(SceneNodeRenderSettings&)>& edit,
	const std::vector<std::pair<int, std::string>>& materials = {})
{
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<SceneNodeRenderSettings> s = SceneNodeRenderSettings::getDefaults();
	s->width.set(320);
	s->height.set(240);
	s->super_sample_factor.set(3);
	if(edit)
		edit(*s);
	root->addNode(s);
	for(const auto& m : materials)
	{
		Reference<Veltra::DiffuseMaterial> mat = new Veltra::DiffuseMaterial();
		mat->layer = m.first;
		mat->mask_name = m.second;
		root->addNode(new Veltra::SceneNodeMaterial(mat));
	}
	return root;
}

std::vector<std::string> layerNames(const MasterBuffer& b)
{
	std::vector<std::string> names;
	for(const RenderChannel& c : b.channels.layers)
		names.push_back(c.name);
	return names;
}

std::vector<std::string> channelNames(const std::vector<RenderChannel>& channels)
{
	std::vector<std::string> names;
	for(const RenderChannel& c : channels)
		names.push_back(c.name);
	return names;
}

} // namespace


// Size, margin and the mode flags follow the settings; the table's rows change one thing each.
TEST(RenderBufferTest, LayoutFollowsTheRenderSettings)
{
	struct Case
	{
		const char* what;
		std::function<void(SceneNodeRenderSettings&)> edit;
		uint64_t margin;
		bool alpha, normals, albedo, spectral, gpu, bucketed, double_buffered;
		int spectral_buckets; // 0: no spectral channel
	};
	const Case cases[] = {
		{ "plain CPU render", nullptr, 4, false, false, false, false, false, false, false, 0 },
		{ "receiver quad", [](SceneNodeRenderSettings& s) { s.receiver_quad.set(true); }, 0, false, false, false, true, false, false, false, 16 },
		{ "far-field receiver", [](SceneNodeRenderSettings& s) { s.far_field_receiver.set(true); }, 0, false, false, false, true, false, false, false, 16 },
		{ "spectral output", [](SceneNodeRenderSettings& s) { s.spectral_output.set(true); }, 4, false, false, false, true, false, false, false, 8 },
		{ "light-map baking", [](SceneNodeRenderSettings& s) { s.light_map_baking_ob_uid.set(0); }, 0, true, false, false, false, false, true, true, 0 },
		{ "foreground alpha", [](SceneNodeRenderSettings& s) { s.render_foreground_alpha.set(true); }, 4, true, false, false, false, false, false, false, 0 },
		{ "optimised for denoising", [](SceneNodeRenderSettings& s) { s.optimise_for_denoising.set(true); }, 4, false, true, true, false, false, true, true, 0 },
		{ "denoising while baking", [](SceneNodeRenderSettings& s) { s.optimise_for_denoising.set(true); s.light_map_baking_ob_uid.set(3); },
			0, true, false, false, false, false, true, true, 0 },
		{ "denoising while baking, own switches", [](SceneNodeRenderSettings& s) {
				s.optimise_for_denoising.set(true); s.light_map_baking_ob_uid.set(3); s.normals_channel.set(true); s.albedo_channel.set(true); },
			0, true, true, true, false, false, true, true, 0 },
		{ "double buffering without buckets", [](SceneNodeRenderSettings& s) { s.use_double_buffering.set(true); }, 4, false, false, false, false, false, false, false, 0 },
		{ "bucketed CPU, no double buffering", [](SceneNodeRenderSettings& s) { s.cpu_bucketed_rendering.set(true); s.use_double_buffering.set(false); },
			4, false, false, false, false, false, true, false, 0 },
		{ "GPU", [](SceneNodeRenderSettings& s) { s.gpu.set(true); }, 4, false, false, false, false, true, true, true, 0 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Veltra::RenderBufferRef rb = new Veltra::RenderBuffer(makeRoot(c.edit));
		ASSERT_TRUE(rb->masterBuffer != nullptr);
		const MasterBuffer& b = *rb->masterBuffer;
		EXPECT_EQ(320u, b.imageWidth);
		EXPECT_EQ(240u, b.imageHeight);
		EXPECT_EQ(c.margin, b.margin);
		EXPECT_EQ(3u, b.superSampleFactor);
		EXPECT_EQ((320 + 2 * c.margin) * 3, b.layerWidth);
		EXPECT_EQ((240 + 2 * c.margin) * 3, b.layerHeight);
		EXPECT_EQ(c.alpha, b.channels.alpha.isPresent());
		EXPECT_EQ(c.normals, b.channels.normals.isPresent());
		EXPECT_EQ(c.albedo, b.channels.albedo.isPresent());
		EXPECT_EQ(c.spectral, b.channels.spectral.isPresent());
		if(c.spectral)
		{
			EXPECT_EQ(c.spectral_buckets, b.channels.spectral.numComponents);
		}
		EXPECT_EQ(c.gpu, b.gpu);
		EXPECT_EQ(c.bucketed, b.bucketed);
		EXPECT_EQ(c.double_buffered, b.channels.backData.size() > 0);
		EXPECT_TRUE(b.progressive); // every settings node asks for low-resolution first passes
		EXPECT_EQ(1u, b.channels.layers.size());
	}
}


// A render node that renders a GPU scene on the CPU lays its channels out as the GPU master
// does (so that its frames fit the master's buffer) and keeps the CPU's passes.
TEST(RenderBufferTest, AGPULayoutForACPURender)
{
	// The light layer takes three floats on the CPU, four on the GPU.
	Veltra::RenderBufferRef gpu = new Veltra::RenderBuffer(makeRoot([](SceneNodeRenderSettings& s) { s.gpu.set(true); }));
	Veltra::RenderBufferRef cpu = new Veltra::RenderBuffer(makeRoot(nullptr));
	Veltra::RenderBufferRef cpu_in_gpu_layout = new Veltra::RenderBuffer(makeRoot(nullptr), /*gpu_layout=*/true);
	const MasterBuffer& g = *gpu->masterBuffer;
	const MasterBuffer& b = *cpu_in_gpu_layout->masterBuffer;
	ASSERT_NE(g.channels.stride, cpu->masterBuffer->channels.stride);
	EXPECT_EQ(g.channels.stride, b.channels.stride);
	EXPECT_EQ(g.channels.layers[0].offset, b.channels.layers[0].offset);
	EXPECT_EQ(g.channels.frontData.size(), b.channels.frontData.size());
	EXPECT_FALSE(b.gpu);
	EXPECT_FALSE(b.bucketed);
	EXPECT_EQ(b.bucketSize, cpu->masterBuffer->bucketSize);
	EXPECT_EQ(b.resolutionDivisor, 1u);
}


TEST(RenderBufferTest, LayersRegionsAndMasks)
{
	const std::vector<std::pair<int, std::string>> materials = { { 0, "glass" }, { 2, "" }, { 1, "metal" } };
	const auto edit = [](SceneNodeRenderSettings& s) {
		Veltra::Vector<Veltra::LayerSettingRef> layers;
		layers.push_back(new Veltra::LayerSetting("sun"));
		s.layer_settings = layers;
		Veltra::RenderRegion r;
		r.x1 = 10; r.x2 = 20; r.y1 = 30; r.y2 = 40;
		s.render_regions.push_back(r);
		s.render_regions.push_back(Veltra::RenderRegion{ 1, 2, 3, 4 });
	};

	{
		Veltra::RenderBufferRef rb = new Veltra::RenderBuffer(makeRoot(edit, materials));
		const MasterBuffer& b = *rb->masterBuffer;
		EXPECT_EQ((std::vector<std::string>{ "sun", "", "" }), layerNames(b));
		ASSERT_EQ(2u, b.renderRegions.size());
		EXPECT_EQ(10, b.renderRegions[0].x0);
		EXPECT_EQ(30, b.renderRegions[0].y0);
		EXPECT_EQ(20, b.renderRegions[0].x1);
		EXPECT_EQ(40, b.renderRegions[0].y1);
		EXPECT_EQ(1, b.renderRegions[1].x0);
		EXPECT_EQ(3, b.renderRegions[1].y0);
		EXPECT_EQ(2, b.renderRegions[1].x1);
		EXPECT_EQ(4, b.renderRegions[1].y1);
		EXPECT_TRUE(b.channels.regionDataPresent);
		// Masks are off by default, whatever names the materials carry.
		EXPECT_TRUE(b.channels.materialMasks.empty());
		EXPECT_TRUE(b.channels.objectMasks.empty());
	}
	{
		Veltra::RenderBufferRef rb = new Veltra::RenderBuffer(makeRoot([&](SceneNodeRenderSettings& s) {
			edit(s);
			s.material_masks.set(true);
			s.main_beauty_channel.set(false);
		}, materials));
		const MasterBuffer& b = *rb->masterBuffer;
		EXPECT_EQ((std::vector<std::string>{ "glass", "metal" }), channelNames(b.channels.materialMasks));
		EXPECT_TRUE(b.channels.layers.empty()); // no beauty image
	}
}


// The re-initialising form keeps the master buffer object and lays it out anew.
TEST(RenderBufferTest, ReinitialisesInPlace)
{
	Veltra::RenderBufferRef rb = new Veltra::RenderBuffer(makeRoot(nullptr));
	MasterBuffer* const before = rb->masterBuffer.get();
	{
		BufferLock lock(*rb->masterBuffer);
		Veltra::buildRenderChannelInfo(*rb, makeRoot([](SceneNodeRenderSettings& s) { s.width.set(100); s.far_field_receiver.set(true); }), false);
	}
	EXPECT_EQ(before, rb->masterBuffer.get());
	EXPECT_EQ(100u, rb->masterBuffer->imageWidth);
	EXPECT_EQ(300u, rb->masterBuffer->layerWidth);
	EXPECT_EQ(0u, rb->masterBuffer->margin);
}


TEST(RenderBufferTest, Failures)
{
	EXPECT_EQ("no render settings node found.", messageOf<Veltra::VeltraException>([] {
		Veltra::RenderBuffer rb(new Veltra::SceneNodeRoot());
	}));

	// Far more than any address space: the allocation must fail, and nothing stays behind.
	Veltra::RenderBufferRef rb = new Veltra::RenderBuffer(makeRoot(nullptr));
	const Reference<Veltra::SceneNodeRoot> huge = makeRoot([](SceneNodeRenderSettings& s) {
		s.width.set(100000);
		s.height.set(100000);
		s.super_sample_factor.set(64);
	});
	// Refused from the size estimate, before anything is allocated.
	EXPECT_THAT(messageOf<Veltra::VeltraException>([&] { Veltra::buildRenderChannelInfo(*rb, huge, true); }),
		::testing::StartsWith("Error while allocating image buffer: The render buffer needs "));
	EXPECT_EQ(nullptr, rb->masterBuffer.get());

	// A buffer that would fit alone, but not with the pictures made from it when saving, is
	// refused too: the system would end such a render when it saves. Tried in a child process
	// whose address space is limited between the two, so that nothing here is disturbed.
	{
		const Reference<Veltra::SceneNodeRoot> large = makeRoot([](SceneNodeRenderSettings& s) {
			s.width.set(4000);
			s.height.set(4000);
			s.super_sample_factor.set(2);
		});
		const uint64_t buffer_bytes = 8016ull * 8016 * 3 * sizeof(float); // RGB of one layer, margins of 8
		const uint64_t picture_bytes = 4000ull * 4000 * (4 * sizeof(float) + 4);
		EXPECT_GE(renderMemoryBytes(buffer_bytes, 4000, 4000), buffer_bytes + picture_bytes);
		const pid_t pid = fork();
		ASSERT_NE(pid, -1);
		if(pid == 0)
		{
			struct rlimit limit;
			getrlimit(RLIMIT_AS, &limit);
			limit.rlim_cur = (rlim_t)(buffer_bytes + picture_bytes / 2);
			setrlimit(RLIMIT_AS, &limit);
			const std::string message = messageOf<Veltra::VeltraException>([&] {
				Veltra::RenderBufferRef big = new Veltra::RenderBuffer(makeRoot(nullptr));
				Veltra::buildRenderChannelInfo(*big, large, true);
			});
			_exit(message.rfind("Error while allocating image buffer: The render buffer needs 1.0 GB with the pictures made from it (0.7 GB for "
				"8016 x 8016 super-sampled pixels, 1 layer(s)), more than the 0.9 GB of memory available.", 0) == 0 ? 0 : 2);
		}
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not refused from the size of what the render makes";
	}

	// Re-initialising such a buffer makes a new master buffer.
	Veltra::buildRenderChannelInfo(*rb, makeRoot(nullptr), false);
	ASSERT_NE(nullptr, rb->masterBuffer.get());

	// Settings no render can run with are refused in the console's words, and no buffer stays:
	// a super-sample factor of 0 made an empty buffer, -1 one never written to.
	for(const int32_t factor : { 0, -1, 65 })
	{
		const Reference<Veltra::SceneNodeRoot> refused = makeRoot([&](SceneNodeRenderSettings& s) { s.super_sample_factor.set(factor); });
		EXPECT_EQ("Invalid render setting super_sample_factor " + std::to_string(factor) + ": it must be between 1 and 64.",
			messageOf<Veltra::VeltraException>([&] { Veltra::buildRenderChannelInfo(*rb, refused, false); }));
		EXPECT_EQ(nullptr, rb->masterBuffer.get());
		EXPECT_THROW(Veltra::RenderBuffer buffer(refused), Veltra::VeltraException);
		Veltra::buildRenderChannelInfo(*rb, makeRoot(nullptr), false);
	}
	EXPECT_EQ(320u, rb->masterBuffer->imageWidth);
}
