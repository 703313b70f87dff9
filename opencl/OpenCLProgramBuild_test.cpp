// Batches of a render's programs built on the machine's OpenCL device: the report lines, the
// stored programs, the cache, failures, and the main program's kernels. The material kernel
// types are hand-made with tiny sources, so each build takes a moment; every test shares one
// program cache under the build tree.

#include "opencl/OpenCLPTSceneBuilder.h"

#include "opencl/BuildOpenCLProgramTask.h"
#include "opencl/BuildProgressMessage.h"
#include "opencl/GPUSceneTestUtils.h"
#include "opencl/MaterialProgramTestUtils.h"
#include "opencl/OpenCLKernel.h"
#include "opencl/OpenCLProgram.h"
#include "opencl/OpenCLProgramOptions.h"
#include "opencl/ProgramCache.h"
#include "render/camera/Aperture.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/ThinLensCamera.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/world/OpenCLProgramStore.h"
#include "render/world/World.h"
#include "render/world/WorldBuildTestUtils.h"
#include "sorvel/NameMangling.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/Mutex.h"
#include "core/StringUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using namespace GPUSceneTest;

namespace
{

std::string sharedProgramCacheDir() { return VELTRA_TEST_PROGRAM_CACHE_DIR; }

std::string D(const char* name, const std::string& value) { return " -D " + NameMangling::mangledFunctionName(name) + "=" + value; }

// Collects the progress texts that the build tasks post from their threads.
class ProgressSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& msg) override
	{
		if(const BuildProgressMessage* m = dynamic_cast<const BuildProgressMessage*>(msg.getPointer()))
		{
			Lock lock(mutex);
			texts.push_back(m->message);
		}
	}

	std::vector<std::string> sortedTexts()
	{
		Lock lock(mutex);
		std::vector<std::string> t = texts;
		std::sort(t.begin(), t.end());
		return t;
	}

	Mutex mutex;
	std::vector<std::string> texts;
};

struct HandType
{
	std::string name;
	std::string source; // generic and specialised alike
	bool transparent = false;
	bool emission = false;
};

// A kernel of its own per type name, so the types' programs differ.
std::string tinySource(const std::string& name)
{
	return "__kernel void k_" + name + "(__global float* x) { x[get_global_id(0)] = 2.0f; }\n";
}

std::string esc(const std::string& s) { return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

// The elapsed time of a report line, checked to be written with 4 significant digits.
void expectFourDigitSeconds(const std::string& line, const std::string& number)
{
	EXPECT_EQ(number, StringUtils::doubleToStringSigFigs(std::stod(number), 4)) << line;
}

// line is "<head>(from cache|was not cached), elapsed: <x> s)"; returns whether from the cache.
bool expectBuiltLine(const std::string& line, const std::string& head)
{
	std::smatch m;
	const std::regex pattern("^" + esc(head) + R"(\((from cache|was not cached), elapsed: ([0-9.e+-]+) s\)$)");
	if(!std::regex_match(line, m, pattern))
	{
		ADD_FAILURE() << "'" << line << "' is not '" << head << "(...)'";
		return false;
	}
	expectFourDigitSeconds(line, m[2]);
	return m[1] == "from cache";
}

void expectTotalLine(const std::string& line)
{
	std::smatch m;
	if(!std::regex_match(line, m, std::regex(R"(^OpenCL code built: \(elapsed: ([0-9.e+-]+) s\)$)")))
		ADD_FAILURE() << line;
	else
		expectFourDigitSeconds(line, m[1]);
}


class ProgramBuildTest : public MaterialProgramTest::OpenCLDeviceTest
{
protected:
	ProgramBuildTest() : logs("veltra_program_build") {}

	static void SetUpTestSuite()
	{
		OpenCLDeviceTest::SetUpTestSuite();
		FileUtils::createDirsForPath(sharedProgramCacheDir() + "/program_cache");
	}

	void SetUp() override
	{
		OpenCLDeviceTest::SetUp();
		names = StringUtils::stripWhitespace(device->device_name);
	}

	std::unique_ptr<OpenCLPTSceneBuilder> handBuilder(const std::vector<HandType>& types)
	{
		std::unique_ptr<OpenCLPTSceneBuilder> b(new OpenCLPTSceneBuilder(&world, &settings, storedCodeBaseDir(), logs.path(), sharedProgramCacheDir()));
		b->meshStackSize = 3;
		b->hqMeshStackSize = 7;
		for(const HandType& t : types)
		{
			Reference<MaterialKernelInfo> info = new MaterialKernelInfo();
			info->name = t.name;
			info->index = (int32_t)b->materialTypes.size();
			info->transparent = t.transparent;
			info->needsEmissionKernel = t.emission;
			info->genericSource = t.source;
			info->specialisedSource = t.source + "// specialised\n";
			b->materialKernelInfos[t.name] = info;
			b->materialTypes.push_back(info);
		}
		return b;
	}

	OpenCLDeviceID id() const { return device->opencl_device_id; }

	World world;
	RendererSettings settings;
	TestUtils::TempDir logs;
	std::string names;
	RecordingPrint print;
	ProgressSink progress;
	OpenCLProgramStore store;
};

} // namespace


TEST_F(ProgramBuildTest, BatchReportsEachProgramInOrderThenComesFromTheCache)
{
	const auto b = handBuilder({ { "alpha", tinySource("alpha"), true, false }, { "beta", tinySource("beta"), false, true } });
	b->buildPrograms(context, new ProgramCache(), { device }, false, print, &progress, store);

	ASSERT_EQ(5u, print.lines.size());
	EXPECT_EQ("Building OpenCL code for " + names + "...", print.lines[0]);
	expectBuiltLine(print.lines[1], "OpenCL code for main program on " + names + " built. ");
	expectBuiltLine(print.lines[2], "OpenCL code for 'alpha' on " + names + " built. ");
	expectBuiltLine(print.lines[3], "OpenCL code for 'beta' on " + names + " built. ");
	expectTotalLine(print.lines[4]);
	EXPECT_EQ((std::vector<std::string>{ "Building OpenCL programs (1 / 3 done)", "Building OpenCL programs (2 / 3 done)",
		"Building OpenCL programs (3 / 3 done)" }), progress.sortedTexts());

	ASSERT_TRUE(store.getMainProgram(0, id()).nonNull());
	EXPECT_EQ("main", store.getMainProgram(0, id())->name);
	EXPECT_TRUE(store.getMainProgram(1, id()).isNull());
	ASSERT_EQ(2u, store.numEntries());
	const OpenCLProgramStore::Entry alpha = store.getEntry(0), beta = store.getEntry(1);
	EXPECT_EQ("alpha", alpha.name);
	EXPECT_TRUE(alpha.flag_1);
	EXPECT_FALSE(alpha.flag_2);
	EXPECT_EQ("beta", beta.name);
	EXPECT_FALSE(beta.flag_1);
	EXPECT_TRUE(beta.flag_2);
	ASSERT_TRUE(store.getGenericProgram(id(), "beta").nonNull());
	EXPECT_TRUE(store.getGenericProgram(id(), "beta")->isValid());
	EXPECT_TRUE(store.getSpecialisedProgram(id(), "beta").isNull());

	// A new cache in memory, as in a new process: every program is read from the binary files.
	RecordingPrint again;
	OpenCLProgramStore again_store;
	b->buildPrograms(new OpenCLContext(device->opencl_platform_id), new ProgramCache(), { device }, false, again, nullptr, again_store);
	ASSERT_EQ(5u, again.lines.size());
	EXPECT_TRUE(expectBuiltLine(again.lines[1], "OpenCL code for main program on " + names + " built. "));
	EXPECT_TRUE(expectBuiltLine(again.lines[2], "OpenCL code for 'alpha' on " + names + " built. "));
	EXPECT_TRUE(expectBuiltLine(again.lines[3], "OpenCL code for 'beta' on " + names + " built. "));
	EXPECT_TRUE(again_store.getGenericProgram(id(), "alpha").nonNull());
}


TEST_F(ProgramBuildTest, AFailedGenericProgramStopsTheBatchThere)
{
	const std::string broken = "__kernel void broken_generic(__global float* x { x[0] = 1.0f; }\n";
	const auto b = handBuilder({ { "alpha", tinySource("alpha") }, { "beta", broken }, { "gamma", tinySource("gamma") } });

	const std::string message = TestUtils::messageOf<Veltra::Exception>([&] { b->buildPrograms(context, new ProgramCache(), { device }, false, print, &progress, store); });
	EXPECT_NE(TestUtils::no_exception, message);
	EXPECT_NE("", message);

	EXPECT_TRUE(store.getMainProgram(0, id()).nonNull());
	EXPECT_TRUE(store.getGenericProgram(id(), "alpha").nonNull());
	EXPECT_TRUE(store.getGenericProgram(id(), "beta").isNull());
	EXPECT_TRUE(store.getGenericProgram(id(), "gamma").isNull());

	const std::string log = FileUtils::readTextFile(logs.path() + "/opencl_build_log.txt");
	EXPECT_NE(std::string::npos, log.find("error")) << log;
	ASSERT_EQ(4u, print.lines.size());
	EXPECT_EQ("OpenCL build program failed.  Build log:\n" + log, print.lines[3]);
	for(const std::string& line : print.lines)
		EXPECT_EQ(std::string::npos, line.find("'gamma'")) << line;

	// A log directory that cannot take the file: said so, and the build error is still raised.
	b->logDir = logs.path() + "/missing";
	RecordingPrint second;
	EXPECT_EQ(message, TestUtils::messageOf<Veltra::Exception>([&] { b->buildPrograms(context, new ProgramCache(), { device }, false, second, nullptr, store); }));
	ASSERT_FALSE(second.lines.empty());
	EXPECT_EQ(0u, second.lines.back().find("Failed to write to " + logs.path() + "/missing/opencl_build_log.txt: ")) << second.lines.back();
}


TEST_F(ProgramBuildTest, HighQualityCallBuildsOnlyMainIntoItsOwnPlace)
{
	const auto b = handBuilder({ { "alpha", tinySource("alpha") }, { "beta", tinySource("beta") }, { "gamma", tinySource("gamma") } });

	std::atomic<int64_t> counter(0);
	const auto tasks = b->makeProgramTasks(context, new ProgramCache(), { device }, true, nullptr, &counter);
	ASSERT_EQ(1u, tasks.size());
	EXPECT_NE(std::string::npos, tasks[0]->build_options.find(D("MESH_STACK_SIZE", "7")));
	// A full call: one generic option text for every type.
	const auto full = b->makeProgramTasks(context, new ProgramCache(), { device }, false, nullptr, &counter);
	ASSERT_EQ(4u, full.size());
	EXPECT_NE(std::string::npos, full[0]->build_options.find(D("MESH_STACK_SIZE", "3")));
	for(size_t i = 1; i < full.size(); ++i)
		EXPECT_EQ(genericProgramOptions(programOptionInputs(*b, classifyEnvEmitter(nullptr))), full[i]->build_options) << i;

	b->buildPrograms(context, new ProgramCache(), { device }, true, print, &progress, store);
	ASSERT_EQ(3u, print.lines.size());
	EXPECT_EQ("Building high-quality BVH OpenCL code for " + names + "...", print.lines[0]);
	expectBuiltLine(print.lines[1], "OpenCL code for main program on " + names + " built. ");
	expectTotalLine(print.lines[2]);
	EXPECT_EQ(std::vector<std::string>{ "Building OpenCL programs (1 / 4 done)" }, progress.sortedTexts());

	EXPECT_TRUE(store.getMainProgram(1, id()).nonNull());
	EXPECT_TRUE(store.getMainProgram(0, id()).isNull());
	EXPECT_EQ(3u, store.numEntries());
	EXPECT_TRUE(store.getGenericProgram(id(), "alpha").isNull());
}


TEST_F(ProgramBuildTest, SpecialisedProgramsOnlyWhereNoneIsValid)
{
	const auto b = handBuilder({ { "alpha", tinySource("alpha") }, { "beta", tinySource("beta") } });
	RecordingPrint generic;
	b->buildPrograms(context, new ProgramCache(), { device }, false, generic, nullptr, store);

	b->buildSpecialisedPrograms(context, new ProgramCache(), { device }, print, store);
	ASSERT_EQ(2u, print.lines.size());
	expectBuiltLine(print.lines[0], "Optimised OpenCL code for 'alpha' on " + names + " built. ");
	expectBuiltLine(print.lines[1], "Optimised OpenCL code for 'beta' on " + names + " built. ");
	ASSERT_TRUE(store.getSpecialisedProgram(id(), "alpha").nonNull());
	EXPECT_EQ("alpha", store.getSpecialisedProgram(id(), "alpha")->name);

	// Every handle valid: no task, no line.
	std::vector<size_t> types;
	EXPECT_TRUE(b->makeSpecialisedProgramTasks(context, new ProgramCache(), { device }, store, types).empty());
	RecordingPrint quiet;
	b->buildSpecialisedPrograms(context, new ProgramCache(), { device }, quiet, store);
	EXPECT_TRUE(quiet.lines.empty());

	// An invalidated type is built again, alone.
	const OpenCLStoredProgramRef old_beta = store.getSpecialisedProgram(id(), "beta");
	store.invalidateSpecialisedPrograms("beta");
	RecordingPrint rebuilt;
	b->buildSpecialisedPrograms(context, new ProgramCache(), { device }, rebuilt, store);
	ASSERT_EQ(1u, rebuilt.lines.size());
	EXPECT_TRUE(expectBuiltLine(rebuilt.lines[0], "Optimised OpenCL code for 'beta' on " + names + " built. "));
	EXPECT_NE(old_beta.getPointer(), store.getSpecialisedProgram(id(), "beta").getPointer());
	EXPECT_TRUE(store.getSpecialisedProgram(id(), "beta")->isValid());

	// A broken specialised source: its own heading, the log file, the error.
	b->materialTypes[0]->specialisedSource = "__kernel void broken_specialised( {\n";
	store.invalidateSpecialisedPrograms("alpha");
	RecordingPrint failed;
	EXPECT_NE(TestUtils::no_exception, TestUtils::messageOf<Veltra::Exception>([&] { b->buildSpecialisedPrograms(context, new ProgramCache(), { device }, failed, store); }));
	ASSERT_EQ(1u, failed.lines.size());
	EXPECT_EQ("Optimised OpenCL build program failed.  Build log:\n" + FileUtils::readTextFile(logs.path() + "/opencl_build_log.txt"), failed.lines[0]);
}


// The main program holds every kernel of the path tracer under its hashed name, with the
// arguments the tracer binds (i: int, f: float, B: buffer), and builds only with its options.
TEST_F(ProgramBuildTest, MainProgramHasThePathTracerKernelsWithTheirArguments)
{
	const auto b = handBuilder({});
	b->buildPrograms(context, new ProgramCache(), { device }, false, print, &progress, store);
	EXPECT_EQ(std::vector<std::string>{ "Building OpenCL programs (1 / 1 done)" }, progress.sortedTexts());
	const OpenCLStoredProgramRef main = store.getMainProgram(0, id());
	ASSERT_TRUE(main.nonNull());
	const Reference<OpenCLProgram> program(dynamic_cast<OpenCLProgram*>(main->program.getPointer()));
	ASSERT_TRUE(program.nonNull());

	const std::vector<std::pair<const char*, std::string>> kernels = {
		{ "filtering_kernel", "iiiiifiBBBiiB" },
		{ "QMC_kernel", "iBBB" },
		{ "sampleCameraKernel", "BBBBBBBBBBi" },
		{ "estimateIrradianceKernel", "BBBBBBBBBBBBBBBBBBBBBBBBiiii" },
		{ "rayTracingKernel", "BBBBBBBBBBBBB" },
		{ "mediumSampleScatterKernel", "BBBBBBBBBBBBBBBBBBBB" },
		{ "clearRayHitMaterialQueueKernel", "Bi" },
		{ "initQueueNumItemsKernel", "Bi" },
		{ "compactToRayTraceQueueKernel", "BBBB" },
		{ "envEmissionKernel", "BBBBBBB" },
		{ "splatKernel", "BBBBBBBB" },
	};
	for(const auto& k : kernels)
	{
		const Reference<OpenCLKernel> kernel = new OpenCLKernel(program, NameMangling::mangledFunctionName(k.first), device->opencl_device_id, false);
		for(size_t i = 0; i < k.second.size(); ++i)
		{
			const char kind = k.second[i];
			EXPECT_EQ(TestUtils::no_exception, TestUtils::messageOf<Veltra::Exception>([&] {
				if(kind == 'i')
					kernel->setKernelArgInt(i, 1);
				else if(kind == 'f')
					kernel->setKernelArgFloat(i, 1.0f);
				else
					kernel->setKernelArgBuffer(i, nullptr);
			})) << k.first << " argument " << i;
		}
		EXPECT_NE(TestUtils::no_exception, TestUtils::messageOf<Veltra::Exception>([&] { kernel->setKernelArgInt(k.second.size(), 1); })) << k.first << " has more arguments";
	}

	// Without the scene switches the kernels refuse to build.
	std::string log;
	EXPECT_NE(TestUtils::no_exception, TestUtils::messageOf<Veltra::Exception>([&] { opencl->buildProgram(mainProgramSource("", storedCodeBaseDir()), context, { device }, "", log); }));
}


namespace
{

class ProgramTaskOptionsTest : public GPUSceneBuilderTest
{};

}

// The option texts the tasks are given, for built worlds, against texts written out by hand.
TEST_F(ProgramTaskOptionsTest, TasksCarryTheOptionTextsOfTheWorld)
{
	using namespace WorldBuildTestUtils;
	const std::string base1 = " -cl-fast-relaxed-math -cl-mad-enable" + D("ENV_MAP_IS_FLOAT32", "1");
	const std::string no_environment = D("ENV_EMITTER", "0") + D("MAP_ENV_EMITTER", "0") + D("ISOTROPIC_ENV_EMITTER", "0") +
		D("SUNSKY_ENV_EMITTER", "0") + D("SUNSKY_MAP_SUM_ENV_EMITTER", "0") + D("HAVE_INTERIOR_LIGHTS", "0") + D("TEXDESCRIP_MEM_SPACE", "__global");
	const std::string generic = base1 + D("INVISIBLE_TO_CAMERA_SUPPORT", "1") + D("IES_SUPPORT", "1") + D("TEXTURED_EMITTER_SUPPORT", "1") +
		D("SINGLE_WAVELENGTH_SUPPORT", "1") + D("OPENCL_MOTION_BLUR", "1") + D("TEXDESCRIP_MEM_SPACE", "__global") + D("MEDIUM_SCATTERING_SUPPORT", "1");

	{
		World world;
		const auto b = build(world);
		std::atomic<int64_t> counter(0);
		const auto tasks = b->makeProgramTasks(nullptr, nullptr, {}, false, nullptr, &counter);
		ASSERT_EQ(1u, tasks.size());
		EXPECT_EQ("main", tasks[0]->name);
		EXPECT_EQ(base1 + D("EMPTY_SCENE", "1") + D("OBJECTS_STACK_SIZE", std::to_string(b->objectsStackSize)) +
			D("MESH_STACK_SIZE", std::to_string(b->meshStackSize)) + D("TWO_LEVEL_BVH", "0") + D("OBJECT_ROOT_NODE_INDEX", "-2147483648") +
			D("SPLAT_RADIUS", "1") + no_environment, tasks[0]->build_options);
		EXPECT_EQ(b->standardLibraryCode + std::string(12, '\n'), tasks[0]->source.substr(0, b->standardLibraryCode.size() + 12));
	}
	{
		// One leaf object with two material kernel types, baked into a light map.
		World world;
		world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1), gpuMaterial(2, false, 0.25f) }, 1));
		settings.light_map_baking_ob_uid = 1;
		const auto b = build(world);
		std::atomic<int64_t> counter(0);
		const auto tasks = b->makeProgramTasks(nullptr, nullptr, {}, false, nullptr, &counter);
		ASSERT_EQ(1 + b->materialTypes.size(), tasks.size());
		EXPECT_EQ(base1 + D("EMPTY_SCENE", "0") + D("OBJECTS_STACK_SIZE", std::to_string(b->objectsStackSize)) +
			D("MESH_STACK_SIZE", std::to_string(b->meshStackSize)) + D("TWO_LEVEL_BVH", "0") + D("OBJECT_ROOT_NODE_INDEX", "-2147483647") +
			D("SPLAT_RADIUS", "1") + no_environment + D("DECORRELATED_PIXEL_SAMPLING", "1"), tasks[0]->build_options);
		for(size_t i = 1; i < tasks.size(); ++i)
		{
			EXPECT_EQ("generic " + b->materialTypes[i - 1]->name, tasks[i]->name);
			EXPECT_EQ(generic, tasks[i]->build_options);
			EXPECT_EQ(b->materialTypes[i - 1]->genericSource, tasks[i]->source);
			EXPECT_EQ((int32_t)tasks.size(), tasks[i]->total_programs);
		}

		b->generateSpecialisedMaterialSources(world.objects, print);
		OpenCLProgramStore store;
		std::vector<size_t> types;
		const auto specialised = b->makeSpecialisedProgramTasks(nullptr, nullptr, { new OpenCLDevice() }, store, types);
		ASSERT_EQ(b->materialTypes.size(), specialised.size());
		for(const auto& task : specialised)
		{
			EXPECT_EQ(base1 + D("SPECIALISE", "1") + no_environment, task->build_options);
			EXPECT_TRUE(task->progress_sink == nullptr && task->finished_counter == nullptr);
		}
	}
}


// More worlds of one leaf object: what each adds to the three texts of its tasks.
TEST_F(ProgramTaskOptionsTest, TasksCarryEachWorldsSwitches)
{
	using namespace WorldBuildTestUtils;
	const std::string fast = " -cl-fast-relaxed-math -cl-mad-enable";
	const std::string generic_always = D("INVISIBLE_TO_CAMERA_SUPPORT", "1") + D("IES_SUPPORT", "1") + D("TEXTURED_EMITTER_SUPPORT", "1") +
		D("SINGLE_WAVELENGTH_SUPPORT", "1") + D("OPENCL_MOTION_BLUR", "1") + D("TEXDESCRIP_MEM_SPACE", "__global") + D("MEDIUM_SCATTERING_SUPPORT", "1");
	const std::string isotropic_env = D("ENV_EMITTER", "1") + D("MAP_ENV_EMITTER", "0") + D("ISOTROPIC_ENV_EMITTER", "1") +
		D("SUNSKY_ENV_EMITTER", "0") + D("SUNSKY_MAP_SUM_ENV_EMITTER", "0");
	const std::string no_env = D("ENV_EMITTER", "0") + D("MAP_ENV_EMITTER", "0") + D("ISOTROPIC_ENV_EMITTER", "0") +
		D("SUNSKY_ENV_EMITTER", "0") + D("SUNSKY_MAP_SUM_ENV_EMITTER", "0");
	const std::string lights_and_space = D("HAVE_INTERIOR_LIGHTS", "0") + D("TEXDESCRIP_MEM_SPACE", "__global");
	const std::string channels_and_dxt =
		D("OPENCL_NON_BEAUTY_RENDER_CHANNEL_SUPPORT", "1") + D("OPENCL_BEAUTY_RENDER_CHANNEL_SUPPORT", "1") + D("DXT_SUPPORT", "1");

	struct Case
	{
		const char* name;
		void (*change)(World&, RendererSettings&, Veltra::TaskManager&);
		std::string env;                                   // the five environment switches
		std::string main_extra, generic_extra, specialised_extra; // after the fixed parts
	};
	const std::vector<Case> cases = {
		{ "uniform environment", [](World& w, RendererSettings&, Veltra::TaskManager&) { w.background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.f), 0); },
			isotropic_env, "", "", "" },
		{ "channels and compressed textures",
			[](World&, RendererSettings& s, Veltra::TaskManager&) {
				s.position_channel = true;
				s.direct_lighting_channel = true;
				s.compress_textures = 1;
			},
			no_env, channels_and_dxt, channels_and_dxt, channels_and_dxt },
		{ "moving camera",
			[](World& w, RendererSettings&, Veltra::TaskManager& tasks) {
				const double up[3] = { 0, 0, 1 }, fwd[3] = { 1, 0, 0 };
				const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), tasks);
				w.setCamera(new ThinLensCamera(CameraTestUtils::animatedKeyframes(), up, fwd, 0.01, 2, 0.036, 0.024, 0.036, 0.024, 0.05, 0, 0.01,
					&aperture, "", 0, 0, false));
			},
			no_env, D("OPENCL_CAMERA_MOTION_BLUR", "1"), "", "" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		World world;
		settings = RendererSettings();
		world.addObject(meshObject(square(), Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, { gpuMaterial(1) }, 1));
		c.change(world, settings, tasks);
		const auto b = build(world);
		std::atomic<int64_t> counter(0);
		const auto tasks_made = b->makeProgramTasks(nullptr, nullptr, {}, false, nullptr, &counter);
		ASSERT_EQ(2u, tasks_made.size());
		const std::string base = fast + D("ENV_MAP_IS_FLOAT32", "1");
		EXPECT_EQ(base + D("EMPTY_SCENE", "0") + D("OBJECTS_STACK_SIZE", std::to_string(b->objectsStackSize)) +
			D("MESH_STACK_SIZE", std::to_string(b->meshStackSize)) + D("TWO_LEVEL_BVH", "0") + D("OBJECT_ROOT_NODE_INDEX", "-2147483647") +
			D("SPLAT_RADIUS", "1") + c.env + lights_and_space + c.main_extra, tasks_made[0]->build_options);
		EXPECT_EQ(base + generic_always + c.generic_extra, tasks_made[1]->build_options);

		b->generateSpecialisedMaterialSources(world.objects, print);
		OpenCLProgramStore store;
		std::vector<size_t> types;
		const auto specialised = b->makeSpecialisedProgramTasks(nullptr, nullptr, { new OpenCLDevice() }, store, types);
		ASSERT_EQ(1u, specialised.size());
		EXPECT_EQ(base + D("SPECIALISE", "1") + c.env + lights_and_space + c.specialised_extra, specialised[0]->build_options);
	}
}
