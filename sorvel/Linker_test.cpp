/*
 * Exercises registration and lookup in the linker: overloads, duplicates, external functions,
 * visibility by order number and generic instances. Definitions are either built by hand without a
 * source position or parsed from short texts, whose lines then appear in the expected messages.
 * Where a test must show that the very same definition comes back, and not an equal one, it
 * compares pointers.
 */
#include "sorvel/Linker.h"

#include "sorvel/BaseException.h"
#include "sorvel/LangParser.h"
#include "sorvel/Lexer.h"
#include "sorvel/TraversalContext.h"
#include "sorvel/Variable.h"
#include "core/TestUtils.h"
#include <gtest/gtest.h>
#include <functional>

using namespace Sorvel;

namespace
{

// Each call makes a new type object, so two signatures built with these helpers share no types. A
// lookup that succeeds shows that keys compare by value.
TypeRef f32() { return new Float(); }
TypeRef i32() { return new Int(32, true); }
FunctionSignature sig(const std::string& name, const std::vector<TypeRef>& types) { return FunctionSignature(name, types); }

SourceBufferRef buffer(const std::string& text) { return new SourceBuffer("buf", text); }

// The top-level items of text, order numbers from 0.
std::vector<ASTNodeRef> parse(const SourceBufferRef& buf)
{
	std::vector<TokenBaseRef> tokens;
	Lexer::tokenise(buf, tokens);
	std::map<std::string, StructureTypeRef> named;
	std::vector<StructureTypeRef> structures;
	int order_num = 0;
	return LangParser(false, false).parseSourceBuffer(tokens, buf, true, named, structures, order_num)->top_level_defs;
}

// The return type is that of the first argument, or float when there are none. With neither body
// nor position the result serves for registration and lookup only.
FunctionDefinitionRef makeDef(const std::string& name, const std::vector<TypeRef>& arg_types, int order_num)
{
	std::vector<FunctionArg> args;
	for(size_t i = 0; i < arg_types.size(); ++i)
		args.push_back(FunctionArg(arg_types[i], "a" + std::to_string(i)));
	return new FunctionDefinition(SrcLocation::invalidLocation(), order_num, name, args, ASTNodeRef(), arg_types.empty() ? f32() : arg_types[0], BuiltInFunctionImplRef());
}

std::string positionedMessage(const std::function<void()>& f)
{
	// When nothing is thrown the marker text is returned, so a missing exception fails the
	// comparison instead of passing unnoticed. Exceptions of other kinds go through to the test
	// framework.
	try
	{
		f();
	}
	catch(BaseException& e)
	{
		return e.messageWithPosition();
	}
	return TestUtils::no_exception;
}

} // namespace

TEST(Linker, RegistersOverloadsAndRejectsDuplicates)
{
	Linker linker(true, true, false);
	FunctionDefinitionRef f_int = makeDef("f", { i32() }, 0);
	FunctionDefinitionRef f_float = makeDef("f", { f32() }, 1);
	linker.addFunction(f_int);
	linker.addFunction(f_float);

	std::vector<FunctionDefinitionRef> list;
	linker.getFunctionsWithName("f", list);
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].getPointer(), f_int.getPointer());
	EXPECT_EQ(list[1].getPointer(), f_float.getPointer());
	EXPECT_EQ(linker.findMatchingFunction(sig("f", { new Float() })).getPointer(), f_float.getPointer()); // another float object, same key
	EXPECT_TRUE(linker.findMatchingFunction(sig("f", { new Double() })).isNull());

	// An unknown name leaves the caller's list alone.
	linker.getFunctionsWithName("g", list);
	EXPECT_EQ(list.size(), 2u);
	EXPECT_TRUE(linker.getFirstFunctionWithName("g").isNull());
	EXPECT_EQ(linker.getFirstFunctionWithName("f").getPointer(), f_int.getPointer());

	// The duplicate is reported at the definition already registered; nothing changes.
	SourceBufferRef buf = buffer("def f(int a) int : a\n");
	// The parsed int has to give the same key as i32() above, or this would be a third overload
	// and not a duplicate.
	FunctionDefinitionRef dup = parse(buf)[0].downcast<FunctionDefinition>();
	// The new definition's line comes first, then the position of the registered one. That one was
	// built by makeDef without a location, hence "Position unknown" at the end.
	EXPECT_EQ(positionedMessage([&] { linker.addFunction(dup); }),
		"Function f(int) already defined: \nbuf, line 1:\ndef f(int a) int : a\n    ^\nalready defined here: \nPosition unknown");
	EXPECT_EQ(linker.top_level_defs.size(), 2u);
	EXPECT_EQ(linker.sig_to_function_map.size(), 2u);
}

TEST(Linker, ExternalFunctionsGetNumberedArguments)
{
	Linker linker(true, true, false);
	ExternalFunctionRef ext = new ExternalFunction(nullptr, nullptr, sig("three", { f32(), i32(), f32() }), f32(),
		ExternalFunction::NO_BOUND, ExternalFunction::NO_BOUND, ExternalFunction::NO_BOUND);
	linker.addExternalFunctions({ ext });
	FunctionDefinitionRef def = linker.findMatchingFunction(sig("three", { f32(), i32(), f32() }));
	ASSERT_TRUE(def.nonNull());
	ASSERT_EQ(def->args.size(), 3u);
	EXPECT_EQ(def->args[0].name, "arg_0");
	EXPECT_EQ(def->args[1].name, "arg_1");
	EXPECT_EQ(def->args[2].name, "arg_2");
	// Below every numbered call site, so the function can be called from anywhere in a program.
	EXPECT_EQ(def->order_num, -1);
	EXPECT_EQ(def->external_function.getPointer(), ext.getPointer());
	EXPECT_TRUE(def->body.isNull());
	EXPECT_EQ(def->toSourceString(0), "def three(float arg_0, int arg_1, float arg_2) float :  [External]");
}

TEST(Linker, ResolvingLookupAdmitsOnlyEarlierDefinitions)
{
	Linker linker(true, true, false);
	SourceBufferRef buf = buffer("def a(int x) int : x\ndef b(int x) int : x\ndef c(int x) int : x\ndef d(int x) int : x\ndef e(int x) int : x\ndef f(int x) int : x\n");
	linker.addTopLevelDefs(parse(buf));
	// Points at the first character of the buffer, which puts the caret of the call's context in
	// the first column.
	const SrcLocation call_loc(0, 1, buf.getPointer());

	// f is number 5.
	EXPECT_EQ(positionedMessage([&] { linker.findMatchingFunction(sig("f", { i32() }), call_loc, 3); }),
		"Tried to refer to a function defined later: f(int)\nbuf, line 1:\ndef a(int x) int : x\n^\ntried to call function defined later: \nbuf, line 6:\ndef f(int x) int : x\n    ^");
	// 5 is f's own number, and 5 < 5 fails, so this call site is refused as well. Without a
	// position the call's context shrinks to "Invalid Location".
	EXPECT_EQ(positionedMessage([&] { linker.findMatchingFunction(sig("f", { i32() }), SrcLocation::invalidLocation(), 5); }),
		"Tried to refer to a function defined later: f(int)Invalid Location\ntried to call function defined later: \nbuf, line 6:\ndef f(int x) int : x\n    ^");
	// c is number 2, and 2 < 3 admits it.
	EXPECT_TRUE(linker.findMatchingFunction(sig("c", { i32() }), call_loc, 3).nonNull());
	// With -1 the order is not checked, so f is found although it is the last definition.
	EXPECT_TRUE(linker.findMatchingFunction(sig("f", { i32() }), call_loc, -1).nonNull());
	// Only f(int) exists, and the linker does not convert arguments, so a float gives null even
	// from a late call site.
	EXPECT_TRUE(linker.findMatchingFunction(sig("f", { f32() }), call_loc, 100).isNull());
	EXPECT_TRUE(linker.findMatchingFunction(sig("nothing", {}), call_loc, 100).isNull());
}

TEST(Linker, InstantiatesGenericFunctionsOnFirstUse)
{
	Linker linker(true, true, false);
	SourceBufferRef buf = buffer("def f<T>(T x, int n) T : x\ndef g<T>(T a, T b) T : a\n");
	linker.addTopLevelDefs(parse(buf));
	// Two at this point, both generic. Comparing with this count shows whether a lookup registered
	// anything.
	const size_t num_defs = linker.top_level_defs.size();

	// Order number 0 (f's own) admits no instance, and -1 admits no generic function at all.
	EXPECT_TRUE(linker.findMatchingFunction(sig("f", { f32(), i32() }), SrcLocation::invalidLocation(), 0).isNull());
	EXPECT_TRUE(linker.findMatchingFunction(sig("f", { f32(), i32() }), SrcLocation::invalidLocation(), -1).isNull());
	// The type parameter must meet equal types at every use.
	EXPECT_TRUE(linker.findMatchingFunction(sig("g", { f32(), i32() }), SrcLocation::invalidLocation(), 10).isNull());
	// The three failed lookups must leave nothing behind.
	EXPECT_EQ(linker.top_level_defs.size(), num_defs);

	// f is number 0, and 0 < 10 lets it qualify; the first argument settles T as float.
	FunctionDefinitionRef instance = linker.findMatchingFunction(sig("f", { f32(), i32() }), SrcLocation::invalidLocation(), 10);
	ASSERT_TRUE(instance.nonNull());
	EXPECT_FALSE(instance->isGenericFunction());
	EXPECT_EQ(instance->sig.toString(), "f(float, int)");
	EXPECT_EQ(instance->args[0].name, "x");
	EXPECT_EQ(instance->args[1].name, "n");
	EXPECT_EQ(instance->declared_return_type->toString(), "float");
	// Taken over from the generic f, so the exact lookup further down passes the same order test.
	EXPECT_EQ(instance->order_num, 0);
	// The copied body is bound to the instance's own argument.
	const Variable& x = *instance->body.downcastToPtr<Variable>();
	EXPECT_EQ(x.binding_type, Variable::ArgumentVariable);
	EXPECT_EQ(x.bound_function, instance.getPointer());
	EXPECT_EQ(linker.top_level_defs.size(), num_defs + 1);

	// The second call with the same types finds the instance through the exact entry.
	EXPECT_EQ(linker.findMatchingFunction(sig("f", { f32(), i32() }), SrcLocation::invalidLocation(), 10).getPointer(), instance.getPointer());
	EXPECT_EQ(linker.top_level_defs.size(), num_defs + 1);
}
