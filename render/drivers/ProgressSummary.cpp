/*
 * Turns a render's running totals into console text and paces how often it is printed. The
 * attached step asks the driver for its master buffer, lets due() decide whether to go on, gathers
 * the figures and prints the formatted lines through the same driver. The formatter keeps no
 * state; the pacing rests on the timer and printedFirst, which due() alone updates here.
 */
#include "render/drivers/ProgressSummary.h"

#include "render/drivers/CoreMain.h"
#include "render/drivers/NonNetworkDriver.h"
#include "render/drivers/VeltraDriver.h"
#include "render/integrators/MasterBuffer.h"

#include "core/Exception.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

std::vector<std::string> formatProgressSummary(const ProgressFigures& f)
{
	std::vector<std::string> lines;
	lines.push_back(std::string(48, '-'));
	lines.push_back("Total render time elapsed: " + StringUtils::formatSecondsHMS((int32_t)f.totalRenderTime));

	const double num_pixels = (double)f.width * (double)f.height;
	const double rate = f.numSamples / f.totalRenderTime; // samples per second
	lines.push_back("Done " + StringUtils::toString((int32_t)(f.numSamples * 0.001)) + "k samples (" +
		StringUtils::doubleToStringSigFigs(f.numSamples / num_pixels, 5) + " samples per pixel) ");
	lines.push_back(StringUtils::doubleToStringSigFigs(rate, 5) + " samples / second (" +
		StringUtils::doubleToStringSigFigs(1000000.0 / rate, 4) + " microseconds / sample)");

	// Seconds until each set halt at the current rate; the nearer one is shown.
	double remaining = std::numeric_limits<double>::infinity();
	if(f.haltTime > 0)
		remaining = std::min(remaining, f.haltTime - f.totalRenderTime);
	// A render time of 0 makes the rate infinite or NaN, and no samples make it 0. The sample halt
	// then gives no estimate, which leaves only the halt time.
	if(f.haltSamplesPerPixel > 0 && rate > 0 && std::isfinite(rate))
		remaining = std::min(remaining, (f.haltSamplesPerPixel * num_pixels - f.numSamples) / rate);
	// How far the render is towards the halt it will meet first.
	double done = 0;
	bool halt_set = false;
	if(f.haltTime > 0)
	{
		// The larger fraction belongs to the halt met first: 20 s of 30 is 0.667 and 250 of 6400
		// samples is 0.039, so 66.7 % is shown.
		done = std::max(done, f.totalRenderTime / f.haltTime);
		halt_set = true;
	}
	if(f.haltSamplesPerPixel > 0 && num_pixels > 0)
	{
		done = std::max(done, f.numSamples / (f.haltSamplesPerPixel * num_pixels));
		halt_set = true;
	}
	if(halt_set)
		lines.push_back("Progress: " + StringUtils::doubleToStringDecimals(std::min(std::max(done, 0.0), 1.0) * 100.0, 1) + " %");
	if(std::isfinite(remaining))
	{
		// Clamped before the cast, since converting a double outside the int32_t range is
		// undefined. A halt already passed gives 0, not a negative time.
		const double clamped = std::min(std::max(remaining, 0.0), (double)std::numeric_limits<int32_t>::max());
		lines.push_back("Estimated time remaining: " + StringUtils::formatSecondsHMS((int32_t)std::ceil(clamped)));
	}
	return lines;
}

bool ConsoleProgressSummary::due(double num_samples)
{
	// The first summary as soon as the first pass has added samples, so that a long render says
	// early how long it will take; then one every 10 s.
	const bool first = !printedFirst && num_samples > 0;
	if(!first && timer.elapsed() <= 10.0)
		return false;
	// A summary printed after 10 s without samples leaves this false, so the first samples still
	// bring one at once.
	printedFirst = printedFirst || num_samples > 0;
	timer.reset();
	return true;
}

void ConsoleProgressSummary::step(NonNetworkDriver& driver)
{
	try
	{
		const MasterBuffer* mb = driver.getMasterBuffer();
		// due() restarts the timer when it returns true, so it is asked just once per step.
		// Without a master buffer the count is 0.
		if(!due(mb ? mb->frontSamples : 0.0))
			return;
		ProgressFigures f = { 0, 0, 0, 0, 0, 0 };
		if(driver.veltraDriver.nonNull())
		{
			const VeltraDriver& vd = *driver.veltraDriver;
			f.totalRenderTime = vd.getRenderTimeElapsed();
			f.width = vd.settings.width;
			f.height = vd.settings.height;
			f.haltTime = vd.settings.halt_time;
			f.haltSamplesPerPixel = vd.settings.halt_samples_per_pixel;
		}
		if(mb)
			f.numSamples = mb->frontSamples;
		for(const std::string& line : formatProgressSummary(f))
			driver.print(line);
	}
	catch(std::bad_alloc&)
	{
		throw Veltra::Exception("Memory allocation failure.");
	}
}

void attachConsoleProgressSummary(NonNetworkDriver& driver)
{
	if(!isConsoleProcess())
		return;
	std::shared_ptr<ConsoleProgressSummary> summary = std::make_shared<ConsoleProgressSummary>();
	// The lambda shares ownership, so the timer and printedFirst persist from call to call for as
	// long as a copy of it exists.
	driver.setPeriodicStep([summary](NonNetworkDriver& d) { summary->step(d); });
}
