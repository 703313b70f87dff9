/*
 * Implements the bracket literal nodes for arrays, varrays, vectors and tuples. The constructors
 * reject an empty element list, so later code can read elements[0] without a test. Compiler passes
 * enter through AggregateLiteral::traverse, which coerces before visiting the elements and checks
 * types or folds after them, through the virtual coerceElements and checkTypes of the concrete
 * class. type() is worked out from the elements on each call, so it follows replacements made by
 * coercion, folding or updateChild. exec builds the runtime value that matches node_type_id. A
 * repeat such as [x]a4 keeps one element node that stands for four entries.
 */
#include "sorvel/AggregateLiterals.h"

#include "sorvel/BaseException.h"
#include "sorvel/ConstantFolding.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/Linker.h"
#include "sorvel/Interpreter.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/TraversalContext.h"
#include "core/StringUtils.h"
#include <ostream>

namespace Sorvel
{

// Called by the array, varray and vector constructors. Once it returns, a repeat count is positive
// and has exactly one element, which exec and numElements rely on when they cast int_suffix to an
// unsigned type. An empty list with a positive count gets the "only one explicit elem" message,
// because that test comes first.
void AggregateLiteral::checkConstruction(const std::string& kind_name) const
{
	if(has_int_suffix && int_suffix <= 0)
		throw ExceptionWithPosition(kind_name + " literal int suffix must be > 0.", srcLocation());
	if(has_int_suffix && elements.size() != 1)
		throw ExceptionWithPosition(kind_name + " literal with int suffix must have only one explicit elem.", srcLocation());
	if(elements.empty())
		throw ExceptionWithPosition(kind_name + " literal can't be empty.", srcLocation());
}

void AggregateLiteral::cloneElements(CloneMap& clone_map, std::vector<ASTNodeRef>& out) const
{
	out.reserve(elements.size());
	for(size_t i = 0; i < elements.size(); ++i)
		out.push_back(elements[i]->clone(clone_map));
}

void AggregateLiteral::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	// Coercion replaces entries of elements, so it runs before the loop below; the new literals
	// are then the nodes that get traversed.
	if(context.op == TraversalOp_TypeCoercion)
		coerceElements(context);
	if(node_type_id == VArrayLiteralType)
	{
		// A long repeat is filled by the makeVArray built-in's loop; binding makes it and the
		// reachability pass keeps it.
		VArrayLiteral& va = static_cast<VArrayLiteral&>(*this);
		// The limit is exclusive: [x]va16 looks nothing up, [x]va17 does. The element type is part
		// of the signature, so an element of unknown type leaves makevarray_func as it was.
		if(context.op == TraversalOp_Bind && context.linker && has_int_suffix && int_suffix > 16 && !elements.empty())
		{
			const TypeRef elem_type = elements[0]->type();
			if(elem_type.nonNull())
				va.makevarray_func = context.linker->findMatchingFunction(FunctionSignature("makeVArray", { elem_type, new Int(64, true) }),
					SrcLocation::invalidLocation(), -1);
		}
		else if(context.op == TraversalOp_DeadFunctionElimination && va.makevarray_func.nonNull())
			context.reachable.insert(va.makevarray_func.getPointer());
	}

	// The elements are traversed with this node on top of the stack. Push and pop must stay
	// paired, and foldInPlace below gets the stack without this node.
	stack.push_back(this);
	for(size_t i = 0; i < elements.size(); ++i)
		elements[i]->traverse(context, stack);
	stack.pop_back();

	// Runs after the elements' own traversal, so an error inside an element is raised before a
	// mismatch between elements.
	if(context.op == TraversalOp_TypeCheck)
		checkTypes();
	else if(context.op == TraversalOp_ConstantFolding)
	{
		// Every element is offered, also after one has failed.
		foldable = true;
		// foldInPlace must stay on the left of &&; on the right, one false result would
		// short-circuit the remaining calls.
		for(size_t i = 0; i < elements.size(); ++i)
			foldable = foldInPlace(elements[i], context, stack) && foldable;
	}
}

ValueRef AggregateLiteral::exec(InterpreterState& state)
{
	std::vector<ValueRef> values;
	// The repeated element is evaluated once, not once per entry: [f(x)]a4 runs f a single time.
	if(has_int_suffix)
	{
		const ValueRef v = elements[0]->exec(state);
		values.assign((size_t)int_suffix, v); // the same value object in every entry
	}
	else
		for(size_t i = 0; i < elements.size(); ++i)
			values.push_back(elements[i]->exec(state));

	switch(node_type_id)
	{
	case ArrayLiteralType: { Reference<ArrayValue> v = new ArrayValue(); v->elements = values; return v; }
	case VArrayLiteralType: { Reference<VArrayValue> v = new VArrayValue(); v->elements = values; return v; }
	case VectorLiteralType: return new VectorValue(values);
	default: return new TupleValue(values);
	}
}

// Array and variable-length array literals: every element has the first element's type.
void AggregateLiteral::checkElementsHaveFirstType(const std::string& kind_name) const
{
	// Element 0 is compared with itself too, so an unknown first type is reported at index 0 as
	// "[Unknown]". Arrays and varrays do no coercion, so an integer followed by a float fails at
	// element 1.
	const TypeRef required = elements[0]->type();
	for(size_t i = 0; i < elements.size(); ++i)
	{
		const TypeRef t = elements[i]->type();
		if(required.isNull() || t.isNull() || typesDiffer(*t, *required))
			throw ExceptionWithPosition(kind_name + " element " + StringUtils::toString((int64_t)i) + " did not have required type " +
				(required.isNull() ? std::string("[Unknown]") : required->toString()) + ".", srcLocation());
	}
}

void ArrayLiteral::checkTypes() const { checkElementsHaveFirstType("Array"); }

void VArrayLiteral::checkTypes() const { checkElementsHaveFirstType("VArray"); }

// Integer literals become double literals when an element is double, else float literals
// when an element is float, where the value survives the round trip.
void VectorLiteral::coerceElements(TraversalContext& context)
{
	// The whole list is scanned before anything is replaced, since a double in last place still
	// decides the target. With an integer, a float and a double, the integer becomes a double, the
	// float stays, and checkTypes then rejects the mix.
	bool has_double = false, has_float = false;
	for(size_t i = 0; i < elements.size(); ++i)
	{
		const TypeRef t = elements[i]->type();
		has_double = has_double || (t.nonNull() && t->type_id == Type::DoubleType);
		has_float = has_float || (t.nonNull() && t->type_id == Type::FloatType);
	}
	for(size_t i = 0; i < elements.size(); ++i)
	{
		if(has_double)
			replaceIntLiteralByDouble(elements[i], context);
		else if(has_float)
			replaceIntLiteralByFloat(elements[i], context);
	}
}

void VectorLiteral::checkTypes() const
{
	const TypeRef t = type();
	if(t.isNull() || t->type_id != Type::VectorTypeType)
		throw ExceptionWithPosition("Vector type error.", srcLocation());
	// A reference into the object held by t, so t has to stay alive through the checks below.
	const TypeRef& elem_type = static_cast<const VectorType&>(*t).elem_type;
	for(size_t i = 0; i < elements.size(); ++i)
	{
		const TypeRef e = elements[i]->type();
		if(e.isNull() || typesDiffer(*e, *elem_type))
			throw ExceptionWithPosition("Vector element did not have required type " + elem_type->toString() + ".", elements[i]->srcLocation());
	}
	// One test is enough here, as the loop has shown that the elements all share elem_type.
	const int id = elem_type->type_id;
	if(id != Type::FloatType && id != Type::DoubleType && id != Type::IntegerType)
		throw ExceptionWithPosition("Vector types can only contain float, double or int elements.", srcLocation());
}

void AggregateLiteral::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	// Matches by node identity, not by equal content, and replaces the first match only. Without a
	// match nothing changes.
	for(size_t i = 0; i < elements.size(); ++i)
		if(elements[i].getPointer() == old_child)
		{
			elements[i] = new_child;
			return;
		}
}

bool AggregateLiteral::isConstant() const
{
	for(size_t i = 0; i < elements.size(); ++i)
		if(!elements[i]->isConstant())
			return false;
	return true;
}

void AggregateLiteral::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << printName() << "\n";
	for(size_t i = 0; i < elements.size(); ++i)
		elements[i]->print(depth + 1, s);
}

std::string AggregateLiteral::toSourceString(int depth) const
{
	std::string s = "[";
	for(size_t i = 0; i < elements.size(); ++i)
	{
		if(i > 0)
			s += ", ";
		s += elements[i]->toSourceString(depth);
	}
	// The class tag comes before the count: x repeated four times gives [x]a4 for an array and
	// [x]va4 for a varray. Tuples have no repeat form.
	s += closingText();
	if(has_int_suffix && node_type_id != TupleLiteralType)
		s += StringUtils::toString((int32_t)int_suffix);
	return s;
}

//------------------------------------------------------------------------------------
ArrayLiteral::ArrayLiteral(const std::vector<ASTNodeRef>& elements_, const SrcLocation& loc, bool has_int_suffix_, int int_suffix_)
:	AggregateLiteral(ArrayLiteralType, elements_, loc, has_int_suffix_, int_suffix_)
{
	checkConstruction("Array");
}

TypeRef ArrayLiteral::type() const
{
	const TypeRef elem_type = elements[0]->type();
	if(elem_type.isNull())
		return TypeRef();
	// The length is numElements(), so [x]a4 has length 4 despite its single node. The address
	// space is set on this newly made type and leaves the element type alone.
	TypeRef t = new ArrayType(elem_type, numElements());
	t->address_space = "__constant";
	return t;
}

ASTNodeRef ArrayLiteral::clone(CloneMap& clone_map)
{
	return cloneAs<ArrayLiteral>(clone_map, has_int_suffix, int_suffix);
}

//------------------------------------------------------------------------------------
VArrayLiteral::VArrayLiteral(const std::vector<ASTNodeRef>& elements_, const SrcLocation& loc, bool has_int_suffix_, int int_suffix_)
:	AggregateLiteral(VArrayLiteralType, elements_, loc, has_int_suffix_, int_suffix_),
	heap_allocated(false)
{
	checkConstruction("VArray");
}

TypeRef VArrayLiteral::type() const
{
	const TypeRef elem_type = elements[0]->type();
	if(elem_type.isNull())
		return TypeRef();
	// The length is not passed to the type, so [x]va and [x, x]va have the same type.
	return new VArrayType(elem_type);
}

ASTNodeRef VArrayLiteral::clone(CloneMap& clone_map)
{
	return cloneAs<VArrayLiteral>(clone_map, has_int_suffix, int_suffix);
}

//------------------------------------------------------------------------------------
VectorLiteral::VectorLiteral(const std::vector<ASTNodeRef>& elements_, const SrcLocation& loc, bool has_int_suffix_, int int_suffix_)
:	AggregateLiteral(VectorLiteralType, elements_, loc, has_int_suffix_, int_suffix_)
{
	checkConstruction("Vector");
}

TypeRef VectorLiteral::type() const
{
	const TypeRef t0 = elements[0]->type();
	if(t0.isNull())
		return TypeRef();
	const uint32_t n = (uint32_t)numElements();
	if(has_int_suffix)
		return new VectorType(t0, n);
	// A vector that starts with an integer but holds a real element types as a vector of
	// that real type, so that coercion can turn its integer literals into reals.
	if(t0->type_id == Type::IntegerType)
	{
		// The first real element in order decides: integer, integer, float gives a float vector of
		// 3. An unknown type met before it makes the whole type unknown. With integers only, the
		// loop ends and the integer type t0 is used.
		for(size_t i = 0; i < elements.size(); ++i)
		{
			const TypeRef t = elements[i]->type();
			if(t.isNull())
				return TypeRef();
			if(t->type_id == Type::DoubleType)
				return new VectorType(new Double(), n);
			if(t->type_id == Type::FloatType)
				return new VectorType(new Float(), n);
		}
	}
	return new VectorType(t0, n);
}

ASTNodeRef VectorLiteral::clone(CloneMap& clone_map)
{
	return cloneAs<VectorLiteral>(clone_map, has_int_suffix, int_suffix);
}

//------------------------------------------------------------------------------------
TupleLiteral::TupleLiteral(const std::vector<ASTNodeRef>& elements_, const SrcLocation& loc)
:	AggregateLiteral(TupleLiteralType, elements_, loc, false, 0)
{
	// Tuples take no repeat count, so they skip checkConstruction and test only for an empty list.
	if(elements.empty())
		throw ExceptionWithPosition("Tuple literal can't be empty.", srcLocation());
}

TypeRef TupleLiteral::type() const
{
	std::vector<TypeRef> types;
	for(size_t i = 0; i < elements.size(); ++i)
	{
		// One element of unknown type makes the whole tuple type unknown. Element types may
		// differ, as tuples keep the empty base checkTypes.
		TypeRef t = elements[i]->type();
		if(t.isNull())
			return TypeRef();
		types.push_back(t);
	}
	return new TupleType(types);
}

ASTNodeRef TupleLiteral::clone(CloneMap& clone_map)
{
	return cloneAs<TupleLiteral>(clone_map);
}

} // namespace Sorvel
