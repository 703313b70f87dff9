/*
 * Runs the length-prefixed string read over an in-memory stream, covering a length equal to the
 * limit, one above it, and one that promises more bytes than the stream holds.
 */
#include "core/InStream.h"

#include "core/BufferInStream.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// The caller owns the returned stream; the tests hand it to a unique_ptr.
BufferInStream* makeStream(const std::string& bytes)
{
	BufferInStream* s = new BufferInStream();
	s->buf.resize(bytes.size());
	std::memcpy(s->buf.data(), bytes.data(), bytes.size());
	return s;
}

} // namespace

TEST(InStreamStrings, MaximumLengthIsInclusive)
{
	// The literal is split because a hex escape would otherwise take in the letters a, b and c.
	// The explicit size 7 keeps the zero bytes.
	const std::string abc("\x03\x00\x00\x00" "abc", 7);
	std::unique_ptr<BufferInStream> s(makeStream(abc));
	EXPECT_EQ(s->readStringLengthFirst(3), "abc");
	EXPECT_TRUE(s->endOfStream());

	s.reset(makeStream(std::string("\x00\x00\x00\x00", 4)));
	EXPECT_EQ(s->readStringLengthFirst(0), "");
	EXPECT_TRUE(s->endOfStream());
}

TEST(InStreamStrings, TooLongCountThrowsAndReadsNothingFurther)
{
	const std::string abc("\x03\x00\x00\x00" "abc", 7);
	std::unique_ptr<BufferInStream> s(makeStream(abc));
	try
	{
		s->readStringLengthFirst(2);
		ADD_FAILURE() << "no exception";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "String length too long (length=3)");
	}
	// Only the four count bytes have been consumed.
	EXPECT_EQ(s->read_index, 4u);

	// A count near 2^32 is rejected before any memory is set aside for it.
	s.reset(makeStream(std::string("\xFF\xFF\xFF\xFF", 4)));
	try
	{
		s->readStringLengthFirst(1000000);
		ADD_FAILURE() << "no exception";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "String length too long (length=4294967295)");
	}
}

TEST(InStreamStrings, TruncatedStringFailsWithTheStreamsError)
{
	// The count 5 passes the limit of 100, but only 3 bytes follow it.
	std::unique_ptr<BufferInStream> s(makeStream(std::string("\x05\x00\x00\x00" "abc", 7)));
	try
	{
		s->readStringLengthFirst(100);
		ADD_FAILURE() << "no exception";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "Read past end of buffer.");
	}
}
