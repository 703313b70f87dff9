#pragma once

#include "sorvel/ASTNode.h"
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
	// False for the element reads (one address computation and a load): the inliner may
	// duplicate such a call where it would not duplicate a costly argument.
	virtual bool callIsExpensive() const { return true; }
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) { return 1; }
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) { return GetSpaceBoundResults(); }
	virtual uint64_t getSubtreeCodeComplexity() const { return 1; }
};

typedef Reference<BuiltInFunctionImpl> BuiltInFunctionImplRef;

// The first n arguments of the innermost call; "out of bounds" when the frame holds fewer.
const ValueRef* frameArguments(const InterpreterState& state, size_t n);

// Builds a structure value from its fields.
class Constructor : public BuiltInFunctionImpl
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	explicit Constructor(const Reference<StructureType>& struct_type_) : struct_type(struct_type_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<StructureType> struct_type;
};

// Reads field index of a structure value.
class GetField : public BuiltInFunctionImpl
{
public:
	virtual bool callIsExpensive() const override { return false; }
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	GetField(const Reference<StructureType>& struct_type_, int index_) : struct_type(struct_type_), index(index_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<StructureType> struct_type;
	int index;
};

} // namespace Sorvel

namespace Sorvel
{

// elem(tuple, i) with a constant i. Made with index -1 (beyond any tuple); binding the call
// sets the index from the call's constant argument.
class GetTupleElementBuiltInFunc : public BuiltInFunctionImpl
{
public:
	virtual bool callIsExpensive() const override { return false; }
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	GetTupleElementBuiltInFunc(const Reference<TupleType>& tuple_type_, uint32_t index_) : tuple_type(tuple_type_), index(index_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<TupleType> tuple_type;
	uint32_t index;
};

// e0, e1, ... of a vector.
class GetVectorElement : public BuiltInFunctionImpl
{
public:
	virtual bool callIsExpensive() const override { return false; }
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	GetVectorElement(const Reference<VectorType>& vector_type_, uint32_t index_) : vector_type(vector_type_), index(index_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<VectorType> vector_type;
	uint32_t index;
};

// update(c, index, newval): a copy of the fixed-length array c with element index replaced.
class UpdateElementBuiltInFunc : public BuiltInFunctionImpl
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	explicit UpdateElementBuiltInFunc(const Reference<ArrayType>& collection_type_) : collection_type(collection_type_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<ArrayType> collection_type;
};

// elem(array, i) with an int i, or with a vector of ints (a gather into a vector).
class ArraySubscriptBuiltInFunc : public BuiltInFunctionImpl
{
public:
	virtual bool callIsExpensive() const override { return false; }
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	ArraySubscriptBuiltInFunc(const Reference<ArrayType>& array_type_, const TypeRef& index_type_) : array_type(array_type_), index_type(index_type_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<ArrayType> array_type;
	TypeRef index_type;
};

class VArraySubscriptBuiltInFunc : public BuiltInFunctionImpl
{
public:
	virtual bool callIsExpensive() const override { return false; }
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	VArraySubscriptBuiltInFunc(const Reference<VArrayType>& varray_type_, const TypeRef& index_type_) : varray_type(varray_type_), index_type(index_type_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<VArrayType> varray_type;
	TypeRef index_type;
};

class VectorSubscriptBuiltInFunc : public BuiltInFunctionImpl
{
public:
	virtual bool callIsExpensive() const override { return false; }
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	VectorSubscriptBuiltInFunc(const Reference<VectorType>& vector_type_, const TypeRef& index_type_) : vector_type(vector_type_), index_type(index_type_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<VectorType> vector_type;
	TypeRef index_type;
};

// inBounds(array, i): 0 <= i < length, i taken as a signed 64-bit number.
class ArrayInBoundsBuiltInFunc : public BuiltInFunctionImpl
{
public:
	ArrayInBoundsBuiltInFunc(const Reference<ArrayType>& array_type_, const TypeRef& index_type_) : array_type(array_type_), index_type(index_type_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<ArrayType> array_type;
	TypeRef index_type;
};

class VectorInBoundsBuiltInFunc : public BuiltInFunctionImpl
{
public:
	VectorInBoundsBuiltInFunc(const Reference<VectorType>& vector_type_, const TypeRef& index_type_) : vector_type(vector_type_), index_type(index_type_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	Reference<VectorType> vector_type;
	TypeRef index_type;
};

} // namespace Sorvel
