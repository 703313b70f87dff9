#include "render/imaging/ImagingPipeline.h"

#include "core/PCG32.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"
#include "graphics/Colour3f.h"
#include "graphics/FilterFunction.h"
#include "graphics/ImageMap.h"
#include "graphics/denoise/denoise_testing.h"
#include "render/camera/PostProcessDiffraction.h"
#include "render/camera/RendererSettings.h"
#include "render/integrators/MasterBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace ImagingPipeline;


namespace
{

// Buffers of w x h pixels: one noisy three-float layer, alpha, then optional albedo and
// normals channels (three floats each).
struct Buffers
{
	Buffers(size_t w, size_t h, bool albedo, bool normals, uint64_t seed = 1)
	{
		int offset = 0;
		rc.layers.push_back(RenderChannel(RenderChannelType_Layer, "layer0", offset, 3));
		offset += 3;
		rc.alpha = RenderChannel(RenderChannelType_Alpha, "alpha", offset++, 1);
		if(albedo)
		{
			rc.albedo = RenderChannel(RenderChannelType_Auxiliary, "albedo", offset, 3);
			offset += 3;
		}
		if(normals)
		{
			rc.normals = RenderChannel(RenderChannelType_Auxiliary, "normals", offset, 3);
			offset += 3;
		}
		rc.width = w;
		rc.height = h;
		rc.stride = (uint64_t)offset;
		rc.frontData.resizeNoCopy(rc.numFloats());
		PCG32 rng(seed);
		for(size_t p = 0; p < w * h; ++p)
		{
			float* px = rc.frontData.data() + p * rc.stride;
			for(int k = 0; k < 3; ++k)
				px[k] = 2.f * rng.unitRandom();
			px[3] = 1.f;
			for(int k = 4; k < offset; ++k)
				px[k] = k == offset - 1 ? 1.f : 0.5f;
		}
	}
	RenderChannels rc;
};


struct Call
{
	Call() : settings(new RendererSettings())
	{
		settings->dithering = false;
		settings->denoise = true;
	}

	void run(PipelineScratch& scratch, const RenderChannels& rc, Image4f& out, Veltra::TaskManager& tm,
		bool allow_denoise = true, MasterBufferLockHolder* lock = nullptr, ShouldCancelCallback* cancel = nullptr)
	{
		std::vector<float> table;
		settings->downsize_filter->makeFilterTable(1, table);
		bool squared = false;
		const Colour3f weight(1.f);
		runPipeline(scratch, rc, nullptr, rc.width, rc.height, 1, nullptr, 0, &weight, 1, 1.f, 1.f, *settings, table.data(),
			Reference<PostProcessDiffraction>(), out, Reference<ImageMapFloat>(), squared, 0, tm, 1, true, allow_denoise, lock, cancel);
	}

	std::unique_ptr<RendererSettings> settings;
};


std::vector<std::string> lines(const std::string& text)
{
	std::vector<std::string> result;
	std::istringstream in(text);
	for(std::string line; std::getline(in, line);)
		result.push_back(line);
	return result;
}

// Lines printed by one call; timing lines are reduced to their fixed prefix.
std::vector<std::string> runCaptured(Call& call, PipelineScratch& scratch, const RenderChannels& rc, Image4f& out,
	Veltra::TaskManager& tm, MasterBufferLockHolder* lock = nullptr, ShouldCancelCallback* cancel = nullptr)
{
	testing::internal::CaptureStdout();
	call.run(scratch, rc, out, tm, true, lock, cancel);
	std::vector<std::string> result = lines(testing::internal::GetCapturedStdout());
	for(std::string& l : result)
		for(const char* prefix : { "oidnCommitFilter took ", "Filtering took " })
			if(l.compare(0, std::strlen(prefix), prefix) == 0)
			{
				EXPECT_EQ(" s", l.substr(l.size() - 2)) << l;
				l = prefix;
			}
	return result;
}

const std::vector<std::string> FILTER_ONLY = { "Filtering took " };

std::vector<std::string> rebindLines(int mb)
{
	return { "Last commmit invalid, resetting denoise args.", "Setting maxMemoryMB to " + std::to_string(mb),
		"oidnCommitFilter took ", "Filtering took " };
}

// The first binding of a filter resets nothing, so it says nothing of a reset.
std::vector<std::string> firstBindLines(int mb)
{
	return { "Setting maxMemoryMB to " + std::to_string(mb), "oidnCommitFilter took ", "Filtering took " };
}

bool identical(const Image4f& a, const Image4f& b)
{
	return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() &&
		std::memcmp(a.getPixelData(), b.getPixelData(), a.numPixels() * sizeof(Colour4f)) == 0;
}

} // namespace


// What each call of a sequence prints and binds.
TEST(ImagingPipelineDenoiseTest, CallSequences)
{
	Veltra::TaskManager tm(2);
	struct Step
	{
		const char* what;
		size_t w, h;
		bool albedo, normals;
		int baking_uid, max_memory_mb;
		std::vector<std::string> expected_lines;
		bool albedo_bound, normal_bound;
		int memory_set;
	};
	struct Sequence
	{
		std::vector<Step> steps;
		const char* filter_type;
	};
	const Sequence sequences[] = {
		{ {
			{ "first call", 32, 24, true, true, -1, 6000, firstBindLines(6000), true, true, 6000 },
			{ "same size again", 32, 24, true, true, -1, 6000, FILTER_ONLY, true, true, 6000 },
			{ "a new size", 40, 24, true, true, -1, 6000, rebindLines(6000), true, true, 6000 },
			{ "albedo vanishes, normals alone, 50 MB", 40, 24, false, true, -1, 50, rebindLines(100), false, true, 100 },
			{ "normals alone again", 40, 24, false, true, -1, 50, FILTER_ONLY, false, true, 100 },
			{ "albedo appears, 100 MB", 40, 24, true, true, -1, 100, rebindLines(100), true, true, 100 },
			{ "both vanish", 40, 24, false, false, -1, 100, rebindLines(100), false, false, 100 },
		}, "RT" },
		{ {
			// The type is fixed when the filter is made; baking binds no guides.
			{ "light-map baking", 32, 24, true, true, 0, 6000, firstBindLines(6000), false, false, 6000 },
			{ "baking turned off: same filter", 32, 24, true, true, -1, 6000, FILTER_ONLY, false, false, 6000 },
		}, "RTLightmap" },
		{ {
			{ "normals alone from the start", 32, 24, false, true, -1, 101, firstBindLines(101), false, true, 101 },
			{ "baking turned on: same filter", 32, 24, false, true, 3, 101, FILTER_ONLY, false, true, 101 },
		}, "RT" },
	};
	for(const Sequence& seq : sequences)
	{
		PipelineScratch scratch;
		Call call;
		Image4f out;
		for(const Step& step : seq.steps)
		{
			SCOPED_TRACE(step.what);
			Buffers buf(step.w, step.h, step.albedo, step.normals);
			call.settings->light_map_baking_ob_uid = step.baking_uid;
			call.settings->denoising_max_memory_mb = step.max_memory_mb;
			EXPECT_EQ(step.expected_lines, runCaptured(call, scratch, buf.rc, out, tm));

			ASSERT_NE(nullptr, scratch.denoise_filter);
			EXPECT_STREQ(seq.filter_type, oidnTestingGetFilterType(scratch.denoise_filter));
			EXPECT_EQ(scratch.work_image.getPixelData(), oidnTestingGetFilterImage(scratch.denoise_filter, "color"));
			EXPECT_EQ(scratch.work_image.getPixelData(), oidnTestingGetFilterImage(scratch.denoise_filter, "output"));
			EXPECT_EQ(step.albedo_bound ? scratch.albedo_image.getPixelData() : nullptr, oidnTestingGetFilterImage(scratch.denoise_filter, "albedo"));
			EXPECT_EQ(step.normal_bound ? scratch.normal_image.getPixelData() : nullptr, oidnTestingGetFilterImage(scratch.denoise_filter, "normal"));
			EXPECT_EQ(step.memory_set, oidnGetFilter1i(scratch.denoise_filter, "maxMemoryMB"));
			EXPECT_EQ(step.w, out.getWidth());
		}
	}
}

// Guides are refreshed from the buffers on every call, and the denoised picture differs from
// the plain one; without denoising nothing is made.
TEST(ImagingPipelineDenoiseTest, GuidesRefreshedAndPictureFiltered)
{
	Veltra::TaskManager tm(2);
	PipelineScratch scratch;
	Call call;
	Image4f out, plain;
	Buffers a(32, 24, true, true, 1), b(32, 24, true, true, 2);
	for(size_t p = 0; p < 32 * 24; ++p)
		b.rc.frontData[p * b.rc.stride + 4] = 0.25f; // albedo red lane
	testing::internal::CaptureStdout();
	call.run(scratch, a.rc, out, tm);
	EXPECT_EQ(0.5f, scratch.albedo_image.getPixel(3, 4).x[0]);
	call.run(scratch, b.rc, out, tm);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(0.25f, scratch.albedo_image.getPixel(3, 4).x[0]);
	EXPECT_EQ(1.f, scratch.normal_image.getPixel(3, 4).x[2]);

	PipelineScratch plain_scratch;
	call.run(plain_scratch, b.rc, plain, tm, false);
	EXPECT_EQ(nullptr, plain_scratch.denoise_device);
	EXPECT_FALSE(identical(out, plain));
}


namespace
{

// Asks to stop from the second query on; records whether the lock was still held.
class StopAfterFirstTile : public ShouldCancelCallback
{
public:
	bool shouldCancel() override
	{
		if(holder && holder->held)
			lock_held_at_report = true;
		return ++queries > 1;
	}
	MasterBufferLockHolder* holder = nullptr;
	bool lock_held_at_report = false;
	int queries = 0;
};

} // namespace


// Cancellation ends filtering early without an error line; the lock is let go before the
// first progress report.
TEST(ImagingPipelineDenoiseTest, CancellationAndLockRelease)
{
	Veltra::TaskManager tm(1);
	Buffers buf(512, 256, true, true); // 32 tiles: more than the worker threads
	Call call;

	Image4f full, plain, cancelled;
	{
		PipelineScratch scratch;
		testing::internal::CaptureStdout();
		call.run(scratch, buf.rc, full, tm);
		testing::internal::GetCapturedStdout();
		call.run(scratch, buf.rc, plain, tm, false);
	}
	MasterBuffer master;
	MasterBufferLockHolder holder(master);
	StopAfterFirstTile stop;
	stop.holder = &holder;
	PipelineScratch scratch;
	EXPECT_EQ(firstBindLines(6000), runCaptured(call, scratch, buf.rc, cancelled, tm, &holder, &stop));
	EXPECT_FALSE(holder.held);
	EXPECT_GE(stop.queries, 2);
	EXPECT_FALSE(stop.lock_held_at_report);
	EXPECT_FALSE(identical(cancelled, full));
	EXPECT_FALSE(identical(cancelled, plain));

	// The callback itself: no object continues; otherwise the negation of the stop query.
	EXPECT_TRUE(denoiseProgressCallback(nullptr, 0.5));
	DontCancelCallback dont;
	EXPECT_TRUE(denoiseProgressCallback(&dont, 0.5));
	StopAfterFirstTile s;
	EXPECT_TRUE(denoiseProgressCallback(&s, 0.1));
	EXPECT_FALSE(denoiseProgressCallback(&s, 0.2));
}

// A library failure prints its line and the pipeline still delivers the (unfiltered) picture.
TEST(ImagingPipelineDenoiseTest, LibraryErrorPrintedPictureKept)
{
	Veltra::TaskManager tm(2);
	Buffers buf(32, 24, true, true);
	Call call;
	PipelineScratch scratch;
	Image4f out, plain;
	testing::internal::CaptureStdout();
	call.run(scratch, buf.rc, out, tm);
	testing::internal::GetCapturedStdout();
	call.run(scratch, buf.rc, plain, tm, false);

	oidnTestingFailNextExecute(scratch.denoise_device, OIDN_ERROR_OUT_OF_MEMORY, "injected failure");
	std::vector<std::string> expected = FILTER_ONLY;
	expected.push_back("OIDN Error: injected failure");
	EXPECT_EQ(expected, runCaptured(call, scratch, buf.rc, out, tm));
	EXPECT_TRUE(identical(out, plain));
}

// copyChannelToImage: main data times the main scale, region data times the region scale
// inside the converted regions; a channel shorter than four floats at the pixel's end reads 0.
TEST(ImagingPipelineDenoiseTest, CopyChannelToImage)
{
	Buffers buf(12, 10, false, true); // normals are the last three floats
	buf.rc.regionDataPresent = true;
	buf.rc.regionData.resizeNoCopy(buf.rc.numFloats());
	for(size_t i = 0; i < buf.rc.regionData.size(); ++i)
		buf.rc.regionData[i] = 3.f;
	Image4f dest;
	const int64_t off = buf.rc.normals.offset;
	copyChannelToImage(buf.rc, nullptr, 0, off, 2.f, 5.f, 0, 1, dest); // no regions: all main data
	ASSERT_EQ(12u, dest.getWidth());
	ASSERT_EQ(10u, dest.getHeight());
	EXPECT_EQ(Colour4f(1.f, 1.f, 2.f, 0.f).x[2], dest.getPixel(0, 0).x[2]);
	EXPECT_EQ(1.f, dest.getPixel(11, 9).x[0]);
	EXPECT_EQ(0.f, dest.getPixel(11, 9).x[3]);

	// Region (1,1)-(4,3) in output pixels at margin 1, ss 2: buffer pixels [5, 9) x [5, 7).
	const RenderRegion region{ 1, 1, 4, 3 };
	copyChannelToImage(buf.rc, &region, 1, off, 2.f, 5.f, 1, 2, dest);
	for(size_t y = 0; y < 10; ++y)
		for(size_t x = 0; x < 12; ++x)
		{
			const bool inside = x >= 5 && x < 9 && y >= 5 && y < 7;
			EXPECT_EQ(inside ? 15.f : 1.f, dest.getPixel(x, y).x[0]) << x << "," << y;
		}
}
