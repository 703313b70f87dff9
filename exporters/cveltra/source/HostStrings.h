#pragma once

// Text between the host's string type and UTF-8 standard and SDK strings.

#include "exporters/cveltra/fakehost/HostString.h"

#include <cstdint>
#include <string>

namespace Veltra
{
class String;
}

// The host string as UTF-8; empty for an empty string or one the host cannot convert.
std::string toStdString(const fakehost::String& text);
// A host string from UTF-8 text up to its first zero byte; empty when the bytes are not UTF-8.
fakehost::String toC4DString(const std::string& text);
fakehost::String toC4DString(const Veltra::String& text);

// A real number through the host's float-to-text routine: the integer part filled with fill up to
// digits places (-1: unlimited, no fill), fraction_digits after the point, in exponent form when
// asked.
fakehost::String formatReal(double value, int32_t digits, int32_t fraction_digits, bool exponent, char fill);
