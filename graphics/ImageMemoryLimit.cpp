/*
 * Holds one process-wide limit in an atomic, so it can be set and read from different threads, and
 * refuses image sizes whose cost at 16 bytes per pixel exceeds it.
 */
#include "graphics/ImageMemoryLimit.h"

#include "graphics/ImFormatExcep.h"
#include "core/StringUtils.h"

#include <atomic>
#include <cmath>

namespace ImageMemoryLimit
{

namespace
{
std::atomic<uint64_t> limit_mb(DEFAULT_LIMIT_MB);
const uint64_t bytes_per_pixel = 16; // four floats
}

void setLimitMB(uint64_t megabytes)
{
	limit_mb.store(megabytes);
}

uint64_t getLimitMB()
{
	return limit_mb.load();
}

uint64_t bytesFor(uint64_t width, uint64_t height)
{
	return width * height * bytes_per_pixel;
}

void check(uint64_t width, uint64_t height)
{
	// Read once, so the comparison and the message use the same limit even if another thread
	// changes it meanwhile.
	const uint64_t limit = getLimitMB();
	const uint64_t limit_bytes = limit << 20;
	// Divided rather than multiplied, so that no claimed size overflows.
	if(width == 0 || height <= limit_bytes / bytes_per_pixel / width)
		return;
	// Computed in double because the integer product could wrap; rounded up, 6103.5 is reported as
	// 6104.
	const double needed_mb = std::ceil((double)width * (double)height * (double)bytes_per_pixel / 1048576.0);
	throw ImFormatExcep("Image of " + StringUtils::toString(width) + " x " + StringUtils::toString(height) + " pixels needs " +
		StringUtils::toString((uint64_t)needed_mb) + " MB of memory, more than the image memory limit of " + StringUtils::toString(limit) +
		" MB (setting max_image_memory_mb).");
}

} // namespace ImageMemoryLimit
