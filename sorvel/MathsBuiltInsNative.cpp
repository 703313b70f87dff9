/*
 * Emits LLVM IR for one typed built-in call, switching on the kind held by the implementation
 * object. Most maths kinds become an LLVM intrinsic overloaded on the argument's type, so the same
 * case serves a scalar and a vector. Conversions choose signed or unsigned instructions from the
 * held type, while lengths and NaN need little or no run-time work. Dot products and shuffles cast
 * the object to its subclass to reach the lane count or mask. Types and mask entries that cannot
 * be handled end in an exception.
 */
#include "sorvel/MathsBuiltIns.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/HeapObjects.h"
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/IntrinsicsX86.h>
#include <llvm/IR/Module.h>

namespace Sorvel
{

namespace
{

// The overload types pick the intrinsic's variant, and the declaration is added to the module on
// demand. The builder must already stand in a block that belongs to a function in a module.
llvm::Value* callIntrinsic(llvm::IRBuilderBase& b, llvm::Intrinsic::ID id, llvm::ArrayRef<llvm::Type*> overload, llvm::ArrayRef<llvm::Value*> args,
	const llvm::Twine& name = "")
{
	llvm::Module* m = b.GetInsertBlock()->getModule();
	return b.CreateCall(llvm::Intrinsic::getDeclaration(m, id, overload), args, name);
}

bool isSignedIntType(const Type& t)
{
	// A vector is judged by its element type, so a vector of uint32 takes the unsigned
	// conversions.
	const Type& e = t.type_id == Type::VectorTypeType ? *static_cast<const VectorType&>(t).elem_type : t;
	return e.type_id == Type::IntegerType && static_cast<const Int&>(e).is_signed;
}

llvm::Value* dotProduct(llvm::IRBuilderBase& b, const DotProductBuiltInFunc& dot, llvm::Value* x, llvm::Value* y, bool sse4_1)
{
	const VectorType& vt = static_cast<const VectorType&>(*dot.type);
	const bool is_float = vt.elem_type->type_id == Type::FloatType;
	const uint32_t n = dot.lanesUsed();
	if(sse4_1 && ((is_float && vt.num == 4) || (!is_float && vt.num == 2)))
	{
		// Bits 4..7 choose the lanes multiplied, bits 0..3 the lanes the sum is written to.
		const int imm = (((1 << n) - 1) << 4) | 0xF;
		// For n = 3 the mask is 0x7F: lanes 0 to 2 are multiplied and the sum goes to all lanes,
		// so reading lane 0 is enough.
		llvm::Value* r = callIntrinsic(b, is_float ? llvm::Intrinsic::x86_sse41_dpps : llvm::Intrinsic::x86_sse41_dppd, {}, { x, y, b.getInt8((uint8_t)imm) },
			"Vector_res");
		return b.CreateExtractElement(r, b.getInt32(0));
	}
	// Left to right: ((x0 y0 + x1 y1) + x2 y2) + ...
	llvm::Value* sum = b.CreateFMul(b.CreateExtractElement(x, b.getInt32(0)), b.CreateExtractElement(y, b.getInt32(0)));
	// The dpps instruction adds in pairs, so its rounding can differ from this loop's by a few
	// units in the last place.
	for(uint32_t i = 1; i < n; ++i)
		sum = b.CreateFAdd(sum, b.CreateFMul(b.CreateExtractElement(x, b.getInt32(i)), b.CreateExtractElement(y, b.getInt32(i))));
	return sum;
}

} // namespace

llvm::Value* emitTypedBuiltInCode(llvm::IRBuilderBase& b, const TypedBuiltInFunc& impl, const FunctionDefinition& def,
	const std::vector<llvm::Value*>& args, llvm::Type* result_type, bool sse4_1)
{
	llvm::Value* x = args.empty() ? nullptr : args[0];
	llvm::Value* y = args.size() > 1 ? args[1] : nullptr;
	// VoidPtrToInt64 holds an empty type, so t may be dereferenced only inside the cases that need
	// it.
	const Type* t = impl.type.getPointer();
	switch(impl.kind)
	{
	case TypedBuiltInFunc::Sqrt: return callIntrinsic(b, llvm::Intrinsic::sqrt, { x->getType() }, { x });
	case TypedBuiltInFunc::Exp: return callIntrinsic(b, llvm::Intrinsic::exp, { x->getType() }, { x });
	case TypedBuiltInFunc::Log: return callIntrinsic(b, llvm::Intrinsic::log, { x->getType() }, { x });
	case TypedBuiltInFunc::Sin: return callIntrinsic(b, llvm::Intrinsic::sin, { x->getType() }, { x });
	case TypedBuiltInFunc::Cos: return callIntrinsic(b, llvm::Intrinsic::cos, { x->getType() }, { x });
	case TypedBuiltInFunc::Abs: return callIntrinsic(b, llvm::Intrinsic::fabs, { x->getType() }, { x });
	case TypedBuiltInFunc::Floor: return callIntrinsic(b, llvm::Intrinsic::floor, { x->getType() }, { x });
	case TypedBuiltInFunc::Ceil: return callIntrinsic(b, llvm::Intrinsic::ceil, { x->getType() }, { x });
	case TypedBuiltInFunc::Pow: return callIntrinsic(b, llvm::Intrinsic::pow, { x->getType() }, { x, y });
	case TypedBuiltInFunc::FRem: return b.CreateFRem(x, y);
	case TypedBuiltInFunc::Sign:
	{
		llvm::Value* zero = llvm::ConstantFP::get(x->getType(), 0.0); // splatted for a vector type
		llvm::Value* one = llvm::ConstantFP::get(x->getType(), 1.0);
		// The compare is ordered, so a NaN counts as nonzero and selects one. Copysign then
		// restores the sign bit: -2.7 gives -1, -0.0 stays -0.0 and a negative NaN gives -1.
		llvm::Value* s = b.CreateSelect(b.CreateFCmpOEQ(x, zero), zero, one);
		return callIntrinsic(b, llvm::Intrinsic::copysign, { x->getType() }, { s, x });
	}
	case TypedBuiltInFunc::TruncateToInt:
		// Saturating: NaN gives 0, values beyond the int32 range its nearest end (as the interpreter).
		return callIntrinsic(b, llvm::Intrinsic::fptosi_sat, { result_type, x->getType() }, { x });
	case TypedBuiltInFunc::ToFloat:
	case TypedBuiltInFunc::ToDouble:
		// The uint32 3000000000 has the bits of -1294967296, which a signed conversion would
		// produce instead.
		return isSignedIntType(*t) ? b.CreateSIToFP(x, result_type) : b.CreateUIToFP(x, result_type);
	case TypedBuiltInFunc::ToInt64:
		// An unsigned int is widened with zeros, as the interpreter reads its value.
		return isSignedIntType(*t) ? b.CreateSExt(x, result_type) : b.CreateZExt(x, result_type);
	case TypedBuiltInFunc::ToInt32: return b.CreateTrunc(x, result_type); // range proven by the call's bound proof
	case TypedBuiltInFunc::VoidPtrToInt64: return b.CreatePtrToInt(x, result_type);
	case TypedBuiltInFunc::Length:
		switch(t->type_id)
		{
		// Fixed-size types have their length in the type, so a constant is emitted and x is not
		// read.
		case Type::ArrayTypeType: return b.getInt64(static_cast<const ArrayType&>(*t).num_elems);
		case Type::VectorTypeType: return b.getInt64(static_cast<const VectorType&>(*t).num);
		case Type::TupleTypeType: return b.getInt64(static_cast<const TupleType&>(*t).component_types.size());
		case Type::VArrayTypeType:
		{
			static_assert(offsetof(HeapVArray, length) == 8, "varray length field");
			// The GEP steps in bytes (i8), so the field's offset is used directly as the index.
			llvm::Value* len_ptr = b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), x, offsetof(HeapVArray, length));
			return b.CreateLoad(b.getInt64Ty(), len_ptr, "len_value");
		}
		default: throw BaseException("unhandled type.");
		}
	case TypedBuiltInFunc::NaN:
		if(t->type_id != Type::FloatType && t->type_id != Type::DoubleType)
			throw BaseException("invalid type.");
		return llvm::ConstantFP::getQNaN(result_type);
	case TypedBuiltInFunc::DotProduct: return dotProduct(b, static_cast<const DotProductBuiltInFunc&>(impl), x, y, sse4_1);
	case TypedBuiltInFunc::VectorMin:
	case TypedBuiltInFunc::VectorMax:
	{
		// One whole-vector compare and select: a tie or a NaN gives y's lane.
		const bool is_min = impl.kind == TypedBuiltInFunc::VectorMin;
		const int e = static_cast<const VectorType&>(*t).elem_type->type_id;
		llvm::Value* c;
		if(e == Type::FloatType || e == Type::DoubleType)
			c = is_min ? b.CreateFCmpOLT(x, y) : b.CreateFCmpOGT(x, y);
		else if(e == Type::IntegerType)
			c = is_min ? b.CreateICmpSLT(x, y) : b.CreateICmpSGT(x, y);
		else
			throw BaseException(is_min ? "Internal error - VectorMinBuiltInFunc" : "Internal error - VectorMaxBuiltInFunc");
		return b.CreateSelect(c, x, y);
	}
	case TypedBuiltInFunc::Shuffle:
	{
		const ShuffleBuiltInFunc& sh = static_cast<const ShuffleBuiltInFunc&>(impl);
		const int32_t n = (int32_t)static_cast<const VectorType&>(*t).num;
		std::vector<int> mask;
		// An unfilled mask becomes all zeros, which repeats lane 0 and still gives the result the
		// index type's lane count.
		if(sh.mask.empty())
			mask.assign(static_cast<const VectorType&>(*sh.index_type).num, 0);
		for(int32_t k : sh.mask)
		{
			// Negative entries must be stopped here because LLVM takes -1 in a mask as an
			// undefined lane.
			if(k < 0 || k >= n)
				throw ExceptionWithPosition("Shuffle mask index " + std::to_string(k) + " out of bounds: ", def.srcLocation());
			mask.push_back(k);
		}
		// Both operands are x, and entries below n choose from the first. The result has as many
		// lanes as the mask, not as x.
		return b.CreateShuffleVector(x, x, mask, "shuffle");
	}
	}
	throw BaseException("unhandled type.");
}

} // namespace Sorvel
