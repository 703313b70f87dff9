#pragma once

// Helpers shared by the codec tests (header only; not part of the library).

#include "core/Exception.h"
#include "core/TestUtils.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMemoryLimit.h"
#include "graphics/Map2D.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace CodecTestUtils
{

// A fresh directory under /tmp, removed with its contents at the end of the test.
class TempDir : public TestUtils::TempDir
{
public:
	TempDir() : TestUtils::TempDir("veltra_codec_test"), dir(TestUtils::TempDir::path()) {}
	std::string path(const std::string& name) const { return file(name); }

	const std::string dir;
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
	FILE* f = std::fopen(path.c_str(), "wb");
	ASSERT_TRUE(f != nullptr) << path;
	if(!bytes.empty())
	{
		ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
	}
	std::fclose(f);
}

inline std::vector<uint8_t> readBytes(const std::string& path)
{
	std::vector<uint8_t> b;
	FILE* f = std::fopen(path.c_str(), "rb");
	if(!f)
		return b;
	uint8_t buf[65536];
	size_t n;
	while((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
		b.insert(b.end(), buf, buf + n);
	std::fclose(f);
	return b;
}

inline bool fileExists(const std::string& path)
{
	return ::access(path.c_str(), F_OK) == 0;
}

// The ImFormatExcep message of f(), or a marker text when f() throws nothing or something else.
inline std::string imFormatMessage(const std::function<void()>& f)
{
	try
	{
		f();
	}
	catch(ImFormatExcep& e)
	{
		return e.what();
	}
	catch(Veltra::Exception& e)
	{
		return "<Veltra::Exception: " + e.what() + ">";
	}
	catch(std::exception& e)
	{
		return std::string("<std::exception: ") + e.what() + ">";
	}
	return "<no exception>";
}

// The components of a map of the given class, in storage order; empty (and a failed
// expectation) when the map is of another class.
template <class MapType>
std::vector<int> mapValues(const Reference<Map2D>& m)
{
	const MapType* map = dynamic_cast<const MapType*>(m.getPointer());
	EXPECT_TRUE(map != nullptr);
	if(!map)
		return {};
	return std::vector<int>(map->getData(), map->getData() + map->numElements());
}

// Sets the process-wide image memory limit for a test and restores it when the test ends.
class ImageMemoryLimitGuard
{
public:
	explicit ImageMemoryLimitGuard(uint64_t megabytes) : saved(ImageMemoryLimit::getLimitMB()) { ImageMemoryLimit::setLimitMB(megabytes); }
	~ImageMemoryLimitGuard() { ImageMemoryLimit::setLimitMB(saved); }
	ImageMemoryLimitGuard(const ImageMemoryLimitGuard&) = delete;
	ImageMemoryLimitGuard& operator=(const ImageMemoryLimitGuard&) = delete;

private:
	const uint64_t saved;
};

inline bool startsWith(const std::string& s, const std::string& prefix)
{
	return s.compare(0, prefix.size(), prefix) == 0;
}

// A load may succeed or fail with ImFormatExcep, also when a map of absurd claimed size
// cannot be allocated; nothing else.
inline bool isAcceptableFailure(const std::string& msg)
{
	return !startsWith(msg, "<Veltra") && !startsWith(msg, "<std");
}

// Feeds the reader every prefix of a valid file (up to max_prefixes of them, evenly spread)
// and then num_corrupt randomly corrupted copies. Each attempt must load or fail with
// ImFormatExcep; anything else (a crash, another exception type) fails the test.
inline void checkTruncatedAndCorrupt(const std::vector<uint8_t>& valid, const std::string& path,
	const std::function<void(const std::string&)>& read, int num_corrupt = 300, size_t max_prefixes = 200)
{
	const size_t step = std::max<size_t>(1, valid.size() / max_prefixes);
	for(size_t len = 0; len < valid.size(); len += step)
	{
		writeBytes(path, std::vector<uint8_t>(valid.begin(), valid.begin() + len));
		const std::string msg = imFormatMessage([&]() { read(path); });
		EXPECT_TRUE(isAcceptableFailure(msg)) << "prefix " << len << ": " << msg;
	}

	std::mt19937 rng(1234);
	for(int run = 0; run < num_corrupt; ++run)
	{
		std::vector<uint8_t> bytes = valid;
		const int flips = 1 + (int)(rng() % 8);
		for(int i = 0; i < flips; ++i)
			bytes[rng() % bytes.size()] = (uint8_t)rng();
		writeBytes(path, bytes);
		const std::string msg = imFormatMessage([&]() { read(path); });
		EXPECT_TRUE(isAcceptableFailure(msg)) << msg;
	}
}

} // namespace CodecTestUtils
