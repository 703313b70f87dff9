// The whole program as OpenCL C: type definitions, constructors, support functions for the
// built-ins whose OpenCL form is a call, and the program's own definitions.

#include "sorvel/VirtualMachine.h"

#include "sorvel/BaseException.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/OpenCLEmit.h"
#include <set>

namespace Sorvel
{

namespace
{

// The text ends in a newline, so it can be put straight in front of a function definition. One
// output can hold it three times: before the basic print functions, the double one and the
// assertion function.
const char* const PRINTF_DISABLED_NOTE = "// NOTE: printf calls have been disabled as emit_opencl_printf_calls vm arg is false.\n";

// dot1 .. dotN of one element type on 2- and 4-vectors, and the whole-vector comparisons on
// 2-, 4- and 8-vectors. Names are the sanitised built-in signatures.
std::string vectorFunctions(const std::string& t)
{
	std::string s;
	// The parts must join to exactly the name that emitted calls use. For float, "dot1_" + v2 +
	// "__" + v2 + "_(" gives dot1_vector_float__2___vector_float__2__( with three underscores in
	// the middle and two at the end.
	const std::string v2 = "vector_" + t + "__2_", v4 = "vector_" + t + "__4_";
	s += t + " dot1_" + v2 + "__" + v2 + "_(" + t + "2 a, " + t + "2 b) { return a.x * b.x; }\n";
	s += t + " dot2_" + v2 + "__" + v2 + "_(" + t + "2 a, " + t + "2 b) { return a.x * b.x + a.y * b.y; }\n";
	s += t + " dot1_" + v4 + "__" + v4 + "_(" + t + "4 a, " + t + "4 b) { return a.x * b.x; }\n";
	s += t + " dot2_" + v4 + "__" + v4 + "_(" + t + "4 a, " + t + "4 b) { return a.x * b.x + a.y * b.y; }\n";
	s += t + " dot3_" + v4 + "__" + v4 + "_(" + t + "4 a, " + t + "4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }\n";
	s += t + " dot4_" + v4 + "__" + v4 + "_(" + t + "4 a, " + t + "4 b) { return dot(a, b); }\n";
	for(const char* n : { "2", "4", "8" })
	{
		const std::string v = "vector_" + t + "__" + n + "_", vt = t + n;
		// On vectors == compares component by component, and all() reduces that to one bool. A NaN
		// component makes the vectors unequal, even when a vector is compared with itself.
		s += "bool __compare_equal_" + v + "__" + v + "_(" + vt + " a, " + vt + " b) { return all(a == b); }\n";
	}
	for(const char* n : { "2", "4", "8" })
	{
		const std::string v = "vector_" + t + "__" + n + "_", vt = t + n;
		// any() over != is the exact opposite of the function above, NaN included: one NaN
		// component is enough to give true.
		s += "bool __compare_not_equal_" + v + "__" + v + "_(" + vt + " a, " + vt + " b) { return any(a != b); }\n";
	}
	return s;
}

// Floored remainder, the same as the native run-time's: the result is 0 or has the sign of
// y; a negative divisor mirrors a positive one (mod(x, y) = -mod(-x, -y)); a NaN x and a
// result that rounds up to the divisor give 0.
std::string realModFunction(const std::string& t, const std::string& zero)
{
	// For mod(-5.5, 2) the else branch gives 2 - fmod(5.5, 2) = 0.5, and mod(5.5, -2) mirrors it
	// to -0.5. For mod(-4, 2), r is 2 - 0 = 2, which is not below b, so it becomes 0. A NaN x
	// fails both comparisons and ends at 0 the same way. The last test for zero keeps a negative
	// divisor from returning -0.
	return t + " mod_" + t + "__" + t + "_(" + t + " x, " + t + " y) { "
		"const bool neg = y < " + zero + "; const " + t + " a = neg ? -x : x; const " + t + " b = neg ? -y : y; " +
		t + " r; if(a >= " + zero + ") r = fmod(a, b); else { r = b - fmod(-a, b); r = (r < b) ? r : " + zero + "; } "
		"return neg ? ((r == " + zero + ") ? " + zero + " : -r) : r; }\n";
}

std::string supportCode(const VMArgs& args)
{
	std::string s = "// Sorvel built-in functions \n";
	s += "float toFloat_int_(int x) { return (float)x; }\n";
	s += "float toFloat_uint_(uint x) { return (float)x; }\n";
	// Saturating, NaN gives 0: the same as native code and the interpreter.
	s += "int truncateToInt_float_(float x) { return convert_int_sat(x); }\n";
	// Without a rounding suffix these conversions round toward zero, so -2.7 gives -2 in each
	// lane.
	s += "int8 truncateToInt_vector_float__8__(float8 v) { return convert_int8_sat(v); }\n";
	s += "long toInt_opaque_(void* p) { return (long)p; }\n";
	// The cast keeps the low 32 bits, so 4294967296 + 5 comes out as 5.
	s += "int toInt32_int64_(long x) { return (int)x; }\n";
	s += "long toInt64_int_(int x) { return (long)x; }\n";
	s += "bool isFinite_float_(float x) { return isfinite(x); }\n";
	s += "bool isNaN_float_(float x) { return isnan(x); }\n";
	s += "bool isNAN_float_(float x) { return isnan(x); }\n";
	s += realModFunction("float", "0.0f");
	// y = 0 and INT_MIN % -1 are undefined in C; the native run-time gives 0 for both.
	s += "int mod_int__int_(int x, int y) { if(y == 0 || y == -1) return 0; const int r = x % y; "
		"return (r != 0 && ((r < 0) != (y < 0))) ? r + y : r; }\n";
	// Unlike mod, fmod keeps the sign of x: -5.5 and 2 give -1.5 here and 0.5 from mod.
	s += "float _frem__float__float_(float x, float y) { return fmod(x, y); }\n";
	// The type of nan's argument picks the overload: uint gives a float NaN, ulong a double one.
	s += "float floatNaN__() { return nan((uint)0); }\n";
	s += vectorFunctions("float");

	if(args.emit_opencl_printf_calls)
	{
		// The doubled backslashes leave \n as an escape inside the OpenCL source instead of
		// breaking its string. The print functions hand their argument back, so a print call can
		// stand inside a larger expression.
		s += "float print_bool_(bool x) { if(x) printf((__constant char*)\"true\\n\"); else printf((__constant char*)\"false\\n\"); return x; }\n";
		s += "float print_float_(float x) { printf((__constant char*)\"%1.7f\\n\", x); return x; }\n";
		s += "int print_int_(int x) { printf((__constant char*)\"%i\\n\", x); return x; }\n";
	}
	else
	{
		// The names and signatures stay the same without printf, so program code that prints still
		// compiles and gets the same values.
		s += PRINTF_DISABLED_NOTE;
		s += "float print_bool_(bool x) { return x; }\n";
		s += "float print_float_(float x) { return x; }\n";
		s += "int print_int_(int x) { return x; }\n";
	}

	// Text that mentions double appears only under this option, because a device without double
	// support would refuse to build it.
	if(args.opencl_double_support)
	{
		s += "double toDouble_int_(int x) { return (double)x; }\n";
		s += "double toDouble_uint_(uint x) { return (double)x; }\n";
		s += "int truncateToInt_double_(double x) { return convert_int_sat(x); }\n";
		s += "int8 truncateToInt_vector_double__8__(double8 v) { return convert_int8_sat(v); }\n";
		s += realModFunction("double", "0.0");
		s += "double _frem__double__double_(double x, double y) { return fmod(x, y); }\n";
		s += "bool isFinite_double_(double x) { return isfinite(x); }\n";
		s += "bool isNaN_double_(double x) { return isnan(x); }\n";
		s += "bool isNAN_double_(double x) { return isnan(x); }\n";
		s += "double doubleNaN__() { return nan((ulong)0); }\n";
		s += vectorFunctions("double");
		if(args.emit_opencl_printf_calls)
			s += "double print_double_(double x) { printf((__constant char*)\"%f\\n\", x); return x; }\n";
		else
			s += std::string(PRINTF_DISABLED_NOTE) + "double print_double_(double x) { return x; }\n";
	}

	if(args.emit_bounds_asserts)
	{
		// This has to be a macro: #expr, __FILE__ and __LINE__ then describe the place of the
		// assertion, where a plain function would report its own line. The function it calls is
		// defined below it, which is fine because a macro is expanded at its use.
		s += "#define sorvelAssert(expr) doSorvelAssert((expr), #expr, __FILE__, __LINE__)\n";
		if(args.emit_opencl_printf_calls)
			s += "inline void doSorvelAssert(bool val, __constant char* message, __constant char* file, unsigned int line) { "
				"if(!val) printf((__constant char*)\"!!! sorvel assert failed: %s, file %s, line %i\\n\", message, file, line); }\n";
		else
			s += std::string(PRINTF_DISABLED_NOTE) + "inline void doSorvelAssert(bool val, __constant char* message, __constant char* file, unsigned int line) { }\n";
	}

	// The type of real picks one of two forms. When real is double but the device has no doubles,
	// neither is written, and toReal_int_ and realNaN__ do not exist in the output.
	if(!args.real_is_double)
	{
		s += "float toReal_int_(int x) { return (float)x; }\n";
		s += "float realNaN__() { return nan((uint)0); }\n";
	}
	else if(args.opencl_double_support)
	{
		s += "double toReal_int_(int x) { return (double)x; }\n";
		s += "double realNaN__() { return nan((ulong)0); }\n";
	}

	s += "// End Sorvel built-in functions\n";
	return s;
}

// A null type counts as not a tuple, so callers can pass one without a check of their own.
bool isTuple(const TypeRef& t) { return t.nonNull() && t->type_id == Type::TupleTypeType; }

} // namespace

// Emission errors pass straight through to the caller. The texts are gathered in locals and
// returned at the end, so a failed call yields no partial result.
OpenCLProgramText VirtualMachine::buildOpenCLCode(const std::vector<TypeRef>& extra_tuple_types) const
{
	EmitOpenCLCodeParams params;
	params.emit_comments = args.emit_comments;
	params.emit_bounds_asserts = args.emit_bounds_asserts;
	params.max_iterate_iterations = args.max_iterate_iterations;

	// The code is printed first: printing fills the used tuple types and file-scope texts.
	std::string top_level;
	for(const ASTNodeRef& node : linker.top_level_defs)
	{
		if(node->node_type_id == ASTNode::FunctionDefinitionType)
		{
			const FunctionDefinition& def = static_cast<const FunctionDefinition&>(*node);
			// An external function gets no text, generic functions and functions with a built-in
			// implementation are skipped, and what remains is printed as a definition followed by
			// a blank line.
			if(def.external_function.nonNull())
			{
				// Defined by the caller's OpenCL code; only its tuple types are needed here.
				for(const TypeRef& t : def.sig.param_types)
					if(isTuple(t))
						params.used_tuple_types.insert(t);
				const TypeRef r = def.returnType();
				if(isTuple(r))
					params.used_tuple_types.insert(r);
			}
			else if(!def.isGenericFunction() && def.built_in_func_impl.isNull())
				top_level += def.emitOpenCLC(params) + "\n";
		}
		else if(node->node_type_id == ASTNode::NamedConstantType)
			top_level += node->emitOpenCLC(params) + "\n";
	}
	for(const FunctionDefinitionRef& def : linker.anon_functions_to_codegen)
		top_level += def->emitOpenCLC(params) + "\n";

	// The typedef heading depends on emit_comments, while the constructor heading below is written
	// in either case.
	std::string defs = params.emit_comments ? "// OpenCL structure definitions for Sorvel structs and tuples, from VirtualMachine::buildOpenCLCode()\n" : "";
	std::string constructors = "// Constructor OpenCL code, from VirtualMachine::buildOpenCLCode()\n";

	// A tuple's typedef and its constructor are tracked apart: a tuple first written as a
	// structure field has a typedef but still needs a constructor when code uses it.
	std::set<TypeRef, TypeRefLessThan> typedef_written, constructor_written;

	// A tuple used as a field must have its typedef before the structure's, since C needs the
	// complete type of a by-value member. insert().second is true on the first insertion only, so
	// a tuple shared by two structures is defined once.
	for(const StructureTypeRef& st : structure_types)
	{
		for(const TypeRef& field : st->component_types)
			if(isTuple(field) && typedef_written.insert(field).second)
				defs += static_cast<const TupleType&>(*field).getOpenCLCDefinition(params, params.emit_comments);
		defs += st->getOpenCLCDefinition(params);
		constructors += st->getOpenCLCConstructor(params, params.emit_comments);
	}

	// Captured-variable structures get a typedef but no constructor text.
	for(const FunctionDefinitionRef& def : linker.anon_functions_to_codegen)
		defs += static_cast<const StructureType&>(*def->getCapturedVariablesStructType()).getOpenCLCDefinition(params);

	const auto writeTuple = [&](const TypeRef& t) {
		const TupleType& tuple = static_cast<const TupleType&>(*t);
		if(typedef_written.insert(t).second)
			defs += tuple.getOpenCLCDefinition(params, params.emit_comments);
		if(constructor_written.insert(t).second)
			constructors += tuple.getOpenCLCConstructor(params, params.emit_comments);
	};
	// The set iterates in its sorted order, so the text does not depend on the order in which the
	// code first used the tuples.
	for(const TypeRef& t : params.used_tuple_types)
		writeTuple(t);
	for(const TypeRef& t : extra_tuple_types)
	{
		// The check must come before writeTuple, which casts to TupleType without testing the
		// type.
		if(!isTuple(t))
			throw BaseException("Extra tuple type for OpenCL C output is not a tuple: " + (t.nonNull() ? t->toString() : std::string("null")));
		writeTuple(t);
	}

	// The order of the parts carries the C rules: constructors and support functions come before
	// their callers, and file_scope_code holds prototypes and constants that the definitions after
	// it refer to. type_defs_text is kept apart and has to be placed before code_text when the two
	// are compiled.
	OpenCLProgramText result;
	result.type_defs_text = defs;
	result.code_text = "\n// Constructor code:\n " + constructors + "\n// Built-in func code:\n" + supportCode(args) +
		"\n// File-scope code:\n" + params.file_scope_code + "\n// File-scope func defs:\n" + params.file_scope_func_defs +
		"\n// Top level defs:\n" + top_level;
	return result;
}

} // namespace Sorvel
