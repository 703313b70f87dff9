#include "render/drivers/SkyDataTools.h"

#include "render/world/World.h"
#include "render/camera/SkyDataFile.h"
#include "render/camera/SkyLight.h"
#include "render/camera/SkyModel2.h"
#include "render/materials/AtmosphereMedium.h"
#include "core/Exception.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

using TestUtils::ScopedEnv;
using TestUtils::TempDir;

namespace
{

const double PI = 3.14159265358979;
const float SUN_RADIUS = 0.004645788f;
const float COS_SUN_RADIUS = 0.9999892f;

// The tools work relative to the current directory: run them in a fresh one.
class ScopedCurrentDir
{
public:
	explicit ScopedCurrentDir(const std::string& dir) : old(std::filesystem::current_path()) { std::filesystem::current_path(dir); }
	~ScopedCurrentDir() { std::filesystem::current_path(old); }

private:
	std::filesystem::path old;
};

class SkyDataToolsTest : public ::testing::Test
{
protected:
	// The tests run beside the programs, where the font and the direction numbers are.
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	SkyDataToolsTest() : bin_dir(std::filesystem::current_path().string()) {}

	std::string bin_dir;
	TempDir dir{ "sky_tools" };
};

// Sums of the raw grid (j + 32 (i + 40 x)) over rows [x0, x1), columns [i0, i1), bins [j0, j1).
double gridSum(const SkyDataFile& f, uint32_t x0, uint32_t x1, uint32_t i0, uint32_t i1, uint32_t j0, uint32_t j1)
{
	double sum = 0;
	for(uint32_t x = x0; x < x1; ++x)
		for(uint32_t i = i0; i < i1; ++i)
			for(uint32_t j = j0; j < j1; ++j)
				sum += f.data[j + 32 * (i + 40 * x)];
	return sum / (double)((x1 - x0) * (i1 - i0) * (j1 - j0));
}

} // namespace


// One step at a tiny sample count: the raw file has 40 x 40 points of 32 bins and 32 sun
// values, all finite and non-negative; the zenith sky is bluer than red (Rayleigh scattering
// falls as lambda^-4); the aureole beside the sun outshines the sky at right angles to it; the
// previews and the plot are written (or the plot's failure is a warning).
TEST_F(SkyDataToolsTest, OneStepWritesTheRawFileAndPreviews)
{
	ScopedCurrentDir cwd(dir.path());
	testing::internal::CaptureStdout();
	generateSkyForSunTheta(bin_dir, 0.8f, 7, 16);
	const std::string out = testing::internal::GetCapturedStdout();

	const SkyDataFile f = readRawSkyData("data/rawskydata/skydata_7.raw_sky_data");
	ASSERT_EQ(40u, f.xres);
	ASSERT_EQ(40u, f.yres);
	ASSERT_EQ(32u, f.num_wavelengths);
	ASSERT_EQ(51200u, f.data.size());
	ASSERT_EQ(32u, f.sun.size());
	for(size_t k = 0; k < f.data.size(); ++k)
		ASSERT_TRUE(std::isfinite(f.data[k]) && f.data[k] >= 0) << k;

	// Zenith rows 0..3: bins 0..7 (390 to 467 nm) against bins 24..31 (622 to 700 nm).
	const double blue = gridSum(f, 0, 4, 0, 40, 0, 8), red = gridSum(f, 0, 4, 0, 40, 24, 32);
	EXPECT_GT(blue, 1.5 * red);
	// Sun at 0.8 rad: on rows 19..20 (zenith angles 0.77 and 0.81), columns 0..1 lie within
	// 0.06 rad of it and columns 34..35 (azimuths 2.74 and 2.82) about 90 degrees from it.
	const double beside = gridSum(f, 19, 21, 0, 2, 0, 32), across = gridSum(f, 19, 21, 34, 36, 0, 32);
	EXPECT_GT(beside, 2 * across);

	EXPECT_TRUE(std::filesystem::exists("data/rawskydata/sky_data_7.png"));
	EXPECT_TRUE(std::filesystem::exists("data/rawskydata/sky_7.png"));
	EXPECT_TRUE(std::filesystem::exists("sky spectrum NUM_WAVELENGTHS32 7.png") || out.find("WARNING: ") != std::string::npos);
	EXPECT_NE(std::string::npos, out.find("generateSkyForSunTheta, theta=0.8, step_index=7\n"));
	EXPECT_NE(std::string::npos, out.find("Written to 'data/rawskydata/skydata_7.raw_sky_data'.\n"));
	EXPECT_EQ(std::string::npos, out.find("ERROR"));
}


// Without the font and without the plotting program the previews and the plot fail: each
// failure is a warning and the step still writes its raw file.
TEST_F(SkyDataToolsTest, PreviewAndPlotFailuresAreWarnings)
{
	TempDir empty_base("sky_tools_base");
	ScopedCurrentDir cwd(dir.path());
	ScopedEnv path("PATH", "/nonexistent");
	testing::internal::CaptureStdout();
	generateSkyForSunTheta(empty_base.path(), 1.0f, 3, 1);
	const std::string out = testing::internal::GetCapturedStdout();

	size_t warnings = 0;
	for(size_t p = out.find("WARNING: "); p != std::string::npos; p = out.find("WARNING: ", p + 1))
		++warnings;
	EXPECT_EQ(3u, warnings) << out;
	EXPECT_EQ(51200u, readRawSkyData("data/rawskydata/skydata_3.raw_sky_data").data.size());
	EXPECT_NE(std::string::npos, out.find("Done elevation capture.  Elapsed: "));
}


// The sun vector is the sun above the atmosphere attenuated along the sun's direction:
// L(lambda) exp(-tau(lambda)) (the atmosphere draws distances at the hero wavelength, which
// leaves a probe's whole weight, 8 lanes of 0.125, on that lane: radiance itself), tau the integral of air, aerosol and ozone extinction from the probe's origin to the
// atmosphere's top, both averaged over the probe's tent of wavelengths.
TEST_F(SkyDataToolsTest, SunVectorIsTheAttenuatedSun)
{
	for(const float theta : { 0.2f, 1.2f })
	{
		SkyGenerationScene scene(theta, 1);
		const SkyLight* sky = dynamic_cast<const SkyLight*>(scene.world->background_emitter.getPointer());
		ASSERT_TRUE(sky != nullptr);
		const AtmosphereMedium& m = *scene.atmosphere;
		const Vec4f s = scene.sun_dir;

		// Distance from (0, 0, 50) to the atmosphere's top along s (centre 6378135 m below the origin).
		const double R = 6458135.0, oz = 50 + 6378135.0;
		const double b = oz * s.z, t_top = -b + std::sqrt(b * b - (oz * oz - R * R));
		const auto opticalDepth = [&](float lambda) {
			const int N = 200000;
			const float beta_r = m.rayleigh.value(lambda), sigma_o = m.ozone_cross_section.value(lambda);
			double tau = 0;
			for(int k = 0; k < N; ++k)
			{
				const double t = (k + 0.5) * t_top / N;
				const Vec4f p((float)(s.x * t), (float)(s.y * t), (float)(50 + s.z * t), 1);
				const float h = m.altitude(p);
				float air, aerosol;
				m.getDensities(h, air, aerosol);
				tau += (air * beta_r + aerosol * m.beta_m + m.ozoneDensity(h) * sigma_o) * (t_top / N);
			}
			return tau;
		};

		const std::vector<float> wavelengths = { 404.53125f, 549.84375f, 685.46875f };
		std::vector<float> values(wavelengths.size());
		traceSkyRadiance(*scene.world, *scene.tracers[0], wavelengths, s, 0, 4000, values.data());
		for(size_t j = 0; j < wavelengths.size(); ++j)
		{
			// The tent of half-width 4.84375 nm about the bin centre.
			double num = 0, den = 0;
			for(int k = -20; k <= 20; ++k)
			{
				const float lambda = wavelengths[j] + 4.84375f * (float)k / 20.f;
				const double w = 1 - std::fabs(k / 20.0);
				num += w * sky->extraterrestrial_sun.value(lambda) * std::exp(-opticalDepth(lambda));
				den += w;
			}
			const double expected = num / den;
			EXPECT_NEAR(values[j], expected, 0.05 * expected) << theta << " " << wavelengths[j];
		}
	}
}


// A probe inside the sun's disk moves 2.5 sun radii along its zenith angle: towards the zenith
// from 0.5 rad down, towards the horizon above that; others stay.
TEST(SkyGridDirection, ProbesInsideTheSunDiskAreMoved)
{
	struct Case
	{
		uint32_t row, column;
		float sun_theta;
		float expected_theta; // of the probe; phi stays column / 39 pi
	};
	const float row_step = (float)(PI / 2 / 39);
	const float shift = 2.5f * SUN_RADIUS;
	const Case cases[] = {
		{ 5, 0, 5 * row_step, 5 * row_step + shift },     // 0.20 rad: towards the horizon
		{ 30, 0, 30 * row_step, 30 * row_step - shift },   // 1.21 rad: towards the zenith
		{ 30, 0, 30 * row_step + 0.004f, 30 * row_step - shift }, // inside the disk, off its centre
		{ 0, 17, 0.f, shift },                             // the zenith probe under a zenith sun
		{ 30, 1, 30 * row_step, 30 * row_step },           // 0.04 rad in azimuth away: untouched
		{ 12, 0, 30 * row_step, 12 * row_step },
	};
	for(const Case& c : cases)
	{
		const Vec4f s(std::sin(c.sun_theta), 0, std::cos(c.sun_theta), 0);
		bool still_in_disk = true;
		const Vec4f d = skyGridDirection(c.row, c.column, 40, 40, s, SUN_RADIUS, COS_SUN_RADIUS, still_in_disk);
		const float phi = (float)(c.column * PI / 39);
		EXPECT_FALSE(still_in_disk);
		EXPECT_NEAR(std::acos(d.z), c.expected_theta, 2e-5f) << c.row << " " << c.column;
		EXPECT_NEAR(d.x, std::sin(c.expected_theta) * std::cos(phi), 2e-5f);
		EXPECT_NEAR(d.y, std::sin(c.expected_theta) * std::sin(phi), 2e-5f);
		EXPECT_LT(dot(d, s), COS_SUN_RADIUS);
	}
}


// The converter: raw files in, sky files with ground data out that the captured sky loads. A
// uniform sky of value c in every bin gives a ground irradiance of pi c.
TEST_F(SkyDataToolsTest, ConverterAddsGroundDataAndStopsAtTheFirstMissingRawFile)
{
	ScopedCurrentDir cwd(dir.path());
	std::filesystem::create_directories("data/rawskydata");
	const auto writeRaw = [](int n) {
		SkyDataFile f;
		f.xres = f.yres = 40;
		f.num_wavelengths = 32;
		f.data.resize(51200);
		for(size_t k = 0; k < f.data.size(); ++k)
			f.data[k] = 1000.f + 10.f * (float)n;
		f.sun.assign(32, 5e6f);
		writeRawSkyData(f, "data/rawskydata/skydata_" + std::to_string(n) + ".raw_sky_data");
	};
	for(int n = 0; n < 100; ++n)
		writeRaw(n);

	testing::internal::CaptureStdout();
	convertSkyData(bin_dir);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(std::string::npos, out.find("Converted 'data/rawskydata/skydata_99.raw_sky_data' to 'data/skydata/skydata_99.sky'.\n"));
	EXPECT_NE(std::string::npos, out.find("Added ground data to 'data/skydata/skydata_0.sky'.\n"));
	for(int n : { 0, 37, 99 })
	{
		const SkyDataFile f = readSkyData("data/skydata/skydata_" + std::to_string(n) + ".sky");
		ASSERT_EQ(32u, f.ground.size());
		const double c = 1000.0 + 10.0 * n;
		// The model interpolates towards the next file by at most one step's change (10).
		for(float g : f.ground)
			EXPECT_NEAR(g, PI * c, PI * 10 + 1e-3 * PI * c) << n;
		EXPECT_EQ(5e6f, f.sun[5]);
	}
	const SkyModel2 model(".", Vec4f(std::sin(0.7f), 0, std::cos(0.7f), 0), 0, 0);
	EXPECT_GT(model.ground_irradiance[0], 0.f);

	// With step 50 missing: steps 0..49 are converted (again), then the reader's error.
	std::filesystem::remove_all("data/skydata");
	std::filesystem::remove("data/rawskydata/skydata_50.raw_sky_data");
	testing::internal::CaptureStdout();
	EXPECT_EQ("Failed to read file 'data/rawskydata/skydata_50.raw_sky_data'",
		TestUtils::messageOf<Veltra::Exception>([&] { convertSkyData(bin_dir); }));
	testing::internal::GetCapturedStdout();
	EXPECT_TRUE(std::filesystem::exists("data/skydata/skydata_49.sky"));
	EXPECT_FALSE(std::filesystem::exists("data/skydata/skydata_50.sky"));
}


// The shipped data: every sun angle loads; for suns above the horizon the ground irradiance is
// positive and the sky's luminance falls as the sun sinks.
TEST_F(SkyDataToolsTest, ShippedDataLoadsForEverySunAngle)
{
	const std::string base = VELTRA_SOURCE_DIR;
	float last_luminance = std::numeric_limits<float>::infinity();
	for(int n = 0; n < 100; ++n)
	{
		const float theta = (float)n * 0.03141593f;
		const SkyModel2 model(base, Vec4f(std::sin(theta), 0, std::cos(theta), 0), 0, 0);
		ASSERT_EQ(40u, model.xres) << n;
		if(theta >= (float)(PI / 2))
			continue;
		for(uint32_t j = 0; j < 32; ++j)
			EXPECT_GT(model.ground_irradiance[j], 0.f) << n << " " << j;
		if(n % 10 == 9)
		{
			const float luminance = model.estimateSkyLuminance();
			EXPECT_LT(luminance, last_luminance) << n;
			last_luminance = luminance;
		}
	}
}
