#pragma once

#include <cassert>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

// Ring storage of a queue. The live elements are the 'count' slots from 'begin' onwards,
// wrapping at the capacity; end == (begin + count) mod capacity. Storage grows
// geometrically and is never shrunk. Not thread-safe: queue owners lock around it.
template <class T>
class CircularBuffer
{
	static_assert(std::is_nothrow_move_constructible<T>::value, "growth moves elements and must not fail half-way");
public:
	CircularBuffer() : begin(0), end(0), count(0), data(nullptr), capacity(0) {}
	~CircularBuffer()
	{
		clear();
		freeStorage(data);
	}

	CircularBuffer(const CircularBuffer&) = delete;
	CircularBuffer& operator=(const CircularBuffer&) = delete;

	// Appends a copy at the end, growing the storage when it is full. Throws std::bad_alloc
	// (buffer unchanged) when the storage cannot grow.
	void push(const T& x)
	{
		if(count == capacity)
			increaseSize();
		new(data + end) T(x);
		advanceEnd();
	}

	void push(T&& x)
	{
		if(count == capacity)
			increaseSize();
		new(data + end) T(std::move(x));
		advanceEnd();
	}

	// Moves the front element into 'out' (replacing what it held) and removes it. Does
	// nothing when the buffer is empty.
	void popFront(T& out)
	{
		if(count == 0)
			return;
		out = std::move(data[begin]);
		data[begin].~T();
		begin++;
		if(begin == capacity)
			begin = 0;
		count--;
	}

	// The front element; the buffer must not be empty.
	T& front() { assert(count > 0); return data[begin]; }
	const T& front() const { assert(count > 0); return data[begin]; }

	// The i-th live element counted from the front (0 = oldest).
	T& operator[](size_t i) { assert(i < count); return data[wrap(begin + i)]; }
	const T& operator[](size_t i) const { assert(i < count); return data[wrap(begin + i)]; }

	size_t size() const { return count; }
	bool empty() const { return count == 0; }
	size_t getCapacity() const { return capacity; }

	// Releases every live element; keeps the storage.
	void clear()
	{
		for(size_t i = 0; i < count; ++i)
			data[wrap(begin + i)].~T();
		begin = end = count = 0;
	}

	// New capacity max(4, 2 * capacity). Elements from begin to the old capacity keep their
	// slots; the wrapped part (slots 0 to end - 1) follows at the old capacity, so the live
	// range becomes contiguous from begin.
	void increaseSize()
	{
		const size_t new_capacity = capacity * 2 < 4 ? 4 : capacity * 2;
		T* new_data = allocStorage(new_capacity); // may throw; nothing changed yet

		for(size_t i = 0; i < count; ++i)
		{
			const size_t src = wrap(begin + i);
			new(new_data + begin + i) T(std::move(data[src]));
			data[src].~T();
		}
		freeStorage(data);

		data = new_data;
		capacity = new_capacity;
		end = begin + count;
		if(end == capacity)
			end = 0;
	}

private:
	size_t wrap(size_t i) const { return i >= capacity ? i - capacity : i; }

	void advanceEnd()
	{
		end++;
		if(end == capacity)
			end = 0;
		count++;
	}

	static T* allocStorage(size_t n)
	{
		return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T) < 8 ? 8 : alignof(T))));
	}

	static void freeStorage(T* p)
	{
		if(p)
			::operator delete(static_cast<void*>(p), std::align_val_t(alignof(T) < 8 ? 8 : alignof(T)));
	}

	size_t begin;
	size_t end;
	size_t count;
	T* data;
	size_t capacity;
};
