#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Element and byte counts of images, formed without wrapping around.
namespace ImageSize
{

// w * h * n; std::bad_alloc when the product does not fit, as no allocation could hold it.
inline size_t checkedProduct(size_t w, size_t h, size_t n = 1)
{
	if(w != 0 && h > SIZE_MAX / w)
		throw std::bad_alloc();
	const size_t wh = w * h;
	if(n != 0 && wh > SIZE_MAX / n)
		throw std::bad_alloc();
	return wh * n;
}

// w * h * n, or UINT64_MAX when the product does not fit (for messages naming a size).
inline uint64_t saturatingProduct(uint64_t w, uint64_t h, uint64_t n)
{
	if(w != 0 && h > UINT64_MAX / w)
		return UINT64_MAX;
	const uint64_t wh = w * h;
	if(n != 0 && wh > UINT64_MAX / n)
		return UINT64_MAX;
	return wh * n;
}

} // namespace ImageSize
