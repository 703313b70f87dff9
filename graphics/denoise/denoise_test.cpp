/*
 * Checks the denoiser through its C interface, from image quality to error reporting. A synthetic
 * scene, built once, supplies exact, noisy, albedo and normal images; tests filter copies, because
 * an in-place run overwrites its colour image. A small wrapper holds a device with one filter and
 * folds binding, commit, execution and error reading into one call, while tests with other sizes
 * or layouts make those calls themselves. A successful run needs this order: commit the device,
 * create the filter, bind images and set parameters, commit the filter, execute, then read the
 * error, which also clears it.
 */
#include "graphics/denoise/denoise.h"
#include "graphics/denoise/denoise_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>


namespace
{

// A known scene, 128 x 96: a left plane facing the light (normal (0,0,1), shade 1) split at
// y = 48 by an albedo edge (0.8,0.6,0.4) above, (0.25,0.25,0.25) below; a right plane (x >= 64)
// tilted away (normal (0.8,0,0.6), shade 0.6), plain albedo 0.5 above y = 48 and a sinusoidal
// albedo texture below. Irradiance is shade times a smooth gradient. The "render" is the mean
// of 8 estimates per pixel, each exact x 2u with u uniform in [0, 1): expectation = exact.
struct Scene
{
	// With 64-pixel tiles the scene is two tile columns by two tile rows, the lower row only 32
	// pixels high. The normal edge at x = 64 falls on a tile boundary, while the albedo edge at y
	// = 48 runs through the inside of the upper tiles.
	static const size_t W = 128, H = 96, EDGE_X = 64, EDGE_Y = 48;

	std::vector<float> exact, noisy, albedo, normal; // packed three floats per pixel

	// The values 0 to 3 also index the per-region sums of the quality test, so a new region needs
	// larger arrays there.
	enum Region { TopLeft, BottomLeft, TopRight, Textured };
	static Region regionOf(size_t x, size_t y)
	{
		if(x < EDGE_X)
			return y < EDGE_Y ? TopLeft : BottomLeft;
		return y < EDGE_Y ? TopRight : Textured;
	}

	// The random numbers are drawn in row, column, channel, estimate order from a fixed seed, so
	// changing the loops changes the noise. The standard fixes the output of mt19937 but not that
	// of uniform_real_distribution, so the noise can differ between standard libraries; thresholds
	// must leave room for that.
	Scene() : exact(W * H * 3), noisy(W * H * 3), albedo(W * H * 3), normal(W * H * 3)
	{
		std::mt19937 rng(12345);
		std::uniform_real_distribution<float> u(0.f, 1.f);
		for(size_t y = 0; y < H; ++y)
			for(size_t x = 0; x < W; ++x)
			{
				// Index of the pixel's first float: x = 1, y = 2 gives (2 * 128 + 1) * 3 = 771.
				const size_t i = (y * W + x) * 3;
				float a[3], n[3];
				switch(regionOf(x, y))
				{
				case TopLeft: a[0] = 0.8f; a[1] = 0.6f; a[2] = 0.4f; break;
				case BottomLeft: a[0] = a[1] = a[2] = 0.25f; break;
				case TopRight: a[0] = a[1] = a[2] = 0.5f; break;
				case Textured:
				{
					// The texture has a period of 16 pixels on both axes and t stays within 0.35
					// to 0.65. At (68, 52) both sines are at their peak, so t = 0.5 + 0.15 = 0.65.
					const float t = 0.5f + 0.15f * std::sin(6.2831853f * x / 16.f) * std::sin(6.2831853f * y / 16.f);
					a[0] = t; a[1] = 0.9f * t; a[2] = 0.8f * t;
					break;
				}
				}
				if(x < EDGE_X) { n[0] = 0; n[1] = 0; n[2] = 1; }
				else { n[0] = 0.8f; n[1] = 0; n[2] = 0.6f; }
				// Both normals have unit length, so n[2] is the cosine to a light along +z. At
				// (64, 48) the irradiance is 0.6 * (1 + 0.75 + 0.25) = 1.2.
				const float shade = n[2];
				const float irradiance = shade * (1.f + 1.5f * (float)x / W + 0.5f * (float)y / H);
				for(int c = 0; c < 3; ++c)
				{
					exact[i + c] = a[c] * irradiance;
					albedo[i + c] = a[c];
					normal[i + c] = n[c];
				}
				for(int c = 0; c < 3; ++c)
				{
					// Channels get independent noise proportional to their value. One estimate has
					// a standard deviation of 2 / sqrt(12) = 0.58 times the exact value, so the
					// mean of 8 has about 0.58 / sqrt(8) = 0.20 times it.
					float sum = 0;
					for(int k = 0; k < 8; ++k)
						sum += exact[i + c] * 2.f * u(rng);
					noisy[i + c] = sum / 8.f;
				}
			}
	}
};

const Scene& scene()
{
	// Built on first use and then shared by the tests, hence const; binding needs mutable vectors,
	// so callers copy the images they bind.
	static const Scene s;
	return s;
}

// Root mean square difference over all floats, summed in double. The vectors must be non-empty and
// of equal length: the loop runs over the size of the first one, and an empty one would give 0 /
// 0.
double rmse(const std::vector<float>& a, const std::vector<float>& b)
{
	double sum = 0;
	for(size_t i = 0; i < a.size(); ++i)
		sum += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
	return std::sqrt(sum / (double)a.size());
}


// A device and one filter, released in order.
struct Denoiser
{
	explicit Denoiser(const char* type = "RT", int num_threads = 0)
	{
		device = oidnNewDevice(OIDN_DEVICE_TYPE_DEFAULT);
		oidnSetDevice1i(device, "numThreads", num_threads);
		// The commit has to come before oidnNewFilter, which returns null for an uncommitted
		// device, as the error test checks.
		oidnCommitDevice(device);
		filter = oidnNewFilter(device, type);
	}
	~Denoiser()
	{
		oidnReleaseFilter(filter);
		oidnReleaseDevice(device);
	}

	// Binds packed FLOAT3 pixels without copying them, so the vector must not reallocate while the
	// filter can still run. The default size fits scene images only; others must pass their own.
	void bind(const char* name, std::vector<float>& image, size_t w = Scene::W, size_t h = Scene::H)
	{
		oidnSetSharedFilterImage(filter, name, image.data(), OIDN_FORMAT_FLOAT3, w, h, 0, 0, 0);
	}

	// Filters colour in place; returns the device error after execution.
	OIDNError run(std::vector<float>& colour, std::vector<float>* albedo, std::vector<float>* normal, int max_memory_mb = 6000)
	{
		// The same memory serves as input and output, so the noisy values are gone afterwards. A
		// null guide is simply not bound; on a filter used before, a guide from an earlier call
		// would stay bound.
		bind("color", colour);
		bind("output", colour);
		if(albedo)
			bind("albedo", *albedo);
		if(normal)
			bind("normal", *normal);
		oidnSetFilter1b(filter, "hdr", true);
		oidnSetFilter1i(filter, "maxMemoryMB", max_memory_mb);
		// Must follow the bindings and parameters above, since every change needs a new commit
		// before execution.
		oidnCommitFilter(filter);
		oidnExecuteFilter(filter);
		return error();
	}

	// Reading clears the device's error, so a second call returns OIDN_ERROR_NONE unless something
	// failed in between. The text is copied because the device's pointer is valid only until the
	// next call on it.
	OIDNError error()
	{
		const char* message = nullptr;
		const OIDNError e = oidnGetDeviceError(device, &message);
		last_message = message ? message : "";
		return e;
	}

	OIDNDevice device;
	OIDNFilter filter;
	std::string last_message;
};


TEST(Denoise, QualityOnTheKnownScene)
{
	const Scene& s = scene();
	const double noisy_rmse = rmse(s.noisy, s.exact);
	std::vector<float> albedo = s.albedo, normal = s.normal;

	// max_ratio bounds the remaining error relative to the noisy input. Averaging n independent
	// pixels divides noise by sqrt(n), so 1/3 corresponds to about 9 pixels and 0.5 to about 4.
	struct Case { const char* type; bool guides; double max_ratio; bool check_edges; };
	const Case cases[] = {
		{ "RT", true, 1.0 / 3.0, true },
		{ "RT", false, 1.0 / 3.0, false },
		{ "RTLightmap", false, 0.5, false },
		{ "RTLightmap", true, 0.5, false }, // guides are ignored for light maps
	};
	std::vector<float> lightmap_result;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(std::string(c.type) + (c.guides ? " with guides" : " colour only"));
		Denoiser d(c.type);
		std::vector<float> img = s.noisy;
		ASSERT_EQ(OIDN_ERROR_NONE, d.run(img, c.guides ? &albedo : nullptr, c.guides ? &normal : nullptr)) << d.last_message;

		const double denoised_rmse = rmse(img, s.exact);
		EXPECT_LE(denoised_rmse, c.max_ratio * noisy_rmse) << denoised_rmse << " vs noisy " << noisy_rmse;

		if(std::string(c.type) == "RTLightmap")
		{
			// The first light map case stores its result and the second, with guides bound, must
			// match it bit for bit. This relies on both being in the table.
			if(lightmap_result.empty())
				lightmap_result = img;
			else
				EXPECT_EQ(lightmap_result, img);
			continue;
		}

		// Region means move less than 2 %.
		double sum[4] = { 0, 0, 0, 0 }, exact_sum[4] = { 0, 0, 0, 0 };
		// An error bound alone could hide a shift in brightness, so the total of each region is
		// compared with its exact total. Noise hardly matters here: a region has 64 * 48 * 3 =
		// 9216 floats, which brings 20 % noise per float down to roughly 0.2 %.
		for(size_t y = 0; y < Scene::H; ++y)
			for(size_t x = 0; x < Scene::W; ++x)
				for(int k = 0; k < 3; ++k)
				{
					const size_t i = (y * Scene::W + x) * 3 + k;
					sum[Scene::regionOf(x, y)] += img[i];
					exact_sum[Scene::regionOf(x, y)] += s.exact[i];
				}
		for(int r = 0; r < 4; ++r)
			EXPECT_NEAR(sum[r] / exact_sum[r], 1.0, 0.02) << "region " << r;

		// Only the run with both guides has to keep the edges this sharp; colour alone is not held
		// to it.
		if(!c.check_edges)
			continue;
		// The one-pixel bands on each side of the albedo edge (left plane) and of the normal
		// edge stay within 5 % of their exact values.
		auto band_ratio = [&](bool vertical, size_t line, size_t from, size_t to) {
			// Ratio of filtered to exact sum along a one-pixel line: a column at x = line when
			// vertical, otherwise a row at y = line, with the other coordinate running over [from,
			// to).
			double got = 0, want = 0;
			for(size_t t = from; t < to; ++t)
			{
				const size_t x = vertical ? line : t, y = vertical ? t : line;
				for(int k = 0; k < 3; ++k)
				{
					got += img[(y * Scene::W + x) * 3 + k];
					want += s.exact[(y * Scene::W + x) * 3 + k];
				}
			}
			return got / want;
		};
		// Light leaking over the albedo edge shows up clearly here. Mean albedo is 0.6 above and
		// 0.25 below, so a share f of the upper colour raises row 48 by a factor of 1 + 1.4 f, and
		// about 3.6 % leakage already uses up the 5 %.
		EXPECT_NEAR(band_ratio(false, Scene::EDGE_Y - 1, 0, Scene::EDGE_X), 1.0, 0.05);
		EXPECT_NEAR(band_ratio(false, Scene::EDGE_Y, 0, Scene::EDGE_X), 1.0, 0.05);
		EXPECT_NEAR(band_ratio(true, Scene::EDGE_X - 1, 0, Scene::H), 1.0, 0.05);
		EXPECT_NEAR(band_ratio(true, Scene::EDGE_X, 0, Scene::H), 1.0, 0.05);
	}
}

TEST(Denoise, NoiseFreeInputComesBack)
{
	const Scene& s = scene();
	std::vector<float> albedo = s.albedo, normal = s.normal;
	for(int guides = 0; guides < 2; ++guides)
	{
		Denoiser d;
		std::vector<float> img = s.exact;
		ASSERT_EQ(OIDN_ERROR_NONE, d.run(img, guides ? &albedo : nullptr, guides ? &normal : nullptr)) << d.last_message;
		// The tolerance is relative, which works because every exact value is above zero. Edges
		// and texture must survive even without guides, where colour is all the filter has to tell
		// them from noise.
		for(size_t i = 0; i < img.size(); ++i)
			ASSERT_NEAR(img[i], s.exact[i], 1e-4 * s.exact[i]) << "float " << i << " guides " << guides;
	}
}

// Same result for 1, 2 and 8 threads, two runs, and any band height the memory bound picks;
// separate output (not in place) gives the same result too.
TEST(Denoise, ResultIndependentOfThreadsBandsAndAliasing)
{
	const Scene& s = scene();
	std::vector<float> albedo = s.albedo, normal = s.normal;
	std::vector<float> reference = s.noisy;
	{
		Denoiser d("RT", 1);
		ASSERT_EQ(OIDN_ERROR_NONE, d.run(reference, &albedo, &normal));
	}
	struct Case { int threads; int max_memory_mb; };
	// The repeated 8-thread case is the second run. A bound of 0 is accepted and leaves the
	// smallest band, one tile row, so the 96-row scene is worked through in more than one band.
	for(const Case c : { Case{ 1, 6000 }, Case{ 2, 6000 }, Case{ 8, 6000 }, Case{ 8, 6000 }, Case{ 2, 0 }, Case{ 8, 0 } })
	{
		SCOPED_TRACE(std::to_string(c.threads) + " threads, maxMemoryMB " + std::to_string(c.max_memory_mb));
		Denoiser d("RT", c.threads);
		std::vector<float> img = s.noisy;
		ASSERT_EQ(OIDN_ERROR_NONE, d.run(img, &albedo, &normal, c.max_memory_mb));
		// Exact equality: even summing the same floats in a different order on another thread
		// could change the last bit and fail.
		EXPECT_TRUE(img == reference);
	}
	Denoiser d("RT", 2);
	// The fill of -1 makes any float the filter fails to write differ from the reference.
	std::vector<float> in = s.noisy, out(in.size(), -1.f);
	d.bind("color", in);
	d.bind("output", out);
	d.bind("albedo", albedo);
	d.bind("normal", normal);
	// "hdr" is left unset; its default of true matches what run() set for the reference.
	oidnSetFilter1i(d.filter, "maxMemoryMB", 0);
	oidnCommitFilter(d.filter);
	oidnExecuteFilter(d.filter);
	ASSERT_EQ(OIDN_ERROR_NONE, d.error());
	EXPECT_TRUE(out == reference);
	EXPECT_TRUE(in == s.noisy);
}


// Progress monitor that lets the first `allowed` reports pass and asks to stop on the next: 0
// stops at the first report, 1000 outlasts the 8 tiles used here. The counters need no lock
// because the filter makes one call at a time. The object must outlive the execution, as the
// filter holds only a pointer to it.
struct StopAfter
{
	int allowed;
	int calls = 0;
	double last = 0;
	static bool monitor(void* p, double n)
	{
		StopAfter* s = (StopAfter*)p;
		++s->calls;
		s->last = n;
		return s->calls <= s->allowed;
	}
};

TEST(Denoise, ProgressAndCancellation)
{
	// 4 x 2 tiles of 64 x 64 at 256 x 128.
	const size_t W = 256, H = 128;
	std::vector<float> input(W * H * 3);
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> u(0.f, 2.f);
	for(float& v : input)
		v = u(rng);

	std::vector<float> full = input;
	{
		Denoiser d("RT", 2);
		// One report per tile is expected, 8 in all, and the last must be exactly 1.0, not a
		// rounded sum of eighths.
		StopAfter never{ 1000 };
		oidnSetFilterProgressMonitorFunction(d.filter, &StopAfter::monitor, &never);
		d.bind("color", full, W, H);
		d.bind("output", full, W, H);
		oidnCommitFilter(d.filter);
		oidnExecuteFilter(d.filter);
		ASSERT_EQ(OIDN_ERROR_NONE, d.error());
		EXPECT_EQ(8, never.calls);
		EXPECT_EQ(1.0, never.last);
	}
	// The cancelled runs are compared with a full result made by 2 threads, which is valid only
	// because results do not depend on the thread count.
	for(int threads : { 1, 4 })
	{
		SCOPED_TRACE(threads);
		Denoiser d("RT", threads);
		StopAfter stop{ 0 }; // the first report asks to stop
		oidnSetFilterProgressMonitorFunction(d.filter, &StopAfter::monitor, &stop);
		std::vector<float> img = input;
		d.bind("color", img, W, H);
		d.bind("output", img, W, H);
		oidnCommitFilter(d.filter);
		oidnExecuteFilter(d.filter);
		EXPECT_EQ(OIDN_ERROR_CANCELLED, d.error());
		EXPECT_EQ(OIDN_ERROR_NONE, d.error()); // reading the error clears it

		// Every tile is either untouched or completely filtered.
		int filtered_tiles = 0;
		for(size_t ty = 0; ty < H / 64; ++ty)
			for(size_t tx = 0; tx < W / 64; ++tx)
			{
				// Each comparison adds 0 or 1, so a tile wholly in one state reaches 64 * 64 * 3 =
				// 12288. A half-written tile reaches it in neither count.
				size_t same_as_input = 0, same_as_full = 0;
				for(size_t y = ty * 64; y < ty * 64 + 64; ++y)
					for(size_t x = tx * 64; x < tx * 64 + 64; ++x)
						for(int k = 0; k < 3; ++k)
						{
							const size_t i = (y * W + x) * 3 + k;
							same_as_input += img[i] == input[i];
							same_as_full += img[i] == full[i];
						}
				EXPECT_TRUE(same_as_input == 64 * 64 * 3 || same_as_full == 64 * 64 * 3) << tx << "," << ty;
				filtered_tiles += same_as_full == 64 * 64 * 3;
			}
		// A report comes only after a finished tile, so the stop request itself implies at least
		// one filtered tile.
		EXPECT_GE(filtered_tiles, 1);
		EXPECT_LE(filtered_tiles, threads); // tiles already running finish, no new ones start
		EXPECT_EQ(1, stop.calls); // no reports after the stop
	}
}

TEST(Denoise, WorkingMemoryStaysWithinTheBound)
{
	const size_t W = 1920, H = 1080;
	std::vector<float> img(W * H * 3, 0.5f);
	// The image takes 1920 * 1080 * 12 bytes, about 23.7 MiB. A limit of 100 leaves room for more
	// than the whole frame, while 10 is less than one copy of it and forces the filter to work in
	// bands.
	for(int limit : { 100, 10 })
	{
		SCOPED_TRACE(limit);
		Denoiser d("RT", 2);
		StopAfter stop{ 0 }; // memory is taken before the first tile; no need to filter it all
		oidnSetFilterProgressMonitorFunction(d.filter, &StopAfter::monitor, &stop);
		d.bind("color", img, W, H);
		d.bind("output", img, W, H);
		oidnSetFilter1i(d.filter, "maxMemoryMB", limit);
		EXPECT_EQ(limit, oidnGetFilter1i(d.filter, "maxMemoryMB"));
		oidnCommitFilter(d.filter);
		oidnExecuteFilter(d.filter);
		EXPECT_EQ(OIDN_ERROR_CANCELLED, d.error());
		const size_t peak = oidnGetFilterPeakMemoryBytes(d.filter);
		// Guards the upper bound below, which a peak that was never recorded would also meet.
		EXPECT_GT(peak, (size_t)0);
		// The limit counts units of 2^20 bytes: 10 << 20 is 10485760.
		EXPECT_LE(peak, (size_t)limit << 20);
	}
}

TEST(Denoise, ErrorsAreReportedByCodeAndMessage)
{
	std::vector<float> a(16 * 16 * 3, 1.f), b(16 * 16 * 3, 1.f), small(8 * 8 * 3, 1.f);
	struct Case
	{
		const char* what;
		// The lambdas in the table capture nothing, so they convert to this plain function
		// pointer. Its arguments are the wrapper, two 16 x 16 images and one 8 x 8 image.
		void (*setup)(Denoiser&, std::vector<float>&, std::vector<float>&, std::vector<float>&);
		bool commit;
		OIDNError code;
		const char* message_part;
	};
	const Case cases[] = {
		{ "no colour image", [](Denoiser& d, std::vector<float>& a, std::vector<float>&, std::vector<float>&) {
			d.bind("output", a, 16, 16); }, true, OIDN_ERROR_INVALID_OPERATION, "\"color\"" },
		{ "no output image", [](Denoiser& d, std::vector<float>& a, std::vector<float>&, std::vector<float>&) {
			d.bind("color", a, 16, 16); }, true, OIDN_ERROR_INVALID_OPERATION, "\"output\"" },
		{ "albedo of another size", [](Denoiser& d, std::vector<float>& a, std::vector<float>&, std::vector<float>& s) {
			// The 8 x 8 image is consistent in itself; only its mismatch with the 16 x 16 colour
			// image is wrong.
			d.bind("color", a, 16, 16); d.bind("output", a, 16, 16); d.bind("albedo", s, 8, 8); },
			true, OIDN_ERROR_INVALID_ARGUMENT, "\"albedo\" image size" },
		{ "normal of another format", [](Denoiser& d, std::vector<float>& a, std::vector<float>& b, std::vector<float>&) {
			d.bind("color", a, 16, 16); d.bind("output", a, 16, 16);
			// The stride of 4 bytes fits a one-float pixel, which leaves the format as the reason
			// for refusal.
			oidnSetSharedFilterImage(d.filter, "normal", b.data(), OIDN_FORMAT_FLOAT, 16, 16, 0, 4, 0); },
			true, OIDN_ERROR_INVALID_ARGUMENT, "\"normal\" image has an unsupported format" },
		{ "execute before commit", [](Denoiser& d, std::vector<float>& a, std::vector<float>&, std::vector<float>&) {
			d.bind("color", a, 16, 16); d.bind("output", a, 16, 16); }, false, OIDN_ERROR_INVALID_OPERATION, "committed" },
		{ "unknown image name", [](Denoiser& d, std::vector<float>& a, std::vector<float>&, std::vector<float>&) {
			d.bind("colour", a, 16, 16); }, false, OIDN_ERROR_INVALID_ARGUMENT, "\"colour\"" },
		{ "unknown parameter", [](Denoiser& d, std::vector<float>&, std::vector<float>&, std::vector<float>&) {
			oidnSetFilter1i(d.filter, "maxMemory", 5); }, false, OIDN_ERROR_INVALID_ARGUMENT, "\"maxMemory\"" },
		{ "negative memory bound", [](Denoiser& d, std::vector<float>&, std::vector<float>&, std::vector<float>&) {
			oidnSetFilter1i(d.filter, "maxMemoryMB", -1); }, false, OIDN_ERROR_INVALID_ARGUMENT, "maxMemoryMB" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Denoiser d;
		std::vector<float> a_copy = a;
		c.setup(d, a_copy, b, small);
		if(c.commit)
			oidnCommitFilter(d.filter);
		oidnExecuteFilter(d.filter); // uncommitted after a failed commit: must not touch the images
		// The device keeps the first error since the last read. When setup or commit has failed,
		// the refused execution that follows must not replace that error's code or text.
		EXPECT_EQ(c.code, d.error());
		EXPECT_NE(std::string::npos, d.last_message.find(c.message_part)) << d.last_message;
		EXPECT_EQ(a, a_copy);
	}

	// Unknown filter type and a filter on an uncommitted device: no filter.
	OIDNDevice device = oidnNewDevice(OIDN_DEVICE_TYPE_DEFAULT);
	EXPECT_EQ(nullptr, oidnNewFilter(device, "RT"));
	// The message pointer may be null. This read also clears the error, so the unknown type below
	// is reported instead of this one.
	EXPECT_EQ(OIDN_ERROR_INVALID_OPERATION, oidnGetDeviceError(device, nullptr));
	oidnCommitDevice(device);
	const char* message = nullptr;
	EXPECT_EQ(nullptr, oidnNewFilter(device, "Fast"));
	EXPECT_EQ(OIDN_ERROR_INVALID_ARGUMENT, oidnGetDeviceError(device, &message));
	EXPECT_NE(std::string::npos, std::string(message).find("\"Fast\""));

	// An injected failure is reported once and leaves the image alone.
	OIDNFilter filter = oidnNewFilter(device, "RT");
	std::vector<float> img = a;
	oidnSetSharedFilterImage(filter, "color", img.data(), OIDN_FORMAT_FLOAT3, 16, 16, 0, 0, 0);
	oidnSetSharedFilterImage(filter, "output", img.data(), OIDN_FORMAT_FLOAT3, 16, 16, 0, 0, 0);
	oidnCommitFilter(filter);
	// Arms a single failure. The second execution succeeds without another commit, so a failed run
	// leaves the filter committed.
	oidnTestingFailNextExecute(device, OIDN_ERROR_OUT_OF_MEMORY, "injected");
	oidnExecuteFilter(filter);
	EXPECT_EQ(OIDN_ERROR_OUT_OF_MEMORY, oidnGetDeviceError(device, &message));
	// The text is compared before any further call on the device, which would end its validity.
	EXPECT_STREQ("injected", message);
	oidnExecuteFilter(filter);
	EXPECT_EQ(OIDN_ERROR_NONE, oidnGetDeviceError(device, &message));
	oidnReleaseDevice(device); // the filter keeps the device alive
	oidnReleaseFilter(filter);
}

// Four-float pixels (16-byte stride) as the imaging pipeline binds them: the fourth float is
// never written.
TEST(Denoise, StridedPixelsKeepTheFourthFloat)
{
	const size_t W = 70, H = 40; // partial tiles on both axes
	std::vector<float> img(W * H * 4);
	std::mt19937 rng(3);
	std::uniform_real_distribution<float> u(0.f, 1.f);
	// Every fourth float holds 0.25 as a marker; the three before it are random colour.
	for(size_t i = 0; i < img.size(); ++i)
		img[i] = (i % 4 == 3) ? 0.25f : u(rng);
	std::vector<float> packed(W * H * 3);
	for(size_t p = 0; p < W * H; ++p)
		for(int k = 0; k < 3; ++k)
			packed[p * 3 + k] = img[p * 4 + k];

	Denoiser d;
	// Pixels are 16 bytes apart but only 12 are image data; a row takes 16 * 70 = 1120 bytes.
	oidnSetSharedFilterImage(d.filter, "color", img.data(), OIDN_FORMAT_FLOAT3, W, H, 0, 16, 16 * W);
	oidnSetSharedFilterImage(d.filter, "output", img.data(), OIDN_FORMAT_FLOAT3, W, H, 0, 16, 16 * W);
	oidnCommitFilter(d.filter);
	oidnExecuteFilter(d.filter);
	ASSERT_EQ(OIDN_ERROR_NONE, d.error());
	Denoiser d2;
	// The steps are spelled out because run() binds at the scene's size; the lambda lets the
	// assertion take the resulting error.
	ASSERT_EQ(OIDN_ERROR_NONE, [&] {
		d2.bind("color", packed, W, H);
		d2.bind("output", packed, W, H);
		oidnCommitFilter(d2.filter);
		oidnExecuteFilter(d2.filter);
		return d2.error();
	}());
	for(size_t p = 0; p < W * H; ++p)
	{
		EXPECT_EQ(0.25f, img[p * 4 + 3]);
		// Memory layout must not affect the arithmetic, so strided and packed results are compared
		// exactly: floats 4 to 6 of the strided image match floats 3 to 5 of the packed one.
		for(int k = 0; k < 3; ++k)
			ASSERT_EQ(packed[p * 3 + k], img[p * 4 + k]);
	}
}

} // namespace
