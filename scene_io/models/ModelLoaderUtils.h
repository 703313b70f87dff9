#pragma once

// Helpers shared by the model importers.

#include "sdk/VeltraException.h"
#include "core/Exception.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace Veltra { class Mesh; }

namespace ModelLoaderUtils
{

// Location suffixes appended to importer messages.
std::string inFile(const std::string& path); // "\n  in file '<path>'"
std::string atLine(const std::string& path, uint64_t line); // "\n  at line L of '<path>'"
std::string atOffset(const std::string& path, uint64_t offset); // "\n  at byte offset N of '<path>'"

// Completes an imported mesh: names the material "default" when none is used, validates it and
// checks every face index against the stored vertices and UV pairs. Throws
// Veltra::VeltraException.
void finishMesh(Veltra::Mesh& mesh);

// Runs body, the reading of the file at path. The importer's own exception (Excep) passes
// through; the mesh's errors are reported as Excep naming the file, and a file that cannot be
// opened or mapped as Excep with its message (which names the file).
template <class Excep, class Body>
void runLoader(const std::string& path, Body body)
{
	try
	{
		body();
	}
	catch(Excep&)
	{
		throw;
	}
	catch(Veltra::VeltraException& e)
	{
		throw Excep(e.what() + inFile(path));
	}
	catch(Veltra::Exception& e) // the file could not be opened or mapped; the message names it
	{
		throw Excep(e.what());
	}
}

inline uint16_t readU16LE(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t readU32LE(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }
inline uint64_t readU64LE(const uint8_t* p) { return (uint64_t)readU32LE(p) | ((uint64_t)readU32LE(p + 4) << 32); }
inline uint16_t readU16BE(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }
inline uint32_t readU32BE(const uint8_t* p) { return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3]; }
inline uint64_t readU64BE(const uint8_t* p) { return ((uint64_t)readU32BE(p) << 32) | (uint64_t)readU32BE(p + 4); }

inline float bitsToFloat(uint32_t bits) { float f; std::memcpy(&f, &bits, 4); return f; }
inline double bitsToDouble(uint64_t bits) { double d; std::memcpy(&d, &bits, 8); return d; }

} // namespace ModelLoaderUtils
