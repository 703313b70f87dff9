#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// Growable array of plain elements that keeps the first N inline: lists that are nearly always
// short (the polygons on a mesh edge, the triangles over a texel) then cost no allocation.
// Past N it moves to one heap block that doubles as it grows.
template <class T, size_t N>
class SmallVector
{
	static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value, "SmallVector holds plain elements only");
public:
	SmallVector() : e(inlineData()), size_(0), capacity_(N) {}
	SmallVector(const SmallVector& other) : SmallVector() { assign(other); }
	SmallVector(SmallVector&& other) noexcept : SmallVector() { take(other); }
	~SmallVector() { release(); }

	SmallVector& operator=(const SmallVector& other)
	{
		if(this != &other)
		{
			size_ = 0;
			assign(other);
		}
		return *this;
	}
	SmallVector& operator=(SmallVector&& other) noexcept
	{
		if(this != &other)
		{
			release();
			e = inlineData();
			size_ = 0;
			capacity_ = N;
			take(other);
		}
		return *this;
	}

	void push_back(const T& x)
	{
		if(size_ == capacity_)
		{
			const T copy = x; // x may live in the block grow() frees
			grow(2 * capacity_);
			e[size_++] = copy;
		}
		else
			e[size_++] = x;
	}
	void clear() { size_ = 0; }

	size_t size() const { return size_; }
	size_t capacity() const { return capacity_; }
	bool empty() const { return size_ == 0; }
	bool usesInlineStorage() const { return e == inlineData(); }

	T& operator[](size_t i) { return e[i]; }
	const T& operator[](size_t i) const { return e[i]; }
	T* begin() { return e; }
	T* end() { return e + size_; }
	const T* begin() const { return e; }
	const T* end() const { return e + size_; }

private:
	T* inlineData() { return reinterpret_cast<T*>(inline_storage); }
	const T* inlineData() const { return reinterpret_cast<const T*>(inline_storage); }

	void grow(size_t new_capacity)
	{
		if(new_capacity > (size_t)-1 / sizeof(T))
			throw std::bad_alloc();
		T* block = static_cast<T*>(std::malloc(new_capacity * sizeof(T)));
		if(!block)
			throw std::bad_alloc();
		if(size_ > 0)
			std::memcpy((void*)block, (const void*)e, size_ * sizeof(T));
		release();
		e = block;
		capacity_ = new_capacity;
	}
	void release()
	{
		if(e != inlineData())
			std::free(e);
	}
	// Requires size_ == 0.
	void assign(const SmallVector& other)
	{
		if(other.size_ > capacity_)
			grow(other.size_);
		if(other.size_ > 0)
			std::memcpy((void*)e, (const void*)other.e, other.size_ * sizeof(T));
		size_ = other.size_;
	}
	// Requires this to be empty and inline.
	void take(SmallVector& other)
	{
		if(other.usesInlineStorage())
			assign(other);
		else
		{
			e = other.e;
			size_ = other.size_;
			capacity_ = other.capacity_;
			other.e = other.inlineData();
			other.capacity_ = N;
		}
		other.size_ = 0;
	}

	T* e;
	size_t size_;
	size_t capacity_;
	alignas(T) unsigned char inline_storage[N * sizeof(T)];
};
