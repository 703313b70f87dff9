/*
 * Turns a grid of importance values into a two-level sampler of directions and evaluates the
 * matching pdfs. build() sums cell densities per tile in parallel tasks, then derives the tile
 * directions, the four-lane blocks and the distribution over tiles from those sums, so it has to
 * finish before any query. sample() picks a tile and then a cell, while pdf() goes the other way,
 * from angles through tileIndex() to the same tables. Both get their normal-dependent tile
 * probabilities from tileWeights(), which keeps their densities consistent.
 */
#include "render/camera/EnvImportanceSampler.h"

#include "render/geometry/PathSampler.h"
#include "core/Array2D.h"
#include "core/Exception.h"
#include "core/ParallelFor.h"
#include "core/StringUtils.h"
#include "core/Task.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

const float TWO_PI = 6.2831855f;
const float EIGHT_OVER_PI = 2.546479f; // tiles per radian in both directions
// 1 / (2 pi^2): du dv = sin(theta) dtheta dphi / (2 pi^2).
const float INV_TWO_PI_SQUARED = 0.050660588f;
// Tiles whose centre lies within acos(-0.277), about 106 degrees, of the normal keep weight.
const float COSINE_OFFSET = 0.277f;


struct TileBuildContext
{
	EnvImportanceSampler* sampler;
	const Array2D<float>* importance;
	size_t tile_w, tile_h;
};


// Fills the cell densities of tiles [begin, end), each tile's distribution and weight.
class CreateProbDensities : public Veltra::Task
{
public:
	CreateProbDensities(TileBuildContext* context_, size_t begin_, size_t end_) : context(context_), begin(begin_), end(end_) {}

	void run(size_t /*thread_index*/) override
	{
		const Array2D<float>& G = *context->importance;
		const size_t W = G.getWidth(), H = G.getHeight();
		const size_t tw = context->tile_w, th = context->tile_h;
		Array2D<float> cells(tw, th);
		// No lock is taken: a task writes just the sampler entries k of its own range, which
		// relies on the ranges being disjoint.
		for(size_t k = begin; k < end; ++k)
		{
			// On a 32 x 16 grid tiles are 2 x 2 cells, so tile 37 (column 5, row 2) starts at
			// texel (10, 4).
			const size_t origin_x = (k % EnvImportanceSampler::NUM_TILES_X) * tw;
			const size_t origin_y = (k / EnvImportanceSampler::NUM_TILES_X) * th;
			float sum = 0;
			for(size_t j = 0; j < th; ++j)
			{
				const size_t y = origin_y + j;
				const size_t y1 = (y + 1 < H) ? y + 1 : 0;
				for(size_t i = 0; i < tw; ++i)
				{
					const size_t x = origin_x + i;
					const size_t x1 = (x + 1 < W) ? x + 1 : 0;
					// A bilinear lookup inside the cell reads these four texels.
					const float d = std::max(std::max(G.elem(x, y), G.elem(x1, y)), std::max(G.elem(x, y1), G.elem(x1, y1)));
					cells.elem(i, j) = d;
					sum += d;
				}
			}
			context->sampler->tile_distributions[k].build(cells);
			context->sampler->tile_weights[k] = sum;
		}
	}

	TileBuildContext* context;
	size_t begin, end;
};

} // namespace


void EnvImportanceSampler::build(Veltra::TaskManager& task_manager, const Array2D<float>& importance)
{
	const size_t W = importance.getWidth(), H = importance.getHeight();
	// Zero is tested separately because 0 % 16 is 0 and would pass as a multiple.
	if(W == 0 || H == 0 || W % NUM_TILES_X != 0 || H % NUM_TILES_Y != 0)
		throw Veltra::Exception("Environment importance grid must be a non-empty multiple of 16 x 8 texels, got " + StringUtils::toString((uint64_t)W) + " x " +
			StringUtils::toString((uint64_t)H) + ".");

	TileBuildContext context{ this, &importance, W / NUM_TILES_X, H / NUM_TILES_Y };
	// The context lives on this stack frame and the code below reads tile_weights, so this call
	// has to return only after every tile is filled.
	Veltra::runParallelForTasks<CreateProbDensities>(task_manager, &context, NUM_TILES);

	for(int k = 0; k < NUM_TILES; ++k)
	{
		const int tx = k % NUM_TILES_X, ty = k / NUM_TILES_X;
		const float theta = ((float)ty + 0.5f) * (3.14159265f / 8);
		// Azimuth runs against the column index because u = 1 - phi / (2 pi); a tile spans pi / 8
		// in both angles.
		const float phi = TWO_PI - ((float)tx + 0.5f) * (3.14159265f / 8);
		tile_dirs[k] = Vec4f(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta), 0);
	}

	for(int g = 0; g < NUM_TILES / 4; ++g)
	{
		// The stride is NUM_TILES / 4, so group 5 holds tiles 5, 37, 69 and 101. tileWeights()
		// writes its lanes back with the same offsets, and the two must change together.
		const int k0 = g, k1 = g + 32, k2 = g + 64, k3 = g + 96;
		tile_block[g].x = _mm_setr_ps(tile_dirs[k0].x, tile_dirs[k1].x, tile_dirs[k2].x, tile_dirs[k3].x);
		tile_block[g].y = _mm_setr_ps(tile_dirs[k0].y, tile_dirs[k1].y, tile_dirs[k2].y, tile_dirs[k3].y);
		tile_block[g].z = _mm_setr_ps(tile_dirs[k0].z, tile_dirs[k1].z, tile_dirs[k2].z, tile_dirs[k3].z);
		tile_block[g].weight = _mm_setr_ps(tile_weights[k0], tile_weights[k1], tile_weights[k2], tile_weights[k3]);
	}

	tile_distribution.build(tile_weights, NUM_TILES);
}


float EnvImportanceSampler::tileWeights(const Vec4f& normal, bool two_sided, float* weights_out) const
{
	const __m128 nx = _mm_set1_ps(normal.x), ny = _mm_set1_ps(normal.y), nz = _mm_set1_ps(normal.z);
	const __m128 offset = _mm_set1_ps(COSINE_OFFSET);
	const __m128 zero = _mm_setzero_ps();
	// Clearing the sign bit gives |cos|, so tiles behind a two-sided surface count like those in
	// front; the all-ones mask leaves the cosine unchanged.
	const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(two_sided ? 0x7fffffff : -1));
	for(int g = 0; g < NUM_TILES / 4; ++g)
	{
		const TileGroup& group = tile_block[g];
		const __m128 c = _mm_and_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(group.x, nx), _mm_mul_ps(group.y, ny)), _mm_mul_ps(group.z, nz)), abs_mask);
		// max returns its second operand for NaN: a bad normal weighs nothing.
		const __m128 w = _mm_mul_ps(_mm_max_ps(_mm_add_ps(c, offset), zero), group.weight);
		alignas(16) float lanes[4];
		_mm_store_ps(lanes, w);
		weights_out[g] = lanes[0];
		weights_out[g + 32] = lanes[1];
		weights_out[g + 64] = lanes[2];
		weights_out[g + 96] = lanes[3];
	}
	// Summed in tile order, as sample() accumulates them: the running sum then ends exactly at
	// the total, and a target below the total always finds its tile.
	float sum = 0;
	for(int k = 0; k < NUM_TILES; ++k)
		sum += weights_out[k];
	return sum;
}


int EnvImportanceSampler::tileIndex(float phi, float theta, float& x_out, float& y_out)
{
	// Negative azimuths move up one turn: phi = -pi / 2 becomes 3 pi / 2, giving x = 16 - 12 = 4,
	// which is u = 0.25.
	const float phi_positive = phi >= 0 ? phi : phi + TWO_PI;
	const float x = (float)NUM_TILES_X - phi_positive * EIGHT_OVER_PI;
	const float y = theta * EIGHT_OVER_PI;
	x_out = x;
	y_out = y;
	// The tile is trunc(x), trunc(y): values in (-1, 0) still fall in tile 0. NaN fails.
	if(!(x > -1.f && x < (float)NUM_TILES_X && y > -1.f && y < (float)NUM_TILES_Y))
		return -1;
	return (int)x + NUM_TILES_X * (int)y;
}


bool EnvImportanceSampler::sample(PathSampler& sampler, const Vec4f* normal, bool two_sided, Vec4f& dir_out, Vec2f& uv_out, float& pdf_out,
	float& pdf_no_normal_out) const
{
	int k;
	float P, P_no_normal;
	if(normal)
	{
		float w[NUM_TILES];
		const float A = tileWeights(*normal, two_sided, w);
		// Written as a negation so that a NaN total is rejected along with zero.
		if(!(A > 0))
			return false;
		const float target = sampler.next1D() * A;
		float running = 0;
		k = -1;
		for(int i = 0; i < NUM_TILES; ++i)
		{
			running += w[i];
			// The strict comparison skips tiles of zero weight, even when target is 0.
			if(running > target)
			{
				k = i;
				break;
			}
		}
		if(k < 0) // rounding left the target past the last tile
			return false;
		P = w[k] / A;
		if(!(P > 0))
			return false;
		P_no_normal = tile_distribution.entryProbability(k);
	}
	else
	{
		k = tile_distribution.sample(sampler.next1D(), P);
		P_no_normal = P;
	}

	const Vec2f s = sampler.next2D();
	const Distribution2D& dist = tile_distributions[k];
	int r, c;
	float p_r, p_c;
	// Multiplying a cell's probability by the cell count turns it into a density over the unit
	// interval, so q is a density over the tile's unit square.
	const float R = (float)dist.marginal.N;
	const float v_t = sampleInCell(dist.marginal, s.y, r, p_r) / R;
	const float K = (float)dist.rows[r].N;
	const float u_t = sampleInCell(dist.rows[r], s.x, c, p_c) / K;
	const float q = (R * p_r) * (K * p_c);

	const float u = ((float)(k % NUM_TILES_X) + u_t) * 0.0625f;
	const float v = ((float)(k / NUM_TILES_X) + v_t) * 0.125f;
	const float theta = v * 3.14159265f;
	// Inverts the mapping in tileIndex(), so pdf() finds the same tile for this direction, up to
	// rounding.
	const float phi = (1 - u) * TWO_PI;
	const float sin_theta = std::sin(theta);
	dir_out = Vec4f(std::cos(phi) * sin_theta, std::sin(phi) * sin_theta, std::cos(theta), 0);
	uv_out = Vec2f(u, v);

	const float J = INV_TWO_PI_SQUARED / sin_theta;
	// A tile covers 1 / 128 of the map, hence the factor NUM_TILES; J then converts from map area
	// to solid angle. With q = 1 and P = 1 / 128 at the equator the result is J, about 0.0507.
	pdf_out = q * P * (float)NUM_TILES * J;
	pdf_no_normal_out = q * P_no_normal * (float)NUM_TILES * J;
	return true;
}


float EnvImportanceSampler::pdf(float phi, float theta, const Vec4f* normal, bool two_sided, float& pdf_no_normal_out) const
{
	// In float, sin(pi) comes out slightly negative; the clamp makes it 0, so J is +inf there as
	// at theta = 0. This test has to precede tileIndex(), which rejects theta = pi because y
	// reaches 8.
	const float J = INV_TWO_PI_SQUARED / std::max(std::sin(theta), 0.f);
	if(std::isinf(J))
	{
		pdf_no_normal_out = std::numeric_limits<float>::infinity();
		return std::numeric_limits<float>::infinity();
	}

	float x, y;
	const int k = tileIndex(phi, theta, x, y);
	if(k < 0)
	{
		pdf_no_normal_out = 0;
		return 0;
	}
	const int tx = k % NUM_TILES_X, ty = k / NUM_TILES_X;
	const float P_no_normal = tile_distribution.entryProbability(k);
	// The tile's distribution takes coordinates relative to the tile, so the tile's column and row
	// are subtracted.
	const float q = tile_distributions[k].pdf(x - (float)tx, y - (float)ty);
	pdf_no_normal_out = q * J * (float)NUM_TILES * P_no_normal;

	if(!normal)
		return pdf_no_normal_out;

	float w[NUM_TILES];
	const float A = tileWeights(*normal, two_sided, w);
	if(!(A > 0))
		return 0;
	return q * J * (float)NUM_TILES * (w[k] / A);
}


float EnvImportanceSampler::pdfForNormal(float phi, float theta, const Vec4f& normal, bool two_sided, float pdf_no_normal) const
{
	float x, y;
	const int k = tileIndex(phi, theta, x, y);
	if(k < 0)
		return 0;
	const float P_no_normal = tile_distribution.entryProbability(k);
	float w[NUM_TILES];
	const float A = tileWeights(normal, two_sided, w);
	// A tile the no-normal strategy never draws has weight 0 for every normal too.
	if(!(A > 0) || !(P_no_normal > 0))
		return 0;
	// pdf_no_normal contains P_no_normal as a factor, so this swaps it for w[k] / A. With
	// P_no_normal = 0.02 and w[k] / A = 0.05 the pdf grows 2.5 times.
	return w[k] / (P_no_normal * A) * pdf_no_normal;
}
