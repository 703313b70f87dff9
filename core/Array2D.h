#pragma once

#include "core/AllocatorBackedVector.h"
#include "core/ImageSize.h"
#include <algorithm>
#include <cstddef>
#include <cstring>

// Width x height grid of plain elements in one 64-byte aligned block, row-major with row 0
// first: element (x, y) is data[x + y * width]. Elements are never initialised.
template <class T>
class Array2D
{
public:
	Array2D() : width(0), height(0) {}
	Array2D(size_t width_, size_t height_) : width(width_), height(height_)
	{
		data.resizeNoCopy(ImageSize::checkedProduct(width_, height_));
	}

	Array2D(const Array2D& other) : data(other.data), width(other.width), height(other.height) {}

	Array2D& operator=(const Array2D& other)
	{
		if(this == &other)
			return *this;
		data = other.data;
		width = other.width;
		height = other.height;
		return *this;
	}

	// Sets the allocator used for every block this array allocates from now on.
	void setAllocator(const Reference<brusk::Allocator>& a) { data.setAllocator(a); }

	// Keeps the overlapping top-left region at the same (x, y) positions; the rest is
	// undefined.
	void resize(size_t new_width, size_t new_height)
	{
		const size_t n = ImageSize::checkedProduct(new_width, new_height);
		if(width == 0 && height == 0)
		{
			data.resize(n);
		}
		else
		{
			AllocatorBackedVector<T, 64> temp;
			temp.setAllocator(data.getAllocator());
			temp.resizeNoCopy(n);
			const size_t copy_w = std::min(width, new_width);
			const size_t copy_h = std::min(height, new_height);
			if(copy_w > 0)
				for(size_t y = 0; y < copy_h; ++y)
					std::memcpy((void*)(temp.data() + y * new_width), (const void*)(data.data() + y * width), copy_w * sizeof(T));
			data = temp;
		}
		width = new_width;
		height = new_height;
	}

	// Content is unspecified afterwards; keeps the block when it is large enough.
	void resizeNoCopy(size_t new_width, size_t new_height)
	{
		data.resizeNoCopy(ImageSize::checkedProduct(new_width, new_height));
		width = new_width;
		height = new_height;
	}

	void setAllElems(const T& v) { std::fill(data.begin(), data.end(), v); }

	T& elem(size_t x, size_t y) { return data[x + y * width]; }
	const T& elem(size_t x, size_t y) const { return data[x + y * width]; }

	size_t getWidth() const { return width; }
	size_t getHeight() const { return height; }
	size_t numElements() const { return data.size(); }
	size_t capacity() const { return data.capacity(); }

	T* getData() { return data.data(); }
	const T* getData() const { return data.data(); }
	T* rowPointer(size_t y) { return data.data() + y * width; }
	const T* rowPointer(size_t y) const { return data.data() + y * width; }

private:
	AllocatorBackedVector<T, 64> data;
	size_t width;
	size_t height;
};
