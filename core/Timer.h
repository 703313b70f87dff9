#pragma once

#include <string>

// Wall-clock timer on the high-resolution counter. It can be paused and resumed, and then
// sums only the running spans. Times are in seconds.
class Timer
{
public:
	Timer();

	// Restarts from zero; a paused timer stays paused (and reads 0 until resumed).
	void reset();

	double elapsed() const;

	void pause();
	void unpause();
	bool isPaused() const { return paused; }

	// The elapsed time as text followed by " s".
	std::string elapsedString() const;                     // shortest round-trip form
	std::string elapsedStringDecimals(int num_decimals) const; // fixed notation
	std::string elapsedStringSigFigs() const;              // three significant digits

	double start;   // counter reading (seconds) when the current running span began
	double total;   // summed time of the finished spans
	bool paused;
};
