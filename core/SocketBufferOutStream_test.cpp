/*
 * Pins the bytes that SocketBufferOutStream produces, first value by value, then as whole messages
 * read back. The table test runs each writer on two fresh streams, one per byte order, and
 * compares buf with literal bytes. The round-trip test decodes a network-order message with
 * NetworkReader and a host-order one with BufferInStream, reading the fields in the order they
 * were written, since the message carries no type marks. The expected host bytes are
 * little-endian, so the tests need such a machine.
 */
#include "core/SocketBufferOutStream.h"

#include "core/BufferInStream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <functional>

typedef std::vector<unsigned char> Bytes;

TEST(SocketBufferOutStream, ByteLayouts)
{
	struct Case { const char* what; std::function<void(SocketBufferOutStream&)> write; Bytes network; Bytes host; };
	// Both 64-bit values have unequal halves, so exchanged halves would show: 2^32 + 2 has the low
	// half 2 and the high half 1.
	const Case cases[] = {
		{ "int32 7", [](SocketBufferOutStream& s) { s.writeInt32(7); },
			{ 0, 0, 0, 7 }, { 7, 0, 0, 0 } },
		{ "int32 -2", [](SocketBufferOutStream& s) { s.writeInt32(-2); },
			{ 0xFF, 0xFF, 0xFF, 0xFE }, { 0xFE, 0xFF, 0xFF, 0xFF } },
		{ "uint32", [](SocketBufferOutStream& s) { s.writeUInt32(0x11223344u); },
			{ 0x11, 0x22, 0x33, 0x44 }, { 0x44, 0x33, 0x22, 0x11 } },
		// Two big-endian halves, low half first: not a big-endian 64-bit number.
		{ "uint64 2^32+2", [](SocketBufferOutStream& s) { s.writeUInt64(4294967298ull); },
			{ 0, 0, 0, 2, 0, 0, 0, 1 }, { 2, 0, 0, 0, 1, 0, 0, 0 } },
		{ "uint64 max-1", [](SocketBufferOutStream& s) { s.writeUInt64(0xFFFFFFFFFFFFFFFEull); },
			{ 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF }, { 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF } },
		// Raw data is never converted.
		{ "data", [](SocketBufferOutStream& s) { s.writeData("\x01\x02\x03\x04", 4); },
			{ 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
		// The count is converted like any 32-bit value, the bytes are not.
		{ "string abc", [](SocketBufferOutStream& s) { s.writeStringLengthFirst("abc"); },
			{ 0, 0, 0, 3, 'a', 'b', 'c' }, { 3, 0, 0, 0, 'a', 'b', 'c' } },
		{ "empty string", [](SocketBufferOutStream& s) { s.writeStringLengthFirst(""); },
			{ 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
	};
	for(const Case& c : cases)
	{
		SocketBufferOutStream network(true);
		c.write(network);
		EXPECT_EQ(network.buf, c.network) << c.what << " (network order)";

		SocketBufferOutStream host(false);
		c.write(host);
		EXPECT_EQ(host.buf, c.host) << c.what << " (host order)";
	}
}

namespace
{

// What a peer does with a network-order message: 32-bit words through ntohl, 64-bit
// values as two words, low half first.
struct NetworkReader
{
	// Held by reference, so the buffer must outlive the reader.
	const Bytes& b;
	size_t pos = 0;
	// The at() call is there for its bounds check: it throws when fewer than four bytes remain,
	// before memcpy reads them. memcpy also allows unaligned positions, such as 26 for the last
	// value of the round trip.
	uint32_t u32() { uint32_t x; (void)b.at(pos + 3); std::memcpy(&x, b.data() + pos, 4); pos += 4; return ntohl(x); }
	// The low half is read in its own statement because the operands of | may be evaluated in
	// either order; two u32() calls in one expression could swap the halves.
	uint64_t u64() { const uint64_t lo = u32(); return lo | ((uint64_t)u32() << 32); }
	std::string str() { const uint32_t n = u32(); std::string s((const char*)&b.at(pos), n); pos += n; return s; }
};

} // namespace

TEST(SocketBufferOutStream, MessageRoundTrips)
{
	SocketBufferOutStream network(true);
	network.writeUInt32(0xDEADBEEFu);
	network.writeUInt64(0x0123456789ABCDEFull);
	network.writeStringLengthFirst("scene.pvls");
	network.writeInt32(-5);

	NetworkReader r{ network.buf };
	EXPECT_EQ(r.u32(), 0xDEADBEEFu);
	EXPECT_EQ(r.u64(), 0x0123456789ABCDEFull);
	EXPECT_EQ(r.str(), "scene.pvls");
	EXPECT_EQ((int32_t)r.u32(), -5);
	// The whole message is used up: 4 + 8 + (4 + 10) + 4 = 30 bytes.
	EXPECT_EQ(r.pos, network.buf.size());

	// Without network order the message reads back like any little-endian buffer.
	SocketBufferOutStream host(false);
	host.writeUInt32(0xDEADBEEFu);
	host.writeUInt64(0x0123456789ABCDEFull);
	host.writeStringLengthFirst("scene.pvls");

	BufferInStream in;
	in.buf.resize(host.buf.size());
	std::memcpy(in.buf.data(), host.buf.data(), host.buf.size());
	EXPECT_EQ(in.readUInt32(), 0xDEADBEEFu);
	uint64_t x;
	in.readData(&x, 8);
	EXPECT_EQ(x, 0x0123456789ABCDEFull);
	EXPECT_EQ(in.readStringLengthFirst(100), "scene.pvls");
	EXPECT_TRUE(in.endOfStream());
}
