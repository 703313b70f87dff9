#pragma once

#include "sdk/InterfaceBase.h"
#include "sdk/VeltraException.h"
#include "sdk_client/VeltraContext.h"

namespace Veltra
{

// The client wrappers' way to make an interface object: by name through the context's
// create-instance entry. Throws VeltraException when no object comes back (an unknown name,
// or a context whose entries were never set), so no wrapper calls into a missing object.
template <class T>
Handle<T> createInterface(const VeltraContext& context, const char* name)
{
	InterfaceBase* ob = nullptr;
	if(context.createInstanceFunc)
		context.createInstanceFunc(String(name), &ob);
	if(!ob)
		throw VeltraException(String("Failed to create Instance of '") + String(name) + String("'"));
	return Handle<T>(static_cast<T*>(ob));
}

} // namespace Veltra
