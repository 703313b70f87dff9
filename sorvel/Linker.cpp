/*
 * Keeps a program's functions and named constants and resolves the signature of a call to the
 * definition it may use. Program definitions enter through addFunction, which fills the signature
 * map, the name map and the ordered list together. The resolving findMatchingFunction tries the
 * exact signature first, then the built-in catalogue, then the generic functions of that name.
 * What the last two make is kept in the signature map, so that the next equal call stops at the
 * first step; shuffle and tuple elem are the exceptions, with one definition per call. Instances
 * of generic functions are bound with this linker, so one lookup can lead to more.
 */
#include "sorvel/Linker.h"

#include "sorvel/BaseException.h"
#include "sorvel/BuiltInFunctionImpl.h"
#include "sorvel/MathsBuiltIns.h"
#include "sorvel/TraversalContext.h"
#include "core/StringUtils.h"
#include <algorithm>

namespace Sorvel
{

// Of the three flags only real_is_double steers the lookups below: it decides whether realNaN and
// toReal mean double or float.
Linker::Linker(bool try_coerce_int_to_double_first_, bool real_is_double_, bool opencl_target_)
:	try_coerce_int_to_double_first(try_coerce_int_to_double_first_),
	real_is_double(real_is_double_),
	opencl_target(opencl_target_)
{}

Linker::~Linker() {}

void Linker::addFunction(const FunctionDefinitionRef& def)
{
	// The signature is checked before any container is touched, so a throw leaves them all as they
	// were. A signature kept by cacheBuiltIn counts as taken too.
	const auto existing = sig_to_function_map.find(def->sig);
	if(existing != sig_to_function_map.end())
		throw ExceptionWithPosition("Function " + def->sig.toString() + " already defined: " + errorContext(*def) + "\nalready defined here: ",
			existing->second->srcLocation());

	// These three must stay in step: the name map drives the search for generic functions, the
	// signature map serves the exact lookup, and the list keeps the order of registration.
	name_to_functions_map[def->sig.name].push_back(def);
	sig_to_function_map.emplace(def->sig, def);
	top_level_defs.push_back(def);
}

// Stops with an exception at the first duplicate; the items before it stay registered.
void Linker::addTopLevelDefs(const std::vector<ASTNodeRef>& defs)
{
	for(const ASTNodeRef& def : defs)
	{
		if(def->node_type_id == ASTNode::FunctionDefinitionType)
			addFunction(def.downcast<FunctionDefinition>());
		else if(def->node_type_id == ASTNode::NamedConstantType)
		{
			NamedConstantRef constant = def.downcast<NamedConstant>();
			// Constants have a map of their own, keyed by name alone. A constant may therefore
			// share its name with a function, but two constants may not share one, whatever their
			// types.
			const auto existing = named_constant_map.find(constant->name);
			if(existing != named_constant_map.end())
				throw ExceptionWithPosition("Named constant with name '" + constant->name + "' already defined." + errorContext(*constant) + "\nalready defined here: ",
					existing->second->srcLocation());
			named_constant_map[constant->name] = constant;
			// addFunction does this for functions. Constants are added here, so that the list
			// holds both kinds in the order of defs.
			top_level_defs.push_back(def);
		}
	}
}

// Each external function is wrapped in a definition with a null body, so that calls reach it
// through the same maps as the program's own functions. Its order number -1 lies below that of any
// call site numbered from 0 up, which makes it visible to all of them.
void Linker::addExternalFunctions(const std::vector<ExternalFunctionRef>& funcs)
{
	for(const ExternalFunctionRef& f : funcs)
	{
		std::vector<FunctionArg> args;
		for(size_t i = 0; i < f->sig.param_types.size(); ++i)
			args.push_back(FunctionArg(f->sig.param_types[i], "arg_" + StringUtils::toString((uint64_t)i)));

		FunctionDefinitionRef def = new FunctionDefinition(SrcLocation::invalidLocation(), -1, f->sig.name, args, ASTNodeRef(), f->return_type, BuiltInFunctionImplRef());
		def->external_function = f;
		addFunction(def);
	}
}

// A pure lookup: unlike the resolving overload it makes no built-in and no instance, and it
// ignores order numbers.
FunctionDefinitionRef Linker::findMatchingFunction(const FunctionSignature& sig) const
{
	const auto it = sig_to_function_map.find(sig);
	return it == sig_to_function_map.end() ? FunctionDefinitionRef() : it->second;
}

// Not const, because a miss in the exact map can add definitions. A null result means that no step
// fits. An exact entry that comes too late is an error and not a miss, so neither built-ins nor
// generic functions are tried in its place.
FunctionDefinitionRef Linker::findMatchingFunction(const FunctionSignature& sig, const SrcLocation& call_src_location, int effective_callsite_order_num)
{
	const int n = effective_callsite_order_num;

	const auto exact = sig_to_function_map.find(sig);
	if(exact != sig_to_function_map.end())
	{
		const FunctionDefinitionRef& def = exact->second;
		// The comparison is strict: with n = 3 a function numbered 2 is returned, while those
		// numbered 3 and 5 throw. Built-ins and external functions carry -1 and pass for any n
		// from 0 up.
		if(def->order_num < n || n == -1)
			return def;
		throw ExceptionWithPosition("Tried to refer to a function defined later: " + sig.toString() + errorContext(call_src_location) +
			"\ntried to call function defined later: ", def->srcLocation());
	}

	// Built-ins are looked for before generic functions, so that a program's generic
	// function never hides a built-in of the same name and matching types.
	FunctionDefinitionRef built_in = makeBuiltInDefinition(sig, call_src_location);
	// When a built-in's name was matched but its argument types were unfit, the call above has
	// already thrown, and generic functions are not considered.
	if(built_in.nonNull())
		return built_in;

	const auto named = name_to_functions_map.find(sig.name);
	if(named == name_to_functions_map.end())
		return FunctionDefinitionRef();

	// Copied: instantiating registers further definitions under the name.
	const std::vector<FunctionDefinitionRef> candidates = named->second;
	// Candidates are tried in the order they were registered and the first that fits wins; there
	// is no ranking by how closely the parameter types match.
	for(const FunctionDefinitionRef& candidate : candidates)
	{
		// With n = -1 no generic function qualifies.
		if(!(candidate->order_num < n) || !candidate->isGenericFunction() || candidate->args.size() != sig.param_types.size())
			continue;

		// One slot per type parameter, null until an argument settles it. For f<T>(T x, int n)
		// called with (float, int), x puts float in slot 0 and n leaves the slots alone.
		std::vector<TypeRef> type_mapping(candidate->generic_type_param_names.size());
		bool matched = true;
		for(size_t i = 0; i < sig.param_types.size() && matched; ++i)
			matched = candidate->args[i].type->matchTypes(*sig.param_types[i], type_mapping);
		// A type parameter that no argument mentions, such as one used only as the return type,
		// still has a null slot here. A call cannot settle it, so the candidate is passed over.
		for(size_t i = 0; i < type_mapping.size() && matched; ++i)
			matched = type_mapping[i].nonNull();
		if(!matched)
			continue;

		// The instance is bound inside makeConcreteFunction and registered only afterwards, so an
		// exception during binding leaves no entry under this signature.
		FunctionDefinitionRef instance = makeConcreteFunction(candidate, type_mapping);
		addFunction(instance);
		return instance;
	}
	return FunctionDefinitionRef();
}

namespace
{

// A null type matches no id. This lets the tests below run on types that may be absent, such as
// vec_elem when the first argument is no vector.
bool isType(const TypeRef& t, int type_id) { return t.nonNull() && t->type_id == type_id; }

// The kind is tested first because the cast holds only for a vector. Elements of any width and
// signedness count.
bool isIntVector(const TypeRef& t)
{
	return isType(t, Type::VectorTypeType) && t.downcastToPtr<VectorType>()->elem_type->type_id == Type::IntegerType;
}

bool isRealType(const TypeRef& t) { return isType(t, Type::FloatType) || isType(t, Type::DoubleType); }

bool isRealVector(const TypeRef& t)
{
	return isType(t, Type::VectorTypeType) && isRealType(t.downcastToPtr<VectorType>()->elem_type);
}

// The maths built-ins of one parameter x: float, double or a vector of either.
BuiltInFunctionImpl* makeRealUnaryBuiltIn(const std::string& name, const TypeRef& p)
{
	// The object returned has no owner yet; the caller hands it to cacheBuiltIn, whose reference
	// parameter takes it over. Null for an unknown name lets the caller go on with its other
	// tests.
	if(name == "floor") return new FloorBuiltInFunc(p);
	if(name == "ceil") return new CeilBuiltInFunc(p);
	if(name == "sqrt") return new SqrtBuiltInFunc(p);
	if(name == "sin") return new SinBuiltInFunc(p);
	if(name == "cos") return new CosBuiltInFunc(p);
	if(name == "exp") return new ExpBuiltInFunc(p);
	if(name == "log") return new LogBuiltInFunc(p);
	if(name == "abs") return new AbsBuiltInFunc(p);
	if(name == "sign") return new SignBuiltInFunc(p);
	return nullptr;
}

// "e" followed by one or more decimal digits: an element accessor of a vector. n_out is the
// number written, 2147483647 for any number beyond the signed 32-bit range.
bool parseElementAccessorName(const std::string& name, int& n_out)
{
	// At least one digit must follow, so plain "e" is an ordinary name.
	if(name.size() < 2 || name[0] != 'e')
		return false;
	// For "e12" n runs 0, 1, 12. With the cap, one more step gives at most (1 << 40) * 10 + 9,
	// which fits in 64 bits however many digits the name has.
	int64_t n = 0;
	for(size_t i = 1; i < name.size(); ++i)
	{
		if(name[i] < '0' || name[i] > '9')
			return false;
		n = std::min<int64_t>(n * 10 + (name[i] - '0'), (int64_t)1 << 40); // saturates well above INT32_MAX
	}
	n_out = (int)std::min<int64_t>(n, 2147483647);
	return true;
}

} // namespace

// A definition kept under its signature only: later calls with the same signature find it
// through the exact entry.
FunctionDefinitionRef Linker::cacheBuiltIn(const FunctionSignature& sig, const std::vector<FunctionArg>& args, const TypeRef& return_type,
	const BuiltInFunctionImplRef& impl)
{
	// The order number -1 makes the entry visible from any call site. The definition goes neither
	// into the name map nor into top_level_defs, so a search by name does not list it.
	FunctionDefinitionRef def = new FunctionDefinition(SrcLocation::invalidLocation(), -1, sig.name, args, ASTNodeRef(), return_type, impl);
	sig_to_function_map.emplace(sig, def);
	return def;
}

// The tests run in a fixed order and the first that applies returns. Once the name and the outer
// kinds of the arguments settle which built-in is meant, a mismatch in the finer types throws at
// the call; otherwise the search goes on and may end in null.
FunctionDefinitionRef Linker::makeBuiltInDefinition(const FunctionSignature& sig, const SrcLocation& call_src_location)
{
	const std::string& name = sig.name;
	const std::vector<TypeRef>& p = sig.param_types;

	// Step 1: the NaN constants.
	if(p.empty() && (name == "floatNaN" || name == "doubleNaN" || name == "realNaN"))
	{
		const bool dbl = name == "doubleNaN" || (name == "realNaN" && real_is_double);
		const TypeRef t = dbl ? TypeRef(new Double()) : TypeRef(new Float());
		return cacheBuiltIn(sig, {}, t, new NaNBuiltInFunc(t));
	}

	// Step 2: one parameter. The groups are exclusive: a real argument is tried against the
	// maths names only, an int against the conversions only; all then against length.
	if(p.size() == 1)
	{
		const TypeRef& p0 = p[0];
		const std::vector<FunctionArg> x_arg = { FunctionArg(p0, "x") };
		if(isRealType(p0) || isRealVector(p0))
		{
			// Kept apart from the other maths names because its return type differs from its
			// parameter type, whereas the others return p0.
			if(name == "truncateToInt")
				return cacheBuiltIn(sig, x_arg, TruncateToIntBuiltInFunc::getReturnType(p0), new TruncateToIntBuiltInFunc(p0));
			if(BuiltInFunctionImpl* impl = makeRealUnaryBuiltIn(name, p0))
				return cacheBuiltIn(sig, x_arg, p0, impl);
		}
		else if(isType(p0, Type::IntegerType) || isIntVector(p0))
		{
			// Deciding on double first means that whatever is left in the branch below, including
			// toReal with the flag off, converts to float.
			const bool to_double = name == "toDouble" || (name == "toReal" && real_is_double);
			if(to_double || name == "toFloat" || name == "toReal")
			{
				if(to_double)
					return cacheBuiltIn(sig, x_arg, ToDoubleBuiltInFunc::getReturnType(p0), new ToDoubleBuiltInFunc(p0));
				return cacheBuiltIn(sig, x_arg, ToFloatBuiltInFunc::getReturnType(p0), new ToFloatBuiltInFunc(p0));
			}
			// An int vector gets 0 here, so both width tests fail and these two conversions exist
			// for single ints only. A conversion to the width already held is not offered: toInt64
			// of a 64-bit int ends in null.
			const int bits = isType(p0, Type::IntegerType) ? p0.downcastToPtr<Int>()->num_bits : 0;
			if(name == "toInt64" && bits == 32)
				return cacheBuiltIn(sig, x_arg, new Int(64, true), new ToInt64BuiltInFunc(p0));
			if(name == "toInt32" && bits == 64)
				return cacheBuiltIn(sig, x_arg, new Int(32, true), new ToInt32BuiltInFunc(p0));
		}
		else if(isType(p0, Type::OpaqueTypeType))
		{
			if(name == "toInt")
				return cacheBuiltIn(sig, x_arg, new Int(64, true), new VoidPtrToInt64BuiltInFunc());
		}
		if(name == "length" && (isType(p0, Type::ArrayTypeType) || isType(p0, Type::VArrayTypeType) || isType(p0, Type::TupleTypeType) ||
			isType(p0, Type::VectorTypeType)))
			return cacheBuiltIn(sig, x_arg, new Int(64, true), new LengthBuiltInFunc(p0));
	}

	if(p.size() == 2)
	{
		const TypeRef& p0 = p[0];
		const TypeRef& p1 = p[1];
		// Rows 3a and 3b: equality of composite values. Listed, so that later passes visit the
		// definition; the compare definitions of the components are made with it.
		if((name == "__compare_equal" || name == "__compare_not_equal") && p0->requiresCompareEqualFunction())
		{
			// The definition is in the signature map before the component definitions are linked
			// in, so a lookup of the same signature during that work finds it. One implementation
			// serves both names, with the flag selecting the negated form.
			FunctionDefinitionRef def = cacheBuiltIn(sig, { FunctionArg(p0, "a"), FunctionArg(p0, "b") }, new Bool(),
				new CompareEqualBuiltInFunc(p0, name == "__compare_not_equal"));
			top_level_defs.push_back(def);
			CompareEqualBuiltInFunc::linkInComponentCompareFunctions(*this, p0);
			return def;
		}
		const bool int_index = isType(p1, Type::IntegerType);
		if(name == "map" && isType(p0, Type::FunctionType) && isType(p1, Type::ArrayTypeType))
		{
			const Function& f = *p0.downcastToPtr<Function>();
			const ArrayType& at = *p1.downcastToPtr<ArrayType>();
			// The count is checked before arg_types[0] is read. The result takes its element type
			// from the function and its length from the array: a function from float to int over 8
			// floats gives an array of 8 ints.
			if(f.arg_types.size() != 1)
				throw ExceptionWithPosition("Function argument to map must take one argument.", call_src_location);
			if(typesDiffer(*f.arg_types[0], *at.elem_type))
				throw ExceptionWithPosition("Function argument to map must take same argument type as array element.\nFunction type: " + p0->toString() +
					",\n array_elem_type: " + at.elem_type->toString(), call_src_location);
			return cacheBuiltIn(sig, { FunctionArg(p0, "f"), FunctionArg(p1, "array") }, new ArrayType(f.return_type, at.num_elems),
				new ArrayMapBuiltInFunc(p1.downcast<ArrayType>(), p0));
		}
		if(name == "elem" && isType(p0, Type::ArrayTypeType) && int_index)
			return cacheBuiltIn(sig, { FunctionArg(p0, "array"), FunctionArg(p1, "index") }, p0.downcastToPtr<ArrayType>()->elem_type,
				new ArraySubscriptBuiltInFunc(p0.downcast<ArrayType>(), p1));

		// Rows 3k to 3s: maths of two reals and the vector built-ins.
		const std::vector<FunctionArg> xy = { FunctionArg(p0, "x"), FunctionArg(p1, "y") };
		// Both must be of the same kind: pow of a float and a double does not match here, and no
		// conversion is tried.
		const bool same_real = isRealType(p0) && isType(p1, p0->type_id);
		if(name == "pow" && same_real)
			return cacheBuiltIn(sig, xy, p0, new PowBuiltInFunc(p0));
		if(name == "_frem_" && same_real)
			return cacheBuiltIn(sig, xy, p0, new FRemBuiltInFunc(p0));
		// The element type comes from x and the length from y, so 4 floats shuffled by a mask of 2
		// ints give a vector of 2 floats. The running number makes the names shuffle_0_,
		// shuffle_1_ and so on. Nothing goes into the signature map, so the next shuffle call
		// comes here again.
		if(name == "shuffle" && isType(p0, Type::VectorTypeType) && isIntVector(p1))
		{
			// One definition per call: its object holds the call's constant mask.
			FunctionDefinitionRef def = new FunctionDefinition(call_src_location, -1, "shuffle_" + std::to_string(shuffle_functions.size()) + "_", xy,
				ASTNodeRef(), new VectorType(p0.downcastToPtr<VectorType>()->elem_type, p1.downcastToPtr<VectorType>()->num),
				new ShuffleBuiltInFunc(p0, p1));
			shuffle_functions.push_back(def);
			return def;
		}
		const bool same_vectors = isType(p0, Type::VectorTypeType) && !typesDiffer(*p0, *p1);
		const TypeRef vec_elem = isType(p0, Type::VectorTypeType) ? p0.downcastToPtr<VectorType>()->elem_type : TypeRef();
		// These two accept int vectors as well, so they stand before the group for real elements
		// only. The cast gives both arms of the conditional one pointer type, without which it
		// would not compile.
		if((name == "min" || name == "max") && same_vectors && (isRealType(vec_elem) || isType(vec_elem, Type::IntegerType)))
			return cacheBuiltIn(sig, xy, p0, name == "min" ? (BuiltInFunctionImpl*)new VectorMinBuiltInFunc(p0) : new VectorMaxBuiltInFunc(p0));
		if(same_vectors && isRealType(vec_elem))
		{
			if(name == "pow")
				return cacheBuiltIn(sig, xy, p0, new PowBuiltInFunc(p0));
			if(name == "_frem_")
				return cacheBuiltIn(sig, xy, p0, new FRemBuiltInFunc(p0));
			if(name == "dot")
				return cacheBuiltIn(sig, xy, vec_elem, new DotProductBuiltInFunc(p0, -1));
			// The digit is passed on as a number, so "dot3" gives 3; plain dot above passes -1
			// instead.
			if(name.size() == 4 && name.compare(0, 3, "dot") == 0 && name[3] >= '1' && name[3] <= '4')
				return cacheBuiltIn(sig, xy, vec_elem, new DotProductBuiltInFunc(p0, name[3] - '0'));
		}
		if(name == "makeVArray" && int_index)
		{
			// A count of another width is an error and not a miss: an int32 count throws here,
			// while a count that is no int at all falls through to the tests below.
			if(p1.downcastToPtr<Int>()->num_bits != 64)
				throw ExceptionWithPosition("second argument to makeVArray() must have type int64.", call_src_location);
			const Reference<VArrayType> vt = new VArrayType(p0);
			return cacheBuiltIn(sig, { FunctionArg(p0, "element"), FunctionArg(p1, "count") }, vt, new MakeVArrayBuiltInFunc(vt));
		}
		if(name == "elem" && isType(p0, Type::VArrayTypeType) && int_index)
			return cacheBuiltIn(sig, { FunctionArg(p0, "varray"), FunctionArg(p1, "index") }, p0.downcastToPtr<VArrayType>()->elem_type,
				new VArraySubscriptBuiltInFunc(p0.downcast<VArrayType>(), p1));
		if(name == "inBounds" && isType(p0, Type::ArrayTypeType) && int_index)
			return cacheBuiltIn(sig, { FunctionArg(p0, "array"), FunctionArg(p1, "index") }, new Bool(),
				new ArrayInBoundsBuiltInFunc(p0.downcast<ArrayType>(), p1));
		if(name == "inBounds" && isType(p0, Type::VectorTypeType) && int_index)
			return cacheBuiltIn(sig, { FunctionArg(p0, "vector"), FunctionArg(p1, "index") }, new Bool(),
				new VectorInBoundsBuiltInFunc(p0.downcast<VectorType>(), p1));
		if(name == "elem" && isType(p0, Type::VectorTypeType) && int_index)
			return cacheBuiltIn(sig, { FunctionArg(p0, "vector"), FunctionArg(p1, "index") }, p0.downcastToPtr<VectorType>()->elem_type,
				new VectorSubscriptBuiltInFunc(p0.downcast<VectorType>(), p1));
		// The components of a tuple may differ in type, so the result type depends on the index's
		// value and cannot follow from the signature. It is left null here, and the definition
		// stays out of the signature map, where calls with different indices would share it.
		if(name == "elem" && isType(p0, Type::TupleTypeType) && int_index)
		{
			// One definition per call: its object holds the call's constant index, which
			// binding the call fills in together with the result type.
			FunctionDefinitionRef def = new FunctionDefinition(call_src_location, -1, name, { FunctionArg(p0, "tuple"), FunctionArg(p1, "index") },
				ASTNodeRef(), TypeRef(), new GetTupleElementBuiltInFunc(p0.downcast<TupleType>(), 0xFFFFFFFFu));
			tuple_elem_functions.push_back(def);
			return def;
		}
		// The result has one element per index: an array of 10 floats indexed by a vector of 4
		// ints gives a vector of 4 floats.
		if(name == "elem" && isType(p0, Type::ArrayTypeType) && isIntVector(p1))
			return cacheBuiltIn(sig, { FunctionArg(p0, "array"), FunctionArg(p1, "index_vector") },
				new VectorType(p0.downcastToPtr<ArrayType>()->elem_type, p1.downcastToPtr<VectorType>()->num),
				new ArraySubscriptBuiltInFunc(p0.downcast<ArrayType>(), p1));
	}

	if(name == "iterate" && p.size() >= 2 && isType(p[0], Type::FunctionType))
	{
		const Function& f = *p[0].downcastToPtr<Function>();
		const TypeRef& state = p[1];
		const std::vector<TypeRef> invariant(p.begin() + 2, p.end());
		// The function takes the state, an int and then the invariant data, so iterate(f, s, d)
		// needs an f of three arguments. This check must come first, because the ones below read
		// arg_types up to j + 2.
		if(f.arg_types.size() != 2 + invariant.size())
			throw ExceptionWithPosition("function argument to iterate must have 2 + 'num invariant data args' args.", call_src_location);
		if(typesDiffer(*f.arg_types[0], *state))
			throw ExceptionWithPosition("First argument type to function argument to iterate must be same as initial_state type.", call_src_location);
		if(!isType(f.arg_types[1], Type::IntegerType))
			throw ExceptionWithPosition("second argument type to function argument to iterate must be int.", call_src_location);
		for(size_t j = 0; j < invariant.size(); ++j)
			if(typesDiffer(*f.arg_types[j + 2], *invariant[j]))
				throw ExceptionWithPosition("Argument type to function argument to iterate must be same as invariant_data type.", call_src_location);
		const TupleType* rt = isType(f.return_type, Type::TupleTypeType) ? f.return_type.downcastToPtr<TupleType>() : nullptr;
		// The order of these tests matters: the null test and the component count guard the two
		// component accesses after them.
		if(!rt || rt->component_types.size() != 2 || typesDiffer(*rt->component_types[0], *state) || !isType(rt->component_types[1], Type::BoolType))
			throw ExceptionWithPosition("function argument to iterate must return tuple<State, bool>", call_src_location);
		std::vector<FunctionArg> args = { FunctionArg(p[0], "f"), FunctionArg(state, "initial_state") };
		for(const TypeRef& d : invariant)
			args.push_back(FunctionArg(d, "invariant_data"));
		return cacheBuiltIn(sig, args, state, new IterateBuiltInFunc(p[0], state, invariant));
	}

	if(name == "fold" && p.size() == 3 && isType(p[0], Type::FunctionType) && isType(p[1], Type::ArrayTypeType))
	{
		const Function& f = *p[0].downcastToPtr<Function>();
		const TypeRef& state = p[2];
		// The function has the shape (state, element) to state, so folding floats into an int
		// needs f(int, float) returning int. The count is checked before the argument types are
		// read.
		if(f.arg_types.size() != 2)
			throw ExceptionWithPosition("function argument to fold must have 2 args.", call_src_location);
		if(typesDiffer(*f.arg_types[0], *state))
			throw ExceptionWithPosition("First argument type to function argument to fold must be same as initial_state type.", call_src_location);
		if(typesDiffer(*f.arg_types[1], *p[1].downcastToPtr<ArrayType>()->elem_type))
			throw ExceptionWithPosition("Second argument type to function argument to fold must be same as array element type.", call_src_location);
		if(typesDiffer(*f.return_type, *state))
			throw ExceptionWithPosition("Function argument to fold return type must be same as initial_state type.", call_src_location);
		return cacheBuiltIn(sig, { FunctionArg(p[0], "f"), FunctionArg(p[1], "array"), FunctionArg(state, "initial_state") }, state,
			new ArrayFoldBuiltInFunc(p[0], p[1].downcast<ArrayType>(), state));
	}

	if(name == "update" && p.size() == 3 && isType(p[0], Type::ArrayTypeType) && isType(p[1], Type::IntegerType))
	{
		if(typesDiffer(*p[0].downcastToPtr<ArrayType>()->elem_type, *p[2]))
			throw ExceptionWithPosition("Invalid argument types for update.", call_src_location);
		return cacheBuiltIn(sig, { FunctionArg(p[0], "c"), FunctionArg(p[1], "index"), FunctionArg(p[2], "newval") }, p[0],
			new UpdateElementBuiltInFunc(p[0].downcast<ArrayType>()));
	}

	// The last test: a name without the eN shape leaves with null here. One argument that is no
	// vector is also only a miss, so a generic e1<T>(T x) can still be found for it; any other
	// number of arguments throws.
	int n;
	if(!parseElementAccessorName(name, n))
		return FunctionDefinitionRef();
	if(p.size() != 1)
		throw ExceptionWithPosition("eN() functions must take one argument.  (While trying to find function " + sig.toString() + ")", call_src_location);
	if(!isType(p[0], Type::VectorTypeType))
		return FunctionDefinitionRef();
	const Reference<VectorType> vec = p[0].downcast<VectorType>();
	// Elements count from 0: for a vector of 4, e3 is the last and e4 throws. The capped value of
	// an overlong number is positive, so it stays large as unsigned and throws as well.
	if((uint32_t)n >= vec->num)
		throw ExceptionWithPosition("eN function has N >= vector size.", call_src_location);
	FunctionDefinitionRef def = new FunctionDefinition(SrcLocation::invalidLocation(), -1, name, { FunctionArg(p[0], "vec") }, ASTNodeRef(), vec->elem_type,
		new GetVectorElement(vec, (uint32_t)n));
	// Registered in full, unlike the other built-ins, so it is also found by name and listed in
	// top_level_defs. The signature is free, because the catalogue is run only after the exact
	// lookup has missed.
	addFunction(def);
	return def;
}

// Instances of generic functions are listed beside the generic definition itself, as both go
// through addFunction.
void Linker::getFunctionsWithName(const std::string& name, std::vector<FunctionDefinitionRef>& func_defs_out) const
{
	const auto it = name_to_functions_map.find(name);
	if(it != name_to_functions_map.end())
		func_defs_out = it->second;
}

FunctionDefinitionRef Linker::getFirstFunctionWithName(const std::string& name) const
{
	const auto it = name_to_functions_map.find(name);
	if(it == name_to_functions_map.end() || it->second.empty())
		return FunctionDefinitionRef();
	return it->second.front();
}

// The concrete type for t: the mapping's entry for a type parameter, else t itself.
static TypeRef concreteType(const TypeRef& t, const std::vector<TypeRef>& type_mapping)
{
	if(t.nonNull() && t->type_id == Type::GenericTypeType)
	{
		// An index outside the mapping leaves the type as it is instead of reading past the end.
		const int index = static_cast<const GenericType*>(t.getPointer())->generic_index;
		if(index >= 0 && index < (int)type_mapping.size())
			return type_mapping[index];
	}
	return t;
}

FunctionDefinitionRef Linker::makeConcreteFunction(const FunctionDefinitionRef& generic_func, const std::vector<TypeRef>& type_mapping)
{
	std::vector<FunctionArg> args;
	for(const FunctionArg& arg : generic_func->args)
		args.push_back(FunctionArg(concreteType(arg.type, type_mapping), arg.name));

	ASTNodeRef body;
	if(generic_func->body.nonNull())
	{
		// Binding writes into the nodes, so each instance needs a body of its own; with a shared
		// one, binding an instance would alter the generic function.
		CloneMap clone_map;
		body = generic_func->body->clone(clone_map);
	}

	// The generic function's order number is kept, so numbered call sites see the instance exactly
	// where they see the generic function.
	FunctionDefinitionRef instance = new FunctionDefinition(generic_func->location, generic_func->order_num, generic_func->sig.name, args, body,
		concreteType(generic_func->declared_return_type, type_mapping), BuiltInFunctionImplRef());

	if(body.nonNull())
	{
		// The instance is put on the function stack before the traversal, so that names in the
		// body can be bound to its arguments. The context carries this linker, so calls in the
		// body may register definitions while findMatchingFunction is still in its loop.
		TraversalContext context(this, TraversalOp_Bind);
		context.function_stack.push_back(instance.getPointer());
		std::vector<ASTNode*> stack;
		instance->traverse(context, stack);
	}
	return instance;
}

} // namespace Sorvel
