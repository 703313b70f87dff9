#pragma once

// Files as the stand-in host sees them: the host's preset libraries (paths "preset://<library
// path>", read from the folder HostState::presetDirectory), its file-existence test and file
// copy, and the host's number texts.

#include "exporters/cveltra/fakehost/HostString.h"

#include <cstdint>
#include <string>

namespace fakehost
{

// The host's real-number format code of its text-to-number conversion ('frea').
constexpr int32_t FORMAT_REAL = 0x66726561;

// Bitmap shader sequence timing: first and last frame, frames per second, timing mode (0 plain,
// 1 loop, 2 ping-pong).
constexpr int32_t BITMAP_SEQUENCE_FIRST = 2000;
constexpr int32_t BITMAP_SEQUENCE_LAST = 2001;
constexpr int32_t BITMAP_SEQUENCE_FPS = 2002;
constexpr int32_t BITMAP_SEQUENCE_MODE = 2005;

// The file a host path names: a preset path's file in the preset folder, else the path itself.
// Empty for a preset path when no preset folder is set.
std::string hostFileSystemPath(const std::string& path);
// True when the path (a preset path too) names an existing regular file or directory.
bool hostFileExists(const std::string& path);
// Copies a file (the source may be a preset path); each attempt is recorded in
// HostState::fileCopies. False when the source cannot be read or the destination written.
bool hostCopyFile(const std::string& source, const std::string& destination);

// The host's float-to-text routine: fraction digits after the point (-1: as many as needed),
// the integer part filled on the left with fill up to digits places (-1: no fill), in exponent
// form when asked.
String formatRealText(double value, int32_t digits, int32_t fraction_digits, bool exponent, char32_t fill);
// The host's text-to-number conversion in a format: the number the whole text (blanks around it
// allowed) reads as, 0 when it reads as none (ok, when given, says which).
double parseRealText(const String& text, int32_t format, bool* ok = nullptr);

} // namespace fakehost
