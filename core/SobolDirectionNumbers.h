#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The Sobol direction-number records read from "data/dirdata.bin": for each dimension from
// the second on, the words (dimension number, degree s, coefficient bits a, m_1 .. m_s).
namespace SobolDirectionNumbers
{

const size_t NUM_WORDS = 418214;
const size_t NUM_BYTES = NUM_WORDS * 4;

// Maps "data/dirdata.bin" under base_dir and copies its first NUM_WORDS words (extra bytes
// are ignored). Throws Veltra::Exception "dirdata.bin file was invalid." when the file is
// shorter, and the mapping's own exception when it cannot be opened.
std::vector<uint32_t> loadSobolDirectionNumbers(const std::string& base_dir);

// The process-wide table, shared read-only by every generator. loadGlobal reads the file
// only when no table is loaded yet (under a process-wide lock); freeGlobal releases it.
// The library start-up and its last shutdown call these.
void loadGlobal(const std::string& base_dir);
void freeGlobal();

// The loaded table, or null when none is loaded.
const std::vector<uint32_t>* getGlobal();

// Expands the loaded table into the 32 direction numbers V_d[1..32] of dimensions
// 0 .. num_dims - 1 (dimension 0 is the van der Corput sequence, V_0[j] = 2^(32 - j)), in
// two layouts: dim_major_out[d * 32 + j] = V_d[j + 1] and, when bit_major_out is not null,
// bit_major_out[j * num_dims + d] = V_d[j + 1]. Throws Veltra::Exception when the table is
// not loaded or does not hold num_dims - 1 well-formed records.
void expandDirectionNumbers(size_t num_dims, uint32_t* dim_major_out, uint32_t* bit_major_out);

} // namespace SobolDirectionNumbers
