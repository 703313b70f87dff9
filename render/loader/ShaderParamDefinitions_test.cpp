/*
 * Checks the parameter definitions in two ways: as exact text, and by compiling them and calling
 * the resulting functions. The text tests fix the layout, the refused names and the point where
 * whole numbers change to exponent form. The compiled tests show that the language reads each
 * literal back as the value that was written.
 */
#include "render/loader/ShaderParamDefinitions.h"

#include "render/loader/LoaderTestUtils.h"
#include "sdk/ShaderInfo.h"
#include "sdk/ShaderParam.h"
#include "sdk/VeltraException.h"
#include "sorvel/BaseException.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

Reference<Veltra::ShaderInfo> infoWith(std::initializer_list<Veltra::ShaderParamRef> params)
{
	Reference<Veltra::ShaderInfo> info = new Veltra::ShaderInfo();
	for(const Veltra::ShaderParamRef& p : params)
		info->params.push_back(p);
	return info;
}

// Compiles the text and returns the native entry of the function name() with the given result.
struct Compiled
{
	// A prelude, when there is one, goes in ahead of the parameters as a buffer of its own.
	// Literals follow the width of real, so a double is not cut down to single precision on the
	// way in.
	Compiled(const std::string& text, const std::string& prelude, bool real_is_double, const Sorvel::FunctionSignature& sig)
	{
		LoaderTest::testDataDir(); // initialises the machine
		Sorvel::VMArgs args;
		args.real_is_double = real_is_double;
		args.floating_point_literals_default_to_double = real_is_double;
		args.entry_point_sigs.push_back(sig);
		if(!prelude.empty())
			args.source_buffers.push_back(new Sorvel::SourceBuffer("prelude", prelude));
		args.source_buffers.push_back(new Sorvel::SourceBuffer("parameters", text));
		vm = std::make_unique<Sorvel::VirtualMachine>(args);
		entry = vm->getNativeFunctionPointer(sig);
	}
	// Owns the compiled code that entry points into, so entry may be called only while this object
	// lives.
	std::unique_ptr<Sorvel::VirtualMachine> vm;
	void* entry;
};

} // namespace


TEST(ShaderParamDefinitions, LinesWordForWord)
{
	const double tint[3] = { 1, 0.5, 0 };
	const Reference<Veltra::ShaderInfo> info = infoWith({
		new Veltra::RealShaderParam("scale", "how big", 0, 10, 2.5),
		new Veltra::IntShaderParam("count", "", -5, 5, -2147483647 - 1),
		new Veltra::Colour3ShaderParam("tint", "", tint),
		new Veltra::RealShaderParam("tiny", "", 0, 1, 1e-7),
		new Veltra::RealShaderParam("small", "", 0, 1, 0.000001),
		new Veltra::RealShaderParam("negzero", "", -1, 1, -0.0),
		new Veltra::RealShaderParam("huge", "", 0, 1, std::numeric_limits<double>::infinity()),
		new Veltra::RealShaderParam("", "", 0, 1, 1.0),
	});
	// Negative zero loses its sign in the text, infinity is written as Inf, and an empty name
	// still gives a line.
	EXPECT_EQ(makeShaderParamDefinitions(info.getPointer()),
		"def paramscale() real : 2.5\n"
		"def paramcount() int : -2147483648\n"
		"def paramtint() vec3 : vec3(1, 0.5, 0)\n"
		"def paramtiny() real : 1e-7\n"
		"def paramsmall() real : 0.000001\n"
		"def paramnegzero() real : 0\n"
		"def paramhuge() real : Inf\n"
		"def param() real : 1\n");
	EXPECT_EQ(makeShaderParamDefinitions(nullptr), "");
	EXPECT_EQ(makeShaderParamDefinitions(infoWith({}).getPointer()), "");
}


TEST(ShaderParamDefinitions, NamesOutsideLettersDigitsAndUnderscoreAreRejected)
{
	// The accented letter is two bytes in UTF-8, both outside ASCII, and the last name shows that
	// a trailing line break is caught as well. The message must repeat the name unchanged.
	for(const std::string name : { "a-b", "with space", "caf\xc3\xa9", "semi;colon", "x\n" })
		EXPECT_EQ(TestUtils::messageOf<Veltra::VeltraException>([&] {
			makeShaderParamDefinitions(infoWith({ new Veltra::IntShaderParam(name, "", 0, 1, 0) }).getPointer()); }),
			"Invalid character in shader parameter name: Only alphanumeric and underscore allowed: '" + name + "'") << name;
	// The name touches both ends of the letter and digit ranges and includes the underscore.
	EXPECT_EQ(makeRealShaderParamDefinition(Veltra::RealShaderParam("Az_09", "", 0, 1, 3)), "def paramAz_09() real : 3\n");
}


// Whole numbers past the 32-bit range would read as integer literals that do not fit.
TEST(ShaderParamDefinitions, LargeWholeRealsUseExponentForm)
{
	// 2147483647 is the last whole number written plainly and 2147483648 the first in exponent
	// form. The 21-digit value keeps its 17 significant digits and gets exponent 20, one less than
	// its length.
	const struct { double value; const char* text; } cases[] = {
		{ 2147483647.0, "2147483647" }, { 3e20, "3e20" }, { -3e20, "-3e20" }, { 2147483648.0, "2.147483648e9" },
		{ 123456789012345680000.0, "1.2345678901234568e20" }, { 1e21, "1e21" }, { 0.5, "0.5" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(makeRealShaderParamDefinition(Veltra::RealShaderParam("v", "", 0, 1, c.value)), std::string("def paramv() real : ") + c.text + "\n");
}


// The written text reads back to the same value in the language.
TEST(ShaderParamDefinitions, DefinitionsEvaluateToTheirValues)
{
	// The list includes the smallest denormal and the largest finite double. The comparison below
	// is exact, so losing a single bit in the text would fail.
	const double reals[] = { 2.5, 0.1, -1e-7, 1e-300, 4.9406564584124654e-324, 1.7976931348623157e308, -123456789.125, 1e21, 3e20, -4294967296.0, 0.0 };
	for(const double value : reals)
	{
		const std::string text = makeRealShaderParamDefinition(Veltra::RealShaderParam("v", "", 0, 1, value));
		// Catching the language's exception reports the text with the error position and lets the
		// remaining values run.
		try
		{
			Compiled c(text, "", /*real_is_double=*/true, Sorvel::FunctionSignature("paramv", {}));
			EXPECT_EQ(reinterpret_cast<double (*)()>(c.entry)(), value) << text;
		}
		catch(Sorvel::BaseException& e)
		{
			ADD_FAILURE() << text << e.messageWithPosition();
		}
	}

	// The lowest value is written as a subtraction because 2147483648 does not fit in an int
	// literal.
	const int32_t ints[] = { 0, 7, -7, 2147483647, -2147483647 - 1 };
	for(const int32_t value : ints)
	{
		const std::string text = makeIntShaderParamDefinition(Veltra::IntShaderParam("n", "", 0, 1, value));
		try
		{
			Compiled c(text, "", true, Sorvel::FunctionSignature("paramn", {}));
			// The cast has to match the type in the definition: int32_t here, double for the reals
			// above.
			EXPECT_EQ(reinterpret_cast<int32_t (*)()>(c.entry)(), value) << text;
		}
		catch(Sorvel::BaseException& e)
		{
			ADD_FAILURE() << text << e.messageWithPosition();
		}
	}

	// Colours: single-precision components as in shaders.
	const double colour[3] = { 0.25, 1e-3, 0.7 };
	const std::string text = makeColour3ShaderParamDefinition(Veltra::Colour3ShaderParam("c", "", colour));
	try
	{
		Compiled c(text, LoaderTest::TEST_STDLIB, false, Sorvel::FunctionSignature("paramc", {}));
		// No expected component is -1, so one that the call leaves unwritten shows up as a
		// mismatch. The fourth element is not checked.
		float out[4] = { -1, -1, -1, -1 };
		reinterpret_cast<void (*)(float*)>(c.entry)(out);
		// The expected value is narrowed to float first, since 0.7 as a double differs from 0.7 in
		// single precision.
		for(int i = 0; i < 3; ++i)
			EXPECT_EQ(out[i], (float)colour[i]) << text;
	}
	catch(Sorvel::BaseException& e)
	{
		ADD_FAILURE() << text << e.messageWithPosition();
	}
}
