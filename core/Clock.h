#pragma once

#include <string>

namespace Clock
{

// The local date and time in asctime form without the line end, e.g.
// "Tue Dec 15 21:07:05 2026". The empty string when it cannot be produced.
std::string currentTimeString();

} // namespace Clock
