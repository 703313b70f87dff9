#pragma once

#include <cstdint>

// The memory bound that image readers check before decoding: a file of a few hundred bytes
// can claim gigabytes of pixels. An image counts as four floats per pixel, what the imaging
// pipeline and the image views make of an opened image, so the bound holds for every use of
// it. The default lets 16384 x 16384 through and refuses 20000 x 20000. Process-wide; the
// application setting max_image_memory_mb sets it where the settings are loaded.
namespace ImageMemoryLimit
{

const uint64_t DEFAULT_LIMIT_MB = 4096;

void setLimitMB(uint64_t megabytes);
uint64_t getLimitMB();

// The bytes an image of the size counts as (sides below 2^28).
uint64_t bytesFor(uint64_t width, uint64_t height);

// Throws ImFormatExcep "Image of W x H pixels needs N MB of memory, more than the image memory
// limit of L MB (setting max_image_memory_mb)." when the image counts as more than the limit.
void check(uint64_t width, uint64_t height);

} // namespace ImageMemoryLimit
