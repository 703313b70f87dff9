/*
 * Checks the Sorvel text produced for material parameters, the usage table that steers it and the
 * append operations that mix it with shader code. A shared table of cases pairs a usage entry with
 * the exact text expected; emit() runs one emitter under the fixed names phong, albedo and 7. One
 * test compares and parses the plain text, and a later one mangles the same cases and type-checks
 * them in a virtual machine. Stub parameters play the texture and shader kinds, so no real texture
 * or shader is needed. The names are baked into the expected texts, so emit(), the text builders
 * and emittedFunctions() must change together.
 */
#include "render/spectral/SorvelParamCode.h"

#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/LangParser.h"
#include "sorvel/Lexer.h"
#include "sorvel/NameMangling.h"
#include "render/spectral/GpuInterfaceTestUtils.h"
#include "sorvel/VirtualMachine.h"
#include "sorvel/SourceBuffer.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{

// Parameters of the non-constant kinds: only their kind and, for shader kinds, their own code
// matter here.
class StubSpectrumParam : public SpectrumMatParameter
{
public:
	// The kind decides which path registration and the append operations take. With throws_ set,
	// asking for the shader's code fails, which the tests use to see whether an append leaves the
	// caller's list untouched.
	explicit StubSpectrumParam(int32_t kind_, bool throws_ = false) : SpectrumMatParameter(kind_), throws(throws_) {}
	void eval(const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, SpectralVector&) const override {}
	Colour4f evalRGB(const FullHitInfo&, const Vec4f&, const Vec4f&) const override { return Colour4f(0.f); }
	bool isZero() const override { return false; }
	// Registration must not take a colour from this stub. If it did, the zero RGB below would join
	// the 0.25 constant under k::tint in the registration test, and that set would hold two
	// colours instead of one.
	bool isConstant() const override { return false; }
	Colour4f getConstantRGB() const override { return Colour4f(0.f); }
	float luminance() const override { return 0.f; }
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter&) const override { return { 0, 1, 1.f, 1.f, 1.f }; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string& name, const std::string& suffix) const override
	{
		if(throws)
			throw Veltra::Exception("shader code failed");
		// The buffer name starts with "shader ", while the basic emitters name a buffer after
		// their own function, so a test can tell from the names alone which path was taken and for
		// which parameter.
		return { new Sorvel::SourceBuffer("shader " + name, "def evalSpectrumMatParam_" + name + "_" + suffix + "() float : 1.0\n") };
	}
	bool throws;
};

// Used for registration alone, to put a kind other than constant into the table.
class StubScalarParam : public ScalarMatParameter
{
public:
	explicit StubScalarParam(int32_t kind_) : ScalarMatParameter(kind_) {}
	float eval(const FullHitInfo&) const override { return 0.f; }
	bool isZero() const override { return false; }
	bool isConstant() const override { return false; }
	float getConstantValue() const override { return 0.f; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter&) const override { return { 0, 1, 0, 0.f }; }
	// An empty list is enough, because no test asks this stub for its code.
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return {}; }
};

// Serves as texture and as shader displacement. The append test passes both kinds and expects the
// stub's own text for the shader kind but the basic code for the texture kind.
class StubDisplaceParam : public DisplaceMatParameter
{
public:
	explicit StubDisplaceParam(int32_t kind_) : DisplaceMatParameter(kind_) {}
	float eval(const DisplaceEvalContext&) const override { return 0.f; }
	float evalAtUV(const Vec2f&) const override { return 0.f; }
	void evalPartialDerivs(const DisplaceEvalContext&, float& a, float& b) const override { a = b = 0.f; }
	bool variesOverPolygon(const PolygonDisplaceContext&) const override { return true; }
	bool isZero() const override { return false; }
	// As with the spectrum stub, a value must not be recorded for it: k::displacement is expected
	// to have a kind but an empty set of constants.
	bool isConstant() const override { return false; }
	float getConstantValue() const override { return 0.f; }
	int getUVSetIndex() const override { return -1; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter&) const override { return { 0, 1, 0, 0.f }; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string& name, const std::string& suffix) const override
	{
		return { new Sorvel::SourceBuffer("shader " + name, "def evalDisplaceMatParam_" + name + "_" + suffix + "() float : 1.0\n") };
	}
};

// Stands for a texture or shader normal map. As a texture it leads to the basic normal-mapping
// function; as a shader its own buffer must come before the function that calls it.
class StubVec3Param : public Vec3MatParameter
{
public:
	explicit StubVec3Param(int32_t kind_, bool throws_ = false) : Vec3MatParameter(kind_), throws(throws_) {}
	Vec4f eval(const HitInfo&, const UVCoordEvaluator&, const Vec4f&, const Vec4f&, const Vec4f&, const Vec4f&) const override { return Vec4f(0, 0, 1, 0); }
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter&) const override { return { 0, 1, 0.f, 0.f, 0.f }; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string& name, const std::string& suffix) const override
	{
		if(throws)
			throw Veltra::Exception("shader code failed");
		// The text has to be recognisable, not linkable: it takes no arguments, whereas the
		// normal-mapping function passes three. The link test therefore loads the last buffer
		// alone and takes this function from the support stubs.
		return { new Sorvel::SourceBuffer("shader " + name, "def evalVec3MatParam_" + name + "_" + suffix + "() float : 1.0\n") };
	}
	bool throws;
};


// Golden texts, written line by line from the templates of the GPU parameter code.
std::string lines(std::initializer_list<std::string> ls)
{
	// Each entry gets a newline, the last one too, and an empty entry becomes a blank line: "a",
	// "", "b" gives a, a blank line and b, with a newline at the end. The comparisons are exact,
	// so the final newline counts.
	std::string s;
	for(const std::string& l : ls)
		s += l + "\n";
	return s;
}

// In Sorvel a # comment runs to the end of the line, so this has to be the last thing on its line.
// It must also stay above the constants built from it: globals of one source file are initialised
// in order of definition, and a constant placed earlier would read a string not yet constructed.
const std::string CALL = " # Call some OpenCL C code";

// Builds both functions of a spectrum parameter. The parameter lists differ in one place: the RGB
// function has no wavelen_sample, so a body that uses it fits the first function alone.
std::string spectrumText(const std::string& spectral_body, const std::string& rgb_body)
{
	return lines({ "def evalSpectrumMatParam_albedo_7(", "\tFullHitInfo hitinfo,", "\tvec4 invec,", "\tvec4 outvec,", "\tfloat wavelen_sample,",
		"\t__global BasicMaterialData basic_data,", "\tint basic_data_offset", ") SpectralVector :", "\t" + spectral_body, "",
		"def evalRGBSpectrumMatParam_albedo_7(", "\tFullHitInfo hitinfo,", "\tvec4 invec,", "\tvec4 outvec,",
		"\t__global BasicMaterialData basic_data,", "\tint basic_data_offset", ") vec4 :", "\t" + rgb_body });
}

// Expected when specialisation is off or when some material takes the parameter from something
// other than a constant.
const std::string SPECTRUM_GENERAL = spectrumText(
	"evalBasicSpectrumMatParameter(hitinfo, invec, outvec, wavelen_sample, basic_data, basic_data_offset)" + CALL,
	"evalRGBBasicSpectrumMatParameter(hitinfo, invec, outvec, basic_data, basic_data_offset)" + CALL);
// Expected when all materials have constants but no single literal can stand for them, because the
// colours differ or one component is infinite. The signatures are those of the general form, so
// callers need not know which was chosen.
const std::string SPECTRUM_CONST_ONLY = spectrumText(
	"evalBasicSpectrumMatParameterConstOnly(hitinfo, invec, outvec, wavelen_sample, basic_data, basic_data_offset)" + CALL,
	"evalRGBBasicSpectrumMatParameterConstOnly(hitinfo, invec, outvec, basic_data, basic_data_offset)" + CALL);

// The signature is the same whether the body is a literal or a call. An inlined constant simply
// leaves its parameters unused.
std::string scalarText(const std::string& body)
{
	return lines({ "def evalScalarMatParam_albedo_7(", "\tFullHitInfo hitinfo,", "\t__global BasicMaterialData basic_data,", "\tint basic_data_offset",
		") float :", "\t" + body });
}

const std::string SCALAR_GENERAL = scalarText("evalBasicScalarMatParameter(hitinfo, basic_data, basic_data_offset)" + CALL);
const std::string SCALAR_CONST_ONLY = scalarText("evalBasicScalarMatParameterConstOnly(hitinfo, basic_data, basic_data_offset)" + CALL);

// The value and its derivatives are passed separately because they are chosen separately: in the
// constant-only form the value is still a call while the derivatives are already a literal.
std::string displaceText(const std::string& value_body, const std::string& derivs_body)
{
	return lines({ "def evalDisplaceMatParam_albedo_7(", "\tFullHitInfo hitinfo,", "\t__global BasicMaterialData basic_data,", "\tint basic_data_offset",
		") float :", "\t" + value_body, "",
		"def getPartialDerivs_albedo_7(", "\tFullHitInfo hitinfo,", "\t__global BasicMaterialData basic_data,", "\tint basic_data_offset",
		") vec2 :", "\t" + derivs_body });
}

const std::string DISPLACE_GENERAL = displaceText("evalBasicDisplaceMatParameter(hitinfo, basic_data, basic_data_offset)" + CALL,
	"evalBasicPartialDerivs(hitinfo, basic_data, basic_data_offset)" + CALL);
// Constants that differ between materials still do not vary over a surface, so the derivatives are
// zero for all of them and need no read from the data buffer. That line has no call and hence no
// trailing comment.
const std::string DISPLACE_CONST_ONLY = displaceText("evalBasicDisplaceMatParameterConstOnly(hitinfo, basic_data, basic_data_offset)" + CALL,
	"vec2(0.0, 0.0)");

// The word goes into the function name and the type into the declared result, as in Float and
// float. Unlike the other emitters' functions, these take no hit information, since a plain value
// does not depend on the hit point.
std::string dataText(const std::string& word, const std::string& type, const std::string& body)
{
	return lines({ "def evalBasic" + word + "Data_albedo_7(", "\t__global BasicMaterialData basic_data,", "\tint basic_data_offset", ") " + type + " :",
		"\t" + body });
}

// The support function has the same name as the emitted one without parameter name and suffix:
// evalBasicFloatData_albedo_7 calls evalBasicFloatData.
std::string dataGeneral(const std::string& word, const std::string& type)
{
	return dataText(word, type, "evalBasic" + word + "Data(basic_data, basic_data_offset)" + CALL);
}


// The switches over this type let BoolData fall to their default branch. A new value needs its own
// case in bufferName, emit and emittedFunctions, or it will be treated as bool data without any
// warning from the test.
enum Emitter { Spectrum_, Scalar, Displace, FloatData, IntData, BoolData };

// The name expected on the emitted buffer, which is the name of the emitter function itself.
const char* bufferName(Emitter e)
{
	switch(e)
	{
	case Spectrum_: return "emitBasicSpectrumMatParameterSorvelCode";
	case Scalar: return "emitBasicScalarMatParameterSorvelCode";
	case Displace: return "emitBasicDisplaceMatParameterSorvelCode";
	case FloatData: return "emitEvalBasicFloatDataCode";
	case IntData: return "emitEvalBasicIntDataCode";
	default: return "emitEvalBasicBoolDataCode";
	}
}

// Runs one emitter for phong::albedo with suffix 7. The table is passed by address, so an entry
// has to be stored under exactly that key to be found; a null mangler gives the plain text that
// the golden strings are written in.
SorvelCodePieces emit(Emitter e, const SorvelParamInfos& infos, bool specialise, const NameMangling* mangler = nullptr)
{
	SorvelEmitContext ctx;
	ctx.param_key_prefix = "phong";
	ctx.param_infos = &infos;
	ctx.specialise = specialise;
	ctx.name_mangler = mangler;
	// Must come after the assignments above, because the constructor copies the fields. A mangler
	// or table set on ctx later would reach the three data emitters, which take ctx itself, but
	// not the three that take this view.
	const SorvelParamEmitContext pctx(ctx);
	switch(e)
	{
	case Spectrum_: return emitBasicSpectrumMatParameterSorvelCode(pctx, "albedo", "7");
	case Scalar: return emitBasicScalarMatParameterSorvelCode(pctx, "albedo", "7");
	case Displace: return emitBasicDisplaceMatParameterSorvelCode(pctx, "albedo", "7");
	case FloatData: return emitEvalBasicFloatDataCode(ctx, "albedo", "7");
	case IntData: return emitEvalBasicIntDataCode(ctx, "albedo", "7");
	default: return emitEvalBasicBoolDataCode(ctx, "albedo", "7");
	}
}

// The names of the functions a text defines, or the parser's positioned message. Every type
// the text names must be one of the structures of the GPU material interface.
std::string parsedFunctionNames(const std::string& text)
{
	try
	{
		const MaterialShaderTypes types; // the parser qualifies the structures it hands out: a fresh set
		// The parser looks up type names here, so a structure left out of the list below makes a
		// text that names it fail with an unknown-type message.
		std::map<std::string, Sorvel::StructureTypeRef> structure_types;
		for(const Sorvel::StructureTypeRef& t : { types.colour3_type, types.vec2_type, types.vec3_type, types.vec4_type, types.mat2x2_type,
			types.spectral_vector_type, types.hit_info_type, types.full_hit_info_type, types.eval_bsdf_results_type, types.evaluate_bsdf_args_type,
			types.scatter_results_type, types.scatter_args_type, types.basic_material_data_type })
			structure_types[t->name] = t;

		Sorvel::SourceBufferRef buffer = new Sorvel::SourceBuffer("emitted", text);
		std::vector<Sorvel::TokenBaseRef> tokens;
		Sorvel::Lexer::tokenise(buffer, tokens);
		Sorvel::LangParser parser(false, false);
		std::vector<Sorvel::StructureTypeRef> new_structure_types;
		int order_num = 0;
		Sorvel::BufferRootRef root = parser.parseSourceBuffer(tokens, buffer, true, structure_types, new_structure_types, order_num);
		std::string names;
		// The downcast takes each top-level definition to be a function, so the text may define
		// nothing else at that level. Names are joined in order of definition, which makes the
		// order of the two spectrum or displacement functions part of the check.
		for(const Sorvel::ASTNodeRef& def : root->top_level_defs)
			names += (names.empty() ? "" : " ") + def.downcastToPtr<Sorvel::FunctionDefinition>()->sig.name;
		return names;
	}
	catch(Sorvel::BaseException& e)
	{
		// The message is returned rather than thrown on, so that the caller's comparison fails
		// with the position of the error in its output, and so that a test can also expect a
		// particular error.
		return "parse error: " + e.messageWithPosition();
	}
}

// A usage entry: kinds, then the constants of the sets the emitter reads.
SorvelParamInfo info(std::set<int32_t> kinds, std::vector<float> scalars = {}, std::vector<std::array<float, 3>> colours = {}, std::vector<int32_t> ints = {})
{
	// The values go through the sets' own comparators, as in registration, so duplicates collapse:
	// two NaNs would leave one entry, and so would 0 and -0.
	SorvelParamInfo i;
	i.kinds = kinds;
	i.scalar_constants.insert(scalars.begin(), scalars.end());
	i.colour_constants.insert(colours.begin(), colours.end());
	i.int_values.insert(ints.begin(), ints.end());
	return i;
}

// One row of the table. It holds only input and expected output, so the plain-text test and the
// linking test can both run it.
struct EmitCase
{
	const char* what;
	Emitter emitter;
	bool specialise;
	// An absent entry differs from an empty one. With info({}) the parameter was registered but
	// was null in all materials, which has a defined result; with no entry, an emitter that
	// specialises throws. Rows without an entry therefore have specialise off.
	std::optional<SorvelParamInfo> entry; // none: the key is not in the table
	std::string expected;
	// Separated by one space and in order of definition, the form parsedFunctionNames returns.
	const char* functions; // the names the text defines
};

// The table of usage entries: it reaches every cell of the specialisation table of each emitter.
const std::vector<EmitCase>& emitCases()
{
	const char* SPECTRUM_FUNCS = "evalSpectrumMatParam_albedo_7 evalRGBSpectrumMatParam_albedo_7";
	const char* SCALAR_FUNCS = "evalScalarMatParam_albedo_7";
	const char* DISPLACE_FUNCS = "evalDisplaceMatParam_albedo_7 getPartialDerivs_albedo_7";
	// NaN and infinity have no literal, so even a single such value must not be inlined. The
	// scalar emitter then falls back to the constant-only evaluator, while the float data emitter,
	// which has no such form, falls back to the general one.
	const float NaN = std::numeric_limits<float>::quiet_NaN();
	const float INF = std::numeric_limits<float>::infinity();

	// Built at the first call from a test, when the golden strings it copies have long been
	// initialised, and then shared. To follow the spectrum rows: kind 0 with the single colour
	// 0.5, 0.25, 1 is inlined; a second colour, differing in blue alone, gives the constant-only
	// call; kind 1 added to the single colour gives the general call, although the set still holds
	// one colour. The smallest int is written as -2147483647 - 1 because 2147483648 does not fit
	// an int.
	static const std::vector<EmitCase> cases = {
		// Not specialising: the general form whatever the table says, even without an entry.
		{ "spectrum, off", Spectrum_, false, info({ 0 }, {}, { { 0.5f, 0.25f, 1.f } }), SPECTRUM_GENERAL, SPECTRUM_FUNCS },
		{ "spectrum, off, no entry", Spectrum_, false, std::nullopt, SPECTRUM_GENERAL, SPECTRUM_FUNCS },
		{ "scalar, off", Scalar, false, info({ 0 }, { 0.5f }), SCALAR_GENERAL, SCALAR_FUNCS },
		{ "displace, off", Displace, false, std::nullopt, DISPLACE_GENERAL, DISPLACE_FUNCS },
		{ "float data, off", FloatData, false, info({}, { 1.5f }), dataGeneral("Float", "float"), "evalBasicFloatData_albedo_7" },
		{ "int data, off", IntData, false, info({}, {}, {}, { 3 }), dataGeneral("Int", "int"), "evalBasicIntData_albedo_7" },
		{ "bool data, off", BoolData, false, std::nullopt, dataGeneral("Bool", "bool"), "evalBasicBoolData_albedo_7" },

		// Spectrum: no colour inlines white, one inlines it, several call the constant-only evaluator.
		{ "spectrum, no material has it", Spectrum_, true, info({}),
			spectrumText("spectralReflectanceForSorvel(Colour3([1.f, 1.f, 1.f, 0.f]v), wavelen_sample)", "vec4([1.f, 1.f, 1.f, 0.f]v)"), SPECTRUM_FUNCS },
		{ "spectrum, one colour", Spectrum_, true, info({ 0 }, {}, { { 0.5f, 0.25f, 1.f } }),
			spectrumText("spectralReflectanceForSorvel(Colour3([0.5f, 0.25f, 1.f, 0.f]v), wavelen_sample)", "vec4([0.5f, 0.25f, 1.f, 0.f]v)"), SPECTRUM_FUNCS },
		{ "spectrum, two colours", Spectrum_, true, info({ 0 }, {}, { { 0.5f, 0.25f, 1.f }, { 0.5f, 0.25f, 0.f } }), SPECTRUM_CONST_ONLY, SPECTRUM_FUNCS },
		{ "spectrum, one colour the language has no literal for", Spectrum_, true, info({ 0 }, {}, { { 0.5f, INF, 1.f } }), SPECTRUM_CONST_ONLY, SPECTRUM_FUNCS },
		{ "spectrum, constant and texture", Spectrum_, true, info({ 0, 1 }, {}, { { 0.5f, 0.25f, 1.f } }), SPECTRUM_GENERAL, SPECTRUM_FUNCS },
		{ "spectrum, texture only", Spectrum_, true, info({ 1 }), SPECTRUM_GENERAL, SPECTRUM_FUNCS },

		// Scalar: no value calls the constant-only evaluator, one inlines, several call it.
		{ "scalar, no material has it", Scalar, true, info({}), SCALAR_CONST_ONLY, SCALAR_FUNCS },
		{ "scalar, one value", Scalar, true, info({ 0 }, { 0.0005f }), scalarText("0.0005f"), SCALAR_FUNCS },
		{ "scalar, two values", Scalar, true, info({ 0 }, { 0.5f, 2.f }), SCALAR_CONST_ONLY, SCALAR_FUNCS },
		{ "scalar, a NaN and a number stay two values", Scalar, true, info({ 0 }, { NaN, 0.5f }), SCALAR_CONST_ONLY, SCALAR_FUNCS },
		{ "scalar, one NaN value", Scalar, true, info({ 0 }, { NaN }), SCALAR_CONST_ONLY, SCALAR_FUNCS },
		{ "scalar, constant and texture", Scalar, true, info({ 0, 1 }, { 0.5f }), SCALAR_GENERAL, SCALAR_FUNCS },
		{ "scalar, exponent texture", Scalar, true, info({ 2 }), SCALAR_GENERAL, SCALAR_FUNCS },

		// Displacement: no value inlines 0, one inlines it, several call the constant-only
		// evaluator; a constant-only parameter never has derivatives.
		{ "displace, no material has it", Displace, true, info({}), displaceText("0.f", "vec2(0.0, 0.0)"), DISPLACE_FUNCS },
		{ "displace, one value", Displace, true, info({ 0 }, { -2.f }), displaceText("-2.f", "vec2(0.0, 0.0)"), DISPLACE_FUNCS },
		{ "displace, one infinite value", Displace, true, info({ 0 }, { -INF }), DISPLACE_CONST_ONLY, DISPLACE_FUNCS },
		{ "displace, two values", Displace, true, info({ 0 }, { 0.f, 0.1f }), DISPLACE_CONST_ONLY, DISPLACE_FUNCS },
		{ "displace, constant and texture", Displace, true, info({ 0, 1 }, { 0.f }), DISPLACE_GENERAL, DISPLACE_FUNCS },
		{ "displace, shader", Displace, true, info({ 2 }), DISPLACE_GENERAL, DISPLACE_FUNCS },

		// Data: exactly one value inlines, whatever the kinds say; anything else is general.
		{ "float data, none", FloatData, true, info({}), dataGeneral("Float", "float"), "evalBasicFloatData_albedo_7" },
		{ "float data, one", FloatData, true, info({ 1 }, { 1.5f }), dataText("Float", "float", "1.5f"), "evalBasicFloatData_albedo_7" },
		{ "float data, one NaN", FloatData, true, info({}, { NaN }), dataGeneral("Float", "float"), "evalBasicFloatData_albedo_7" },
		{ "float data, two", FloatData, true, info({}, { 1.5f, 1.33f }), dataGeneral("Float", "float"), "evalBasicFloatData_albedo_7" },
		{ "int data, none", IntData, true, info({}), dataGeneral("Int", "int"), "evalBasicIntData_albedo_7" },
		{ "int data, one", IntData, true, info({}, {}, {}, { 3 }), dataText("Int", "int", "3"), "evalBasicIntData_albedo_7" },
		{ "int data, negative", IntData, true, info({}, {}, {}, { -2147483647 - 1 }), dataText("Int", "int", "-2147483648"), "evalBasicIntData_albedo_7" },
		{ "int data, two", IntData, true, info({}, {}, {}, { 3, 4 }), dataGeneral("Int", "int"), "evalBasicIntData_albedo_7" },
		{ "bool data, false", BoolData, true, info({}, {}, {}, { 0 }), dataText("Bool", "bool", "false"), "evalBasicBoolData_albedo_7" },
		{ "bool data, true", BoolData, true, info({}, {}, {}, { 1 }), dataText("Bool", "bool", "true"), "evalBasicBoolData_albedo_7" },
		{ "bool data, both", BoolData, true, info({}, {}, {}, { 0, 1 }), dataGeneral("Bool", "bool"), "evalBasicBoolData_albedo_7" },
	};
	return cases;
}

} // namespace


// Two independent checks per row: the exact text, and that the parser accepts it and finds the
// expected functions. The second would catch a golden string that is itself not valid Sorvel.
TEST(SorvelParamCode, EmittersFollowTheUsageTableOnEveryCellOfTheSpecialisationTable)
{
	for(const EmitCase& c : emitCases())
	{
		SCOPED_TRACE(c.what);
		// A fresh table per row, so that an entry of an earlier row cannot satisfy a row that
		// expects none.
		SorvelParamInfos infos;
		infos["phong::other"] = info({ 1 }); // a neighbour the emitters must not read
		if(c.entry)
			infos["phong::albedo"] = *c.entry;
		const SorvelCodePieces pieces = emit(c.emitter, infos, c.specialise);
		// Stops the test here on a wrong count, since the lines below index the first piece.
		ASSERT_EQ(pieces.size(), 1u);
		EXPECT_EQ(pieces[0]->name, bufferName(c.emitter));
		EXPECT_EQ(pieces[0]->source, c.expected);
		EXPECT_EQ(parsedFunctionNames(pieces[0]->source), c.functions);
	}

	// The line breaks are part of the code: without them the first comment swallows the second
	// function.
	std::string one_line = SPECTRUM_GENERAL;
	std::replace(one_line.begin(), one_line.end(), '\n', ' ');
	EXPECT_EQ(parsedFunctionNames(one_line), "evalSpectrumMatParam_albedo_7");
	// and a type outside the material interface is refused.
	EXPECT_NE(parsedFunctionNames("def f(FullHitInfo h, HitRecord r) float :\n\t1.0\n").find("Unknown type 'HitRecord'."), std::string::npos);
}

// The lookup has to use the whole qualified name. The table does contain an albedo, but under
// diffuse, so an emitter that matched the parameter name alone would succeed here instead of
// throwing.
TEST(SorvelParamCode, MissingUsageEntryFailsWhenSpecialising)
{
	SorvelParamInfos infos;
	infos["diffuse::albedo"] = info({ 0 }); // another code key's entry of the same name
	for(Emitter e : { Spectrum_, Scalar, Displace, FloatData, IntData, BoolData })
	{
		SCOPED_TRACE(bufferName(e));
		EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { emit(e, infos, true); }), "Failed to find param info for phong::albedo");
	}

	// A context without a table is a table without the key.
	SorvelParamEmitContext ctx;
	// The table pointer stays null. The emitter must report the missing key in the usual way and
	// not dereference it.
	ctx.code_key = "phong";
	ctx.specialise_params = true;
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { emitBasicScalarMatParameterSorvelCode(ctx, "roughness", "0"); }),
		"Failed to find param info for phong::roughness");

	// Nothing reaches the caller's list.
	SorvelCodePieces out;
	// A null parameter takes the basic emitter, which consults the table when specialising, so
	// these calls fail although no shader is involved. In the emission call base_emission already
	// fails; the case where the first part succeeds and the second throws is tested further below.
	EXPECT_NE(TestUtils::messageOf<Veltra::Exception>([&] { appendBumpParamSorvelCode(ctx, Reference<DisplaceMatParameter>(), "0", out); }), TestUtils::no_exception);
	EXPECT_NE(TestUtils::messageOf<Veltra::Exception>([&] { appendEmissionParamSorvelCode(ctx, Reference<SpectrumMatParameter>(), Reference<SpectrumMatParameter>(), "0", out); }),
		TestUtils::no_exception);
	EXPECT_TRUE(out.empty());
}

TEST(SorvelParamCode, EmittedTextPassesThroughTheNameMangler)
{
	const NameMangling mangling;
	SorvelParamInfos infos;
	// One entry serves all six emitters: the 2 is there for those that read scalar constants, the
	// 3 for those that read integer values.
	infos["phong::albedo"] = info({ 0 }, { 2.f }, {}, { 3 });
	for(Emitter e : { Spectrum_, Scalar, Displace, FloatData, IntData, BoolData })
	{
		SCOPED_TRACE(bufferName(e));
		const SorvelCodePieces plain = emit(e, infos, true);
		const SorvelCodePieces mangled = emit(e, infos, true, &mangling);
		ASSERT_EQ(mangled.size(), 1u);
		EXPECT_EQ(mangled[0]->name, plain[0]->name);
		// Comparing with the mangler applied to the plain text shows that mangling changes nothing
		// but names and comes after the choice of form, so plain and mangled texts cannot drift
		// apart.
		EXPECT_EQ(mangled[0]->source, mangling.mangleFunctionNames(plain[0]->source)); // the whole text, once
		// The parameter name is part of each defined function's name, so finding it in the result
		// would mean that a definition was left unmangled.
		EXPECT_EQ(mangled[0]->source.find("albedo"), std::string::npos) << mangled[0]->source;
	}
	const SorvelCodePieces scalar = emit(Scalar, infos, true, &mangling);
	EXPECT_NE(scalar[0]->source.find("def " + NameMangling::mangledFunctionName("evalScalarMatParam_albedo_7") + "("), std::string::npos) << scalar[0]->source;
	EXPECT_NE(scalar[0]->source.find("FullHitInfo"), std::string::npos); // interface structures keep their names

	// The parameter emit context takes the mangler of the emit context.
	SorvelEmitContext ctx;
	ctx.name_mangler = &mangling;
	EXPECT_EQ(SorvelParamEmitContext(ctx).name_mangler, &mangling);
	SorvelCodePieces out;
	// The normal map has no emitter of its own in the list above, so its append operation is
	// checked here. A null map yields the basic function alone, hence one piece.
	appendNormalMapParamSorvelCode(SorvelParamEmitContext(ctx), Reference<Vec3MatParameter>(), "3", out);
	ASSERT_EQ(out.size(), 1u);
	EXPECT_NE(out[0]->source.find(NameMangling::mangledFunctionName("computeNormalMappedNormal_3")), std::string::npos) << out[0]->source;
}


// Fills one table the way several materials of a key would, then checks the sets and isParamNull
// on it. The calls for a key are mixed on purpose: null before constant, texture before constant,
// repeated and differing values.
TEST(SorvelParamCode, RegistrationFillsTheUsageTable)
{
	SorvelParamInfos infos;
	// Two materials of one key: each registers its parameters.
	registerSpectrumParam("k::albedo", new ConstantSpectrumMatParameter<RGBSpectrum>(RGBSpectrum(0.5f, 0.25f, 1.f)), infos);
	registerSpectrumParam("k::albedo", new ConstantSpectrumMatParameter<RGBSpectrum>(RGBSpectrum(0.5f, 0.25f, 1.f)), infos); // equal colour
	// Registering null creates the entry but adds no kind. That is what separates "no material has
	// it" from "never registered" in the null cases below.
	registerSpectrumParam("k::emission", Reference<SpectrumMatParameter>(), infos);
	registerSpectrumParam("k::emission", Reference<SpectrumMatParameter>(), infos);
	registerSpectrumParam("k::tint", new StubSpectrumParam(SpectrumMatParameter::TextureKind), infos);
	registerSpectrumParam("k::tint", new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.25f)), infos);
	// A null from one material must neither block nor erase what another one adds: after the next
	// call the entry has kind 0 and counts as present.
	registerDisplaceParam("k::bump", Reference<DisplaceMatParameter>(), infos);
	registerDisplaceParam("k::bump", new ConstantDisplaceMatParameter(0.0), infos);
	registerDisplaceParam("k::bump", new ConstantDisplaceMatParameter(-0.0), infos); // -0 is 0
	registerDisplaceParam("k::displacement", new StubDisplaceParam(DisplaceMatParameter::ShaderKind), infos);
	registerScalarParam("k::roughness", new ConstantScalarMatParameter(0.5f), infos);
	registerScalarParam("k::roughness", new ConstantScalarMatParameter(0.5f), infos); // repeated constant
	registerScalarParam("k::roughness", new ConstantScalarMatParameter(0.25f), infos);
	registerScalarParam("k::exponent", new StubScalarParam(ScalarMatParameter::ExponentTextureKind), infos);
	// With a plain less-than, NaN < 1 and 1 < NaN are both false, so the set would take 1 for a
	// duplicate of NaN and drop it. The table would then show one value where the materials have
	// two. With the total order, the two NaNs collapse and 1 stays, giving two entries.
	registerScalarParam("k::sigma", new ConstantScalarMatParameter(std::numeric_limits<float>::quiet_NaN()), infos);
	registerScalarParam("k::sigma", new ConstantScalarMatParameter(std::numeric_limits<float>::quiet_NaN()), infos);
	registerScalarParam("k::sigma", new ConstantScalarMatParameter(1.f), infos);
	registerVec3Param("k::normal_map", Reference<Vec3MatParameter>(), infos);
	registerVec3Param("k::normal_map", new StubVec3Param(Vec3MatParameter::TextureKind), infos);
	registerVec3Param("k::normal_map_b", Reference<Vec3MatParameter>(), infos);
	registerIntParam("k::layer_index", 3, infos);
	registerIntParam("k::layer_index", 3, infos);
	registerIntParam("k::layer_index", -1, infos);
	// The bool converts to 1, so a bool setting shares the integer set and is expected there as
	// the value 1.
	registerIntParam("k::hollow", true, infos);
	registerFloatParam("k::ior", 1.5f, infos);
	registerFloatParam("k::ior", 1.5f, infos);

	typedef std::set<int32_t> Ints;
	// The short name hides the comma in the array type, which the preprocessor would take for a
	// separator of macro arguments. Braces do not protect commas either, hence the extra
	// parentheses around the RGB value below.
	typedef std::array<float, 3> RGB;
	EXPECT_EQ(infos.at("k::albedo").kinds, Ints({ 0 }));
	EXPECT_EQ(infos.at("k::albedo").colour_constants.size(), 1u);
	EXPECT_EQ(*infos.at("k::albedo").colour_constants.begin(), (RGB{ 0.5f, 0.25f, 1.f }));
	EXPECT_TRUE(infos.at("k::emission").kinds.empty());
	EXPECT_TRUE(infos.at("k::emission").colour_constants.empty());
	// Kinds accumulate over materials. This mixture of constant and texture is what sends an
	// emitter to the general form, whatever number of constants was recorded.
	EXPECT_EQ(infos.at("k::tint").kinds, Ints({ 0, 1 }));
	EXPECT_EQ(infos.at("k::tint").colour_constants.size(), 1u); // only the constant has a colour
	EXPECT_EQ(infos.at("k::bump").kinds, Ints({ 0 }));
	EXPECT_EQ(infos.at("k::bump").scalar_constants.size(), 1u);
	EXPECT_EQ(infos.at("k::displacement").kinds, Ints({ 2 }));
	EXPECT_TRUE(infos.at("k::displacement").scalar_constants.empty());
	EXPECT_EQ(infos.at("k::roughness").kinds, Ints({ 0 }));
	// Copied to a vector to check order as well as content: 0.5 was registered first, but the set
	// yields 0.25 first.
	EXPECT_EQ(std::vector<float>(infos.at("k::roughness").scalar_constants.begin(), infos.at("k::roughness").scalar_constants.end()),
		std::vector<float>({ 0.25f, 0.5f }));
	EXPECT_EQ(infos.at("k::exponent").kinds, Ints({ 2 }));
	const auto& sigma = infos.at("k::sigma").scalar_constants; // NaNs are one value, apart from numbers
	ASSERT_EQ(sigma.size(), 2u);
	EXPECT_EQ(*sigma.begin(), 1.f);
	// NaN compares unequal to itself, so it needs isnan. It is read from the end because NaNs sort
	// after all numbers.
	EXPECT_TRUE(std::isnan(*sigma.rbegin()));
	// Kind numbers belong to their parameter class: a texture normal map is 0 here, while a
	// texture spectrum is 1 above. A kind says nothing unless the class of the parameter is known.
	EXPECT_EQ(infos.at("k::normal_map").kinds, Ints({ 0 }));
	EXPECT_EQ(infos.at("k::layer_index").int_values, Ints({ -1, 3 }));
	EXPECT_EQ(infos.at("k::hollow").int_values, Ints({ 1 }));
	EXPECT_EQ(infos.at("k::ior").scalar_constants.size(), 1u);

	SorvelEmitContext ctx;
	ctx.param_infos = &infos;
	// The answer depends on kinds alone. An integer setting such as k::layer_index thus counts as
	// null although it has values, so isParamNull is meaningful for parameter objects but not for
	// plain settings.
	const struct { const char* name; bool is_null; } null_cases[] = {
		{ "k::never_registered", false },
		{ "k::emission", true },     // only null parameters
		{ "k::normal_map_b", true },
		{ "k::normal_map", false },  // one material has a texture
		{ "k::bump", false },
		{ "k::albedo", false },
		{ "k::layer_index", true },  // settings have no kinds
		{ "albedo", false },         // names are qualified
	};
	for(const auto& c : null_cases)
		EXPECT_EQ(ctx.isParamNull(c.name), c.is_null) << c.name;
	// Without a table nothing is known to be null, so the same name that gave true above now gives
	// false.
	ctx.param_infos = nullptr;
	EXPECT_FALSE(ctx.isParamNull("k::emission"));
}


TEST(SorvelParamCode, BumpAndEmissionUseTheShaderCodeOrTheBasicCode)
{
	SorvelParamInfos infos;
	// Bump is a known constant 0, while the two emissions are registered as null in all materials.
	// All three have entries because the basic emitters throw without one.
	infos["phong::bump"] = info({ 0 }, { 0.f });
	infos["phong::base_emission"] = info({});
	infos["phong::emission"] = info({});
	SorvelParamEmitContext ctx;
	ctx.code_key = "phong";
	ctx.param_infos = &infos;
	ctx.specialise_params = true;

	const auto names = [](const SorvelCodePieces& pieces) {
		std::string s;
		for(const auto& p : pieces)
			s += "[" + p->name + "]";
		return s;
	};

	// The reference for the loop below. It comes from the table entry alone: kind 0 with the
	// single value 0 is inlined, so the text must be the same for a null, a constant and a texture
	// object. The object passed decides only between shader code and basic code.
	const std::string basic_bump = emitBasicDisplaceMatParameterSorvelCode(ctx, "bump", "3")[0]->source;
	for(const Reference<DisplaceMatParameter>& bump : { Reference<DisplaceMatParameter>(), Reference<DisplaceMatParameter>(new ConstantDisplaceMatParameter(0.0)),
		Reference<DisplaceMatParameter>(new StubDisplaceParam(DisplaceMatParameter::TextureKind)) })
	{
		// An element already in the list shows that the operation appends and does not replace or
		// reorder what the caller has.
		SorvelCodePieces out = { new Sorvel::SourceBuffer("earlier", "") };
		appendBumpParamSorvelCode(ctx, bump, "3", out);
		ASSERT_EQ(names(out), "[earlier][emitBasicDisplaceMatParameterSorvelCode]");
		EXPECT_EQ(out[1]->source, basic_bump);
		EXPECT_NE(basic_bump.find("def evalDisplaceMatParam_bump_3("), std::string::npos);
	}
	SorvelCodePieces out;
	appendBumpParamSorvelCode(ctx, new StubDisplaceParam(DisplaceMatParameter::ShaderKind), "3", out);
	EXPECT_EQ(names(out), "[shader bump]");

	out.clear();
	// A constant and a null parameter both take the basic path, so the two buffers have the same
	// name. The function names parsed below tell them apart and fix the order, base_emission
	// first.
	appendEmissionParamSorvelCode(ctx, new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(2.f)), Reference<SpectrumMatParameter>(), "3", out);
	ASSERT_EQ(names(out), "[emitBasicSpectrumMatParameterSorvelCode][emitBasicSpectrumMatParameterSorvelCode]");
	EXPECT_EQ(parsedFunctionNames(out[0]->source), "evalSpectrumMatParam_base_emission_3 evalRGBSpectrumMatParam_base_emission_3");
	EXPECT_EQ(parsedFunctionNames(out[1]->source), "evalSpectrumMatParam_emission_3 evalRGBSpectrumMatParam_emission_3");

	out.clear();
	appendEmissionParamSorvelCode(ctx, new StubSpectrumParam(SpectrumMatParameter::ShaderKind), new StubSpectrumParam(SpectrumMatParameter::ShaderKind), "3", out);
	EXPECT_EQ(names(out), "[shader base_emission][shader emission]");
	out.clear();
	// The choice is made for each of the two parameters on its own, so one call can yield a basic
	// buffer followed by a shader buffer.
	appendEmissionParamSorvelCode(ctx, Reference<SpectrumMatParameter>(), new StubSpectrumParam(SpectrumMatParameter::ShaderKind), "3", out);
	EXPECT_EQ(names(out), "[emitBasicSpectrumMatParameterSorvelCode][shader emission]");

	// A failing shader leaves the list as it was, also when the other parameter succeeded.
	out.clear();
	// The null base_emission yields its basic code before the shader of emission throws. Code that
	// added each piece to the list as soon as it was ready would leave one buffer behind, and the
	// check for an empty list would fail.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] {
		appendEmissionParamSorvelCode(ctx, Reference<SpectrumMatParameter>(), new StubSpectrumParam(SpectrumMatParameter::ShaderKind, true), "3", out); }),
		"shader code failed");
	EXPECT_TRUE(out.empty());
}


TEST(SorvelParamCode, NormalMapCode)
{
	SorvelParamEmitContext ctx; // the normal map does not read the usage table, even when specialising
	ctx.code_key = "phong";
	ctx.specialise_params = true;

	// The signature is a single line here, unlike the texts of the parameter emitters, and the
	// comparison is exact.
	const std::string header = "def computeNormalMappedNormal_3(FullHitInfo hitinfo, vec4 N_s_os, __global BasicMaterialData basic_data, int basic_data_offset) vec4 :";
	const std::string basic = lines({ header, "\tevalBasicNormalMappedNormal(hitinfo, N_s_os, basic_data, basic_data_offset)" });
	// A null map and a texture map must give the same text: the choice between them is left to
	// evalBasicNormalMappedNormal, not made when the code is emitted.
	for(const Reference<Vec3MatParameter>& nm : { Reference<Vec3MatParameter>(), Reference<Vec3MatParameter>(new StubVec3Param(Vec3MatParameter::TextureKind)) })
	{
		SorvelCodePieces out;
		appendNormalMapParamSorvelCode(ctx, nm, "3", out);
		ASSERT_EQ(out.size(), 1u);
		EXPECT_EQ(out[0]->name, "appendNormalMapParamSorvelCode code");
		EXPECT_EQ(out[0]->source, basic);
		EXPECT_EQ(parsedFunctionNames(out[0]->source), "computeNormalMappedNormal_3");
	}

	// With a shader map two buffers follow the existing one, the shader's own function first and
	// then the function that calls it.
	SorvelCodePieces out = { new Sorvel::SourceBuffer("earlier", "") };
	appendNormalMapParamSorvelCode(ctx, new StubVec3Param(Vec3MatParameter::ShaderKind), "3", out);
	ASSERT_EQ(out.size(), 3u);
	EXPECT_EQ(out[1]->name, "shader normal_map");
	EXPECT_EQ(out[2]->name, "appendNormalMapParamSorvelCode code");
	// The inverse of duv_dalphabeta turns the alpha and beta derivatives into u and v ones by the
	// chain rule: dp_du is dp_dalpha times dalpha/du plus dp_dbeta times dbeta/du. If its first
	// element is not finite, the normal is returned unchanged. Otherwise both tangents lose their
	// component along the normal, are normalised, and are weighted by the map's value c. For c =
	// (0, 0, 1) the tangents drop out and the result is the normalised N_s_os.
	EXPECT_EQ(out[2]->source, lines({ header,
		"\tlet",
		"\t\tuv_set_index = 0",
		"\t\tduv_dalphabeta = hitinfo.duv_dalphabeta_0 # TEMP Assuming UV set 0.",
		"\t\tuv = hitinfo.uv_0 # TEMP Assuming UV set 0.",
		"\t\tB_inv = inverse(duv_dalphabeta)",
		"\tin",
		"\t\tif(!isFinite(B_inv.v[0]))",
		"\t\t\tN_s_os",
		"\t\telse",
		"\t\t\tlet",
		"\t\t\t\tdp_du = hitinfo.dp_dalpha*B_inv.v[0] + hitinfo.dp_dbeta*B_inv.v[2]",
		"\t\t\t\tdp_dv = hitinfo.dp_dalpha*B_inv.v[1] + hitinfo.dp_dbeta*B_inv.v[3]",
		"\t\t\t\ti = normalise(removeComponentInDir(dp_du, N_s_os))",
		"\t\t\t\tj = normalise(removeComponentInDir(dp_dv, N_s_os))",
		"\t\t\t\tk = N_s_os",
		"\t\t\t\tc = evalVec3MatParam_normal_map_3(hitinfo, basic_data, basic_data_offset)",
		"\t\t\tin",
		"\t\t\t\tnormalise(i*c.v[0] + j*c.v[1] + k*c.v[2])" }));
	// Parsing does not resolve calls, so this passes although evalVec3MatParam_normal_map_3 is not
	// defined in the text. The linking test covers the calls.
	EXPECT_EQ(parsedFunctionNames(out[2]->source), "computeNormalMappedNormal_3");

	out.clear();
	// The shader's code is requested before anything is added, or the list is left alone until the
	// end; either way a failure must leave neither the shader's buffer nor the function that
	// depends on it.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { appendNormalMapParamSorvelCode(ctx, new StubVec3Param(Vec3MatParameter::ShaderKind, true), "3", out); }),
		"shader code failed");
	EXPECT_TRUE(out.empty());
}


namespace
{

// A function the emitted code defines: plain name, argument types and result type.
struct EmittedFunction
{
	// Kept unmangled so that results read plainly. linkAndTypeCheck maps it when it builds the
	// signature to look up.
	std::string name;
	std::vector<Sorvel::TypeRef> arg_types;
	std::string result_type;
};

std::vector<EmittedFunction> emittedFunctions(Emitter e, const MaterialShaderTypes& t)
{
	// These lists must follow the parameter lists of the golden texts in number, order and type.
	// Functions are looked up by name and argument types, so a mismatch here looks like a missing
	// function even when the text is right.
	const std::vector<Sorvel::TypeRef> hit_data = { t.full_hit_info_type, t.basic_material_data_type, t.int_type };
	const std::vector<Sorvel::TypeRef> data = { t.basic_material_data_type, t.int_type };
	switch(e)
	{
	case Spectrum_:
		return { { "evalSpectrumMatParam_albedo_7", { t.full_hit_info_type, t.vec4_type, t.vec4_type, t.float_type, t.basic_material_data_type, t.int_type }, "SpectralVector" },
			{ "evalRGBSpectrumMatParam_albedo_7", { t.full_hit_info_type, t.vec4_type, t.vec4_type, t.basic_material_data_type, t.int_type }, "vec4" } };
	case Scalar: return { { "evalScalarMatParam_albedo_7", hit_data, "float" } };
	case Displace: return { { "evalDisplaceMatParam_albedo_7", hit_data, "float" }, { "getPartialDerivs_albedo_7", hit_data, "vec2" } };
	case FloatData: return { { "evalBasicFloatData_albedo_7", data, "float" } };
	case IntData: return { { "evalBasicIntData_albedo_7", data, "int" } };
	default: return { { "evalBasicBoolData_albedo_7", data, "bool" } };
	}
}

// Loads the mangled interface structures and support stubs, then the emitted text, in a
// virtual machine with the renderer's settings (no native code), keeping the emitted
// functions. Returns the result type of each of them by plain name ("missing" when not
// there), or the machine's positioned error.
std::string linkAndTypeCheck(const NameMangling& mangling, const std::string& emitted_text, const std::vector<EmittedFunction>& functions)
{
	const MaterialShaderTypes types;
	Sorvel::VMArgs args;
	args.build_llvm_code = false;
	// Emitted texts contain literals without an f suffix, such as vec2(0.0, 0.0). They have to be
	// read as floats, as the declared result types expect.
	args.floating_point_literals_default_to_double = false;
	args.real_is_double = false;
	// The support code goes through the same mangler as the emitted text, so that calls and
	// definitions meet under one name. The emitted text is loaded as it is and must therefore
	// arrive already mangled.
	args.source_buffers.push_back(new Sorvel::SourceBuffer("GPU support", mangling.mangleFunctionNames(interfaceStructureDefinitions(types) + gpu_support_stubs)));
	args.source_buffers.push_back(new Sorvel::SourceBuffer("emitted", emitted_text));
	for(const EmittedFunction& f : functions)
		args.entry_point_sigs.push_back(Sorvel::FunctionSignature(mangling.mapName(f.name), f.arg_types));
	try
	{
		// Construction does the loading, linking and type checking, and reports a failure by
		// throwing, which the handler below turns into a result string.
		Sorvel::VirtualMachine vm(args);
		std::string result;
		for(size_t i = 0; i < functions.size(); ++i)
		{
			// The signatures were added in the order of the functions, so one index serves both
			// lists.
			const Sorvel::FunctionDefinitionRef def = vm.findMatchingFunction(args.entry_point_sigs[i]);
			// A function found without a body counts as missing too, since there would be nothing
			// to check. The type reported is that of the body expression, not the one declared in
			// its signature.
			result += (result.empty() ? "" : " ") + functions[i].name + ":" + (def.isNull() || def->body.isNull() ? std::string("missing") : def->body->type()->toString());
		}
		return result;
	}
	catch(Sorvel::BaseException& e)
	{
		return "error: " + e.messageWithPosition();
	}
}

// Uses the format of linkAndTypeCheck, for example evalScalarMatParam_albedo_7:float, so that a
// failed comparison shows which function differs and how.
std::string expectedResultTypes(const std::vector<EmittedFunction>& functions)
{
	std::string s;
	for(const EmittedFunction& f : functions)
		s += (s.empty() ? "" : " ") + f.name + ":" + f.result_type;
	return s;
}

} // namespace


// After mangling, every text of the usage table links with the GPU support code and the
// interface structures in a virtual machine and passes its type checks: each called
// support function exists under its mangled name with the argument types passed, field
// names agree, and each body has the declared result type.
TEST(SorvelParamCode, MangledTextsLinkAndTypeCheckWithTheGPUSupportCode)
{
	const NameMangling mangling;
	const MaterialShaderTypes types;
	for(const EmitCase& c : emitCases())
	{
		SCOPED_TRACE(c.what);
		SorvelParamInfos infos;
		if(c.entry)
			infos["phong::albedo"] = *c.entry;
		// Mangled this time, unlike in the plain-text test, because the support code is loaded
		// under mangled names.
		const SorvelCodePieces pieces = emit(c.emitter, infos, c.specialise, &mangling);
		ASSERT_EQ(pieces.size(), 1u);
		const std::vector<EmittedFunction> functions = emittedFunctions(c.emitter, types);
		EXPECT_EQ(linkAndTypeCheck(mangling, pieces[0]->source, functions), expectedResultTypes(functions)) << pieces[0]->source;
	}

	// The normal-mapping function, with the basic normal map and with a shader one (whose own
	// code the support stubs stand for): it reads FullHitInfo fields by their names.
	const std::vector<EmittedFunction> normal_mapping = { { "computeNormalMappedNormal_3",
		{ types.full_hit_info_type, types.vec4_type, types.basic_material_data_type, types.int_type }, "vec4" } };
	// No table is needed and specialisation stays off, since the normal map code does not consult
	// the usage table.
	SorvelParamEmitContext ctx;
	ctx.code_key = "phong";
	ctx.name_mangler = &mangling;
	for(const Reference<Vec3MatParameter>& nm : { Reference<Vec3MatParameter>(), Reference<Vec3MatParameter>(new StubVec3Param(Vec3MatParameter::ShaderKind)) })
	{
		SorvelCodePieces out;
		appendNormalMapParamSorvelCode(ctx, nm, "3", out);
		// Needed before out.back(), which is undefined on an empty list.
		ASSERT_FALSE(out.empty());
		// The last buffer is the normal-mapping function in both rounds. For the shader map the
		// stub's own buffer before it is left out, because the support stubs already supply the
		// function it calls, with matching arguments.
		EXPECT_EQ(linkAndTypeCheck(mangling, out.back()->source, normal_mapping), expectedResultTypes(normal_mapping)) << out.back()->source;
	}

	// A call the support code does not define is a link error.
	EXPECT_NE(linkAndTypeCheck(mangling, mangling.mangleFunctionNames("def f(BasicMaterialData d, int o) float : evalBasicFloatDataX(d, o)\n"),
		{ { "f", { types.basic_material_data_type, types.int_type }, "float" } }).find("error: Failed to find function"), std::string::npos);
}
