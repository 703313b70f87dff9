#pragma once

#include "sdk/SDKMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Veltra
{

// The SDK's growable array, laid out without the standard library so it can cross the SDK
// boundary; the element array comes from sdkMalloc. reserve(n) makes a block of exactly n;
// growth past the capacity takes the larger of twice the capacity and the size needed.
// resize() value-initialises new elements (zero for numbers, null for references) and never
// releases storage; erase() keeps the order of the later elements.
template <class T>
class Vector
{
public:
	typedef T value_type;
	typedef T* iterator;
	typedef const T* const_iterator;

	Vector() : e(nullptr), size_(0), capacity_(0) {}
	explicit Vector(size_t n) : Vector() { resize(n); }
	Vector(size_t n, const T& value) : Vector() { resize(n, value); }
	Vector(std::initializer_list<T> list) : Vector()
	{
		reserve(list.size());
		for(const T& x : list)
			new(e + size_++) T(x);
	}
	// A copy has a block of exactly the source's size (none for an empty source).
	Vector(const Vector& other) : Vector()
	{
		if(other.size_ > 0)
		{
			e = allocate(other.size_);
			capacity_ = other.size_;
			copyConstruct(other.e, other.size_, e);
			size_ = other.size_;
		}
	}
	Vector(Vector&& other) noexcept : e(other.e), size_(other.size_), capacity_(other.capacity_)
	{
		other.e = nullptr;
		other.size_ = 0;
		other.capacity_ = 0;
	}
	~Vector()
	{
		destroy(e, size_);
		sdkFree(e);
	}

	// Reuses the block when its capacity holds the source, else takes one of exactly the source's size.
	Vector& operator=(const Vector& other)
	{
		if(this == &other)
			return *this;
		if(capacity_ < other.size_)
		{
			T* block = allocate(other.size_);
			try { copyConstruct(other.e, other.size_, block); }
			catch(...) { sdkFree(block); throw; }
			destroy(e, size_);
			sdkFree(e);
			e = block;
			capacity_ = other.size_;
		}
		else
		{
			destroy(e, size_);
			size_ = 0;
			copyConstruct(other.e, other.size_, e);
		}
		size_ = other.size_;
		return *this;
	}
	Vector& operator=(Vector&& other) noexcept
	{
		if(this != &other)
		{
			destroy(e, size_);
			sdkFree(e);
			e = other.e;
			size_ = other.size_;
			capacity_ = other.capacity_;
			other.e = nullptr;
			other.size_ = 0;
			other.capacity_ = 0;
		}
		return *this;
	}

	size_t size() const { return size_; }
	size_t capacity() const { return capacity_; }
	bool empty() const { return size_ == 0; }

	// No bounds check: i is below size().
	T& operator[](size_t i) { return e[i]; }
	const T& operator[](size_t i) const { return e[i]; }
	T& back() { return e[size_ - 1]; }
	const T& back() const { return e[size_ - 1]; }
	T* data() { return e; }
	const T* data() const { return e; }

	iterator begin() { return e; }
	iterator end() { return e + size_; }
	const_iterator begin() const { return e; }
	const_iterator end() const { return e + size_; }

	void reserve(size_t n)
	{
		if(capacity_ >= n)
			return;
		T* block = allocate(n);
		try { relocate(e, size_, block); }
		catch(...) { sdkFree(block); throw; } // only a copying relocation throws; the elements stay
		sdkFree(e);
		e = block;
		capacity_ = n;
	}

	void resize(size_t n)
	{
		if(n > size_)
		{
			grow(n);
			for(; size_ < n; ++size_)
				new(e + size_) T();
		}
		else
			shrinkTo(n);
	}
	void resize(size_t n, const T& value)
	{
		if(n > size_)
		{
			if(n > capacity_ && isInside(value))
			{
				const T copy(value); // value lives in the block that grow() frees
				resize(n, copy);
				return;
			}
			grow(n);
			for(; size_ < n; ++size_)
				new(e + size_) T(value);
		}
		else
			shrinkTo(n);
	}

	// resize(n) for a trivial element type that leaves the new elements unset, for the caller to
	// write every one of them (a large block then gets its first touch where it is written,
	// possibly on many threads, and not twice).
	void resizeUninitialised(size_t n)
	{
		static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
		if(n > size_)
			grow(n);
		size_ = n;
	}

	void push_back(const T& x)
	{
		if(size_ == capacity_ && isInside(x))
		{
			T copy(x); // x lives in the block that grow() frees
			push_back(std::move(copy));
			return;
		}
		grow(size_ + 1);
		new(e + size_) T(x);
		++size_;
	}
	void push_back(T&& x)
	{
		if(size_ == capacity_ && isInside(x))
		{
			T moved(std::move(x));
			push_back(std::move(moved));
			return;
		}
		grow(size_ + 1);
		new(e + size_) T(std::move(x));
		++size_;
	}
	void pop_back() { shrinkTo(size_ - 1); }
	// Destroys the elements; the block stays.
	void clear() { shrinkTo(0); }
	// Removes element index (below size()); the later elements move down one place.
	void erase(size_t index)
	{
		for(size_t i = index + 1; i < size_; ++i)
			e[i - 1] = std::move(e[i]);
		shrinkTo(size_ - 1);
	}
	void append(const Vector& other)
	{
		if(&other == this)
		{
			const Vector copy(other);
			append(copy);
			return;
		}
		grow(size_ + other.size_);
		for(size_t i = 0; i < other.size_; ++i, ++size_)
			new(e + size_) T(other.e[i]);
	}

	bool operator==(const Vector& o) const
	{
		if(size_ != o.size_)
			return false;
		for(size_t i = 0; i < size_; ++i)
			if(!(e[i] == o.e[i]))
				return false;
		return true;
	}
	bool operator!=(const Vector& o) const { return !(*this == o); }

	// A standard-library copy of the elements (for comparisons and printing in tests and tools).
	std::vector<T> stdVector() const { return std::vector<T>(begin(), end()); }

private:
	static T* allocate(size_t n)
	{
		if(n > SIZE_MAX / sizeof(T))
			throw std::bad_alloc();
		return static_cast<T*>(sdkMalloc(n * sizeof(T)));
	}

	// Room for n elements: the larger of twice the capacity and n when n exceeds the capacity.
	void grow(size_t n)
	{
		if(n > capacity_)
			reserve(n > 2 * capacity_ ? n : 2 * capacity_);
	}

	void shrinkTo(size_t n)
	{
		destroy(e + n, size_ - n);
		size_ = n;
	}

	bool isInside(const T& x) const { return &x >= e && &x < e + size_; }

	static void destroy(T* p, size_t n)
	{
		if constexpr(!std::is_trivially_destructible<T>::value)
			for(size_t i = 0; i < n; ++i)
				p[i].~T();
	}

	// Copy-constructs n elements into raw storage; on an exception the copies made are destroyed.
	static void copyConstruct(const T* src, size_t n, T* dst)
	{
		if constexpr(std::is_trivially_copyable<T>::value)
		{
			if(n > 0)
				std::memcpy((void*)dst, (const void*)src, n * sizeof(T));
		}
		else
		{
			size_t i = 0;
			try
			{
				for(; i < n; ++i)
					new(dst + i) T(src[i]);
			}
			catch(...)
			{
				destroy(dst, i);
				throw;
			}
		}
	}

	// Moves n elements to raw storage in order and destroys the originals.
	static void relocate(T* src, size_t n, T* dst)
	{
		if constexpr(std::is_trivially_copyable<T>::value)
		{
			if(n > 0)
				std::memcpy((void*)dst, (const void*)src, n * sizeof(T));
		}
		else if constexpr(std::is_nothrow_move_constructible<T>::value)
		{
			for(size_t i = 0; i < n; ++i)
				new(dst + i) T(std::move(src[i]));
			destroy(src, n);
		}
		else
		{
			copyConstruct(src, n, dst);
			destroy(src, n);
		}
	}

	T* e; // null until storage is first reserved
	uint64_t size_;
	uint64_t capacity_;
};

} // namespace Veltra
