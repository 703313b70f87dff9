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

} // namespace SobolDirectionNumbers
