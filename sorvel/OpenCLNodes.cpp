// OpenCL C text of the syntax-tree nodes and of function definitions and calls.

#include "sorvel/AggregateLiterals.h"
#include "sorvel/BaseException.h"
#include "sorvel/BuiltInFunctionImpl.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/IfExpression.h"
#include "sorvel/LetNodes.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/OpenCLEmit.h"
#include "sorvel/OperatorNodes.h"
#include "sorvel/Variable.h"
#include "core/StringUtils.h"
#include <cmath>
#include <cstdint>

namespace Sorvel
{

namespace
{

std::string dec(int64_t x) { return StringUtils::toString(x); }

// Statements that must run before the expression being printed go to the innermost block.
void appendStatements(EmitOpenCLCodeParams& params, const std::string& text)
{
	// At file scope no block is open, so an expression that needs statements, such as a tuple
	// literal, ends here with an exception. back() on an empty vector would be undefined.
	if(params.statement_blocks.empty())
		throw BaseException("Internal error: OpenCL C statements emitted outside a function body.");
	params.statement_blocks.back() += text;
}

// Prints node inside a fresh statement block; returns its expression text and leaves the
// block's statements in prelude.
std::string emitInOwnBlock(EmitOpenCLCodeParams& params, const ASTNode& node, std::string& prelude)
{
	// The push and pop have to stay paired around the emission, since appendStatements writes to
	// whichever block is last. Statements of a nested expression reach this block only through the
	// text that its own caller appends.
	params.statement_blocks.push_back(std::string());
	const std::string text = node.emitOpenCLC(params);
	prelude = params.statement_blocks.back();
	params.statement_blocks.pop_back();
	return text;
}

const Variable* asVariable(const ASTNode& node)
{
	return node.node_type_id == ASTNode::VariableASTNodeType ? static_cast<const Variable*>(&node) : nullptr;
}

// A variable read directly (not through captured variables) from a parameter of the
// enclosing function: for structures and tuples it is a pointer in OpenCL C.
bool isDirectArgumentVariable(const ASTNode& node)
{
	const Variable* v = asVariable(node);
	// An argument reached through captured variables has a non-empty enclosing_lambdas. It prints
	// as a member of cap_var_struct, which holds the value itself, so it must not be treated as a
	// pointer.
	return v && v->binding_type == Variable::ArgumentVariable && v->enclosing_lambdas.empty();
}

// Structure- and tuple-typed arguments are pointers; used as whole values they are
// dereferenced.
std::string derefIfPointerArg(const ASTNode& node, const std::string& text)
{
	if(!isDirectArgumentVariable(node))
		return text;
	const TypeRef t = node.type();
	// A structure argument s becomes "*s", while an argument passed by value keeps its plain text.
	// The test must agree with makeOpenCLCArgDecl, which uses the same OpenCLPassByPointer() to
	// choose the declaration.
	if(t.nonNull() && t->OpenCLPassByPointer())
		return "*" + text;
	return text;
}

// The OpenCL C type name of a node's type; a node without a type cannot be declared.
std::string openCLTypeOf(const ASTNode& node, const TypeRef& t, const EmitOpenCLCodeParams& params)
{
	if(t.isNull())
		throw ExceptionWithPosition("Internal error: expression without a type in OpenCL C emission.", node.srcLocation());
	return t->OpenCLCType(params);
}

std::string binaryText(EmitOpenCLCodeParams& params, const ASTNode& left, const std::string& op, const ASTNode& right)
{
	// Two separate statements fix the order: within one long + expression the calls could run in
	// either order, and temporary numbers and emitted statements would vary. Here the left
	// operand's statements come first. The outer parentheses keep the grouping of the tree,
	// whatever the C precedence of op.
	const std::string l = left.emitOpenCLC(params);
	const std::string r = right.emitOpenCLC(params);
	return "(" + l + op + r + ")";
}

} // namespace

//------------------------------------------------------------------------------------
// Root and literals
//------------------------------------------------------------------------------------
std::string BufferRoot::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	// The returned text holds just what the definitions print. Prototypes, array constants and
	// iterate loops collect in params during this walk, so they are complete only after it has
	// finished.
	std::string s;
	for(const ASTNodeRef& def : top_level_defs)
		s += def->emitOpenCLC(params) + "\n";
	return s;
}

// An infinite literal has no literal form in OpenCL C: it is written with INFINITY.
std::string FloatLiteral::emitOpenCLC(EmitOpenCLCodeParams&) const
{
	// nan() is overloaded in OpenCL C by its argument: a uint gives a float, and the ulong used
	// for doubles below gives a double.
	if(std::isnan(value))
		return "nan((uint)0)";
	if(std::isinf(value))
		return value > 0 ? "INFINITY" : "(-INFINITY)";
	return StringUtils::floatLiteralString(value);
}

std::string DoubleLiteral::emitOpenCLC(EmitOpenCLCodeParams&) const
{
	if(std::isnan(value))
		return "nan((ulong)0)";
	// INFINITY is a float constant, so the cast gives the expression the type double. The outer
	// parentheses hold the cast and the minus together inside a larger expression.
	if(std::isinf(value))
		return value > 0 ? "((double)INFINITY)" : "(-(double)INFINITY)";
	return StringUtils::doubleLiteralString(value);
}

// Unsigned values are written as their unsigned decimal, so a 64-bit value above 2^63 stays
// itself.
std::string IntLiteral::emitOpenCLC(EmitOpenCLCodeParams&) const
{
	if(is_signed)
		return dec(value);
	// The cast keeps the value modulo 2^64: a stored -1 prints as 18446744073709551615u, not as a
	// negative number with a suffix.
	return StringUtils::toString((uint64_t)value) + "u";
}

std::string BoolLiteral::emitOpenCLC(EmitOpenCLCodeParams&) const { return value ? "true" : "false"; }
std::string StringLiteral::emitOpenCLC(EmitOpenCLCodeParams&) const { return std::string(); }
std::string CharLiteral::emitOpenCLC(EmitOpenCLCodeParams&) const { return "'" + value + "'"; }

//------------------------------------------------------------------------------------
// Operators
//------------------------------------------------------------------------------------
std::string BinaryArithmeticNode::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	return binaryText(params, *left, operatorText(), *right);
}

std::string BinaryBitwiseExpression::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	return binaryText(params, *left, " " + operatorText(op) + " ", *right);
}

std::string BinaryBooleanExpr::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	return binaryText(params, *left, op == Or ? " || " : " && ", *right);
}

// The blank after the minus keeps "- -1" from becoming a decrement.
std::string UnaryOperatorNode::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	// No parentheses are added here, because an operand built by binaryText brings its own; the
	// minus or the "!" then applies to the whole operand.
	const std::string operand_text = operand->emitOpenCLC(params);
	return node_type_id == UnaryMinusExpressionType ? " - " + operand_text : "!" + operand_text;
}

std::string ComparisonExpression::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	return binaryText(params, *left, comparisonOperatorText(token->type), *right);
}

//------------------------------------------------------------------------------------
// Aggregate literals
//------------------------------------------------------------------------------------
std::string ArrayLiteral::openCLCDefinition(const EmitOpenCLCodeParams& params, const std::string& name) const
{
	const TypeRef t = type();
	// A missing type leaves elem null, so it ends in the same exception as an unsupported element
	// type such as double.
	const TypeRef elem = t.nonNull() ? static_cast<const ArrayType*>(t.getPointer())->elem_type : TypeRef();
	std::string elem_word;
	if(elem.nonNull() && elem->type_id == Type::FloatType)
		elem_word = "float ";
	else if(elem.nonNull() && elem->type_id == Type::IntegerType)
		elem_word = elem->OpenCLCType(params) + " "; // short, long, uint ... keep their width and signedness
	else
		throw ExceptionWithPosition("Array literal must be of int or float type for OpenCL emission currently.", srcLocation());

	// Element texts need no statements (the elements are literals or constants), so a
	// scratch copy of the context prints them without touching the caller's.
	EmitOpenCLCodeParams scratch = params;
	std::string s = "__constant " + elem_word + name + "[] = {";
	// An int suffix repeats the single element: value 7 with int_suffix 3 gives "{7, 7, 7}". The
	// brackets after the name are empty, so the initialiser alone sets the length of the array.
	if(has_int_suffix)
	{
		const std::string e = elements[0]->emitOpenCLC(scratch);
		for(int i = 0; i < int_suffix; ++i)
			s += (i > 0 ? ", " : "") + e;
	}
	else
	{
		for(size_t i = 0; i < elements.size(); ++i)
			s += (i > 0 ? ", " : "") + elements[i]->emitOpenCLC(scratch);
	}
	return s + "};\n";
}

std::string ArrayLiteral::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	// Checked before the counter moves, like the definition itself.
	const TypeRef t = type();
	const TypeRef elem = t.nonNull() ? static_cast<const ArrayType*>(t.getPointer())->elem_type : TypeRef();
	if(elem.isNull() || (elem->type_id != Type::FloatType && elem->type_id != Type::IntegerType))
		throw ExceptionWithPosition("Array literal must be of int or float type for OpenCL emission currently.", srcLocation());

	// The definition goes to file_scope_code, above the functions, and the expression is just the
	// generated name, for example array_literal_0. The shared counter keeps two identical literals
	// from defining the same name twice.
	const std::string name = "array_literal_" + dec(params.next_unique_id++);
	params.file_scope_code += openCLCDefinition(params, name);
	return name;
}

std::string VArrayLiteral::emitOpenCLC(EmitOpenCLCodeParams&) const { return std::string(); }

std::string VectorLiteral::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	// The literal needs at least one element, since the first one decides the type for the whole
	// vector. OpenCL C names a vector type by scalar name and count, so four float elements a to d
	// give "((float4)(a, b, c, d))".
	const TypeRef elem = elements[0]->type();
	const bool ok = elem.nonNull() && (elem->type_id == Type::FloatType || elem->type_id == Type::DoubleType ||
		(elem->type_id == Type::IntegerType && static_cast<const Int*>(elem.getPointer())->num_bits == 32));
	if(!ok)
		throw ExceptionWithPosition("Only vectors of float or int32 supported for OpenCL currently.", srcLocation());

	const std::string t = elem->OpenCLCType(params);
	// A single value in an OpenCL C vector literal is copied to each component, so the suffix form
	// prints its element once.
	if(has_int_suffix)
		return "((" + t + dec(int_suffix) + ")(" + elements[0]->emitOpenCLC(params) + "))";

	std::string s = "((" + t + dec((int64_t)elements.size()) + ")(";
	for(size_t i = 0; i < elements.size(); ++i)
		s += (i > 0 ? ", " : "") + elements[i]->emitOpenCLC(params);
	return s + "))";
}

// Builds the value in a named variable and returns that name. The number is taken before the
// elements are printed, so with the counter at 0 the outer tuple of ((1, 2), 3) is tuple_0 and the
// inner one tuple_1. The inner declaration and its assignments then stand just above
// "tuple_0.field_0 = tuple_1;".
std::string TupleLiteral::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	const TypeRef t = type();
	const std::string type_name = openCLTypeOf(*this, t, params);
	params.used_tuple_types.insert(t);
	const std::string name = "tuple_" + dec(params.next_unique_id++);

	std::string s = type_name + " " + name + ";\n";
	for(size_t i = 0; i < elements.size(); ++i)
	{
		std::string prelude;
		const std::string e = emitInOwnBlock(params, *elements[i], prelude);
		StringUtils::appendIndented(s, prelude, 1);
		s += name + ".field_" + dec((int64_t)i) + " = " + derefIfPointerArg(*elements[i], e) + ";\n";
	}
	// Appended in one piece after the loop, so that each element's prelude, already part of s,
	// keeps its place directly before the assignment that uses it.
	appendStatements(params, s);
	return name;
}

//------------------------------------------------------------------------------------
// Variables, ifs, lets, named constants
//------------------------------------------------------------------------------------
std::string Variable::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	// A captured variable is a field of the structure that the anonymous function receives as a
	// pointer. The index has to match the field numbering of getCapturedVariablesStructType, which
	// follows getCapturedVars().
	if(!enclosing_lambdas.empty())
		return "cap_var_struct->captured_var_" + dec(enclosing_lambdas.back()->getCapturedVariableIndex(this));
	// makeOpenCLCArgDecl and LetBlock map the name in the same way where they declare it, so a
	// parameter called global is both declared and read as global_MODIFIED_.
	return mapOpenCLCVarName(params.reserved_words, name);
}

// Prints both branches into blocks of their own first, because the form of the result depends on
// whether they need statements. With none, a conditional expression is enough. Otherwise the
// statements must sit inside the arms of a real if: placed above it, those of both branches would
// run whatever the condition says.
std::string IfExpression::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	std::string then_block, else_block;
	const std::string then_text = derefIfPointerArg(*then_expr, emitInOwnBlock(params, *then_expr, then_block));
	std::string then_prelude, else_prelude;
	StringUtils::appendIndented(then_prelude, then_block, 1);
	const std::string else_text = derefIfPointerArg(*else_expr, emitInOwnBlock(params, *else_expr, else_block));
	StringUtils::appendIndented(else_prelude, else_block, 1);

	if(then_prelude.empty() && else_prelude.empty())
	{
		const std::string cond = condition->emitOpenCLC(params);
		return "(" + cond + " ? " + then_text + " : " + else_text + ")";
	}

	const std::string name = "if_res_" + dec(params.next_unique_id++);
	std::string s = openCLTypeOf(*this, type(), params) + " " + name + ";\n";
	// Statements that the condition needs are appended to the enclosing block during this call,
	// before s is. They therefore land above the declaration of the result variable and have run
	// when the if makes its test.
	s += "if(" + condition->emitOpenCLC(params) + ") {\n";
	s += then_prelude;
	s += "\t" + name + " = " + then_text + ";\n";
	s += "} else {\n";
	s += else_prelude;
	s += "\t" + name + " = " + else_text + ";\n";
	s += "}\n";
	appendStatements(params, s);
	return name;
}

std::string LetASTNode::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	// Prints the value alone. Declaring the names is left to LetBlock, which has to place the
	// value's prelude above the declaration.
	return expr->emitOpenCLC(params);
}

std::string LetBlock::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	// The result variable is declared outside the braces, so the surrounding expression can still
	// read it, while the let variables live inside and may reuse a name from an enclosing block.
	// With x = 2 and the body x, the braces hold the declaration of x followed by "let_result_0 =
	// x;".
	const std::string result = "let_result_" + dec(params.next_unique_id++);
	std::string s = openCLTypeOf(*this, type(), params) + " " + result + ";\n{\n";

	for(const LetASTNodeRef& let : lets)
	{
		std::string prelude;
		// A LetASTNode prints its expr, so the pointer test has to look at let->expr; the let node
		// itself is not a variable and would not pass it. The prelude goes directly above this
		// let's declaration, where the earlier lets of the block are already in scope.
		const std::string e = derefIfPointerArg(*let->expr, emitInOwnBlock(params, *let, prelude));
		StringUtils::appendIndented(s, prelude, 1);

		const TypeRef let_type = let->type();
		const std::string let_type_name = openCLTypeOf(*let, let_type, params);
		if(let->vars.size() == 1)
		{
			s += "\t" + let_type_name + " " + mapOpenCLCVarName(params.reserved_words, let->vars[0].name) + " = " + e + ";\n";
		}
		else
		{
			// The whole tuple is stored first, so its expression is evaluated once however many
			// names it is split into. Two names a and b are then initialised from field_0 and
			// field_1 of this temporary.
			const std::string temp = "let_var_value_" + dec(params.next_unique_id++);
			s += "\t" + let_type_name + " " + temp + " = " + e + ";\n";
			if(let_type->type_id != Type::TupleTypeType)
				throw ExceptionWithPosition("Internal error: destructuring let of a value that is not a tuple.", let->srcLocation());
			const TupleType& tuple = static_cast<const TupleType&>(*let_type);
			// Stops at the shorter of the two lists, so neither is indexed past its end.
			for(size_t j = 0; j < let->vars.size() && j < tuple.component_types.size(); ++j)
				s += "\t" + tuple.component_types[j]->OpenCLCType(params) + " " + mapOpenCLCVarName(params.reserved_words, let->vars[j].name) +
					" = " + temp + ".field_" + dec((int64_t)j) + ";\n";
		}
	}

	std::string prelude;
	const std::string b = emitInOwnBlock(params, *body, prelude);
	StringUtils::appendIndented(s, prelude, 1);
	s += "\t" + result + " = " + b + ";\n}\n";
	appendStatements(params, s);
	return result;
}

std::string NamedConstant::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	// An array constant reuses the literal's definition under the constant's own name and writes
	// it straight to file_scope_code. The empty return value then leaves just a line break in the
	// text of BufferRoot.
	if(value_expr->node_type_id == ArrayLiteralType)
	{
		params.file_scope_code += static_cast<const ArrayLiteral&>(*value_expr).openCLCDefinition(params, name);
		return std::string();
	}
	const std::string t = openCLTypeOf(*this, type(), params);
	return t + " __constant " + name + " = " + value_expr->emitOpenCLC(params) + ";";
}

//------------------------------------------------------------------------------------
// Function definitions
//------------------------------------------------------------------------------------
TypeRef FunctionDefinition::getCapturedVariablesStructType() const
{
	// Field i has the type of getCapturedVars()[i] and the name captured_var_i.
	// Variable::emitOpenCLC and the filling code in emitIterateOpenCLC rely on this numbering, so
	// the three have to change together. Each call builds a new type object, but its name comes
	// from the function's signature and is the same each time.
	std::vector<TypeRef> types;
	std::vector<std::string> names;
	const std::vector<Variable*> vars = getCapturedVars();
	for(size_t i = 0; i < vars.size(); ++i)
	{
		const TypeRef t = vars[i]->type();
		if(t.isNull())
			throw ExceptionWithPosition("Error: field type for captured var is null.", srcLocation());
		types.push_back(t);
		names.push_back("captured_var_" + dec((int64_t)i));
	}
	return new StructureType(makeSafeIdentifier(sig.toString()) + "_captured_var_struct", types, names);
}

std::string makeOpenCLCArgDecl(const EmitOpenCLCodeParams& params, const TypeRef& type, const std::string& name)
{
	const std::string n = mapOpenCLCVarName(params.reserved_words, name);
	// The type must not be null. An int n becomes "const int n"; a type passed by pointer gets its
	// address space in front and const on both sides of the type and star, so the function can
	// change neither the value pointed to nor the pointer.
	if(type->OpenCLPassByPointer())
		return "const " + type->address_space + " " + type->OpenCLCType(params) + "* const " + n;
	return "const " + type->OpenCLCType(params) + " " + n;
}

std::string FunctionDefinition::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	// Both checks come before anything is written to params, so a refused function leaves no
	// half-finished text there.
	if(body.isNull())
		throw ExceptionWithPosition("Internal error: function without a body has no OpenCL C definition.", srcLocation());
	const TypeRef return_type = returnType();
	if(return_type.isNull())
		throw ExceptionWithPosition("Interal error: return type was NULL.", srcLocation());

	std::string header = return_type->OpenCLCType(params) + " " + makeSafeIdentifier(sig.toString()) + "(";
	for(size_t i = 0; i < args.size(); ++i)
		header += (i > 0 ? ", " : "") + makeOpenCLCArgDecl(params, args[i].type, args[i].name);
	// The captured-variable structure is the last parameter, and the iterate loop passes it last
	// as well. It is declared for an anonymous function even if nothing is captured.
	if(is_anon_func)
		header += (args.empty() ? "" : ", ") + makeOpenCLCArgDecl(params, getCapturedVariablesStructType(), "cap_var_struct");
	header += ")";

	// The prototype stands above all function definitions, so functions and iterate loops can call
	// this one in whatever order the definitions are printed.
	params.file_scope_code += header + ";\n";

	std::string s = header + "\n{\n";
	params.statement_blocks.push_back(std::string());
	const std::string e = body->emitOpenCLC(params);
	// The depth is read before the pop, so a function printed with no other block open is indented
	// by 1. The body's statements come out above the return, whose expression may name variables
	// they declare.
	StringUtils::appendIndented(s, params.statement_blocks.back(), (int)params.statement_blocks.size());
	params.statement_blocks.pop_back();

	const TypeRef body_type = body->type();
	// The function returns a value, but a structure or tuple argument is a pointer, so returning
	// it needs the star. This is the rule of derefIfPointerArg.
	const bool deref = isDirectArgumentVariable(*body) && body_type.nonNull() && body_type->OpenCLPassByPointer();
	s += std::string("\treturn ") + (deref ? "*" : "") + e + ";\n}\n";
	return s;
}

//------------------------------------------------------------------------------------
// Calls
//------------------------------------------------------------------------------------
std::string makeOpenCLFunctionName(const FunctionSignature& sig)
{
	// This has to remain the same conversion that FunctionDefinition::emitOpenCLC and
	// emitIterateOpenCLC apply themselves, or calls would name functions that have no definition.
	return makeSafeIdentifier(sig.toString());
}

bool isOpenCLBuiltInFunction(const FunctionDefinition& def)
{
	static const char* const names[] = {
		"sign", "clamp", "acos", "acosh", "acospi", "asin", "asinh", "asinpi", "atan", "atan2", "atanh", "atanpi", "atan2pi", "cbrt", "ceil",
		"copysign", "cos", "cosh", "cospi", "erfc", "erf", "exp", "exp2", "exp10", "expm1", "fabs", "fdim", "floor", "fma", "fmax", "fmin",
		"fmod", "frexp", "hypot", "ilogb", "ldexp", "lgamma", "lgamma_r", "log", "log2", "log10", "log1p", "logb", "mad", "modf", "nan",
		"nextafter", "pow", "pown", "powr", "remainder", "remquo", "rint", "rootn", "round", "rsqrt", "sin", "sincos", "sinh", "sinpi",
		"sqrt", "tan", "tanh", "tanpi", "tgamma", "cross", "dot", "distance", "length", "normalize", "fast_distance", "fast_length",
		"fast_normalize"
	};
	// The name alone does not decide: a program's own length() of a structure is refused here and
	// keeps its signature-based name. A null parameter type is refused too, and with no parameters
	// the name decides.
	for(const TypeRef& t : def.sig.param_types)
		if(t.isNull() || !(t->type_id == Type::FloatType || t->type_id == Type::DoubleType || t->type_id == Type::IntegerType ||
			t->type_id == Type::VectorTypeType))
			return false;
	for(const char* n : names)
		if(def.sig.name == n)
			return true;
	return false;
}

namespace
{

const char* const ERR = "Error while emitting OpenCL C: ";

bool isRealType(const TypeRef& t) { return t.nonNull() && (t->type_id == Type::FloatType || t->type_id == Type::DoubleType); }

bool isRealVector(const TypeRef& t)
{
	// The type id is tested before the cast, and a null type gives false, so callers may pass the
	// type of an untyped node.
	return t.nonNull() && t->type_id == Type::VectorTypeType && isRealType(static_cast<const VectorType*>(t.getPointer())->elem_type);
}

bool isRealOrRealVector(const TypeRef& t) { return isRealType(t) || isRealVector(t); }

const IntLiteral* asIntLiteral(const ASTNode& node)
{
	return node.node_type_id == ASTNode::IntLiteralType ? static_cast<const IntLiteral*>(&node) : nullptr;
}

// "e" followed by one or more decimal digits.
bool isElementAccessorName(const std::string& name)
{
	// "e0" and "e12" pass, while a lone "e" and "exp" do not. How large the number may be is not
	// checked here.
	if(name.size() < 2 || name[0] != 'e')
		return false;
	for(size_t i = 1; i < name.size(); ++i)
		if(name[i] < '0' || name[i] > '9')
			return false;
	return true;
}

std::string typeText(const TypeRef& t) { return t.nonNull() ? t->toString() : std::string("<unknown>"); }

} // namespace

std::string FunctionExpression::emitOpenCLCForFunctionArg(EmitOpenCLCodeParams& params, const ASTNode& arg, const FunctionDefinition& target,
	const std::string& param_name) const
{
	// Gives one argument the form that makeOpenCLCArgDecl declares for its parameter. A type
	// passed by value needs nothing more than its text. A let variable has an address of its own,
	// but other expressions of a by-pointer type are stored in a temporary first, because & needs
	// an object to point to.
	const TypeRef t = arg.type();
	if(t.isNull() || !t->OpenCLPassByPointer())
		return arg.emitOpenCLC(params);

	const Variable* v = asVariable(arg);
	if(isDirectArgumentVariable(arg))
		return arg.emitOpenCLC(params); // already a pointer
	if(v && v->binding_type == Variable::LetVariable)
		return "&" + arg.emitOpenCLC(params);

	// Printing arg appends its own statements while decl is still being built, so they stand above
	// the declaration. With the counter at 0, a tuple literal passed as p gives a declaration
	// "p_arg_0 = tuple_1;" below the statements that fill tuple_1.
	const std::string temp = param_name + "_arg_" + dec(params.next_unique_id++);
	const std::string decl = t->OpenCLCType(params) + " " + temp + " = " + arg.emitOpenCLC(params) + ";\n";
	if(params.emit_comments)
		appendStatements(params, "// arg for " + target.sig.toString() + ":\n");
	appendStatements(params, decl);
	return "&" + temp;
}

std::string FunctionExpression::emitOpenCLC(EmitOpenCLCodeParams& params) const
{
	// Special forms are tried by name first, and the ordinary call comes last. A form whose
	// argument types do not fit, such as abs of an int, falls through to that call. The exception
	// for a null static_target_function sits late because the forms above it either do not read it
	// or test it themselves.
	const std::string& name = static_function_name;
	const std::vector<ASTNodeRef>& a = argument_expressions;

	if(name == "elem")
	{
		if(a.size() != 2)
			throw ExceptionWithPosition(std::string(ERR) + "elem() function with != 2 args.", srcLocation());
		const TypeRef c = a[0]->type();
		const int id = c.nonNull() ? c->type_id : -1;
		if(id == Type::VectorTypeType)
		{
			const IntLiteral* index = asIntLiteral(*a[1]);
			if(!index)
				throw ExceptionWithPosition(std::string(ERR) + "elem() function with 2nd arg that is not an Int literal.", srcLocation());
			// The cast turns a negative index into a huge one, so a single comparison refuses both
			// ends: -1 becomes 18446744073709551615. 15 is the last index that one hex digit can
			// name.
			if((uint64_t)index->value > 15)
				throw ExceptionWithPosition(std::string(ERR) + "elem() function has invalid index: " + dec(index->value), srcLocation());
			return a[0]->emitOpenCLC(params) + ".s" + StringUtils::intToHexChar((int)index->value);
		}
		if(id == Type::ArrayTypeType)
		{
			// The index is printed first, so the statements it needs stand above the assertion
			// that uses it. Index i and 4 elements give "sorvelAssert((i) >= 0 && (i) < 4);",
			// where the inner parentheses keep a compound index together.
			const std::string i = a[1]->emitOpenCLC(params);
			if(params.emit_bounds_asserts)
				appendStatements(params, "sorvelAssert((" + i + ") >= 0 && (" + i + ") < " +
					StringUtils::toString(static_cast<const ArrayType*>(c.getPointer())->num_elems) + ");\n");
			return a[0]->emitOpenCLC(params) + "[" + i + "]";
		}
		if(id == Type::TupleTypeType)
		{
			// The index becomes part of a field name, as in t.field_1, so it has to be known while
			// the text is generated. A tuple that is a direct argument is a pointer and takes the
			// arrow; a captured one is a plain member and takes the dot.
			const IntLiteral* index = asIntLiteral(*a[1]);
			if(!index)
				throw ExceptionWithPosition(std::string(ERR) + "elem(tuple, i) function with 2nd arg that is not an Int literal.", srcLocation());
			return a[0]->emitOpenCLC(params) + (isDirectArgumentVariable(*a[0]) ? "->field_" : ".field_") + dec(index->value);
		}
		throw ExceptionWithPosition(std::string(ERR) + "elem() function first arg has unsupported type " + typeText(c), srcLocation());
	}

	if(name == "shuffle")
	{
		if(a.size() != 2)
			throw ExceptionWithPosition(std::string(ERR) + "shuffle() function with != 2 args.", srcLocation());
		if(a[1]->node_type_id != VectorLiteralType)
			throw ExceptionWithPosition(std::string(ERR) + "shuffle() function with 2nd arg that is not a Vector literal.", srcLocation());
		// Each index adds one hex digit to a single component selector: the indices 2, 1, 0 on v
		// give "v.s210".
		std::string s = a[0]->emitOpenCLC(params) + ".s";
		for(const ASTNodeRef& e : static_cast<const VectorLiteral&>(*a[1]).elements)
		{
			const IntLiteral* index = asIntLiteral(*e);
			if(!index)
				throw ExceptionWithPosition(std::string(ERR) + "shuffle() function with 2nd arg that does not have an int literal in the vector literal.",
					srcLocation());
			try
			{
				// Out-of-range values of any width are refused by the digit conversion.
				const int64_t k = index->value;
				// The range is tested on the 64-bit value because a cast to int could drop high
				// bits and turn 4294967297 into 1. 16 has no single hex digit, so it makes the
				// conversion throw.
				s += StringUtils::intToHexChar((k < 0 || k > 15) ? 16 : (int)k);
			}
			catch(StringUtilsExcep& e)
			{
				throw ExceptionWithPosition("Error while emitting shuffle function: " + std::string(e.what()), srcLocation());
			}
		}
		return s;
	}

	if(isElementAccessorName(name) && !a.empty())
	{
		const TypeRef c = a[0]->type();
		// The type test leaves a function of the program that merely has such a name, say e1 of a
		// structure, on the ordinary call path.
		if(c.nonNull() && (c->type_id == Type::VectorTypeType || c->type_id == Type::ArrayTypeType))
		{
			try
			{
				// e2 gives ".s2" on a vector and "[2]" on an array. A failure in either conversion
				// is rethrown with the source position.
				const int n = StringUtils::stringToInt(name.substr(1));
				const std::string container = a[0]->emitOpenCLC(params);
				if(c->type_id == Type::VectorTypeType)
					return container + ".s" + StringUtils::intToHexChar(n);
				return container + "[" + dec(n) + "]";
			}
			catch(StringUtilsExcep&)
			{
				throw ExceptionWithPosition(std::string(ERR) + "invalid eN() function '" + name + "'.", srcLocation());
			}
		}
	}

	// Field access is recognised by the implementation's type, since a field can have nearly any
	// name. A null implementation makes the cast yield null and falls through.
	if(static_target_function && dynamic_cast<const GetField*>(static_target_function->built_in_func_impl.getPointer()))
	{
		if(a.size() != 1)
			throw ExceptionWithPosition(std::string(ERR) + "get field function with != 1 args.", srcLocation());
		return a[0]->emitOpenCLC(params) + (isDirectArgumentVariable(*a[0]) ? "->" : ".") + name;
	}

	if(name == "inBounds")
	{
		if(a.size() != 2)
			throw ExceptionWithPosition(std::string(ERR) + "inBounds function with != 2 args.", srcLocation());
		const TypeRef c = a[0]->type();
		uint64_t n;
		if(c.nonNull() && c->type_id == Type::VectorTypeType)
			n = static_cast<const VectorType*>(c.getPointer())->num;
		else if(c.nonNull() && c->type_id == Type::ArrayTypeType)
			n = static_cast<const ArrayType*>(c.getPointer())->num_elems;
		else
			throw ExceptionWithPosition(std::string(ERR) + "inBounds arg 1 type must be vector array.", srcLocation());
		const std::string i1 = a[1]->emitOpenCLC(params);
		const std::string i2 = a[1]->emitOpenCLC(params);
		// Index i and a vector of 4 components give "((i >= 0) && (i < 4))". The size comes from
		// the type, so the container is not printed at all.
		return "((" + i2 + " >= 0) && (" + i1 + " < " + StringUtils::toString(n) + "))";
	}

	if(name == "abs" && a.size() == 1 && isRealOrRealVector(a[0]->type()))
		return "fabs(" + a[0]->emitOpenCLC(params) + ")";

	// Integer arguments fall through and, as min and max are not in the list of
	// isOpenCLBuiltInFunction, are called by their signature-based name. The second argument is
	// printed first, so its statements and temporary numbers come before those of the first.
	if((name == "min" || name == "max") && a.size() == 2 && isRealOrRealVector(a[0]->type()))
	{
		const std::string second = a[1]->emitOpenCLC(params);
		const std::string first = a[0]->emitOpenCLC(params);
		return (name == "min" ? "fmin(" : "fmax(") + first + ", " + second + ")";
	}

	if(name == "cross" && a.size() == 2 && isRealVector(a[0]->type()))
	{
		const std::string second = a[1]->emitOpenCLC(params);
		const std::string first = a[0]->emitOpenCLC(params);
		return "cross(" + first + ", " + second + ")";
	}

	if(name == "length" && a.size() == 1 && isRealVector(a[0]->type()))
		return "length(" + a[0]->emitOpenCLC(params) + ")";

	if(name == "iterate" && static_target_function && static_target_function->built_in_func_impl.nonNull())
	{
		// OpenCL C has no function pointers, so f must be known while the text is generated:
		// either a variable bound to a global function, whose bound_function must be set, or an
		// anonymous function written in place.
		const bool global_function = !a.empty() && asVariable(*a[0]) && asVariable(*a[0])->binding_type == Variable::GlobalFunctionVariable;
		const bool anon_function = !a.empty() && a[0]->node_type_id == FunctionDefinitionType;
		if(!global_function && !anon_function)
			throw ExceptionWithPosition(std::string(ERR) + "First arg to iterate must be a constant reference to a globally defined function.",
				srcLocation());
		const IterateBuiltInFunc* impl = dynamic_cast<const IterateBuiltInFunc*>(static_target_function->built_in_func_impl.getPointer());
		if(impl)
		{
			const FunctionDefinition& func = global_function ? *asVariable(*a[0])->bound_function : static_cast<const FunctionDefinition&>(*a[0]);
			return emitIterateOpenCLC(params, *impl, func);
		}
	}

	if(!static_target_function)
		throw BaseException("static_target_function was NULL in FunctionExpression::emitOpenCLC(), static_function_name: '" + name + "'.");

	const FunctionDefinition& target = *static_target_function;
	// A listed built-in is called by its plain OpenCL C name, other functions by the name their
	// definition gets. Arguments are printed from left to right, so their temporaries are declared
	// in that order.
	std::string s = (isOpenCLBuiltInFunction(target) ? target.sig.name : makeOpenCLFunctionName(target.sig)) + "(";
	for(size_t i = 0; i < a.size(); ++i)
	{
		const std::string param_name = i < target.args.size() ? target.args[i].name : std::string("arg");
		s += (i > 0 ? ", " : "") + emitOpenCLCForFunctionArg(params, *a[i], target, param_name);
	}
	return s + ")";
}

// A call of iterate(f, initial_state, invariant data...) as a call of a loop function of its
// own, "iterate_N", written to the file-scope functions. An anonymous f gets its captured
// variables in a structure filled just before the call.
std::string FunctionExpression::emitIterateOpenCLC(EmitOpenCLCodeParams& params, const IterateBuiltInFunc& impl, const FunctionDefinition& func) const
{
	// argument_expressions must hold f, the initial state and then one expression for each entry
	// of invariant_data_types. f returns a tuple: field_0 is the next state, and field_1 is false
	// when the loop should end.
	const std::vector<ASTNodeRef>& a = argument_expressions;
	const TypeRef result_type = func.returnType();
	if(result_type.isNull())
		throw ExceptionWithPosition(std::string(ERR) + "iterate function has no result type.", srcLocation());
	if(result_type->type_id == Type::TupleTypeType)
		params.used_tuple_types.insert(result_type);
	const std::string S = impl.state_type->OpenCLCType(params);
	const std::string R = result_type->OpenCLCType(params);
	const std::string N = dec(params.next_unique_id++);
	const std::string F = makeSafeIdentifier(func.sig.toString());
	const bool by_pointer = impl.state_type->OpenCLPassByPointer();
	// A by-pointer state is copied from "*initial_state" and handed to f as "&state"; for other
	// types both prefixes are empty. The loop works on a copy because its parameter is const.
	const std::string P = by_pointer ? "&" : "";
	const std::string D = by_pointer ? "*" : "";
	const size_t n = impl.invariant_data_types.size();
	const bool anon = func.is_anon_func;

	std::string loop = S + " iterate_" + N + "(" + makeOpenCLCArgDecl(params, impl.state_type, "initial_state");
	for(size_t i = 0; i < n; ++i)
		loop += ", " + makeOpenCLCArgDecl(params, impl.invariant_data_types[i], "LoopInvariantData" + dec((int64_t)i));
	if(anon)
		loop += ", " + makeOpenCLCArgDecl(params, func.getCapturedVariablesStructType(), "cap_var_struct");
	loop += ")\n{\n\t" + S + " state = " + D + "initial_state;\n\tint iteration = 0;\n\twhile(1)\n\t{\n";
	// The order must match the parameters of f: state, iteration, invariant data, then the
	// captured variables. The loop's own parameters are declared in the form f expects, so their
	// bare names are passed on.
	loop += "\t\t" + R + " res = " + F + "(" + P + "state, iteration";
	for(size_t i = 0; i < n; ++i)
		loop += ", LoopInvariantData" + dec((int64_t)i);
	if(anon)
		loop += ", cap_var_struct";
	loop += ");\n\t\tif(res.field_1 == false)\n\t\t\treturn res.field_0;\n\t\titeration++;\n";
	// The machine's iteration limit: the state reached is the result.
	loop += "\t\tif(iteration >= " + dec((int64_t)std::min<uint64_t>(std::max<uint64_t>(params.max_iterate_iterations, 1), 2147483647)) +
		")\n\t\t\treturn res.field_0;\n";
	loop += "\t\tstate = res.field_0;\n\t}\n}\n";
	params.file_scope_func_defs += loop;

	if(anon)
	{
		// These statements run at the place of the call, so the structure holds the values the
		// variables have there. Field k takes getCapturedVars()[k], and an argument passed by
		// pointer is dereferenced because the fields hold values.
		std::string fill = func.getCapturedVariablesStructType()->OpenCLCType(params) + " captured_vars_" + N + ";\n";
		const std::vector<Variable*> vars = func.getCapturedVars();
		for(size_t k = 0; k < vars.size(); ++k)
		{
			const TypeRef vt = vars[k]->type();
			const bool deref = vars[k]->binding_type == Variable::ArgumentVariable && vt.nonNull() && vt->OpenCLPassByPointer();
			fill += "captured_vars_" + N + ".captured_var_" + dec((int64_t)k) + " = " + (deref ? "*" : "") + mapOpenCLCVarName(params.reserved_words, vars[k]->name) + ";\n";
		}
		if(params.statement_blocks.empty())
			throw ExceptionWithPosition(std::string(ERR) + "iterate with an anonymous function outside a function body.", srcLocation());
		params.statement_blocks.back() += fill + "\n";
	}

	const auto param_name = [&](size_t i) { return i < func.args.size() ? func.args[i].name : std::string("arg"); };
	std::string call = "iterate_" + N + "(" + emitOpenCLCForFunctionArg(params, *a[1], func, param_name(0));
	// Invariant i belongs to parameter 2 + i of f, since parameter 1 is the iteration count that
	// the loop supplies. The same 2 + i is its place among the argument expressions, behind f and
	// the initial state.
	for(size_t i = 0; i < n; ++i)
		call += ", " + emitOpenCLCForFunctionArg(params, *a[2 + i], func, param_name(2 + i));
	if(anon)
		call += ", &captured_vars_" + N;
	return call + ")";
}

} // namespace Sorvel
