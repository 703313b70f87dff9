#pragma once

#include "core/Timer.h"

#include <string>
#include <vector>

class NonNetworkDriver;

// Figures of one progress summary.
struct ProgressFigures
{
	double totalRenderTime; // seconds: this run's render timer plus the time of a resumed image
	double numSamples; // master buffer samples, a resumed image's included
	int width, height; // image size in pixels
	double haltTime; // seconds; 0 or less: none
	double haltSamplesPerPixel; // 0 or less: none
};

// The summary lines, each without its line end: the 48-hyphen rule, the total render time,
// samples and samples per pixel, the sample rate, and, while a halt is set, "Progress: " with
// the percentage towards the halt met first and, when it can be estimated at the current
// rate, "Estimated time remaining: " for the nearer halt.
std::vector<std::string> formatProgressSummary(const ProgressFigures& figures);

// The console program's periodic step of the local driver: prints the summary through the
// driver once the first pass has added samples, then every 10 s (strictly more), restarting its
// timer each time. A failed allocation is thrown as Veltra::Exception "Memory allocation failure.".
class ConsoleProgressSummary
{
public:
	void step(NonNetworkDriver& driver);
	// Whether a summary is due now, with num_samples in the buffer; restarts the timer when it is.
	bool due(double num_samples);

	Timer timer;
	bool printedFirst = false;
};

// In the console program (isConsoleProcess), gives a newly made driver the summary as its
// periodic step; elsewhere does nothing.
void attachConsoleProgressSummary(NonNetworkDriver& driver);
