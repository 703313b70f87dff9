// Times the per-sample number sources: Sobol points of 32 dimensions (floats and integers),
// path sample stream draws from a precomputed point and from a lazy vector, Distribution1D
// draws over a million entries and cosine hemisphere directions.
//
// Usage: sample_stream_bench [base dir holding data/dirdata.bin, default: the program's own directory]

#include "BenchData.h"
#include "render/geometry/DirectionSampling.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/PathSampler.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/SobolSequence.h"
#include "core/Timer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// The rate is count / seconds in millions, so 2^24 items in 0.5 s print as 33.55 M/s. What an item
// is depends on the caller: a whole 32-dimensional point, one number of a path or one draw.
// Printing the checksum makes the summed results observable, so the compiler can't discard the
// timed loops.
void report(const char* what, double seconds, double count, double checksum)
{
	std::printf("%-44s %8.2f M/s  (%.3f s, checksum %g)\n", what, count / seconds * 1e-6, seconds, checksum);
}

} // namespace


int main(int argc, char** argv)
{
	try
	{
		// Loading happens once, outside the timed sections.
		SobolDirectionNumbers::loadGlobal(argc > 1 ? std::string(argv[1]) : benchProgramDir());

		const int num_points = 1 << 24;
		{
			SobolSequence seq(32);
			alignas(16) float p[32];
			double sum = 0;
			Timer timer;
			for(int i = 0; i < num_points; ++i)
			{
				seq.evalPoints(p);
				// Reads one coordinate per point, a different one each time (i = 33 reads p[1]),
				// so the summing adds little to the time. The mask works because 32 is a power of
				// two.
				sum += p[i & 31];
			}
			report("Sobol points, 32 floats", timer.elapsed(), num_points, sum);
		}
		{
			SobolSequence seq(32);
			uint32_t p[32];
			double sum = 0;
			Timer timer;
			for(int i = 0; i < num_points; ++i)
			{
				seq.evalPointsInt(p);
				sum += p[i & 31];
			}
			report("Sobol points, 32 integers", timer.elapsed(), num_points, sum);
		}

		const int num_paths = 1 << 22;
		const int draws_per_path = 40; // 20 two-number draws: 32 precomputed, 8 from the generator
		{
			// One constant point serves all paths, so the cost of generating points stays out of
			// this figure.
			std::vector<float> pre(32, 0.25f);
			PCG32 rng(1);
			double sum = 0;
			Timer timer;
			for(int i = 0; i < num_paths; ++i)
			{
				// Built anew for each path, so its construction is part of the measured time,
				// while rng runs on from path to path.
				PathSampler s(pre.data(), 32, &rng);
				for(int k = 0; k < draws_per_path / 2; ++k)
				{
					const Vec2f v = s.next2D();
					sum += v.x + v.y;
				}
			}
			report("path sampler numbers, precomputed point", timer.elapsed(), (double)num_paths * draws_per_path, sum);
		}
		{
			PCG32 rng(2);
			// Declared outside the loop so that its contents carry over from one path to the next.
			LazySampleVector lazy;
			double sum = 0;
			Timer timer;
			for(int i = 0; i < num_paths; ++i)
			{
				PathSampler s(&lazy, &rng);
				for(int k = 0; k < draws_per_path / 2; ++k)
				{
					const Vec2f v = s.next2D();
					sum += v.x + v.y;
				}
			}
			report("path sampler numbers, lazy vector replay", timer.elapsed(), (double)num_paths * draws_per_path, sum);
		}
		{
			std::vector<float> weights(1 << 20);
			PCG32 rng(3);
			for(float& w : weights)
				w = rng.unitRandom();
			Distribution1D dist;
			// Built before the timer starts; only the draws are timed, including the generator
			// call that feeds each one.
			dist.build(weights.data(), weights.size());
			double sum = 0;
			Timer timer;
			for(int i = 0; i < num_points; ++i)
			{
				float p;
				sum += dist.sample(rng.unitRandom(), p);
			}
			report("Distribution1D draws over 2^20 entries", timer.elapsed(), num_points, sum);
		}
		{
			PCG32 rng(4);
			double sum = 0;
			Timer timer;
			for(int i = 0; i < num_points; ++i)
			{
				float pdf;
				const Vec2f u(rng.unitRandom(), rng.unitRandom());
				// Summing both the direction's z and the pdf keeps both results in use.
				sum += sampleCosineHemisphere(u, pdf).z + pdf;
			}
			report("cosine hemisphere directions", timer.elapsed(), num_points, sum);
		}

		// Each sequence lived in a block that has ended by now, so none outlasts the global
		// numbers.
		SobolDirectionNumbers::freeGlobal();
		return 0;
	}
	catch(Veltra::Exception& e)
	{
		std::fprintf(stderr, "%s\n", e.what().c_str());
		return 1;
	}
}
