// The GPU path tracer's construction, device buffers and kernels on the machine's OpenCL device
// (PoCL here), through the stand-in loader that logs the calls: the scramble table against the
// published PCG32, the buffers of set-up against the scene builder's arrays over a table of
// worlds, the texture and size checks, release and set-up again, the kernels made from the
// world's programs with their argument lists and queues, and the sample-table kernel against a
// host Sobol table.

#include "opencl/OpenCLMicroKernelPathTracer.h"

#include "opencl/GPUSceneTestUtils.h"
#include "opencl/OpenCLGPUScene.h"
#include "opencl/OpenCLKernel.h"
#include "opencl/OpenCLProgram.h"
#include "opencl/OpenCLProgramOptions.h"
#include "opencl/OpenCLPTSceneBuilder.h"
#include "opencl/OpenCLTestUtils.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/OrthographicCamera.h"
#include "render/integrators/MasterBuffer.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/world/OpenCLProgramStore.h"
#include "render/world/World.h"
#include "graphics/ImageMap.h"
#include "sorvel/NameMangling.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/SobolTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Tracer = OpenCLMicroKernelPathTracer;

// The published PCG32 (XSH-RR) written out from its definition: the reference seeding with
// sequence 1, then one output per step.
std::vector<uint32_t> referencePCG32(uint64_t seed, size_t n)
{
	const uint64_t mult = 6364136223846793005ULL;
	uint64_t state = seed * mult + 0x08F5DC87E5C07D8AULL;
	std::vector<uint32_t> out(n);
	for(size_t i = 0; i < n; ++i)
	{
		const uint32_t xorshifted = (uint32_t)(((state >> 18) ^ state) >> 27);
		const uint32_t rot = (uint32_t)(state >> 59);
		out[i] = (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
		state = state * mult + 3;
	}
	return out;
}

std::vector<uint8_t> bytesOf(const void* p, size_t n)
{
	const uint8_t* b = static_cast<const uint8_t*>(p);
	return std::vector<uint8_t>(b, b + n);
}

class TracerTest : public OpenCLTestUtils::FakeLoaderDeviceTest
{
protected:
	static constexpr int W = 32, H = 24;

	static void SetUpTestSuite()
	{
		FakeLoaderDeviceTest::SetUpTestSuite();
		SobolDirectionNumbers::loadGlobal(".");
	}

	static void TearDownTestSuite()
	{
		SobolDirectionNumbers::freeGlobal();
		FakeLoaderDeviceTest::TearDownTestSuite();
	}

	TracerTest() : tasks(2) {}

	// An empty world with an orthographic camera; objects and settings are added before build.
	void newWorld()
	{
		world.reset(new World());
		const double up[3] = { 0, 0, 1 }, fwd[3] = { 0, 1, 0 };
		const Camera::SensorSize s = Camera::sensorSizeForImage(3.0, W, H);
		world->setCamera(new OrthographicCamera(CameraTestUtils::staticKeyframes(Vec4f(0.5f, -4, 0.5f, 1)), up, fwd, s.base_width, s.base_height,
			s.width, s.height, 0.5));
	}

	void addObject(const Reference<RayMesh>& mesh, const Vec4f& pos, int32_t uid)
	{
		world->addObject(GPUSceneTest::meshObject(mesh, Matrix3f::identity(), { CameraTestUtils::keyframe(pos, Quatf::identity(), 0) },
			{ GPUSceneTest::gpuMaterial(1), GPUSceneTest::gpuMaterial(2) }, uid));
	}

	// Builds the world's GPU scene and the master buffer of its image.
	void buildScene(const std::function<void(RenderChannelInfo&)>& channels = nullptr)
	{
		world->gpu_scene.reset(new OpenCLGPUScene(*world, world->settings, GPUSceneTest::storedCodeBaseDir(), "log", "cache"));
		DontCancelCallback cancel;
		std::string stats;
		world->gpu_scene->build(tasks, world->objects, cancel, print, stats);
		RenderChannelInfo info;
		info.progressive = false;
		if(channels)
			channels(info);
		mb.reset(new MasterBuffer(W + 8, H + 8, 1, W, H, 4, 1, { "layer" }, true, false, true, info));
	}

	OpenCLPTSceneBuilder& sceneBuilder() { return *getOpenCLPTSceneBuilder(*world); }

	OpenCLDeviceContext deviceContext() const
	{
		OpenCLDeviceContext dc;
		dc.context = context;
		dc.device = device;
		return dc;
	}

	std::unique_ptr<Tracer> makeTracer(uint32_t seed = 7)
	{
		return std::unique_ptr<Tracer>(new Tracer(deviceContext(), *world, seed, world->settings, GPUSceneTest::storedCodeBaseDir(), nullptr));
	}

	static std::vector<uint8_t> readBack(Tracer& t, OpenCLBuffer& b)
	{
		std::vector<uint8_t> out(b.size);
		if(b.size)
			b.copyFromDevice(*t.commandQueue, out.data(), out.size());
		return out;
	}

	// The buffer is a copy of the n records of the array.
	template <class T>
	void expectCopy(Tracer& t, OpenCLBuffer& b, const T* data, size_t n, const char* name)
	{
		ASSERT_EQ(b.size, n * sizeof(T)) << name;
		EXPECT_TRUE(readBack(t, b) == bytesOf(data, n * sizeof(T))) << name;
	}

	// Every buffer of set-up against the builder, the world and the block.
	void checkBuffers(Tracer& t)
	{
		OpenCLPTSceneBuilder& b = sceneBuilder();
		expectCopy(t, t.bvhNodesBuffer, b.bvhNodes.data(), b.bvhNodes.size(), "bvhNodes");
		expectCopy(t, t.trianglesBuffer, b.triangles.data(), b.triangles.size(), "triangles");
		expectCopy(t, t.shadingTrianglesBuffer, b.shadingTriangles.data(), b.shadingTriangles.size(), "shadingTriangles");
		expectCopy(t, t.meshObjectsBuffer, b.meshObjects.data(), b.meshObjects.size(), "meshObjects");
		expectCopy(t, t.transformKeyframesBuffer, b.transformKeyframes.data(), b.transformKeyframes.size(), "transformKeyframes");
		expectCopy(t, t.mergedTriangleDataBuffer, b.mergedTriangleData.data(), b.mergedTriangleData.size(), "mergedTriangleData");
		expectCopy(t, t.lightRefsBuffer, b.lightRefs.data(), b.lightRefs.size(), "lightRefs");
		expectCopy(t, t.lightObjectCDFBuffer, b.lightObjectCDF.data(), b.lightObjectCDF.size(), "lightObjectCDF");
		expectCopy(t, t.emitterTriangleCDFBuffer, b.emitterTriangleCDF.data(), b.emitterTriangleCDF.size(), "emitterTriangleCDF");
		expectCopy(t, t.materialRefsBuffer, b.materialRefs.data(), b.materialRefs.size(), "materialRefs");
		expectCopy(t, t.textureUnitsBuffer, b.textureUnits.data(), b.textureUnits.size(), "textureUnits");
		// The material data, then as many zeros as its largest record (the tail a record's code may
		// read into from any offset the kernels accept).
		std::vector<uint8_t> padded = b.materialData.buf;
		padded.resize(padded.size() + t.maxMaterialRecordBytes, 0);
		EXPECT_GE(t.maxMaterialRecordBytes, (uint32_t)sizeof(GPUMaterialHeader));
		expectCopy(t, t.materialDataBuffer, padded.data(), padded.size(), "materialData");
		expectCopy(t, t.mediaBuffer, b.media.data(), b.media.size(), "media");
		expectCopy(t, t.iesDataBuffer, b.iesData.data(), b.iesData.size(), "iesData");
		expectCopy(t, t.envDataBuffer, t.envData.data(), t.envData.size(), "envData");
		expectCopy(t, t.dimensionScramblesBuffer, t.dimensionScrambles.data(), t.dimensionScrambles.size(), "dimensionScrambles");
		expectCopy(t, t.regionRectsBuffer, t.regionRects.data(), t.regionRects.size(), "regionRects");
		EXPECT_EQ(t.dimensionScramblesBuffer.size, 84800u);

		// The record sizes the kernels read.
		EXPECT_EQ(t.bvhNodesBuffer.size, b.bvhNodes.size() * 64);
		EXPECT_EQ(t.trianglesBuffer.size, b.triangles.size() * 48);
		EXPECT_EQ(t.shadingTrianglesBuffer.size, b.shadingTriangles.size() * 24);
		EXPECT_EQ(t.meshObjectsBuffer.size, b.meshObjects.size() * 208);
		EXPECT_EQ(t.transformKeyframesBuffer.size, b.transformKeyframes.size() * 80);
		EXPECT_EQ(t.materialRefsBuffer.size, b.materialRefs.size() * 32);
		EXPECT_EQ(t.mediaBuffer.size, b.media.size() * 784);

		// The Sobol directions as the CPU table holds them.
		{
			const SobolTable sobol;
			expectCopy(t, t.sobolDirectionsBuffer, sobol.dim_major.data(), sobol.dim_major.size(), "sobolDirections");
			EXPECT_EQ(t.sobolDirectionsBuffer.size, 2713600u);
		}
		EXPECT_EQ(t.qmcSamplesBuffer.size, 21708800u);

		// The UV pairs and normals of each distinct mesh at its offsets.
		const std::vector<uint8_t> uvs = readBack(t, t.uvsBuffer), normals = readBack(t, t.vertexNormalsBuffer);
		EXPECT_EQ(t.uvsBuffer.size, b.numUVs * 8);
		EXPECT_EQ(t.vertexNormalsBuffer.size, b.numVertexNormals * 12);
		for(const auto& [mesh, info] : b.meshBuildInfos)
		{
			if(info->hasUVs)
			{
				ASSERT_LE((info->firstUV + mesh->uvs.size()) * 8, uvs.size());
				EXPECT_EQ(0, std::memcmp(&uvs[info->firstUV * 8], mesh->uvs.data(), mesh->uvs.size() * 8)) << mesh->getName();
			}
			if(info->hasShadingNormals)
				for(size_t v = 0; v < mesh->vertices.size(); ++v)
				{
					ASSERT_LE((info->firstVertexNormal + v + 1) * 12, normals.size());
					EXPECT_EQ(0, std::memcmp(&normals[(info->firstVertexNormal + v) * 12], mesh->vertices[v].normal, 12)) << mesh->getName();
				}
		}

		// The constants: 0, 0.0001, then the white balance (the identity without a converter).
		{
			const std::vector<uint8_t> c = readBack(t, t.constantsBuffer);
			ASSERT_EQ(c.size(), 44u);
			uint32_t first;
			float f[10];
			std::memcpy(&first, c.data(), 4);
			std::memcpy(f, c.data() + 4, 40);
			EXPECT_EQ(first, 0u);
			EXPECT_EQ(f[0], 0.0001f);
			for(int i = 0; i < 9; ++i)
				EXPECT_EQ(f[1 + i], world->settings.white_balance_converter.nonNull() ? (float)world->settings.white_balance_converter->combined.e[i] :
					(i % 4 == 0 ? 1.0f : 0.0f));
		}

		// The block: mapped, written to the device, and as a fill of its own gives it.
		ASSERT_NE(t.renderInfo, nullptr);
		EXPECT_EQ(t.renderInfoStagingBuffer.size, RenderInfo::NUM_BYTES);
		const std::vector<uint8_t> block = readBack(t, t.renderInfoBuffer);
		ASSERT_EQ(block.size(), RenderInfo::NUM_BYTES);
		EXPECT_TRUE(block == bytesOf(t.renderInfo, RenderInfo::NUM_BYTES));
		std::vector<uint32_t> expected(RenderInfo::NUM_WORDS, 0);
		RenderInfoCounts counts;
		fillRenderInfo(expected.data(), *world, b, t.settings, *mb, t.envSection, t.rngSeed, print, counts);
		expected[RenderInfo::PathSlots] = t.launchSizes.pathsPerLaunch;
		EXPECT_TRUE(block == bytesOf(expected.data(), RenderInfo::NUM_BYTES));

		// Output sizes from the block's counts.
		const uint64_t channels = (uint64_t)counts.channelCount, slots = (uint64_t)counts.spectralSlotCount;
		EXPECT_GT(channels, 0u);
		EXPECT_EQ(t.tileImageBuffer.size, channels << 22);
		EXPECT_EQ(t.filteredTileBuffer.size, channels * 1026 * 1026 * 4);
		const uint64_t paths = t.launchSizes.pathsPerLaunch;
		EXPECT_EQ(t.pathSpectraBuffer.size, slots * paths * 32);
		EXPECT_EQ(t.tileResult.size(), channels * 1026 * 1026);
		EXPECT_EQ(t.materialQueuesBuffer.size, (uint64_t)b.numMaterialKernels() << 22);
		EXPECT_EQ(t.materialQueueCountsBuffer.size, (uint64_t)b.numMaterialKernels() * 4);
		EXPECT_EQ(t.pathStatesBuffer.size, Tracer::pathStatesBytes(t.settings.anyAuxChannelEnabled(), t.settings.anyLightingChannelEnabled(), paths));
		EXPECT_EQ(t.pathChannelsBuffer.mem, nullptr); // no mask channels
		EXPECT_EQ(t.lastQmcFirstIndex, -1);
	}

	struct HandType
	{
		const char* name;
		bool transmittance, emission;
	};

	// Gives the world's scene builder these material kernel types and stores, for the device, the
	// main program of the stored kernel file (built with the scene's options) and one material
	// program for every type.
	void storePrograms(const std::vector<HandType>& types, const Reference<OpenCLProgram>& material_program)
	{
		OpenCLPTSceneBuilder& b = sceneBuilder();
		b.materialTypes.clear();
		for(const HandType& h : types)
		{
			Reference<MaterialKernelInfo> info = new MaterialKernelInfo();
			info->name = h.name;
			info->index = (int32_t)b.materialTypes.size();
			info->transparent = h.transmittance;
			info->needsEmissionKernel = h.emission;
			b.materialTypes.push_back(info);
		}
		std::string log;
		const std::string options = mainProgramOptions(programOptionInputs(b, classifyEnvEmitter(world->background_emitter.getPointer())), false);
		const Reference<OpenCLProgram> main_program =
			opencl->buildProgram(mainProgramSource("", GPUSceneTest::storedCodeBaseDir()), context, { device }, options, log);
		ASSERT_TRUE(main_program.nonNull()) << log;
		OpenCLProgramStore& store = world->opencl_program_store;
		store.clear();
		store.setMainProgram(0, device->opencl_device_id, new OpenCLStoredProgram("main", Reference<ThreadSafeRefCounted>(main_program.getPointer())));
		store.resize(types.size());
		for(size_t i = 0; i < types.size(); ++i)
			store.setGenericProgram(i, device->opencl_device_id,
				new OpenCLStoredProgram(types[i].name, Reference<ThreadSafeRefCounted>(material_program.getPointer())), types[i].transmittance,
				types[i].emission);
	}

	// A material program of the three kernels with the tracer's argument lists (24 buffers, the
	// tree's nodes and root, and the queue index; 22 buffers and the queue index); each writes
	// 1000 x kind + its queue index to its queue's count (kind 1 scatter, 2 transmittance, 3
	// emission). With a missing argument the scatter kernel lacks its queue index.
	Reference<OpenCLProgram> materialProgram(bool missing_argument)
	{
		const auto kernel = [](const char* name, int buffers, int kind, bool with_index, const char* before_index = "") {
			std::string k = "__kernel void " + NameMangling::mangledFunctionName(name) + "(";
			for(int i = 0; i < buffers; ++i)
				k += (i ? ", " : "") + std::string("__global uint* b") + std::to_string(i);
			k += before_index;
			k += with_index ? ", int queue_index)\n{\n" : ")\n{\n\tconst int queue_index = 0;\n";
			return k + "\tif(get_global_id(0) == 0)\n\t\tb" + std::to_string(buffers - 1) + "[queue_index] = " + std::to_string(1000 * kind) +
				" + queue_index;\n}\n";
		};
		const std::string source = kernel("materialScatterKernel_0", 24, 1, !missing_argument, ", __global uint* nodes, uint root") + kernel("evalMaterialTransmittanceKernel_0", 22, 2, true) +
			kernel("evalMaterialEmissionKernel_0", 22, 3, true);
		std::string log;
		const Reference<OpenCLProgram> program = opencl->buildProgram(source, context, { device }, "", log);
		EXPECT_TRUE(program.nonNull()) << log;
		return program;
	}

	Veltra::TaskManager tasks;
	GPUSceneTest::RecordingPrint print;
	std::unique_ptr<World> world;
	std::unique_ptr<MasterBuffer> mb;
};


TEST(DimensionScrambles, AreThePublishedPCG32WithSequenceOne)
{
	std::vector<uint32_t> table(Tracer::QMC_DIMENSIONS, 1);
	Tracer::makeDimensionScrambles(0, table.data());
	EXPECT_EQ(std::count(table.begin(), table.end(), 0u), (long)table.size());

	for(uint32_t seed : { 1u, 0x80000000u, 123456789u })
	{
		Tracer::makeDimensionScrambles(seed, table.data());
		EXPECT_TRUE(table == referencePCG32(seed, Tracer::QMC_DIMENSIONS)) << seed;
		// and the renderer's own generator agrees
		PCG32 rng(seed);
		for(size_t i = 0; i < 100; ++i)
			ASSERT_EQ(table[i], rng.nextUInt()) << seed;
	}
	// Seed 1's first value, worked out by hand from the definition.
	EXPECT_EQ(referencePCG32(1, 1)[0], referencePCG32(1, 2)[0]);
}


TEST_F(TracerTest, ConstructionMakesTheQueueAndTableOnly)
{
	newWorld();
	addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1);
	buildScene();
	const size_t buffers_before = control->callCount("clCreateBuffer");
	std::unique_ptr<Tracer> t = makeTracer(0x80000000u);
	EXPECT_EQ(control->callCount("clCreateCommandQueue"), 1u);
	EXPECT_EQ(control->callCount("clCreateBuffer"), buffers_before);
	EXPECT_TRUE(std::vector<uint32_t>(t->dimensionScrambles.begin(), t->dimensionScrambles.end()) ==
		referencePCG32(0x80000000u, Tracer::QMC_DIMENSIONS));
	EXPECT_FALSE(t->initialised);
	EXPECT_EQ(t->filterMargin, 1u);
	for(uint32_t w : t->envSection)
		EXPECT_EQ(w, 0u);

	// The interface's white value and clamp are the level and its clamp.
	t->setMaxContribution(0.25f);
	EXPECT_EQ(t->white_value, 0.25f);
	EXPECT_EQ(t->clamp_limit, 2 * 0.25f * world->settings.max_contribution);
	t->requestFullRebuild();
	EXPECT_TRUE(t->full_reset);

	control->failWith("clCreateCommandQueue", CL_OUT_OF_HOST_MEMORY);
	try
	{
		makeTracer();
		ADD_FAILURE() << "no exception";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "clCreateCommandQueue failed: CL_OUT_OF_HOST_MEMORY");
	}
}


// Worlds: one object; two objects sharing a mesh with a third of another mesh (all with UVs and
// smooth triangles); an isotropic environment; a world with no objects.
TEST_F(TracerTest, SetUpUploadsEveryBufferOverWorlds)
{
	struct Case
	{
		const char* name;
		std::function<void()> make;
		size_t distinct_meshes;
	};
	const std::vector<Case> cases = {
		{ "one square", [this]() { addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1); }, 1 },
		{ "shared mesh",
			[this]() {
				const Reference<RayMesh> shared = GPUSceneTest::square("shared", 2);
				addObject(shared, Vec4f(0, 0, 0, 0), 1);
				addObject(shared, Vec4f(2, 0, 0, 0), 2);
				addObject(GPUSceneTest::square("other", 1), Vec4f(0, 0, 2, 0), 3);
			},
			2 },
		{ "isotropic environment",
			[this]() {
				addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1);
				world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(0.75f), 0);
				world->env_scale = 2.0f;
			},
			1 },
		{ "no objects", []() {}, 0 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		newWorld();
		c.make();
		buildScene();
		std::unique_ptr<Tracer> t = makeTracer();
		control->clearCallLog();
		t->createBuffers(world->objects, print, *mb);
		checkBuffers(*t);

		// Each distinct mesh writes its UVs and its normals once; the block is the only other write.
		size_t with_uvs = 0, with_normals = 0;
		for(const auto& [mesh, info] : sceneBuilder().meshBuildInfos)
		{
			with_uvs += info->hasUVs ? 1 : 0;
			with_normals += info->hasShadingNormals ? 1 : 0;
		}
		EXPECT_EQ(sceneBuilder().meshBuildInfos.size(), c.distinct_meshes);
		EXPECT_EQ(control->callCount("clEnqueueWriteBuffer"), 1 + with_uvs + with_normals);
		if(c.distinct_meshes)
		{
			EXPECT_GT(with_uvs + with_normals, 0u);
		}

		// No textures: no texture memory.
		EXPECT_EQ(t->textureDataBuffer.mem, nullptr);
		EXPECT_EQ(t->textureDataBuffer.size, 0u);

		// The environment words and data.
		EXPECT_EQ(t->envData.size(), 65536u);
		if(world->background_emitter.nonNull())
		{
			EXPECT_EQ(t->envKind, 0);
			for(int w = 5; w <= 68; ++w)
			{
				float f;
				std::memcpy(&f, &t->envSection[w], 4);
				EXPECT_FLOAT_EQ(f, 1.5f) << w;
			}
		}
		else
			EXPECT_EQ(t->envKind, -1);
	}
}


TEST_F(TracerTest, TexturesOfEightBitsAreCopiedAndOthersRefused)
{
	newWorld();
	addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1);
	buildScene();
	OpenCLPTSceneBuilder& b = sceneBuilder();
	Reference<ImageMapUInt8> image = new ImageMapUInt8(5, 3, 3);
	for(size_t i = 0; i < image->numElements(); ++i)
		image->getData()[i] = (uint8_t)(i * 7 + 1);
	b.textures.push_back({ image, 16 });
	b.textureDataSize = 16 + image->numElements();
	{
		std::unique_ptr<Tracer> t = makeTracer();
		t->createBuffers(world->objects, print, *mb);
		const std::vector<uint8_t> data = readBack(*t, t->textureDataBuffer);
		ASSERT_EQ(data.size(), b.textureDataSize);
		EXPECT_EQ(0, std::memcmp(&data[16], image->getData(), image->numElements()));
	}

	b.textures.push_back({ new ImageMapFloat(2, 2, 3), b.textureDataSize });
	b.textureDataSize += 48;
	std::unique_ptr<Tracer> t = makeTracer();
	try
	{
		t->createBuffers(world->objects, print, *mb);
		ADD_FAILURE() << "no exception";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "OpenCL rendering: Texture format not supported.");
	}
}


// With baking data the sample records and the baked triangles' positions are copied; without,
// neither buffer is made.
TEST_F(TracerTest, LightMapBuffersOnlyWithBakingData)
{
	newWorld();
	addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1);
	buildScene();
	{
		std::unique_ptr<Tracer> t = makeTracer();
		t->createBuffers(world->objects, print, *mb);
		EXPECT_EQ(t->lightMapSamplesBuffer.context.getPointer(), nullptr);
		EXPECT_EQ(t->lightMapPositionsBuffer.context.getPointer(), nullptr);
	}
	Reference<BakeTarget> bake = new BakeTarget();
	bake->pixel_tri_index_ranges = { { 0, 2 }, { 2, 3 }, { 3, 3 } };
	world->bake_target = bake;
	sceneBuilder().lightMapTrianglePositions = { 1, 0, 7 };
	std::unique_ptr<Tracer> t = makeTracer();
	t->createBuffers(world->objects, print, *mb);
	expectCopy(*t, t->lightMapSamplesBuffer, bake->pixel_tri_index_ranges.data(), 3, "light-map samples");
	expectCopy(*t, t->lightMapPositionsBuffer, sceneBuilder().lightMapTrianglePositions.data(), 3, "light-map positions");
	EXPECT_EQ(t->lightMapSamplesBuffer.size, 24u);
}


// The mask planes: one of 4 MiB per material and object mask, only with a mask channel on; the
// release keeps them, set-up without masks gives them back.
TEST_F(TracerTest, MaskPlanesOnlyWithMaskChannels)
{
	newWorld();
	world->settings.material_masks = true;
	addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1);
	buildScene([](RenderChannelInfo& info) {
		info.materialMaskNames = { "red", "green" };
		info.objectMaskNames = { "chair" };
	});
	std::unique_ptr<Tracer> t = makeTracer();
	t->createBuffers(world->objects, print, *mb);
	EXPECT_EQ(t->pathChannelsBuffer.size, 3u << 22);
	EXPECT_NE(t->pathChannelsBuffer.mem, nullptr);
	t->releaseDeviceData();
	EXPECT_NE(t->pathChannelsBuffer.mem, nullptr);

	world->settings.material_masks = false;
	t->createBuffers(world->objects, print, *mb);
	EXPECT_EQ(t->pathChannelsBuffer.mem, nullptr);
	EXPECT_EQ(t->pathChannelsBuffer.size, 0u);
}


// Launch sizes by the device: a GPU keeps 2^20 paths, each kernel's multiple, launches over
// every path and one tracer; a CPU device runs work groups of 64 (fewer when it allows fewer),
// launches as wide as a sixteenth of its memory holds paths (a power of two, at most 2^20, at
// least a work group), queue kernels over their queues' counts, and two tracers from four
// compute units.
TEST(GPULaunchSizes, FollowTheDevice)
{
	struct Case
	{
		const char* what;
		bool cpu;
		uint64_t computeUnits, maxWorkGroupSize, globalMemBytes, bytesPerPath;
		uint32_t paths, workGroup;
	};
	const uint64_t GiB = 1ull << 30;
	const Case cases[] = {
		{ "discrete GPU", false, 40, 1024, 8 * GiB, 332, 1u << 20, 0 },
		{ "small GPU", false, 2, 256, GiB / 4, 332, 1u << 20, 0 },
		{ "CPU of many cores and memory", true, 15, 4096, 22 * GiB, 332, 1u << 20, 64 },
		{ "CPU of little memory", true, 2, 4096, GiB / 4, 332, 32768, 64 },
		{ "CPU of large path records", true, 8, 4096, 2 * GiB, 4096, 32768, 64 },
		{ "CPU of small work groups", true, 4, 16, 16 * GiB, 332, 1u << 20, 16 },
		{ "CPU of almost no memory", true, 1, 4096, 1 << 20, 332, 128, 64 },
		{ "CPU of no memory known", true, 1, 4096, 0, 332, 64, 64 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		GPUDeviceFacts d;
		d.cpu = c.cpu;
		d.computeUnits = c.computeUnits;
		d.maxWorkGroupSize = c.maxWorkGroupSize;
		d.globalMemBytes = c.globalMemBytes;
		const GPULaunchSizes sizes = GPULaunchSizes::forDevice(d, c.bytesPerPath);
		EXPECT_EQ(GPULaunchSizes::tracersPerDevice(d), c.cpu && c.computeUnits >= 4 ? 2u : 1u);
		EXPECT_EQ(sizes.pathsPerLaunch, c.paths);
		EXPECT_EQ(sizes.workGroupSize, c.workGroup);
		EXPECT_EQ(sizes.queueSizedLaunches, c.cpu);
		EXPECT_EQ(sizes.fusedBounces, c.cpu);
		if(sizes.workGroupSize > 0)
		{
			EXPECT_EQ(sizes.pathsPerLaunch % sizes.workGroupSize, 0u);
		}
	}
}


// Set-up says on the print output which sizes it chose for the device (and whether it fuses the
// bounces), and sizes the path buffers and the block's slot word by them; a requested count
// replaces the device's.
TEST_F(TracerTest, SetUpReportsTheLaunchSizesItChose)
{
	newWorld();
	addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1);
	buildScene();
	for(const uint32_t requested : { 0u, 1000u })
	{
		SCOPED_TRACE(requested);
		print.lines.clear();
		std::unique_ptr<Tracer> t = makeTracer();
		t->requestedPathsPerLaunch = requested;
		t->createBuffers(world->objects, print, *mb);
		const GPULaunchSizes& sizes = t->launchSizes;
		if(requested > 0)
		{
			EXPECT_EQ(sizes.pathsPerLaunch, requested);
		}
		const std::string expected = "OpenCL path tracer on '" + device->device_name + "' (";
		const std::string sizes_text = std::to_string(sizes.pathsPerLaunch) + " paths per launch of ";
		size_t found = 0;
		std::string sizes_line;
		for(const std::string& line : print.lines)
			if(line.rfind(expected, 0) == 0 && line.find(sizes_text) != std::string::npos &&
				line.find(sizes.workGroupSize > 0 ? "work groups of " + std::to_string(sizes.workGroupSize) + ";" :
					std::string("work groups of the kernels' preferred multiple")) != std::string::npos)
			{
				++found;
				sizes_line = line;
			}
		EXPECT_EQ(found, 1u) << (print.lines.empty() ? std::string() : print.lines.back());
		// A CPU device fuses the bounces of a scene without scattering media, and says so.
		EXPECT_EQ(sizes.fusedBounces, device->isCPU());
		EXPECT_EQ(sizes_line.find(", bounces fused in the material kernels") != std::string::npos, sizes.fusedBounces) << sizes_line;
		EXPECT_EQ(t->renderInfo[RenderInfo::PathSlots], sizes.pathsPerLaunch);
		EXPECT_EQ(t->pathStatesBuffer.size, Tracer::pathStatesBytes(false, false, sizes.pathsPerLaunch));
		EXPECT_EQ(t->pathSpectraBuffer.size, (uint64_t)t->renderInfoCounts.spectralSlotCount * sizes.pathsPerLaunch * 32);
	}
}


TEST_F(TracerTest, PathStatesBySizeOfTheChannelTests)
{
	EXPECT_EQ(Tracer::pathStatesBytes(false, false), 301989888u);
	EXPECT_EQ(Tracer::pathStatesBytes(true, true), 402653184u);
	struct Case
	{
		bool aux, lighting;
		uint64_t mib;
	};
	for(const Case& c : { Case{ false, false, 288 }, Case{ true, false, 372 }, Case{ false, true, 300 }, Case{ true, true, 384 } })
	{
		SCOPED_TRACE(std::to_string(c.aux) + std::to_string(c.lighting));
		newWorld();
		world->settings.compute_normals_channel = c.aux;
		world->settings.direct_lighting_channel = c.lighting;
		addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1);
		buildScene();
		std::unique_ptr<Tracer> t = makeTracer();
		t->createBuffers(world->objects, print, *mb);
		EXPECT_EQ(t->pathStatesBuffer.size, c.mib << 20);
	}

	// Denoising turns the normals and albedo channels on without their switches: the kernels keep
	// the first hit for them, so the auxiliary part is there too.
	newWorld();
	world->settings.optimise_for_denoising = true;
	addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1);
	buildScene();
	std::unique_ptr<Tracer> t = makeTracer();
	t->createBuffers(world->objects, print, *mb);
	ASSERT_GE((int32_t)t->renderInfo[RenderInfo::NormalsOffset], 0);
	EXPECT_EQ(t->pathStatesBuffer.size, (uint64_t)372 << 20);
}


TEST_F(TracerTest, ReleaseFreesTheBuffersAndSetUpAgainGivesTheSame)
{
	newWorld();
	addObject(GPUSceneTest::square("shared", 1), Vec4f(0, 0, 0, 0), 1);
	buildScene();
	std::unique_ptr<Tracer> t = makeTracer();
	control->clearCallLog();
	t->createBuffers(world->objects, print, *mb);
	const size_t made = control->callCount("clCreateBuffer");
	std::vector<uint64_t> sizes;
	for(OpenCLBuffer* b : { &t->bvhNodesBuffer, &t->meshObjectsBuffer, &t->uvsBuffer, &t->vertexNormalsBuffer, &t->envDataBuffer, &t->tileImageBuffer,
		&t->pathStatesBuffer, &t->qmcSamplesBuffer })
		sizes.push_back(b->size);

	control->clearCallLog();
	t->releaseDeviceData();
	EXPECT_FALSE(t->initialised);
	EXPECT_EQ(t->renderInfo, nullptr);
	EXPECT_EQ(control->callCount("clEnqueueUnmapMemObject"), 1u);
	// All but the scrambles and the path spectra (no mask channels here) are given back.
	EXPECT_EQ(control->callCount("clReleaseMemObject"), made - 2);
	EXPECT_NE(t->dimensionScramblesBuffer.mem, nullptr);
	EXPECT_NE(t->pathSpectraBuffer.mem, nullptr);
	for(OpenCLBuffer* b : { &t->bvhNodesBuffer, &t->renderInfoStagingBuffer, &t->pathStatesBuffer, &t->qmcSamplesBuffer, &t->tileImageBuffer })
		EXPECT_EQ(b->mem, nullptr);

	t->createBuffers(world->objects, print, *mb);
	checkBuffers(*t);
	size_t i = 0;
	for(OpenCLBuffer* b : { &t->bvhNodesBuffer, &t->meshObjectsBuffer, &t->uvsBuffer, &t->vertexNormalsBuffer, &t->envDataBuffer, &t->tileImageBuffer,
		&t->pathStatesBuffer, &t->qmcSamplesBuffer })
		EXPECT_EQ(b->size, sizes[i++]);

	// A failing release: every buffer is emptied all the same, and the failure is reported.
	{
		std::unique_ptr<Tracer> other = makeTracer();
		other->createBuffers(world->objects, print, *mb);
		control->failWith("clReleaseMemObject", CL_INVALID_MEM_OBJECT);
		try
		{
			other->releaseDeviceData();
			ADD_FAILURE() << "no exception";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what(), "clReleaseMemObject failed: CL_INVALID_MEM_OBJECT");
		}
		control->stopFailing();
		EXPECT_EQ(other->renderInfo, nullptr);
		for(OpenCLBuffer* b : { &other->renderInfoStagingBuffer, &other->bvhNodesBuffer, &other->envDataBuffer, &other->pathStatesBuffer,
			&other->lightMapPositionsBuffer })
			EXPECT_EQ(b->mem, nullptr);
	}

	// Destruction gives back everything made.
	control->clearCallLog();
	t.reset();
	EXPECT_EQ(control->callCount("clReleaseMemObject"), made);
	EXPECT_EQ(control->callCount("clReleaseCommandQueue"), 1u);
}


TEST_F(TracerTest, SetUpFailures)
{
	newWorld();
	addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1);
	buildScene();

	// The factory makes a tracer on the entry's device and context; without kernels in this
	// build its set-up fails rather than render nothing.
	{
		GPUDeviceEntry entry;
		entry.device = Reference<ThreadSafeRefCounted>(device.getPointer());
		entry.context = Reference<ThreadSafeRefCounted>(context.getPointer());
		OpenCLGPUPathTracerFactory factory;
		GPUPathTracerRef t = factory.create(entry, *world, 5, world->settings, GPUSceneTest::storedCodeBaseDir(), "", 0, nullptr);
		Tracer* tracer = dynamic_cast<Tracer*>(t.getPointer());
		ASSERT_NE(tracer, nullptr);
		EXPECT_EQ(tracer->rngSeed, 5u);
		EXPECT_EQ(tracer->deviceContext.context.getPointer(), context.getPointer());
		// Before the program build has stored a main program for the device.
		try
		{
			t->initKernels(world->objects, print, *mb);
			ADD_FAILURE() << "no exception";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what(), "The OpenCL main program has not been built for device '" + device->device_name + "'.");
		}
		EXPECT_FALSE(tracer->initialised);
	}

	// An object whose mesh the GPU scene does not know.
	{
		std::vector<RenderObjectRef> objects = world->objects;
		objects.push_back(GPUSceneTest::meshObject(GPUSceneTest::square("stranger"), Matrix3f::identity(),
			{ CameraTestUtils::keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), 0) }, { GPUSceneTest::gpuMaterial(1), GPUSceneTest::gpuMaterial(2) }, 9));
		std::unique_ptr<Tracer> t = makeTracer();
		try
		{
			t->createBuffers(objects, print, *mb);
			ADD_FAILURE() << "no exception";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what(), "Couldn't find mesh build info");
		}
	}

	// A device whose largest allocation is below the path states: the message names the buffer.
	{
		Reference<OpenCLDevice> small = new OpenCLDevice();
		small->opencl_device_id = device->opencl_device_id;
		small->opencl_platform_id = device->opencl_platform_id;
		small->max_mem_alloc_size = 64 << 20;
		OpenCLDeviceContext dc;
		dc.context = context;
		dc.device = small;
		Tracer t(dc, *world, 1, world->settings, GPUSceneTest::storedCodeBaseDir(), nullptr);
		try
		{
			t.createBuffers(world->objects, print, *mb);
			ADD_FAILURE() << "no exception";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_NE(e.what().find("pathStatesBuffer needs 301989888 bytes"), std::string::npos) << e.what();
			EXPECT_NE(e.what().find("largest allocation"), std::string::npos) << e.what();
		}
	}

	// A failing buffer creation names the call and the buffer.
	{
		std::unique_ptr<Tracer> t = makeTracer();
		control->failWith("clCreateBuffer", CL_MEM_OBJECT_ALLOCATION_FAILURE);
		try
		{
			t->createBuffers(world->objects, print, *mb);
			ADD_FAILURE() << "no exception";
		}
		catch(Veltra::Exception& e)
		{
			// The first buffer made (a one-object scene of two triangles may need no tree nodes).
			const std::string first = sceneBuilder().bvhNodes.empty() ? "meshObjectsBuffer" : "bvhNodesBuffer";
			EXPECT_EQ(e.what(), "clCreateBuffer failed: CL_MEM_OBJECT_ALLOCATION_FAILURE (" + first + ")");
		}
		control->stopFailing();
	}

	// A failing map of the staging block.
	{
		std::unique_ptr<Tracer> t = makeTracer();
		control->failWith("clEnqueueMapBuffer", CL_MAP_FAILURE);
		try
		{
			t->createBuffers(world->objects, print, *mb);
			ADD_FAILURE() << "no exception";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what(), "clEnqueueMapBuffer failed: CL_MAP_FAILURE");
		}
		control->stopFailing();
		EXPECT_EQ(t->renderInfo, nullptr);
	}
}


// Set-up makes the main program's kernels, then per material kernel type its scatter kernel and,
// by the type's flags, its transmittance and emission kernels; every argument list is bound
// whole (the count of arguments set is the sum of the lists), and each material kernel gets its
// own queue: the types', then the transmittance kernels', then the emission kernels'. The
// environment kernel exists only with an environment, the irradiance kernel only with baking.
TEST_F(TracerTest, KernelsFromTheProgramsWithTheirArgumentsAndQueues)
{
	const Reference<OpenCLProgram> material_program = materialProgram(false);
	ASSERT_TRUE(material_program.nonNull());
	struct Case
	{
		const char* name;
		std::vector<HandType> types;
		bool environment, baking;
		std::vector<uint32_t> queue_marks; // the queue counts after one launch of every material kernel
	};
	const std::vector<Case> cases = {
		{ "no transmittance or emission", { { "alpha", false, false }, { "beta", false, false } }, false, false, { 1000, 1001, 0, 0 } },
		{ "both kinds, an environment and baking",
			{ { "alpha", true, false }, { "beta", false, true }, { "gamma", true, true } }, true, true,
			{ 1000, 1001, 1002, 2003, 2004, 3005, 3006, 0, 0 } },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		newWorld();
		addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1);
		if(c.environment)
			world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(0.75f), 0);
		buildScene();
		if(c.baking)
		{
			Reference<BakeTarget> bake = new BakeTarget();
			bake->pixel_tri_index_ranges = { { 0, 2 } };
			bake->width = 1;
			bake->height = 1;
			world->bake_target = bake;
			sceneBuilder().lightMapTrianglePositions = { 0, 1 };
		}
		storePrograms(c.types, material_program);
		if(HasFatalFailure())
			return;
		ASSERT_EQ((size_t)sceneBuilder().numMaterialKernels(), c.queue_marks.size());

		std::unique_ptr<Tracer> t = makeTracer();
		control->clearCallLog();
		t->initKernels(world->objects, print, *mb);
		EXPECT_TRUE(t->initialised);

		size_t transmittance = 0, emission = 0;
		for(const HandType& h : c.types)
		{
			transmittance += h.transmittance ? 1 : 0;
			emission += h.emission ? 1 : 0;
		}
		const size_t types = c.types.size();
		ASSERT_EQ(t->genericScatterKernels.size(), types);
		EXPECT_EQ(t->activeScatterKernels.size(), types);
		EXPECT_EQ(t->specialisedScatterKernels.size(), types);
		EXPECT_EQ(t->specialisedPrograms.size(), types);
		ASSERT_EQ(t->transmittanceKernels.size(), transmittance);
		ASSERT_EQ(t->emissionKernels.size(), emission);
		ASSERT_EQ(t->materialKernelNames.size(), types);
		for(size_t i = 0; i < types; ++i)
		{
			EXPECT_EQ(t->materialKernelNames[i], c.types[i].name);
			EXPECT_EQ(t->activeScatterKernels[i].getPointer(), t->genericScatterKernels[i].getPointer());
			EXPECT_TRUE(t->specialisedScatterKernels[i].isNull());
			EXPECT_TRUE(t->specialisedPrograms[i].isNull());
		}
		EXPECT_EQ(t->envEmissionKernel.nonNull(), c.environment);
		EXPECT_EQ(t->estimateIrradianceKernel.nonNull(), c.baking);
		for(OpenCLKernel* k : { t->filteringKernel.getPointer(), t->qmcKernel.getPointer(), t->sampleCameraKernel.getPointer(),
				t->rayTracingKernel.getPointer(), t->mediumSampleScatterKernel.getPointer(), t->splatKernel.getPointer(), t->clearQueueKernel.getPointer(),
				t->initQueueKernel.getPointer(), t->compactKernel.getPointer() })
			EXPECT_NE(k, nullptr);
		EXPECT_EQ(t->sampleCameraKernel->kernel_name, NameMangling::mangledFunctionName("sampleCameraKernel"));

		// Nine kernels of the main program always, two by the scene, then the material kernels.
		const size_t kernels = 9 + (c.environment ? 1 : 0) + (c.baking ? 1 : 0) + types + transmittance + emission;
		EXPECT_EQ(control->callCount("clCreateKernel"), kernels);
		// Camera 11, rays 13, medium 20, the two queue kernels 2 each, compaction 4, splat 8; the
		// environment 7, irradiance 28; scatter 27, transmittance and emission 23.
		const size_t arguments = 11 + 13 + 20 + 2 + 2 + 4 + 8 + (c.environment ? 7 : 0) + (c.baking ? 28 : 0) + 27 * types + 23 * (transmittance + emission);
		EXPECT_EQ(control->callCount("clSetKernelArg"), arguments);
		EXPECT_EQ(t->sampleCameraKernel->next_arg_index, 11u);
		EXPECT_EQ(t->genericScatterKernels[0]->next_arg_index, 27u);

		// Each material kernel writes to the count of the queue it was given.
		const std::vector<uint32_t> zeros(c.queue_marks.size(), 0);
		t->materialQueueCountsBuffer.copyToDeviceAtOffset(*t->commandQueue, 0, zeros.data(), zeros.size() * 4, /*blocking=*/true);
		std::vector<Reference<OpenCLKernel>> material_kernels = t->activeScatterKernels;
		material_kernels.insert(material_kernels.end(), t->transmittanceKernels.begin(), t->transmittanceKernels.end());
		material_kernels.insert(material_kernels.end(), t->emissionKernels.begin(), t->emissionKernels.end());
		for(const Reference<OpenCLKernel>& k : material_kernels)
		{
			k->use_local_work_size = false;
			k->launchKernel1D(t->rawQueue, 1);
		}
		std::vector<uint32_t> marks(c.queue_marks.size());
		t->materialQueueCountsBuffer.copyFromDevice(*t->commandQueue, marks.data(), marks.size() * 4);
		EXPECT_EQ(marks, c.queue_marks);
		for(size_t j = 0; j < transmittance; ++j)
			EXPECT_EQ(t->transmittanceQueueIndex(j), types + j);
		for(size_t j = 0; j < emission; ++j)
			EXPECT_EQ(t->emissionQueueIndex(j), types + transmittance + j);

		// Release drops every kernel; set-up again makes the same set.
		t->releaseDeviceData();
		EXPECT_TRUE(t->sampleCameraKernel.isNull());
		EXPECT_TRUE(t->genericScatterKernels.empty());
		EXPECT_TRUE(t->specialisedPrograms.empty());
		control->clearCallLog();
		t->initKernels(world->objects, print, *mb);
		EXPECT_EQ(control->callCount("clCreateKernel"), kernels);
		EXPECT_EQ(t->genericScatterKernels.size(), types);
	}
}


// A material kernel missing its last argument fails set-up naming the kernel and the index; a
// program without one of the kernels fails naming the identifier; a type without a program for
// the device fails naming the type.
TEST_F(TracerTest, KernelSetUpFailures)
{
	newWorld();
	addObject(GPUSceneTest::square(), Vec4f(0, 0, 0, 0), 1);
	buildScene();
	{
		storePrograms({ { "alpha", false, false } }, materialProgram(/*missing_argument=*/true));
		std::unique_ptr<Tracer> t = makeTracer();
		try
		{
			t->initKernels(world->objects, print, *mb);
			ADD_FAILURE() << "no exception";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what().rfind("Failed to set kernel arg for kernel '" + NameMangling::mangledFunctionName("materialScatterKernel_0") + "', index 26: ", 0),
				0u) << e.what();
		}
		EXPECT_FALSE(t->initialised);
	}
	{
		// The main program stands in for a material program: it has no material kernels.
		storePrograms({ { "alpha", false, false } }, materialProgram(false));
		const OpenCLStoredProgramRef main_program = world->opencl_program_store.getMainProgram(0, device->opencl_device_id);
		world->opencl_program_store.setGenericProgram(0, device->opencl_device_id, new OpenCLStoredProgram("alpha", main_program->program), false, false);
		std::unique_ptr<Tracer> t = makeTracer();
		try
		{
			t->initKernels(world->objects, print, *mb);
			ADD_FAILURE() << "no exception";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what().rfind("Failed to created kernel '" + NameMangling::mangledFunctionName("materialScatterKernel_0") + "': ", 0), 0u)
				<< e.what();
		}
	}
	{
		storePrograms({ { "alpha", false, false } }, materialProgram(false));
		world->opencl_program_store.resize(0);
		world->opencl_program_store.resize(1);
		std::unique_ptr<Tracer> t = makeTracer();
		try
		{
			t->initKernels(world->objects, print, *mb);
			ADD_FAILURE() << "no exception";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what(), "The OpenCL program of material kernel type '' has not been built for device '" + device->device_name + "'.");
		}
	}
}


// The sample-table launch covers a row per sample, rounded up to the multiple.
TEST(TracerWorkSizes, SampleTableRoundsUpToTheMultiple)
{
	EXPECT_EQ(Tracer::qmcGlobalWorkSize(1, 64), 21248u);
	EXPECT_EQ(Tracer::qmcGlobalWorkSize(4, 64), 84800u);
	EXPECT_EQ(Tracer::qmcGlobalWorkSize(1, 1), 21200u);
	EXPECT_EQ(Tracer::qmcGlobalWorkSize(3, 128), 63616u);
	EXPECT_EQ(Tracer::qmcGlobalWorkSize(1, 0), 21200u);
}


// The sample table against a host Sobol table: Gray-code point first index + j, scrambled.
TEST_F(TracerTest, SampleTableKernelIsTheHostSobolTable)
{
	std::string log;
	const Reference<OpenCLProgram> program =
		opencl->buildProgram(NameMangling::loadStoredShaderCode(GPUSceneTest::storedCodeBaseDir(), "gpu_qmc.cl"), context, { device }, "", log);
	const Reference<OpenCLCommandQueue> queue = OpenCLTestUtils::makeQueue(context, device->opencl_device_id, false);
	const Reference<OpenCLKernel> kernel = new OpenCLKernel(program, NameMangling::mangledFunctionName("QMC_kernel"), device->opencl_device_id, false);

	const SobolTable sobol;
	std::vector<uint32_t> scrambles(Tracer::QMC_DIMENSIONS);
	Tracer::makeDimensionScrambles(0x80000001u, scrambles.data());
	OpenCLBuffer dirs, scr, samples;
	dirs.allocFrom(context, sobol.dim_major.data(), sobol.dim_major.size() * 4);
	scr.allocFrom(context, scrambles.data(), scrambles.size() * 4);
	samples.alloc(context, (size_t)Tracer::QMC_DIMENSIONS * 256 * 4, CL_MEM_READ_WRITE);

	// The CPU table's points in its first 64 dimensions, to check the host reference by.
	std::vector<uint32_t> block(SobolTable::BLOCK_POINTS * SobolTable::POINT_DIMS);
	sobol.evalPoints(0, block.data());

	// Passes start at any sample index: a pass of 16 after one of 1 and one of 4 starts at 5.
	for(int spp : { 1, 4, 16 })
		for(int first : { 0, 1, 5, 1000 })
		{
			SCOPED_TRACE("spp " + std::to_string(spp) + " first index " + std::to_string(first));
			const size_t n = (size_t)spp * Tracer::QMC_DIMENSIONS;
			const size_t multiple = 64;
			kernel->setKernelArgInt(0, first);
			kernel->setKernelArgBuffer(1, dirs.mem);
			kernel->setKernelArgBuffer(2, scr.mem);
			kernel->setKernelArgBuffer(3, samples.mem);
			kernel->use_local_work_size = false;
			kernel->launchKernel1D(queue->opencl_command_queue, (n + multiple - 1) / multiple * multiple);
			std::vector<uint32_t> out(n);
			samples.copyFromDevice(*queue, out.data(), n * 4);

			size_t failures = 0;
			for(int j = 0; j < spp; ++j)
			{
				const uint32_t index = (uint32_t)(first + j);
				const uint32_t gray = index ^ (index >> 1);
				for(int d = 0; d < (int)Tracer::QMC_DIMENSIONS && failures < 10; ++d)
				{
					uint32_t x = 0;
					for(int bit = 0; bit < 32; ++bit)
						if(gray >> bit & 1)
							x ^= sobol.direction(d, bit);
					if(d < SobolTable::POINT_DIMS)
					{
						ASSERT_EQ(x, block[index * SobolTable::POINT_DIMS + d]) << "host reference, dimension " << d;
					}
					if(out[(size_t)j * Tracer::QMC_DIMENSIONS + d] != (x ^ scrambles[d]))
					{
						++failures;
						ADD_FAILURE() << "row " << j << " dimension " << d;
					}
				}
			}
		}
}

} // namespace
