/*
 * Hashes each cell near the query point through shared permutation tables, places that cell's
 * feature point from the hash, and keeps the nearest; the 2D and 3D versions hold no state between
 * calls.
 */
#include "graphics/Voronoi.h"

#include "graphics/NoiseTables.h"
#include <cfloat>
#include <cmath>

using NoiseTables::PW;
using NoiseTables::PX;
using NoiseTables::PY;
using NoiseTables::PZ;
using NoiseTables::T;

namespace Voronoi
{

// The 3 x 3 (x 3) cells around p, scanned in a fixed order without early exit; a candidate
// replaces the best only when strictly closer, so ties keep the earlier cell.

void evaluate3D(const Vec4f& p, float irregularity, Vec4f& closest_out, float& dist_out)
{
	// Floor, not a plain cast, keeps negative coordinates in the right cell: -0.3 gives -1, not 0.
	const int xi = (int)std::floor(p.x);
	const int yi = (int)std::floor(p.y);
	const int zi = (int)std::floor(p.z);
	// This term is the same for each candidate, so it lengthens the distance without changing
	// which point wins.
	const float dw = 1.0f - p.w;
	const float dw2 = dw * dw;

	float best_d2 = FLT_MAX;
	Vec4f best(0, 0, 0, 1);
	for(int i = -1; i <= 1; ++i)
		for(int j = -1; j <= 1; ++j)
			for(int k = -1; k <= 1; ++k)
			{
				// The mask also wraps negative cells (-1 becomes 255), so the pattern repeats
				// every 256 cells per axis.
				const uint32_t h = PX[(xi + i) & 255] ^ PY[(yi + j) & 255] ^ PZ[(zi + k) & 255];
				// For cell 3, a table value of 0.75 and irregularity 0.5 give 3.5 + 0.125 = 3.625.
				const float fx = (float)(xi + i) + 0.5f + (T[h ^ PW[0]] - 0.5f) * irregularity;
				const float fy = (float)(yi + j) + 0.5f + (T[h ^ PW[1]] - 0.5f) * irregularity;
				const float fz = (float)(zi + k) + 0.5f + (T[h ^ PW[2]] - 0.5f) * irregularity;
				const float dx = fx - p.x, dy = fy - p.y, dz = fz - p.z;
				const float d2 = dx * dx + dy * dy + dz * dz + dw2;
				if(d2 < best_d2)
				{
					best_d2 = d2;
					best = Vec4f(fx, fy, fz, 1.0f);
				}
			}
	closest_out = best;
	dist_out = std::sqrt(best_d2);
}


void evaluate2D(const Vec2f& p, float irregularity, Vec2f& closest_out, float& dist_out)
{
	const int xi = (int)std::floor(p.x);
	const int yi = (int)std::floor(p.y);

	float best_d2 = FLT_MAX;
	Vec2f best(0, 0);
	// Here x varies fastest, unlike in 3D, which decides the winner of a tie.
	for(int j = -1; j <= 1; ++j)
		for(int i = -1; i <= 1; ++i)
		{
			// PZ is not needed for the cell hash here, so its entries separate the two offsets.
			const uint32_t h = PX[(xi + i) & 255] ^ PY[(yi + j) & 255];
			const Vec2f feature(
				(float)(xi + i) + 0.5f + (T[h ^ PZ[0]] - 0.5f) * irregularity,
				(float)(yi + j) + 0.5f + (T[h ^ PZ[1]] - 0.5f) * irregularity);
			const float d2 = dist2(p, feature);
			if(d2 < best_d2)
			{
				best_d2 = d2;
				best = feature;
			}
		}
	closest_out = best;
	dist_out = std::sqrt(best_d2);
}

} // namespace Voronoi
