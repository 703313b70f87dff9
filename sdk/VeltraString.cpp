#include "sdk/VeltraString.h"

#include <cstring>

namespace Veltra
{

int String::compare(const String& a, const String& b)
{
	const size_t n = a.size() < b.size() ? a.size() : b.size();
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

String operator+(const String& a, const String& b)
{
	std::string s;
	s.reserve(a.size() + b.size());
	s.append(a.data(), a.size());
	s.append(b.data(), b.size());
	return String(std::move(s));
}

String operator+(const String& a, const char* b)
{
	return a + String(b);
}

String operator+(const char* a, const String& b)
{
	return String(a) + b;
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
