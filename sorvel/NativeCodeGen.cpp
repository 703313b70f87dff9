#include "sorvel/NativeCodeGen.h"

#include "sorvel/AggregateLiterals.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/HeapObjects.h"
#include "sorvel/BuiltInFunctionImpl.h"
#include "sorvel/MathsBuiltIns.h"
#include "sorvel/IfExpression.h"
#include "sorvel/LetNodes.h"
#include "sorvel/Linker.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/OpenCLEmit.h"
#include "sorvel/OperatorNodes.h"
#include "sorvel/Token.h"
#include "sorvel/Variable.h"
#include "sorvel/VirtualMachine.h"

#include <algorithm>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

namespace Sorvel
{

namespace
{

[[noreturn]] void noNativeCode(const ASTNode& node, const std::string& what)
{
	throw ExceptionWithPosition("No native code for " + what + " yet.", node.srcLocation());
}

llvm::Type* llvmType(const Type& t, llvm::LLVMContext& ctx)
{
	switch(t.type_id)
	{
	case Type::FloatType: return llvm::Type::getFloatTy(ctx);
	case Type::DoubleType: return llvm::Type::getDoubleTy(ctx);
	case Type::IntegerType: return llvm::Type::getIntNTy(ctx, static_cast<const Int&>(t).num_bits);
	case Type::BoolType: return llvm::Type::getInt1Ty(ctx);
	case Type::CharTypeType: return llvm::Type::getInt32Ty(ctx); // up to four UTF-8 bytes, lowest first
	case Type::StringType:
	case Type::VArrayTypeType:
	case Type::FunctionType:
	case Type::OpaqueTypeType:
	case Type::MapType:
		return llvm::PointerType::get(ctx, 0);
	case Type::ArrayTypeType:
	{
		const ArrayType& a = static_cast<const ArrayType&>(t);
		return llvm::ArrayType::get(llvmType(*a.elem_type, ctx), a.num_elems);
	}
	case Type::VectorTypeType:
	{
		const VectorType& v = static_cast<const VectorType&>(t);
		return llvm::FixedVectorType::get(llvmType(*v.elem_type, ctx), v.num);
	}
	case Type::StructureTypeType:
	{
		const StructureType& s = static_cast<const StructureType&>(t);
		if(llvm::StructType* existing = llvm::StructType::getTypeByName(ctx, s.name))
			return existing;
		std::vector<llvm::Type*> fields;
		for(const TypeRef& c : s.component_types)
			fields.push_back(llvmType(*c, ctx));
		return llvm::StructType::create(ctx, fields, s.name);
	}
	case Type::TupleTypeType:
	{
		const TupleType& tt = static_cast<const TupleType&>(t);
		std::vector<llvm::Type*> fields;
		for(const TypeRef& c : tt.component_types)
			fields.push_back(llvmType(*c, ctx));
		return llvm::StructType::get(ctx, fields);
	}
	default:
		throw BaseException("No native representation of type " + t.toString() + ".");
	}
}

// Structures, tuples and arrays live in memory and travel by pointer.
bool inMemory(const Type& t) { return !t.passByValue() && t.type_id != Type::SumTypeType; }

llvm::FunctionType* makeLLVMFunctionType(const std::vector<TypeRef>& arg_types, const Type& return_type, llvm::LLVMContext& ctx)
{
	std::vector<llvm::Type*> params;
	const bool sret = inMemory(return_type);
	if(sret)
		params.push_back(llvm::PointerType::get(ctx, 0));
	for(const TypeRef& a : arg_types)
		params.push_back(inMemory(*a) ? llvm::PointerType::get(ctx, 0) : llvmType(*a, ctx));
	return llvm::FunctionType::get(sret ? llvm::Type::getVoidTy(ctx) : llvmType(return_type, ctx), params, false);
}

// The attributes every function of a signature carries, on the definition and at calls:
// nounwind; readnone / readonly when nothing is written through memory; the hidden result
// pointer "ret" (sret of the result's type, noalias); arguments passed by pointer readonly
// and noalias; bools widened by the callee (the C ABI's rule).
void addSignatureAttributes(llvm::Function* f, const FunctionDefinition& def, const std::vector<TypeRef>& arg_types, const Type& return_type, bool traces)
{
	llvm::LLVMContext& ctx = f->getContext();
	f->addFnAttr(llvm::Attribute::NoUnwind);
	if(def.noinline)
		f->addFnAttr(llvm::Attribute::NoInline);
	const unsigned offset = inMemory(return_type) ? 1 : 0;
	// Code that traces prints: it is never marked free of memory effects.
	// Nor is a function returning a counted object: each call gives a new reference, so two
	// calls must never be merged into one.
	if(!offset && !traces && !return_type.isHeapAllocated() && !(def.external_function.nonNull() && def.external_function->has_side_effects))
	{
		bool reads_memory = false;
		for(const TypeRef& a : arg_types)
			reads_memory = reads_memory || inMemory(*a) || a->isHeapAllocated();
		if(reads_memory)
			f->setOnlyReadsMemory();
		else
			f->setDoesNotAccessMemory();
	}
	if(offset)
	{
		f->getArg(0)->setName("ret");
		f->addParamAttr(0, llvm::Attribute::getWithStructRetType(ctx, llvmType(return_type, ctx)));
		f->addParamAttr(0, llvm::Attribute::NoAlias);
	}
	for(size_t i = 0; i < arg_types.size(); ++i)
	{
		const unsigned j = (unsigned)i + offset;
		if(i < def.args.size())
			f->getArg(j)->setName(def.args[i].name);
		if(inMemory(*arg_types[i]))
		{
			f->addParamAttr(j, llvm::Attribute::ReadOnly);
			f->addParamAttr(j, llvm::Attribute::NoAlias);
		}
		if(arg_types[i]->type_id == Type::BoolType)
			f->addParamAttr(j, llvm::Attribute::ZExt);
	}
	if(return_type.type_id == Type::BoolType)
		f->addRetAttr(llvm::Attribute::ZExt);
	if(def.external_function.nonNull() && def.external_function->is_allocation_function)
		f->addRetAttr(llvm::Attribute::NoAlias);
}

// Attaches comment to inst as metadata whose kind is the comment with every character
// other than a letter, digit or "_" made "_" (and a first character that is not a letter
// made "z" unless that rule already applies), so IR dumps say why the instruction is there.
void addInstructionComment(llvm::Instruction* inst, const std::string& comment)
{
	if(!inst)
		return;
	std::string kind = comment;
	auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
	if(!kind.empty() && !is_letter(kind[0]))
		kind[0] = 'z';
	for(size_t i = 0; i < comment.size(); ++i)
		if(!is_letter(comment[i]) && !(comment[i] >= '0' && comment[i] <= '9') && comment[i] != '_')
			kind[i] = '_';
	llvm::LLVMContext& ctx = inst->getContext();
	inst->setMetadata(kind, llvm::MDNode::get(ctx, llvm::MDString::get(ctx, comment)));
}

// Whether values of type t hold counted objects (strings, varrays, closures), directly or in
// fields and elements. Unlike Type::hasDestructor this counts fixed arrays of them: a copy
// of such an array takes a reference per element and its destruction releases each one.
bool holdsCounted(const Type& t)
{
	switch(t.type_id)
	{
	case Type::ArrayTypeType: return holdsCounted(*static_cast<const ArrayType&>(t).elem_type);
	case Type::StructureTypeType:
		for(const TypeRef& c : static_cast<const StructureType&>(t).component_types)
			if(holdsCounted(*c)) return true;
		return false;
	case Type::TupleTypeType:
		for(const TypeRef& c : static_cast<const TupleType&>(t).component_types)
			if(holdsCounted(*c)) return true;
		return false;
	default: return t.isHeapAllocated();
	}
}

// t and the types of everything its decrement or destructor function releases.
void addReleasedTypes(const TypeRef& t, TypeSet& types)
{
	if(!holdsCounted(*t) && t->type_id != Type::VArrayTypeType)
		return;
	types.insert(t); // types are finite trees: the walk ends
	switch(t->type_id)
	{
	case Type::ArrayTypeType: addReleasedTypes(static_cast<const ArrayType&>(*t).elem_type, types); break;
	case Type::VArrayTypeType: addReleasedTypes(static_cast<const VArrayType&>(*t).elem_type, types); break;
	case Type::StructureTypeType: for(const TypeRef& c : static_cast<const StructureType&>(*t).component_types) addReleasedTypes(c, types); break;
	case Type::TupleTypeType: for(const TypeRef& c : static_cast<const TupleType&>(*t).component_types) addReleasedTypes(c, types); break;
	default: break;
	}
}

// Whether values of type t can hold closures: t is a function type or holds one.
bool holdsClosures(const Type& t)
{
	switch(t.type_id)
	{
	case Type::FunctionType: return true;
	case Type::ArrayTypeType: return holdsClosures(*static_cast<const ArrayType&>(t).elem_type);
	case Type::VArrayTypeType: return holdsClosures(*static_cast<const VArrayType&>(t).elem_type);
	case Type::StructureTypeType:
		for(const TypeRef& c : static_cast<const StructureType&>(t).component_types)
			if(holdsClosures(*c)) return true;
		return false;
	case Type::TupleTypeType:
		for(const TypeRef& c : static_cast<const TupleType&>(t).component_types)
			if(holdsClosures(*c)) return true;
		return false;
	default: return false;
	}
}

// Whether a value of type x made in def can leave it through its result, which decides
// between frame and heap storage of string and varray literals and closures: x is the
// result type or a part of it. A result that can hold a closure may hand out anything a
// closure captured, so there every counted type may escape.
bool mayEscapeThroughReturn(const FunctionDefinition& def, const Type& x)
{
	const TypeRef r = def.returnType();
	if(r.isNull())
		return true;
	if(!r->differsFrom(x) || r->containsType(x))
		return true;
	if(holdsClosures(*r))
		return holdsCounted(x);
	return false;
}

std::string llvmFunctionName(const FunctionDefinition& def) { return makeSafeIdentifier(def.sig.toString()); }

// The closure-form functions of a module: anonymous functions take a pointer to their
// captured variables as a last parameter; a named function used as a value is reached
// through a wrapper of that form which ignores it.
struct ClosureCode
{
	std::map<const FunctionDefinition*, llvm::Function*> anon_functions;
	std::map<const FunctionDefinition*, llvm::Function*> wrappers;
	std::map<const FunctionDefinition*, llvm::Function*> captured_destructors;
};

// The closure form of a function of type arg_types -> return_type: the captured-variable
// pointer follows the arguments.
llvm::FunctionType* makeClosureFunctionType(std::vector<TypeRef> arg_types, const Type& return_type, llvm::LLVMContext& ctx)
{
	arg_types.push_back(new OpaqueType());
	return makeLLVMFunctionType(arg_types, return_type, ctx);
}

// The parameter attributes both sides of a call rely on (hidden result pointer, widened bools).
template <class T> void addABIAttributes(T* f, const std::vector<TypeRef>& arg_types, const Type& return_type)
{
	llvm::LLVMContext& ctx = f->getContext();
	const unsigned offset = inMemory(return_type) ? 1 : 0;
	if(offset)
		f->addParamAttr(0, llvm::Attribute::getWithStructRetType(ctx, llvmType(return_type, ctx)));
	for(size_t i = 0; i < arg_types.size(); ++i)
		if(arg_types[i]->type_id == Type::BoolType)
			f->addParamAttr((unsigned)i + offset, llvm::Attribute::ZExt);
	if(return_type.type_id == Type::BoolType)
		f->addRetAttr(llvm::Attribute::ZExt);
}

class FunctionEmitter
{
public:
	FunctionEmitter(llvm::Module& module_, const NativeCodeGenOptions& options_, CodeGenStats& stats_,
		std::map<const FunctionDefinition*, llvm::Function*>& functions_, TypeSet& released_types_, FunctionDefinition& def_, llvm::Function* f_)
	:	module(module_), ctx(module_.getContext()), options(options_), stats(stats_), functions(functions_), released_types(released_types_), def(def_), f(f_), b(ctx)
	{
		llvm::FastMathFlags fmf;
		fmf.setAllowContract(true); // multiply-add may become one instruction, as in C++ with -ffp-contract=fast
		b.setFastMathFlags(fmf);
	}

	void emitBody()
	{
		entry = llvm::BasicBlock::Create(ctx, "entry", f);
		b.SetInsertPoint(entry);
		const TypeRef ret_type = def.returnType();
		const bool sret = inMemory(*ret_type);
		arg_offset = sret ? 1 : 0;

		llvm::Value* result = emit(*def.body);
		if(sret)
		{
			emitCopy(f->getArg(0), result, *ret_type);
			b.CreateRetVoid();
		}
		else
			b.CreateRet(result);
	}

	// The body of a compare definition (__compare_equal or __compare_not_equal of its type).
	void emitCompareBody(const CompareEqualBuiltInFunc& impl)
	{
		entry = llvm::BasicBlock::Create(ctx, "entry", f);
		b.SetInsertPoint(entry);
		const Type& t = *impl.type;
		llvm::Value* x = f->getArg(0);
		llvm::Value* y = f->getArg(1);
		x->setName("a");
		y->setName("b");
		const bool ne = impl.not_equal;
		llvm::Value* result;
		switch(t.type_id)
		{
		case Type::StringType:
			result = callCompareFunction(ne ? "compareNotEqualString" : "compareEqualString", t, x, y);
			break;
		case Type::ArrayTypeType:
		{
			const ArrayType& at = static_cast<const ArrayType&>(t);
			result = emitCompareLoop(x, y, nullptr, b.getInt64(at.num_elems), llvmType(at, ctx), *at.elem_type, ne);
			break;
		}
		case Type::VArrayTypeType:
		{
			llvm::Value* len_x = b.CreateLoad(b.getInt64Ty(), b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), x, 8), "len_x");
			llvm::Value* len_y = b.CreateLoad(b.getInt64Ty(), b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), y, 8), "len_y");
			llvm::Value* data_x = b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), x, HEAP_VARRAY_HEADER_SIZE, "elems_x");
			llvm::Value* data_y = b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), y, HEAP_VARRAY_HEADER_SIZE, "elems_y");
			const Type& e = *static_cast<const VArrayType&>(t).elem_type;
			result = emitCompareLoop(data_x, data_y, b.CreateICmpEQ(len_x, len_y, "compare_len_res"), len_x, nullptr, e, ne);
			break;
		}
		case Type::StructureTypeType:
		case Type::TupleTypeType:
		{
			const std::vector<TypeRef>& components = t.type_id == Type::StructureTypeType ? static_cast<const StructureType&>(t).component_types
				: static_cast<const TupleType&>(t).component_types;
			llvm::Type* lt = llvmType(t, ctx);
			result = b.getInt1(!ne);
			// Every field is compared; the results combine left to right.
			for(size_t i = 0; i < components.size(); ++i)
			{
				llvm::Value* c = emitCompareEqualLLVMCode(*components[i], b.CreateConstInBoundsGEP2_32(lt, x, 0, (unsigned)i),
					b.CreateConstInBoundsGEP2_32(lt, y, 0, (unsigned)i), ne);
				result = ne ? b.CreateOr(result, c) : b.CreateAnd(result, c);
			}
			break;
		}
		case Type::VectorTypeType:
			result = emitVectorCompare(static_cast<const VectorType&>(t), x, y, ne);
			break;
		default:
			throw BaseException("CompareEqualBuiltInFunc::emitLLVMCode(): unhandled type " + t.toString());
		}
		b.CreateRet(result);
	}

private:
	// One whole-vector compare reduced to one boolean: all lanes equal, or any lane unequal.
	llvm::Value* emitVectorCompare(const VectorType& vt, llvm::Value* x, llvm::Value* y, bool ne)
	{
		const bool real = vt.elem_type->type_id == Type::FloatType || vt.elem_type->type_id == Type::DoubleType;
		llvm::Value* lanes = real ? b.CreateFCmp(ne ? llvm::CmpInst::FCMP_ONE : llvm::CmpInst::FCMP_OEQ, x, y)
			: b.CreateICmp(ne ? llvm::CmpInst::ICMP_NE : llvm::CmpInst::ICMP_EQ, x, y);
		return ne ? b.CreateOrReduce(lanes) : b.CreateAndReduce(lanes);
	}

	// A call, by signature name, of the compare function name of (t, t) with x and y.
	llvm::Value* callCompareFunction(const std::string& name, const Type& t, llvm::Value* x, llvm::Value* y)
	{
		const TypeRef tr(const_cast<Type*>(&t));
		const FunctionSignature sig(name, { tr, tr });
		llvm::FunctionType* ft = makeLLVMFunctionType({ tr, tr }, Bool(), ctx);
		llvm::FunctionCallee callee = module.getOrInsertFunction(makeSafeIdentifier(sig.toString()), ft);
		llvm::CallInst* call = b.CreateCall(callee, { x, y });
		call->addRetAttr(llvm::Attribute::ZExt);
		return call;
	}

	// Two values of type e held in memory at px and py compared: scalars inline, composite
	// values through their compare functions.
	llvm::Value* emitCompareEqualLLVMCode(const Type& e, llvm::Value* px, llvm::Value* py, bool ne)
	{
		const char* name = ne ? "__compare_not_equal" : "__compare_equal";
		llvm::Type* lt = llvmType(e, ctx);
		// Varray elements sit at byte 24 whatever their type: loads assume at most 8-byte alignment.
		const llvm::Align align = std::min(module.getDataLayout().getABITypeAlign(lt), llvm::Align(8));
		switch(e.type_id)
		{
		case Type::FloatType:
		case Type::DoubleType:
			return b.CreateFCmp(ne ? llvm::CmpInst::FCMP_ONE : llvm::CmpInst::FCMP_OEQ, b.CreateAlignedLoad(lt, px, align), b.CreateAlignedLoad(lt, py, align));
		case Type::IntegerType:
		case Type::BoolType:
		case Type::CharTypeType:
			return b.CreateICmp(ne ? llvm::CmpInst::ICMP_NE : llvm::CmpInst::ICMP_EQ, b.CreateAlignedLoad(lt, px, align), b.CreateAlignedLoad(lt, py, align));
		case Type::StringType:
			return callCompareFunction(ne ? "compareNotEqualString" : "compareEqualString", e, b.CreateAlignedLoad(lt, px, align), b.CreateAlignedLoad(lt, py, align));
		case Type::ArrayTypeType:
		case Type::StructureTypeType:
		case Type::TupleTypeType:
			return callCompareFunction(name, e, px, py);
		case Type::VArrayTypeType:
		case Type::VectorTypeType:
			return callCompareFunction(name, e, b.CreateAlignedLoad(lt, px, align), b.CreateAlignedLoad(lt, py, align));
		default:
			throw BaseException("emitCompareEqualLLVMCode(): unhandled type " + e.toString());
		}
	}

	// The element loop of array and varray compares: leaves at the first unequal pair.
	// same_length (null for arrays) is tested first. Elements are addressed in the array
	// type array_lt, or from the data pointers by element type when array_lt is null.
	llvm::Value* emitCompareLoop(llvm::Value* x, llvm::Value* y, llvm::Value* same_length, llvm::Value* n, llvm::Type* array_lt, const Type& e, bool ne)
	{
		llvm::Value* res = makeSlot(Bool(), "res_space");
		b.CreateStore(b.getInt1(!ne), res);
		llvm::BasicBlock* before = b.GetInsertBlock();
		llvm::BasicBlock* condition = llvm::BasicBlock::Create(ctx, "condition", f);
		llvm::BasicBlock* body = llvm::BasicBlock::Create(ctx, "loop_body", f);
		llvm::BasicBlock* not_equal = llvm::BasicBlock::Create(ctx, "elems_notequal_BB", f);
		llvm::BasicBlock* equal = llvm::BasicBlock::Create(ctx, "elems_equal_BB", f);
		llvm::BasicBlock* after = llvm::BasicBlock::Create(ctx, "after_loop", f);
		if(same_length)
			b.CreateCondBr(same_length, condition, not_equal);
		else
			b.CreateBr(condition);

		b.SetInsertPoint(condition);
		llvm::PHINode* i = b.CreatePHI(b.getInt64Ty(), 2, "loop_index_var");
		i->addIncoming(b.getInt64(0), before);
		b.CreateCondBr(b.CreateICmpNE(n, i, "loopcond"), body, after);

		b.SetInsertPoint(body);
		llvm::Value* px = array_lt ? b.CreateInBoundsGEP(array_lt, x, { b.getInt64(0), i }) : b.CreateInBoundsGEP(llvmType(e, ctx), x, { i });
		llvm::Value* py = array_lt ? b.CreateInBoundsGEP(array_lt, y, { b.getInt64(0), i }) : b.CreateInBoundsGEP(llvmType(e, ctx), y, { i });
		b.CreateCondBr(emitCompareEqualLLVMCode(e, px, py, false), equal, not_equal);

		b.SetInsertPoint(not_equal);
		b.CreateStore(b.getInt1(ne), res);
		b.CreateBr(after);

		b.SetInsertPoint(equal);
		i->addIncoming(b.CreateAdd(i, b.getInt64(1), "next_var"), equal);
		b.CreateBr(condition);

		b.SetInsertPoint(after);
		return b.CreateLoad(b.getInt1Ty(), res);
	}

	llvm::Module& module;
	llvm::LLVMContext& ctx;
	const NativeCodeGenOptions& options;
	CodeGenStats& stats;
	std::map<const FunctionDefinition*, llvm::Function*>& functions;
	TypeSet& released_types; // types whose decrement / destructor functions the code calls
	// Reference discipline of counted values (strings, varrays and aggregates holding them):
	// what an expression emits is a reference the code owns, except a variable read with
	// this switch cleared, which is borrowed. Calls borrow their arguments.
	bool incr_ref_on_read = true;
	FunctionDefinition& def;
	llvm::Function* f;
	llvm::IRBuilder<> b;
	llvm::BasicBlock* entry = nullptr;
	unsigned arg_offset = 0;
	std::map<const LetASTNode*, llvm::Value*> let_values;
	// While not empty, the values parameter variables read (an in-place fold's update
	// expressions, emitted here for another function's parameters).
	std::vector<llvm::Value*> arg_override;
public:
	ClosureCode* closures = nullptr; // closure-form functions of the module
	bool closure_form = false;       // the function's last parameter points to its captured variables
private:

	// Stack memory for one value of type t, made in the entry block so that it is one
	// fixed slot of the frame however often the code around it runs.
	llvm::Value* makeSlot(const Type& t, const std::string& name)
	{
		llvm::IRBuilder<> eb(entry, entry->begin());
		return eb.CreateAlloca(llvmType(t, ctx), nullptr, name);
	}

	void emitCopy(llvm::Value* dst, llvm::Value* src, const Type& t)
	{
		if(dst == src)
			return;
		const llvm::DataLayout& dl = module.getDataLayout();
		llvm::Type* lt = llvmType(t, ctx);
		llvm::CallInst* copy = b.CreateMemCpy(dst, dl.getABITypeAlign(lt), src, dl.getABITypeAlign(lt), dl.getTypeAllocSize(lt));
		if(options.emit_comments)
			addInstructionComment(copy, "Copy " + t.toString() + " value");
	}

	// Writes a value of type t (a register value, or a pointer for values in memory) to ptr.
	void storeValue(llvm::Value* v, llvm::Value* ptr, const Type& t)
	{
		if(inMemory(t))
			emitCopy(ptr, v, t);
		else
			b.CreateStore(v, ptr);
	}

	// The value of type t held at ptr: loaded, or ptr itself for values in memory (a read in place).
	llvm::Value* loadValue(llvm::Value* ptr, const Type& t, const std::string& name)
	{
		return inMemory(t) ? ptr : b.CreateLoad(llvmType(t, ctx), ptr, name);
	}

	void comment(llvm::Value* v, const std::string& text)
	{
		if(options.emit_comments)
			addInstructionComment(llvm::dyn_cast_or_null<llvm::Instruction>(v), text);
	}

	static bool isCounted(const Type& t) { return holdsCounted(t); }

	// Takes one more reference to each counted object the value of type t holds.
	void emitIncrRefCount(llvm::Value* v, const Type& t, const std::string& text)
	{
		if(!isCounted(t))
			return;
		if(t.isHeapAllocated())
		{
			const char* name = t.type_id == Type::StringType ? "incrStringRefCount" : t.type_id == Type::VArrayTypeType ? "incrVArrayRefCount" : "incrClosureRefCount";
			llvm::FunctionCallee incr = module.getOrInsertFunction(name, llvm::FunctionType::get(b.getVoidTy(), { b.getPtrTy() }, false));
			comment(b.CreateCall(incr, { v }), text);
			return;
		}
		if(t.type_id == Type::ArrayTypeType)
		{
			// Each element of a fixed array: a copy of the array shares every object it holds.
			const ArrayType& at = static_cast<const ArrayType&>(t);
			for(size_t i = 0; i < at.num_elems; ++i)
				emitIncrRefCount(loadValue(b.CreateConstInBoundsGEP2_32(llvmType(t, ctx), v, 0, (unsigned)i), *at.elem_type, ""), *at.elem_type, text);
			return;
		}
		const std::vector<TypeRef>& components = t.type_id == Type::StructureTypeType ? static_cast<const StructureType&>(t).component_types
			: static_cast<const TupleType&>(t).component_types;
		for(size_t i = 0; i < components.size(); ++i)
			if(isCounted(*components[i]))
			{
				llvm::Value* field_ptr = b.CreateConstInBoundsGEP2_32(llvmType(t, ctx), v, 0, (unsigned)i);
				emitIncrRefCount(loadValue(field_ptr, *components[i], ""), *components[i], text);
			}
	}

	// Gives up one owned value of type t: the decrement of a counted object, the destructor
	// of an aggregate holding some; nothing for plain values.
	void emitRelease(llvm::Value* v, const Type& t, const std::string& text)
	{
		if(!isCounted(t))
			return;
		released_types.insert(TypeRef(const_cast<Type*>(&t)));
		llvm::Function* fn = t.isHeapAllocated() ? getOrInsertDecrFunction(module, t) : getOrInsertDestructorFunction(module, t);
		comment(b.CreateCall(fn, { v }), text);
	}

	static bool isBorrowableVariable(const ASTNode& n)
	{
		if(n.node_type_id != ASTNode::VariableASTNodeType)
			return false;
		const Variable& v = static_cast<const Variable&>(n);
		return v.enclosing_lambdas.empty() && (v.binding_type == Variable::LetVariable || v.binding_type == Variable::ArgumentVariable);
	}

	// Emits a call argument: a let or parameter variable is read borrowed (nothing to
	// release afterwards); anything else is owned and must be released after the call.
	llvm::Value* emitArgument(ASTNode& arg, bool& release)
	{
		release = !isBorrowableVariable(arg);
		if(release)
			return emit(arg);
		const bool saved = incr_ref_on_read;
		incr_ref_on_read = false;
		llvm::Value* v = emit(arg);
		incr_ref_on_read = saved;
		return v;
	}

	static TypeRef typeOf(const ASTNode& n)
	{
		const TypeRef t = n.type();
		if(t.isNull())
			throw ExceptionWithPosition("Unknown type.", n.srcLocation());
		return t;
	}

	llvm::Value* splatIfScalar(llvm::Value* v, const Type& result_type)
	{
		if(result_type.type_id == Type::VectorTypeType && !v->getType()->isVectorTy())
			return b.CreateVectorSplat(static_cast<const VectorType&>(result_type).num, v);
		return v;
	}

	static const Type& scalarType(const Type& t) { return t.type_id == Type::VectorTypeType ? *static_cast<const VectorType&>(t).elem_type : t; }

	llvm::Value* emit(ASTNode& n)
	{
		switch(n.node_type_id)
		{
		case ASTNode::IntLiteralType:
		{
			const IntLiteral& lit = static_cast<const IntLiteral&>(n);
			return llvm::ConstantInt::get(llvm::Type::getIntNTy(ctx, lit.num_bits), (uint64_t)lit.value, lit.is_signed);
		}
		case ASTNode::FloatLiteralType: return llvm::ConstantFP::get(llvm::Type::getFloatTy(ctx), static_cast<const FloatLiteral&>(n).value);
		case ASTNode::DoubleLiteralType: return llvm::ConstantFP::get(llvm::Type::getDoubleTy(ctx), static_cast<const DoubleLiteral&>(n).value);
		case ASTNode::BoolLiteralType: return llvm::ConstantInt::get(llvm::Type::getInt1Ty(ctx), static_cast<const BoolLiteral&>(n).value ? 1 : 0);
		case ASTNode::VectorLiteralType: return emitVectorLiteral(static_cast<VectorLiteral&>(n));
		case ASTNode::ArrayLiteralType:
		case ASTNode::TupleLiteralType: return emitMemoryLiteral(static_cast<AggregateLiteral&>(n));
		case ASTNode::AdditionExpressionType:
		case ASTNode::SubtractionExpressionType:
		case ASTNode::MulExpressionType:
		case ASTNode::DivExpressionType: return emitArithmetic(static_cast<BinaryArithmeticNode&>(n));
		case ASTNode::BinaryBitwiseExpressionType: return emitBitwise(static_cast<BinaryBitwiseExpression&>(n));
		case ASTNode::BinaryBooleanType:
		{
			BinaryBooleanExpr& e = static_cast<BinaryBooleanExpr&>(n);
			// Both operands are evaluated, as in the interpreter; neither has side effects.
			llvm::Value* l = emit(*e.left);
			llvm::Value* r = emit(*e.right);
			return e.op == BinaryBooleanExpr::And ? b.CreateAnd(l, r) : b.CreateOr(l, r);
		}
		case ASTNode::UnaryMinusExpressionType:
		{
			UnaryMinusExpression& e = static_cast<UnaryMinusExpression&>(n);
			llvm::Value* v = emit(*e.operand);
			const Type& st = scalarType(*typeOf(n));
			if(st.type_id == Type::IntegerType)
				return b.CreateSub(llvm::Constant::getNullValue(v->getType()), v); // wraps: -min is min
			return b.CreateFNeg(v);
		}
		case ASTNode::LogicalNegationExprType: return b.CreateNot(emit(*static_cast<LogicalNegationExpr&>(n).operand));
		case ASTNode::ComparisonExpressionType: return emitComparison(static_cast<ComparisonExpression&>(n));
		case ASTNode::IfExpressionType: return emitIf(static_cast<IfExpression&>(n));
		case ASTNode::LetBlockType:
		{
			LetBlock& block = static_cast<LetBlock&>(n);
			for(const LetASTNodeRef& let : block.lets)
				emitLet(*let);
			llvm::Value* result = emit(*block.body);
			// Every let value is given up after the body, read or not.
			for(const LetASTNodeRef& let : block.lets)
				emitRelease(let_values[let.getPointer()], *typeOf(*let->expr), "Let block for let var " + let->vars[0].name + " decrement/destructor");
			return result;
		}
		case ASTNode::VariableASTNodeType: return emitVariable(static_cast<Variable&>(n));
		case ASTNode::FunctionExpressionType: return emitCall(static_cast<FunctionExpression&>(n));
		case ASTNode::StringLiteralType: return emitStringLiteral(static_cast<StringLiteral&>(n));
		case ASTNode::CharLiteralType: return emitCharLiteral(static_cast<const CharLiteral&>(n));
		case ASTNode::VArrayLiteralType: return emitVArrayLiteral(static_cast<VArrayLiteral&>(n));
		case ASTNode::FunctionDefinitionType: return emitClosure(static_cast<FunctionDefinition&>(n));
		default: noNativeCode(n, "this expression");
		}
	}

	llvm::Value* emitVectorLiteral(VectorLiteral& lit)
	{
		const TypeRef t = typeOf(lit);
		llvm::Value* v = llvm::UndefValue::get(llvmType(*t, ctx));
		const uint64_t num = lit.numElements();
		std::vector<llvm::Value*> elems;
		for(const ASTNodeRef& e : lit.elements)
			elems.push_back(emit(*e));
		if(lit.has_int_suffix)
			return b.CreateVectorSplat((unsigned)num, elems.at(0));
		for(uint64_t i = 0; i < num; ++i)
			v = b.CreateInsertElement(v, elems[i], (uint64_t)i);
		return v;
	}

	llvm::Value* emitMemoryLiteral(AggregateLiteral& lit)
	{
		const TypeRef t = typeOf(lit);
		llvm::Type* lt = llvmType(*t, ctx);
		llvm::Value* slot = makeSlot(*t, lit.node_type_id == ASTNode::TupleLiteralType ? "tuple" : "array");
		const uint64_t num = lit.numElements();
		std::vector<llvm::Value*> elems;
		for(const ASTNodeRef& e : lit.elements)
			elems.push_back(emit(*e));
		for(uint64_t i = 0; i < num; ++i)
		{
			const size_t src = lit.has_int_suffix ? 0 : (size_t)i;
			const TypeRef et = typeOf(*lit.elements.at(src));
			llvm::Value* elem_ptr = b.CreateConstInBoundsGEP2_32(lt, slot, 0, (unsigned)i);
			storeValue(elems[src], elem_ptr, *et);
		}
		return slot;
	}

	llvm::Value* emitIntDivision(llvm::Value* a, llvm::Value* d, const Int& t)
	{
		// Never traps: x / 0 gives 0, and the signed minimum / -1 gives the minimum (the
		// wrapped quotient), as the interpreter's integer semantics have it.
		llvm::Type* it = a->getType();
		llvm::Value* zero = llvm::ConstantInt::get(it, 0);
		llvm::Value* divisor_zero = b.CreateICmpEQ(d, zero);
		llvm::Value* unsafe = divisor_zero;
		if(t.is_signed)
		{
			llvm::Value* overflow = b.CreateAnd(b.CreateICmpEQ(a, llvm::ConstantInt::get(it, llvm::APInt::getSignedMinValue(t.num_bits))),
				b.CreateICmpEQ(d, llvm::ConstantInt::getSigned(it, -1)));
			unsafe = b.CreateOr(unsafe, overflow);
		}
		llvm::Value* safe_divisor = b.CreateSelect(unsafe, llvm::ConstantInt::get(it, 1), d);
		llvm::Value* q = t.is_signed ? b.CreateSDiv(a, safe_divisor) : b.CreateUDiv(a, safe_divisor);
		if(options.emit_comments)
			addInstructionComment(llvm::dyn_cast<llvm::Instruction>(q), "Division with a divisor that cannot trap");
		return b.CreateSelect(divisor_zero, zero, q);
	}

	llvm::Value* emitArithmetic(BinaryArithmeticNode& e)
	{
		const TypeRef t = typeOf(e);
		if(t->type_id != Type::FloatType && t->type_id != Type::DoubleType && t->type_id != Type::IntegerType && t->type_id != Type::VectorTypeType)
			noNativeCode(e, "arithmetic on " + t->toString());
		llvm::Value* l = splatIfScalar(emit(*e.left), *t);
		llvm::Value* r = splatIfScalar(emit(*e.right), *t);
		const Type& st = scalarType(*t);
		const bool is_int = st.type_id == Type::IntegerType;
		switch(e.node_type_id)
		{
		case ASTNode::AdditionExpressionType: return is_int ? b.CreateAdd(l, r) : b.CreateFAdd(l, r);
		case ASTNode::SubtractionExpressionType: return is_int ? b.CreateSub(l, r) : b.CreateFSub(l, r);
		case ASTNode::MulExpressionType: return is_int ? b.CreateMul(l, r) : b.CreateFMul(l, r);
		default:
			if(!is_int)
				return b.CreateFDiv(l, r);
			if(t->type_id != Type::IntegerType)
				noNativeCode(e, "integer vector division");
			return emitIntDivision(l, r, static_cast<const Int&>(st));
		}
	}

	llvm::Value* emitBitwise(BinaryBitwiseExpression& e)
	{
		const TypeRef lt = typeOf(*e.left);
		if(lt->type_id != Type::IntegerType)
			noNativeCode(e, "bitwise operators on " + lt->toString());
		const Int& it = static_cast<const Int&>(*lt);
		llvm::Value* l = emit(*e.left);
		llvm::Value* r = emit(*e.right);
		switch(e.op)
		{
		case BinaryBitwiseExpression::And: return b.CreateAnd(l, r);
		case BinaryBitwiseExpression::Or: return b.CreateOr(l, r);
		case BinaryBitwiseExpression::Xor: return b.CreateXor(l, r);
		default:
		{
			// A shift by the width or more (a negative amount read unsigned is such) is an
			// error to the interpreter; here it gives 0, or the sign fill for a signed >>,
			// rather than LLVM's poison.
			llvm::Value* out_of_range = b.CreateICmpUGE(r, llvm::ConstantInt::get(r->getType(), (uint64_t)it.num_bits));
			llvm::Value* amount = b.CreateZExtOrTrunc(r, l->getType());
			amount = b.CreateSelect(out_of_range, llvm::ConstantInt::get(l->getType(), 0), amount);
			if(e.op == BinaryBitwiseExpression::ShiftLeft)
				return b.CreateSelect(out_of_range, llvm::ConstantInt::get(l->getType(), 0), b.CreateShl(l, amount));
			if(!it.is_signed)
				return b.CreateSelect(out_of_range, llvm::ConstantInt::get(l->getType(), 0), b.CreateLShr(l, amount));
			return b.CreateSelect(out_of_range, b.CreateAShr(l, (uint64_t)(it.num_bits - 1)), b.CreateAShr(l, amount));
		}
		}
	}

	llvm::Value* emitComparison(ComparisonExpression& e)
	{
		const TypeRef lt = typeOf(*e.left);
		llvm::Value* l = emit(*e.left);
		llvm::Value* r = emit(*e.right);
		const int tok = e.token->type;
		static const int kinds = 6;
		const int k = tok - LEFT_ANGLE_BRACKET_TOKEN;
		if(k < 0 || k >= kinds)
			noNativeCode(e, "this comparison");
		using P = llvm::CmpInst::Predicate;
		// Ordered predicates for reals: a NaN compares false, != included, as in the interpreter.
		static const P real_preds[kinds] = { P::FCMP_OLT, P::FCMP_OGT, P::FCMP_OLE, P::FCMP_OGE, P::FCMP_OEQ, P::FCMP_ONE };
		static const P signed_preds[kinds] = { P::ICMP_SLT, P::ICMP_SGT, P::ICMP_SLE, P::ICMP_SGE, P::ICMP_EQ, P::ICMP_NE };
		static const P unsigned_preds[kinds] = { P::ICMP_ULT, P::ICMP_UGT, P::ICMP_ULE, P::ICMP_UGE, P::ICMP_EQ, P::ICMP_NE };
		switch(lt->type_id)
		{
		case Type::FloatType:
		case Type::DoubleType: return b.CreateFCmp(real_preds[k], l, r);
		case Type::IntegerType: return b.CreateICmp(static_cast<const Int&>(*lt).is_signed ? signed_preds[k] : unsigned_preds[k], l, r);
		case Type::BoolType:
		case Type::CharTypeType: return b.CreateICmp(unsigned_preds[k], l, r);
		default: noNativeCode(e, "comparison of " + lt->toString());
		}
	}

	llvm::Value* emitIf(IfExpression& e)
	{
		llvm::Value* cond = emit(*e.condition);
		llvm::BasicBlock* then_block = llvm::BasicBlock::Create(ctx, "then", f);
		llvm::BasicBlock* else_block = llvm::BasicBlock::Create(ctx, "else", f);
		llvm::BasicBlock* merge_block = llvm::BasicBlock::Create(ctx, "ifcont", f);
		b.CreateCondBr(cond, then_block, else_block);

		b.SetInsertPoint(then_block);
		llvm::Value* then_value = emit(*e.then_expr);
		llvm::BasicBlock* then_end = b.GetInsertBlock();
		b.CreateBr(merge_block);

		b.SetInsertPoint(else_block);
		llvm::Value* else_value = emit(*e.else_expr);
		llvm::BasicBlock* else_end = b.GetInsertBlock();
		b.CreateBr(merge_block);

		b.SetInsertPoint(merge_block);
		llvm::PHINode* phi = b.CreatePHI(then_value->getType(), 2, "iftmp");
		phi->addIncoming(then_value, then_end);
		phi->addIncoming(else_value, else_end);
		return phi;
	}

	llvm::Value* emitLet(LetASTNode& let)
	{
		auto found = let_values.find(&let);
		if(found != let_values.end())
			return found->second;
		llvm::Value* v = emit(*let.expr);
		if(let.vars.size() == 1 && llvm::isa<llvm::Instruction>(v) && !v->hasName())
			v->setName(let.vars[0].name);
		let_values[&let] = v;
		const TypeRef let_type = let.type();
		if(options.emit_trace_code && let_type.nonNull() && let_type->type_id == Type::FloatType)
			emitTraceCall(let.vars[0].name, v);
		return v;
	}

	llvm::Value* letVarValue(LetASTNode& let, llvm::Value* let_value, int index)
	{
		if(let.vars.size() == 1)
			return let_value;
		const TypeRef tuple_type = typeOf(let);
		const TypeRef vt = let.varType(index);
		if(vt.isNull())
			noNativeCode(let, "this destructuring");
		llvm::Value* elem_ptr = b.CreateConstInBoundsGEP2_32(llvmType(*tuple_type, ctx), let_value, 0, (unsigned)index);
		return loadValue(elem_ptr, *vt, let.vars[index].name);
	}

	void emitTraceCall(const std::string& name, llvm::Value* x)
	{
		llvm::FunctionCallee trace = module.getOrInsertFunction("tracePrintFloat",
			llvm::FunctionType::get(llvm::Type::getVoidTy(ctx), { llvm::PointerType::get(ctx, 0), llvm::Type::getFloatTy(ctx) }, false));
		b.CreateCall(trace, { b.CreateGlobalStringPtr(name, "trace_name"), x });
	}

	llvm::Value* emitVariable(Variable& v)
	{
		if(!v.enclosing_lambdas.empty())
			return emitCapturedVariable(v);
		return emitBoundVariable(v);
	}

	// A variable's value from its binding in the function being emitted.
	llvm::Value* emitBoundVariable(Variable& v)
	{
		switch(v.binding_type)
		{
		case Variable::ArgumentVariable:
		{
			llvm::Value* value = arg_override.empty() ? f->getArg((unsigned)v.arg_index + arg_offset) : arg_override.at((size_t)v.arg_index);
			if(incr_ref_on_read)
				emitIncrRefCount(value, *typeOf(v), "Variable::emitLLVMCode for argument var " + v.name);
			return value;
		}
		case Variable::LetVariable:
		{
			if(!v.bound_let_node)
				break;
			llvm::Value* let_value = emitLet(*v.bound_let_node);
			llvm::Value* value = letVarValue(*v.bound_let_node, let_value, v.let_var_index);
			if(incr_ref_on_read)
				emitIncrRefCount(value, *typeOf(v), "Variable::emitLLVMCode for let var " + v.name);
			return value;
		}
		case Variable::NamedConstantVariable:
			if(!v.bound_named_constant)
				break;
			return emit(*v.bound_named_constant->value_expr);
		case Variable::GlobalFunctionVariable:
			if(!v.bound_function)
				break;
			return emitFunctionValue(v, *v.bound_function);
		default:
			break;
		}
		throw ExceptionWithPosition("Variable '" + v.name + "' is not bound.", v.srcLocation());
	}

	// Element reads, bounds tests and update, inline. Subscripts check no range: a call in
	// compiled code has been proven in range. Null for other built-ins.
	llvm::Value* emitElementBuiltIn(FunctionExpression& call, const BuiltInFunctionImpl& impl)
	{
		std::vector<ASTNodeRef>& a = call.argument_expressions;
		if(const ArraySubscriptBuiltInFunc* sub = dynamic_cast<const ArraySubscriptBuiltInFunc*>(&impl))
		{
			const ArrayType& at = *sub->array_type;
			const Type& e = *at.elem_type;
			llvm::Type* lt = llvmType(at, ctx);
			llvm::Value* array = emit(*a[0]);
			llvm::Value* index = emit(*a[1]);
			llvm::Value* result;
			if(sub->index_type->type_id == Type::VectorTypeType)
			{
				// A gather: one address and one load per lane.
				const unsigned m = static_cast<const VectorType&>(*sub->index_type).num;
				llvm::Value* base = b.CreateConstInBoundsGEP2_32(lt, array, 0, 0);
				llvm::Value* ptrs = b.CreateInBoundsGEP(llvmType(e, ctx), b.CreateVectorSplat(m, base), index);
				result = llvm::UndefValue::get(llvm::FixedVectorType::get(llvmType(e, ctx), m));
				for(unsigned k = 0; k < m; ++k)
				{
					llvm::Value* elem = b.CreateLoad(llvmType(e, ctx), b.CreateExtractElement(ptrs, b.getInt32(k)));
					result = b.CreateInsertElement(result, elem, b.getInt32(k));
				}
			}
			else
			{
				llvm::Value* ptr = b.CreateInBoundsGEP(lt, array, { b.getInt32(0), index });
				result = readElement(ptr, e);
			}
			emitRelease(array, at, "elem array arg decrement/destructor");
			return result;
		}
		if(const VArraySubscriptBuiltInFunc* sub = dynamic_cast<const VArraySubscriptBuiltInFunc*>(&impl))
		{
			const Type& e = *sub->varray_type->elem_type;
			llvm::Value* varray = emit(*a[0]);
			llvm::Value* index = emit(*a[1]);
			llvm::Value* data = b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), varray, HEAP_VARRAY_HEADER_SIZE);
			llvm::Value* result = readElement(b.CreateInBoundsGEP(llvmType(e, ctx), data, index), e);
			emitRelease(varray, *sub->varray_type, "elem varray arg decrement");
			return result;
		}
		if(dynamic_cast<const VectorSubscriptBuiltInFunc*>(&impl))
		{
			llvm::Value* vec = emit(*a[0]);
			return b.CreateExtractElement(vec, emit(*a[1]));
		}
		if(const GetVectorElement* get = dynamic_cast<const GetVectorElement*>(&impl))
			return b.CreateExtractElement(emit(*a[0]), b.getInt32(get->index));
		if(const GetTupleElementBuiltInFunc* get = dynamic_cast<const GetTupleElementBuiltInFunc*>(&impl))
		{
			const TupleType& tt = *get->tuple_type;
			llvm::Value* t = emit(*a[0]);
			llvm::Value* ptr = b.CreateConstInBoundsGEP2_32(llvmType(tt, ctx), t, 0, get->index);
			llvm::Value* result = readElement(ptr, *tt.component_types[get->index], "field " + std::to_string(get->index));
			emitRelease(t, tt, "elem tuple arg decrement/destructor");
			return result;
		}
		const bool array_bounds = dynamic_cast<const ArrayInBoundsBuiltInFunc*>(&impl) != nullptr;
		if(array_bounds || dynamic_cast<const VectorInBoundsBuiltInFunc*>(&impl))
		{
			const TypeRef c = typeOf(*a[0]);
			const uint64_t n = array_bounds ? static_cast<const ArrayType&>(*c).num_elems : static_cast<const VectorType&>(*c).num;
			llvm::Value* coll = emit(*a[0]);
			llvm::Value* index = emit(*a[1]);
			emitRelease(coll, *c, "inBounds arg decrement/destructor");
			// Compared in the index's own width; a length beyond its signed range bounds nothing.
			const unsigned bits = index->getType()->getIntegerBitWidth();
			llvm::Value* ge = b.CreateICmpSGE(index, llvm::ConstantInt::get(index->getType(), 0));
			if(bits < 64 && n > ((uint64_t)1 << (bits - 1)) - 1)
				return ge;
			llvm::Value* lt = b.CreateICmpSLT(index, llvm::ConstantInt::get(index->getType(), n));
			return b.CreateAnd(ge, lt);
		}
		if(const UpdateElementBuiltInFunc* upd = dynamic_cast<const UpdateElementBuiltInFunc*>(&impl))
		{
			const ArrayType& at = *upd->collection_type;
			const Type& e = *at.elem_type;
			if(isCounted(e))
				noNativeCode(call, "update of arrays holding counted values");
			llvm::Value* c = emit(*a[0]);
			llvm::Value* slot = makeSlot(at, "update_result");
			emitCopy(slot, c, at);
			emitRelease(c, at, "update array arg decrement/destructor");
			llvm::Value* index = emit(*a[1]);
			llvm::Value* ptr = b.CreateInBoundsGEP(llvmType(at, ctx), slot, { b.getInt32(0), index }, "new elem ptr");
			// An aggregate element arrives as a pointer to it: copied into its slot.
			storeValue(emit(*a[2]), ptr, e);
			return slot;
		}
		return nullptr;
	}

	// Maths, conversions, length, NaN and the vector built-ins: arguments emitted here, the
	// instructions by emitTypedBuiltInCode.
	llvm::Value* emitMathsBuiltIn(FunctionExpression& call, const FunctionDefinition& target, const TypedBuiltInFunc& impl)
	{
		std::vector<llvm::Value*> args;
		for(const ASTNodeRef& a : call.argument_expressions)
			args.push_back(emit(*a));
		llvm::Value* result = emitTypedBuiltInCode(b, impl, target, args, llvmType(*target.returnType(), ctx), options.sse4_1);
		if(impl.kind == TypedBuiltInFunc::Length)
			emitRelease(args[0], *impl.type, "length arg decrement/destructor");
		return result;
	}

	// An element at ptr read as a new owned value: registers are loaded, aggregates copied
	// into a slot of their own so that releasing the collection leaves them intact.
	llvm::Value* readElement(llvm::Value* ptr, const Type& e, const std::string& name = "")
	{
		llvm::Value* v;
		if(inMemory(e))
		{
			v = makeSlot(e, name.empty() ? "elem" : name);
			emitCopy(v, ptr, e);
		}
		else
			v = b.CreateLoad(llvmType(e, ctx), ptr, name);
		emitIncrRefCount(v, e, "elem result increment");
		return v;
	}

	llvm::Value* emitCall(FunctionExpression& call)
	{
		FunctionDefinition* target = call.static_target_function;
		if(call.get_func_expr.nonNull() || !target)
			return emitClosureCall(call);

		// A compare definition has a function of its own (made with the program's), called as any other.
		if(target->built_in_func_impl.nonNull() && !dynamic_cast<const CompareEqualBuiltInFunc*>(target->built_in_func_impl.getPointer()))
		{
			if(const Constructor* cons = dynamic_cast<const Constructor*>(target->built_in_func_impl.getPointer()))
			{
				const StructureType& st = *cons->struct_type;
				llvm::Type* lt = llvmType(st, ctx);
				llvm::Value* slot = makeSlot(st, st.name);
				for(size_t i = 0; i < st.component_types.size(); ++i)
				{
					llvm::Value* field_value = emit(*call.argument_expressions.at(i));
					storeValue(field_value, b.CreateConstInBoundsGEP2_32(lt, slot, 0, (unsigned)i, st.component_names[i]), *st.component_types[i]);
				}
				return slot;
			}
			if(const GetField* get = dynamic_cast<const GetField*>(target->built_in_func_impl.getPointer()))
			{
				const StructureType& st = *get->struct_type;
				llvm::Value* s = emit(*call.argument_expressions.at(0));
				llvm::Value* field_ptr = b.CreateConstInBoundsGEP2_32(llvmType(st, ctx), s, 0, (unsigned)get->index);
				const std::string& n = st.component_names[get->index];
				llvm::Value* v = loadValue(field_ptr, *st.component_types[get->index], n);
				emitIncrRefCount(v, *st.component_types[get->index], "GetField " + st.name + "." + n + " result increment");
				emitRelease(s, st, "GetField " + st.name + "." + n + " struct arg decrement/destructor");
				return v;
			}
			if(llvm::Value* v = emitElementBuiltIn(call, *target->built_in_func_impl))
				return v;
			if(llvm::Value* v = emitLoopBuiltIn(call, *target->built_in_func_impl))
				return v;
			if(const TypedBuiltInFunc* maths = dynamic_cast<const TypedBuiltInFunc*>(target->built_in_func_impl.getPointer()))
				return emitMathsBuiltIn(call, *target, *maths);
			noNativeCode(call, "the built-in function " + target->sig.toString());
		}

		auto found = functions.find(target);
		if(found == functions.end())
			noNativeCode(call, "the function " + target->sig.toString());
		llvm::Function* callee = found->second;

		const TypeRef ret_type = target->returnType();
		std::vector<llvm::Value*> args;
		llvm::Value* result_slot = nullptr;
		if(inMemory(*ret_type))
		{
			result_slot = makeSlot(*ret_type, "result_slot");
			args.push_back(result_slot);
		}
		std::vector<bool> release(call.argument_expressions.size());
		for(size_t i = 0; i < call.argument_expressions.size(); ++i)
		{
			bool r;
			args.push_back(emitArgument(*call.argument_expressions[i], r));
			release[i] = r;
		}
		llvm::CallInst* ci = b.CreateCall(callee, args);
		ci->setAttributes(callee->getAttributes());
		++stats.num_calls_emitted;
		for(size_t i = 0; i < call.argument_expressions.size(); ++i)
			if(release[i])
				emitRelease(args[i + (result_slot ? 1 : 0)], *typeOf(*call.argument_expressions[i]),
					"function expression '" + target->sig.toString() + "' argument " + std::to_string(i) + " decrement");
		return result_slot ? result_slot : ci;
	}

	//------------------------------------------------------------------------------------
	// Heap values: string, char and varray literals

	// A declaration of the run-time support function name (see VirtualMachine::runTimeDefinitionSigs).
	llvm::FunctionCallee runTimeFunction(const char* name, llvm::FunctionType* ft)
	{
		for(const FunctionSignature& sig : VirtualMachine::runTimeDefinitionSigs())
			if(sig.name == name)
				return module.getOrInsertFunction(makeSafeIdentifier(sig.toString()), ft);
		throw BaseException(std::string("Internal error: no run-time function ") + name + ".");
	}

	// num_bytes of frame memory, 8-aligned, reserved once per call in the entry block.
	llvm::Value* makeByteSlot(uint64_t num_bytes, const std::string& name)
	{
		llvm::IRBuilder<> eb(entry, entry->getFirstInsertionPt());
		llvm::AllocaInst* a = eb.CreateAlloca(eb.getInt8Ty(), eb.getInt64(num_bytes), name);
		a->setAlignment(llvm::Align(8));
		return a;
	}

	// Writes the three header words (count 1, length, flags) of a new string or varray.
	void storeHeader(llvm::Value* object, uint64_t length, uint64_t flags, const std::string& what, const std::string& length_word)
	{
		llvm::Value* words[3] = { object, b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), object, 8), b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), object, 16) };
		const uint64_t values[3] = { 1, length, flags };
		const std::string texts[3] = { what + " set initial ref count to 1", what + " set initial " + length_word + " to " + std::to_string(length),
			what + " set initial flags to " + std::to_string(flags) };
		for(int i = 0; i < 3; ++i)
			comment(b.CreateStore(b.getInt64(values[i]), words[i]), texts[i]);
	}

	llvm::Value* emitStringLiteral(StringLiteral& lit)
	{
		const uint64_t len = lit.value.size();
		lit.heap_allocated = mayEscapeThroughReturn(def, *typeOf(lit));
		llvm::Value* s;
		if(lit.heap_allocated)
		{
			// allocateString copies up to the terminator: the length word below is rewritten
			// anyway, and the text of a literal holds no zero byte the lexer would let through.
			++stats.num_heap_allocations;
			llvm::Value* text = b.CreateGlobalStringPtr(lit.value, "", 0, &module);
			llvm::FunctionCallee alloc = runTimeFunction("allocateString", llvm::FunctionType::get(b.getPtrTy(), { b.getPtrTy() }, false));
			llvm::CallInst* call = b.CreateCall(alloc, { text }, "str");
			call->setCallingConv(llvm::CallingConv::C);
			s = call;
		}
		else
		{
			s = makeByteSlot(len + HEAP_STRING_HEADER_SIZE, "string_stack_space");
			if(len)
			{
				llvm::Value* text = b.CreateGlobalStringPtr(lit.value, "", 0, &module);
				b.CreateMemCpy(b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), s, HEAP_STRING_HEADER_SIZE), llvm::Align(1), text, llvm::Align(1), len);
			}
		}
		storeHeader(s, len, lit.heap_allocated ? HeapObjectFlags_Heap : HeapObjectFlags_Stack, "string literal", "length");
		return s;
	}

	llvm::Value* emitCharLiteral(const CharLiteral& lit)
	{
		// The UTF-8 bytes, first byte lowest, in a zeroed 32-bit word.
		uint32_t packed = 0;
		for(size_t i = 0; i < lit.value.size() && i < 4; ++i)
			packed |= (uint32_t)(uint8_t)lit.value[i] << (8 * i);
		return b.getInt32(packed);
	}

	llvm::Value* emitVArrayLiteral(VArrayLiteral& lit)
	{
		const TypeRef t = typeOf(lit);
		const Type& elem_type = *static_cast<const VArrayType&>(*t).elem_type;
		llvm::Type* elem_lt = llvmType(elem_type, ctx);
		const llvm::DataLayout& dl = module.getDataLayout();
		const uint64_t n = lit.has_int_suffix ? (uint64_t)lit.int_suffix : (uint64_t)lit.elements.size();
		const uint64_t elem_size = dl.getTypeAllocSize(elem_lt); // a multiple of the ABI alignment
		const uint64_t max_stack = 65536;
		lit.heap_allocated = mayEscapeThroughReturn(def, *t) || n > max_stack || elem_size * n > max_stack;

		// Long repeats on the heap are filled by the makeVArray built-in's loop.
		if(lit.heap_allocated && lit.has_int_suffix && n > 16 && lit.makevarray_func.nonNull())
			return emitMakeVArray(*lit.elements.at(0), b.getInt64(n), static_cast<const VArrayType&>(*t));
		llvm::Value* block;
		if(lit.heap_allocated)
		{
			++stats.num_heap_allocations;
			llvm::FunctionCallee alloc = runTimeFunction("allocateVArray", llvm::FunctionType::get(b.getPtrTy(), { b.getInt64Ty(), b.getInt64Ty() }, false));
			llvm::CallInst* call = b.CreateCall(alloc, { b.getInt64(n), b.getInt64(elem_size) }, "varray_literal");
			call->setCallingConv(llvm::CallingConv::C);
			block = call;
		}
		else
			block = makeByteSlot(n * elem_size + HEAP_VARRAY_HEADER_SIZE, t->toString() + " stack space");
		storeHeader(block, n, lit.heap_allocated ? HeapObjectFlags_Heap : HeapObjectFlags_Stack, "VArray literal", "length count");

		// Elements start at byte 24 whatever their alignment (the run-time's block size is
		// 24 + n * size), so stores assume at most 8-byte alignment.
		const llvm::Align elem_align = std::min(dl.getABITypeAlign(elem_lt), llvm::Align(8));
		llvm::Value* data = b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), block, HEAP_VARRAY_HEADER_SIZE, "varray_data");
		auto store = [&](llvm::Value* v, llvm::Value* ptr)
		{
			if(inMemory(elem_type))
				b.CreateMemCpy(ptr, elem_align, v, dl.getABITypeAlign(elem_lt), elem_size);
			else
				b.CreateAlignedStore(v, ptr, elem_align);
		};
		if(!lit.has_int_suffix)
		{
			for(uint64_t i = 0; i < n; ++i)
			{
				llvm::Value* v = emit(*lit.elements[i]);
				store(v, b.CreateConstInBoundsGEP1_64(elem_lt, data, i, "varray_literal_element_ptr"));
			}
			return block;
		}

		// One value written to every index: the value's own reference goes to index 0,
		// every further copy takes one more.
		llvm::Value* v = emit(*lit.elements.at(0));
		if(n == 0)
		{
			emitRelease(v, elem_type, "VArray literal unused element");
			return block;
		}
		llvm::BasicBlock* before = b.GetInsertBlock();
		llvm::BasicBlock* loop = llvm::BasicBlock::Create(ctx, "varray_fill", f);
		llvm::BasicBlock* after = llvm::BasicBlock::Create(ctx, "varray_filled", f);
		b.CreateBr(loop);
		b.SetInsertPoint(loop);
		llvm::PHINode* i = b.CreatePHI(b.getInt64Ty(), 2, "i");
		i->addIncoming(b.getInt64(0), before);
		store(v, b.CreateInBoundsGEP(elem_lt, data, { i }, "varray_literal_element_ptr"));
		llvm::Value* next = b.CreateAdd(i, b.getInt64(1), "next_i");
		i->addIncoming(next, b.GetInsertBlock());
		b.CreateCondBr(b.CreateICmpULT(next, b.getInt64(n)), loop, after);
		b.SetInsertPoint(after);
		if(n > 1 && isCounted(elem_type))
			emitIncrRefCountTimes(v, elem_type, n - 1);
		return block;
	}

	// Takes count more references to each object v holds.
	void emitIncrRefCountTimes(llvm::Value* v, const Type& t, uint64_t count)
	{
		llvm::BasicBlock* before = b.GetInsertBlock();
		llvm::BasicBlock* loop = llvm::BasicBlock::Create(ctx, "incr_loop", f);
		llvm::BasicBlock* after = llvm::BasicBlock::Create(ctx, "incr_done", f);
		b.CreateBr(loop);
		b.SetInsertPoint(loop);
		llvm::PHINode* i = b.CreatePHI(b.getInt64Ty(), 2, "k");
		i->addIncoming(b.getInt64(0), before);
		emitIncrRefCount(v, t, "VArray literal repeated element increment");
		llvm::Value* next = b.CreateAdd(i, b.getInt64(1));
		i->addIncoming(next, b.GetInsertBlock());
		b.CreateCondBr(b.CreateICmpULT(next, b.getInt64(count)), loop, after);
		b.SetInsertPoint(after);
	}

	//------------------------------------------------------------------------------------
	// Closures: header (count, flags, function, destructor) then the captured variables

	static llvm::StructType* capturedStructType(const FunctionDefinition& lambda, llvm::LLVMContext& ctx)
	{
		// A literal struct of the captured-variable structure's field types: the structure's
		// name is not unique across instantiations, so no named LLVM type is made for it.
		const TypeRef t = lambda.getCapturedVariablesStructType();
		const StructureType& st = static_cast<const StructureType&>(*t);
		std::vector<llvm::Type*> fields;
		for(const TypeRef& t : st.component_types)
			fields.push_back(llvmType(*t, ctx));
		return llvm::StructType::get(ctx, fields);
	}

	llvm::StructType* closureType(llvm::StructType* captured)
	{
		return llvm::StructType::get(ctx, { b.getInt64Ty(), b.getInt64Ty(), b.getPtrTy(), b.getPtrTy(), captured });
	}

	// Releases each counted captured variable; takes a pointer to the captured structure.
	// A closure that captures nothing gets one that only returns.
	llvm::Function* capturedVarsDestructor(const FunctionDefinition* lambda, const std::vector<TypeRef>& types, llvm::StructType* st)
	{
		auto found = closures->captured_destructors.find(lambda);
		if(found != closures->captured_destructors.end())
			return found->second;
		llvm::Function* d = llvm::Function::Create(llvm::FunctionType::get(b.getVoidTy(), { b.getPtrTy() }, false), llvm::Function::InternalLinkage,
			lambda ? llvmFunctionName(*lambda) + "_captured_vars_destructor" : std::string("empty_captured_vars_destructor"), module);
		closures->captured_destructors[lambda] = d;
		llvm::IRBuilder<> db(llvm::BasicBlock::Create(ctx, "entry", d));
		for(size_t i = 0; i < types.size(); ++i)
		{
			if(!holdsCounted(*types[i]))
				continue;
			released_types.insert(types[i]);
			llvm::Value* field_ptr = db.CreateConstInBoundsGEP2_32(st, d->getArg(0), 0, (unsigned)i, "captured_var_" + std::to_string(i) + "_ptr");
			if(types[i]->isHeapAllocated())
				db.CreateCall(getOrInsertDecrFunction(module, *types[i]), { db.CreateLoad(db.getPtrTy(), field_ptr) });
			else
				db.CreateCall(getOrInsertDestructorFunction(module, *types[i]), { field_ptr });
		}
		db.CreateRetVoid();
		return d;
	}

	// A new closure object in the frame or on the heap (by the may-escape test of its
	// type), header written; the captured structure is left to the caller.
	llvm::Value* makeClosureObject(const Type& closure_type, llvm::StructType* captured, llvm::Value* func, llvm::Value* destructor)
	{
		llvm::StructType* ct = closureType(captured);
		const llvm::DataLayout& dl = module.getDataLayout();
		const bool heap = mayEscapeThroughReturn(def, closure_type);
		llvm::Value* c;
		if(heap)
		{
			++stats.num_heap_allocations;
			llvm::FunctionCallee alloc = runTimeFunction("allocateClosure", llvm::FunctionType::get(b.getPtrTy(), { b.getInt64Ty() }, false));
			llvm::CallInst* call = b.CreateCall(alloc, { b.getInt64(dl.getTypeAllocSize(ct)) }, "closure");
			call->setCallingConv(llvm::CallingConv::C);
			c = call;
		}
		else
		{
			llvm::IRBuilder<> eb(entry, entry->getFirstInsertionPt());
			llvm::AllocaInst* a = eb.CreateAlloca(ct, nullptr, "closure_stack_space");
			a->setAlignment(std::max(dl.getABITypeAlign(ct), llvm::Align(16)));
			c = a;
		}
		comment(b.CreateStore(b.getInt64(1), b.CreateConstInBoundsGEP2_32(ct, c, 0, 0)), "closure set initial ref count to 1");
		comment(b.CreateStore(b.getInt64(heap ? HeapObjectFlags_Heap : HeapObjectFlags_Stack), b.CreateConstInBoundsGEP2_32(ct, c, 0, 1)),
			std::string("closure set initial flags to ") + (heap ? "1" : "0"));
		b.CreateStore(func, b.CreateConstInBoundsGEP2_32(ct, c, 0, 2, "function_ptr"));
		b.CreateStore(destructor, b.CreateConstInBoundsGEP2_32(ct, c, 0, 3, "destructor_ptr"));
		++stats.num_closures_created;
		return c;
	}

	llvm::Value* emitClosure(FunctionDefinition& lambda)
	{
		auto found = closures ? closures->anon_functions.find(&lambda) : decltype(closures->anon_functions.end())();
		if(!closures || found == closures->anon_functions.end())
			noNativeCode(lambda, "this anonymous function");
		const std::vector<Variable*> vars = lambda.getCapturedVars();
		const TypeRef cst_ref = lambda.getCapturedVariablesStructType();
		const StructureType& cst = static_cast<const StructureType&>(*cst_ref);
		llvm::StructType* captured = capturedStructType(lambda, ctx);
		llvm::Value* c = makeClosureObject(*typeOf(lambda), captured, found->second, capturedVarsDestructor(&lambda, cst.component_types, captured));
		llvm::Value* captured_ptr = b.CreateConstInBoundsGEP2_32(closureType(captured), c, 0, 4, "captured_vars");
		for(size_t i = 0; i < vars.size(); ++i)
		{
			// Each captured value is a copy the closure owns: a reference is taken on read.
			llvm::Value* v = emitCaptureSource(lambda, *vars[i]);
			storeValue(v, b.CreateConstInBoundsGEP2_32(captured, captured_ptr, 0, (unsigned)i, "captured_var_" + std::to_string(i) + "_ptr"), *cst.component_types[i]);
			++stats.num_captured_vars_stored;
		}
		return c;
	}

	// The value of v where lambda is created: from the running closure's captured variables
	// when an enclosing anonymous function captured it too, else from its binding here.
	llvm::Value* emitCaptureSource(const FunctionDefinition& lambda, Variable& v)
	{
		bool passed_this = false;
		for(auto it = v.enclosing_lambdas.rbegin(); it != v.enclosing_lambdas.rend(); ++it)
		{
			if(!passed_this)
			{
				passed_this = *it == &lambda;
				continue;
			}
			if((*it)->free_variables.count(&v) != 0)
				return readCaptured(**it, v);
		}
		const bool saved = incr_ref_on_read;
		incr_ref_on_read = true;
		llvm::Value* value = emitBoundVariable(v);
		incr_ref_on_read = saved;
		return value;
	}

	// Field of capturer's captured variables (capturer is the function being emitted).
	llvm::Value* readCaptured(const FunctionDefinition& capturer, Variable& v)
	{
		if(&capturer != &def || !closure_form)
			noNativeCode(v, "this captured variable");
		const int index = capturer.getCapturedVariableIndex(&v);
		llvm::Value* captured_ptr = f->getArg(f->arg_size() - 1);
		const TypeRef t = typeOf(v);
		llvm::Value* value = loadValue(b.CreateConstInBoundsGEP2_32(capturedStructType(capturer, ctx), captured_ptr, 0, (unsigned)index), *t, v.name);
		emitIncrRefCount(value, *t, "Variable::emitLLVMCode for captured var " + v.name);
		return value;
	}

	llvm::Value* emitCapturedVariable(Variable& v)
	{
		// Captured values are always read with a reference of their own (never borrowed).
		return readCaptured(*v.enclosing_lambdas.back(), v);
	}

	// A named function as a value: a closure with nothing captured whose function is the
	// closure-form wrapper of the definition.
	llvm::Value* emitFunctionValue(Variable& v, FunctionDefinition& target)
	{
		auto found = functions.find(&target);
		if(found == functions.end() || !closures)
			noNativeCode(v, "the function value " + target.sig.toString());
		llvm::Function*& wrapper = closures->wrappers[&target];
		if(!wrapper)
		{
			std::vector<TypeRef> arg_types;
			for(const FunctionArg& a : target.args)
				arg_types.push_back(a.type);
			const TypeRef rt = target.returnType();
			wrapper = llvm::Function::Create(makeClosureFunctionType(arg_types, *rt, ctx), llvm::Function::InternalLinkage, llvmFunctionName(target) + "_closure_form", module);
			addABIAttributes(wrapper, arg_types, *rt);
			llvm::IRBuilder<> wb(llvm::BasicBlock::Create(ctx, "entry", wrapper));
			std::vector<llvm::Value*> args;
			for(unsigned i = 0; i + 1 < wrapper->arg_size(); ++i)
				args.push_back(wrapper->getArg(i));
			llvm::CallInst* ci = wb.CreateCall(found->second, args);
			ci->setAttributes(found->second->getAttributes());
			if(wrapper->getReturnType()->isVoidTy())
				wb.CreateRetVoid();
			else
				wb.CreateRet(ci);
		}
		llvm::StructType* captured = llvm::StructType::get(ctx);
		const TypeRef t = typeOf(v);
		return makeClosureObject(*t, captured, wrapper, capturedVarsDestructor(nullptr, {}, captured));
	}

	// Calls the function of closure (of type ft) with args, which start with the result slot
	// when the result lives in memory; the address of the captured variables goes last.
	llvm::CallInst* callClosureFunction(llvm::Value* closure, const Function& ft, std::vector<llvm::Value*> args)
	{
		// Header words: count, flags, function, destructor; the captured variables at byte 32.
		llvm::Value* func = b.CreateLoad(b.getPtrTy(), b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), closure, 16), "function_ptr");
		args.push_back(b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), closure, 32, "captured_vars"));
		llvm::CallInst* ci = b.CreateCall(makeClosureFunctionType(ft.arg_types, *ft.return_type, ctx), func, args);
		addABIAttributes(ci, ft.arg_types, *ft.return_type);
		++stats.num_calls_emitted;
		return ci;
	}

	//------------------------------------------------------------------------------------
	// Loop built-ins: map, fold, makeVArray, iterate. Their function arguments are closures
	// (a named function arrives through its closure-form wrapper).

	// A loop over the 64-bit index i = 0 ... n - 1 that tests before the first iteration, so
	// n <= 0 runs no iteration.
	template <class Body> void emitCountedLoop(llvm::Value* n, const std::string& name, Body body)
	{
		llvm::BasicBlock* loop = llvm::BasicBlock::Create(ctx, name, f);
		llvm::BasicBlock* after = llvm::BasicBlock::Create(ctx, "after" + name, f);
		llvm::BasicBlock* before = b.GetInsertBlock();
		b.CreateCondBr(b.CreateICmpSGT(n, b.getInt64(0)), loop, after);
		b.SetInsertPoint(loop);
		llvm::PHINode* i = b.CreatePHI(b.getInt64Ty(), 2, "loop_index_var");
		i->addIncoming(b.getInt64(0), before);
		body(i);
		llvm::Value* next = b.CreateAdd(i, b.getInt64(1), "next_var");
		i->addIncoming(next, b.GetInsertBlock());
		b.CreateCondBr(b.CreateICmpSLT(next, n, "loopcond"), loop, after);
		b.SetInsertPoint(after);
	}

	llvm::Value* emitLoopBuiltIn(FunctionExpression& call, const BuiltInFunctionImpl& impl)
	{
		if(const ArrayMapBuiltInFunc* map = dynamic_cast<const ArrayMapBuiltInFunc*>(&impl))
			return emitMap(call, *map);
		if(const ArrayFoldBuiltInFunc* fold = dynamic_cast<const ArrayFoldBuiltInFunc*>(&impl))
			return emitFold(call, *fold);
		if(const MakeVArrayBuiltInFunc* make = dynamic_cast<const MakeVArrayBuiltInFunc*>(&impl))
			return emitMakeVArray(*call.argument_expressions.at(0), emit(*call.argument_expressions.at(1)), *make->varray_type);
		if(const IterateBuiltInFunc* it = dynamic_cast<const IterateBuiltInFunc*>(&impl))
			return emitIterate(call, *it);
		return nullptr;
	}

	llvm::Value* emitMap(FunctionExpression& call, const ArrayMapBuiltInFunc& impl)
	{
		const Function& ft = static_cast<const Function&>(*impl.func_type);
		const ArrayType& from = *impl.from_type;
		const Type& e = *from.elem_type;
		const Type& r = *ft.return_type;
		const TypeRef to = new ArrayType(ft.return_type, from.num_elems);
		bool release_f, release_a;
		llvm::Value* closure = emitArgument(*call.argument_expressions.at(0), release_f);
		llvm::Value* array = emitArgument(*call.argument_expressions.at(1), release_a);
		llvm::Value* result = makeSlot(*to, "map_result");
		emitCountedLoop(b.getInt64(from.num_elems), "map_loop", [&](llvm::Value* i)
		{
			// Elements are borrowed from the array; each result is owned by the new array.
			llvm::Value* elem = loadValue(b.CreateInBoundsGEP(llvmType(from, ctx), array, { b.getInt64(0), i }, "array elem ptr"), e, "array elem");
			llvm::Value* dst = b.CreateInBoundsGEP(llvmType(*to, ctx), result, { b.getInt64(0), i }, "map result elem ptr");
			if(inMemory(r))
				callClosureFunction(closure, ft, { dst, elem }); // written in place
			else
			{
				llvm::Value* v = callClosureFunction(closure, ft, { elem });
				v->setName("map function call");
				b.CreateStore(v, dst);
			}
		});
		if(release_a)
			emitRelease(array, from, "map array arg decrement/destructor");
		if(release_f)
			emitRelease(closure, ft, "map function arg decrement");
		return result;
	}

	llvm::Value* emitFold(FunctionExpression& call, const ArrayFoldBuiltInFunc& impl)
	{
		const Function& ft = static_cast<const Function&>(*impl.func_type);
		const ArrayType& at = *impl.array_type;
		const Type& e = *at.elem_type;
		const Type& s = *impl.state_type;
		bool release_f, release_a;
		llvm::Value* closure = emitArgument(*call.argument_expressions.at(0), release_f);
		llvm::Value* array = emitArgument(*call.argument_expressions.at(1), release_a);
		// The running state owns its value: the initial one is taken with a reference.
		llvm::Value* running = makeSlot(s, "Running state");
		storeValue(emit(*call.argument_expressions.at(2)), running, s);
		const bool in_place = impl.inPlaceUpdate() && !isCounted(s);
		emitCountedLoop(b.getInt64(at.num_elems), "fold_loop", [&](llvm::Value* i)
		{
			llvm::Value* elem = loadValue(b.CreateInBoundsGEP(llvmType(at, ctx), array, { b.getInt64(0), i }, "array elem ptr"), e, "array elem");
			if(in_place)
			{
				emitInPlaceUpdate(*impl.specialised_f, running, elem);
				return;
			}
			llvm::Value* state = loadValue(running, s, "running state");
			if(inMemory(s))
			{
				llvm::Value* new_state = makeSlot(s, "New running state");
				callClosureFunction(closure, ft, { new_state, state, elem });
				emitRelease(state, s, "fold old state decrement/destructor");
				emitCopy(running, new_state, s);
			}
			else
			{
				llvm::Value* new_state = callClosureFunction(closure, ft, { state, elem });
				emitRelease(state, s, "fold old state decrement/destructor");
				b.CreateStore(new_state, running);
			}
		});
		if(release_a)
			emitRelease(array, at, "fold array arg decrement/destructor");
		if(release_f)
			emitRelease(closure, ft, "fold function arg decrement");
		return loadValue(running, s, "fold result");
	}

	// One iteration of a fold whose function is update(state, index, value): the index and
	// value expressions of the function's body read its parameters from (running, elem), and
	// the element is written into the running state. The function itself is not called.
	void emitInPlaceUpdate(FunctionDefinition& func, llvm::Value* running, llvm::Value* elem)
	{
		FunctionExpression& update = static_cast<FunctionExpression&>(*func.body);
		const ArrayType& at = static_cast<const ArrayType&>(*typeOf(*update.argument_expressions.at(0)));
		std::vector<llvm::Value*> saved_args = arg_override;
		const std::map<const LetASTNode*, llvm::Value*> saved_lets = let_values; // lets of the body belong to this iteration's block
		const bool saved_incr = incr_ref_on_read;
		arg_override = { running, elem };
		incr_ref_on_read = true;
		llvm::Value* index = emit(*update.argument_expressions.at(1));
		llvm::Value* value = emit(*update.argument_expressions.at(2));
		arg_override = saved_args;
		let_values = saved_lets;
		incr_ref_on_read = saved_incr;
		llvm::Value* ptr = b.CreateInBoundsGEP(llvmType(at, ctx), running, { b.getInt32(0), index }, "target elem ptr");
		storeValue(value, ptr, *at.elem_type);
	}

	// A new heap varray of count copies of the element (a negative count gives an empty one).
	// Every copy takes its own references to the counted objects the element holds.
	llvm::Value* emitMakeVArray(ASTNode& element, llvm::Value* count, const VArrayType& vt)
	{
		const Type& e = *vt.elem_type;
		llvm::Type* elem_lt = llvmType(e, ctx);
		const llvm::DataLayout& dl = module.getDataLayout();
		const uint64_t elem_size = dl.getTypeAllocSize(elem_lt);
		bool release_e;
		llvm::Value* v = emitArgument(element, release_e);
		count = b.CreateSelect(b.CreateICmpSLT(count, b.getInt64(0)), b.getInt64(0), count, "count");

		++stats.num_heap_allocations;
		llvm::FunctionCallee alloc = runTimeFunction("allocateVArray", llvm::FunctionType::get(b.getPtrTy(), { b.getInt64Ty(), b.getInt64Ty() }, false));
		llvm::CallInst* block = b.CreateCall(alloc, { count, b.getInt64(elem_size) }, "varray");
		block->setCallingConv(llvm::CallingConv::C);
		comment(b.CreateStore(b.getInt64(1), block), "makeVArray result set initial ref count to 1");
		comment(b.CreateStore(count, b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), block, 8)), "makeVArray result set initial length count.");
		comment(b.CreateStore(b.getInt64(HeapObjectFlags_Heap), b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), block, 16)), "makeVArray result set initial flags to 1");

		// Elements start at byte 24: stores assume at most 8-byte alignment.
		const llvm::Align elem_align = std::min(dl.getABITypeAlign(elem_lt), llvm::Align(8));
		llvm::Value* data = b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), block, HEAP_VARRAY_HEADER_SIZE, "varray_data");
		emitCountedLoop(count, "makevarray_loop", [&](llvm::Value* i)
		{
			llvm::Value* slot = b.CreateInBoundsGEP(elem_lt, data, { i }, "varray elem ptr");
			if(inMemory(e))
				b.CreateMemCpy(slot, elem_align, v, dl.getABITypeAlign(elem_lt), elem_size);
			else
				b.CreateAlignedStore(v, slot, elem_align);
			emitIncrRefCount(v, e, "makeVArray() for type " + vt.toString());
		});
		if(release_e)
			emitRelease(v, e, "makeVArray element arg decrement/destructor");
		return block;
	}

	llvm::Value* emitIterate(FunctionExpression& call, const IterateBuiltInFunc& impl)
	{
		const Function& ft = static_cast<const Function&>(*impl.func_type);
		const Type& s = *impl.state_type;
		const Type& r = *ft.return_type; // tuple<State, bool>
		std::vector<ASTNodeRef>& a = call.argument_expressions;
		bool release_f;
		llvm::Value* closure = emitArgument(*a.at(0), release_f);
		llvm::Value* running = makeSlot(s, "running_state");
		storeValue(emit(*a.at(1)), running, s);
		std::vector<llvm::Value*> invariant;
		std::vector<bool> release(a.size(), false);
		for(size_t k = 2; k < a.size(); ++k)
		{
			bool rel;
			invariant.push_back(emitArgument(*a[k], rel));
			release[k] = rel;
		}
		llvm::Value* tuple_space = makeSlot(r, "tuple_space");
		llvm::Type* tuple_lt = llvmType(r, ctx);
		llvm::Type* iteration_lt = llvmType(*ft.arg_types.at(1), ctx);
		const bool iteration_signed = static_cast<const Int&>(*ft.arg_types.at(1)).is_signed;
		const uint64_t max_iterations = std::max<uint64_t>(options.max_iterate_iterations, 1);

		llvm::BasicBlock* before = b.GetInsertBlock();
		llvm::BasicBlock* loop = llvm::BasicBlock::Create(ctx, "loop", f);
		llvm::BasicBlock* after = llvm::BasicBlock::Create(ctx, "afterloop", f);
		b.CreateBr(loop);
		b.SetInsertPoint(loop);
		llvm::PHINode* i = b.CreatePHI(b.getInt64Ty(), 2, "loop_index_var");
		i->addIncoming(b.getInt64(0), before);
		std::vector<llvm::Value*> args = { tuple_space, loadValue(running, s, "running state"), b.CreateIntCast(i, iteration_lt, iteration_signed, "iteration") };
		args.insert(args.end(), invariant.begin(), invariant.end());
		callClosureFunction(closure, ft, args);
		// The old state is given up; the new one moves from the tuple into the running state.
		emitRelease(args[1], s, "iterate old state decrement/destructor");
		storeValue(loadValue(b.CreateConstInBoundsGEP2_32(tuple_lt, tuple_space, 0, 0), s, "new state"), running, s);
		llvm::Value* go_on = b.CreateLoad(b.getInt1Ty(), b.CreateConstInBoundsGEP2_32(tuple_lt, tuple_space, 0, 1), "continue");
		llvm::Value* next = b.CreateAdd(i, b.getInt64(1), "next_var");
		i->addIncoming(next, b.GetInsertBlock());
		llvm::Value* below_limit = b.CreateICmpULT(next, b.getInt64(max_iterations), "below_limit");
		b.CreateCondBr(b.CreateAnd(go_on, below_limit, "loopcond"), loop, after);
		b.SetInsertPoint(after);

		for(size_t k = 2; k < a.size(); ++k)
			if(release[k])
				emitRelease(invariant[k - 2], *typeOf(*a[k]), "iterate invariant data arg decrement");
		if(release_f)
			emitRelease(closure, ft, "iterate function arg decrement");
		return loadValue(running, s, "iterate result");
	}

	// A call of a function value: its function is called with the arguments and the
	// address of its captured variables.
	llvm::Value* emitClosureCall(FunctionExpression& call)
	{
		if(call.get_func_expr.isNull())
			noNativeCode(call, "this call");
		ASTNode& callee = *call.get_func_expr;
		const TypeRef callee_type = typeOf(callee);
		if(callee_type->type_id != Type::FunctionType)
			noNativeCode(call, "calls of " + callee_type->toString());
		const Function& ft = static_cast<const Function&>(*callee_type);
		bool release_closure;
		llvm::Value* closure = emitArgument(callee, release_closure);

		const Type& ret_type = *ft.return_type;
		std::vector<llvm::Value*> args;
		llvm::Value* result_slot = nullptr;
		if(inMemory(ret_type))
		{
			result_slot = makeSlot(ret_type, "result_slot");
			args.push_back(result_slot);
		}
		std::vector<bool> release(call.argument_expressions.size());
		for(size_t i = 0; i < call.argument_expressions.size(); ++i)
		{
			bool r;
			args.push_back(emitArgument(*call.argument_expressions[i], r));
			release[i] = r;
		}
		llvm::Value* ci = callClosureFunction(closure, ft, args);
		for(size_t i = 0; i < call.argument_expressions.size(); ++i)
			if(release[i])
				emitRelease(args[i + (result_slot ? 1 : 0)], *typeOf(*call.argument_expressions[i]), "closure call argument " + std::to_string(i) + " decrement");
		if(release_closure)
			emitRelease(closure, *callee_type, "closure call function value decrement");
		return result_slot ? result_slot : ci;
	}
};

bool emittable(const FunctionDefinition& def)
{
	if(def.isGenericFunction() || def.is_anon_func || def.built_in_func_impl.nonNull())
		return false;
	const TypeRef rt = def.returnType();
	return rt.nonNull();
}

} // namespace

void buildProgramCode(Linker& linker, llvm::Module& module, const NativeCodeGenOptions& options, CodeGenStats& stats,
	std::map<const FunctionDefinition*, llvm::Function*>& functions_out)
{
	llvm::LLVMContext& ctx = module.getContext();

	emitRefCountIncrementFunctions(module);
	TypeSet released_types;

	// Declarations first, so that calls find every callee whatever the order of definition.
	std::vector<FunctionDefinition*> to_define;
	for(const ASTNodeRef& item : linker.top_level_defs)
	{
		if(item->node_type_id != ASTNode::FunctionDefinitionType)
			continue;
		FunctionDefinition* def = static_cast<FunctionDefinition*>(item.getPointer());
		if(!emittable(*def))
			continue;
		std::vector<TypeRef> arg_types;
		for(const FunctionArg& a : def->args)
			arg_types.push_back(a.type);
		const TypeRef rt = def->returnType();
		llvm::FunctionType* ft;
		try
		{
			ft = makeLLVMFunctionType(arg_types, *rt, ctx);
		}
		catch(BaseException&)
		{
			// A function taking or returning a type without native form (a sum type) is
			// left out; a call of it reports the missing function.
			continue;
		}
		const std::string name = llvmFunctionName(*def);
		llvm::Function* f = module.getFunction(name);
		if(!f)
		{
			f = llvm::Function::Create(ft, llvm::Function::ExternalLinkage, name, module);
			f->setCallingConv(llvm::CallingConv::C);
			addSignatureAttributes(f, *def, arg_types, *rt, options.emit_trace_code && def->external_function.isNull());
		}
		functions_out[def] = f;
		if(def->external_function.isNull())
		{
			if(def->body.isNull())
				continue;
			to_define.push_back(def);
		}
	}

	// Anonymous functions in closure form. One inside a generic definition that was never
	// given types has no return type and no code; its creation site would report that.
	ClosureCode closures;
	std::vector<FunctionDefinition*> lambdas;
	for(const FunctionDefinitionRef& lambda : linker.anon_functions_to_codegen)
	{
		const TypeRef rt = lambda->returnType();
		if(rt.isNull() || closures.anon_functions.count(lambda.getPointer()))
			continue;
		std::vector<TypeRef> arg_types;
		bool typed = true;
		for(const FunctionArg& a : lambda->args)
		{
			typed = typed && a.type.nonNull() && a.type->type_id != Type::GenericTypeType;
			arg_types.push_back(a.type);
		}
		if(!typed)
			continue;
		llvm::Function* f = llvm::Function::Create(makeClosureFunctionType(arg_types, *rt, ctx), llvm::Function::InternalLinkage, llvmFunctionName(*lambda), module);
		addSignatureAttributes(f, *lambda, arg_types, *rt, options.emit_trace_code);
		// It reads its captured variables through the last parameter.
		f->removeFnAttr(llvm::Attribute::ReadNone);
		f->removeFnAttr(llvm::Attribute::ReadOnly);
		f->getArg(f->arg_size() - 1)->setName("captured_vars");
		closures.anon_functions[lambda.getPointer()] = f;
		lambdas.push_back(lambda.getPointer());
	}

	// The compare definitions of composite types: bodies made from their types; component
	// compares call each other by signature name.
	for(const ASTNodeRef& item : linker.top_level_defs)
	{
		if(item->node_type_id != ASTNode::FunctionDefinitionType)
			continue;
		FunctionDefinition* def = static_cast<FunctionDefinition*>(item.getPointer());
		const CompareEqualBuiltInFunc* compare = dynamic_cast<const CompareEqualBuiltInFunc*>(def->built_in_func_impl.getPointer());
		if(!compare || functions_out.count(def))
			continue;
		const std::vector<TypeRef> arg_types = { compare->type, compare->type };
		const std::string name = llvmFunctionName(*def);
		llvm::Function* f = module.getFunction(name);
		if(!f)
			f = llvm::Function::Create(makeLLVMFunctionType(arg_types, Bool(), ctx), llvm::Function::ExternalLinkage, name, module);
		if(!f->empty())
			continue;
		addSignatureAttributes(f, *def, arg_types, Bool(), false);
		functions_out[def] = f;
		FunctionEmitter emitter(module, options, stats, functions_out, released_types, *def, f);
		emitter.emitCompareBody(*compare);
	}

	for(FunctionDefinition* def : to_define)
	{
		llvm::Function* f = functions_out[def];
		// Every compiled function reports its frame size, which the machine records.
		f->addFnAttr("warn-stack-size", "0");
		FunctionEmitter emitter(module, options, stats, functions_out, released_types, *def, f);
		emitter.closures = &closures;
		emitter.emitBody();
	}
	for(FunctionDefinition* lambda : lambdas)
	{
		llvm::Function* f = closures.anon_functions[lambda];
		f->addFnAttr("warn-stack-size", "0");
		FunctionEmitter emitter(module, options, stats, functions_out, released_types, *lambda, f);
		emitter.closures = &closures;
		emitter.closure_form = true;
		emitter.emitBody();
	}

	// The decrement and destructor functions of the types whose values the code releases.
	emitRefCountingFunctions(module, released_types);
}

//------------------------------------------------------------------------------------
// Reference counting

namespace
{

// Header words of strings and varrays: count, length, flags; of closures: count, flags,
// function, destructor, then the captured variables.
const uint64_t STRING_FLAGS_OFFSET = 16, CLOSURE_FLAGS_OFFSET = 8;
const uint64_t VARRAY_LENGTH_OFFSET = 8, VARRAY_DATA_OFFSET = 24;
const uint64_t CLOSURE_DESTRUCTOR_OFFSET = 24, CLOSURE_CAPTURED_OFFSET = 32;

// Address of the 64-bit word (or pointer) at a byte offset of a heap object. Byte offsets
// rather than a struct type: a varray's elements start right after its 24-byte header
// whatever their alignment, as the run-time allocator sizes the block (24 + n * size).
llvm::Value* wordAddress(llvm::IRBuilder<>& b, llvm::Value* object, uint64_t offset, const char* name = "")
{
	return offset ? b.CreateConstInBoundsGEP1_64(b.getInt8Ty(), object, offset, name) : object;
}

llvm::Function* makeIncrRefCountFunction(llvm::Module& module, const std::string& name)
{
	llvm::LLVMContext& ctx = module.getContext();
	llvm::Function* f = llvm::cast<llvm::Function>(module.getOrInsertFunction(name,
		llvm::FunctionType::get(llvm::Type::getVoidTy(ctx), { llvm::PointerType::get(ctx, 0) }, false)).getCallee());
	if(!f->empty())
		return f;
	llvm::IRBuilder<> b(llvm::BasicBlock::Create(ctx, "entry", f));
	llvm::Value* c = b.CreateLoad(b.getInt64Ty(), f->getArg(0), "ref_count");
	b.CreateStore(b.CreateAdd(c, b.getInt64(1), "incremented_ref_count"), f->getArg(0));
	b.CreateRetVoid();
	return f;
}

llvm::Function* getOrInsertRefCountFunction(llvm::Module& module, const std::string& name)
{
	llvm::LLVMContext& ctx = module.getContext();
	return llvm::cast<llvm::Function>(module.getOrInsertFunction(name,
		llvm::FunctionType::get(llvm::Type::getVoidTy(ctx), { llvm::PointerType::get(ctx, 0) }, false)).getCallee());
}

// The run-time release function of a heap object (freeString, freeVArray, freeClosure).
void emitFreeCall(llvm::Module& module, llvm::IRBuilder<>& b, const Type& type, llvm::Value* object)
{
	const char* name;
	switch(type.type_id)
	{
	case Type::StringType: name = "freeString"; break;
	case Type::VArrayTypeType: name = "freeVArray"; break;
	case Type::FunctionType: name = "freeClosure"; break;
	default: return;
	}
	for(const FunctionSignature& sig : VirtualMachine::runTimeDefinitionSigs())
		if(sig.name == name)
		{
			llvm::LLVMContext& ctx = module.getContext();
			llvm::FunctionCallee free_func = module.getOrInsertFunction(makeSafeIdentifier(sig.toString()),
				llvm::FunctionType::get(llvm::Type::getInt32Ty(ctx), { llvm::PointerType::get(ctx, 0) }, false));
			b.CreateCall(free_func, { object });
		}
}

// Releases one value of type t held at address ptr (loaded first for heap types).
void emitReleaseAt(llvm::Module& module, llvm::IRBuilder<>& b, const Type& t, llvm::Value* ptr)
{
	if(!holdsCounted(t))
		return;
	if(t.isHeapAllocated())
		b.CreateCall(getOrInsertDecrFunction(module, t), { b.CreateLoad(llvm::PointerType::get(module.getContext(), 0), ptr) });
	else
		b.CreateCall(getOrInsertDestructorFunction(module, t), { ptr });
}

void emitDecrFunctionBody(llvm::Module& module, const Type& type)
{
	llvm::Function* f = getOrInsertDecrFunction(module, type);
	if(!type.isHeapAllocated() || !f->empty())
		return;
	llvm::LLVMContext& ctx = module.getContext();
	llvm::Value* p = f->getArg(0);
	llvm::BasicBlock* entry = llvm::BasicBlock::Create(ctx, "entry", f);
	llvm::BasicBlock* then_block = llvm::BasicBlock::Create(ctx, "then", f);
	llvm::BasicBlock* heap_block = llvm::BasicBlock::Create(ctx, "heap_allocated_then_BB", f);
	llvm::BasicBlock* else_block = llvm::BasicBlock::Create(ctx, "else", f);
	llvm::BasicBlock* merge = llvm::BasicBlock::Create(ctx, "merge", f);

	llvm::IRBuilder<> b(entry);
	llvm::Value* ref_count = b.CreateLoad(b.getInt64Ty(), p, "ref_count");
	llvm::Value* flags = b.CreateLoad(b.getInt64Ty(), wordAddress(b, p, type.type_id == Type::FunctionType ? CLOSURE_FLAGS_OFFSET : STRING_FLAGS_OFFSET), "flags_val");
	b.CreateCondBr(b.CreateICmpEQ(ref_count, b.getInt64(1)), then_block, else_block);

	// The last reference: destroyed; freed only when it came from the heap. The count is not
	// written back, so a stack object keeps its count of 1.
	b.SetInsertPoint(then_block);
	b.CreateCall(getOrInsertDestructorFunction(module, type), { p });
	b.CreateCondBr(b.CreateICmpEQ(flags, b.getInt64(1)), heap_block, merge);

	b.SetInsertPoint(heap_block);
	emitFreeCall(module, b, type, p);
	b.CreateBr(merge);

	b.SetInsertPoint(else_block);
	b.CreateStore(b.CreateSub(ref_count, b.getInt64(1)), p);
	b.CreateBr(merge);

	b.SetInsertPoint(merge);
	b.CreateRetVoid();
}

void emitDestructorFunctionBody(llvm::Module& module, const Type& type)
{
	llvm::Function* f = getOrInsertDestructorFunction(module, type);
	if(!f->empty())
		return;
	llvm::LLVMContext& ctx = module.getContext();
	llvm::Value* p = f->getArg(0);
	llvm::IRBuilder<> b(llvm::BasicBlock::Create(ctx, "entry", f));
	llvm::Type* ptr_type = llvm::PointerType::get(ctx, 0);

	switch(type.type_id)
	{
	case Type::StructureTypeType:
	case Type::TupleTypeType:
	{
		const bool is_struct = type.type_id == Type::StructureTypeType;
		const std::vector<TypeRef>& components = is_struct ? static_cast<const StructureType&>(type).component_types : static_cast<const TupleType&>(type).component_types;
		llvm::Type* lt = llvmType(type, ctx);
		for(size_t i = 0; i < components.size(); ++i)
			if(holdsCounted(*components[i]))
			{
				const std::string name = is_struct ? static_cast<const StructureType&>(type).name + "." + static_cast<const StructureType&>(type).component_names[i] + " ptr" : "";
				emitReleaseAt(module, b, *components[i], b.CreateConstInBoundsGEP2_32(lt, p, 0, (unsigned)i, name));
			}
		break;
	}
	case Type::ArrayTypeType:
	{
		// Fixed arrays of counted values release each element (the type itself reports no
		// destructor; the function is named by the array type's text).
		const ArrayType& at = static_cast<const ArrayType&>(type);
		if(!holdsCounted(*at.elem_type))
			break;
		llvm::Type* lt = llvmType(type, ctx);
		for(size_t i = 0; i < at.num_elems; ++i)
			emitReleaseAt(module, b, *at.elem_type, b.CreateConstInBoundsGEP2_32(lt, p, 0, (unsigned)i));
		break;
	}
	case Type::FunctionType:
	{
		// Each closure kind stored the destructor of its own captured variables.
		llvm::Value* d = b.CreateLoad(ptr_type, wordAddress(b, p, CLOSURE_DESTRUCTOR_OFFSET), "destructor_ptr");
		b.CreateCall(llvm::FunctionType::get(b.getVoidTy(), { ptr_type }, false), d, { wordAddress(b, p, CLOSURE_CAPTURED_OFFSET) });
		break;
	}
	case Type::VArrayTypeType:
	{
		const Type& elem_type = *static_cast<const VArrayType&>(type).elem_type;
		if(!holdsCounted(elem_type))
			break;
		llvm::Value* len = b.CreateLoad(b.getInt64Ty(), wordAddress(b, p, VARRAY_LENGTH_OFFSET), "len");
		llvm::Value* data = wordAddress(b, p, VARRAY_DATA_OFFSET, "data");
		llvm::BasicBlock* before = b.GetInsertBlock();
		llvm::BasicBlock* loop = llvm::BasicBlock::Create(ctx, "loop", f);
		llvm::BasicBlock* after = llvm::BasicBlock::Create(ctx, "afterloop", f);
		b.CreateCondBr(b.CreateICmpEQ(len, b.getInt64(0)), after, loop); // an empty varray visits nothing
		b.SetInsertPoint(loop);
		llvm::PHINode* i = b.CreatePHI(b.getInt64Ty(), 2, "loop_index_var");
		i->addIncoming(b.getInt64(0), before);
		emitReleaseAt(module, b, elem_type, b.CreateInBoundsGEP(llvmType(elem_type, ctx), data, { i }));
		llvm::Value* next = b.CreateAdd(i, b.getInt64(1), "next_var");
		i->addIncoming(next, b.GetInsertBlock());
		b.CreateCondBr(b.CreateICmpNE(len, next, "loopcond"), loop, after);
		b.SetInsertPoint(after);
		break;
	}
	default:
		break; // strings hold no references
	}
	b.CreateRetVoid();
}

} // namespace

void emitRefCountIncrementFunctions(llvm::Module& module)
{
	makeIncrRefCountFunction(module, "incrStringRefCount");
	makeIncrRefCountFunction(module, "incrVArrayRefCount");
	makeIncrRefCountFunction(module, "incrClosureRefCount");
}

// The type's text without its OpenCL address space: types that differ only there (an array
// literal's "__constant" array and the same array type elsewhere) are one type to the
// reference-counting functions, as they are one entry of a TypeSet.
static std::string refCountTypeName(const Type& type)
{
	const std::string text = type.toString();
	const std::string prefix = type.address_space + " ";
	return !type.address_space.empty() && text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

llvm::Function* getOrInsertDecrFunction(llvm::Module& module, const Type& type)
{
	return getOrInsertRefCountFunction(module, "decr_" + refCountTypeName(type));
}

llvm::Function* getOrInsertDestructorFunction(llvm::Module& module, const Type& type)
{
	return getOrInsertRefCountFunction(module, "destructor_" + refCountTypeName(type));
}

void emitRefCountingFunctions(llvm::Module& module, const TypeSet& types)
{
	TypeSet all = types;
	for(const TypeRef& t : types)
	{
		t->getContainedTypesWithDestructors(all);
		addReleasedTypes(t, all);
	}
	for(const TypeRef& t : all)
		if(t->hasDestructor() || holdsCounted(*t))
		{
			emitDecrFunctionBody(module, *t);
			emitDestructorFunctionBody(module, *t);
		}
}

} // namespace Sorvel
