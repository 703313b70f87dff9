#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Path and text helpers of the plug-in. Paths are UTF-8; '/' separates, and a '\' in a stored
// text (a scene or material written on Windows) reads as a separator too. A path starting with
// '/' is absolute, and so are texts written on Windows that start with '\' or a drive ("C:...").
// Wide text is UTF-16.

// True when the path starts with '/', or has two characters or more and starts with '\' or has
// ':' as its second character (a drive).
bool isAbsolutePath(const std::string& path);

// The directory joined with the path when the directory is set and the path is not absolute;
// else the path.
std::string resolvePath(const std::string& directory, const std::string& path);

// The text after the last '.', without it; empty without a '.'.
std::string getFileExtension(const std::string& path);

// The relative path, read segment by segment below the directory: "." and empty segments are
// skipped, each ".." goes up one level where it stands (never above the directory's root),
// every other segment goes down. The directory is read the same way. Separators come out as '/'.
std::string resolveRelativePath(const std::string& directory, const std::string& relative_path);

// Every entry of the directory, "." and ".." included, in the order the system lists them.
// Throws WinUtils::VeltraUtilsExcep "Failed to open dir '<directory>'".
std::vector<std::string> listDirectory(const std::string& directory);

// The whitespace-separated words of the text, in order.
std::vector<std::string> splitWords(const std::string& text);

// UTF-8 to UTF-16 and back; text that is not valid in its encoding (an overlong or cut-off
// sequence, a surrogate written in UTF-8, a lone surrogate) gives empty text.
std::u16string utf8ToWide(const std::string& text);
std::string wideToUTF8(const std::u16string& text);

// Numbers as host texts: a decimal integer; a real in fixed notation with three decimals.
std::string intToHostText(int32_t value);
std::string realToHostText(double value);

// Replaces every occurrence of the search text, searching again from the start after each
// replacement; when the replacement holds the search text, from behind the replacement. An
// empty search text changes nothing.
void replaceAll(std::string& text, const std::string& search, const std::string& replacement);
