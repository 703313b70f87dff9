// denoise_bench: time to denoise a 1920 x 1080 noisy image with albedo and normal guides.
// Usage: denoise_bench [num_threads (0: all)] [maxMemoryMB] [colour-only: 1]
#include "graphics/denoise/denoise.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv)
{
	const int num_threads = argc > 1 ? std::atoi(argv[1]) : 0;
	const int max_memory_mb = argc > 2 ? std::atoi(argv[2]) : 6000;
	const bool guides = !(argc > 3 && std::atoi(argv[3]) == 1);
	const size_t W = 1920, H = 1080;
	std::vector<float> colour(W * H * 3), albedo(W * H * 3), normal(W * H * 3);
	// A fixed seed repeats the same noise on each run.
	std::mt19937 rng(1);
	// The factor averages 1, so the noise keeps the expected brightness.
	std::uniform_real_distribution<float> u(0.f, 2.f);
	for(size_t y = 0; y < H; ++y)
		for(size_t x = 0; x < W; ++x)
		{
			const size_t i = (y * W + x) * 3;
			const bool left = x < W / 2;
			for(int c = 0; c < 3; ++c)
			{
				// Stripes 64 rows high: rows 0 to 63 get 0.3, rows 64 to 127 get 0.7.
				albedo[i + c] = (y / 64) % 2 ? 0.7f : 0.3f;
				// The left half faces (0, 0, 1), the right half (0.8, 0, 0.6), also of unit
				// length, giving a sharp edge down the middle.
				normal[i + c] = c == 2 ? (left ? 1.f : 0.6f) : (c == 0 && !left ? 0.8f : 0.f);
				// At x = 960, y = 64 this is 0.7 * 0.6 * 1.5 = 0.63 before noise, which is drawn
				// separately for each channel.
				colour[i + c] = albedo[i + c] * normal[i + 2] * (1.f + (float)x / W) * u(rng);
			}
		}

	OIDNDevice device = oidnNewDevice(OIDN_DEVICE_TYPE_DEFAULT);
	oidnSetDevice1i(device, "numThreads", num_threads);
	oidnCommitDevice(device);
	OIDNFilter filter = oidnNewFilter(device, "RT");
	// The filter works on the vector's own memory, so the vectors must neither be resized nor
	// freed before it has run.
	oidnSetSharedFilterImage(filter, "color", colour.data(), OIDN_FORMAT_FLOAT3, W, H, 0, 0, 0);
	if(guides)
	{
		oidnSetSharedFilterImage(filter, "albedo", albedo.data(), OIDN_FORMAT_FLOAT3, W, H, 0, 0, 0);
		oidnSetSharedFilterImage(filter, "normal", normal.data(), OIDN_FORMAT_FLOAT3, W, H, 0, 0, 0);
	}
	// The output is the colour buffer itself: the result replaces the noisy input, so a second
	// execution would start from a denoised image.
	oidnSetSharedFilterImage(filter, "output", colour.data(), OIDN_FORMAT_FLOAT3, W, H, 0, 0, 0);
	oidnSetFilter1i(filter, "maxMemoryMB", max_memory_mb);
	oidnCommitFilter(filter);
	// Only the execution is timed; image generation and both commits are already done.
	const auto t0 = std::chrono::steady_clock::now();
	oidnExecuteFilter(filter);
	const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	const char* message = nullptr;
	const OIDNError error = oidnGetDeviceError(device, &message);
	std::printf("1920x1080 %s, threads %d, maxMemoryMB %d: %.3f s, peak working memory %.1f MB, error %d %s\n",
		guides ? "with guides" : "colour only", num_threads, max_memory_mb, s, (double)oidnGetFilterPeakMemoryBytes(filter) / (1 << 20), (int)error, message ? message : "");
	oidnReleaseFilter(filter);
	oidnReleaseDevice(device);
	return error == OIDN_ERROR_NONE ? 0 : 1;
}
