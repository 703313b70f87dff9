/*
 * Checks the shader externals by wrapping an expression in a one-line program, compiling it, and
 * comparing the result with the interpreter's, with direct calls to the noise, Voronoi and texture
 * classes, or with values worked out by hand. ShaderProgram does the wrapping and offers both ways
 * to run; run and runF are shortcuts for a single compiled call. The environment reaches the
 * program as a bare address, so the record and what it points to must outlive the call. The
 * current world and the hit object queries are set through free functions instead: WorldQueries
 * points them at local objects and must clear them before those objects die.
 */
#include "render/shading/VSLExternalFunctions.h"

#include "render/shading/ShaderEnv.h"
#include "render/shading/ShaderVectorTypes.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Geometry.h"
#include "render/geometry/HitInfo.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"
#include "graphics/ImageMap.h"
#include "graphics/NoiseTables.h"
#include "graphics/PerlinNoise.h"
#include "graphics/Voronoi.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/Interpreter.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"
#include "core/Matrix2f.h"
#include "core/Matrix4f.h"
#include "core/Quatf.h"
#include "core/TransformPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace Sorvel;

namespace
{

// Process-wide set-up of native code and of the noise tables, once.
void initOnce()
{
	// A plain flag without a lock, so programs must be built from one thread at a time.
	static bool done = false;
	if(!done)
	{
		VirtualMachine::init();
		PerlinNoise::init();
		done = true;
	}
}

// The record types with constructors, in the form the externals read.
const char* const PRELUDE =
	"struct vec2 { vector<float, 2> v }\n"
	"struct vec3 { vector<float, 4> v }\n"
	"struct vec4 { vector<float, 4> v }\n"
	"struct mat2x2 { vector<float, 4> v }\n"
	"struct mat3x3 { vector<float, 16> v }\n"
	"def vec2(float x, float y) vec2 : vec2([x, y]v)\n"
	"def vec3(float x, float y, float z) vec3 : vec3([x, y, z, 0.5f]v)\n"
	"def vec4(float x, float y, float z, float w) vec4 : vec4([x, y, z, w]v)\n"
	"def mat2x2(float a, float b, float c, float d) mat2x2 : mat2x2([a, b, c, d]v)\n"
	"def mat3x3(float a, float b, float c, float d, float e, float f, float g, float h, float i) mat3x3 : "
	"mat3x3([a, b, c, d, e, f, g, h, i, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f]v)\n";

// Number of floats to compare, which is not always the storage size. A vec3 counts its spare
// fourth lane. A mat3x3 is stored in 16 lanes but counts 9, because makeMat3x3Value gives the
// interpreter only 9 elements and reading further would run past them.
size_t lanesOf(const std::string& type)
{
	if(type == "vec2") return 2;
	if(type == "vec3" || type == "vec4" || type == "mat2x2") return 4;
	if(type == "mat3x3") return 9;
	// Scalars end up here, and so does any name not listed above, so a new record type needs its
	// own line.
	return 1;
}

// A shader test program: def t(float x, float y, float z, int i, opaque env) <type> : <expr>,
// compiled, and the same definition run by the interpreter.
class ShaderProgram
{
public:
	// With 'stdlib' set the record types come from the shipped standard library instead of
	// the prelude above (whose vec3 puts 0.5 in the spare lane, so externals reading it show).
	ShaderProgram(const std::string& result_type_, const std::string& expr, bool stdlib = false)
	:	result_type(result_type_)
	{
		// Has to come before the VirtualMachine is constructed below; the noise tables are also
		// needed by the time the program runs.
		initOnce();
		VMArgs args;
		args.floating_point_literals_default_to_double = false;
		args.real_is_double = false;
		// One type object serves both the externals and the entry point, so that t can hand its
		// env argument on to them.
		const TypeRef env_type = new OpaqueType();
		addVSLExternalFunctions(args.external_functions, env_type);
		if(stdlib)
			args.source_buffers.push_back(SourceBuffer::loadFromDisk(std::string(VELTRA_SOURCE_DIR) + "/data/VSL_stdlib.txt"));
		else
			args.source_buffers.push_back(new SourceBuffer("prelude", PRELUDE));
		// The expression becomes the body of t, so it can use x, y, z, i and env by name, and
		// result_type must be the type the expression really has.
		args.source_buffers.push_back(new SourceBuffer("shader",
			"def t(float x, float y, float z, int i, opaque env) " + result_type + " : " + expr + "\n"));
		// Must repeat the parameter list of t in the same order. It is used three times: to choose
		// the entry point, to fetch the native pointer and to find the definition for the
		// interpreter.
		sig = FunctionSignature("t", { new Float(), new Float(), new Float(), new Int(32, true), env_type });
		args.entry_point_sigs.push_back(sig);
		try
		{
			vm = std::make_unique<VirtualMachine>(args);
		}
		catch(BaseException& e)
		{
			// Names the failing expression in the test log, then rethrows so that no object
			// without native code comes into being.
			ADD_FAILURE() << expr << ": " << e.messageWithPosition();
			throw;
		}
		// The pointer carries no signature; compiled() casts it to the one that fits result_type.
		native = vm->getNativeFunctionPointer(sig);
	}

	// Lanes of the compiled result (ints as floats).
	std::vector<float> compiled(float x, float y, float z, int i, const ShaderEnv* env) const
	{
		// Sixteen floats hold the largest record, mat3x3, and the alignment equals that record's
		// 64 bytes, so that aligned vector stores into the buffer are possible.
		alignas(64) float out[16];
		// A lane that the program fails to write keeps -999 and shows up as a mismatch instead of
		// as a plausible zero.
		std::fill(out, out + 16, -999.f);
		const size_t n = lanesOf(result_type);
		if(result_type == "float")
			return { reinterpret_cast<float (*)(float, float, float, int32_t, const ShaderEnv*)>(native)(x, y, z, i, env) };
		// The conversion to float is exact for magnitudes up to 2^24, which covers the ids and
		// counts used in these tests.
		if(result_type == "int")
			return { (float)reinterpret_cast<int32_t (*)(float, float, float, int32_t, const ShaderEnv*)>(native)(x, y, z, i, env) };
		// Records are not returned by value: the compiled function takes a pointer to the result
		// as an extra first argument.
		reinterpret_cast<void (*)(float*, float, float, float, int32_t, const ShaderEnv*)>(native)(out, x, y, z, i, env);
		return std::vector<float>(out, out + n);
	}

	// Runs the definition of t directly on boxed values. The externals are then reached through
	// their interpreter callbacks, which is what makes the comparison with compiled() meaningful.
	std::vector<float> interpreted(float x, float y, float z, int i, const ShaderEnv* env) const
	{
		const FunctionDefinitionRef def = vm->findMatchingFunction(sig);
		InterpreterState state;
		// The arguments of this call start at index 0 of the stack, so they must be pushed in the
		// parameter order of t.
		state.func_args_start.push_back(0);
		state.argument_stack = { new FloatValue(x), new FloatValue(y), new FloatValue(z), new IntValue(i, true), makeShaderEnvValue(env) };
		const ValueRef v = def->invoke(state);
		if(result_type == "float")
			return { checkedCast<FloatValue>(v)->value };
		if(result_type == "int")
			return { (float)checkedCast<IntValue>(v)->value };
		// Each record has the single field v, so the lanes are the elements of field 0.
		const VectorValue* vec = checkedCast<VectorValue>(checkedCast<StructureValue>(v)->fields.at(0));
		std::vector<float> lanes;
		// Bounded by lanesOf and not by the vector's own size, which for a mat3x3 is 16 when the
		// prelude built it and 9 when an external did.
		for(size_t k = 0; k < lanesOf(result_type); ++k)
			lanes.push_back(checkedCast<FloatValue>(vec->elements.at(k))->value);
		return lanes;
	}

	std::string result_type;
	FunctionSignature sig;
	std::unique_ptr<VirtualMachine> vm;
	void* native;
};

// A flat quad: u = 2a + 1, v = b - 3 in every set (times the set index + 1), position (a, b, 7).
class StandInEvaluator : public UVCoordEvaluator
{
public:
	// For the hit (0.25, 0.5), set 0 gives (1.5, -2.5) and set 1 gives (3, -5), so a wrong set
	// index changes the result.
	Vec2f getUVCoords(const HitInfo& h, unsigned int set) const override
	{
		return Vec2f((2 * h.sub_elem_coords[0] + 1) * (set + 1), (h.sub_elem_coords[1] - 3) * (set + 1));
	}
	Vec2f getUVCoordsAndPartials(const HitInfo& h, unsigned int set, Matrix2f& d) const override
	{
		// The derivatives of the mapping above: du/da = 2(set + 1), dv/db = set + 1, and zero off
		// the diagonal because u depends on a alone and v on b alone.
		d = Matrix2f(2.f * (set + 1), 0, 0, 1.f * (set + 1));
		return getUVCoords(h, set);
	}
	void getPosAndGeomNormal(const HitInfo& h, Vec4f& pos, float& err, Vec4f& N) const override
	{
		// The fourth lane is 1, as for a point; the posOS test checks that it comes through.
		pos = Vec4f(h.sub_elem_coords[0], h.sub_elem_coords[1], 7, 1);
		err = 0;
		N = Vec4f(0, 0, 1, 0);
	}
};

// Texel values repeat with period 7. The strides of 1, 3 and 12 between channels, texels and rows
// are not multiples of 7, so neighbours differ and sampling the wrong one is noticed.
Reference<Map2D> gradientMap()
{
	Reference<ImageMapFloat> m = new ImageMapFloat(4, 4, 3);
	for(size_t k = 0; k < 4 * 4 * 3; ++k)
		m->getData()[k] = (float)(k % 7) / 7.f;
	return m;
}

// An environment with every field set.
struct FullEnv
{
	FullEnv()
	:	hit(1, 0.25f, 0.5f)
	{
		// The first sampler has a coordinate generator and the second has none, so both paths of
		// sample2DTextureVec3 are covered.
		samplers.emplace_back(gradientMap(), new UVTexCoordGenerator(0.5, 0.1, -0.2, 2.0, 0.3, 0.05), 0.f, 1.f, 0.f, 0, 1.f);
		samplers.emplace_back(gradientMap(), Reference<TexCoordGenerator>(), 0.1f, 0.5f, 0.2f, 0, 2.2f);
		for(TextureSampler& s : samplers)
			s.buildGammaTable();
		// Clears the whole record, including the hit object pointer, which WorldQueries relies on
		// being null. It must come before the assignments below.
		std::memset((void*)&full, 0, sizeof(full));
		full.shading_normal = Vec4f(0, 0.6f, 0.8f, 0);
		// Differs on purpose from hit, which is (1, 0.25, 0.5), so a test can tell which of the
		// two records an external reads.
		full.hitinfo = HitInfo(3, 0.125f, 0.625f);
		// Points away from the normal: the dot product is 0.8 * -0.8 = -0.64, so the expected
		// cosine of 0.64 comes out only if the absolute value is taken.
		dir_a = Vec4f(0.6f, 0, -0.8f, 0);
		dir_b = Vec4f(0, 1, 0, 0);
		env.normal_os = Vec4f(1, 2, 3, 4);
		env.normal_ws = Vec4f(-1, -2, -3, -4);
		// From here on env holds pointers into this very object. Samplers must not be added
		// afterwards, since the vector could move them, and a FullEnv must not be copied, since
		// the copy's env would still point into the source.
		env.textures = samplers.data();
		env.num_textures = (unsigned int)samplers.size();
		env.hit_info = &hit;
		env.uv_evaluator = &evaluator;
		env.full_hit = &full;
		env.dir_a = &dir_a;
		env.dir_b = &dir_b;
		// Has its own value so that a result of 0.75 can only be the fallback. The time below
		// likewise differs from the world's 0.625.
		env.mean_curvature_fallback = 0.75f;
		env.time = 0.375f;
	}
	std::vector<TextureSampler> samplers;
	HitInfo hit;
	StandInEvaluator evaluator;
	FullHitInfo full;
	Vec4f dir_a, dir_b;
	ShaderEnv env;
};

struct Input { float x, y, z; int i; };
// Covers negative coordinates, coordinates beyond the noise period of 256 and a point at cell
// centres. As a texture index, i is valid for 0 and 1 only, so -1, 2 and 3 take the out-of-range
// path; as an octave count, 0 and -1 sum nothing.
const Input INPUTS[] = {
	{ 0.3f, -1.7f, 2.2f, 3 }, { 5.5f, 0.25f, -0.75f, 0 }, { -2.1f, 3.9f, 0.6f, -1 }, { 257.3f, 1.1f, -300.2f, 1 }, { 0.5f, 0.5f, 0.5f, 2 },
};

} // namespace


TEST(ShaderVectorTypes, TypesAndValues)
{
	const struct { TypeRef type; const char* name; uint32_t lanes; } types[] = {
		{ makeVec2Type(), "vec2", 2 }, { makeVec3Type(), "vec3", 4 }, { makeVec4Type(), "vec4", 4 },
		{ makeMat2x2Type(), "mat2x2", 4 }, { makeMat3x3Type(), "mat3x3", 16 },
	};
	for(const auto& t : types)
	{
		const StructureType& s = static_cast<const StructureType&>(*t.type);
		ASSERT_EQ(t.type->type_id, Type::StructureTypeType);
		EXPECT_EQ(s.name, t.name);
		ASSERT_EQ(s.component_names, std::vector<std::string>{ "v" });
		const VectorType& v = static_cast<const VectorType&>(*s.component_types.at(0));
		ASSERT_EQ(v.type_id, Type::VectorTypeType);
		EXPECT_EQ(v.num, t.lanes) << t.name;
		EXPECT_EQ(v.elem_type->type_id, Type::FloatType);
	}
	// Each call makes a new type.
	EXPECT_NE(makeVec3Type().getPointer(), makeVec3Type().getPointer());

	// Each maker reads a prefix of the same array. A mat3x3 value has just the 9 matrix elements
	// although its type declares 16 lanes.
	const float f[9] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	const struct { ValueRef v; size_t n; } values[] = {
		{ makeVec2Value(f), 2 }, { makeVec3Value(f), 4 }, { makeVec4Value(f), 4 }, { makeMat2x2Value(f), 4 }, { makeMat3x3Value(f), 9 },
	};
	for(const auto& c : values)
	{
		const VectorValue* vec = checkedCast<VectorValue>(checkedCast<StructureValue>(c.v)->fields.at(0));
		ASSERT_EQ(vec->elements.size(), c.n);
		for(size_t k = 0; k < c.n; ++k)
			EXPECT_EQ(checkedCast<FloatValue>(vec->elements[k])->value, f[k]);
	}
}

TEST(VSLExternalFunctions, TableOrderAndSignatures)
{
	std::vector<ExternalFunctionRef> list;
	addVSLExternalFunctionsWithOpaqueEnv(list);
	// The maths externals come first, so shader external k sits at index 31 + k. Adding one to
	// either group means changing these counts and the offsets below.
	ASSERT_EQ(list.size(), 31u + 46u);
	const char* const names[46] = { "print", "print", "print", "print", "print", "print", "print", "print", "inverse",
		"sample2DTextureVec3", "sample2DTextureVec3ForST", "sampleMaterial2DTextureVec3ForST", "getTexCoords", "getUVCoords",
		"rotationMatrix", "fbm", "fbm", "fbm4Valued", "fbm4Valued", "fbm", "multifractal", "noise", "noise", "noise4Valued",
		"noise4Valued", "normalOS", "normalWS", "minCosTheta", "maxCosTheta", "posOS", "intrinsicCoords", "voronoi", "voronoi3d",
		"gridNoise", "objectId", "meanCurvature", "quasiRand", "getSample", "getSamplePair", "numShaderTextures", "sunDir", "camPos",
		"camForwardsDir", "camUpDir", "camRightDir", "worldTime" };
	for(size_t k = 0; k < 46; ++k)
	{
		const ExternalFunction& f = *list[31 + k];
		EXPECT_EQ(f.sig.name, names[k]) << k;
		EXPECT_NE(f.func, nullptr);
		EXPECT_NE(f.interpreted_func, nullptr);
		// This holds for the print overloads too, although they write to stdout.
		EXPECT_FALSE(f.has_side_effects);
		EXPECT_FALSE(f.is_allocation_function);
		// Finite bounds, so that code from scenes can be bounded.
		EXPECT_NE(f.time_bound, (uint64_t)ExternalFunction::NO_BOUND);
		EXPECT_NE(f.stack_size_bound, (uint64_t)ExternalFunction::NO_BOUND);
		EXPECT_NE(f.heap_size_bound, (uint64_t)ExternalFunction::NO_BOUND);
	}
	// The print overloads take their eight types in order; vec2 to mat3x3 are shared instances.
	const char* const print_types[8] = { "float", "int", "bool", "vec2", "vec3", "vec4", "mat2x2", "mat3x3" };
	for(size_t k = 0; k < 8; ++k)
	{
		const Type& t = *list[31 + k]->sig.param_types.at(0);
		const std::string name = t.type_id == Type::StructureTypeType ? static_cast<const StructureType&>(t).name : t.toString();
		EXPECT_EQ(name, print_types[k]);
	}
	// Entry 4 is print for vec3 and entry 25 is normalOS. Comparing pointers shows that both use
	// one type object, not just two types of equal shape.
	EXPECT_EQ(list[31 + 4]->sig.param_types[0].getPointer(), list[31 + 25]->return_type.getPointer());
	// The environment type is the one passed in, last.
	const TypeRef env = list[31 + 9]->sig.param_types.back();
	// Entry 9 is sample2DTextureVec3 and entry 45 is worldTime, the last in the table; both take
	// the environment as their final parameter.
	EXPECT_EQ(env->type_id, Type::OpaqueTypeType);
	EXPECT_EQ(list[31 + 45]->sig.param_types.back().getPointer(), env.getPointer());
}

// Every external through compiled code and through its interpreter callback, on a table of
// inputs, with a full environment and with an empty one.
TEST(VSLExternalFunctions, CompiledEqualsInterpreted)
{
	// The type column is pasted in as the declared result of t, so it must match the expression.
	// The second inverse has two equal rows and is therefore singular. The bool print has no case
	// because compiled() reads back only floats, ints and records; the print test further down
	// reaches it through an if.
	const struct { const char* type; const char* expr; } cases[] = {
		{ "float", "print(x)" }, { "int", "print(i)" }, { "vec2", "print(vec2(x, y))" }, { "vec3", "print(vec3(x, y, z))" },
		{ "vec4", "print(vec4(x, y, z, 1.5f))" }, { "mat2x2", "print(mat2x2(x, y, z, 2.0f))" },
		{ "mat3x3", "print(mat3x3(x, y, z, 1.0f, 2.0f, 3.0f, z, x, y))" },
		{ "mat3x3", "inverse(mat3x3(x, y, z, 1.0f, 2.0f, 3.0f, z, x, 5.0f))" },
		{ "mat3x3", "inverse(mat3x3(x, y, z, x, y, z, 1.0f, 2.0f, 3.0f))" },
		{ "vec3", "sample2DTextureVec3(i, vec2(x, y), env)" }, { "vec3", "sample2DTextureVec3ForST(i, vec2(x, y), env)" },
		{ "vec3", "sampleMaterial2DTextureVec3ForST(12345i64, vec2(x, y))" },
		{ "vec2", "getTexCoords(i, env)" }, { "vec2", "getUVCoords(i, env)" }, { "mat3x3", "rotationMatrix(vec3(x, y, z), 0.7f)" },
		{ "float", "fbm(x, y, z, i)" }, { "float", "fbm(x, y, i + 2)" }, { "vec4", "fbm4Valued(x, y, z, i)" }, { "vec4", "fbm4Valued(x, y, i)" },
		{ "float", "fbm(0, vec3(x, y, z), 0.8f, 2.1f, 2.5f)" }, { "float", "fbm(1, vec3(x, y, z), 0.8f, 2.1f, 3.25f)" },
		{ "float", "fbm(2, vec3(x, y, z), 0.8f, 2.1f, 1.5f)" },
		{ "float", "multifractal(0, vec3(x, y, z), 0.8f, 2.1f, 3.5f, 0.1f)" }, { "float", "multifractal(1, vec3(x, y, z), 0.5f, 2.0f, 2.0f, 0.2f)" },
		{ "float", "multifractal(2, vec3(x, y, z), 0.5f, 2.0f, 3.0f, 0.0f)" },
		{ "float", "noise(x, y, z)" }, { "float", "noise(x, y)" }, { "vec4", "noise4Valued(x, y, z)" }, { "vec4", "noise4Valued(x, y)" },
		{ "vec3", "normalOS(env)" }, { "vec3", "normalWS(env)" }, { "float", "minCosTheta(env)" }, { "float", "maxCosTheta(env)" },
		{ "vec3", "posOS(env)" }, { "vec2", "intrinsicCoords(env)" }, { "vec2", "voronoi(vec2(x, y), 0.8f)" },
		{ "vec3", "voronoi3d(vec3(x, y, z), 0.6f)" }, { "float", "gridNoise(x, y, z, 3.5f)" }, { "int", "objectId(env)" },
		{ "float", "meanCurvature(env)" }, { "float", "quasiRand(i, 2, env)" }, { "float", "getSample(i, env)" },
		{ "vec2", "getSamplePair(i, env)" }, { "int", "numShaderTextures(env)" }, { "vec3", "sunDir(env)" }, { "vec3", "camPos(env)" },
		{ "vec3", "camForwardsDir(env)" }, { "vec3", "camUpDir(env)" }, { "vec3", "camRightDir(env)" }, { "float", "worldTime(env)" },
	};
	const FullEnv full;
	const ShaderEnv empty;
	// The print cases write text on every run, which is captured here and dropped at the end.
	testing::internal::CaptureStdout();
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.expr);
		// Compiling is the costly step, so each program is built once and then run ten times, for
		// two environments and five inputs.
		const ShaderProgram p(c.type, c.expr);
		for(const ShaderEnv* env : { &full.env, &empty })
			for(const Input& in : INPUTS)
			{
				const std::vector<float> a = p.compiled(in.x, in.y, in.z, in.i, env);
				const std::vector<float> b = p.interpreted(in.x, in.y, in.z, in.i, env);
				ASSERT_EQ(a.size(), b.size());
				// The two results must be exactly equal, with no tolerance. NaN compares unequal
				// to itself, so a lane that is NaN on both sides is accepted separately.
				for(size_t k = 0; k < a.size(); ++k)
					EXPECT_TRUE(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k]))) << "lane " << k << ": " << a[k] << " vs " << b[k];
			}
	}
	testing::internal::GetCapturedStdout();
}


namespace
{

// Compiles a new program on every call. The temporary lives until the end of the return statement,
// so its code still exists while it runs. For repeated calls of one expression, keep a
// ShaderProgram instead.
std::vector<float> run(const char* type, const std::string& expr, float x, float y, float z, int i, const ShaderEnv& env)
{
	return ShaderProgram(type, expr).compiled(x, y, z, i, &env);
}
float runF(const std::string& expr, float x = 0, float y = 0, float z = 0, int i = 0, const ShaderEnv& env = ShaderEnv())
{
	return run("float", expr, x, y, z, i, env)[0];
}

// A world with a camera whose path turns it by 90 degrees about z at time 0.
class StandInWorld : public ShaderWorld
{
public:
	StandInWorld(bool keyframed)
	{
		TransformKeyframe k[2];
		for(int j = 0; j < 2; ++j)
		{
			k[j].translation = Vec4f(5, 6, 7, 0);
			// A quaternion stores the sine and cosine of half the angle, and both are sqrt(0.5) at
			// 45 degrees, which makes a turn of 90.
			const float s = std::sqrt(0.5f);
			k[j].rotation = Quatf(0, 0, s, s); // +90 degrees about z
			k[j].stretch = Matrix4f::identity();
			k[j].stretch.elem(0, 0) = 2; // x stretched by 2
			k[j].time = (float)j;
		}
		// When keyframed, the second key has no rotation, so the turn shrinks along the path. The
		// test expects the full 90 degrees in both variants although getTime() returns 0.625,
		// which pins the camera axes to the path at time 0.
		k[1].rotation = keyframed ? Quatf(0, 0, 0, 1) : k[0].rotation;
		path.init(Matrix4f::identity(), k, 2);
	}
	Vec4f getSunDir() const override { return Vec4f(0.6f, 0, 0.8f, 0); }
	bool hasCamera() const override { return true; }
	Vec4f getCameraPosition() const override { return Vec4f(5, 6, 7, 1); }
	// This is the y axis after the same quarter turn, (0, 1, 0) to (-1, 0, 0), but it is given
	// directly and not taken from the path.
	Vec4f getCameraForwardsDir() const override { return Vec4f(-1, 0, 0, 0); }
	const TransformPath& getCameraTransformPath() const override { return path; }
	float getTime() const override { return 0.625f; }
	// Element 3 gives 1003, which cannot be mistaken for the 42 that StandInQueries returns.
	int getObjectId(const FullHitInfo& hit) const override { return 1000 + (int)hit.hitinfo.sub_elem_index; }
	TransformPath path;
};

class StandInQueries : public ShaderHitObjectQueries
{
public:
	int getOwnObjectId(const FullHitInfo&) const override { return 42; }
	float getMeanCurvature(const FullHitInfo& hit) const override { return hit.hitinfo.sub_elem_coords[0] * 10; }
	const TransformPath* getTransformPath(const FullHitInfo&) const override { return nullptr; }
};

// Checks only as many lanes as want lists, so a shorter list leaves the remaining lanes unchecked.
// With the default tolerance of 0 the values must be equal.
void expectLanes(const std::vector<float>& got, const std::vector<float>& want, float tol = 0)
{
	ASSERT_GE(got.size(), want.size());
	for(size_t k = 0; k < want.size(); ++k)
		EXPECT_NEAR(got[k], want[k], tol) << "lane " << k;
}

} // namespace


TEST(VSLExternalFunctions, NoiseMatchesTheImageLayer)
{
	for(const Input& in : INPUTS)
	{
		const Vec4f p(in.x, in.y, in.z, 0);
		EXPECT_EQ(runF("noise(x, y, z)", in.x, in.y, in.z), PerlinNoise::noise3D(p));
		EXPECT_EQ(runF("noise(x, y)", in.x, in.y), PerlinNoise::noise2D(in.x, in.y));
		const Vec4f n4 = PerlinNoise::noise4Valued3D(p);
		expectLanes(run("vec4", "noise4Valued(x, y, z)", in.x, in.y, in.z, 0, ShaderEnv()), { n4.x, n4.y, n4.z, n4.w });

		// Three octaves: frequency times 1.99, amplitude halved.
		const float f3 = PerlinNoise::noise3D(p) + 0.5f * PerlinNoise::noise3D(p * 1.99f) + 0.25f * PerlinNoise::noise3D(p * (1.99f * 1.99f));
		// The tolerance allows for rounding, since the external may build up its frequencies and
		// weights in another order than the formula above.
		EXPECT_NEAR(runF("fbm(x, y, z, 3)", in.x, in.y, in.z), f3, 1e-6f);
		const float f2 = PerlinNoise::noise2D(in.x, in.y) + 0.5f * PerlinNoise::noise2D(in.x * 1.99f, in.y * 1.99f);
		EXPECT_NEAR(runF("fbm(x, y, 2)", in.x, in.y), f2, 1e-6f);
		// Zero and negative counts sum nothing.
		EXPECT_EQ(runF("fbm(x, y, z, i)", in.x, in.y, in.z, 0), 0.f);
		EXPECT_EQ(runF("fbm(x, y, z, i)", in.x, in.y, in.z, -3), 0.f);

		// Fractional octaves: B(f q + (0,0,0,1)) with f = lacunarity^k, weights g^k, g = lac^-H.
		const float lac = 2.1f, H = 0.8f, g = std::pow(lac, -H);
		// The offset is added after scaling, so the fourth coordinate stays 1 in every octave
		// while x, y and z grow with the frequency.
		const Vec4f w1(0, 0, 0, 1);
		const float b0 = PerlinNoise::noise3D(p + w1), b1 = PerlinNoise::noise3D(p * lac + w1), b2 = PerlinNoise::noise3D(p * (lac * lac) + w1);
		// With 2.5 octaves the first two count fully and the third by half. Here g = 2.1^-0.8,
		// about 0.552, so the weights are 1, 0.552 and 0.5 * 0.305.
		EXPECT_NEAR(runF("fbm(0, vec3(x, y, z), 0.8f, 2.1f, 2.5f)", in.x, in.y, in.z), b0 + g * b1 + 0.5f * g * g * b2, 1e-6f);
		// Less than one octave leaves only the fractional part: a quarter of the first sample.
		EXPECT_NEAR(runF("fbm(0, vec3(x, y, z), 0.8f, 2.1f, 0.25f)", in.x, in.y, in.z), 0.25f * b0, 1e-6f);
		EXPECT_EQ(runF("fbm(0, vec3(x, y, z), 0.8f, 2.1f, -1.5f)", in.x, in.y, in.z), 0.f);
		// Basis 1 turns the noise into ridges, 0.5 - |noise|, which peak where the noise crosses
		// zero.
		EXPECT_NEAR(runF("fbm(1, vec3(x, y, z), 0.8f, 2.1f, 1.0f)", in.x, in.y, in.z), 0.5f - std::fabs(b0), 1e-6f);
		Vec4f closest;
		float dist;
		Voronoi::evaluate3D(p + w1, 1.f, closest, dist);
		// Basis 7 gives the distance to the closest Voronoi point.
		EXPECT_NEAR(runF("fbm(7, vec3(x, y, z), 0.8f, 2.1f, 1.0f)", in.x, in.y, in.z), dist, 1e-6f);

		// Multifractal: below two octaves S of the point alone; the first repetition samples at
		// frequency 1 again.
		const float offset = 0.1f;
		// Maps noise from -1..1 to 0..1 and adds the offset; a noise value of 0 gives 0.5 + 0.1 =
		// 0.6.
		const float s0 = (b0 + 1) * 0.5f + offset;
		EXPECT_NEAR(runF("multifractal(0, vec3(x, y, z), 0.8f, 2.1f, 1.9f, 0.1f)", in.x, in.y, in.z), s0, 1e-6f);
		float v = s0;
		// Each step is scaled by the sum so far, cut off at zero, so a negative sum adds nothing
		// more. With s0 = 0.6 this step gives 0.6 + 0.6 * 0.6 = 0.96. Its weight is 1 because the
		// first repetition reuses frequency 1; the next uses g and the sample at lacunarity.
		v = v + std::max(v, 0.f) * 1.f * s0;
		v = v + std::max(v, 0.f) * g * ((b1 + 1) * 0.5f + offset);
		// The tolerance is relative, because the products can make v large.
		EXPECT_NEAR(runF("multifractal(0, vec3(x, y, z), 0.8f, 2.1f, 3.0f, 0.1f)", in.x, in.y, in.z), v, 1e-5f * std::fabs(v));

		// Cellular noise.
		Vec2f c2;
		// Only the closest point is compared; the 2D external returns that in its two lanes and
		// not the distance.
		Voronoi::evaluate2D(Vec2f(in.x, in.y), 0.8f, c2, dist);
		expectLanes(run("vec2", "voronoi(vec2(x, y), 0.8f)", in.x, in.y, 0, 0, ShaderEnv()), { c2.x, c2.y });
	}
}

TEST(VSLExternalFunctions, GridNoiseIsConstantOverCellsAndPeriodic)
{
	const ShaderProgram p("float", "gridNoise(x, y, z, 3.5f)");
	const ShaderEnv env;
	for(const Input& in : INPUTS)
	{
		const float v = p.compiled(in.x, in.y, in.z, 0, &env)[0];
		// Another point of the same unit cell: the x fraction is near its upper end, y sits
		// exactly on the lower edge and z in the middle.
		EXPECT_EQ(p.compiled(std::floor(in.x) + 0.999f, std::floor(in.y), std::floor(in.z) + 0.5f, 0, &env)[0], v);
		EXPECT_EQ(p.compiled(in.x + 256.f, in.y - 512.f, in.z, 0, &env)[0], v);
		// Rounds down and not towards zero, then wraps to 0..255. For example, -1.7 becomes -2,
		// and -2 & 255 is 254.
		const int kx = (int)std::floor(in.x) & 255, ky = (int)std::floor(in.y) & 255, kz = (int)std::floor(in.z) & 255;
		// PW[3] comes from the fourth argument, 3.5, which is rounded down like the others.
		EXPECT_EQ(v, NoiseTables::T[NoiseTables::PX[kx] ^ NoiseTables::PY[ky] ^ NoiseTables::PZ[kz] ^ NoiseTables::PW[3]]);
		EXPECT_GE(v, 0.f);
		EXPECT_LT(v, 1.f);
	}
	// Outside the int32 range: the int32 minimum, whose low byte is 0.
	EXPECT_EQ(p.compiled(1e20f, 0.5f, 0.5f, 0, &env)[0], p.compiled(0.5f, 0.5f, 0.5f, 0, &env)[0]);
}

TEST(VSLExternalFunctions, SurfaceQueriesAndTextures)
{
	const FullEnv f;
	const ShaderEnv empty;
	for(int set = 0; set < 3; ++set)
	{
		// The expected values use f.hit, so the coordinate externals must read hit_info and not
		// the hit inside full_hit.
		const Vec2f uv = f.evaluator.getUVCoords(f.hit, set);
		expectLanes(run("vec2", "getTexCoords(i, env)", 0, 0, 0, set, f.env), { uv.x, uv.y });
		expectLanes(run("vec2", "getUVCoords(i, env)", 0, 0, 0, set, f.env), { uv.x, uv.y });
		expectLanes(run("vec2", "getUVCoords(i, env)", 0, 0, 0, set, empty), { 0, 0 });
	}
	expectLanes(run("vec3", "posOS(env)", 0, 0, 0, 0, f.env), { 0.25f, 0.5f, 7, 1 });
	expectLanes(run("vec3", "posOS(env)", 0, 0, 0, 0, empty), { 0, 0, 0, 0 });
	expectLanes(run("vec3", "normalOS(env)", 0, 0, 0, 0, f.env), { 1, 2, 3, 4 });
	expectLanes(run("vec3", "normalWS(env)", 0, 0, 0, 0, f.env), { -1, -2, -3, -4 });
	// These are the coordinates of the hit inside full_hit; reading hit_info by mistake would give
	// (0.25, 0.5).
	expectLanes(run("vec2", "intrinsicCoords(env)", 0, 0, 0, 0, f.env), { 0.125f, 0.625f });
	expectLanes(run("vec2", "intrinsicCoords(env)", 0, 0, 0, 0, empty), { 0, 0 });

	// |dot| with N = (0, 0.6, 0.8): 0.64 and 0.6.
	EXPECT_FLOAT_EQ(runF("minCosTheta(env)", 0, 0, 0, 0, f.env), 0.6f);
	EXPECT_FLOAT_EQ(runF("maxCosTheta(env)", 0, 0, 0, 0, f.env), 0.64f);
	EXPECT_EQ(runF("minCosTheta(env)", 0, 0, 0, 0, empty), 0.f);
	// Copies the record and clears one pointer. The rest still point into f, so the zero cosine
	// below comes from the absent full hit alone.
	ShaderEnv no_hit = f.env;
	no_hit.full_hit = nullptr;
	EXPECT_EQ(runF("maxCosTheta(env)", 0, 0, 0, 0, no_hit), 0.f);
	EXPECT_EQ(runF("meanCurvature(env)", 0, 0, 0, 0, no_hit), 0.75f);

	// Textures: in range through the generator (or without one), out of range black.
	const float u = 0.3f, v = 0.7f;
	// sample2DTextureVec3 passes the coordinates through the sampler's generator first. The ForST
	// form skips that step, so d0 below is sampled at (u, v) directly.
	const Vec2f st0 = f.samplers[0].tex_coord_generator->getTexCoords(Vec2f(u, v));
	const Colour4f c0 = f.samplers[0].sampleColour(st0);
	expectLanes(run("vec3", "sample2DTextureVec3(i, vec2(x, y), env)", u, v, 0, 0, f.env), { c0[0], c0[1], c0[2], c0[3] });
	const Colour4f c1 = f.samplers[1].sampleColour(Vec2f(u, v));
	expectLanes(run("vec3", "sample2DTextureVec3(i, vec2(x, y), env)", u, v, 0, 1, f.env), { c1[0], c1[1], c1[2], c1[3] });
	const Colour4f d0 = f.samplers[0].sampleColour(Vec2f(u, v));
	expectLanes(run("vec3", "sample2DTextureVec3ForST(i, vec2(x, y), env)", u, v, 0, 0, f.env), { d0[0], d0[1], d0[2], d0[3] });
	// With two textures, -1 and 2 lie just outside the valid range on either side, and 1000 lies
	// far beyond it.
	for(const int index : { -1, 2, 1000 })
	{
		expectLanes(run("vec3", "sample2DTextureVec3(i, vec2(x, y), env)", u, v, 0, index, f.env), { 0, 0, 0, 0 });
		expectLanes(run("vec3", "sample2DTextureVec3ForST(i, vec2(x, y), env)", u, v, 0, index, f.env), { 0, 0, 0, 0 });
	}
	EXPECT_EQ(run("int", "numShaderTextures(env)", 0, 0, 0, 0, f.env)[0], 2.f);
	EXPECT_EQ(run("int", "numShaderTextures(env)", 0, 0, 0, 0, empty)[0], 0.f);
	expectLanes(run("vec3", "sampleMaterial2DTextureVec3ForST(12345i64, vec2(x, y))", u, v, 0, 0, empty), { 0, 0, 0, 0 });

	// Stubs.
	EXPECT_EQ(runF("quasiRand(3, 4, env) + getSample(2, env)", 0, 0, 0, 0, f.env), 0.f);
	expectLanes(run("vec2", "getSamplePair(5, env)", 0, 0, 0, 0, f.env), { 0, 0 });
}

TEST(VSLExternalFunctions, WorldQueries)
{
	const FullEnv f;
	// Built once and called under different worlds: the externals look up the current world when
	// they run, not when they are compiled.
	const ShaderProgram up("vec3", "camUpDir(env)"), right("vec3", "camRightDir(env)"), pos("vec3", "camPos(env)"),
		fwd("vec3", "camForwardsDir(env)"), sun("vec3", "sunDir(env)");
	const ShaderProgram time("float", "worldTime(env)"), id("int", "objectId(env)"), curv("float", "meanCurvature(env)");

	// No current world: the no-camera defaults, the record's time, the object's own id.
	ASSERT_EQ(getCurrentShaderWorld(), nullptr);
	expectLanes(pos.compiled(0, 0, 0, 0, &f.env), { 0, 0, 0, 1 });
	expectLanes(fwd.compiled(0, 0, 0, 0, &f.env), { 0, 1, 0, 0 });
	expectLanes(up.compiled(0, 0, 0, 0, &f.env), { 0, 0, 1, 0 });
	expectLanes(right.compiled(0, 0, 0, 0, &f.env), { 1, 0, 0, 0 });
	expectLanes(sun.compiled(0, 0, 0, 0, &f.env), { 0, 0, 1, 0 });
	EXPECT_EQ(time.compiled(0, 0, 0, 0, &f.env)[0], 0.375f);
	EXPECT_EQ(id.compiled(0, 0, 0, 0, &f.env)[0], 0.f); // the hit names no object
	FullHitInfo hit = f.full;
	hit.hitobject = reinterpret_cast<const RenderObject*>(&hit); // any non-null object
	// A copy, so that f.env keeps a hit without an object while env has one.
	ShaderEnv env = f.env;
	env.full_hit = &hit;
	const StandInQueries queries;
	setShaderHitObjectQueries(&queries);
	EXPECT_EQ(id.compiled(0, 0, 0, 0, &env)[0], 42.f);
	// The queries now supply the curvature, 0.125 * 10 = 1.25, in place of the record's fallback
	// of 0.75.
	EXPECT_EQ(curv.compiled(0, 0, 0, 0, &env)[0], 1.25f);

	for(const bool keyframed : { false, true })
	{
		SCOPED_TRACE(keyframed);
		const StandInWorld world(keyframed);
		setCurrentShaderWorld(&world);
		// Stretch x by 2, then +90 degrees about z: x -> (0, 2, 0), z unchanged.
		expectLanes(right.compiled(0, 0, 0, 0, &env), { 0, 2, 0, 0 }, 1e-6f);
		expectLanes(up.compiled(0, 0, 0, 0, &env), { 0, 0, 1, 0 }, 1e-6f);
		expectLanes(pos.compiled(0, 0, 0, 0, &env), { 5, 6, 7, 1 });
		expectLanes(fwd.compiled(0, 0, 0, 0, &env), { -1, 0, 0, 0 });
		expectLanes(sun.compiled(0, 0, 0, 0, &env), { 0.6f, 0, 0.8f, 0 });
		EXPECT_EQ(time.compiled(0, 0, 0, 0, &env)[0], 0.625f);
		// A current world takes precedence over the hit object queries, which are still set at
		// this point and would give 42.
		EXPECT_EQ(id.compiled(0, 0, 0, 0, &env)[0], 1003.f);
		// The world is local to this iteration, so the pointer must be cleared before it goes out
		// of scope.
		setCurrentShaderWorld(nullptr);
	}
	// For the same reason this must run before queries is destroyed at the end of the test.
	setShaderHitObjectQueries(nullptr);
}

// The shipped standard library builds its records in the lane form the externals read: a
// matrix made there, inverted natively and applied by the library's own product, gives back the
// vector; a rotation from the externals turns x into y.
TEST(VSLExternalFunctions, StandardLibraryRecordsMatchTheNativeForm)
{
	const ShaderEnv env;
	// The inner product takes (1, 2, 3) to (5, 7, 14), and the inverse has to bring it back. The
	// determinant is 25, so rounding errors stay small.
	const ShaderProgram back("vec3",
		"inverse(mat3x3(2.0f, 0.0f, 1.0f, 1.0f, 3.0f, 0.0f, 0.0f, 1.0f, 4.0f)) * (mat3x3(2.0f, 0.0f, 1.0f, 1.0f, 3.0f, 0.0f, 0.0f, 1.0f, 4.0f) * vec3(x, y, z))", true);
	// The quarter turn takes (1, 2, 3) to (-2, 1, 3).
	const ShaderProgram turn("vec3", "rotationMatrix(vec3(0.0f, 0.0f, 1.0f), 1.5707964f) * vec3(x, y, z)", true);
	for(const ShaderProgram* p : { &back, &turn })
	{
		const std::vector<float> a = p->compiled(1.f, 2.f, 3.f, 0, &env);
		const std::vector<float> b = p->interpreted(1.f, 2.f, 3.f, 0, &env);
		ASSERT_EQ(a.size(), 4u);
		// Compares x, y and z with a tolerance, not exactly; the spare lane is checked below for
		// the compiled result only.
		for(size_t k = 0; k < 3; ++k)
			EXPECT_NEAR(a[k], b[k], 1e-5f);
	}
	expectLanes(back.compiled(1.f, 2.f, 3.f, 0, &env), { 1, 2, 3, 0 }, 1e-5f);
	expectLanes(turn.compiled(1.f, 2.f, 3.f, 0, &env), { -2, 1, 3, 0 }, 1e-5f);
}

TEST(VSLExternalFunctions, MatricesAndPrintTexts)
{
	const ShaderEnv env;
	// A matrix times its inverse is the identity; the zero matrix passes through.
	const std::vector<float> inv = run("mat3x3", "inverse(mat3x3(x + 2.0f, x, 1.0f, 1.0f, 3.0f, x, x, 1.0f, 4.0f))", 0, 0, 0, 0, env);
	// The matrix above with x = 0, written row by row. The product below indexes both matrices as
	// 3 * row + column, so a transposed inverse would fail.
	const float m[9] = { 2, 0, 1, 1, 3, 0, 0, 1, 4 };
	for(int r = 0; r < 3; ++r)
		for(int c = 0; c < 3; ++c)
		{
			float s = 0;
			for(int k = 0; k < 3; ++k)
				s += m[3 * r + k] * inv[3 * k + c];
			EXPECT_NEAR(s, r == c ? 1.f : 0.f, 1e-6f);
		}
	expectLanes(run("mat3x3", "inverse(mat3x3(x, x, x, x, x, x, x, x, x))", 0, 0, 0, 0, env), std::vector<float>(9, 0.f));
	// Quarter turn about z: x -> y.
	expectLanes(run("mat3x3", "rotationMatrix(vec3(0.0f, 0.0f, 1.0f), 1.5707964f)", 0, 0, 0, 0, env), { 0, -1, 0, 1, 0, 0, 0, 0, 1 }, 1e-6f);

	// Each expression returns what it prints, except the bool case, which turns the result into a
	// float so that it can be read back. Vectors take one line, while matrices print a line per
	// row and then an empty one. In the vec4 text only the first three lanes use exponent form.
	const struct { const char* type; const char* expr; const char* text; } prints[] = {
		{ "float", "print(x)", "0.5\n" },
		{ "int", "print(i)", "-7\n" },
		{ "float", "if print(x < 1.0f) then 1.0f else 0.0f", "true\n" },
		{ "vec2", "print(vec2(x, 2.0f))", "(0.5,2)\n" },
		{ "vec3", "print(vec3(x, 2.0f, 3.0f))", "(0.5,2,3)\n" },
		{ "vec4", "print(vec4(x, 2.0f, 3.0f, 4.0f))", "(5.0000000E-01, 2.0000000E+00, 3.0000000E+00, 4)\n" },
		{ "mat2x2", "print(mat2x2(1.0f, 2.0f, 3.0f, x))", "|1,2|\n|3,0.5|\n\n" },
		{ "mat3x3", "print(mat3x3(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, x))", "|1,2,3|\n|4,5,6|\n|7,8,0.5|\n\n" },
	};
	for(const auto& c : prints)
	{
		// Compiled before the capture starts, so only output from the run itself is compared.
		const ShaderProgram p(c.type, c.expr);
		testing::internal::CaptureStdout();
		const std::vector<float> r = p.compiled(0.5f, 0, 0, -7, &env);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.expr;
		if(std::string(c.type) == "vec3")
			expectLanes(r, { 0.5f, 2, 3, 0.5f }); // the fourth lane carried through
	}
}
