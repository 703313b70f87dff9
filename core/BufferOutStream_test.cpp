#include "core/BufferOutStream.h"

#include "core/BufferInStream.h"

#include <gtest/gtest.h>

#include <cstring>

typedef std::vector<unsigned char> Bytes;

TEST(BufferOutStream, LittleEndianLayouts)
{
	struct Case { const char* what; std::function<void(OutStream&)> write; Bytes bytes; };
	const Case cases[] = {
		{ "int32 7",        [](OutStream& s) { s.writeInt32(7); },            { 0x07, 0, 0, 0 } },
		{ "int32 -2",       [](OutStream& s) { s.writeInt32(-2); },           { 0xFE, 0xFF, 0xFF, 0xFF } },
		{ "uint32",         [](OutStream& s) { s.writeUInt32(0x11223344u); }, { 0x44, 0x33, 0x22, 0x11 } },
		{ "data",           [](OutStream& s) { s.writeData("\x01\x02\x03", 3); }, { 1, 2, 3 } },
		{ "no data",        [](OutStream& s) { s.writeData(nullptr, 0); },    { } },
		{ "string abc",     [](OutStream& s) { s.writeStringLengthFirst("abc"); }, { 3, 0, 0, 0, 'a', 'b', 'c' } },
		{ "empty string",   [](OutStream& s) { s.writeStringLengthFirst(""); },    { 0, 0, 0, 0 } },
	};
	for(const Case& c : cases)
	{
		BufferOutStream s;
		c.write(s);
		EXPECT_EQ(s.buf, c.bytes) << c.what;
	}
}

TEST(BufferOutStream, RoundTripThroughBufferInStream)
{
	BufferOutStream out;
	out.writeInt32(-123456);
	out.writeUInt32(0xFFFFFFFFu);
	out.writeStringLengthFirst("mesh name");
	const float floats[3] = { 1.5f, -0.0f, 3.25e-5f };
	out.writeData(floats, sizeof(floats));
	out.writeStringLengthFirst(std::string("bin\0ary", 7));

	BufferInStream in;
	in.buf.resize(out.buf.size());
	std::memcpy(in.buf.data(), out.buf.data(), out.buf.size());

	EXPECT_EQ(in.readInt32(), -123456);
	EXPECT_EQ(in.readUInt32(), 0xFFFFFFFFu);
	EXPECT_EQ(in.readStringLengthFirst(100), "mesh name");
	float read_floats[3];
	in.readData(read_floats, sizeof(read_floats));
	EXPECT_EQ(std::memcmp(read_floats, floats, sizeof(floats)), 0);
	EXPECT_EQ(in.readStringLengthFirst(7), std::string("bin\0ary", 7));
	EXPECT_TRUE(in.endOfStream());
}
