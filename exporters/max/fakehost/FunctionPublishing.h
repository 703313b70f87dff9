#pragma once

// The host's function publishing, as the scripting language reaches plug-ins through it:
// interface descriptors with their functions and typed parameters (made by the variadic
// constructor), the registry of core interfaces, reachable by id or by name, and the dispatch
// of a scripted call. Parameters sit in the host's checked array, whose index operator throws
// its range exception.

#include "exporters/max/fakehost/MaxTypes.h"
#include "exporters/max/fakehost/ParamBlock.h"

#include <cstdarg>
#include <stdexcept>
#include <string>
#include <vector>

namespace MaxSDK
{

class INode;

typedef short FunctionID;
typedef int FPStatus;
// Dispatch answers.
constexpr FPStatus FPS_OK = 1;
constexpr FPStatus FPS_NO_SUCH_FUNCTION = -1;
// Parameter types of published functions are the block's (ParamBlock.h): TYPE_BOOL 4,
// TYPE_STRING 8, TYPE_INODE 17.
// Interface flags: a core interface, a global of the scripting language by its name.
constexpr ULONG FP_CORE = 4;

// The checked array's index error.
class OutOfRangeException : public std::out_of_range
{
public:
	OutOfRangeException() : std::out_of_range("Argument index out of bounds, passed into a MaxSDK::Array::operator[]") {}
};

template <class T> class Array
{
public:
	T& operator[](size_t i)
	{
		if(i >= items.size())
			throw OutOfRangeException();
		return items[i];
	}
	size_t length() const { return items.size(); }
	void append(const T& v) { items.push_back(v); }

private:
	std::vector<T> items;
};

// One typed value: a parameter or a result.
struct FPValue
{
	int type = -1; // -1: none loaded
	bool b = false;
	int i = 0;
	INode* n = nullptr;
	std::string s;

	void LoadPtr(int t, bool v) { type = t; b = v; }
	static FPValue node(INode* v) { FPValue x; x.type = TYPE_INODE; x.n = v; return x; }
	static FPValue string(const std::string& v) { FPValue x; x.type = 8; x.s = v; return x; }
};

class FPParams
{
public:
	Array<FPValue> params;
};

// A published function: id, internal name, result type and its parameters (name, type).
struct FPFunctionDef
{
	FunctionID id = 0;
	std::string internalName;
	int resultType = 0;
	std::vector<std::pair<std::string, int>> params;
};

class ClassDesc;

// An interface descriptor: id, internal name, description string id, class descriptor and
// flags, then per function its id, internal name, description string id, result type, flags and
// parameter count, then per parameter its name, description string id and type; closed by
// p_end; a derived class made without them loads them later (load_descriptor, same
// arguments). A core interface registers itself when loaded and leaves when destroyed.
class FPInterfaceDesc
{
public:
	FPInterfaceDesc() = default;
	FPInterfaceDesc(Interface_ID id, const MCHAR* internal_name, int description, ClassDesc* cd, ULONG flags, ...);
	virtual ~FPInterfaceDesc();
	void load_descriptor(Interface_ID id, const MCHAR* internal_name, int description, ClassDesc* cd, ULONG flags, ...);
	FPInterfaceDesc(const FPInterfaceDesc&) = delete;
	FPInterfaceDesc& operator=(const FPInterfaceDesc&) = delete;

	Interface_ID GetID() const { return id; }
	virtual FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) { return FPS_NO_SUCH_FUNCTION; }

	Interface_ID id;
	std::string internalName;
	int description = 0;
	ClassDesc* cd = nullptr;
	ULONG flags = 0;
	std::vector<FPFunctionDef> functions;

private:
	void load(Interface_ID id, const MCHAR* internal_name, int description, ClassDesc* cd, ULONG flags, va_list args);
};

// Core interfaces by id or by internal name; null when none is registered.
FPInterfaceDesc* GetCOREInterface(Interface_ID id);
FPInterfaceDesc* findCoreInterface(const std::string& name);

// A scripted call "<interface>.<function> <arguments>": the function looked up by name (an
// unknown name answers FPS_NO_SUCH_FUNCTION) and dispatched at the host's current time. A
// MAXException thrown by the plug-in reaches the caller as the script's error.
FPStatus callScriptFunction(const std::string& interface_name, const std::string& function, FPParams& params, FPValue& result);

} // namespace MaxSDK
