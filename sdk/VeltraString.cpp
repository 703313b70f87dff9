/*
 * Builds, grows and compares length-counted text whose bytes sit either in the object's inline
 * array or in one heap block from sdkMalloc. The capacity alone tells which: above LOCAL_CAPACITY
 * the string owns the block at d, otherwise d points at its own inline array. Constructors pick
 * the storage through initStorage, later growth swaps in a block of exactly the needed size, and a
 * block is released only after the capacity has been tested. No terminating zero is stored, so
 * lengths travel beside the pointers.
 */
#include "sdk/VeltraString.h"

#include "sdk/SDKMemory.h"

#include <cstring>

namespace Veltra
{

char* String::allocate(size_t n)
{
	return static_cast<char*>(sdkMalloc(n));
}

void String::release(char* p)
{
	sdkFree(p);
}

void String::initStorage(size_t len)
{
	if(len <= LOCAL_CAPACITY)
	{
		d = local;
		cap = LOCAL_CAPACITY;
	}
	else
	{
		d = allocate(len);
		cap = len;
	}
}

String::String(const char* s)
{
	const size_t len = s ? std::strlen(s) : 0;
	initStorage(len);
	if(len > 0)
		std::memcpy(d, s, len);
	sz = len;
}

String::String(const char* bytes, size_t len)
{
	initStorage(len);
	if(len > 0)
		std::memcpy(d, bytes, len);
	sz = len;
}

String::String(size_t n, char c)
{
	initStorage(n);
	if(n > 0)
		std::memset(d, c, n);
	sz = n;
}

String::String(String&& other) noexcept
{
	// An inline source cannot hand over its pointer, since d would then point into the other
	// object; its bytes are copied and d is aimed at this object's own array.
	if(other.cap > LOCAL_CAPACITY)
	{
		d = other.d;
		cap = other.cap;
		other.d = other.local;
		other.cap = LOCAL_CAPACITY;
	}
	else
	{
		d = local;
		cap = LOCAL_CAPACITY;
		if(other.sz > 0)
			std::memcpy(local, other.local, other.sz);
	}
	sz = other.sz;
	other.sz = 0;
}

void String::assign(const char* bytes, size_t len)
{
	// Capacity is what counts, not size: assigning 5 bytes to a string with a 40-byte block keeps
	// the block and its capacity of 40.
	if(cap < len)
	{
		char* block = allocate(len); // before the old block goes, so a failure leaves the text
		if(cap > LOCAL_CAPACITY)
			release(d);
		d = block;
		cap = len;
	}
	if(len > 0)
		std::memmove(d, bytes, len); // bytes may lie inside this string
	sz = len;
}

String& String::operator=(const String& other)
{
	if(this != &other)
		assign(other.d, other.sz);
	return *this;
}

String& String::operator=(const char* s)
{
	assign(s ? s : "", s ? std::strlen(s) : 0);
	return *this;
}

String& String::append(const char* bytes, size_t len)
{
	if(len == 0)
		return *this;
	const size_t new_size = sz + len;
	if(new_size > cap)
	{
		// Growth is exact: 10 bytes plus 10 take a block of 20, and one more byte moves the text
		// again, to a block of 21. Calling reserve first avoids the repeated moves.
		char* block = allocate(new_size);
		std::memcpy(block, d, sz);
		std::memcpy(block + sz, bytes, len); // before the old block goes: bytes may lie in it
		if(cap > LOCAL_CAPACITY)
			release(d);
		d = block;
		cap = new_size;
	}
	else
		std::memmove(d + sz, bytes, len);
	sz = new_size;
	return *this;
}

String& String::operator+=(const char* o)
{
	return o ? append(o, std::strlen(o)) : *this;
}

void String::reserve(size_t n)
{
	if(n <= cap)
		return;
	char* block = allocate(n);
	if(sz > 0)
		std::memcpy(block, d, sz);
	if(cap > LOCAL_CAPACITY)
		release(d);
	d = block;
	cap = n;
}

int String::compare(const String& a, const String& b)
{
	const size_t n = a.size() < b.size() ? a.size() : b.size();
	// Signedness decides the order: byte 0xC3 counts as -61 and sorts before 'A' (65), where
	// memcmp would put it after.
	for(size_t i = 0; i < n; ++i)
	{
		const signed char ca = (signed char)a[i];
		const signed char cb = (signed char)b[i];
		if(ca != cb)
			return ca < cb ? -1 : 1;
	}
	if(a.size() == b.size())
		return 0;
	return a.size() < b.size() ? -1 : 1;
}

// The result is sized once: exactly the sum of the two sizes (inline when that is 16 or less).
static String concatenate(const char* a, size_t a_len, const char* b, size_t b_len)
{
	String s;
	s.reserve(a_len + b_len);
	s.append(a, a_len);
	s.append(b, b_len);
	return s;
}

String operator+(const String& a, const String& b)
{
	return concatenate(a.data(), a.size(), b.data(), b.size());
}

String operator+(const String& a, const char* b)
{
	return concatenate(a.data(), a.size(), b ? b : "", b ? std::strlen(b) : 0);
}

String operator+(const char* a, const String& b)
{
	return concatenate(a ? a : "", a ? std::strlen(a) : 0, b.data(), b.size());
}

bool operator==(const String& a, const String& b)
{
	return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool operator==(const String& a, const char* b)
{
	const size_t len = b ? std::strlen(b) : 0;
	return a.size() == len && (len == 0 || std::memcmp(a.data(), b, len) == 0);
}

} // namespace Veltra
