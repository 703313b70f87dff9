// Scene edits during a GPU render through the local driver on the machine's OpenCL device (PoCL
// here), against the same edits during a CPU render. The scene: an orthographic view of a wall
// of two diffuse halves under a uniform background, so each half shows its albedo times the
// background and the pictures of the two renders must agree half by half after every edit.

#include "render/drivers/NonNetworkDriver.h"

#include "render/drivers/LocalDriverTestUtils.h"
#include "render/drivers/LiveUpdateMessages.h"
#include "render/drivers/NonNetworkDriverMessages.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk/RenderBuffer.h"
#include "render/loader/LoaderTestUtils.h"
#include "opencl/OpenCL.h"
#include "opencl/OpenCLGPUScene.h"
#include "opencl/OpenCLTestUtils.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace LocalDriverTest;
using Veltra::SceneNodeRenderSettings;

namespace
{

constexpr int W = 16, H = 12;
constexpr double SPP = 64; // samples per pixel of a measured picture

// Waits until the condition holds. Program builds on a loaded machine can take minutes: the
// bound only keeps a broken run from hanging.
bool waitLong(const std::function<bool()>& condition)
{
	for(int i = 0; i < 600; ++i)
	{
		if(condition())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
	}
	return condition();
}

Reference<Veltra::SceneNodeMaterial> wallMaterial(const std::string& name, double albedo, bool oren_nayar = false)
{
	if(!oren_nayar)
		return LoaderTest::diffuseNode(name, LoaderTest::rgbParam(albedo, albedo, albedo));
	// Without roughness Oren-Nayar is Lambertian: the same picture from another kernel type.
	Reference<Veltra::OrenNayarMaterial> m = new Veltra::OrenNayarMaterial();
	m->albedo = LoaderTest::rgbParam(albedo, albedo, albedo);
	m->sigma = new Veltra::ConstantWavelengthIndependentParam(0.0);
	Reference<Veltra::SceneNodeMaterial> node = new Veltra::SceneNodeMaterial(m);
	node->setName(name);
	return node;
}

// The wall at z = -1 facing the camera (at the origin, looking down -z), split at x = 0 between
// pixel columns 7 and 8: material 'left' on x < 0, 'right' on x > 0. The background emits 1.
// The picture is width x height pixels; the left albedo is left_albedo.
Reference<Veltra::SceneNodeRoot> wallScene(bool gpu, bool high_quality_bvh, Reference<Veltra::SceneNodeMaterial>& left,
	Reference<Veltra::SceneNodeMaterial>& right, int width = W, int height = H, double left_albedo = 0.3)
{
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<SceneNodeRenderSettings> s = SceneNodeRenderSettings::getDefaults();
	s->width.set(width);
	s->height.set(height);
	s->super_sample_factor.set(1);
	s->metropolis.set(false);
	s->bidirectional.set(false);
	s->max_depth.set(4);
	s->gpu_max_depth.set(4);
	s->gpu.set(gpu);
	s->cpu_bucketed_rendering.set(true); // both renders book whole passes
	s->allow_high_quality_bvh.set(high_quality_bvh);
	root->addNode(s);

	Reference<Veltra::SceneNodeCamera> c = DriverTest::orthographicCameraDownZ();
	root->addNode(c);
	root->addNode(new Veltra::SceneNodeTonemapping());

	Reference<Veltra::SceneNodeBackgroundSettings> background = new Veltra::SceneNodeBackgroundSettings();
	Reference<Veltra::DiffuseMaterial> sky = new Veltra::DiffuseMaterial();
	sky->base_emission = LoaderTest::rgbParam(1, 1, 1);
	background->background_material = sky;
	root->addNode(background);

	left = wallMaterial("left", left_albedo);
	right = wallMaterial("right", 0.7);
	const float e = 100;
	for(int half = 0; half < 2; ++half)
	{
		const float x0 = half == 0 ? -e : 0, x1 = half == 0 ? 0 : e;
		Veltra::MeshRef mesh = new Veltra::Mesh();
		mesh->addVertex(Veltra::Mesh::Vec3f{ x0, -e, -1 }, Veltra::Mesh::Vec3f{ 0, 0, 1 });
		mesh->addVertex(Veltra::Mesh::Vec3f{ x1, -e, -1 }, Veltra::Mesh::Vec3f{ 0, 0, 1 });
		mesh->addVertex(Veltra::Mesh::Vec3f{ x1, e, -1 }, Veltra::Mesh::Vec3f{ 0, 0, 1 });
		mesh->addVertex(Veltra::Mesh::Vec3f{ x0, e, -1 }, Veltra::Mesh::Vec3f{ 0, 0, 1 });
		const uint32_t a[3] = { 0, 1, 2 }, b[3] = { 0, 2, 3 }, uv[3] = { 0, 0, 0 };
		mesh->addTriangle(a, uv, 0);
		mesh->addTriangle(b, uv, 0);
		mesh->validate();
		Reference<Veltra::SceneNodeMesh> mesh_node = new Veltra::SceneNodeMesh();
		mesh_node->setName(half == 0 ? "left wall" : "right wall");
		mesh_node->mesh = mesh;
		root->addNode(mesh_node);

		Reference<Veltra::SceneNodeMaterial> material = half == 0 ? left : right;
		root->addNode(material);
		Reference<Veltra::SceneNodeModel> model = new Veltra::SceneNodeModel();
		model->setName(half == 0 ? "left wall" : "right wall");
		model->geometry = mesh_node;
		model->rotation = new Veltra::MatrixRotation();
		model->keyframes.push_back(Veltra::KeyFrame());
		model->materials.push_back(material);
		root->addNode(model);
	}
	return root;
}

// A picture as 2 x 2-pixel tile means of Y per sample, for each half away from the seam and
// its filter: the left half's columns 0-5, the right half's 10-15.
struct Picture
{
	std::vector<double> tiles[2];
};

const char* const HALF_NAMES[2] = { "left", "right" };

class GPULiveEditTest : public DriverFixture
{
public:
	static void SetUpTestSuite()
	{
		OpenCLTestUtils::stopUsingFakeLoader();
		SobolDirectionNumbers::loadGlobal(".");
		LoaderTest::testDataDir(); // initialises the language's machine
		installOpenCLGPUScene();
	}
	static void TearDownTestSuite()
	{
		SobolDirectionNumbers::freeGlobal();
		shutdownGlobalOpenCL();
	}

	~GPULiveEditTest() override
	{
		if(thread.joinable())
			finish();
		driver.reset();
	}

	void SetUp() override
	{
		OpenCL* opencl = getGlobalOpenCL();
		if(!opencl || opencl->devices.empty())
			GTEST_SKIP() << "no usable OpenCL device on this machine: " << getGlobalOpenCLErrorMessage();
		// The programs go to the cache the tests share under the build tree.
		const std::string cache_dir = VELTRA_TEST_PROGRAM_CACHE_DIR;
		FileUtils::createDirsForPath(cache_dir + '/');
		FileUtils::writeEntireFile(dir.file("settings.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>\n"
			"  <use_custom_cache_directory_path>true</use_custom_cache_directory_path>\n"
			"  <cache_directory_path>" VELTRA_TEST_PROGRAM_CACHE_DIR "</cache_directory_path>\n</settings>\n");
	}

	void startDriver(bool gpu, bool high_quality_bvh = true)
	{
		root = wallScene(gpu, high_quality_bvh, left, right);
		buffer = new Veltra::RenderBuffer(root);
		make({ "scene.vls", "-t", "2" }, false, false, buffer.getPointer(), nullptr, programDir());
		ASSERT_TRUE(driver->veltraDriver.nonNull());
		start();
		post(new BuildSceneMessage(root.getPointer()));
		post(new StartRenderingMessage());
	}

	void stopDriver()
	{
		EXPECT_EQ(finish(), 0);
		driver.reset();
		buffer = nullptr;
	}

	MasterBuffer& mb() { return *buffer->masterBuffer; }

	bool failed() { return count<ErrorMessage>() > 0 || count<RealtimeErrorMessage>() > 0; }

	std::string allLog()
	{
		std::string all;
		for(const std::string& l : sink.log())
			all += l;
		for(const ErrorMessage* e : sink.ofType<ErrorMessage>())
			all += "error: " + e->msg + "\n";
		for(const RealtimeErrorMessage* e : sink.ofType<RealtimeErrorMessage>())
			all += "error: " + e->msg + "\n";
		return all;
	}

	size_t logCount(const std::string& line)
	{
		size_t n = 0;
		for(const std::string& l : sink.log())
			n += l == line + "\n";
		return n;
	}

	// Waits, without pausing, for two passes after the last update and a full-resolution picture
	// of SPP samples per pixel, and reads it under the buffer's lock: bucketed passes are booked
	// into the picture whole, under that lock.
	Picture measure()
	{
		Picture p;
		const size_t passes = count<PassDoneMessage>();
		const bool ready = waitLong([&] {
			if(failed())
				return true;
			BufferLock lock(mb());
			if(count<PassDoneMessage>() < passes + 2 || mb().frontDivisor != 1 || mb().frontSamples < SPP * W * H)
				return false;
			const RenderChannels& ch = mb().channels;
			const size_t stride = ch.stride, y = ch.layers[0].offset + 1, m = (size_t)mb().margin;
			const double per_sample = (double)W * H / mb().frontSamples;
			const int columns[2] = { 0, 10 };
			for(int half = 0; half < 2; ++half)
				for(int r = 0; r + 2 <= H; r += 2)
					for(int c = columns[half]; c + 2 <= columns[half] + 6; c += 2)
					{
						double sum = 0;
						for(int dr = 0; dr < 2; ++dr)
							for(int dc = 0; dc < 2; ++dc)
								sum += ch.frontData[stride * ((size_t)(r + dr + m) * ch.width + (size_t)(c + dc + m)) + y];
						p.tiles[half].push_back(sum / 4 * per_sample);
					}
			return true;
		});
		EXPECT_TRUE(ready && !failed()) << allLog();
		return p;
	}

	// Replaces a material node's material (kept by the models) and applies the edit; returns once
	// the driver has applied it.
	void edit(Veltra::SceneNodeMaterial& node, const Reference<Veltra::SceneNodeMaterial>& with)
	{
		const size_t done = count<UpdateDoneMessage>();
		{
			Lock lock(root->mutex);
			node.material = with->material;
			node.setDirtyFlags(Veltra::SceneNodeDirtyFlag_Changed);
		}
		post(new UpdateNodeMessage());
		EXPECT_TRUE(waitLong([&] { return count<UpdateDoneMessage>() > done || failed(); })) << allLog();
		EXPECT_FALSE(failed()) << allLog();
	}

	// Per half, the mean of the tile differences within four of their standard errors plus 1 %.
	static void expectAgree(const Picture& gpu, const Picture& cpu, const std::string& what)
	{
		for(int half = 0; half < 2; ++half)
		{
			const std::vector<double>& a = gpu.tiles[half];
			const std::vector<double>& b = cpu.tiles[half];
			ASSERT_EQ(a.size(), b.size()) << what;
			ASSERT_GE(a.size(), 2u) << what;
			const double n = (double)a.size();
			double mean = 0, mean_b = 0, var = 0;
			for(size_t i = 0; i < a.size(); ++i)
			{
				mean += (a[i] - b[i]) / n;
				mean_b += b[i] / n;
			}
			for(size_t i = 0; i < a.size(); ++i)
				var += (a[i] - b[i] - mean) * (a[i] - b[i] - mean) / (n - 1);
			EXPECT_LE(std::fabs(mean), 4 * std::sqrt(var / n) + 0.01 * mean_b) << what << ", " << HALF_NAMES[half] << " half: GPU - CPU = " << mean
				<< " of " << mean_b;
		}
	}

	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeMaterial> left, right;
	Veltra::RenderBufferRef buffer;
};

} // namespace


// One render of each kind through the same edits: the picture as built; the left half's colour
// changed (in place on the GPU, with no rebuild, its specialised program, picked up before,
// invalidated and the generic kernel used); the left half made another kernel type (the GPU
// programs built again and the tracers set up again). With the high-quality hierarchy allowed it
// arrives once per set-up of the tracer; without, the rebuild builds no program for it. After
// each step both pictures agree half by half.
TEST_F(GPULiveEditTest, EditsDuringAGPURenderMatchTheCPURender)
{
	const auto editSteps = [&](Picture* out, bool gpu_render, bool high_quality_bvh, std::string* colour_edit_console) {
		out[0] = measure();
		if(gpu_render)
		{
			// The specialised programs (and the high-quality hierarchy) were queued at the start.
			ASSERT_TRUE(waitLong([&] {
				for(const std::string& l : sink.log())
					if(l.rfind("Optimised OpenCL code for '", 0) == 0)
						return true;
				return failed();
			})) << allLog();
			if(high_quality_bvh)
			{
				ASSERT_TRUE(waitLong([&] { return logCount("Uploaded high-quality BVH.") > 0 || failed(); })) << allLog();
			}
			const size_t passes = count<PassDoneMessage>();
			ASSERT_TRUE(waitLong([&] { return count<PassDoneMessage>() >= passes + 2 || failed(); })); // the specialised kernel is in use
			testing::internal::CaptureStdout();
		}
		edit(*left, wallMaterial("left", 0.9));
		if(gpu_render)
		{
			const size_t passes = count<PassDoneMessage>();
			EXPECT_TRUE(waitLong([&] { return count<PassDoneMessage>() >= passes + 2 || failed(); }));
			*colour_edit_console = testing::internal::GetCapturedStdout();
		}
		out[1] = measure();
		edit(*left, wallMaterial("left", 0.6, /*oren_nayar=*/true));
		out[2] = measure();
	};

	Picture cpu[3];
	startDriver(false);
	editSteps(cpu, false, false, nullptr);
	stopDriver();
	ASSERT_FALSE(HasFatalFailure());
	EXPECT_GT(cpu[1].tiles[0][0], 2 * cpu[0].tiles[0][0]); // the edit shows

	for(const bool high_quality_bvh : { true, false })
	{
		SCOPED_TRACE(high_quality_bvh ? "high-quality hierarchy allowed" : "no high-quality hierarchy");
		sink.messages.clear();
		Picture gpu[3];
		std::string console;
		startDriver(true, high_quality_bvh);
		editSteps(gpu, true, high_quality_bvh, &console);
		const std::string log = allLog();
		const size_t hq = logCount("Uploaded high-quality BVH.");
		size_t tracers = 0; // set-ups, a line each
		for(const std::string& l : sink.log())
			tracers += l.rfind("OpenCL path tracer on '", 0) == 0;
		stopDriver();
		ASSERT_FALSE(HasFatalFailure());

		const char* const steps[3] = { "as built", "after the colour edit", "after the kernel-type change" };
		for(int i = 0; i < 3; ++i)
			expectAgree(gpu[i], cpu[i], steps[i]);

		EXPECT_EQ(console.find("Doing full rebuild..."), std::string::npos) << console;
		EXPECT_NE(console.find("Specialised program 0 was invalidated, falling back to generic kernel."), std::string::npos) << console;
		EXPECT_EQ(log.find("GPU path tracing initialisation failed"), std::string::npos) << log;
		EXPECT_EQ(log.find("Exception while advancing OpenCL PT"), std::string::npos) << log;
		if(high_quality_bvh)
		{
			// Before the kernel-type change and, at most, once after it, by each tracer.
			EXPECT_GE(hq, 1u) << log;
			EXPECT_LE(hq, 2u * tracers) << log;
		}
		else
		{
			EXPECT_EQ(hq, 0u) << log;
			EXPECT_EQ(log.find("Building high-quality BVH OpenCL code"), std::string::npos) << log;
		}
	}
}


namespace
{

// A picture of several tiles a pass: the tiles of a pass outnumber the tracers, so that a pause
// or an edit finds some of them still queued.
constexpr int WIDE_W = 1100, WIDE_H = 8, BLOCK = 8;
constexpr double HALT = 64;

class GPUEditRestartTest : public GPULiveEditTest
{
public:
	void startWide(bool double_buffer, double left_albedo)
	{
		root = wallScene(true, false, left, right, WIDE_W, WIDE_H, left_albedo);
		Veltra::SceneNodeRenderSettings* s = root->getRenderSettingsPtr();
		s->halt_samples_per_pixel.set(HALT);
		s->use_double_buffering.set(double_buffer);
		buffer = new Veltra::RenderBuffer(root);
		make({ "scene.vls", "-t", "2" }, false, false, buffer.getPointer(), nullptr, programDir());
		ASSERT_TRUE(driver->veltraDriver.nonNull());
		ASSERT_TRUE(buffer->masterBuffer);
		{
			Lock lock(mb().layoutLock); // the halt, as the window gives it
			mb().haltSamplesPerPixel = HALT;
		}
		start();
		post(new BuildSceneMessage(root.getPointer()));
		post(new StartRenderingMessage());
	}

	// Waits, as the window does, for a pass booked at full resolution that brings the picture
	// to at least `spp` samples per pixel. The sample index counts the full-resolution passes'
	// samples since the last restart: a double-buffered picture from before an edit keeps its
	// count until the edited scene's first pass replaces it.
	void waitForSamples(double spp)
	{
		const bool reached = waitLong([&] {
			if(failed())
				return true;
			BufferLock lock(mb());
			return mb().frontDivisor == 1 && mb().sampleIndexBase > 0 && mb().frontSamples >= spp * WIDE_W * WIDE_H;
		});
		BufferLock lock(mb());
		ASSERT_TRUE(reached && !failed()) << "passes " << mb().passCounter.load() << ", divisor " << mb().frontDivisor << ", "
										  << mb().frontSamples / (WIDE_W * WIDE_H) << " spp, halt reached " << mb().haltReached.load()
										  << ", buckets " << mb().numBuckets.load() << "\n"
										  << allLog();
	}

	// The halt as the window makes it: the render paused once a pass reaches the halt.
	void halt()
	{
		waitForSamples(HALT);
		post(new RenderControlMessage(RenderControlMessage::Pause));
		drain();
	}

	// Per block of BLOCK x BLOCK pixels, the mean of Y per sample, and the samples per pixel
	// the picture is counted by.
	struct Blocks
	{
		std::vector<double> means;
		double spp = 0;
	};
	Blocks blocks()
	{
		Blocks b;
		BufferLock lock(mb());
		const RenderChannels& ch = mb().channels;
		const size_t stride = ch.stride, y = ch.layers[0].offset + 1, m = (size_t)mb().margin;
		b.spp = mb().frontSamples / ((double)WIDE_W * WIDE_H);
		for(int c = 0; c + BLOCK <= WIDE_W; c += BLOCK)
		{
			double sum = 0;
			for(int r = 0; r < BLOCK; ++r)
				for(int dc = 0; dc < BLOCK; ++dc)
					sum += ch.frontData[stride * ((size_t)(r + m) * ch.width + (size_t)(c + dc + m)) + y];
			b.means.push_back(sum / (BLOCK * BLOCK) / b.spp);
		}
		return b;
	}

	// The mean of the blocks of a fresh render of the wall all of albedo 0.7 (the edited
	// scenes' view), halted as the rows are.
	double freshMean()
	{
		startWide(/*double_buffer=*/true, 0.7);
		halt();
		const Blocks b = blocks();
		stopDriver();
		double sum = 0;
		for(double v : b.means)
			sum += v;
		return sum / (double)b.means.size();
	}
};

// A GPU side whose device programs never build, as a shader the device's compiler refuses.
class FailingProgramBuilder : public GPUProgramBuilder
{
public:
	void buildPrograms(const GPUDeviceEntry&, bool, PrintOutput&, ThreadMessageSink*, ShouldCancelCallback*) override
	{
		throw Veltra::Exception("OpenCL build program failed: the device refused the program.");
	}
	void prepareSpecialisation(PrintOutput&) override {}
	void buildSpecialisedPrograms(const GPUDeviceEntry&, PrintOutput&) override {}
	void buildHighQualityBVH(Veltra::TaskManager&, ShouldCancelCallback&, PrintOutput&) override {}
};

} // namespace


// A render halted after one edit that restarts it holds the edited scene only, in every tile,
// counted by the samples it holds: the camera turned to the wall's right half (albedo 0.7
// all over the view) or the left half made 0.7, at the halt or while rendering, with and
// without the back buffer; the halted picture must be, block by block, a fresh render of the
// edited scene within noise. So must the double-buffered picture on view once the edited
// scene's first full-resolution pass replaced the old one: the count shown with it is of the
// samples it holds.
TEST_F(GPUEditRestartTest, AnEditThatRestartsTheRenderHaltsOnTheEditedScene)
{
	const double fresh = freshMean();
	ASSERT_FALSE(HasFatalFailure());
	ASSERT_GT(fresh, 0);

	enum Edit { Camera, Material };
	const struct
	{
		Edit edit;
		bool at_halt;
		bool double_buffer;
	} rows[] = {
		{ Camera, true, true }, { Camera, false, true }, { Material, true, true }, { Material, false, true },
		{ Camera, true, false }, { Camera, false, false }, { Material, true, false }, { Material, false, false },
	};
	for(const auto& row : rows)
	{
		const std::string what = std::string(row.edit == Camera ? "camera" : "material") + " edit " +
			(row.at_halt ? "at the halt" : "while rendering") + (row.double_buffer ? ", double-buffered" : ", single-buffered");
		SCOPED_TRACE(what);
		sink.messages.clear();
		startWide(row.double_buffer, 0.3);
		if(row.at_halt)
			halt();
		else
			waitForSamples(HALT / 4); // at full resolution, well before the halt
		ASSERT_FALSE(HasFatalFailure());

		const size_t done = count<UpdateDoneMessage>();
		{
			Lock lock(root->mutex);
			if(row.edit == Camera)
			{
				Reference<Veltra::SceneNodeCamera> camera = root->getCamera();
				camera->keyframes[0].pos[0] = 50; // x > 0: the right half fills the view
				camera->setDirtyFlags(Veltra::SceneNodeDirtyFlag_Changed);
			}
			else
			{
				left->material = wallMaterial("left", 0.7)->material;
				left->setDirtyFlags(Veltra::SceneNodeDirtyFlag_Changed);
			}
		}
		post(new UpdateNodeMessage());
		ASSERT_TRUE(waitLong([&] { return count<UpdateDoneMessage>() > done || failed(); })) << allLog();
		if(row.at_halt)
		{
			// Still paused: the figures the window shows are of the samples the buffer holds, no
			// rate of the edited scene yet, and a single-buffered picture holds nothing.
			{
				BufferLock lock(mb());
				EXPECT_EQ(mb().samplesPerSecond, 0);
				if(!row.double_buffer)
				{
					EXPECT_EQ(mb().frontSamples, 0);
				}
			}
			// As the window resumes a halted render after an edit.
			{
				Lock lock(mb().layoutLock);
				mb().haltReached = false;
			}
			post(new RenderControlMessage(RenderControlMessage::Resume));
		}
		const auto expectFresh = [&](const Blocks& b, const char* when) {
			size_t bad = 0;
			for(size_t i = 0; i < b.means.size(); ++i)
				if(std::fabs(b.means[i] - fresh) > 0.05 * fresh && bad++ < 3)
					ADD_FAILURE() << when << ": block at column " << i * BLOCK << " of " << WIDE_W << ": " << b.means[i] << " per sample against "
								  << fresh << " (" << b.spp << " spp)";
			EXPECT_EQ(bad, 0u) << when << ": of " << b.means.size() << " blocks";
		};
		if(row.double_buffer)
		{
			waitForSamples(1); // the first full-resolution pass of the edited scene
			ASSERT_FALSE(HasFatalFailure());
			expectFresh(blocks(), "first pass");
		}
		halt(); // the edit started the sample index again
		ASSERT_FALSE(HasFatalFailure());

		const Blocks b = blocks();
		stopDriver();
		EXPECT_GE(b.spp, HALT);
		expectFresh(b, "at the halt");
	}
}

// When the selected device's programs fail to build, the build's error is what the render
// reports: asked to start, the driver starts no render thread and reports no missing device.
TEST_F(GPULiveEditTest, AFailedProgramBuildStartsNoThreadsAndNamesNoMissingDevice)
{
	root = wallScene(true, false, left, right);
	buffer = new Veltra::RenderBuffer(root);
	make({ "scene.vls", "-t", "2" }, false, false, buffer.getPointer(), nullptr, programDir());
	ASSERT_TRUE(driver->veltraDriver.nonNull());
	driver->setGPUProgramBuilder(new FailingProgramBuilder());
	start();
	post(new BuildSceneMessage(root.getPointer()));
	post(new StartRenderingMessage());
	drain();
	EXPECT_EQ(finish(), 0);
	const std::string log = allLog();
	EXPECT_NE(log.find("error: OpenCL build program failed: the device refused the program."), std::string::npos) << log;
	EXPECT_EQ(log.find("no devices selected"), std::string::npos) << log;
	EXPECT_EQ(log.find("Starting render threads"), std::string::npos) << log;
	driver.reset();
	buffer = nullptr;
}
