#pragma once

#include "core/AlignedAlloc.h"
#include "core/Allocator.h"
#include "core/Reference.h"
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

// Growable array of plain elements whose storage starts on an Alignment-byte boundary.
// Storage comes from the owner's brusk::Allocator when one is set, else from the C heap.
// Elements are never constructed or initialised: new storage holds undefined values.
template <class T, size_t Alignment = 16>
class AllocatorBackedVector
{
	static_assert(std::is_trivially_copyable<T>::value, "AllocatorBackedVector holds plain elements only");
public:
	AllocatorBackedVector() : e(nullptr), size_(0), capacity_(0) {}
	explicit AllocatorBackedVector(size_t n) : e(nullptr), size_(0), capacity_(0) { resizeNoCopy(n); }

	// A copy gets a block of exactly the source's size and no allocator.
	AllocatorBackedVector(const AllocatorBackedVector& other) : e(nullptr), size_(0), capacity_(0)
	{
		if(other.size_ > 0)
		{
			e = allocate(other.size_);
			capacity_ = other.size_;
			std::memcpy((void*)e, (const void*)other.e, other.size_ * sizeof(T));
		}
		size_ = other.size_;
	}

	// Reuses this vector's block when it is large enough.
	AllocatorBackedVector& operator=(const AllocatorBackedVector& other)
	{
		if(this == &other)
			return *this;
		if(capacity_ < other.size_)
		{
			T* new_e = allocate(other.size_);
			release(e);
			e = new_e;
			capacity_ = other.size_;
		}
		if(other.size_ > 0)
			std::memcpy((void*)e, (const void*)other.e, other.size_ * sizeof(T));
		size_ = other.size_;
		return *this;
	}

	~AllocatorBackedVector() { release(e); }

	// Sets the allocator for blocks allocated from now on. Only valid while empty of storage.
	void setAllocator(const Reference<brusk::Allocator>& a) { allocator = a; }
	const Reference<brusk::Allocator>& getAllocator() const { return allocator; }

	// Grows storage without keeping the contents; shrinking never reallocates.
	void resizeNoCopy(size_t n)
	{
		if(capacity_ < n)
		{
			const size_t new_capacity = std::max(2 * capacity_, n);
			T* new_e = allocate(new_capacity);
			release(e);
			e = new_e;
			capacity_ = new_capacity;
		}
		size_ = n;
	}

	// Grows storage keeping the first size() elements.
	void resize(size_t n)
	{
		if(size_ < n && capacity_ < n)
		{
			const size_t new_capacity = std::max(2 * capacity_, n);
			T* new_e = allocate(new_capacity);
			if(size_ > 0)
				std::memcpy((void*)new_e, (const void*)e, size_ * sizeof(T));
			release(e);
			e = new_e;
			capacity_ = new_capacity;
		}
		size_ = n;
	}

	void reserve(size_t n)
	{
		if(capacity_ < n)
		{
			T* new_e = allocate(n);
			if(size_ > 0)
				std::memcpy((void*)new_e, (const void*)e, size_ * sizeof(T));
			release(e);
			e = new_e;
			capacity_ = n;
		}
	}

	void push_back(const T& x)
	{
		if(size_ == capacity_)
			reserve(std::max(2 * capacity_, size_ + 1));
		e[size_++] = x;
	}

	void clearAndFreeMem()
	{
		release(e);
		e = nullptr;
		size_ = 0;
		capacity_ = 0;
	}

	size_t size() const { return size_; }
	size_t capacity() const { return capacity_; }
	bool empty() const { return size_ == 0; }

	T* data() { return e; }
	const T* data() const { return e; }
	T& operator[](size_t i) { return e[i]; }
	const T& operator[](size_t i) const { return e[i]; }
	T* begin() { return e; }
	T* end() { return e + size_; }
	const T* begin() const { return e; }
	const T* end() const { return e + size_; }

private:
	T* allocate(size_t n)
	{
		if(n > (size_t)-1 / sizeof(T))
			throw std::bad_alloc();
		if(allocator.nonNull())
			return static_cast<T*>(allocator->alloc(n * sizeof(T), Alignment));
		return static_cast<T*>(alignedMalloc(n * sizeof(T), Alignment));
	}

	void release(T* p)
	{
		if(!p)
			return;
		if(allocator.nonNull())
			allocator->free(p);
		else
			alignedFree(p);
	}

	T* e;
	size_t size_;
	size_t capacity_;
	Reference<brusk::Allocator> allocator;
};
