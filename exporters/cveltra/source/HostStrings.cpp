#include "exporters/cveltra/source/HostStrings.h"

#include "exporters/cveltra/fakehost/HostFiles.h"
#include "sdk/VeltraString.h"

#include <vector>

std::string toStdString(const fakehost::String& text)
{
	const int32_t len = text.getCStringLen(fakehost::STRINGENCODING_UTF8);
	if(len <= 0)
		return std::string();
	std::vector<char> buffer((size_t)len + 1, 0);
	if(!text.getCString(buffer.data(), len + 1, fakehost::STRINGENCODING_UTF8))
		return std::string();
	return std::string(buffer.data());
}

fakehost::String toC4DString(const std::string& text)
{
	fakehost::String out;
	out.setCString(text.c_str(), -1, fakehost::STRINGENCODING_UTF8);
	return out;
}

fakehost::String toC4DString(const Veltra::String& text) { return toC4DString(text.toStdString()); }

fakehost::String formatReal(double value, int32_t digits, int32_t fraction_digits, bool exponent, char fill)
{
	return fakehost::formatRealText(value, digits, fraction_digits, exponent, (char32_t)(unsigned char)fill);
}
