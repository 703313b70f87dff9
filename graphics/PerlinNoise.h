#pragma once

#include "core/Vec4f.h"
#include <cstdint>

// Improved gradient noise (quintic fade) over a lattice hashed by NoiseTables' permutations,
// periodic with period 256 along every axis and zero at lattice points. The shader language's
// noise externals call these directly from render threads.
class PerlinNoise
{
public:
	// Fills the gradient table and the four-valued hash offsets from a fixed PCG32 stream;
	// every call writes the same values. Run once at start-up, before any thread evaluates
	// noise (until then every noise is 0).
	static void init();

	// p.w is ignored.
	static float noise3D(Vec4f p);
	static float noise2D(float x, float y);

	// Four decorrelated noises at one point: component k hashes every corner with h ^ offset k.
	static Vec4f noise4Valued3D(Vec4f p);
	static Vec4f noise4Valued2D(float x, float y);

	// Gradient k: (x, y, z, 0), length sqrt(2).
	static Vec4f gradients[256];
	static uint32_t hash_offsets[4]; // each in 0..255
};
