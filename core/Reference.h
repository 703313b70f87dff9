#pragma once

#include <cassert>
#include <cstddef>
#include <utility>

// Counted handle to an intrusively reference-counted object (RefCounted or
// ThreadSafeRefCounted). Copying adds a holder; destruction or reassignment releases one,
// and the object is deleted when its count drops to zero.
template <class T>
class Reference
{
public:
	Reference() : ob(nullptr) {}
	Reference(T* ob_) : ob(ob_) { if(ob) ob->incRefCount(); }
	Reference(const Reference& other) : ob(other.ob) { if(ob) ob->incRefCount(); }
	Reference(Reference&& other) noexcept : ob(other.ob) { other.ob = nullptr; }
	template <class S>
	Reference(const Reference<S>& other) : ob(other.getPointer()) { if(ob) ob->incRefCount(); }

	~Reference() { release(ob); }

	Reference& operator=(const Reference& other)
	{
		T* old = ob;
		ob = other.ob;
		if(ob) ob->incRefCount();
		release(old);
		return *this;
	}
	Reference& operator=(Reference&& other) noexcept
	{
		if(this != &other)
		{
			T* old = ob;
			ob = other.ob;
			other.ob = nullptr;
			release(old);
		}
		return *this;
	}

	T* getPointer() const { return ob; }
	T* ptr() const { return ob; }
	T& operator*() const { assert(ob); return *ob; }
	T* operator->() const { assert(ob); return ob; }
	bool isNull() const { return ob == nullptr; }
	bool nonNull() const { return ob != nullptr; }
	explicit operator bool() const { return ob != nullptr; }

	template <class S> Reference<S> downcast() const { return Reference<S>(static_cast<S*>(ob)); }
	template <class S> S* downcastToPtr() const { return static_cast<S*>(ob); }
	template <class S> bool isType() const { return dynamic_cast<const S*>(ob) != nullptr; }

	bool operator==(const Reference& o) const { return ob == o.ob; }
	bool operator!=(const Reference& o) const { return ob != o.ob; }
	bool operator<(const Reference& o) const { return ob < o.ob; }

private:
	static void release(T* p)
	{
		if(p && p->decRefCount() == 1)
			delete p;
	}

	T* ob;
};

template <class T, class... Args>
Reference<T> makeRef(Args&&... args) { return Reference<T>(new T(std::forward<Args>(args)...)); }
