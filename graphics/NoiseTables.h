#pragma once

#include <cstdint>

// Constant tables of the procedural noise, generated data (graphics/NoiseTables.cpp). The
// shader language's cell-value externals read the same tables (there called P0 to P3 and R).
namespace NoiseTables
{

// Permutations of 0..255 hashing the integer lattice coordinate of each axis (x, y, z, w),
// indexed by the coordinate's low 8 bits.
extern const uint8_t PX[256];
extern const uint8_t PY[256];
extern const uint8_t PZ[256];
extern const uint8_t PW[256];

// Values spread uniformly over [0, 1), one per hash.
extern const float T[256];

} // namespace NoiseTables
