#include "core/OutStream.h"

#include "core/Exception.h"

#include <gtest/gtest.h>


namespace
{

// Records what the base class asks of the stream.
class RecordingOutStream : public OutStream
{
public:
	void writeInt32(int32_t x) override { calls.push_back("int32 " + std::to_string(x)); }
	void writeUInt32(uint32_t x) override { calls.push_back("uint32 " + std::to_string(x)); }
	void writeData(const void* data, uint64_t num_bytes) override { calls.push_back("data " + std::to_string(num_bytes)); }
	std::vector<std::string> calls;

	static uint32_t lengthPrefix(uint64_t length) { return stringLengthPrefix(length); }
};

} // namespace

TEST(OutStreamStrings, CountThenBytesThroughTheVirtualWrites)
{
	RecordingOutStream s;
	s.writeStringLengthFirst("abc");
	s.writeStringLengthFirst("");
	EXPECT_EQ(s.calls, std::vector<std::string>({ "uint32 3", "data 3", "uint32 0" }));
}

TEST(OutStreamStrings, LengthsOfFourGigabytesAndMoreHaveNoCount)
{
	// A real 4 GiB string takes far too long to build in a unit test; the count check that
	// writeStringLengthFirst applies first is checked directly.
	EXPECT_EQ(RecordingOutStream::lengthPrefix(0), 0u);
	EXPECT_EQ(RecordingOutStream::lengthPrefix(UINT32_MAX), UINT32_MAX);
	for(const uint64_t length : { (uint64_t)1 << 32, ((uint64_t)1 << 32) + 3, UINT64_MAX })
	{
		try
		{
			RecordingOutStream::lengthPrefix(length);
			ADD_FAILURE() << "no exception for " << length;
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what(), "String too long to write (length=" + std::to_string(length) + ")");
		}
	}
}
