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

namespace Sorvel
{

class FunctionDefinition;

// map(f, array): a new fixed-length array of f applied to each element in order.
class ArrayMapBuiltInFunc : public BuiltInFunctionImpl
{
public:
	ArrayMapBuiltInFunc(const Reference<ArrayType>& from_type_, const TypeRef& func_type_) : from_type(from_type_), func_type(func_type_), specialised_f(nullptr) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	Reference<ArrayType> from_type;
	TypeRef func_type;
	FunctionDefinition* specialised_f; // the mapped function, set when the call is bound; not owned
};

// fold(f, array, initial_state): the state after f(state, element) for each element in order.
class ArrayFoldBuiltInFunc : public BuiltInFunctionImpl
{
public:
	ArrayFoldBuiltInFunc(const TypeRef& func_type_, const Reference<ArrayType>& array_type_, const TypeRef& state_type_)
	:	func_type(func_type_), array_type(array_type_), state_type(state_type_), specialised_f(nullptr) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	// Whether compiled code may update the running state in place: f's body is
	// update(s, i, v) with s f's own state parameter.
	bool inPlaceUpdate() const;
	TypeRef func_type;
	Reference<ArrayType> array_type;
	TypeRef state_type;
	FunctionDefinition* specialised_f; // the folded function, set when the call is bound; not owned
};

// makeVArray(element, count): a new heap varray of count copies of element.
class MakeVArrayBuiltInFunc : public BuiltInFunctionImpl
{
public:
	explicit MakeVArrayBuiltInFunc(const Reference<VArrayType>& varray_type_) : varray_type(varray_type_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	Reference<VArrayType> varray_type;
};

// iterate(f, initial_state, invariant_data...): calls f(state, iteration, invariant_data...),
// which gives (new state, continue), with iteration 0, 1, 2, ... until continue is false, and
// gives the last new state. Compiled and OpenCL C loops also stop after the machine's
// maximum iteration count (VMArgs::max_iterate_iterations) with the state reached.
class IterateBuiltInFunc : public BuiltInFunctionImpl
{
public:
	IterateBuiltInFunc(const TypeRef& func_type_, const TypeRef& state_type_, const std::vector<TypeRef>& invariant_data_types_)
	:	func_type(func_type_), state_type(state_type_), invariant_data_types(invariant_data_types_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	TypeRef func_type; // (State, int, invariant data...) -> tuple<State, bool>
	TypeRef state_type;
	std::vector<TypeRef> invariant_data_types;
};

} // namespace Sorvel

namespace Sorvel
{

class Linker;
class TraversalContext;

// __compare_equal(a, b) and __compare_not_equal(a, b) of two values of one composite type
// (string, array, varray, structure, vector, tuple): element by element and field by field.
// The compare functions of a type's components exist as definitions of their own, which
// native code calls by signature name.
class CompareEqualBuiltInFunc : public BuiltInFunctionImpl
{
public:
	CompareEqualBuiltInFunc(const TypeRef& type_, bool not_equal_) : type(type_), not_equal(not_equal_) {}
	// The equality of the two arguments, negated for not-equal (so a NaN field makes
	// != true here, while compiled code compares fields with ordered predicates).
	virtual ValueRef invoke(InterpreterState& state) override;
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override { return getCompareEqualTimeBound(*type); }
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override { return GetSpaceBoundResults(); }

	// Dead-function elimination: the compare definitions of the type's components are reachable.
	void markComponentCompareFunctions(TraversalContext& context) const;

	// Value equality of x and y under type t. Throws BaseException for types without it.
	static bool valuesEqual(const Type& t, const ValueRef& x, const ValueRef& y);
	// Makes both compare definitions of t and of its component types (no-op for scalars).
	static void linkInCompareFunctions(Linker& linker, const TypeRef& t);
	// The same for the component types of t only (t's own definitions being made).
	static void linkInComponentCompareFunctions(Linker& linker, const TypeRef& t);
	// Steps of comparing two values of t; throws BaseException for strings and varrays,
	// which have no bound.
	static uint64_t getCompareEqualTimeBound(const Type& t);

	TypeRef type;
	bool not_equal;
};

} // namespace Sorvel
