#pragma once

#include "sorvel/BuiltInFunctionImpl.h"

namespace Sorvel
{

// The maths, conversion, length, NaN and vector built-ins. Each object holds the type of its
// first argument (the result type for the NaN constants) and knows its kind, which native
// code and OpenCL C output switch on.
class TypedBuiltInFunc : public BuiltInFunctionImpl
{
public:
	enum Kind
	{
		DotProduct = 14, VectorMin = 15, VectorMax = 16, Shuffle = 17, Pow = 18, Sqrt = 19, Exp = 20, Log = 21, Sin = 22, Cos = 23, Abs = 24,
		Floor = 25, Ceil = 26, Sign = 27, FRem = 28, TruncateToInt = 29, ToFloat = 30, ToDouble = 31, ToInt64 = 32, ToInt32 = 33,
		VoidPtrToInt64 = 34, Length = 35, NaN = 37
	};

	TypedBuiltInFunc(Kind kind_, const TypeRef& type_) : kind(kind_), type(type_) {}
	virtual ValueRef invoke(InterpreterState& state) override;
	// The constants of the cost table; "per element" costs are multiplied by a vector's lane count.
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;

	// Lane count of the held type: N for a vector, 1 otherwise.
	uint32_t laneCount() const;

	const Kind kind;
	const TypeRef type; // first argument type, or the NaN constant's type
};

#define SORVEL_TYPED_BUILT_IN(Name, K) \
	class Name : public TypedBuiltInFunc \
	{ \
	public: \
		explicit Name(const TypeRef& t) : TypedBuiltInFunc(K, t) {} \
	};

SORVEL_TYPED_BUILT_IN(PowBuiltInFunc, Pow)
SORVEL_TYPED_BUILT_IN(SqrtBuiltInFunc, Sqrt)
SORVEL_TYPED_BUILT_IN(ExpBuiltInFunc, Exp)
SORVEL_TYPED_BUILT_IN(LogBuiltInFunc, Log)
SORVEL_TYPED_BUILT_IN(SinBuiltInFunc, Sin)
SORVEL_TYPED_BUILT_IN(CosBuiltInFunc, Cos)
SORVEL_TYPED_BUILT_IN(AbsBuiltInFunc, Abs)
SORVEL_TYPED_BUILT_IN(FloorBuiltInFunc, Floor)
SORVEL_TYPED_BUILT_IN(CeilBuiltInFunc, Ceil)
SORVEL_TYPED_BUILT_IN(SignBuiltInFunc, Sign)
SORVEL_TYPED_BUILT_IN(FRemBuiltInFunc, FRem)
SORVEL_TYPED_BUILT_IN(ToInt64BuiltInFunc, ToInt64)
SORVEL_TYPED_BUILT_IN(ToInt32BuiltInFunc, ToInt32)
SORVEL_TYPED_BUILT_IN(LengthBuiltInFunc, Length)
SORVEL_TYPED_BUILT_IN(NaNBuiltInFunc, NaN)
SORVEL_TYPED_BUILT_IN(VectorMinBuiltInFunc, VectorMin)
SORVEL_TYPED_BUILT_IN(VectorMaxBuiltInFunc, VectorMax)

#undef SORVEL_TYPED_BUILT_IN

// truncateToInt: toward zero to int32. NaN gives 0 and values beyond the int32 range give
// the nearest end of it (saturating), in the interpreter and in compiled code alike.
class TruncateToIntBuiltInFunc : public TypedBuiltInFunc
{
public:
	explicit TruncateToIntBuiltInFunc(const TypeRef& t) : TypedBuiltInFunc(TruncateToInt, t) {}
	// int32 for float or double, a vector of int32 for a vector; null for anything else.
	static TypeRef getReturnType(const TypeRef& arg_type);
};

class ToFloatBuiltInFunc : public TypedBuiltInFunc
{
public:
	explicit ToFloatBuiltInFunc(const TypeRef& t) : TypedBuiltInFunc(ToFloat, t) {}
	// float for an int, a vector of float for a vector; throws for anything else.
	static TypeRef getReturnType(const TypeRef& arg_type);
};

class ToDoubleBuiltInFunc : public TypedBuiltInFunc
{
public:
	explicit ToDoubleBuiltInFunc(const TypeRef& t) : TypedBuiltInFunc(ToDouble, t) {}
	// double for an int, a vector of double for a vector; null for anything else.
	static TypeRef getReturnType(const TypeRef& arg_type);
};

// toInt of an opaque pointer: its address as int64.
class VoidPtrToInt64BuiltInFunc : public TypedBuiltInFunc
{
public:
	VoidPtrToInt64BuiltInFunc() : TypedBuiltInFunc(VoidPtrToInt64, TypeRef()) {}
};

// dot (count -1: every lane) and dot1 ... dot4 (the first count lanes).
class DotProductBuiltInFunc : public TypedBuiltInFunc
{
public:
	DotProductBuiltInFunc(const TypeRef& vector_type, int32_t count_) : TypedBuiltInFunc(DotProduct, vector_type), count(count_) {}
	// Number of lanes summed: N for count -1, else min(count, N).
	uint32_t lanesUsed() const;
	const int32_t count;
};

// shuffle(x, mask): the mask is filled from the call's constant index vector when the call is bound.
class ShuffleBuiltInFunc : public TypedBuiltInFunc
{
public:
	ShuffleBuiltInFunc(const TypeRef& vector_type, const TypeRef& index_type_) : TypedBuiltInFunc(Shuffle, vector_type), index_type(index_type_) {}
	const TypeRef index_type;
	std::vector<int32_t> mask;
};

} // namespace Sorvel

namespace llvm
{
class IRBuilderBase;
class Value;
class Type;
}

namespace Sorvel
{

class FunctionDefinition;

// Native code of a call of def, whose built-in is impl, on the already emitted argument
// values (vectors and scalars by value, aggregates by pointer). result_type is the LLVM type
// of def's result. sse4_1 allows the dot-product instructions for 4 floats and 2 doubles.
// Whole-vector instructions throughout; shuffle masks are checked here against the source
// length ("Shuffle mask index ... out of bounds: " at def's location).
llvm::Value* emitTypedBuiltInCode(llvm::IRBuilderBase& b, const TypedBuiltInFunc& impl, const FunctionDefinition& def,
	const std::vector<llvm::Value*>& args, llvm::Type* result_type, bool sse4_1);

} // namespace Sorvel
