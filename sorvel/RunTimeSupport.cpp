/*
 * Provides the run-time functions of the language, mostly strings, in two forms: native bodies
 * that work on HeapString objects and interpreter bodies that work on Value objects.
 * addRunTimeSupportFunctions joins the two under one signature, together with the cost bounds and
 * flags. The two forms of a function should give the same result for valid input, so a change to
 * one usually needs the same change in the other. Interpreter bodies report bad input by throwing,
 * while the native bodies here contain no throw.
 */
#include "sorvel/RunTimeSupport.h"

#include "sorvel/BaseException.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/StringUtils.h"
#include "core/UTF8Utils.h"
#include <cstring>

namespace Sorvel
{

namespace
{

// Characters of a UTF-8 text: bytes that are not continuation bytes (0x80..0xBF).
int64_t countChars(const uint8_t* text, size_t len)
{
	// For the bytes 61 C3 A9 ("aé") the masked values are 40, C0 and 80, so the first two count
	// and the result is 2. Malformed text is counted by the same rule, not rejected.
	int64_t n = 0;
	for(size_t i = 0; i < len; ++i)
		n += (text[i] & 0xC0) != 0x80;
	return n;
}

// Argument i, or the empty reference (which checkedCast reports as a type error) when the
// call has fewer arguments.
const ValueRef& arg(const std::vector<ValueRef>& args, size_t i)
{
	// Static, because a reference to it is returned and must outlive the call.
	static const ValueRef missing;
	return i < args.size() ? args[i] : missing;
}

// Unsigned bytes matter: where char is signed, a byte from 0x80 up would be negative and pass a
// test such as b[0] < 0x80.
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool textsEqual(const HeapString* a, const HeapString* b)
{
	// Different lengths decide without reading the texts.
	return a->length == b->length && (a->length == 0 || std::memcmp(a->text(), b->text(), a->length) == 0);
}

// New string with refcount 1 and room for num_bytes bytes (flags heap).
HeapString* newResultString(uint64_t num_bytes)
{
	// The single reference belongs to the caller, who has to release it. The text is not filled in
	// yet.
	HeapString* r = allocateStringObject((int64_t)num_bytes);
	r->refcount = 1;
	return r;
}

} // namespace

//----------------------------------------------------------------------------------------
// Native bodies
//----------------------------------------------------------------------------------------

int64_t stringLengthNative(const HeapString* s)
{
	// The length field counts bytes, so the characters have to be counted by a scan whose time
	// grows with the text.
	return countChars(s->text(), s->length);
}

HeapString* concatStringsNative(const HeapString* a, const HeapString* b)
{
	uint64_t total;
	// Lengths of objects in memory cannot really sum past 2^63; a wrapped sum would make a short
	// block, so it goes to allocateStringObject as a negative size and ends there.
	if(__builtin_add_overflow(a->length, b->length, &total))
		total = ~(uint64_t)0;
	HeapString* r = newResultString(total);
	// With lengths 3 and 2 the block has 5 bytes and b's text starts at offset 3. An empty operand
	// is skipped, so its text is never read.
	if(a->length > 0)
		std::memcpy(r->text(), a->text(), a->length);
	if(b->length > 0)
		std::memcpy(r->text() + a->length, b->text(), b->length);
	return r;
}

HeapString* charToStringNative(PackedChar c)
{
	// A packed character keeps its first UTF-8 byte in the lowest bits: 0xA9C3 is written as C3,
	// then A9, which is "é".
	const unsigned int n = UTF8Utils::numBytesForPackedChar(c);
	HeapString* r = newResultString(n);
	for(unsigned int i = 0; i < n; ++i)
		r->text()[i] = (uint8_t)(c >> (8 * i));
	return r;
}

int32_t codePointNative(PackedChar c)
{
	const uint32_t b0 = c & 0xFF, b1 = (c >> 8) & 0xFF, b2 = (c >> 16) & 0xFF, b3 = (c >> 24) & 0xFF;
	if(b0 < 0x80)
		return (int32_t)b0;
	// The top bits of the first byte give the length: 110 means two bytes. For C3 A9 this is (3 <<
	// 6) | 0x29 = 233.
	if((b0 >> 5) == 6)
		return (int32_t)(((b0 & 0x1F) << 6) | (b1 & 0x3F));
	// Top bits 1110 mean three bytes: E2 82 AC gives 8192 + 128 + 44 = 8364. Whatever is left
	// after this test is read as four bytes.
	if((b0 >> 4) == 14)
		return (int32_t)(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
	return (int32_t)(((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F));
}

PackedChar stringElemNative(const HeapString* s, int64_t index)
{
	// A negative index becomes a count beyond any text and so fails.
	PackedChar c = 0;
	UTF8Utils::tryCharAtIndex(s->text(), s->length, (uint64_t)index, c);
	return c;
}

bool compareEqualStringNative(const HeapString* a, const HeapString* b)
{
	return textsEqual(a, b);
}

bool compareNotEqualStringNative(const HeapString* a, const HeapString* b)
{
	return !textsEqual(a, b);
}

//----------------------------------------------------------------------------------------
// Interpreter bodies
//----------------------------------------------------------------------------------------

ValueRef stringLengthInterpreted(const std::vector<ValueRef>& args)
{
	const std::string& s = checkedCast<StringValue>(arg(args, 0))->value;
	return new IntValue(countChars(bytesOf(s), s.size()), true);
}

ValueRef concatStringsInterpreted(const std::vector<ValueRef>& args)
{
	return new StringValue(checkedCast<StringValue>(arg(args, 0))->value + checkedCast<StringValue>(arg(args, 1))->value);
}

ValueRef charToStringInterpreted(const std::vector<ValueRef>& args)
{
	// A CharValue already holds its character as UTF-8 text, so there is nothing to unpack as in
	// charToStringNative.
	return new StringValue(checkedCast<CharValue>(arg(args, 0))->value);
}

ValueRef codePointInterpreted(const std::vector<ValueRef>& args)
{
	const std::string& s = checkedCast<CharValue>(arg(args, 0))->value;
	const size_t k = s.size();
	const uint8_t* b = bytesOf(s);

	// Thrown as the language's exception, so that constant folding leaves the call alone.
	const auto need = [k](size_t n) { if(k < n) throw BaseException("Invalid Unicode character"); };
	// Must come before b[0] is looked at, so that an empty text ends in the exception.
	need(1);

	int64_t cp;
	if(b[0] < 0x80)
		cp = b[0];
	else if(b[0] < 0xE0)
	{
		need(2);
		cp = (int64_t)b[0] * 64 + b[1] - 12416; // minus the marker bits 0xC0 << 6 and 0x80
	}
	else if(b[0] >= 0xF0)
	{
		need(4);
		cp = (int64_t)b[0] * 262144 + (int64_t)b[1] * 4096 + (int64_t)b[2] * 64 + b[3] - 63447168;
	}
	else
	{
		need(3);
		// The constant takes off the marker bits in one go: 0xE0 * 4096 + 0x80 * 64 + 0x80 =
		// 925824. For E2 82 AC the sum is 934188, which leaves 8364, as in codePointNative.
		cp = (int64_t)b[0] * 4096 + (int64_t)b[1] * 64 + b[2] - 925824;
	}
	return new IntValue(cp, true);
}

ValueRef stringElemInterpreted(const std::vector<ValueRef>& args)
{
	const std::string& s = checkedCast<StringValue>(arg(args, 0))->value;
	const int64_t index = checkedCast<IntValue>(arg(args, 1))->value;
	uint32_t c;
	try
	{
		// An index of -1 turns into 2^64 - 1, which is past the end of any text.
		c = UTF8Utils::charAtIndex(bytesOf(s), s.size(), (uint64_t)index);
	}
	catch(Veltra::Exception& e)
	{
		// Passed on as the language's own exception, the kind codePointInterpreted throws too.
		throw BaseException(e.what());
	}
	return new CharValue(UTF8Utils::charToString(c));
}

ValueRef compareEqualStringInterpreted(const std::vector<ValueRef>& args)
{
	return new BoolValue(checkedCast<StringValue>(arg(args, 0))->value == checkedCast<StringValue>(arg(args, 1))->value);
}

ValueRef compareNotEqualStringInterpreted(const std::vector<ValueRef>& args)
{
	return new BoolValue(checkedCast<StringValue>(arg(args, 0))->value != checkedCast<StringValue>(arg(args, 1))->value);
}

ValueRef allocateStringInterpreted(const std::vector<ValueRef>& args)
{
	const int64_t address = checkedCast<IntValue>(arg(args, 0))->value;
	// Building a std::string from a null pointer is undefined, so address 0 is refused first. Any
	// other address must point to text ending in a zero byte, which is then copied.
	if(address == 0)
		throw BaseException("allocateString: null text address.");
	return new StringValue(std::string(reinterpret_cast<const char*>(address)));
}

ValueRef emptyValueInterpreted(const std::vector<ValueRef>& /*args*/)
{
	// Stands behind allocateVArray and allocateClosure, whose interpreted calls thus give an empty
	// reference whatever the arguments; code using the result must allow for that.
	return ValueRef();
}

//----------------------------------------------------------------------------------------
// Registration
//----------------------------------------------------------------------------------------

void addRunTimeSupportFunctions(std::vector<ExternalFunctionRef>& functions)
{
	const uint64_t none = ExternalFunction::NO_BOUND;
	const TypeRef opaque = new OpaqueType();
	const TypeRef string = new String();
	const TypeRef char_type = new CharType();
	const TypeRef int32 = new Int(32, true);
	const TypeRef int64 = new Int(64, true);
	const TypeRef bool_type = new Bool();
	// The varray functions are registered with this element type only, so a lookup by signature
	// has to name it.
	const TypeRef varray_of_int = new VArrayType(int32);
	const TypeRef closure = makeDummyClosureType();

	// The two flags and the three bounds are neighbours of equal type, so swapped arguments would
	// still compile. The order is side effects, allocates, then time, stack, heap.
	const auto add = [&](void* native, ExternalInterpretedFunc interpreted, const char* name, const std::vector<TypeRef>& params,
		const TypeRef& result, bool side_effects, bool allocates, uint64_t time, uint64_t stack, uint64_t heap)
	{
		ExternalFunctionRef f = new ExternalFunction(native, interpreted, FunctionSignature(name, params), result, time, stack, heap);
		f->has_side_effects = side_effects;
		f->is_allocation_function = allocates;
		functions.push_back(f);
	};
	const auto native = [](auto fn) { return reinterpret_cast<void*>(fn); };

	add(native(&allocateStringNative), allocateStringInterpreted, "allocateString", { opaque }, string, true, true, none, none, none);
	// The free functions have no interpreter body, hence the null. Strings and varrays share one
	// native release function, while closures have their own.
	add(native(&freeHeapBlockNative), nullptr, "freeString", { string }, int32, true, false, none, none, none);
	add(native(&stringLengthNative), stringLengthInterpreted, "length", { string }, int64, false, false, none, 1024, 0);
	// No bound is given, as time and heap use grow with the lengths of the operands.
	add(native(&concatStringsNative), concatStringsInterpreted, "concatStrings", { string, string }, string, false, false, none, none, none);
	// Fixed bounds are possible here because a packed character has at most four bytes.
	add(native(&charToStringNative), charToStringInterpreted, "toString", { char_type }, string, false, false, 1000, 1024, 28);
	add(native(&codePointNative), codePointInterpreted, "codePoint", { char_type }, int32, false, false, 16, 1024, 0);
	add(native(&stringElemNative), stringElemInterpreted, "elem", { string, int64 }, char_type, false, false, none, 1024, 0);
	// The two comparisons have their own bounds: time 1024, stack 0, heap unknown.
	add(native(&compareEqualStringNative), compareEqualStringInterpreted, "compareEqualString", { string, string }, bool_type, false, false, 1024, 0, none);
	add(native(&compareNotEqualStringNative), compareNotEqualStringInterpreted, "compareNotEqualString", { string, string }, bool_type, false, false, 1024, 0, none);
	add(native(&allocateVArrayNative), emptyValueInterpreted, "allocateVArray", { int64, int64 }, varray_of_int, true, true, none, none, none);
	add(native(&freeHeapBlockNative), nullptr, "freeVArray", { varray_of_int }, int32, true, false, none, none, none);
	add(native(&allocateClosureNative), emptyValueInterpreted, "allocateClosure", { int64 }, closure, true, true, none, none, none);
	add(native(&freeClosureNative), nullptr, "freeClosure", { closure }, int32, true, false, none, none, none);
}

} // namespace Sorvel

// C linkage keeps the symbol name unmangled, so it can be looked up as written. name must be a
// non-null text ending in a zero byte.
extern "C" void tracePrintFloat(const char* name, float x)
{
	conPrint(std::string(name) + " = " + StringUtils::floatToString(x));
}
