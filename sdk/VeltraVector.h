#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace Veltra
{

// The SDK's growable array. resize() fills new slots with the element type's default (null
// for references, zero for numbers); erase() keeps the order of the later elements.
template <class T>
class Vector
{
public:
	typedef T value_type;
	typedef typename std::vector<T>::iterator iterator;
	typedef typename std::vector<T>::const_iterator const_iterator;

	Vector() {}
	explicit Vector(size_t n) : v(n) {}
	Vector(size_t n, const T& value) : v(n, value) {}
	Vector(std::initializer_list<T> list) : v(list) {}

	size_t size() const { return v.size(); }
	size_t capacity() const { return v.capacity(); }
	bool empty() const { return v.empty(); }

	T& operator[](size_t i) { return v[i]; }
	const T& operator[](size_t i) const { return v[i]; }
	T& back() { return v.back(); }
	const T& back() const { return v.back(); }
	T* data() { return v.data(); }
	const T* data() const { return v.data(); }

	void push_back(const T& x) { grow(v.size() + 1); v.push_back(x); }
	void push_back(T&& x) { grow(v.size() + 1); v.push_back(std::move(x)); }
	void pop_back() { v.pop_back(); }
	void resize(size_t n) { v.resize(n); }
	void resize(size_t n, const T& value) { v.resize(n, value); }
	void reserve(size_t n) { v.reserve(n); }
	void clear() { v.clear(); }
	void erase(size_t index) { v.erase(v.begin() + (std::ptrdiff_t)index); }
	void append(const Vector& other) { grow(v.size() + other.size()); v.insert(v.end(), other.v.begin(), other.v.end()); }

	iterator begin() { return v.begin(); }
	iterator end() { return v.end(); }
	const_iterator begin() const { return v.begin(); }
	const_iterator end() const { return v.end(); }

	bool operator==(const Vector& o) const { return v == o.v; }
	bool operator!=(const Vector& o) const { return v != o.v; }

	std::vector<T>& stdVector() { return v; }
	const std::vector<T>& stdVector() const { return v; }

private:
	// Growth takes the larger of twice the capacity and the needed size.
	void grow(size_t needed)
	{
		if(needed > v.capacity())
			v.reserve(needed > 2 * v.capacity() ? needed : 2 * v.capacity());
	}

	std::vector<T> v;
};

} // namespace Veltra
