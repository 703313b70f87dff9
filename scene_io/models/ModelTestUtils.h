#pragma once

// Shared fixtures of the model importer tests (included once by each test program).

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "sdk/Mesh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

// The largest single allocation while tracking is on: the importers must not size their
// allocations from a declared count before checking it against the file.
namespace AllocTracking
{
inline std::atomic<bool> enabled{ false };
inline std::atomic<size_t> largest{ 0 };

struct Scope
{
	Scope() { largest = 0; enabled = true; }
	~Scope() { enabled = false; }
};
}

inline void* trackedAlloc(size_t n)
{
	if(AllocTracking::enabled)
	{
		size_t prev = AllocTracking::largest.load();
		while(n > prev && !AllocTracking::largest.compare_exchange_weak(prev, n)) {}
	}
	void* p = std::malloc(n == 0 ? 1 : n);
	if(!p)
		throw std::bad_alloc();
	return p;
}

// Out of line, so that the compiler does not take a delete, once inlined, for a free() of
// memory from new: these operators are malloc and free throughout.
[[gnu::noinline]] inline void trackedFree(void* p) noexcept { std::free(p); }

void* operator new(size_t n) { return trackedAlloc(n); }
void* operator new[](size_t n) { return trackedAlloc(n); }
void operator delete(void* p) noexcept { trackedFree(p); }
void operator delete[](void* p) noexcept { trackedFree(p); }
void operator delete(void* p, size_t) noexcept { trackedFree(p); }
void operator delete[](void* p, size_t) noexcept { trackedFree(p); }


// A unique directory under /tmp, removed with everything in it.
class ModelTempDir : public ::testing::Test
{
protected:
	std::string write(const std::string& name, const std::string& bytes)
	{
		const std::string path = dir + "/" + name;
		FileUtils::writeEntireFile(path, bytes);
		return path;
	}

	TestUtils::TempDir temp_dir{"veltra_models"};
	std::string dir = temp_dir.path();
};


inline void expectBounds(const Veltra::Mesh& mesh, float lo, float hi)
{
	for(int i = 0; i < 3; ++i)
	{
		EXPECT_FLOAT_EQ(mesh.aabb[i], lo) << "axis " << i;
		EXPECT_FLOAT_EQ(mesh.aabb[3 + i], hi) << "axis " << i;
	}
}

// The eight corners of the cube [-1, 1]^3 and its six faces, wound counter-clockwise seen
// from outside, as 1-based corner numbers.
inline const float CUBE_CORNERS[8][3] = {
	{ -1, -1, -1 }, { 1, -1, -1 }, { 1, 1, -1 }, { -1, 1, -1 },
	{ -1, -1, 1 }, { 1, -1, 1 }, { 1, 1, 1 }, { -1, 1, 1 }
};
inline const int CUBE_QUADS[6][4] = {
	{ 1, 4, 3, 2 }, { 5, 6, 7, 8 }, { 1, 2, 6, 5 }, { 2, 3, 7, 6 }, { 3, 4, 8, 7 }, { 4, 1, 5, 8 }
};

inline void appendBytes(std::string& s, const void* p, size_t n) { s.append((const char*)p, n); }
inline void appendU32(std::string& s, uint32_t x) { appendBytes(s, &x, 4); }
inline void appendF32(std::string& s, float x) { appendBytes(s, &x, 4); }


// Feeds num_runs damaged copies of a valid file to a loader. Every failure must be a
// Veltra::Exception (the importers' own classes derive from it); anything else, or a crash,
// fails the test.
inline void fuzzLoader(const std::string& valid, const std::string& path,
	const std::function<void(const std::string&)>& load, int num_runs, uint32_t seed)
{
	std::mt19937 rng(seed);
	for(int run = 0; run < num_runs; ++run)
	{
		std::string data = valid;
		const int num_edits = 1 + (int)(rng() % 8);
		for(int e = 0; e < num_edits && !data.empty(); ++e)
		{
			const size_t at = rng() % data.size();
			switch(rng() % 6)
			{
			case 0: data[at] = (char)(rng() & 0xFF); break;
			case 1: data[at] ^= (char)(1u << (rng() % 8)); break;
			case 2: data.resize(at); break;
			case 3: data.insert(at, 1, (char)(rng() & 0xFF)); break;
			case 4: data.erase(at, 1 + rng() % 16); break;
			case 5: { static const char* special[] = { "0", "-1", "4294967295", "1e30", "nan", "[", "{", "}", "\"", "/", "\\\n", "999999999999" };
				data.insert(at, special[rng() % 12]); break; }
			}
		}
		FileUtils::writeEntireFile(path, data);
		try
		{
			load(path);
		}
		catch(Veltra::Exception&)
		{
		}
	}
}
