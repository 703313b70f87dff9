#pragma once

#include "core/AlignedAlloc.h"
#include <cstddef>
#include <new>
#include <type_traits>

// Fixed-size array that keeps up to N elements inline and puts larger ones in one 16-byte
// aligned heap block of exactly the requested size.
template <class T, size_t N = 32>
class SmallArray
{
	static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value, "SmallArray holds plain elements only");
public:
	// n elements, each set to fill. Throws std::bad_alloc when the heap block cannot be had.
	SmallArray(size_t n, const T& fill)
	:	size_(n)
	{
		if(n <= N)
		{
			e = reinterpret_cast<T*>(inline_storage);
			capacity_ = N;
		}
		else
		{
			if(n > (size_t)-1 / sizeof(T))
				throw std::bad_alloc();
			e = static_cast<T*>(alignedMalloc(n * sizeof(T), 16));
			capacity_ = n;
		}
		for(size_t i = 0; i < n; ++i)
			e[i] = fill;
	}

	~SmallArray()
	{
		if(capacity_ > N)
			alignedFree(e);
	}

	SmallArray(const SmallArray&) = delete;
	SmallArray& operator=(const SmallArray&) = delete;

	size_t size() const { return size_; }
	size_t capacity() const { return capacity_; }
	bool usesInlineStorage() const { return e == reinterpret_cast<const T*>(inline_storage); }

	T& operator[](size_t i) { return e[i]; }
	const T& operator[](size_t i) const { return e[i]; }
	T* data() { return e; }
	const T* data() const { return e; }
	T* begin() { return e; }
	T* end() { return e + size_; }
	const T* begin() const { return e; }
	const T* end() const { return e + size_; }

private:
	T* e;
	size_t size_;
	size_t capacity_;
	alignas(16) unsigned char inline_storage[N * sizeof(T)];
};
