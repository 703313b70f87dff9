#include "sorvel/LangParser.h"

#include "sorvel/AggregateLiterals.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/IfExpression.h"
#include "sorvel/Lexer.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/OperatorNodes.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>
#include <chrono>
#include <random>
#include <sstream>

using namespace Sorvel;

namespace
{

struct ParseOptions
{
	bool double_literals = false;
	bool real_is_double = false;
	bool check_structures = false;
};

// Keeps the buffer alive with the tree, since nodes point into it uncounted.
struct Parsed
{
	SourceBufferRef buffer;
	BufferRootRef root;
	std::map<std::string, StructureTypeRef> structure_types;
	std::vector<StructureTypeRef> new_structure_types;
	int order_num = 0;
};

std::unique_ptr<Parsed> parse(const std::string& text, const ParseOptions& options = ParseOptions())
{
	std::unique_ptr<Parsed> p(new Parsed());
	p->buffer = new SourceBuffer("buf", text);
	std::vector<TokenBaseRef> tokens;
	Lexer::tokenise(p->buffer, tokens);
	LangParser parser(options.double_literals, options.real_is_double);
	p->root = parser.parseSourceBuffer(tokens, p->buffer, options.check_structures, p->structure_types, p->new_structure_types, p->order_num);
	return p;
}

const FunctionDefinition& onlyFunction(const Parsed& p)
{
	EXPECT_EQ(p.root->top_level_defs.size(), 1u);
	return *p.root->top_level_defs.at(0).downcastToPtr<FunctionDefinition>();
}

// The source text of the body of "def f() : <expr>".
std::string exprSource(const std::string& expr, const ParseOptions& options = ParseOptions())
{
	std::unique_ptr<Parsed> p = parse("def f() : " + expr, options);
	return onlyFunction(*p).body->toSourceString(1);
}

// The error of parsing text: message, character index and the exception kind.
struct ParseError
{
	std::string message;
	uint64_t pos = 0;
	bool is_parser_excep = false;
	std::string with_position;
};

ParseError parseError(const std::string& text, const ParseOptions& options = ParseOptions())
{
	ParseError err;
	try
	{
		parse(text, options);
		err.message = "<no error>";
	}
	catch(LangParserExcep& e)
	{
		err.message = e.what();
		err.pos = e.location.pos;
		err.is_parser_excep = true;
		err.with_position = e.messageWithPosition();
	}
	catch(ExceptionWithPosition& e)
	{
		err.message = e.what();
		err.pos = e.location.pos;
		err.with_position = e.messageWithPosition();
	}
	return err;
}

// A debug dump without node addresses, for comparing trees.
std::string treeDump(const Parsed& p)
{
	std::ostringstream s;
	p.root->print(0, s);
	return TestUtils::maskAddresses(s.str());
}

} // namespace

TEST(LangParser, ExpressionsPrintBackAsSource)
{
	const std::pair<const char*, const char*> cases[] = {
		// Precedence and associativity
		{ "a || b && c", "((a || b) && c)" },
		{ "x & y == 0", "(x & (y == 0))" },
		{ "x | y ^ z & w", "(((x | y) ^ z) & w)" },
		{ "1 + 2 << 3", "((1 + 2) << 3)" },
		{ "a - b * c / d", "(a - ((b * c) / d))" },
		{ "a - b - c", "((a - b) - c)" },
		{ "a >= b", "(a >= b)" },
		{ "a != b", "(a != b)" },
		{ "!a == b", "(!a == b)" },
		{ "-x.y", "-y(x)" },
		{ "- -x", "--x" },
		{ "c ? a : d ? e : f", "if c then a else if d then e else f" },
		// Calls, subscripts, field access
		{ "f()", "f()" },
		{ "f(a, b + 1)", "f(a, (b + 1))" },
		{ "f(a)(b)", "(f(a))(b)" },
		{ "x[i]", "elem(x, i)" },
		{ "x[i][j]", "elem(elem(x, i), j)" },
		{ "a.b.c", "c(b(a))" },
		// If forms
		{ "if(c, 1, 2)", "if c then 1 else 2" },
		{ "if c then 1 else 2", "if c then 1 else 2" },
		{ "if c 1 else 2", "if c then 1 else 2" },
		{ "if (c) then 1 else 2", "if c then 1 else 2" },
		{ "if (x) + 1 > 2 then 1 else 2", "if ((x + 1) > 2) then 1 else 2" },
		{ "(if c then 1 else 2) + 3", "((if c then 1 else 2) + 3)" },
		{ "3 + if c then 1 else 2", "(3 + if c then 1 else 2)" },
		// Parentheses and bracket literals
		{ "(x)", "x" },
		{ "(x, y)", "[x, y]t" },
		{ "[1, 2, 3]a", "[1, 2, 3]a" },
		{ "[1, 2, 3,]a", "[1, 2, 3]a" },
		{ "[0]a16", "[0]a16" },
		{ "[1.0, 2.0, 3.0]v", "[1.f, 2.f, 3.f]v" },
		{ "[1.0]v8", "[1.f]v8" },
		{ "[1, x]t", "[1, x]t" },
		{ "[1]t7", "[1]t" },
		{ "[x]va3", "[x]va3" },
		{ "[x, y]va", "[x, y]va" },
		// Literals
		{ "1.5", "1.5f" },
		{ "0.1f", "0.1f" },
		{ "2.5F", "2.5f" },
		{ "-5 + 5u + 5i64 + 7u16", "(((-5 + 5u) + 5i64) + 7u16)" },
		{ "0xFFFFFFFFFFFFFFFFu64", "-1u64" },
		{ "true && false", "(true && false)" },
		{ "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\"" },
		{ "'\\u{E9}'", "'\\u{E9}'" },
		{ "'\\\\'", "'\\\\'" },
		// Anonymous functions
		{ "\\(int x) : x + 1", "\\(int x) : (x + 1)" },
		{ "\\(int x) int -> x", "\\(int x) int : x" },
		{ "g(\\(real x) : x, 2)", "g(\\(float x) : x, 2)" },
		// Let blocks nest to the right
		{ "let a = 1 b = 2 in a + b", "\n\tlet\n\t\ta = 1\n\t\tb = 2\n\tin\n\t\t(a + b)" },
		{ "let real x = 1 in x", "\n\tlet\n\t\tfloat x = 1\n\tin\n\t\tx" },
		{ "let a, b = t in a", "\n\tlet\n\t\ta, b = t\n\tin\n\t\ta" },
		{ "let in 1", "\n\tlet\n\tin\n\t\t1" },
	};
	for(const auto& c : cases)
	{
		try
		{
			EXPECT_EQ(exprSource(c.first), c.second) << "input: " << c.first;
		}
		catch(BaseException& e)
		{
			ADD_FAILURE() << "input: " << c.first << ": " << e.messageWithPosition();
		}
	}
}

TEST(LangParser, RealLiteralsFollowTheParserSetting)
{
	ParseOptions doubles;
	doubles.double_literals = true;
	EXPECT_EQ(exprSource("1.5", doubles), "1.5");
	EXPECT_EQ(exprSource("1.5f", doubles), "1.5f");

	std::unique_ptr<Parsed> p = parse("def f() : 0.1f");
	const FloatLiteral* lit = onlyFunction(*p).body.downcastToPtr<FloatLiteral>();
	ASSERT_EQ(lit->node_type_id, ASTNode::FloatLiteralType);
	EXPECT_EQ(lit->value, 0.1f);
}

TEST(LangParser, TopLevelDefinitions)
{
	const std::pair<const char*, const char*> cases[] = {
		{ "", "" },
		{ "def f() : 1", "def f() : 1\n\n" },
		{ "def f(int x,) int : x", "def f(int x) int : x\n\n" },
		{ "def f<T, U>(T x, U y) !noinline : x", "def f<T, U>(T x, U y) !noinline : x\n\n" },
		{ "def f() !opencl_noinline : 1", "def f() !opencl_noinline : 1\n\n" },
		{ "N = 3 int M = 4", "N = 3\n\nint M = 4\n\n" },
		{ "def g(tuple<int, bool> t, array<real, 4> a, function<real, int> h) : t",
			"def g(tuple<int, bool> t, array<float, 4> a, function<float, int> h) : t\n\n" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(parse(c.first)->root->toSourceString(0), c.second) << "input: " << c.first;
}

TEST(LangParser, OrderNumbersAndDefinitionFlags)
{
	std::unique_ptr<Parsed> p(new Parsed());
	p->order_num = 10;
	p->buffer = new SourceBuffer("buf", "def f<T>(T x) !noinline : x  N = 1  def g() : \\(int a) : a");
	std::vector<TokenBaseRef> tokens;
	Lexer::tokenise(p->buffer, tokens);
	LangParser parser(false, false);
	p->root = parser.parseSourceBuffer(tokens, p->buffer, false, p->structure_types, p->new_structure_types, p->order_num);

	ASSERT_EQ(p->root->top_level_defs.size(), 3u);
	const FunctionDefinition* f = p->root->top_level_defs[0].downcastToPtr<FunctionDefinition>();
	EXPECT_EQ(f->order_num, 10);
	EXPECT_TRUE(f->noinline);
	EXPECT_FALSE(f->opencl_noinline);
	ASSERT_EQ(f->generic_type_param_names.size(), 1u);
	EXPECT_EQ(f->args[0].type->type_id, Type::GenericTypeType);
	EXPECT_EQ(p->root->top_level_defs[1].downcastToPtr<NamedConstant>()->order_num, 11);

	const FunctionDefinition* g = p->root->top_level_defs[2].downcastToPtr<FunctionDefinition>();
	EXPECT_EQ(g->order_num, 12);
	ASSERT_EQ(g->body->node_type_id, ASTNode::FunctionDefinitionType);
	const FunctionDefinition* anon = g->body.downcastToPtr<FunctionDefinition>();
	EXPECT_TRUE(anon->is_anon_func);
	EXPECT_EQ(anon->sig.name, "anon_func_22"); // named after the token after the backslash
	EXPECT_EQ(p->order_num, 13);
}

TEST(LangParser, StructureDefinitionAddsConstructorAndGetters)
{
	std::unique_ptr<Parsed> p = parse("struct P { real x, real y } def f(P p) : p.x");
	ASSERT_EQ(p->new_structure_types.size(), 1u);
	ASSERT_EQ(p->structure_types.count("P"), 1u);
	ASSERT_EQ(p->root->top_level_defs.size(), 4u);

	const char* const expected_sigs[] = { "P(float, float)", "x(P)", "y(P)", "f(P)" };
	for(size_t k = 0; k < 4; ++k)
		EXPECT_EQ(p->root->top_level_defs[k].downcastToPtr<FunctionDefinition>()->sig.toString(), expected_sigs[k]);
	const FunctionDefinition* ctor = p->root->top_level_defs[0].downcastToPtr<FunctionDefinition>();
	EXPECT_TRUE(ctor->body.isNull());
	EXPECT_TRUE(ctor->built_in_func_impl.nonNull());
	EXPECT_EQ(ctor->location.char_index, 4000000000u);
	EXPECT_EQ(ctor->order_num, 0);
	EXPECT_EQ(p->root->top_level_defs[2].downcastToPtr<FunctionDefinition>()->order_num, 0);
	EXPECT_EQ(p->root->top_level_defs[3].downcastToPtr<FunctionDefinition>()->order_num, 1);
	// The parameter type is the shared structure from the table.
	EXPECT_EQ(p->root->top_level_defs[3].downcastToPtr<FunctionDefinition>()->args[0].type.getPointer(), p->structure_types["P"].getPointer());
	// Built-in definitions have no source form but keep their separating line.
	EXPECT_EQ(p->root->toSourceString(0), "\n\n\ndef f(P p) : x(p)\n\n");
	EXPECT_EQ(p->structure_types["P"]->definitionString(), "struct P\n{\n\tfloat x,\n\tfloat y\n}\n");

	std::unique_ptr<Parsed> empty = parse("struct S {}");
	EXPECT_EQ(empty->root->top_level_defs.size(), 1u);
}

TEST(LangParser, TypeExpressions)
{
	ParseOptions real_double;
	real_double.real_is_double = true;
	const std::pair<const char*, const char*> cases[] = {
		{ "real", "float" },
		{ "int32", "int" },
		{ "uint", "uint" },
		{ "uint16", "uint16" },
		{ "int64", "int64" },
		{ "string", "string" },
		{ "char", "char" },
		{ "voidptr", "opaque" },
		{ "__constant opaque", "__constant opaque" },
		{ "global int", "int" },
		{ "global array<int, 3>", "global array<int, 3>" },
		{ "int || real || bool", "int | float | bool" },
		{ "map<int, real || int>", "map<int, float | int>" },
		{ "vector<real, 127>", "vector<float, 127>" },
		{ "array<real, 0>", "array<float, 0>" },
		{ "array<vector<real, 4>, 3>", "array<vector<float, 4>, 3>" },
		{ "varray<int64>", "varray<int64>" },
		{ "function<real>", "function<float>" },
		{ "function<real, int>", "function<float, int>" },
		{ "tuple<int, bool>", "tuple<int, bool>" },
		{ "Foo", "Foo" },
	};
	for(const auto& c : cases)
	{
		std::unique_ptr<Parsed> p = parse(std::string("def f(") + c.first + " x) : x");
		EXPECT_EQ(onlyFunction(*p).args[0].type->toString(), c.second) << "input: " << c.first;
	}
	EXPECT_EQ(onlyFunction(*parse("def f(real x) : x", real_double)).args[0].type->toString(), "double");

	std::unique_ptr<Parsed> g = parse("def f<T, U>(U x) : x");
	const GenericType* u = onlyFunction(*g).args[0].type.downcastToPtr<GenericType>();
	ASSERT_EQ(u->type_id, Type::GenericTypeType);
	EXPECT_EQ(u->generic_index, 1);

	// The qualifier is written on the shared structure by every reference.
	std::unique_ptr<Parsed> s = parse("struct S { int a } def f(__constant S x) : x");
	EXPECT_EQ(s->structure_types["S"]->address_space, "__constant");
	std::unique_ptr<Parsed> s2 = parse("struct S { int a } def f(__constant S x) : x def g(S y) : y");
	EXPECT_EQ(s2->structure_types["S"]->address_space, "");
}

TEST(LangParser, NodeLocations)
{
	//                                 0         1         2         3
	//                                 0123456789012345678901234567890123456
	std::unique_ptr<Parsed> p = parse("def f() : if a then g(x)[1] + b.c else 2");
	const FunctionDefinition& f = onlyFunction(*p);
	EXPECT_EQ(f.location.char_index, 4u); // the name
	const IfExpression& if_node = *f.body.downcastToPtr<IfExpression>();
	EXPECT_EQ(if_node.location.char_index, 10u);
	EXPECT_EQ(if_node.location.len, 2u);
	const AdditionExpression& add = *if_node.then_expr.downcastToPtr<AdditionExpression>();
	EXPECT_EQ(add.location.char_index, 28u);
	const FunctionExpression& subscript = *add.left.downcastToPtr<FunctionExpression>();
	EXPECT_EQ(subscript.static_function_name, "elem");
	EXPECT_EQ(subscript.location.char_index, 24u); // the bracket
	const FunctionExpression& call = *subscript.argument_expressions[0].downcastToPtr<FunctionExpression>();
	EXPECT_EQ(call.location.char_index, 20u); // the callee's last token
	EXPECT_TRUE(call.static_function_name.empty());
	EXPECT_EQ(call.get_func_expr->node_type_id, ASTNode::VariableASTNodeType);
	const FunctionExpression& field = *add.right.downcastToPtr<FunctionExpression>();
	EXPECT_EQ(field.static_function_name, "c");
	EXPECT_EQ(field.location.char_index, 31u); // the dot
	EXPECT_EQ(field.location.source_buffer, p->buffer.getPointer());

	std::unique_ptr<Parsed> t = parse("def f() : a < b ? 1 : 2");
	EXPECT_EQ(onlyFunction(*t).body->location.char_index, 12u); // the condition's operator
}

namespace
{

struct ErrorCase
{
	const char* text;
	const char* message;
	uint64_t pos;
	bool is_parser_excep;
};

const char* const P = "Error occurred while parsing function 'f': ";

} // namespace

TEST(LangParser, ErrorsCarryMessageAndPosition)
{
	const std::string pre = P;
	const struct { std::string text; std::string message; uint64_t pos; bool parser_excep; } cases[] = {
		{ "3 = N", "Expected 'def'.", 0, true },
		{ "def f() : a < b < c", "Expected 'def'.", 16, true },
		{ "x", "End of buffer before variable name identifier.", 0, true },
		{ "def", "End of buffer before function name identifier.", 2, true },
		{ "def 3", "Expected function name identifier.", 4, true },
		{ "struct S {} struct S {}", "struct with name 'S' already defined: ", 12, true },
		{ "struct S { int a, }", "Expected type identifier.", 18, true },
		{ "def f(int x int y) : x", pre + "Expected ',' or ')' while parsing parameter list of function. ", 12, true },
		{ "def f(int x", pre + "End of buffer before end of parameter list.", 10, true },
		{ "def f(", pre + "End of buffer before end of parameter list.", 5, true },
		{ "def f() -> 1", pre + "Expected type identifier.", 8, true },
		{ "def f() !inline : 1", pre + pre + "unknown attribute 'inline'", 16, true },
		{ "def f() :", pre + "End of buffer while parsing basic expression.", 8, true },
		{ "def f() : )", pre + "Expected literal or identifier in expression.", 10, true },
		{ "def f() : f(a,)", pre + "Expected literal or identifier in expression.", 14, true },
		{ "def f() : g(", pre + "Expected ')'", 11, true },
		{ "def f() : g(a b)", pre + "Expected COMMA, found identifier 'b'.", 14, true },
		{ "def f() : g(x[i, j])", pre + "Expected COMMA, found OPEN_SQUARE_BRACKET.", 13, true },
		{ "def f() : x[1", pre + "End of buffer while parsing array subscript expression.", 12, true },
		{ "def f() : x[1 2]", pre + "Expected ']' or ','.", 14, true },
		{ "def f() : if", pre + "End of buffer while parsing if expression.", 11, true },
		{ "def f() : if (c", pre + "End of buffer while parsing if expression.", 14, true },
		{ "def f() : if c then 1", pre + "End of buffer before else identifier.", 20, true },
		{ "def f() : if c then 1 otherwise 2", pre + "Expected identifier 'else'.", 22, true },
		{ "def f() : let a = 1 a = 2 in a", pre + "Let with this name already defined in let block.", 20, true },
		{ "def f() : let x = 1, y = 2 in x", pre + "Expected variable name identifier.", 19, true },
		{ "def f() : let a b", pre + "Expected ',' or '=' while parsing let.", 16, true },
		{ "def f() : let a = 1", pre + "End of buffer before in identifier.", 18, true },
		{ "def f() : fn", pre + "Cannot call a variable 'fn' - is a keyword.  ", 10, true },
		{ "def f() : in", pre + "Cannot call a variable 'in' - is a keyword.  ", 10, true },
		{ "def f() : a ? b", pre + "End of buffer before COLON token.", 14, true },
		{ "def f() : ()", pre + "Empty tuples not allowed.", 11, true },
		{ "def f() : (x, y,)", pre + "Expected literal or identifier in expression.", 16, true },
		{ "def f() : (x, y z)", pre + "Unexpected token while parsing tuple.", 16, true },
		{ "def f() : (x, y", pre + "Unexpected token while parsing tuple.", 14, true },
		{ "def f() : (x y)", pre + "Expected CLOSE_PARENTHESIS, found identifier 'y'.", 13, true },
		{ "def f() : [1, 2]", pre + "Unknown square bracket literal suffix ''.", 15, true },
		{ "def f() : [0]a99999999999", pre + "Invalid array literal suffix 'a99999999999'.", 24, true },
		{ "def f() : [0]va99999999999", pre + "Invalid varray literal suffix 'va99999999999'.", 25, true },
		{ "def f() : [0]v99999999999", pre + "Invalid vector literal suffix 'v99999999999'.", 24, true },
		{ "def f() : [1, 2]a4", "Array literal with int suffix must have only one explicit elem.", 10, false },
		{ "def f() : [0]a0", "Array literal int suffix must be > 0.", 10, false },
		{ "def f() : []a5", "Array literal with int suffix must have only one explicit elem.", 10, false },
		{ "def f() : []a", "Array literal can't be empty.", 10, false },
		{ "def f() : []va", "VArray literal can't be empty.", 10, false },
		{ "def f() : [1, 2]va2", "VArray literal with int suffix must have only one explicit elem.", 10, false },
		{ "def f() : [1]v0", "Vector literal int suffix must be > 0.", 10, false },
		{ "def f() : []t", "Tuple literal can't be empty.", 10, false },
		{ "def f(vector<real, 0> v) : v", pre + "num must be > 0, < 128", 20, true },
		{ "def f(vector<real, 128> v) : v", pre + "num must be > 0, < 128", 22, true },
		{ "def f(vector<real, -1> v) : v", pre + "num must be > 0, < 128", 21, true },
		{ "def f(vector<real, 4.0> v) : v", pre + "token is not an integer literal.", 19, true },
		{ "def f(array<real, ", pre + "End of buffer while parsing int literal.", 17, true },
		{ "def f(array<vector<real, 4>> a) : a", pre + "Expected RIGHT_ANGLE_BRACKET, found RIGHT_SHIFT_TOKEN.", 26, true },
		{ "def f() : \\(int x) x", pre + "Error occurred while parsing function 'anon_func_6': Error occurred while parsing anon function: expected ':' or '->'", 19, true },
	};
	for(const auto& c : cases)
	{
		const ParseError err = parseError(c.text);
		EXPECT_EQ(err.message, c.message) << "input: " << c.text;
		EXPECT_EQ(err.pos, c.pos) << "input: " << c.text;
		EXPECT_EQ(err.is_parser_excep, c.parser_excep) << "input: " << c.text;
	}
}

TEST(LangParser, UnknownTypesWhenStructuresAreChecked)
{
	ParseOptions check;
	check.check_structures = true;

	ParseError err = parseError("def f(Foo x) : x", check);
	EXPECT_EQ(err.message, std::string(P) + "Unknown type 'Foo'.");
	EXPECT_EQ(err.pos, 6u);

	// A structure is known only after its definition.
	err = parseError("def f(S x) : x struct S { int a }", check);
	EXPECT_EQ(err.message, std::string(P) + "Unknown type 'S'.");
	EXPECT_NO_THROW(parse("struct S { int a } def f(S x) : x", check));

	// An anonymous function forgets the enclosing type parameters.
	err = parseError("def f<T>(T x) : g(\\(T y) : y, x)", check);
	EXPECT_EQ(err.message, std::string(P) + "Error occurred while parsing function 'anon_func_13': Unknown type 'T'.");
}

TEST(LangParser, UnsuffixedRealTooLargeForFloatIsAnError)
{
	// Unsuffixed literals become floats when doubles are not the default: an overflow there is
	// a positioned error, not an infinity.
	const ParseError err = parseError("def f() : 1.0 + 1e39");
	EXPECT_EQ(err.message, std::string(P) + "Real literal is too large for type float.");
	EXPECT_EQ(err.pos, 16u);
	EXPECT_TRUE(err.is_parser_excep);

	ParseOptions doubles;
	doubles.double_literals = true;
	EXPECT_NO_THROW(parse("def f() : 1.0 + 1e39", doubles));
	EXPECT_NO_THROW(parse("def f() : 3.4e38"));
}

TEST(LangParser, StructureTableCarriesOverBuffers)
{
	std::map<std::string, StructureTypeRef> structure_types;
	std::vector<StructureTypeRef> new_structure_types;
	int order_num = 0;
	LangParser parser(false, false);

	SourceBufferRef a = new SourceBuffer("a", "struct S { int a }");
	std::vector<TokenBaseRef> tokens_a;
	Lexer::tokenise(a, tokens_a);
	parser.parseSourceBuffer(tokens_a, a, true, structure_types, new_structure_types, order_num);

	SourceBufferRef b = new SourceBuffer("b", "def f(S s) : s  struct S { int b }");
	std::vector<TokenBaseRef> tokens_b;
	Lexer::tokenise(b, tokens_b);
	try
	{
		parser.parseSourceBuffer(tokens_b, b, true, structure_types, new_structure_types, order_num);
		FAIL();
	}
	catch(LangParserExcep& e)
	{
		EXPECT_EQ(e.what(), "struct with name 'S' already defined: ");
		EXPECT_EQ(e.messageWithPosition(), "struct with name 'S' already defined: \nb, line 1:\ndef f(S s) : s  struct S { int b }\n                ^~~~~~");
	}
	EXPECT_EQ(order_num, 1);
}

TEST(LangParser, ErrorMessageShowsLineAndCaret)
{
	const ParseError err = parseError("def f(real x) :\n\tlet\n\t\ty = x +\n\tin y");
	EXPECT_EQ(err.with_position, std::string(P) + "Cannot call a variable 'in' - is a keyword.  \nbuf, line 4:\n\tin y\n\t^~");

	// Past the end of the text the caret stands under the last character.
	const ParseError end = parseError("def f() : g(1,\n2");
	EXPECT_EQ(end.with_position, std::string(P) + "End of buffer before CLOSE_PARENTHESIS token.\nbuf, line 2:\n2\n^");
}

namespace
{

// Programs whose printed source reads back as the same program.
const char* const round_trip_programs[] = {
	"def f(int x, real y) real : if x < 3 then y * 2.0 else -y",
	"def g<T>(T a, T b) !noinline : let s = a t, u = (a, b) in if (s == t) then [s, t]t else u",
	"N = 3  def h() int : N * (N + 1) << 2 & 0xFF | 1 ^ 3",
	"def k(array<real, 4> a, vector<real, 8> v) real : a[0] + elem(v, 1) + [1.0, 2.0]v[0]",
	"def m() : [\"a\\\"b\", \"\\\\\"]a  def n() : ['\\u{E9}', '\\'', 'x']va",
	"def c(bool a, bool b) : !a && b || (a == false) != true",
	"def w(int x) : -(if x > 0 then 1 else 2) * 3 + -(let y = x in y) + (let z = 1 in z) + !(let b = true in b)",
	"def q(int x) : (if x > 0 then 1 else 2) + (let y = x in y) - (\\(int z) : z)(x)",
	"def r(function<int, int> f, int x) : f(x) + (f)(x) + g(x)(x)",
	"def s(int64 x) : x + 5i64 - 7u16 * -9223372036854775808 + 0.5f / 2.5",
	"def t(int x) : let a = let b = x in b in a ? 1 : 0",
	"def u() : [0]a16 + [1]va20 + [2.0]v4",
};

} // namespace

TEST(LangParser, PrintParsePrintGivesTheSameProgram)
{
	for(const char* program : round_trip_programs)
	{
		try
		{
			std::unique_ptr<Parsed> first = parse(program);
			const std::string s1 = first->root->toSourceString(0);
			std::unique_ptr<Parsed> second = parse(s1);
			const std::string s2 = second->root->toSourceString(0);
			EXPECT_EQ(s2, s1) << "program: " << program;
			std::unique_ptr<Parsed> third = parse(s2);
			EXPECT_EQ(treeDump(*third), treeDump(*second)) << "program: " << program;
		}
		catch(BaseException& e)
		{
			ADD_FAILURE() << "program: " << program << ": " << e.messageWithPosition();
		}
	}
}

TEST(LangParser, CloneCopiesWholeSubtrees)
{
	for(const char* program : round_trip_programs)
	{
		std::unique_ptr<Parsed> p = parse(program);
		for(const ASTNodeRef& def : p->root->top_level_defs)
		{
			const ASTNode* node = def->node_type_id == ASTNode::FunctionDefinitionType ?
				def.downcastToPtr<FunctionDefinition>()->body.getPointer() : def.getPointer();
			CloneMap clone_map;
			ASTNodeRef copy = const_cast<ASTNode*>(node)->clone(clone_map);
			EXPECT_NE(copy.getPointer(), node);
			EXPECT_EQ(copy->toSourceString(0), node->toSourceString(0)) << "program: " << program;
			ASSERT_EQ(clone_map.count(node), 1u);
			EXPECT_EQ(clone_map[node].getPointer(), copy.getPointer());
			clone_map.clear();
			EXPECT_EQ(copy->getRefCount(), 1); // only the returned reference
		}
	}
}

TEST(LangParser, DeepNestingIsAnErrorNotACrash)
{
	const std::string pre = P;
	const std::string nested_parens = std::string(300, '(') + "1" + std::string(300, ')');
	std::string long_chain = "1";
	for(int k = 0; k < 100000; ++k)
		long_chain += " + 1";
	std::string nested_lets;
	for(int k = 0; k < 300; ++k)
		nested_lets += "let a = 1 in ";
	nested_lets += "a";
	const std::string nested_minus = std::string(300, '!') + "x";
	std::string nested_types = "int";
	for(int k = 0; k < 300; ++k)
		nested_types = "varray<" + nested_types + " >";

	const std::pair<std::string, std::string> cases[] = {
		{ "def f() : " + nested_parens, pre + "Expression is nested too deeply (more than 256 levels)." },
		{ "def f() : " + long_chain, pre + "Expression is nested too deeply (more than 1024 levels)." },
		{ "def f() : " + nested_lets, pre + "Expression is nested too deeply (more than 256 levels)." },
		{ "def f() : " + nested_minus, pre + "Expression is nested too deeply (more than 256 levels)." },
		{ "def f(" + nested_types + " x) : x", pre + "Expression is nested too deeply (more than 256 levels)." },
	};
	for(const auto& c : cases)
		EXPECT_EQ(parseError(c.first).message, c.second);

	// Nesting that real programs use is fine.
	EXPECT_NO_THROW(parse("def f() : " + std::string(100, '(') + "1" + std::string(100, ')')));
	std::string chain = "1";
	for(int k = 0; k < 1000; ++k)
		chain += " + 1";
	EXPECT_NO_THROW(parse("def f() : " + chain));
}

TEST(LangParser, NestedParenthesisedConditionsParseInLinearTime)
{
	// Each "if (" reads its condition twice; nested ones must not double the work per level.
	std::string expr = "c";
	for(int k = 0; k < 60; ++k)
		expr = "if (" + expr + ") then 1 else 2";
	const auto start = std::chrono::steady_clock::now();
	std::unique_ptr<Parsed> p = parse("def f() : " + expr);
	EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
	EXPECT_EQ(parse(p->root->toSourceString(0))->root->toSourceString(0), p->root->toSourceString(0));

	// A bracket after a condition is first tried as a subscript, then read as a literal.
	std::string literal_expr = "1";
	for(int k = 0; k < 60; ++k)
		literal_expr = "if c [" + literal_expr + ", 1]t else 0";
	const auto start2 = std::chrono::steady_clock::now();
	std::unique_ptr<Parsed> q = parse("def f() : " + literal_expr);
	EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start2).count(), 2.0);
	EXPECT_EQ(exprSource("if c [x, 1]t else 0"), "if c then [x, 1]t else 0");
}

TEST(LangParser, MutatedProgramsNeverCrash)
{
	// Random edits of valid programs must either parse or fail with a language error.
	std::mt19937 rng(12345);
	const std::string alphabet = "()[]{},:;.-+*/\\<>=!&|^?#'\"ux0123456789 \n\tabcdefilnrstv_";
	for(int run = 0; run < 20000; ++run)
	{
		std::string text = round_trip_programs[rng() % (sizeof(round_trip_programs) / sizeof(round_trip_programs[0]))];
		const int num_edits = 1 + (int)(rng() % 4);
		for(int e = 0; e < num_edits && !text.empty(); ++e)
		{
			const size_t pos = rng() % text.size();
			switch(rng() % 5)
			{
			case 0: text.erase(pos, 1 + rng() % 3); break;
			case 1: text.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
			case 2: text[pos] = alphabet[rng() % alphabet.size()]; break;
			case 3: text[pos] = (char)(rng() % 256); break;
			default:
			{
				const size_t len = std::min<size_t>(1 + rng() % 12, text.size() - pos);
				text.insert(rng() % text.size(), text.substr(pos, len));
			}
			}
		}
		try
		{
			std::unique_ptr<Parsed> p = parse(text);
			std::ostringstream dump;
			p->root->print(0, dump);
			p->root->toSourceString(0);
			for(const ASTNodeRef& def : p->root->top_level_defs)
			{
				CloneMap clone_map;
				def->clone(clone_map);
			}
		}
		catch(BaseException&)
		{}
	}
}
