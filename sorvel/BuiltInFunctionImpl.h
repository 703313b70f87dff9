#pragma once

#include "sorvel/Type.h"
#include "core/RefCounted.h"
#include "core/Reference.h"

namespace Sorvel
{

// The work of a function that has no body in source: structure constructors and field
// getters here; the back end adds the rest of the built-in catalogue.
class BuiltInFunctionImpl : public RefCounted
{
public:
	virtual ~BuiltInFunctionImpl() {}
};

typedef Reference<BuiltInFunctionImpl> BuiltInFunctionImplRef;

// Builds a structure value from its fields.
class Constructor : public BuiltInFunctionImpl
{
public:
	explicit Constructor(const Reference<StructureType>& struct_type_) : struct_type(struct_type_) {}
	Reference<StructureType> struct_type;
};

// Reads field index of a structure value.
class GetField : public BuiltInFunctionImpl
{
public:
	GetField(const Reference<StructureType>& struct_type_, int index_) : struct_type(struct_type_), index(index_) {}
	Reference<StructureType> struct_type;
	int index;
};

} // namespace Sorvel
