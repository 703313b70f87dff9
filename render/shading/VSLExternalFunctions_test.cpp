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

size_t lanesOf(const std::string& type)
{
	if(type == "vec2") return 2;
	if(type == "vec3" || type == "vec4" || type == "mat2x2") return 4;
	if(type == "mat3x3") return 9;
	return 1;
}

// A shader test program: def t(float x, float y, float z, int i, opaque env) <type> : <expr>,
// compiled, and the same definition run by the interpreter.
class ShaderProgram
{
public:
	ShaderProgram(const std::string& result_type_, const std::string& expr)
	:	result_type(result_type_)
	{
		initOnce();
		VMArgs args;
		args.floating_point_literals_default_to_double = false;
		args.real_is_double = false;
		const TypeRef env_type = new OpaqueType();
		addVSLExternalFunctions(args.external_functions, env_type);
		args.source_buffers.push_back(new SourceBuffer("prelude", PRELUDE));
		args.source_buffers.push_back(new SourceBuffer("shader",
			"def t(float x, float y, float z, int i, opaque env) " + result_type + " : " + expr + "\n"));
		sig = FunctionSignature("t", { new Float(), new Float(), new Float(), new Int(32, true), env_type });
		args.entry_point_sigs.push_back(sig);
		vm = std::make_unique<VirtualMachine>(args);
		native = vm->getNativeFunctionPointer(sig);
	}

	// Lanes of the compiled result (ints as floats).
	std::vector<float> compiled(float x, float y, float z, int i, const ShaderEnv* env) const
	{
		alignas(64) float out[16];
		std::fill(out, out + 16, -999.f);
		const size_t n = lanesOf(result_type);
		if(result_type == "float")
			return { reinterpret_cast<float (*)(float, float, float, int32_t, const ShaderEnv*)>(native)(x, y, z, i, env) };
		if(result_type == "int")
			return { (float)reinterpret_cast<int32_t (*)(float, float, float, int32_t, const ShaderEnv*)>(native)(x, y, z, i, env) };
		reinterpret_cast<void (*)(float*, float, float, float, int32_t, const ShaderEnv*)>(native)(out, x, y, z, i, env);
		return std::vector<float>(out, out + n);
	}

	std::vector<float> interpreted(float x, float y, float z, int i, const ShaderEnv* env) const
	{
		const FunctionDefinitionRef def = vm->findMatchingFunction(sig);
		InterpreterState state;
		state.func_args_start.push_back(0);
		state.argument_stack = { new FloatValue(x), new FloatValue(y), new FloatValue(z), new IntValue(i, true), makeShaderEnvValue(env) };
		const ValueRef v = def->invoke(state);
		if(result_type == "float")
			return { checkedCast<FloatValue>(v)->value };
		if(result_type == "int")
			return { (float)checkedCast<IntValue>(v)->value };
		const VectorValue* vec = checkedCast<VectorValue>(checkedCast<StructureValue>(v)->fields.at(0));
		std::vector<float> lanes;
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
	Vec2f getUVCoords(const HitInfo& h, unsigned int set) const override
	{
		return Vec2f((2 * h.sub_elem_coords[0] + 1) * (set + 1), (h.sub_elem_coords[1] - 3) * (set + 1));
	}
	Vec2f getUVCoordsAndPartials(const HitInfo& h, unsigned int set, Matrix2f& d) const override
	{
		d = Matrix2f(2.f * (set + 1), 0, 0, 1.f * (set + 1));
		return getUVCoords(h, set);
	}
	void getPosAndGeomNormal(const HitInfo& h, Vec4f& pos, float& err, Vec4f& N) const override
	{
		pos = Vec4f(h.sub_elem_coords[0], h.sub_elem_coords[1], 7, 1);
		err = 0;
		N = Vec4f(0, 0, 1, 0);
	}
};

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
		samplers.emplace_back(gradientMap(), new UVTexCoordGenerator(0.5, 0.1, -0.2, 2.0, 0.3, 0.05), 0.f, 1.f, 0.f, 0, 1.f);
		samplers.emplace_back(gradientMap(), Reference<TexCoordGenerator>(), 0.1f, 0.5f, 0.2f, 0, 2.2f);
		for(TextureSampler& s : samplers)
			s.buildGammaTable();
		std::memset((void*)&full, 0, sizeof(full));
		full.shading_normal = Vec4f(0, 0.6f, 0.8f, 0);
		full.hitinfo = HitInfo(3, 0.125f, 0.625f);
		dir_a = Vec4f(0.6f, 0, -0.8f, 0);
		dir_b = Vec4f(0, 1, 0, 0);
		env.normal_os = Vec4f(1, 2, 3, 4);
		env.normal_ws = Vec4f(-1, -2, -3, -4);
		env.textures = samplers.data();
		env.num_textures = (unsigned int)samplers.size();
		env.hit_info = &hit;
		env.uv_evaluator = &evaluator;
		env.full_hit = &full;
		env.dir_a = &dir_a;
		env.dir_b = &dir_b;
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
	EXPECT_EQ(list[31 + 4]->sig.param_types[0].getPointer(), list[31 + 25]->return_type.getPointer());
	// The environment type is the one passed in, last.
	const TypeRef env = list[31 + 9]->sig.param_types.back();
	EXPECT_EQ(env->type_id, Type::OpaqueTypeType);
	EXPECT_EQ(list[31 + 45]->sig.param_types.back().getPointer(), env.getPointer());
}

// Every external through compiled code and through its interpreter callback, on a table of
// inputs, with a full environment and with an empty one.
TEST(VSLExternalFunctions, CompiledEqualsInterpreted)
{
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
	testing::internal::CaptureStdout();
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.expr);
		const ShaderProgram p(c.type, c.expr);
		for(const ShaderEnv* env : { &full.env, &empty })
			for(const Input& in : INPUTS)
			{
				const std::vector<float> a = p.compiled(in.x, in.y, in.z, in.i, env);
				const std::vector<float> b = p.interpreted(in.x, in.y, in.z, in.i, env);
				ASSERT_EQ(a.size(), b.size());
				for(size_t k = 0; k < a.size(); ++k)
					EXPECT_TRUE(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k]))) << "lane " << k << ": " << a[k] << " vs " << b[k];
			}
	}
	testing::internal::GetCapturedStdout();
}
