/*
 * Turns variadic interface descriptions into function tables and routes scripted calls to them.
 * Both the constructor and load_descriptor hand their arguments to load, which fills the
 * descriptor and enters a core interface in a shared list. callScriptFunction finds the interface
 * there by name, then the function, and passes its id to the descriptor's _dispatch_fn. The list
 * holds plain pointers, so the destructor takes the descriptor out.
 */
#include "exporters/max/fakehost/FunctionPublishing.h"

#include "exporters/max/fakehost/Core.h"

#include <algorithm>
#include <cstdarg>

namespace MaxSDK
{

namespace
{

std::vector<FPInterfaceDesc*>& coreInterfaces()
{
	// Created on first use, so a descriptor that is itself a static object can register during
	// static initialisation.
	static std::vector<FPInterfaceDesc*> list;
	return list;
}

} // namespace

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id_, const MCHAR* internal_name, int description_, ClassDesc* cd_, ULONG flags_, ...)
{
	va_list args;
	va_start(args, flags_);
	load(id_, internal_name, description_, cd_, flags_, args);
	va_end(args);
}

void FPInterfaceDesc::load_descriptor(Interface_ID id_, const MCHAR* internal_name, int description_, ClassDesc* cd_, ULONG flags_, ...)
{
	va_list args;
	va_start(args, flags_);
	load(id_, internal_name, description_, cd_, flags_, args);
	va_end(args);
}

void FPInterfaceDesc::load(Interface_ID id_, const MCHAR* internal_name, int description_, ClassDesc* cd_, ULONG flags_, va_list args)
{
	id = id_;
	internalName = internal_name ? internal_name : "";
	description = description_;
	cd = cd_;
	flags = flags_;
	functions.clear();
	for(;;)
	{
		// Ids are read as int because a short is promoted when passed through an ellipsis. The end
		// marker is looked for only here, between functions, so a wrong parameter count would
		// shift every later read.
		const int fid = va_arg(args, int);
		if(fid == p_end)
			break;
		FPFunctionDef f;
		f.id = (FunctionID)fid;
		const MCHAR* name = va_arg(args, const MCHAR*);
		f.internalName = name ? name : "";
		(void)va_arg(args, int); // description
		f.resultType = va_arg(args, int);
		(void)va_arg(args, int); // flags
		const int count = va_arg(args, int);
		for(int i = 0; i < count; ++i)
		{
			const MCHAR* param = va_arg(args, const MCHAR*);
			(void)va_arg(args, int); // description
			const int type = va_arg(args, int);
			f.params.emplace_back(param ? param : "", type);
		}
		functions.push_back(f);
	}
	auto& list = coreInterfaces();
	// The search keeps a descriptor that is loaded again from being listed twice.
	if((flags & FP_CORE) && std::find(list.begin(), list.end(), this) == list.end())
		list.push_back(this);
}

FPInterfaceDesc::~FPInterfaceDesc()
{
	auto& list = coreInterfaces();
	list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

FPInterfaceDesc* GetCOREInterface(Interface_ID id)
{
	for(FPInterfaceDesc* d : coreInterfaces())
		if(d->id == id)
			return d;
	return nullptr;
}

FPInterfaceDesc* findCoreInterface(const std::string& name)
{
	for(FPInterfaceDesc* d : coreInterfaces())
		if(d->internalName == name)
			return d;
	return nullptr;
}

FPStatus callScriptFunction(const std::string& interface_name, const std::string& function, FPParams& params, FPValue& result)
{
	FPInterfaceDesc* d = findCoreInterface(interface_name);
	if(!d)
		return FPS_NO_SUCH_FUNCTION;
	for(const FPFunctionDef& f : d->functions)
		if(f.internalName == function)
			return d->_dispatch_fn(f.id, GetCOREInterface()->GetTime(), result, &params);
	return FPS_NO_SUCH_FUNCTION;
}

} // namespace MaxSDK
