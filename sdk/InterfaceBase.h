#pragma once

#include <cstdint>

namespace Veltra
{

// Base of every object the SDK hands to a host (interface objects, messages). The count is
// driven by Handles with plain increments: an object and its handles are used by one thread
// at a time. The object is born with count 0 and destroyed through destroyFunc, which the
// module that made it set, so its memory goes back to that module's heap.
class InterfaceBase
{
public:
	typedef void (*DestroyFunc)(InterfaceBase* ob);

	// Count 0; destroyFunc is destroyInterfaceObject of the module this constructor is built into.
	InterfaceBase();
	virtual ~InterfaceBase();

	InterfaceBase(const InterfaceBase&) = delete;
	InterfaceBase& operator=(const InterfaceBase&) = delete;

	int32_t refCount;
	DestroyFunc destroyFunc;
};

// Deletes the object through its virtual destructor; null does nothing.
void destroyInterfaceObject(InterfaceBase* ob);

// A host's counted hold on an interface object. The last handle to let go calls the object's
// destroyFunc; a handle never deletes the object itself.
template <class T>
class Handle
{
public:
	Handle() : ob(nullptr) {}
	Handle(T* ob_) : ob(ob_) { if(ob) ++ob->refCount; }
	Handle(const Handle& other) : ob(other.ob) { if(ob) ++ob->refCount; }
	~Handle() { release(); }

	// The old object is released first; other keeps its object alive meanwhile.
	Handle& operator=(const Handle& other)
	{
		if(this == &other)
			return *this;
		release();
		ob = other.ob;
		if(ob)
			++ob->refCount;
		return *this;
	}

	T* getPointer() const { return ob; }
	T* operator->() const { return ob; }
	T& operator*() const { return *ob; }
	bool isNull() const { return ob == nullptr; }
	bool nonNull() const { return ob != nullptr; }

private:
	void release()
	{
		if(ob)
		{
			InterfaceBase* base = ob;
			ob = nullptr;
			if(--base->refCount == 0)
				base->destroyFunc(base);
		}
	}

	T* ob;
};

} // namespace Veltra
