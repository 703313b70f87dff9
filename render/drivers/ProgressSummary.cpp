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
	if(f.haltSamplesPerPixel > 0 && rate > 0 && std::isfinite(rate))
		remaining = std::min(remaining, (f.haltSamplesPerPixel * num_pixels - f.numSamples) / rate);
	if(std::isfinite(remaining))
	{
		const double clamped = std::min(std::max(remaining, 0.0), (double)std::numeric_limits<int32_t>::max());
		lines.push_back("Estimated time remaining: " + StringUtils::formatSecondsHMS((int32_t)std::ceil(clamped)));
	}
	return lines;
}

bool ConsoleProgressSummary::due()
{
	if(timer.elapsed() <= 10.0)
		return false;
	timer.reset();
	return true;
}

void ConsoleProgressSummary::step(NonNetworkDriver& driver)
{
	try
	{
		if(!due())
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
		if(const MasterBuffer* mb = driver.getMasterBuffer())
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
	driver.setPeriodicStep([summary](NonNetworkDriver& d) { summary->step(d); });
}
