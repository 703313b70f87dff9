// Scene edits during a GPU render on the machine's OpenCL device (PoCL here): the render passes
// take tiles from the master buffer's queue while the scene builder and the tracer's update apply
// edits as the driver does. A wall of two diffuse halves faces the camera under a uniform
// environment of radiance 1, so each half shows its albedo; after every edit the halves' means
// over the next passes must be the edited albedos within their standard errors.

#include "opencl/GPUTileHarness.h"

#include "render/camera/IsotropicEnvEmitter.h"
#include "render/integrators/BucketPass.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/materials/Diffuse.h"
#include "render/materials/MaterialTestParams.h"
#include "render/materials/OrenNayar.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/SpectrumKinds.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeMaterial.h"
#include "core/ThreadMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

class KeepingSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& message) override { messages.push_back(message); }
	std::vector<std::string> errors() const
	{
		std::vector<std::string> out;
		for(const ThreadMessageRef& m : messages)
			if(const ErrorMessage* e = dynamic_cast<const ErrorMessage*>(m.getPointer()))
				out.push_back(e->msg);
		return out;
	}
	std::vector<ThreadMessageRef> messages;
};

Reference<Material> diffuse(uint32_t uid, float albedo) { return GPUSceneTest::gpuMaterial(uid, false, albedo); }

// Without roughness the Oren-Nayar model is Lambertian: the same picture from another kernel type.
Reference<Material> smoothOrenNayar(uint32_t uid, float albedo)
{
	Reference<Material> m = new OrenNayar(MaterialTest::uniform(albedo), MaterialTest::scalar(0.0f), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
		MaterialSharedSettings());
	m->uid = uid;
	return m;
}

class GPULiveUpdateTest : public GPUTileTest::TileTestBase
{
protected:
	static constexpr int W = 16, H = 12;
	static constexpr uint32_t LEFT = 1, RIGHT = 2; // the halves' material UIDs
	static constexpr uint32_t BACKGROUND = 3;
	static constexpr uint32_t SPP = 64;

	// The wall in the plane y = 1 beyond the view's edges, split at x = 0.5 (between pixel
	// columns 7 and 8): material LEFT on the left, RIGHT on the right. One scene node per material.
	void SetUp() override
	{
		TileTestBase::SetUp();
		if(IsSkipped())
			return;
		newOrthographicWorld(W, H);
		world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
		world->settings.gpu_max_depth = 4;
		addSquare(-2.0f, 0.5f, diffuse(LEFT, 0.3f), 1);
		addSquare(0.5f, 3.0f, diffuse(RIGHT, 0.7f), 2);
		for(uint32_t uid : { LEFT, RIGHT, BACKGROUND })
		{
			Veltra::SceneNode* node = uid == BACKGROUND ? (Veltra::SceneNode*)new Veltra::SceneNodeBackgroundSettings() : new Veltra::SceneNodeMaterial();
			node->setUID(Veltra::SceneNodeUID(uid));
			root.addNode(node);
		}
		root.clearChangedNodes();
		harness.reset(new GPUTileTest::TileHarness(*world, W, H, context, device, VELTRA_TEST_PROGRAM_CACHE_DIR));
		harness->tracer->messageSink = &sink;
		MasterBuffer& mb = *harness->masterBuffer;
		mb.bucketed = true;
		mb.bucketSize = GPUTileTest::TILE_EDGE;
		mb.samplesPerPixelPerPass = SPP;
	}

	void addSquare(float x0, float x1, const Reference<Material>& material, int32_t uid)
	{
		const float y = 1.0f, z0 = -2.0f, z1 = 3.0f;
		world->addObject(GPUSceneTest::meshObject(GPUSceneTest::handMesh("half", { { x0, y, z0 }, { x1, y, z0 }, { x1, y, z1 }, { x0, y, z1 } },
			{ { { 0, 2, 1 }, 0, false, { 0, 0, 0 } }, { { 0, 3, 2 }, 0, false, { 0, 0, 0 } } }),
			Matrix3f::identity(), { CameraTestUtils::keyframe(Vec4f(0, 0, 0, 1), Quatf::identity(), 0) }, { material }, uid));
	}

	OpenCLPTSceneBuilder& sceneBuilder() { return *getOpenCLPTSceneBuilder(*world); }
	OpenCLMicroKernelPathTracer& tracer() { return *harness->tracer; }

	// The material edit as the world update makes it, then the scene builder's update: true when
	// the programs must be rebuilt. Console lines go to console_out.
	bool editMaterial(const Reference<Material>& material, std::string& console_out, uint32_t world_update_flags = 0)
	{
		for(const RenderObjectRef& ob : world->objects)
			ob->replaceMaterialsWithUID(world->background_emitter.getPointer(), material->uid, material, harness->tasks);
		return updateScene(material->uid, console_out, world_update_flags);
	}

	bool updateScene(uint32_t changed_uid, std::string& console_out, uint32_t world_update_flags = 0)
	{
		root.getNodeForUID(Veltra::SceneNodeUID(changed_uid))->setDirtyFlags(Veltra::SceneNodeDirtyFlag_Changed);
		testing::internal::CaptureStdout();
		const bool rebuild =
			sceneBuilder().updateForSceneChanges(harness->print, root, world->objects, world->opencl_program_store, world_update_flags);
		console_out = testing::internal::GetCapturedStdout();
		root.clearChangedNodes();
		return rebuild;
	}

	// The main and generic programs again, as the driver builds them after a rebuilding edit.
	void rebuildPrograms(bool high_quality = false)
	{
		sceneBuilder().buildPrograms(context, new ProgramCache(), { device }, high_quality, harness->print, nullptr, world->opencl_program_store);
	}

	void buildSpecialisedPrograms()
	{
		sceneBuilder().generateSpecialisedMaterialSources(world->objects, harness->print);
		sceneBuilder().buildSpecialisedPrograms(context, new ProgramCache(), { device }, harness->print, world->opencl_program_store);
	}

	// The tracer's update as the render thread runs it; console lines go to console_out.
	void updateTracer(std::string& console_out)
	{
		testing::internal::CaptureStdout();
		tracer().update(harness->print);
		console_out = testing::internal::GetCapturedStdout();
	}

	// The Y of a path seeing radiance 1: the colour-matching table's mean over its bins.
	static double unitY()
	{
		double sum = 0;
		for(int c = 0; c < 64; ++c)
			sum += XYZColourMatchingTable[c][1] / 64.0;
		return sum;
	}

	// Sum of channel 1 over image columns [c0, c1) of every row, in the buffer's front data.
	double blockSum(int c0, int c1) const
	{
		const MasterBuffer& mb = *harness->masterBuffer;
		const RenderChannels& ch = mb.channels;
		const size_t layer_w = harness->layerWidth, m = harness->margin;
		double sum = 0;
		for(int r = 0; r < H; ++r)
			for(int i = c0; i < c1; ++i)
				sum += ch.frontData[((r + m) * layer_w + (i + m)) * ch.stride + 1];
		return sum;
	}

	// Renders passes through the tracer's render pass (every tile of the queue, the sample base
	// moved on after each) and expects the left and right halves, away from the seam and its
	// filter, to show the albedos: per half the mean over the passes within four of its standard
	// errors (the spread of the passes' means) plus 1 % (the box filter's share of samples).
	void expectHalves(double left, double right, int passes = 6)
	{
		MasterBuffer& mb = *harness->masterBuffer;
		const int halves[2][2] = { { 0, 6 }, { 10, W } };
		const double expected[2] = { left, right };
		std::vector<double> means[2];
		for(int pass = 0; pass < passes; ++pass)
		{
			double before[2];
			for(int k = 0; k < 2; ++k)
				before[k] = blockSum(halves[k][0], halves[k][1]);
			mb.fillBucketQueue();
			const uint64_t tiles = mb.numBuckets;
			for(uint64_t i = 0; i < tiles; ++i)
				tracer().renderPass(harness->print);
			ASSERT_EQ(mb.numBuckets.load(), 0u);
			mb.sampleIndexBase += (int32_t)SPP;
			for(int k = 0; k < 2; ++k)
			{
				const double pixels = (double)H * (halves[k][1] - halves[k][0]);
				means[k].push_back((blockSum(halves[k][0], halves[k][1]) - before[k]) / (pixels * SPP * unitY()));
			}
		}
		ASSERT_FALSE(tracer().failed) << lines();
		for(int k = 0; k < 2; ++k)
		{
			double m = 0, v = 0;
			for(double x : means[k])
				m += x / passes;
			for(double x : means[k])
				v += (x - m) * (x - m) / (passes - 1);
			EXPECT_NEAR(m, expected[k], 4 * std::sqrt(v / passes) + 0.01 * expected[k]) << (k == 0 ? "left" : "right");
		}
	}

	size_t printed(const std::string& line) const
	{
		size_t n = 0;
		for(const std::string& l : harness->print.lines)
			n += l == line;
		return n;
	}

	std::string lines() const
	{
		std::string all;
		for(const std::string& l : harness->print.lines)
			all += l + "\n";
		return all;
	}

	Veltra::SceneNodeRoot root;
	std::unique_ptr<GPUTileTest::TileHarness> harness;
	KeepingSink sink;
};

} // namespace


// A colour edit rewrites the material's record in place: no rebuild of programs or of the
// tracer's device data, and the next passes show the new albedo on that half only.
TEST_F(GPULiveUpdateTest, AColourEditAppliesInPlace)
{
	expectHalves(0.3, 0.7);
	const cl_mem buffers_before = tracer().pathStatesBuffer.mem;

	std::string builder_out, tracer_out;
	EXPECT_FALSE(editMaterial(diffuse(LEFT, 0.9f), builder_out));
	EXPECT_EQ(builder_out.find("Doing full rebuild..."), std::string::npos) << builder_out;
	updateTracer(tracer_out);
	EXPECT_TRUE(sink.errors().empty()) << lines();
	EXPECT_EQ(tracer().pathStatesBuffer.mem, buffers_before); // no set-up again
	EXPECT_EQ(tracer().lastQmcFirstIndex, -1); // the next pass makes its sample table again

	// The device's material data is the builder's again (then the zero tail of the largest
	// record's length).
	std::vector<uint8_t> data = sceneBuilder().materialData.buf;
	data.resize(data.size() + tracer().maxMaterialRecordBytes, 0);
	std::vector<uint8_t> device_data(tracer().materialDataBuffer.size);
	ASSERT_EQ(device_data.size(), data.size());
	tracer().materialDataBuffer.copyFromDevice(*tracer().commandQueue, device_data.data(), device_data.size());
	EXPECT_TRUE(device_data == data);

	expectHalves(0.9, 0.7);
}


// An edit that changes the left half's kernel type empties the program set; the driver builds
// the programs again and asks for a full rebuild, after which the tracer renders on with the new
// kernels. A full rebuild without programs is reported and leaves the tracer as it was.
TEST_F(GPULiveUpdateTest, AKernelTypeChangeRebuildsTheProgramsAndGoesOn)
{
	expectHalves(0.3, 0.7);
	const std::string old_type = world->objects[0]->getMaterial(0)->getSorvelCodeKey();

	std::string builder_out, tracer_out;
	const Reference<Material> rough = smoothOrenNayar(LEFT, 0.6f);
	ASSERT_NE(rough->getSorvelCodeKey(), old_type);
	EXPECT_TRUE(editMaterial(rough, builder_out));
	EXPECT_EQ(world->opencl_program_store.numEntries(), 0u);

	// Asked before the programs exist: reported, and the request stays for the next update.
	tracer().requestFullRebuild();
	updateTracer(tracer_out);
	const std::string prefix = "GPU path tracing initialisation failed: ";
	ASSERT_EQ(sink.errors().size(), 1u) << lines();
	EXPECT_EQ(sink.errors()[0].rfind(prefix, 0), 0u) << sink.errors()[0];
	EXPECT_NE(tracer_out.find(prefix), std::string::npos) << tracer_out;
	EXPECT_EQ(printed(sink.errors()[0]), 1u);
	EXPECT_TRUE(tracer().fullRebuildRequested);

	rebuildPrograms();
	updateTracer(tracer_out);
	EXPECT_EQ(sink.errors().size(), 1u) << lines();
	EXPECT_FALSE(tracer().fullRebuildRequested);
	EXPECT_TRUE(tracer().initialised);
	ASSERT_EQ(tracer().materialKernelNames.size(), 2u);
	EXPECT_NE(std::find(tracer().materialKernelNames.begin(), tracer().materialKernelNames.end(), rough->getSorvelCodeKey()),
		tracer().materialKernelNames.end());

	expectHalves(0.6, 0.7);
}


// Specialised programs are picked up by the next pass once built; an edit of a material of their
// type invalidates them, and the update prints the type's line and falls back to the generic
// kernel (which reads the new record), until the specialised program is built again.
TEST_F(GPULiveUpdateTest, SpecialisedKernelsArePickedUpAndFallBackWhenInvalidated)
{
	ASSERT_EQ(tracer().genericScatterKernels.size(), 1u); // both halves are of one type
	EXPECT_TRUE(tracer().specialisedScatterKernels[0].isNull());

	buildSpecialisedPrograms();
	expectHalves(0.3, 0.7);
	ASSERT_TRUE(tracer().specialisedScatterKernels[0].nonNull()) << lines();
	EXPECT_EQ(tracer().activeScatterKernels[0].getPointer(), tracer().specialisedScatterKernels[0].getPointer());
	EXPECT_TRUE(tracer().specialisedPrograms[0].nonNull());

	std::string builder_out, tracer_out;
	EXPECT_FALSE(editMaterial(diffuse(LEFT, 0.9f), builder_out));
	updateTracer(tracer_out);
	EXPECT_NE(tracer_out.find("Specialised program 0 was invalidated, falling back to generic kernel."), std::string::npos) << tracer_out;
	EXPECT_TRUE(tracer().specialisedScatterKernels[0].isNull());
	EXPECT_TRUE(tracer().specialisedPrograms[0].isNull());
	EXPECT_EQ(tracer().activeScatterKernels[0].getPointer(), tracer().genericScatterKernels[0].getPointer());
	// A pass before the new build keeps the generic kernel.
	expectHalves(0.9, 0.7, 3);
	EXPECT_TRUE(tracer().specialisedScatterKernels[0].isNull());

	// A second update finds nothing more to fall back from.
	updateTracer(tracer_out);
	EXPECT_EQ(tracer_out.find("was invalidated"), std::string::npos) << tracer_out;

	buildSpecialisedPrograms();
	expectHalves(0.9, 0.7);
	EXPECT_TRUE(tracer().specialisedScatterKernels[0].nonNull());
	EXPECT_EQ(tracer().activeScatterKernels[0].getPointer(), tracer().specialisedScatterKernels[0].getPointer());
}


// The high-quality hierarchy is swapped in by the first pass after its program exists, once; an
// update of changed emitters then writes the high-quality set's records.
TEST_F(GPULiveUpdateTest, TheHighQualityBVHArrivesOnce)
{
	expectHalves(0.3, 0.7, 2);
	EXPECT_FALSE(tracer().hqBvhUploaded);
	EXPECT_EQ(printed("Uploaded high-quality BVH."), 0u);

	DontCancelCallback cancel;
	sceneBuilder().buildHighQualityBVH(harness->tasks, cancel, harness->print);
	rebuildPrograms(/*high_quality=*/true);
	const OpenCLKernel* const normal_kernel = tracer().rayTracingKernel.getPointer();
	expectHalves(0.3, 0.7);
	EXPECT_TRUE(tracer().hqBvhUploaded);
	EXPECT_NE(tracer().rayTracingKernel.getPointer(), normal_kernel);
	EXPECT_EQ(printed("Uploaded high-quality BVH."), 1u) << lines();

	// A colour edit with the emitters reported changed: the mesh objects of the set in use.
	const OpenCLPTSceneBuilder& b = sceneBuilder();
	std::string builder_out, tracer_out;
	EXPECT_FALSE(editMaterial(diffuse(RIGHT, 0.5f), builder_out, /*world_update_flags=*/2));
	updateTracer(tracer_out);
	EXPECT_TRUE(sink.errors().empty()) << lines();
	std::vector<uint8_t> objects(tracer().meshObjectsBuffer.size);
	ASSERT_EQ(objects.size(), b.hqMeshObjects.size() * sizeof(GPUMeshObject));
	tracer().meshObjectsBuffer.copyFromDevice(*tracer().commandQueue, objects.data(), objects.size());
	EXPECT_EQ(0, std::memcmp(objects.data(), b.hqMeshObjects.data(), objects.size()));

	expectHalves(0.3, 0.5);
	EXPECT_EQ(printed("Uploaded high-quality BVH."), 1u);
}


// A high-quality program without its hierarchy (never built) is not swapped in: the passes go on
// with the normal hierarchy.
TEST_F(GPULiveUpdateTest, AHighQualityProgramWithoutItsHierarchyIsNotSwappedIn)
{
	ASSERT_TRUE(sceneBuilder().hqTriangles.empty());
	rebuildPrograms(/*high_quality=*/true);
	const OpenCLKernel* const normal_kernel = tracer().rayTracingKernel.getPointer();
	expectHalves(0.3, 0.7, 2);
	EXPECT_FALSE(tracer().hqBvhUploaded);
	EXPECT_EQ(tracer().rayTracingKernel.getPointer(), normal_kernel);
	EXPECT_EQ(printed("Uploaded high-quality BVH."), 0u);
}


// The settings' render regions reach the kernels at an update, as the passes keep them: per
// region its bounds in layer pixels (image pixels clamped to the image, plus the margin) over
// the layer's size.
TEST_F(GPULiveUpdateTest, AnUpdateWritesTheRegionRectangles)
{
	world->settings.render_regions = { { 2, 3, 10, 8 }, { -5, 0, 40, 30 } };
	std::string out;
	updateTracer(out);
	const float w = (float)harness->layerWidth, h = (float)harness->layerHeight, m = (float)harness->margin;
	const float expected[8] = { (m + 2) / w, (m + 3) / h, (m + 10) / w, (m + 8) / h, m / w, m / h, (m + W) / w, (m + H) / h };
	ASSERT_EQ(tracer().regionRects.size(), 8u);
	for(int i = 0; i < 8; ++i)
		EXPECT_NEAR(tracer().regionRects[(size_t)i], expected[i], 1e-6f) << i;
	std::vector<float> device_rects(8);
	ASSERT_EQ(tracer().regionRectsBuffer.size, 32u);
	tracer().regionRectsBuffer.copyFromDevice(*tracer().commandQueue, device_rects.data(), 32);
	EXPECT_TRUE(device_rects == tracer().regionRects);

	world->settings.render_regions.clear();
	updateTracer(out);
	EXPECT_TRUE(tracer().regionRects.empty());
	EXPECT_EQ(tracer().regionRectsBuffer.size, 0u);
}


// A brighter environment of the same kind is uploaded again in place: the halves show their
// albedos times its radiance.
TEST_F(GPULiveUpdateTest, AnEnvironmentEditOfTheSameKindAppliesInPlace)
{
	expectHalves(0.3, 0.7, 2);
	world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(2.0f), 0);
	std::string builder_out, tracer_out;
	EXPECT_FALSE(updateScene(BACKGROUND, builder_out));
	EXPECT_TRUE(sceneBuilder().backgroundChanged);
	updateTracer(tracer_out);
	EXPECT_TRUE(sink.errors().empty()) << lines();
	EXPECT_EQ(tracer().envData.size(), OpenCLMicroKernelPathTracer::ENV_DATA_APERTURE_FLOATS);
	expectHalves(0.6, 1.4);
}
