#pragma once

#include <cstddef>
#include <string>

namespace Veltra
{

// The SDK's text type: UTF-8 bytes with a length. Crosses the SDK boundary, so it keeps its
// own small interface; std::string conversions are provided for the core.
class String
{
public:
	String() {}
	String(const char* s) : s(s ? s : "") {}
	String(const char* data, size_t len) : s(data, len) {}
	// n copies of c (used for tab indentation).
	String(size_t n, char c) : s(n, c) {}
	String(const std::string& str) : s(str) {}
	String(std::string&& str) : s(std::move(str)) {}

	const char* c_str() const { return s.c_str(); }
	const char* data() const { return s.data(); }
	size_t size() const { return s.size(); }
	size_t length() const { return s.size(); }
	bool empty() const { return s.empty(); }

	char operator[](size_t i) const { return s[i]; }
	char& operator[](size_t i) { return s[i]; }

	String& operator+=(const String& o) { s += o.s; return *this; }
	String& operator+=(const char* o) { s += o; return *this; }
	String& operator+=(char c) { s += c; return *this; }

	const std::string& str() const { return s; }
	std::string toStdString() const { return s; }

	// Byte-wise order with bytes taken as signed 8-bit values; a proper prefix sorts first.
	static int compare(const String& a, const String& b);

private:
	std::string s;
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

} // namespace Veltra
