#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Veltra
{

// The SDK's text type: UTF-8 bytes with a length (not zero-terminated), laid out without the
// standard library so it can cross the SDK boundary. Up to 16 bytes live inline; a longer text
// has a heap block from sdkMalloc of exactly the size it was made or grown to. Assignment
// reuses the storage it has when that is large enough, so a string never shrinks.
class String
{
public:
	String() : d(local), sz(0), cap(LOCAL_CAPACITY) {}
	String(const char* s); // null is the empty string
	String(const char* data, size_t len);
	// n copies of c (used for tab indentation).
	String(size_t n, char c);
	String(const std::string& str) : String(str.data(), str.size()) {}
	String(const String& other) : String(other.d, other.sz) {}
	// Takes over a heap block; an inline source is copied. The source is left empty.
	String(String&& other) noexcept;
	~String() { if(cap > LOCAL_CAPACITY) release(d); }

	String& operator=(const String& other);
	String& operator=(const char* s);

	const char* data() const { return d; }
	char* data() { return d; }
	size_t size() const { return sz; }
	size_t length() const { return sz; }
	size_t capacity() const { return cap; }
	bool empty() const { return sz == 0; }

	char operator[](size_t i) const { return d[i]; }
	char& operator[](size_t i) { return d[i]; }

	// Appends the bytes; when they do not fit, the text moves to a block of exactly the new size.
	String& append(const char* bytes, size_t len);
	String& operator+=(const String& o) { return append(o.d, o.sz); }
	String& operator+=(const char* o);
	String& operator+=(char c) { return append(&c, 1); }

	// Makes the capacity at least n (a block of exactly n bytes when it grows); keeps the text.
	void reserve(size_t n);

	// Byte-for-byte copy as a standard string.
	std::string str() const { return std::string(d, sz); }
	std::string toStdString() const { return str(); }

	// Byte-wise order with bytes taken as signed 8-bit values; a proper prefix sorts first.
	static int compare(const String& a, const String& b);

	static const size_t LOCAL_CAPACITY = 16;

private:
	// Sets the text to len bytes at bytes, in the current storage when it is large enough.
	void assign(const char* bytes, size_t len);
	// Points d at storage for len bytes as a new string does (inline or exactly len on the heap).
	void initStorage(size_t len);
	static char* allocate(size_t n);
	static void release(char* p);

	char* d; // local while the text is inline
	char local[LOCAL_CAPACITY];
	uint64_t sz;
	uint64_t cap; // LOCAL_CAPACITY while inline, else the size of the heap block
};

String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
String operator+(const char* a, const String& b);

// Equality tests the length first, then the bytes.
bool operator==(const String& a, const String& b);
bool operator==(const String& a, const char* b);
inline bool operator!=(const String& a, const String& b) { return !(a == b); }
inline bool operator!=(const String& a, const char* b) { return !(a == b); }
inline bool operator<(const String& a, const String& b) { return String::compare(a, b) < 0; }

// Byte-for-byte conversions between the SDK text and the standard string.
inline std::string toStdString(const String& s) { return s.str(); }
inline String fromStdString(const std::string& s) { return String(s.data(), s.size()); }

} // namespace Veltra
