// The environment code of the GPU path tracer on the OpenCL device (PoCL here), over the words
// and data that the tracer's set-up uploads: radiance against the CPU emitters for random
// directions and wavelengths, and sampling against its own density (chi-square) and that
// density against the CPU's table of the same distribution.

#include "opencl/OpenCLMicroKernelPathTracer.h"

#include "opencl/GPUSceneTestUtils.h"
#include "opencl/MaterialProgramTestUtils.h"
#include "opencl/OpenCLGPUScene.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/MapEnvEmitter.h"
#include "render/camera/SkyDataTestUtils.h"
#include "render/camera/SkyLight.h"
#include "render/camera/SkyModel2.h"
#include "render/camera/SunSkyMapSumEnvEmitter.h"
#include "render/camera/OrthographicCamera.h"
#include "render/integrators/MasterBuffer.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/world/World.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageMapHalf.h"
#include "sdk/Rotation.h"
#include "sorvel/NameMangling.h"
#include "core/ChiSquareTestUtils.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

const double PI = 3.14159265358979;
const double TILTED[9] = { 0.8660254, 0, 0.5, 0.5, 0, -0.8660254, 0, 1, 0 };
const float COS_SUN_RADIUS = 0.9999892f, SUN_SOLID_ANGLE = 6.780608e-5f;

Vec4f dirFromAngles(double phi, double theta)
{
	return Vec4f((float)(std::cos(phi) * std::sin(theta)), (float)(std::sin(phi) * std::sin(theta)), (float)std::cos(theta), 0);
}

// The sun of the sky tests, between the sky files 22 and 23 (zenith angles n pi / 100).
const Vec4f SUN = dirFromAngles(2.1, 0.7);

const char* TEST_KERNELS = R"(
// Per direction: xyz and a wavelength sample's eight wavelengths and table row. Out: 8 floats.
__kernel void radiance(__global const uint* ri, __global const float* env_data, __global const float* dirs,
	__global const float* wavelengths, __global const int* rows, __global float* out)
{
	const size_t i = get_global_id(0);
	const float3 d = (float3)(dirs[3 * i], dirs[3 * i + 1], dirs[3 * i + 2]);
	vstore8(envRadiance(ri, env_data, d, vload8(i, wavelengths), rows[i]), i, out);
}

// Per uniform pair: the sampled direction, its density, and the density of that direction.
__kernel void sample(__global const uint* ri, __global const float* env_data, __global const float* us, __global float* out)
{
	const size_t i = get_global_id(0);
	float pdf;
	const float3 d = envSampleDirection(ri, env_data, (float2)(us[2 * i], us[2 * i + 1]), &pdf);
	out[5 * i] = d.x;
	out[5 * i + 1] = d.y;
	out[5 * i + 2] = d.z;
	out[5 * i + 3] = pdf;
	out[5 * i + 4] = envPdf(ri, env_data, d);
}
)";

// The RGB basis tables of the generated support tables (the rest is not needed here).
std::string rgbBasisTables()
{
	const std::string all = FileUtils::readEntireFile(VELTRA_GPU_TABLES_FILE);
	std::string out;
	for(const char* name : { "rgb_basis_red", "rgb_basis_green", "rgb_basis_blue" })
	{
		const size_t begin = all.find(std::string("__constant float ") + name);
		const size_t end = all.find("};", begin);
		if(begin == std::string::npos || end == std::string::npos)
			throw Veltra::Exception(std::string("no table ") + name);
		out += all.substr(begin, end + 2 - begin) + "\n";
	}
	return out;
}

Reference<MapEnvEmitter> mapEmitter(const Reference<Map2D>& map, const double* rotation, float base)
{
	Reference<TexCoordGenerator> gen = new SphericalTexCoordGenerator(Veltra::MatrixRotation(rotation));
	TextureSampler texture(map, gen, 0.f, 1.f, 0.f, 0, 1.f);
	return new MapEnvEmitter(new UniformSpectrum(base), texture, 0);
}

// A smooth, everywhere positive picture with a bright spot, so sampling has something to follow.
float texelValue(size_t x, size_t y, size_t c, size_t W, size_t H)
{
	const float u = ((float)x + 0.5f) / (float)W, v = ((float)y + 0.5f) / (float)H;
	const float spot = std::exp(-((u - 0.3f) * (u - 0.3f) + (v - 0.4f) * (v - 0.4f)) * 40.f);
	return 0.05f + 0.2f * (float)c + 0.3f * u + 4.f * spot * (1.f + 0.3f * (float)c);
}

Vec4f unitDir(PCG32& rng)
{
	const float z = 1.f - 2.f * (float)rng.unitRandom();
	const float r = std::sqrt(std::max(0.f, 1.f - z * z)), phi = 2.f * (float)PI * (float)rng.unitRandom();
	return Vec4f(r * std::cos(phi), r * std::sin(phi), z, 0);
}


// A direction clearly inside (half the radius) or clearly outside (one and a half) the sun's disk.
Vec4f nearSun(PCG32& rng, const Vec4f& sun)
{
	const Vec4f t = normalise(std::fabs(sun.x) > 0.5f ? crossProduct(sun, Vec4f(0, 1, 0, 0)) : crossProduct(sun, Vec4f(1, 0, 0, 0)));
	const Vec4f b = crossProduct(sun, t);
	const float radius = 0.004645788f * (rng.unitRandom() < 0.5 ? 0.5f : 1.5f);
	const float phi = 2.f * (float)PI * (float)rng.unitRandom();
	return normalise(sun + t * (radius * std::cos(phi)) + b * (radius * std::sin(phi)));
}

typedef std::function<SpectralVector(const Vec4f&, const WavelengthInfo&)> RadianceFunction;


class GPUEnvironmentTest : public MaterialProgramTest::OpenCLDeviceTest
{
protected:
	static constexpr int W = 16, H = 12;

	static void SetUpTestSuite()
	{
		MaterialProgramTest::OpenCLDeviceTest::SetUpTestSuite();
		SobolDirectionNumbers::loadGlobal(".");
	}

	static void TearDownTestSuite()
	{
		program = nullptr;
		SobolDirectionNumbers::freeGlobal();
		MaterialProgramTest::OpenCLDeviceTest::TearDownTestSuite();
	}

	void SetUp() override
	{
		MaterialProgramTest::OpenCLDeviceTest::SetUp();
		if(IsSkipped())
			return;
		if(program.isNull())
		{
			const std::string base = GPUSceneTest::storedCodeBaseDir();
			program = build(NameMangling::loadStoredShaderCode(base, "gpu_render_info.cl") + rgbBasisTables() +
				NameMangling::loadStoredShaderCode(base, "gpu_environment.cl") + TEST_KERNELS);
		}
		ASSERT_TRUE(program.nonNull());
	}

	GPUEnvironmentTest() : tasks(2) {}

	// A world of one square under the environment, built, and the tracer set up over it.
	void setUpTracer(const Reference<EnvEmitter>& env, float env_scale, const std::string& base_dir = GPUSceneTest::storedCodeBaseDir())
	{
		world.reset(new World());
		const double up[3] = { 0, 0, 1 }, fwd[3] = { 0, 1, 0 };
		const Camera::SensorSize s = Camera::sensorSizeForImage(3.0, W, H);
		world->setCamera(new OrthographicCamera(CameraTestUtils::staticKeyframes(Vec4f(0.5f, -4, 0.5f, 1)), up, fwd, s.base_width, s.base_height,
			s.width, s.height, 0.5));
		world->addObject(GPUSceneTest::meshObject(GPUSceneTest::square(), Matrix3f::identity(),
			{ CameraTestUtils::keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), 0) }, { GPUSceneTest::gpuMaterial(1), GPUSceneTest::gpuMaterial(2) }, 1));
		env->build(print, tasks);
		world->background_emitter = env;
		world->env_scale = env_scale;
		world->gpu_scene.reset(new OpenCLGPUScene(*world, world->settings, GPUSceneTest::storedCodeBaseDir(), "log", "cache"));
		DontCancelCallback cancel;
		std::string stats;
		world->gpu_scene->build(tasks, world->objects, cancel, print, stats);
		RenderChannelInfo info;
		info.progressive = false;
		mb.reset(new MasterBuffer(W + 8, H + 8, 1, W, H, 4, 1, { "layer" }, true, false, true, info));
		OpenCLDeviceContext dc;
		dc.context = context;
		dc.device = device;
		tracer.reset(new OpenCLMicroKernelPathTracer(dc, *world, 1, world->settings, base_dir, nullptr));
		tracer->createBuffers(world->objects, print, *mb);
	}

	// Device radiance for n random directions (a tenth of them about the sun, when given) and
	// wavelength samples against the CPU's, relative tolerance tol (of the largest lane).
	void compareRadiance(const RadianceFunction& cpu_radiance, size_t n, float tol, uint64_t seed, const Vec4f* sun = nullptr)
	{
		PCG32 rng(seed);
		std::vector<float> dirs(n * 3), wls(n * 8);
		std::vector<int32_t> rows(n);
		std::vector<Vec4f> d(n);
		std::vector<WavelengthInfo> wl(n);
		for(size_t i = 0; i < n; ++i)
		{
			d[i] = (sun && i % 10 == 0) ? nearSun(rng, *sun) : unitDir(rng);
			wl[i].set((float)rng.unitRandom());
			for(int c = 0; c < 3; ++c)
				dirs[3 * i + c] = d[i][c];
			for(int j = 0; j < 8; ++j)
				wls[8 * i + j] = wl[i].wavelengths[j];
			rows[i] = wl[i].bin_row;
		}
		OpenCLBuffer dir_buf, wl_buf, row_buf, out;
		dir_buf.allocFrom(context, dirs.data(), dirs.size() * 4);
		wl_buf.allocFrom(context, wls.data(), wls.size() * 4);
		row_buf.allocFrom(context, rows.data(), rows.size() * 4);
		out.alloc(context, n * 32, CL_MEM_READ_WRITE);
		Reference<OpenCLKernel> k = kernel(program, "radiance");
		k->setKernelArgBuffer(0, tracer->renderInfoBuffer.mem);
		k->setKernelArgBuffer(1, tracer->envDataBuffer.mem);
		k->setKernelArgBuffer(2, dir_buf.mem);
		k->setKernelArgBuffer(3, wl_buf.mem);
		k->setKernelArgBuffer(4, row_buf.mem);
		k->setKernelArgBuffer(5, out.mem);
		k->use_local_work_size = false;
		k->launchKernel1D(queue->opencl_command_queue, n);
		std::vector<float> gpu(n * 8);
		out.copyFromDevice(*queue, gpu.data(), gpu.size() * 4);

		size_t failures = 0;
		double sum = 0;
		for(size_t i = 0; i < n && failures < 10; ++i)
		{
			const SpectralVector r = cpu_radiance(d[i], wl[i]);
			float largest = 0;
			for(int j = 0; j < 8; ++j)
				largest = std::max(largest, std::fabs(r[j]));
			for(int j = 0; j < 8; ++j)
			{
				sum += r[j];
				if(!(std::fabs(gpu[8 * i + j] - r[j]) <= tol * largest + 1e-12f))
				{
					++failures;
					ADD_FAILURE() << "direction " << i << " lane " << j << ": device " << gpu[8 * i + j] << ", CPU " << r[j];
				}
			}
		}
		EXPECT_GT(sum, 0.0); // not all zero
	}

	static RadianceFunction emitterRadiance(const EnvEmitter& env, float scale)
	{
		return [&env, scale](const Vec4f& d, const WavelengthInfo& wl) {
			EnvEmitterEvalResult r;
			env.evaluate(d, wl, nullptr, false, false, r);
			return r.radiance * scale;
		};
	}

	// Device samples: returns per sample the direction, its density and the density of its
	// direction (5 floats).
	std::vector<float> sampleOnDevice(size_t n, uint64_t seed)
	{
		PCG32 rng(seed);
		std::vector<float> us(2 * n);
		for(float& u : us)
			u = (float)rng.unitRandom();
		OpenCLBuffer u_buf, out;
		u_buf.allocFrom(context, us.data(), us.size() * 4);
		out.alloc(context, n * 20, CL_MEM_READ_WRITE);
		Reference<OpenCLKernel> k = kernel(program, "sample");
		k->setKernelArgBuffer(0, tracer->renderInfoBuffer.mem);
		k->setKernelArgBuffer(1, tracer->envDataBuffer.mem);
		k->setKernelArgBuffer(2, u_buf.mem);
		k->setKernelArgBuffer(3, out.mem);
		k->use_local_work_size = false;
		k->launchKernel1D(queue->opencl_command_queue, n);
		std::vector<float> result(n * 5);
		out.copyFromDevice(*queue, result.data(), result.size() * 4);
		return result;
	}

	// Sampling by a table of the given frame, with a share p_sun of samples in the sun's disk:
	// disk and table cells (in blocks) are hit as often as the uploaded tables say (chi-square),
	// each sample's density is that of its direction, and equals the CPU table's density over
	// solid angle plus the disk's share.
	void checkSampling(const Distribution2D& dist, const std::function<Vec4f(const Vec4f&)>& to_frame, float p_sun, const Vec4f& sun, size_t n)
	{
		const std::vector<float> s = sampleOnDevice(n, 11);
		const size_t rows = dist.marginal.size(), cols = dist.rows[0].size();
		const size_t by = std::min<size_t>(rows, 16), bx = std::min<size_t>(cols, 32);
		std::vector<double> observed(bx * by + 1, 0.0), expected(bx * by + 1, 0.0);
		for(size_t r = 0; r < rows; ++r)
			for(size_t c = 0; c < cols; ++c)
				expected[(r * by / rows) * bx + c * bx / cols] += (double)n * (1 - p_sun) * dist.marginal.entryProbability(r) * dist.rows[r].entryProbability(c);
		expected[bx * by] = (double)n * p_sun;
		size_t mismatches = 0;
		for(size_t i = 0; i < n; ++i)
		{
			const float* p = &s[5 * i];
			const Vec4f dir(p[0], p[1], p[2], 0);
			const bool in_disk = p_sun > 0 && dot3(dir, sun) >= COS_SUN_RADIUS;
			const Vec4f l = to_frame(dir);
			const float phi = std::atan2(l.y, l.x), theta = std::acos(std::max(-1.f, std::min(1.f, l.z)));
			float u = -phi / (2 * (float)PI);
			u -= std::floor(u);
			const float v = theta / (float)PI;
			const size_t c = std::min(cols - 1, (size_t)(u * (float)cols)), r = std::min(rows - 1, (size_t)(v * (float)rows));
			observed[in_disk ? bx * by : (r * by / rows) * bx + c * bx / cols] += 1;
			const float sin_theta = std::sqrt(std::max(0.f, 1.f - l.z * l.z));
			const float cpu = (1 - p_sun) * dist.pdf(u, v) / (2 * (float)(PI * PI) * sin_theta) + (in_disk ? p_sun / SUN_SOLID_ANGLE : 0.f);
			// A direction on a cell's edge may land in its neighbour.
			if(!(std::fabs(p[3] - p[4]) <= 1e-3f * p[3]) || !(std::fabs(p[4] - cpu) <= 1e-3f * cpu))
				++mismatches;
		}
		EXPECT_LE(mismatches, n / 1000) << "densities";
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);
	}

	void checkMapSampling(const MapEnvEmitter& env, size_t n)
	{
		checkSampling(env.gpu_distribution, [&env](const Vec4f& d) { return env.toMapFrame(d); }, 0.f, Vec4f(0, 0, 1, 0), n);
	}

	inline static Reference<OpenCLProgram> program;
	Veltra::TaskManager tasks;
	GPUSceneTest::RecordingPrint print;
	std::unique_ptr<World> world;
	std::unique_ptr<MasterBuffer> mb;
	std::unique_ptr<OpenCLMicroKernelPathTracer> tracer;
};


TEST_F(GPUEnvironmentTest, IsotropicRadianceAndUniformSampling)
{
	Reference<EnvEmitter> env = new IsotropicEnvEmitter(new UniformSpectrum(0.6f), 0);
	setUpTracer(env, 1.5f);
	EXPECT_EQ(tracer->envKind, 0);
	compareRadiance(emitterRadiance(*env, 1.5f), 100000, 1e-4f, 1);

	// Uniform over the sphere: equal counts in bands of z and phi; the density is the CPU's.
	const size_t n = 100000;
	const std::vector<float> s = sampleOnDevice(n, 2);
	std::vector<double> observed(64, 0.0), expected(64, n / 64.0);
	EnvEmitterEvalResult r;
	env->evaluate(Vec4f(0, 0, 1, 0), WavelengthInfo(0.5f), nullptr, false, true, r);
	for(size_t i = 0; i < n; ++i)
	{
		const float* p = &s[5 * i];
		const float phi = std::atan2(p[1], p[0]) + (float)PI;
		const size_t zb = std::min<size_t>(7, (size_t)((p[2] + 1) * 4)), pb = std::min<size_t>(7, (size_t)(phi / (2 * PI) * 8));
		observed[zb * 8 + pb] += 1;
		ASSERT_FLOAT_EQ(p[3], r.pdf);
		ASSERT_FLOAT_EQ(p[4], r.pdf);
	}
	EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);
}


// Float maps of three, four and one channels and a half-float map, turned; radiance to 1e-4
// (1e-3 for half floats), sampling by their distributions.
TEST_F(GPUEnvironmentTest, MapRadianceAndSampling)
{
	const size_t MW = 32, MH = 16;
	struct Case
	{
		const char* name;
		std::function<Reference<Map2D>()> make;
		float tol;
	};
	auto floatMap = [&](size_t N) {
		Reference<ImageMapFloat> m = new ImageMapFloat(MW, MH, N);
		for(size_t y = 0; y < MH; ++y)
			for(size_t x = 0; x < MW; ++x)
				for(size_t c = 0; c < N; ++c)
					m->getPixel(x, y)[c] = texelValue(x, y, c, MW, MH);
		return Reference<Map2D>(m);
	};
	const std::vector<Case> cases = {
		{ "float, 3 channels", [&] { return floatMap(3); }, 1e-4f },
		{ "float, 4 channels", [&] { return floatMap(4); }, 1e-4f },
		{ "float, 1 channel", [&] { return floatMap(1); }, 1e-4f },
		{ "spectral, 64 channels", // each texel the spectrum of an RGB through the basis, one channel per bin
			[&] {
				Reference<ImageMapFloat> m = new ImageMapFloat(MW, MH, 64);
				for(int b = 0; b < 64; ++b)
				{
					char text[32];
					std::snprintf(text, sizeof(text), "wavelength%.5f", 390.0 + 4.84375 * b); // exact in decimal
					std::string name = text;
					std::replace(name.begin(), name.end(), '.', '_');
					m->channel_names.push_back(name);
				}
				for(size_t y = 0; y < MH; ++y)
					for(size_t x = 0; x < MW; ++x)
						for(int b = 0; b < 64; ++b)
						{
							const int k = spectralTableIndex(b);
							m->getPixel(x, y)[b] = texelValue(x, y, 0, MW, MH) * rgbBasisRed[k] + texelValue(x, y, 1, MW, MH) * rgbBasisGreen[k] +
								texelValue(x, y, 2, MW, MH) * rgbBasisBlue[k];
						}
				return Reference<Map2D>(m);
			},
			2e-2f },
		{ "half, 3 channels",
			[&] {
				Reference<ImageMapHalf> m = new ImageMapHalf(MW, MH, 3);
				for(size_t y = 0; y < MH; ++y)
					for(size_t x = 0; x < MW; ++x)
						for(size_t c = 0; c < 3; ++c)
							m->getPixel(x, y)[c] = half(texelValue(x, y, c, MW, MH));
				return Reference<Map2D>(m);
			},
			1e-3f },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Reference<MapEnvEmitter> env = mapEmitter(c.make(), TILTED, 0.8f);
		EXPECT_EQ(env->spectral, std::string(c.name).find("spectral") == 0);
		setUpTracer(env, 2.0f);
		EXPECT_EQ(tracer->envKind, 1);
		compareRadiance(emitterRadiance(*env, 2.0f), 100000, c.tol, 3);
		checkMapSampling(*env, 100000);
	}
}


TEST_F(GPUEnvironmentTest, EightBitMapIsConvertedWithAWarning)
{
	const size_t MW = 32, MH = 16;
	Reference<ImageMapUInt8> m = new ImageMapUInt8(MW, MH, 3);
	for(size_t y = 0; y < MH; ++y)
		for(size_t x = 0; x < MW; ++x)
			for(size_t c = 0; c < 3; ++c)
				m->getPixel(x, y)[c] = (uint8_t)std::min(255.f, 40.f * texelValue(x, y, c, MW, MH));
	Reference<MapEnvEmitter> env = mapEmitter(m, TILTED, 1.0f);
	testing::internal::CaptureStdout();
	setUpTracer(env, 1.0f);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("Warning: slow conversion of env map data."), std::string::npos) << out;
	compareRadiance(emitterRadiance(*env, 1.0f), 100000, 1e-4f, 5);
	checkMapSampling(*env, 100000);
}


// The captured sky: the sun's disk and the sky against the CPU model (its words carry no scale),
// sampling by the sun's share and the sky's table.
class GPUSkyTest : public GPUEnvironmentTest
{
protected:
	static void SetUpTestSuite()
	{
		GPUEnvironmentTest::SetUpTestSuite();
		dir = new TestUtils::TempDir();
		SkyDataTest::writeSkyFiles(dir->path(), { 22, 23 });
	}

	static void TearDownTestSuite()
	{
		delete dir;
		GPUEnvironmentTest::TearDownTestSuite();
	}

	inline static TestUtils::TempDir* dir = nullptr;
};


TEST_F(GPUSkyTest, CapturedSkyRadianceAndSampling)
{
	Reference<SkyModel2> sky = new SkyModel2(dir->path(), SUN, 1, 3, 0.21763764f);
	setUpTracer(sky, 1.0f, dir->path());
	EXPECT_EQ(tracer->envKind, 2);
	compareRadiance(emitterRadiance(*sky, 1.0f), 100000, 1e-4f, 7, &SUN);
	checkSampling(sky->gpu_distribution, [](const Vec4f& d) { return d; }, sky->sun_prob, SUN, 100000);
	EXPECT_GT(sky->sun_prob, 0.f);

	// Under an environment scale of 2 the sky and its sun are twice as bright, as on the CPU.
	Reference<SkyModel2> scaled = new SkyModel2(dir->path(), SUN, 1, 3, 0.21763764f);
	setUpTracer(scaled, 2.0f, dir->path());
	compareRadiance(emitterRadiance(*scaled, 2.0f), 20000, 1e-4f, 17, &SUN);
}


TEST_F(GPUSkyTest, SkyLightIsConvertedToTheCapturedSky)
{
	const double sun_dir[3] = { SUN.x, SUN.y, SUN.z };
	Reference<SkyLight> light = new SkyLight(sun_dir, 2.5, false, true, 1, 3);
	setUpTracer(light, 1.0f, dir->path());
	EXPECT_EQ(tracer->envKind, 2);
	EXPECT_NE(std::find(print.lines.begin(), print.lines.end(), "Converting original sky model to captured-simulation for GPU rendering."),
		print.lines.end());

	// The captured sky made from the light as the tracer makes it.
	Reference<SkyModel2> captured = new SkyModel2(dir->path(), Vec4f((float)sun_dir[0], (float)sun_dir[1], (float)sun_dir[2], 0), 1, 3, 0.21763764f);
	Veltra::TaskManager no_threads(0);
	captured->build(print, no_threads);
	compareRadiance(emitterRadiance(*captured, 1.0f), 20000, 1e-4f, 8, &SUN);
}


// The sun and sky with a map: what the CPU's sum returns, the map times its weight and the sun
// and sky times theirs, under the environment scale; half of the samples go to the sun, the
// others follow the map's table.
TEST_F(GPUSkyTest, SunAndSkyWithMap)
{
	const size_t MW = 32, MH = 16;
	Reference<ImageMapFloat> m = new ImageMapFloat(MW, MH, 3);
	for(size_t y = 0; y < MH; ++y)
		for(size_t x = 0; x < MW; ++x)
			for(size_t c = 0; c < 3; ++c)
				m->getPixel(x, y)[c] = texelValue(x, y, c, MW, MH);
	Reference<MapEnvEmitter> map = mapEmitter(m, TILTED, 0.9f);
	Reference<SkyModel2> sky = new SkyModel2(dir->path(), SUN, 1, 3, 0.21763764f);
	Reference<SunSkyMapSumEnvEmitter> sum = new SunSkyMapSumEnvEmitter(sky, map, 0.7f, 1.3f);
	const float scale = 1.5f;
	setUpTracer(sum, scale, dir->path());
	EXPECT_EQ(tracer->envKind, 3);
	const auto sum_radiance = [&](const Vec4f& d, const WavelengthInfo& wl) {
		EnvEmitterEvalResult r;
		sum->evaluate(d, wl, nullptr, false, false, r);
		return r.radiance * scale;
	};
	compareRadiance(sum_radiance, 100000, 1e-4f, 9, &SUN);
	checkSampling(map->gpu_distribution, [&map](const Vec4f& d) { return map->toMapFrame(d); }, 0.5f, SUN, 100000);
	for(const std::string& line : print.lines)
		EXPECT_EQ(line.find("leaves out"), std::string::npos) << line;

	// The sky is a sizeable part of the sum over the upper half, so the comparison above would
	// tell a sum without it.
	PCG32 rng(5);
	double sky_part = 0, map_part = 0;
	for(int i = 0; i < 1000; ++i)
	{
		const Vec4f d = unitDir(rng);
		WavelengthInfo wl;
		wl.set((float)rng.unitRandom());
		if(d.z <= 0.f)
			continue;
		EnvEmitterEvalResult s, o;
		sky->evaluate(d, wl, nullptr, false, false, s);
		map->evaluate(d, wl, nullptr, false, false, o);
		sky_part += 0.7 * s.radiance.sum();
		map_part += 1.3 * o.radiance.sum();
	}
	EXPECT_GT(sky_part, 0.05 * map_part) << sky_part << " " << map_part;

	// A half-float map (packed two texels to a float slot before the sky) at twice the scale.
	Reference<ImageMapHalf> h = new ImageMapHalf(MW, MH, 3);
	for(size_t y = 0; y < MH; ++y)
		for(size_t x = 0; x < MW; ++x)
			for(size_t c = 0; c < 3; ++c)
				h->getPixel(x, y)[c] = half(texelValue(x, y, c, MW, MH));
	Reference<MapEnvEmitter> half_map = mapEmitter(h, TILTED, 1.0f);
	Reference<SkyModel2> sky2 = new SkyModel2(dir->path(), SUN, 1, 3, 0.21763764f);
	Reference<SunSkyMapSumEnvEmitter> half_sum = new SunSkyMapSumEnvEmitter(sky2, half_map, 1.0f, 0.5f);
	setUpTracer(half_sum, 2.0f, dir->path());
	compareRadiance(
		[&](const Vec4f& d, const WavelengthInfo& wl) {
			EnvEmitterEvalResult r;
			half_sum->evaluate(d, wl, nullptr, false, false, r);
			return r.radiance * 2.0f;
		},
		20000, 1e-3f, 19, &SUN);
}

} // namespace
