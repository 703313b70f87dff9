#pragma once

#include "sdk/VeltraString.h"

#include <xxhash.h>

#include <cstdint>

// Feeding values to a running XXH64 state as their raw little-endian bytes.
namespace HashAppend
{

inline void appendDouble(XXH64_state_t* state, double x) { XXH64_update(state, &x, sizeof(x)); }
inline void appendDoubles(XXH64_state_t* state, const double* x, size_t n) { if(n > 0) XXH64_update(state, x, n * sizeof(double)); }
inline void appendInt32(XXH64_state_t* state, int32_t x) { XXH64_update(state, &x, sizeof(x)); }
inline void appendUInt64(XXH64_state_t* state, uint64_t x) { XXH64_update(state, &x, sizeof(x)); }
inline void appendBool(XXH64_state_t* state, bool b) { const uint8_t x = b ? 1 : 0; XXH64_update(state, &x, 1); }
// The bytes of a non-empty string (nothing for an empty one).
inline void appendBytes(XXH64_state_t* state, const Veltra::String& s) { if(!s.empty()) XXH64_update(state, s.data(), s.size()); }
// The length, then the bytes: a string cannot run into the value after it.
inline void appendSizedBytes(XXH64_state_t* state, const Veltra::String& s) { appendUInt64(state, (uint64_t)s.size()); appendBytes(state, s); }

} // namespace HashAppend
