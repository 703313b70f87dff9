#include "core/BufferInStream.h"

#include "core/Exception.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{

void fill(BufferInStream& s, const std::vector<unsigned char>& bytes)
{
	s.buf.resize(bytes.size());
	if(!bytes.empty())
		std::memcpy(s.buf.data(), bytes.data(), bytes.size());
}

const auto readError = [](auto&& f) { return TestUtils::messageOf<Veltra::Exception>(f); };

} // namespace

TEST(BufferInStream, ReadsLittleEndianValuesAndData)
{
	BufferInStream s;
	fill(s, { 0x07, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 'x', 'y' });
	EXPECT_FALSE(s.endOfStream());
	EXPECT_EQ(s.readUInt32(), 7u);
	EXPECT_EQ(s.readInt32(), -2);
	char xy[2];
	s.readData(xy, 2);
	EXPECT_EQ(std::string(xy, 2), "xy");
	EXPECT_TRUE(s.endOfStream());
	s.readData(nullptr, 0); // nothing to read is fine even at the end
}

TEST(BufferInStream, ReadsPastTheEndFailAndConsumeNothing)
{
	BufferInStream s;
	fill(s, { 1, 2, 3 });
	EXPECT_EQ(readError([&] { s.readInt32(); }), "Read past end of buffer.");
	EXPECT_EQ(readError([&] { s.readUInt32(); }), "Read past end of buffer.");
	EXPECT_EQ(s.read_index, 0u);

	unsigned char b[4];
	EXPECT_EQ(readError([&] { s.readData(b, 4); }), "Read past end of buffer.");
	EXPECT_EQ(s.read_index, 0u);
	s.readData(b, 3);
	EXPECT_EQ(s.read_index, 3u);
}

TEST(BufferInStream, HugeCountsFailInsteadOfWrappingTheBoundsCheck)
{
	// Counts as they might come from a corrupt file or a hostile peer: read_index + count
	// wraps round to a small number for each of these.
	const uint64_t counts[] = { UINT64_MAX, UINT64_MAX - 1, UINT64_MAX - 4, (uint64_t)1 << 63 };
	for(const uint64_t count : counts)
	{
		BufferInStream s;
		fill(s, { 1, 2, 3, 4, 5, 6, 7, 8 });
		s.readUInt32();
		unsigned char dest[8];
		EXPECT_EQ(readError([&] { s.readData(dest, count); }), "Read past end of buffer.") << count;
		EXPECT_EQ(s.read_index, 4u);
	}
}

TEST(BufferInStream, StorageIsSixteenByteAlignedAndKeepsBytesWhenGrowing)
{
	BufferInStream s;
	EXPECT_TRUE(s.buf.empty());
	for(size_t n = 1; n < 5000; n = n * 3 + 1)
	{
		const size_t old_size = s.buf.size();
		s.buf.resize(n);
		for(size_t i = old_size; i < n; ++i)
			s.buf[i] = (unsigned char)(i * 31);
		ASSERT_EQ((uintptr_t)s.buf.data() % 16, 0u);
		ASSERT_GE(s.buf.capacity(), n);
		for(size_t i = 0; i < n; ++i)
			ASSERT_EQ(s.buf[i], (unsigned char)(i * 31)) << "byte " << i << " after growing to " << n;
	}
}
