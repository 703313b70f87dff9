#include "sorvel/NameMangling.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/Interpreter.h"
#include "sorvel/LangParser.h"
#include "sorvel/LetNodes.h"
#include "sorvel/Lexer.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/Token.h"
#include "sorvel/Variable.h"
#include "sorvel/VirtualMachine.h"
#include "core/ChildProcess.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StoredCodeConstants.h"
#include "core/StringUtils.h"
#include "core/TestUtils.h"
#include <gtest/gtest.h>
#include <xxhash.h>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

using namespace Sorvel;
using TestUtils::messageOf;
using TestUtils::TempDir;

namespace
{

const std::string fixture_dir = std::string(VELTRA_SOURCE_DIR) + "/sorvel/testdata/obs";

bool isMangled(const std::string& s)
{
	if(s.size() != 33 || s[0] != 'l')
		return false;
	for(char c : s)
		if(c != 'l' && c != '1')
			return false;
	return true;
}

std::string fixture(const std::string& file_name) { return FileUtils::readTextFile(fixture_dir + "/" + file_name); }

std::vector<std::string> fixtureNames()
{
	std::vector<std::string> names;
	for(const auto& entry : std::filesystem::directory_iterator(fixture_dir))
		if(entry.path().extension() == ".svl")
			names.push_back(entry.path().filename().string());
	std::sort(names.begin(), names.end());
	return names;
}

// Identifiers in text that name one of the structures replaced by their mapped names; other
// text unchanged.
std::string mapStructureNames(const std::string& text, const std::set<std::string>& structure_names, const NameMangling& mangling)
{
	std::string out, word;
	auto flush = [&]() {
		out += structure_names.count(word) ? mangling.mapName(word) : word;
		word.clear();
	};
	for(char c : text)
	{
		if(std::isalnum((unsigned char)c) || c == '_')
			word.push_back(c);
		else
		{
			flush();
			out.push_back(c);
		}
	}
	flush();
	return out;
}

// One line per name-holding node, literal and declared type, in traversal order: names
// and structure names are mapped when mangling is given, so that a program and its mangled
// form give the same lines exactly when the renaming kept every type and literal.
class Describer : public ASTNodeVisitor
{
public:
	Describer(const NameMangling* mangling_, const std::set<std::string>& structure_names_) : mangling(mangling_), structure_names(structure_names_) {}

	std::string name(const std::string& n) const { return mangling ? mangling->mapName(n) : n; }
	std::string type(const TypeRef& t) const
	{
		if(t.isNull())
			return "<none>";
		return mangling ? mapStructureNames(t->toString(), structure_names, *mangling) : t->toString();
	}

	virtual void visit(ASTNode& node, TraversalContext& context) override
	{
		switch(node.node_type_id)
		{
		case ASTNode::FunctionDefinitionType:
		{
			// Generated constructors and accessors are made again by each parse; anonymous
			// functions are numbered by position.
			const FunctionDefinition& def = static_cast<const FunctionDefinition&>(node);
			if(def.body.isNull())
				break;
			std::string s = "def " + (def.is_anon_func ? std::string("\\") : name(def.sig.name)) + " returns " + type(def.declared_return_type);
			for(const FunctionArg& arg : def.args)
				s += ", " + type(arg.type) + " " + name(arg.name);
			lines.push_back(s);
			break;
		}
		case ASTNode::FunctionExpressionType:
		{
			// "p.x" is printed as "x(p)", which reads back as a call through the variable x.
			const std::string& callee = static_cast<const FunctionExpression&>(node).static_function_name;
			lines.push_back("call");
			if(!callee.empty())
				lines.push_back("var " + name(callee));
			break;
		}
			break;
		case ASTNode::VariableASTNodeType:
			lines.push_back("var " + name(static_cast<const Variable&>(node).name));
			break;
		case ASTNode::LetType:
			for(const LetVar& v : static_cast<const LetASTNode&>(node).vars)
				lines.push_back("let " + type(v.declared_type) + " " + name(v.name));
			break;
		case ASTNode::NamedConstantType:
		{
			const NamedConstant& c = static_cast<const NamedConstant&>(node);
			lines.push_back("constant " + type(c.declared_type) + " " + name(c.name));
			break;
		}
		}
	}

	const NameMangling* mangling;
	std::set<std::string> structure_names;
	std::vector<std::string> lines;
};

// Literal nodes are not visited by the custom pass; they are collected from the printed
// tree of each definition instead.
struct ParsedProgram
{
	explicit ParsedProgram(const std::string& text)
	{
		buffer = new SourceBuffer("text", text);
		std::vector<TokenBaseRef> tokens;
		Lexer::tokenise(buffer, tokens);
		std::map<std::string, StructureTypeRef> named;
		int order_num = 0;
		root = LangParser(false, false).parseSourceBuffer(tokens, buffer, false, named, structures, order_num);
	}

	std::vector<std::string> describe(const NameMangling* mangling) const
	{
		std::set<std::string> structure_names;
		for(const StructureTypeRef& s : structures)
			structure_names.insert(s->name);
		Describer* describer = new Describer(mangling, structure_names);
		TraversalContext context(nullptr, TraversalOp_CustomVisitor);
		context.visitor = describer;
		for(const ASTNodeRef& def : root->top_level_defs)
		{
			std::vector<ASTNode*> stack;
			def->traverse(context, stack);
		}
		std::vector<std::string> lines = describer->lines;
		for(const StructureTypeRef& s : structures)
		{
			std::string line = "struct " + describer->name(s->name);
			for(size_t i = 0; i < s->component_types.size(); ++i)
				line += ", " + describer->type(s->component_types[i]) + " " + describer->name(s->component_names[i]);
			lines.push_back(line);
		}
		return lines;
	}

	SourceBufferRef buffer;
	BufferRootRef root;
	std::vector<StructureTypeRef> structures;
};

// The literal tokens of a text in order, with their kinds and values.
std::vector<std::string> literalTokens(const std::string& text)
{
	std::vector<TokenBaseRef> tokens;
	Lexer::tokenise(new SourceBuffer("text", text), tokens);
	std::vector<std::string> out;
	for(const TokenBaseRef& t : tokens)
		switch(t->type)
		{
		case STRING_LITERAL_TOKEN: out.push_back("string " + t.downcastToPtr<StringLiteralToken>()->value); break;
		case CHAR_LITERAL_TOKEN: out.push_back("char " + t.downcastToPtr<CharLiteralToken>()->value); break;
		case FLOAT_LITERAL_TOKEN: out.push_back("real " + StringUtils::doubleToString(t.downcastToPtr<FloatLiteralToken>()->value)); break;
		case INT_LITERAL_TOKEN:
		{
			const IntLiteralToken* n = t.downcastToPtr<IntLiteralToken>();
			out.push_back("int " + StringUtils::toString(n->value) + (n->is_signed ? " i" : " u") + StringUtils::toString((int32_t)n->num_bits));
			break;
		}
		case BOOL_LITERAL_TOKEN: out.push_back(std::string("bool ") + (t.downcastToPtr<BoolLiteralToken>()->value ? "true" : "false")); break;
		default: break;
		}
	return out;
}

} // namespace

//---------------------------------------------------------------------------------------
// The renaming rule and mangled names
//---------------------------------------------------------------------------------------

TEST(NameMangling, MapNameFollowsRuleOrder)
{
	const NameMangling m;
	EXPECT_EQ(m.reserved_names.size(), 88u);

	struct Case { std::string name; bool kept; };
	const Case cases[] = {
		// Reserved, whatever their length or prefix.
		{ "main", true }, { "op_add", true }, { "vec3", true }, { "field_2", true }, { "v", true }, { "sample2DTextureVec3", true },
		// 'e' and decimal digits.
		{ "e7", true }, { "e123", true }, { "e0", true },
		// Shorter than five characters.
		{ "x", false }, { "foo", false }, { "e", false }, { "e1a", false }, { "tupl", false }, { "", false },
		// The "tuple" prefix.
		{ "tuple", true }, { "tuple_3", true }, { "tupleHelper", true },
		// Others.
		{ "evalG", false }, { "sample2DTexture", false }, { "e12345x", false }, { "Tuple_3", false }, { "main2", false },
	};
	for(const Case& c : cases)
	{
		const std::string mapped = m.mapName(c.name);
		if(c.kept)
			EXPECT_EQ(mapped, c.name) << c.name;
		else
			EXPECT_EQ(mapped, NameMangling::mangledFunctionName(c.name)) << c.name;
	}

	// Without the e-digit step, e7 is a short name and e12345 an ordinary one.
	NameMangling no_e = m;
	no_e.keep_e_digit_names = 0;
	EXPECT_EQ(no_e.mapName("e7"), NameMangling::mangledFunctionName("e7"));
	EXPECT_EQ(no_e.mapName("e12345"), NameMangling::mangledFunctionName("e12345"));
	EXPECT_EQ(no_e.mapName("vec3"), "vec3");

	// Disabled: everything unchanged.
	NameMangling off = m;
	off.enabled = false;
	for(const Case& c : cases)
		EXPECT_EQ(off.mapName(c.name), c.name);

	// A reserved set is only grown by addReservedNames.
	NameMangling extra = m;
	extra.reserved_names.insert("myExternal");
	extra.addReservedNames();
	EXPECT_EQ(extra.reserved_names.size(), 89u);
	EXPECT_EQ(extra.mapName("myExternal"), "myExternal");
}

TEST(NameMangling, MangledNamesHaveTheirShapeAndDiffer)
{
	const std::vector<std::string> names = { "", "x", "y", "X", "x1", "x2", "xx", "foo", "fop", "foo_", "_foo", "fo", "foo ", "evalG", "evalH",
		"evalG_float__float_", "a", "b", "aa", "ab", "ba", "\xC3\xA9", "sampleTexForUV", "sampleTexForUv" };
	std::set<std::string> seen;
	for(const std::string& n : names)
	{
		const std::string mangled = NameMangling::mangledFunctionName(n);
		EXPECT_TRUE(isMangled(mangled)) << n << " -> " << mangled;
		EXPECT_EQ(NameMangling::mangledFunctionName(n), mangled);
		EXPECT_TRUE(seen.insert(mangled).second) << "'" << n << "' collides";
	}

	// Character k is bit k - 1 of the hash: 'l' for a set bit.
	for(const std::string& n : { std::string("foo"), std::string("midpoint") })
	{
		const uint64_t h = XXH64(n.data(), n.size(), StoredCodeConstants::name_hash_seed);
		const std::string mangled = NameMangling::mangledFunctionName(n);
		for(int k = 1; k <= 32; ++k)
			EXPECT_EQ(mangled[k], ((h >> (k - 1)) & 1) ? 'l' : '1');
	}

	// Stored files and generated code made by earlier builds use these names; a changed
	// seed or bit order breaks them.
	EXPECT_EQ(NameMangling::mangledFunctionName("foo"), "l1ll1111lll11l1l111l1l111l11111ll");
}

//---------------------------------------------------------------------------------------
// Renaming source text
//---------------------------------------------------------------------------------------

TEST(NameMangling, RenamedProgramsReparseToTheSameTypesNamesAndLiterals)
{
	const NameMangling m;
	for(const std::string& file : fixtureNames())
	{
		SCOPED_TRACE(file);
		const std::string source = fixture(file);
		const std::string mangled = m.mangleFunctionNames(source);

		// Each name mapped, every declared type kept (structure names mapped with it).
		const ParsedProgram original(source), renamed(mangled);
		EXPECT_EQ(original.describe(&m), renamed.describe(nullptr)) << mangled;
		// Literals, escaped quotes, backslashes and multi-byte characters read back alike.
		EXPECT_EQ(literalTokens(source), literalTokens(mangled));

		// Disabled: the program printed back with its own names, reading back the same.
		NameMangling off;
		off.enabled = false;
		const ParsedProgram printed(off.mangleFunctionNames(source));
		EXPECT_EQ(original.describe(nullptr), printed.describe(nullptr));
	}
}

TEST(NameMangling, RenamingKeepsBuiltInsReservedNamesAndShapeOfOutput)
{
	const NameMangling m;
	const std::string a = m.mapName("a"), b = m.mapName("b"), t = m.mapName("t"), f = m.mapName("twiceSine");
	EXPECT_EQ(m.mangleFunctionNames("def twiceSine(float a, float b) float : let t = a * b in sin(t) + sin(t)"),
		"def " + f + "(float " + a + ", float " + b + ") float : \n\tlet\n\t\t" + t + " = (" + a + " * " + b + ")\n\tin\n\t\t(sin(" + t + ") + sin(" + t + "))\n\n");

	// The structure comes first, mapped; its generated constructor and accessors are not
	// written, and calls of them and of reserved structures keep matching.
	const std::string out = m.mangleFunctionNames(
		"def main(float x) float : x\n"
		"struct Sample { float weight, vec3 dir }\n"
		"def makeSample(vec3 d) Sample : Sample(2.0f, d)\n"
		"def main(Sample s) float : weight(s) + dot(s.dir, vec3(1.0f))\n");
	const std::string sample = m.mapName("Sample"), weight = m.mapName("weight"), dir = m.mapName("dir"), d = m.mapName("d"), s = m.mapName("s"),
		x = m.mapName("x");
	EXPECT_EQ(out,
		"struct " + sample + "\n{\n\tfloat " + weight + ",\n\tvec3 " + dir + "\n}\n\n"
		"def main(float " + x + ") float : " + x + "\n\n"
		"def " + m.mapName("makeSample") + "(vec3 " + d + ") " + sample + " : " + sample + "(2.f, " + d + ")\n\n"
		"def main(" + sample + " " + s + ") float : (" + weight + "(" + s + ") + dot(" + dir + "(" + s + "), vec3(1.f)))\n\n");
}

TEST(NameMangling, RenamingErrorsCarryTheirPosition)
{
	const NameMangling m;
	struct Case { std::string source, message; };
	const Case cases[] = {
		{ "def f(float x) float : x +", "Error occurred while parsing function 'f': " },
		{ "def f() : \"open", "string literal" },
		{ "struct S { float a }\nstruct S { float b }", "struct with name 'S' already defined" },
	};
	for(const Case& c : cases)
	{
		const std::string message = messageOf<Veltra::Exception>([&]() { m.mangleFunctionNames(c.source); });
		EXPECT_NE(message.find(c.message), std::string::npos) << message;
		// The position text: buffer name and line, then the line with a caret.
		EXPECT_NE(message.find("source, line "), std::string::npos) << message;
		EXPECT_NE(message.find('^'), std::string::npos) << message;
	}
}

TEST(NameMangling, OpenCLFixUp)
{
	const std::vector<std::pair<std::string, std::string>> names = {
		{ "sampleTexForUV", "int__vec2__FullHitInfo_" },
		{ "evalTexDerivsForST", "int__vec2__FullHitInfo_" },
		{ "getTexCoords", "int__FullHitInfo_" },
		{ "getWorldToObMatrix", "FullHitInfo_" },
		{ "getObToWorldMatrixRows", "FullHitInfo_" },
		{ "getSample", "int__int__int____global_array_uint__28__" },
		{ "getSamplePair", "int__int__int____global_array_uint__28__" },
		{ "spectralReflectanceForSorvel", "Colour3__float_" },
		{ "evalG", "float__float_" },
		{ "evalAvSpecAlbedo", "float__float_" },
		{ "evalFabricAvSpecAlbedo", "float_" },
		{ "evalSpecularAlbedo", "float__float__float_" },
		{ "evalFabricSpecularAlbedo", "float__float_" },
		{ "sampleVisMicrofacetNormal", "float__vec4__vec4__vec2__float_" },
		{ "conductorFresnelReflectance", "BasicMaterialData__int__float__float_" },
		{ "evalBasicScalarMatParameter", "FullHitInfo__BasicMaterialData__int_" },
		{ "evalBasicScalarMatParameterConstOnly", "FullHitInfo__BasicMaterialData__int_" },
		{ "evalBasicSpectrumMatParameter", "FullHitInfo__vec4__vec4__float__BasicMaterialData__int_" },
		{ "evalBasicSpectrumMatParameterConstOnly", "FullHitInfo__vec4__vec4__float__BasicMaterialData__int_" },
		{ "evalRGBBasicSpectrumMatParameter", "FullHitInfo__vec4__vec4__BasicMaterialData__int_" },
		{ "evalRGBBasicSpectrumMatParameterConstOnly", "FullHitInfo__vec4__vec4__BasicMaterialData__int_" },
		{ "evalBasicDisplaceMatParameter", "FullHitInfo__BasicMaterialData__int_" },
		{ "evalBasicDisplaceMatParameterConstOnly", "FullHitInfo__BasicMaterialData__int_" },
		{ "evalBasicPartialDerivs", "FullHitInfo__BasicMaterialData__int_" },
		{ "evalBasicIntData", "BasicMaterialData__int_" },
		{ "evalBasicBoolData", "BasicMaterialData__int_" },
		{ "evalBasicFloatData", "BasicMaterialData__int_" },
		{ "evalBasicNormalMappedNormal", "FullHitInfo__vec4__BasicMaterialData__int_" },
		{ "getMatSceneNodeUID", "BasicMaterialData__int_" },
	};
	ASSERT_EQ(names.size(), 29u);
	for(const auto& n : names)
	{
		const std::string whole = NameMangling::mangledFunctionName(n.first + "_" + n.second);
		const std::string fixed = NameMangling::mangledFunctionName(n.first) + "_" + n.second;
		EXPECT_EQ(NameMangling::fixUpOpenCLFunctionNames("float " + whole + "(int a);\nx = " + whole + "(1) + " + whole + "(2);"),
			"float " + fixed + "(int a);\nx = " + fixed + "(1) + " + fixed + "(2);");
	}
	const std::string plain = "float evalG_float__float_(float a, float b);\n" + NameMangling::mangledFunctionName("evalG") + "(1.f, 2.f);\n";
	EXPECT_EQ(NameMangling::fixUpOpenCLFunctionNames(plain), plain);
	EXPECT_EQ(NameMangling::fixUpOpenCLFunctionNames(""), "");
}

namespace
{

// The text of an interpreter result, exact for reals (hexadecimal digits).
std::string resultText(const ValueRef& v)
{
	std::ostringstream s;
	switch(v->value_type)
	{
	case Value::ValueType_Float: s << "float " << std::hexfloat << static_cast<const FloatValue*>(v.getPointer())->value; break;
	case Value::ValueType_Double: s << "double " << std::hexfloat << static_cast<const DoubleValue*>(v.getPointer())->value; break;
	case Value::ValueType_Int: s << "int " << static_cast<const IntValue*>(v.getPointer())->value; break;
	case Value::ValueType_Bool: s << (static_cast<const BoolValue*>(v.getPointer())->value ? "true" : "false"); break;
	case Value::ValueType_String: s << "string \"" << static_cast<const StringValue*>(v.getPointer())->value << "\""; break;
	case Value::ValueType_Char: s << "char '" << static_cast<const CharValue*>(v.getPointer())->value << "'"; break;
	default: s << v->toString();
	}
	return s.str();
}

// An entry point of a fixture and the argument lists it is run with.
struct FixtureRun
{
	FunctionSignature sig;
	std::vector<std::vector<ValueRef>> argument_lists;
};

// The fixture text as the machine can load it: the built-in catalogue (sin, pow, dot ...)
// is not in the machine yet, so the one function calling built-ins is left out.
std::string loadableFixture(const std::string& file)
{
	std::string out;
	for(const std::string& line : StringUtils::split(fixture(file), '\n'))
		if(!StringUtils::startsWith(line, "def wave("))
			out += line + "\n";
	return out;
}

std::vector<ValueRef> floatArg(float x) { return { new FloatValue(x) }; }

const std::map<std::string, std::vector<FixtureRun>>& fixtureRuns()
{
	const std::vector<std::vector<ValueRef>> reals = { floatArg(1.f), floatArg(-2.5f), floatArg(0.1f), floatArg(1e6f) };
	static const std::map<std::string, std::vector<FixtureRun>> runs = {
		{ "constants.svl", { { FunctionSignature("main", { new Float() }), reals } } },
		{ "geometry.svl", { { FunctionSignature("main", { new Float() }), reals } } },
		{ "strings.svl", {
			{ FunctionSignature("greeting", {}), { {} } },
			{ FunctionSignature("quoteChar", {}), { {} } },
			{ FunctionSignature("backslashChar", {}), { {} } },
			{ FunctionSignature("accentChar", {}), { {} } },
			{ FunctionSignature("emptyText", {}), { {} } },
			{ FunctionSignature("choose", { new Bool() }), { { new BoolValue(true) }, { new BoolValue(false) } } } } },
	};
	return runs;
}

// Loads a program as the renderer loads stock code (float literals, real = float) with the
// given entry points. One line per surviving function (name, argument types, body type;
// names and structure names mapped for an unmangled program, so that a program and its
// renamed form give the same lines), then one line per run of an entry point in the
// interpreter with its result.
std::vector<std::string> loadAndRun(const std::string& text, bool mangled, const std::vector<FixtureRun>& runs)
{
	const NameMangling mangling;
	VMArgs args;
	args.build_llvm_code = false;
	args.floating_point_literals_default_to_double = false;
	args.real_is_double = false;
	args.source_buffers.push_back(new SourceBuffer("buf", text));
	for(const FixtureRun& run : runs)
	{
		FunctionSignature sig = run.sig;
		if(mangled)
			sig.name = mangling.mapName(sig.name);
		args.entry_point_sigs.push_back(sig);
	}
	std::vector<std::string> lines, run_lines;
	try
	{
		VirtualMachine vm(args);
		std::set<std::string> structure_names;
		for(const StructureTypeRef& s : vm.getStructureTypes())
			structure_names.insert(s->name);
		for(const auto& entry : vm.getLinker().sig_to_function_map)
		{
			const FunctionDefinition& def = *entry.second;
			if(def.body.isNull())
				continue;
			auto mapType = [&](const TypeRef& t) { return mangled ? t->toString() : mapStructureNames(t->toString(), structure_names, mangling); };
			std::string line = (mangled ? def.sig.name : mangling.mapName(def.sig.name)) + "(";
			for(const FunctionArg& arg : def.args)
				line += mapType(arg.type) + ",";
			line += ") : " + mapType(def.body->type());
			lines.push_back(line);
		}
		std::sort(lines.begin(), lines.end());

		for(size_t r = 0; r < runs.size(); ++r)
		{
			const FunctionDefinitionRef def = vm.findMatchingFunction(args.entry_point_sigs[r]);
			if(def.isNull())
			{
				run_lines.push_back("error: no entry point " + runs[r].sig.toString());
				continue;
			}
			for(const std::vector<ValueRef>& arg_values : runs[r].argument_lists)
			{
				std::string line = runs[r].sig.name + "(";
				for(const ValueRef& a : arg_values)
					line += resultText(a) + ",";
				line += ") = ";
				try
				{
					InterpreterState state;
					state.argument_stack = arg_values;
					state.func_args_start.push_back(0);
					line += resultText(def->invoke(state));
				}
				catch(BaseException& e)
				{
					line += "error: " + e.messageWithPosition();
				}
				run_lines.push_back(line);
			}
		}
	}
	catch(BaseException& e)
	{
		lines.push_back("error: " + e.messageWithPosition());
	}
	lines.insert(lines.end(), run_lines.begin(), run_lines.end());
	return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

} // namespace

// The renamed fixture programs load in the virtual machine like the originals (the same
// surviving functions with the same argument and body types), and their entry points,
// run in the interpreter, give the originals' results.
TEST(NameMangling, RenamedProgramsLoadAndRunLikeTheOriginals)
{
	const NameMangling m;
	const std::vector<std::string> names = fixtureNames();
	ASSERT_EQ(names.size(), fixtureRuns().size()); // each fixture has its entry points here
	std::map<std::string, std::vector<std::string>> renamed_results;
	for(const std::string& file : names)
	{
		SCOPED_TRACE(file);
		const std::vector<FixtureRun>& runs = fixtureRuns().at(file);
		const std::string source = loadableFixture(file);
		const std::vector<std::string> original = loadAndRun(source, false, runs);
		ASSERT_FALSE(original.empty());
		for(const std::string& line : original)
			EXPECT_EQ(line.find("error"), std::string::npos) << line;
		renamed_results[file] = loadAndRun(m.mangleFunctionNames(source), true, runs);
		EXPECT_EQ(renamed_results[file], original);
	}

	// The runs really evaluated the programs: results worked out by hand.
	// geometry: the midpoint of (t, 1) and (3, 4), plus the weight 2 of label 2.
	// constants: a = 3t, e1 = 3t + 2.5; the adder adds e1 + 1 twice; third() > 1/3 adds 1.
	const std::string one = "(" + resultText(new FloatValue(1.f)) + ",) = ";
	EXPECT_TRUE(contains(renamed_results["geometry.svl"], "main" + one + resultText(new FloatValue(6.5f))));
	EXPECT_TRUE(contains(renamed_results["constants.svl"], "main" + one + resultText(new FloatValue(15.f))));
	const std::vector<std::string>& strings = renamed_results["strings.svl"];
	EXPECT_TRUE(contains(strings, "quoteChar() = char '''"));
	EXPECT_TRUE(contains(strings, "backslashChar() = char '\\'"));
	EXPECT_TRUE(contains(strings, "emptyText() = string \"\""));
	EXPECT_TRUE(contains(strings, "choose(false,) = string \"plain \"text\"\""));
	EXPECT_TRUE(contains(strings, "greeting() = string \"say \"h\xC3\xA9llo\" \\ to \xF0\x9F\x98\x80 and caf\xC3\xA9\""));
}

//---------------------------------------------------------------------------------------
// Stored shader code
//---------------------------------------------------------------------------------------

// make_obs has stored every fixture under the fixture base directory at build time.
TEST(NameMangling, StoredFixturesLoadBackAsTheirRenamedSources)
{
	const NameMangling m;
	const std::vector<std::string> names = fixtureNames();
	ASSERT_GE(names.size(), 3u);
	for(const std::string& name : names)
		EXPECT_EQ(NameMangling::loadStoredShaderCode(VELTRA_OBS_FIXTURE_BASE_DIR, name), m.mangleFunctionNames(fixture(name))) << name;

	// Names differing only in case are different files.
	EXPECT_NE(NameMangling::storedFileName("Geometry.svl"), NameMangling::storedFileName("geometry.svl"));
	const std::string missing = messageOf<Veltra::Exception>([]() { NameMangling::loadStoredShaderCode(VELTRA_OBS_FIXTURE_BASE_DIR, "Geometry.svl"); });
	EXPECT_NE(missing.find(std::string(VELTRA_OBS_FIXTURE_BASE_DIR) + "/data/obs/" + NameMangling::storedFileName("Geometry.svl")), std::string::npos) << missing;
}

// The OpenCL C fixture: two pieces joined, the listed identifiers hashed whole, "split_*"
// hashing the part before the final '_' and keeping the argument types, and nothing else
// changed (longer identifiers, numbers, an identifier that is only the prefix).
TEST(NameMangling, StoredOpenCLPiecesHaveTheirListedNamesHashed)
{
	const std::string dir = std::string(VELTRA_SOURCE_DIR) + "/sorvel/testdata/opencl";
	const std::string joined = FileUtils::readTextFile(dir + "/first.cl") + FileUtils::readTextFile(dir + "/second.cl") + "\n";
	std::string expected = StringUtils::replaceAll(joined, "x2whole_name", "X2");
	expected = StringUtils::replaceAll(expected, "not_whole_name", "NOT");
	expected = StringUtils::replaceAll(expected, "whole_names", "NAMES");
	expected = StringUtils::replaceAll(expected, "whole_name", NameMangling::mangledFunctionName("whole_name"));
	expected = StringUtils::replaceAll(expected, "evalThing_float_", NameMangling::mangledFunctionName("evalThing_float_"));
	expected = StringUtils::replaceAll(expected, "split_float__int_", NameMangling::mangledFunctionName("split") + "_float__int_");
	expected = StringUtils::replaceAll(expected, "X2", "x2whole_name");
	expected = StringUtils::replaceAll(expected, "NOT", "not_whole_name");
	expected = StringUtils::replaceAll(expected, "NAMES", "whole_names");
	const std::string stored = NameMangling::readStoredFile(std::string(VELTRA_OBS_FIXTURE_BASE_DIR) + "/opencl_fixture");
	EXPECT_EQ(stored, expected);
	EXPECT_NE(stored.find("1.5e3f"), std::string::npos);
	EXPECT_NE(stored.find(" split_ = 4"), std::string::npos);

	// A names line that is not an identifier stops the tool with its file and line.
	TempDir temp;
	FileUtils::writeEntireFile(temp.file("names.txt"), std::string("good_name\n# comment\nbad-name\n"));
	const std::string make_obs = FileUtils::getDirectory(PlatformUtils::getExecutablePath()) + "/make_obs";
	const std::vector<std::string> argv = { make_obs, "--opencl", "--names", temp.file("names.txt"), "--out", temp.file("out"), dir + "/first.cl" };
	ChildProcess child(make_obs, argv);
	std::string out, err;
	child.closeStdIn();
	child.readAllRemainingOutput(out, err);
	EXPECT_EQ(child.waitForExitCode(), 1);
	EXPECT_EQ(err, temp.file("names.txt") + ", line 3: 'bad-name' is not an identifier\n");
	EXPECT_FALSE(FileUtils::fileExists(temp.file("out")));
}

TEST(NameMangling, StoredFileNamesAreTheUpperCaseHash)
{
	for(const std::string& name : { std::string(""), std::string("stdlib.svl"), std::string("a") })
	{
		const std::string file = NameMangling::storedFileName(name);
		const uint64_t h = XXH64(name.data(), name.size(), (uint64_t)StoredCodeConstants::file_name_hash_seed);
		EXPECT_EQ(StringUtils::hexStringToUInt64(file), h);
		EXPECT_TRUE(file.size() >= 1 && file.size() <= 16);
		EXPECT_TRUE(file.size() == 1 || file[0] != '0');
		for(char c : file)
			EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << file;
	}
}

TEST(NameMangling, ReadStoredFileErrors)
{
	TempDir dir;
	auto write = [&](const std::string& file, const std::string& bytes) {
		const std::string path = dir.file(file);
		FileUtils::writeEntireFile(path, bytes);
		return path;
	};

	// A stored text reads back.
	std::vector<uint32_t> words;
	const std::string text = "def f() : 1";
	StringUtils::encodeScrambledString(text.data(), (uint32_t)text.size(), words);
	std::string bytes;
	for(uint32_t w : words)
		for(int b = 0; b < 4; ++b)
			bytes.push_back((char)(w >> (8 * b)));
	EXPECT_EQ(NameMangling::readStoredFile(write("good", bytes)), text);

	struct Case { std::string file, bytes, message; };
	const Case cases[] = {
		{ "ten", std::string(10, 'x'), "invalid file length for file '" + dir.path() + "/ten'" },
		{ "one", bytes.substr(0, bytes.size() - 3), "invalid file length for file '" + dir.path() + "/one'" },
		{ "empty", "", "String decode error" },
		// The length word moved to the front: it claims far more than the data holds.
		{ "short", bytes.substr(0, 4), "String decode error" },
	};
	for(const Case& c : cases)
	{
		const std::string path = write(c.file, c.bytes);
		EXPECT_EQ(messageOf<Veltra::Exception>([&]() { NameMangling::readStoredFile(path); }), c.message) << c.file;
	}

	// A missing file: the file layer's message, as Veltra::Exception.
	const std::string missing = dir.path() + "/missing";
	std::string file_message;
	try { FileUtils::readEntireFile(missing); }
	catch(FileUtils::FileUtilsExcep& e) { file_message = e.what(); }
	ASSERT_FALSE(file_message.empty());
	EXPECT_EQ(messageOf<Veltra::Exception>([&]() { NameMangling::readStoredFile(missing); }), file_message);
}
