/*
 * Resolves host paths to disk paths, tests and copies files through that mapping, and converts
 * numbers to and from host strings. The existence test and the copy both go through
 * hostFileSystemPath and take its empty result as a file that cannot be had. The preset folder and
 * the list of copies sit in the shared state(), so the folder has to be set before a preset path
 * is resolved.
 */
#include "exporters/cveltra/fakehost/HostFiles.h"

#include "exporters/cveltra/fakehost/Host.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace fakehost
{

namespace
{

constexpr const char* PRESET_SCHEME = "preset://";

std::string utf8(const String& s)
{
	const int32_t len = s.getCStringLen(STRINGENCODING_UTF8);
	if(len <= 0)
		return std::string();
	std::vector<char> buffer((size_t)len + 1, 0);
	return s.getCString(buffer.data(), len + 1, STRINGENCODING_UTF8) ? std::string(buffer.data()) : std::string();
}

String fromUTF8(const std::string& text)
{
	String s;
	s.setCString(text.c_str(), -1, STRINGENCODING_UTF8);
	return s;
}

} // namespace

std::string hostFileSystemPath(const std::string& path)
{
	const size_t at = path.find(PRESET_SCHEME);
	if(at != 0)
		return path;
	const std::string& dir = state().presetDirectory;
	if(dir.empty())
		return std::string();
	return dir + "/" + path.substr(std::char_traits<char>::length(PRESET_SCHEME));
}

bool hostFileExists(const std::string& path)
{
	const std::string p = hostFileSystemPath(path);
	struct stat st;
	return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

bool hostCopyFile(const std::string& source, const std::string& destination)
{
	// Recorded before any check, so failed attempts are listed too, with the paths as given rather
	// than resolved.
	state().fileCopies.push_back({ source, destination });
	const std::string from = hostFileSystemPath(source);
	if(from.empty())
		return false;
	std::ifstream in(from, std::ios::binary);
	if(!in)
		return false;
	std::ofstream out(destination, std::ios::binary | std::ios::trunc);
	if(!out)
		return false;
	out << in.rdbuf();
	return (bool)out.flush();
}

String formatRealText(double value, int32_t digits, int32_t fraction_digits, bool exponent, char32_t fill)
{
	char buf[512];
	// The cap keeps the text within buf: the largest double has 309 integer digits, and a sign,
	// the point and 100 decimals still fit.
	const int precision = fraction_digits < 0 ? 6 : std::min(fraction_digits, 100);
	std::snprintf(buf, sizeof(buf), exponent ? "%.*e" : "%.*f", precision, value);
	std::string text = buf;
	if(fraction_digits < 0 && !exponent && text.find('.') != std::string::npos)
	{
		// As many digits as needed: no trailing zeros, no bare point.
		while(text.back() == '0')
			text.pop_back();
		if(text.back() == '.')
			text.pop_back();
	}
	String s = fromUTF8(text);
	if(digits > 0)
	{
		std::u32string chars = s.characters();
		// The fill goes in after a minus sign: -5 with digits 3 and fill '0' gives "-005".
		const size_t sign = !chars.empty() && chars[0] == U'-' ? 1 : 0;
		size_t int_end = sign;
		while(int_end < chars.size() && chars[int_end] >= U'0' && chars[int_end] <= U'9')
			++int_end;
		const size_t int_digits = int_end - sign;
		if(int_digits < (size_t)digits)
			chars.insert(sign, (size_t)digits - int_digits, fill);
		s = String(chars);
	}
	return s;
}

double parseRealText(const String& text, int32_t format, bool* ok)
{
	if(ok)
		*ok = false;
	if(format != FORMAT_REAL)
		return 0;
	const std::string t = utf8(text);
	const char* begin = t.c_str();
	char* end = nullptr;
	errno = 0;
	const double v = std::strtod(begin, &end);
	if(end == begin)
		return 0;
	// strtod skips leading blanks itself; trailing ones are skipped here, so " 12 " reads as 12
	// and "12 a" is refused.
	while(*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
		++end;
	// Refuses leftover text, and also "inf", "nan" and numbers too large for a double.
	if(*end != 0 || !std::isfinite(v))
		return 0;
	if(ok)
		*ok = true;
	return v;
}

} // namespace fakehost
