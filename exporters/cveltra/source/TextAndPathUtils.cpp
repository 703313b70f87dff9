/*
 * Works on path and text values and keeps no state between calls, so the functions can be called
 * in any order. resolvePath asks isAbsolutePath before joining and leaves "." and ".." in place,
 * while resolveRelativePath folds them and rebuilds the text. These work on the characters alone;
 * listDirectory is the one that reads the file system. The two Unicode converters report bad input
 * as empty text, so a caller that must tell it from empty input has to look at the input as well.
 */
#include "exporters/cveltra/source/TextAndPathUtils.h"

#include "exporters/cveltra/source/RendererLauncher.h"

#include <dirent.h>

#include <cstdio>

namespace
{

bool isSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

bool isAbsolutePath(const std::string& path)
{
	if(!path.empty() && path[0] == '/')
		return true;
	// The length test guards path[1] and leaves a lone "\" relative, while a lone "/" has already
	// returned true.
	return path.size() >= 2 && (path[0] == '\\' || path[1] == ':');
}

std::string resolvePath(const std::string& directory, const std::string& path)
{
	if(directory.empty() || isAbsolutePath(path))
		return path;
	return isSeparator(directory.back()) ? directory + path : directory + "/" + path;
}

std::string getFileExtension(const std::string& path)
{
	const size_t dot = path.find_last_of('.');
	return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string resolveRelativePath(const std::string& directory, const std::string& relative_path)
{
	// The directory's root ("/", a drive "C:" or "C:/", "\\"...), then its levels.
	std::string root;
	size_t at = 0;
	if(directory.size() >= 2 && directory[1] == ':')
	{
		// The drive stays out of the levels, so no ".." can remove it. "C:\proj" gives the root
		// "C:/" and the level "proj"; "C:tex" keeps the root "C:" without a slash.
		root = directory.substr(0, 2);
		at = 2;
	}
	if(at < directory.size() && isSeparator(directory[at]))
		root += '/';
	std::vector<std::string> levels;
	// Both calls share the levels, directory first, so a ".." in the relative path can remove a
	// level that the directory added.
	auto walk = [&levels](const std::string& text, size_t from) {
		size_t start = from;
		while(start <= text.size())
		{
			size_t end = start;
			while(end < text.size() && !isSeparator(text[end]))
				++end;
			const std::string segment = text.substr(start, end - start);
			if(segment == "..")
			{
				// Steps above the top are dropped, also without a root: "a" with "../../b" gives
				// "b".
				if(!levels.empty())
					levels.pop_back();
			}
			else if(!segment.empty() && segment != ".")
				levels.push_back(segment);
			start = end + 1;
		}
	};
	walk(directory, at);
	walk(relative_path, 0);

	std::string result = root;
	for(size_t i = 0; i < levels.size(); ++i)
		result += (i == 0 ? "" : "/") + levels[i];
	return result;
}

std::vector<std::string> listDirectory(const std::string& directory)
{
	DIR* dir = ::opendir(directory.c_str());
	if(!dir)
		throw WinUtils::VeltraUtilsExcep("Failed to open dir '" + directory + "'");
	std::vector<std::string> names;
	// The name is copied into a string at once, because the next readdir may overwrite the entry.
	while(const dirent* entry = ::readdir(dir))
		names.push_back(entry->d_name);
	::closedir(dir);
	return names;
}

std::vector<std::string> splitWords(const std::string& text)
{
	std::vector<std::string> words;
	std::string word;
	for(char c : text)
	{
		if(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
		{
			if(!word.empty())
				words.push_back(word);
			word.clear();
		}
		else
			word += c;
	}
	if(!word.empty())
		words.push_back(word);
	return words;
}

std::u16string utf8ToWide(const std::string& text)
{
	std::u16string out;
	size_t i = 0;
	while(i < text.size())
	{
		// Plain char may be signed; unsigned keeps bytes from 0x80 up positive for the comparisons
		// and shifts.
		const unsigned char c = (unsigned char)text[i];
		uint32_t code;
		size_t len;
		if(c < 0x80)
		{
			code = c;
			len = 1;
		}
		else if((c & 0xE0) == 0xC0)
		{
			code = c & 0x1F;
			len = 2;
		}
		else if((c & 0xF0) == 0xE0)
		{
			code = c & 0x0F;
			len = 3;
		}
		else if((c & 0xF8) == 0xF0)
		{
			code = c & 0x07;
			len = 4;
		}
		else
			return std::u16string();
		if(i + len > text.size())
			return std::u16string();
		for(size_t k = 1; k < len; ++k)
		{
			const unsigned char cont = (unsigned char)text[i + k];
			if((cont & 0xC0) != 0x80)
				return std::u16string();
			// Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29
			// = 0xE9.
			code = (code << 6) | (cont & 0x3F);
		}
		// The shortest form only, no surrogates, nothing beyond U+10FFFF.
		static const uint32_t smallest[5] = { 0, 0, 0x80, 0x800, 0x10000 };
		if(code < smallest[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
			return std::u16string();
		if(code >= 0x10000)
		{
			// U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
			code -= 0x10000;
			out += (char16_t)(0xD800 + (code >> 10));
			out += (char16_t)(0xDC00 + (code & 0x3FF));
		}
		else
			out += (char16_t)code;
		i += len;
	}
	return out;
}

std::string wideToUTF8(const std::u16string& text)
{
	std::string out;
	for(size_t i = 0; i < text.size(); ++i)
	{
		uint32_t code = text[i];
		if(code >= 0xDC00 && code <= 0xDFFF)
			return std::string(); // a low surrogate without its high one
		if(code >= 0xD800 && code <= 0xDBFF)
		{
			if(i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
				return std::string();
			code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
			// The low half is used up here; the next pass would otherwise meet it alone and return
			// empty text.
			++i;
		}
		if(code < 0x80)
			out += (char)code;
		else if(code < 0x800)
		{
			out += (char)(0xC0 | (code >> 6));
			out += (char)(0x80 | (code & 0x3F));
		}
		else if(code < 0x10000)
		{
			out += (char)(0xE0 | (code >> 12));
			out += (char)(0x80 | ((code >> 6) & 0x3F));
			out += (char)(0x80 | (code & 0x3F));
		}
		else
		{
			out += (char)(0xF0 | (code >> 18));
			out += (char)(0x80 | ((code >> 12) & 0x3F));
			out += (char)(0x80 | ((code >> 6) & 0x3F));
			out += (char)(0x80 | (code & 0x3F));
		}
	}
	return out;
}

std::string intToHostText(int32_t value)
{
	return std::to_string(value);
}

std::string realToHostText(double value)
{
	// The largest double has 309 digits before the point; with sign, point, decimals and
	// terminator that is 315 characters.
	char buf[512];
	std::snprintf(buf, sizeof(buf), "%.3f", value);
	return buf;
}

void replaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
	// An empty text is found at every position, so the loop below would not end.
	if(search.empty())
		return;
	// A replacement that holds the search text would be found again for ever: then the search
	// goes on behind each replacement.
	const bool holds_search = replacement.find(search) != std::string::npos;
	for(size_t at = text.find(search); at != std::string::npos;)
	{
		text.replace(at, search.size(), replacement);
		at = text.find(search, holds_search ? at + replacement.size() : 0);
	}
}
