/*
 * Runs the native and the interpreter bodies of the string and character functions on the same
 * inputs and compares both with expectations obtained separately: hand-written character lists,
 * std::string operations and iconv. Texts go into exact-size heap blocks for the native side and
 * into StringValue or CharValue objects for the interpreter side. A block returned by a native
 * call is freed by the test that asked for it, while interpreter values are reference counted. The
 * remaining tests cover the registration records, the trace printer, block sizes and the requests
 * that end the process.
 */
#include "sorvel/RunTimeSupport.h"

#include "sorvel/BaseException.h"
#include "core/TestUtils.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <iconv.h>
#include <limits>

using namespace Sorvel;
using TestUtils::messageOf;

// The death tests below include an allocation that the C heap must refuse; under
// AddressSanitizer that refusal must reach the code as a null pointer, not as a report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace
{

// A heap string holding exactly the bytes of s (refcount 1): nothing after the text, so
// AddressSanitizer sees a read past its end.
struct TestString
{
	// The bytes are copied as they are, so malformed UTF-8 reaches the native functions unchanged.
	explicit TestString(const std::string& s)
	{
		p = allocateStringObject((int64_t)s.size());
		// allocateStringObject hands the block out with a count of 0; this object is its one
		// owner.
		p->refcount = 1;
		if(!s.empty())
			std::memcpy(p->text(), s.data(), s.size());
	}
	// Releases the block directly, whatever its count, so a test must not free p itself.
	~TestString() { freeHeapBlockNative(p); }
	// A copy would release the same block a second time.
	TestString(const TestString&) = delete;
	TestString& operator=(const TestString&) = delete;

	HeapString* p;
};

// Built from the stored length because the text has no terminating zero.
std::string textOf(const HeapString* s) { return std::string(reinterpret_cast<const char*>(s->text()), s->length); }

// Packs the bytes of a character by hand: first byte lowest.
PackedChar pack(const std::string& c)
{
	PackedChar v = 0;
	// The uint8_t cast keeps a byte above 0x7F from sign-extending over the higher bytes. For C3
	// A9 the value grows from 0xC3 to 0xC3 | 0xA9 << 8 = 0xA9C3; an empty string gives 0.
	for(size_t i = 0; i < c.size(); ++i)
		v |= (PackedChar)(uint8_t)c[i] << (8 * i);
	return v;
}

// UTF-8 of a scalar value from the C library's converter, an encoder independent of ours.
class IconvEncoder
{
public:
	// Naming the byte order fixes the input layout on every host, so no byte order mark is needed.
	IconvEncoder() : cd(iconv_open("UTF-8", "UTF-32LE")) {}
	~IconvEncoder() { if(ok()) iconv_close(cd); }
	bool ok() const { return cd != (iconv_t)-1; }

	// Returns the UTF-8 bytes, or an empty string when the converter refuses the value, as it does
	// for a surrogate.
	std::string encode(uint32_t cp)
	{
		// Lowest byte first, to match UTF-32LE: 0x20AC becomes AC 20 00 00.
		char in[4] = { (char)(cp & 0xFF), (char)((cp >> 8) & 0xFF), (char)((cp >> 16) & 0xFF), (char)(cp >> 24) };
		char out[8];
		char* in_p = in;
		// iconv moves this pointer past what it writes, so out to out_p is the encoded character.
		char* out_p = out;
		size_t in_left = 4, out_left = sizeof(out);
		if(iconv(cd, &in_p, &in_left, &out_p, &out_left) == (size_t)-1)
			return std::string();
		return std::string(out, out_p);
	}

private:
	iconv_t cd;
};

// A text with the characters the stepping rule finds in it and the character count that
// length gives.
struct TextCase
{
	std::string text;
	// What elem must return for index 0, 1 and so on; any index past the last entry is out of
	// bounds.
	std::vector<std::string> chars;
	// Counts the bytes outside 0x80..0xBF, so it can exceed chars.size() in malformed text:
	// "x\xC3" has length 2 but only one character to step to.
	int64_t length;
	// Selects the texts whose characters have a code point to check.
	bool well_formed;
};

// Some literals are split because a hex escape takes in every hex digit after it: "\xA9a" would be
// one escape. In the first malformed row, stepping treats 80 as the start of a 4-byte character
// and swallows "bcd", while length counts a, b, c and d.
const TextCase text_cases[] = {
	{ "", {}, 0, true },
	{ "hello", { "h", "e", "l", "l", "o" }, 5, true },
	{ "h\xC3\xA9llo", { "h", "\xC3\xA9", "l", "l", "o" }, 5, true },
	{ "\xC3\xA9" "a", { "\xC3\xA9", "a" }, 2, true },
	{ "\xE2\x82\xAC" "1\xE2\x82\xAC", { "\xE2\x82\xAC", "1", "\xE2\x82\xAC" }, 3, true },
	{ "\xF0\x9F\x98\x80" "a\xF4\x8F\xBF\xBF", { "\xF0\x9F\x98\x80", "a", "\xF4\x8F\xBF\xBF" }, 3, true },
	{ "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", { "a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "z" }, 5, true },
	{ "a\x80" "bcd", { "a", "\x80" "bcd" }, 4, false }, // stray continuation byte: one character fewer than bytes
	{ "a\x80" "b", { "a" }, 2, false },
	{ "ab\xE2\x82", { "a", "b" }, 3, false },            // truncated 3-byte character
	{ "\xF0\x9F\x98", {}, 1, false },                    // truncated 4-byte character
	{ "x\xC3", { "x" }, 2, false },                      // truncated 2-byte character
};

} // namespace

// Records are matched by position, so adding or moving a function needs the same change in rows.
TEST(RunTimeSupport, RecordsInRegistrationOrder)
{
	std::vector<ExternalFunctionRef> fs;
	addRunTimeSupportFunctions(fs);

	const uint64_t none = std::numeric_limits<uint64_t>::max();
	struct Row
	{
		const char* sig;
		const char* result;
		void* native;
		// Null for the three free functions, which have no interpreter body.
		ExternalInterpretedFunc interpreted;
		bool side_effects, allocates;
		uint64_t time, stack, heap;
	};
	// Erases the differing signatures so that all native bodies fit one column.
	const auto fn = [](auto f) { return reinterpret_cast<void*>(f); };
	const Row rows[] = {
		{ "allocateString(opaque)", "string", fn(&allocateStringNative), &allocateStringInterpreted, true, true, none, none, none },
		{ "freeString(string)", "int", fn(&freeHeapBlockNative), nullptr, true, false, none, none, none },
		{ "length(string)", "int64", fn(&stringLengthNative), &stringLengthInterpreted, false, false, none, 1024, 0 },
		{ "concatStrings(string, string)", "string", fn(&concatStringsNative), &concatStringsInterpreted, false, false, none, none, none },
		{ "toString(char)", "string", fn(&charToStringNative), &charToStringInterpreted, false, false, 1000, 1024, 28 },
		{ "codePoint(char)", "int", fn(&codePointNative), &codePointInterpreted, false, false, 16, 1024, 0 },
		{ "elem(string, int64)", "char", fn(&stringElemNative), &stringElemInterpreted, false, false, none, 1024, 0 },
		{ "compareEqualString(string, string)", "bool", fn(&compareEqualStringNative), &compareEqualStringInterpreted, false, false, 1024, 0, none },
		{ "compareNotEqualString(string, string)", "bool", fn(&compareNotEqualStringNative), &compareNotEqualStringInterpreted, false, false, 1024, 0, none },
		{ "allocateVArray(int64, int64)", "varray<int>", fn(&allocateVArrayNative), &emptyValueInterpreted, true, true, none, none, none },
		{ "freeVArray(varray<int>)", "int", fn(&freeHeapBlockNative), nullptr, true, false, none, none, none },
		{ "allocateClosure(int64)", "function<int>", fn(&allocateClosureNative), &emptyValueInterpreted, true, true, none, none, none },
		{ "freeClosure(function<int>)", "int", fn(&freeClosureNative), nullptr, true, false, none, none, none },
	};
	// Must stop the test on a mismatch, since the loop indexes rows by the size of fs.
	ASSERT_EQ(std::size(rows), fs.size());
	for(size_t i = 0; i < fs.size(); ++i)
	{
		const ExternalFunction& f = *fs[i];
		const Row& r = rows[i];
		SCOPED_TRACE(r.sig);
		EXPECT_EQ(r.sig, f.sig.toString());
		EXPECT_EQ(r.result, f.return_type->toString());
		EXPECT_EQ(r.native, f.func);
		EXPECT_EQ(r.interpreted, f.interpreted_func);
		EXPECT_EQ(r.side_effects, f.has_side_effects);
		EXPECT_EQ(r.allocates, f.is_allocation_function);
		EXPECT_EQ(r.time, f.time_bound);
		EXPECT_EQ(r.stack, f.stack_size_bound);
		EXPECT_EQ(r.heap, f.heap_size_bound);
		EXPECT_EQ(1, f.getRefCount()); // held by the list only
	}
	// The closure parameter and result are the machine's placeholder closure type.
	EXPECT_TRUE(typesEqual(*makeDummyClosureType(), *fs[11]->return_type));
	// The signature text shows only function<int>, so the full type is compared here; 12 is the
	// row of freeClosure.
	EXPECT_TRUE(typesEqual(*makeDummyClosureType(), *fs[12]->sig.param_types[0]));
	EXPECT_TRUE(typesEqual(Int(64, true), *fs[6]->sig.param_types[1]));
}

// length and elem of both bodies against the characters the stepping rule finds, for every
// index from well below zero to past the end.
TEST(RunTimeSupport, LengthAndElemAgreeOnTexts)
{
	for(const TextCase& c : text_cases)
	{
		SCOPED_TRACE(c.text);
		TestString s(c.text);
		const std::vector<ValueRef> text_arg = { new StringValue(c.text) };

		EXPECT_EQ(c.length, stringLengthNative(s.p));
		EXPECT_EQ(c.length, checkedCast<IntValue>(stringLengthInterpreted(text_arg))->value);
		EXPECT_TRUE(checkedCast<IntValue>(stringLengthInterpreted(text_arg))->is_signed);

		// The extreme values would expose index arithmetic that wraps or a negative index taken as
		// a huge one.
		std::vector<int64_t> indices = { std::numeric_limits<int64_t>::min(), -2, -1, std::numeric_limits<int64_t>::max() };
		// Goes three past the last character: "hello" is tried with 0 to 7, of which 5, 6 and 7
		// must fail.
		for(int64_t i = 0; i < (int64_t)c.chars.size() + 3; ++i)
			indices.push_back(i);

		for(int64_t i : indices)
		{
			SCOPED_TRACE(i);
			const std::vector<ValueRef> args = { new StringValue(c.text), new IntValue(i, true) };
			const PackedChar native = stringElemNative(s.p, i);
			// The limit is the number of characters found by stepping, not length: "a\x80" "b" has
			// length 2, yet index 1 is already out of bounds.
			if(i >= 0 && i < (int64_t)c.chars.size())
			{
				const std::string& expected = c.chars[i];
				EXPECT_EQ(pack(expected), native);
				EXPECT_EQ(expected, checkedCast<CharValue>(stringElemInterpreted(args))->value);
			}
			else
			{
				EXPECT_EQ(0u, native);
				EXPECT_EQ("out of bounds", messageOf<BaseException>([&] { stringElemInterpreted(args); }));
			}
		}
	}
}

// codePoint and toString of every character of the well-formed texts agree between the
// bodies; the interpreter rejects a character shorter than its first byte announces.
TEST(RunTimeSupport, CodePointAndToStringOfChars)
{
	IconvEncoder encoder;
	ASSERT_TRUE(encoder.ok());
	for(const TextCase& c : text_cases)
	{
		// A piece such as 80 62 63 64 is not the encoding of any code point, so the round trip
		// below could not hold.
		if(!c.well_formed)
			continue;
		for(const std::string& ch : c.chars)
		{
			SCOPED_TRACE(ch);
			const std::vector<ValueRef> arg = { new CharValue(ch) };
			const int32_t cp = codePointNative(pack(ch));
			EXPECT_EQ(ch, encoder.encode((uint32_t)cp)); // the code point encodes back to the character
			EXPECT_EQ(cp, checkedCast<IntValue>(codePointInterpreted(arg))->value);

			// The caller owns the returned block, which is why it is freed once its header and
			// text are checked.
			HeapString* s = charToStringNative(pack(ch));
			EXPECT_EQ(ch, textOf(s));
			EXPECT_EQ(1, s->refcount);
			EXPECT_EQ(1u, s->flags);
			freeHeapBlockNative(s);
			EXPECT_EQ(ch, checkedCast<StringValue>(charToStringInterpreted(arg))->value);
		}
	}

	// C3 contributes 3 and A9 contributes 0x29 = 41, so the result is 3 * 64 + 41 = 233.
	EXPECT_EQ(233, codePointNative(0xA9C3));
	EXPECT_EQ(36, codePointNative(0x24));

	// The empty character, then a 2-, 3- and 4-byte character each cut one byte short.
	for(const char* bad : { "", "\xC3", "\xE2\x82", "\xF0\x9F\x98" })
	{
		const std::vector<ValueRef> arg = { new CharValue(bad) };
		EXPECT_EQ("Invalid Unicode character", messageOf<BaseException>([&] { codePointInterpreted(arg); })) << bad;
	}
	// Natively a malformed char just goes through the formulas: 0xC3 alone reads as 0xC3 0x00.
	EXPECT_EQ(0xC0, codePointNative(0xC3));
}

// Every Unicode scalar value, encoded by iconv and packed, gives itself back.
TEST(RunTimeSupport, CodePointSweepOverUnicode)
{
	IconvEncoder encoder;
	ASSERT_TRUE(encoder.ok());
	int failures = 0;
	// Stops after ten mismatches, so a broken formula does not print over a million failures.
	for(uint32_t cp = 0; cp <= 0x10FFFF && failures < 10; ++cp)
	{
		if(cp >= 0xD800 && cp <= 0xDFFF)
			continue; // surrogates are not scalar values
		const std::string utf8 = encoder.encode(cp);
		// Code point 0 passes too: it encodes to one zero byte, which is a string of size 1.
		ASSERT_FALSE(utf8.empty()) << cp;
		const PackedChar c = pack(utf8);
		const int32_t native = codePointNative(c);
		const int64_t interpreted = checkedCast<IntValue>(codePointInterpreted({ new CharValue(utf8) }))->value;
		if(native != (int32_t)cp || interpreted != (int64_t)cp)
		{
			ADD_FAILURE() << "U+" << std::hex << cp << ": native " << native << ", interpreted " << interpreted;
			++failures;
		}
	}
}

// Pairs each text with each, itself included, so empty operands occur on both sides. Joining is
// bytewise: a truncated character at the end of the first text is kept as it is.
TEST(RunTimeSupport, ConcatAndStringHeaders)
{
	const std::string texts[] = { "", "a", "h\xC3\xA9llo", "\xF0\x9F\x98\x80", "ab\xE2\x82" };
	for(const std::string& a : texts)
		for(const std::string& b : texts)
		{
			TestString sa(a), sb(b);
			HeapString* r = concatStringsNative(sa.p, sb.p);
			EXPECT_EQ(a + b, textOf(r));
			EXPECT_EQ(1, r->refcount);
			EXPECT_EQ(1u, r->flags);
			freeHeapBlockNative(r);
			EXPECT_EQ(a + b, checkedCast<StringValue>(concatStringsInterpreted({ new StringValue(a), new StringValue(b) }))->value);
		}

	HeapString* e = allocateStringNative("");
	EXPECT_EQ(0u, e->length);
	// A string made from a constant starts at count 0, whereas concatStrings and toString return
	// 1.
	EXPECT_EQ(0, e->refcount);
	EXPECT_EQ(1u, e->flags);
	freeHeapBlockNative(e);

	HeapString* s = allocateStringNative("h\xC3\xA9");
	EXPECT_EQ("h\xC3\xA9", textOf(s));
	EXPECT_EQ(0, s->refcount);
	EXPECT_EQ(1u, s->flags);
	freeHeapBlockNative(s);

	const char* c_text = "from a constant";
	// The address travels as an integer; the literal behind it lives for the whole run, so it is
	// still valid when read.
	const ValueRef v = allocateStringInterpreted({ new IntValue((int64_t)(uintptr_t)c_text, false) });
	EXPECT_EQ("from a constant", checkedCast<StringValue>(v)->value);
	EXPECT_EQ(1, v->getRefCount());
	// A zero address must end in an exception, not in a read through a null pointer.
	EXPECT_FALSE(messageOf<BaseException>([] { allocateStringInterpreted({ new IntValue(0, false) }); }).empty());

	EXPECT_TRUE(emptyValueInterpreted({ new IntValue(4, true), new IntValue(8, true) }).isNull());
}

// Both operands get blocks of their own even when the texts match, so equality cannot come from
// comparing pointers.
TEST(RunTimeSupport, CompareStrings)
{
	std::vector<std::string> texts;
	for(const TextCase& c : text_cases)
		texts.push_back(c.text);
	texts.push_back("hellp"); // same length as "hello", last byte differs
	// A prefix of "hello": a comparison over the shorter length alone would call them equal.
	texts.push_back("hell");

	for(const std::string& a : texts)
		for(const std::string& b : texts)
		{
			TestString sa(a), sb(b);
			const bool equal = a == b;
			EXPECT_EQ(equal, compareEqualStringNative(sa.p, sb.p)) << a << " / " << b;
			EXPECT_EQ(!equal, compareNotEqualStringNative(sa.p, sb.p)) << a << " / " << b;
			const std::vector<ValueRef> args = { new StringValue(a), new StringValue(b) };
			EXPECT_EQ(equal, checkedCast<BoolValue>(compareEqualStringInterpreted(args))->value);
			EXPECT_EQ(!equal, checkedCast<BoolValue>(compareNotEqualStringInterpreted(args))->value);
		}
}

TEST(RunTimeSupport, InterpreterBodiesRejectWrongValues)
{
	const ValueRef i = new IntValue(1, true);
	EXPECT_EQ("Type error.", messageOf<BaseException>([&] { stringLengthInterpreted({ i }); }));
	// A one-character string is not accepted in place of a char.
	EXPECT_EQ("Type error.", messageOf<BaseException>([&] { codePointInterpreted({ new StringValue("a") }); }));
	EXPECT_EQ("Type error.", messageOf<BaseException>([&] { stringElemInterpreted({ new StringValue("a") }); })); // index missing
	EXPECT_EQ("Type error.", messageOf<BaseException>([&] { concatStringsInterpreted({}); }));
}

TEST(RunTimeSupport, TracePrintFloat)
{
	// The digits are just enough to identify the float: 0.1f prints as 0.1, while a third needs
	// 0.33333334.
	const std::pair<float, const char*> cases[] = {
		{ 0.1f, "x = 0.1\n" },
		{ 0.f, "x = 0\n" },
		{ -2.5f, "x = -2.5\n" },
		{ 1.f / 3.f, "x = 0.33333334\n" },
		{ std::numeric_limits<float>::infinity(), "x = Inf\n" },
		{ std::numeric_limits<float>::quiet_NaN(), "x = NaN\n" },
	};
	for(const auto& c : cases)
	{
		// Capture starts anew for each case, so each line is compared alone.
		testing::internal::CaptureStdout();
		tracePrintFloat("x", c.first);
		EXPECT_EQ(c.second, testing::internal::GetCapturedStdout());
	}
}

TEST(RunTimeSupport, AllocatedBlocksHoldHeaderAndData)
{
	// Every byte written: AddressSanitizer checks that the blocks are long enough.
	void* v = allocateVArrayNative(3, 16);
	// The fill overwrites the header too, so the release below cannot depend on what the header
	// holds.
	std::memset(v, 0xAB, HEAP_VARRAY_HEADER_SIZE + 3 * 16);
	EXPECT_EQ(0, freeHeapBlockNative(v));

	// Zero elements still yield a real block, one that holds just the header.
	void* empty = allocateVArrayNative(0, 16);
	ASSERT_NE(nullptr, empty);
	std::memset(empty, 0, HEAP_VARRAY_HEADER_SIZE);
	freeHeapBlockNative(empty);

	HeapString* s = allocateStringObject(5);
	EXPECT_EQ(0, s->refcount);
	EXPECT_EQ(5u, s->length);
	EXPECT_EQ(1u, s->flags);
	std::memset(s->text(), 'z', 5);
	freeHeapBlockNative(s);

	// The size passed here covers the whole block, header included, unlike the element count and
	// size of a varray.
	void* closure = allocateClosureNative(sizeof(HeapClosure) + 8);
	std::memset(closure, 0, sizeof(HeapClosure) + 8);
	EXPECT_EQ(0, freeClosureNative(closure));
}

// Each statement runs in a child process, which must exit with code 1 and print the given text on
// standard error; the test process itself carries on.
TEST(RunTimeSupportDeathTest, ImpossibleSizesAreFatal)
{
	const int64_t max = std::numeric_limits<int64_t>::max();
	EXPECT_EXIT(allocateVArrayNative(-1, 8), testing::ExitedWithCode(1), "Fatal Error: Sorvel run-time: invalid varray size: -1 elements of 8 bytes");
	EXPECT_EXIT(allocateVArrayNative(4, -8), testing::ExitedWithCode(1), "invalid varray size");
	// A quarter of the maximum times 8 is about twice what int64_t can hold.
	EXPECT_EXIT(allocateVArrayNative(max / 4, 8), testing::ExitedWithCode(1), "invalid varray size"); // product overflows
	// The product fits here, and only adding the header goes past the maximum.
	EXPECT_EXIT(allocateVArrayNative(max - 10, 1), testing::ExitedWithCode(1), "invalid varray size"); // header overflows
	EXPECT_EXIT(allocateStringObject(-3), testing::ExitedWithCode(1), "Fatal Error: Sorvel run-time: invalid string size: -3 bytes");
	EXPECT_EXIT(allocateStringObject(max - 5), testing::ExitedWithCode(1), "invalid string size");
	EXPECT_EXIT(allocateClosureNative(-1), testing::ExitedWithCode(1), "invalid closure size");
	// Representable but more than any heap can give.
	EXPECT_EXIT(allocateVArrayNative((int64_t)1 << 40, (int64_t)1 << 20), testing::ExitedWithCode(1),
		"Fatal Error: Sorvel run-time: out of memory allocating a varray of");
	// 2^61 bytes plus a header still fits in int64_t, so the size check passes and the refusal
	// comes from the C heap.
	EXPECT_EXIT(allocateStringObject((int64_t)1 << 61), testing::ExitedWithCode(1), "out of memory allocating a string");
}
