#pragma once

#include <cstdint>

// The fixed constants of the scrambled text format and of the stored shader code's
// names. The build tool that writes data/obs and the readers must agree on every value:
// changing one makes every stored file unreadable (and every mangled name different)
// until the data is rebuilt.
namespace StoredCodeConstants
{

// A stored word is (w XOR scramble_mask) + scramble_add, modulo 2^32.
const uint32_t scramble_mask = 0x5A3C96E1u;
const uint32_t scramble_add = 0x2F71D04Bu;

// Text byte j of a group of four goes to byte scramble_byte_position[j] of w (byte 0 the
// least significant), after adding scramble_byte_offset[j] modulo 256.
const int scramble_byte_position[4] = { 2, 0, 3, 1 };
const uint8_t scramble_byte_offset[4] = { 0x6B, 0xD2, 0x17, 0x9E };

// XXH64 seed of mangled identifiers.
const uint64_t name_hash_seed = 0x7C15A9E3D2F04B68ull;

// XXH64 seed (a 32-bit value) of the stored file names under data/obs.
const uint32_t file_name_hash_seed = 0x3E8D51A7u;

} // namespace StoredCodeConstants
