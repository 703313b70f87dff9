#pragma once

#include "sorvel/Type.h"
#include "sorvel/Value.h"
#include "core/RefCounted.h"
#include "core/Reference.h"

namespace Sorvel
{

class InterpreterState;

// The work of a function that has no body in source: structure constructors and field
// getters here; the back end adds the rest of the built-in catalogue.
class BuiltInFunctionImpl : public RefCounted
{
public:
	virtual ~BuiltInFunctionImpl() {}

	// Evaluates a call in the interpreter; the arguments are on the state's argument stack
	// from the innermost frame start.
	virtual ValueRef invoke(InterpreterState& state);
};

typedef Reference<BuiltInFunctionImpl> BuiltInFunctionImplRef;

// Builds a structure value from its fields.
class Constructor : public BuiltInFunctionImpl
{
public:
	explicit Constructor(const Reference<StructureType>& struct_type_) : struct_type(struct_type_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<StructureType> struct_type;
};

// Reads field index of a structure value.
class GetField : public BuiltInFunctionImpl
{
public:
	GetField(const Reference<StructureType>& struct_type_, int index_) : struct_type(struct_type_), index(index_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<StructureType> struct_type;
	int index;
};

} // namespace Sorvel
