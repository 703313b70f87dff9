#pragma once

#include <cstdint>
#include <string>

namespace Clock
{

// The local date and time in asctime form without the line end, e.g.
// "Tue Dec 15 21:07:05 2026". The empty string when it cannot be produced.
std::string currentTimeString();

// Sets the process-wide tick period from the high-resolution counter's frequency. Called
// once by the library start-up; the period already holds the right value before that, so
// a timer read earlier is still correct.
void initialise();

// Seconds per tick of the high-resolution counter (1 / its frequency).
double counterPeriod();

// The high-resolution counter: monotonic, in ticks of counterPeriod() seconds.
uint64_t counterValue();

// counterValue() * counterPeriod().
double getCurTimeRealSec();

} // namespace Clock
