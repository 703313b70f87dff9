#pragma once

#include "render/geometry/Distribution1D.h"
#include "render/geometry/Distribution2D.h"
#include "core/Vec2f.h"
#include "core/Vec4f.h"

#include <immintrin.h>

class PathSampler;
template <class T> class Array2D;
namespace Veltra { class TaskManager; }


// Importance sampling of a latitude-longitude map of light in two levels: a tile out of
// 16 x 8 tiles, then a cell inside the tile. Without a normal the tile is drawn by its summed
// cell densities; with one, each tile's density is further weighted by how well its centre
// faces the normal (max(cos + 0.277, 0), so tiles up to about 106 degrees away still count).
//
// Works in the map frame: a direction l has azimuth phi = atan2(l.y, l.x) and polar angle
// theta = acos(l.z); the map coordinate u = 1 - phi / (2 pi) (phi in [0, 2 pi)) grows with the
// image column, v = theta / pi with the image row from the top. Tile (tx, ty), index
// k = 16 ty + tx, covers u in [tx/16, (tx+1)/16) and v in [ty/8, (ty+1)/8). All pdfs are per
// unit solid angle. Built once; then const, reentrant and allocation-free.
class EnvImportanceSampler
{
public:
	static const int NUM_TILES_X = 16;
	static const int NUM_TILES_Y = 8;
	static const int NUM_TILES = NUM_TILES_X * NUM_TILES_Y;

	// From an importance grid of W x H texels, W a multiple of 16 and H of 8 (throws
	// Veltra::Exception otherwise). The density of cell (x, y) is the largest importance of
	// its four corner texels (x, y) to (x + 1, y + 1), wrapping to column 0 and row 0.
	void build(Veltra::TaskManager& task_manager, const Array2D<float>& importance);

	// Draws a map-frame direction with one 1-D and one 2-D sample. uv_out is its map
	// coordinate; pdf_out the pdf of the strategy used, pdf_no_normal_out that of sampling
	// without a normal. With a normal, fails when no tile has weight for it.
	bool sample(PathSampler& sampler, const Vec4f* normal, bool two_sided, Vec4f& dir_out, Vec2f& uv_out, float& pdf_out,
		float& pdf_no_normal_out) const;

	// The pdf of sample() at the angles (phi in (-pi, pi] or [0, 2 pi)). +inf at a pole (the
	// density in map coordinates is finite there but the solid angle vanishes), 0 outside the
	// tile range (phi exactly 0 is u = 1, just past the last column). pdf_no_normal_out gets
	// the pdf without a normal, with the same pole and range rules.
	float pdf(float phi, float theta, const Vec4f* normal, bool two_sided, float& pdf_no_normal_out) const;

	// The pdf with the normal of a direction whose pdf without a normal is pdf_no_normal: the
	// tile's weight ratio times that pdf (cheaper than pdf() when the caller has it).
	float pdfForNormal(float phi, float theta, const Vec4f& normal, bool two_sided, float pdf_no_normal) const;

	// Fills weights_out[k] with tile k's weight for the normal; returns their sum in tile
	// order. The weights go four tiles per step over the tile block.
	float tileWeights(const Vec4f& normal, bool two_sided, float* weights_out) const;

	// Tile index of map-frame angles, or -1 outside the tile range; x_out, y_out the tile grid
	// coordinates (16 u, 8 v).
	static int tileIndex(float phi, float theta, float& x_out, float& y_out);

	// Group g holds tiles g, g + 32, g + 64, g + 96 in lanes 0 to 3.
	struct TileGroup
	{
		__m128 x, y, z, weight;
	};
	TileGroup tile_block[NUM_TILES / 4];

	Vec4f tile_dirs[NUM_TILES]; // centre direction of each tile, map frame
	float tile_weights[NUM_TILES]; // sum of the tile's cell densities
	Distribution2D tile_distributions[NUM_TILES]; // over the cells of each tile
	Distribution1D tile_distribution; // over tile_weights
};
