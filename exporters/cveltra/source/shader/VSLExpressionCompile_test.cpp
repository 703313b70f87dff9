// The channel shaders' expressions compiled by the renderer's shader parameters, behind the
// support functions and the channel's function head as the material conversion writes them,
// with the renderer's own shader library.
#include "exporters/cveltra/source/shader/VSLshaders.h"

#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "render/shading/ShaderMatParameters.h"
#include "graphics/PerlinNoise.h"
#include "core/Exception.h"
#include "sorvel/VirtualMachine.h"
#include "render/geometry/FlatUVCoordEvaluator.h"
#include "render/geometry/Geometry.h"
#include "core/Matrix2f.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{

// The same texts as VSL_HEAD_SPECTRAL and VSL_HEAD_SCALAR in ShaderBaking.h. A change there has to
// be repeated here, or these tests compile behind another head than the export writes.
const char* const COLOUR_HEAD = "def eval(vec3 pos) vec3: ";
const char* const SCALAR_HEAD = "def eval(vec3 pos) real: ";

std::string dataDir() { return std::string(VELTRA_SOURCE_DIR) + "/data"; }

// Empty when the code compiles, else the renderer's message.
std::string compileFailure(const std::string& expression, int32_t channel_kind)
{
	// A static local, so the set-up runs once, on the first call and before anything is compiled
	// here. It sits in this function because the test without a fixture needs it too.
	static const bool initialised = [] {
		Sorvel::VirtualMachine::init();
		PerlinNoise::init();
		return true;
	}();
	(void)initialised;
	const std::string code = std::string(vslHelperLibrary) + (channel_kind == VSL_CHANNEL_COLOUR ? COLOUR_HEAD : SCALAR_HEAD) + expression;
	// Building the parameter compiles the code and throws on an error. The object itself is not
	// used and goes away at once.
	try
	{
		if(channel_kind == VSL_CHANNEL_COLOUR)
			Reference<ShaderSpectrumMatParameter>(new ShaderSpectrumMatParameter(nullptr, code, dataDir(), {}, "", ""));
		else
			Reference<ShaderScalarMatParameter>(new ShaderScalarMatParameter(nullptr, code, dataDir(), {}, "", ""));
	}
	catch(Veltra::Exception& e)
	{
		// The code follows the message so that a failing test prints the source the compiler
		// refused.
		return e.what() + "\n" + code;
	}
	return std::string();
}

// Adds the compile check to the host fixture. Shaders made through it are bound to a node, so
// their expressions come from container values and not from the unbound fallbacks.
class VSLExpressionCompileTest : public ShaderHostTest
{
protected:
	fakehost::Shader* add(int32_t type) { return addShader(type); }
	static std::string emit(fakehost::Shader* s, int32_t kind) { return expression(s, kind); }

	// Every expression of the shader in both channel kinds compiles.
	void expectCompiles(fakehost::Shader* s, const std::string& what)
	{
		for(int32_t kind : { VSL_CHANNEL_COLOUR, VSL_CHANNEL_SCALAR })
		{
			const std::string failure = compileFailure(emit(s, kind), kind);
			EXPECT_EQ(failure, "") << what << ", channel kind " << kind;
			// Counts attempts, failed ones included, two for each call.
			++compiled;
		}
	}

	int compiled = 0;
};

TEST_F(VSLExpressionCompileTest, EveryNoiseForm)
{
	fakehost::Shader* s = add(VSL_NOISE_SHADER_ID);
	// A fraction, a negative and a large value pass through vslNumber into the code, so number
	// forms are compiled as well as the structure around them.
	s->data.set(VSL_NOISE_SCALE, fakehost::Vector{ 0.5, -2, 1e6 });
	s->data.set(VSL_NOISE_AMPLITUDE, -0.25);
	for(int64_t kind : { VSL_NOISE_KIND_PLAIN, VSL_NOISE_KIND_FRACTAL })
		for(int64_t space : { VSL_NOISE_SPACE_UV, VSL_NOISE_SPACE_POSITION })
			for(int64_t mapping : { (int64_t)VSL_NOISE_MAPPING_COLOURS, (int64_t)1510 })
			{
				s->data.set(VSL_NOISE_KIND, kind);
				s->data.set(VSL_NOISE_SPACE, space);
				s->data.set(VSL_NOISE_MAPPING, mapping);
				expectCompiles(s, "noise " + std::to_string(kind) + " " + std::to_string(space) + " " + std::to_string(mapping));
			}
	// Two kinds, two spaces and two mappings make 8 forms, each compiled for both channel kinds.
	// The count would expose a loop that ran too few times.
	EXPECT_EQ(compiled, 16);
}

TEST_F(VSLExpressionCompileTest, EveryGradientDirectionAndTheNormal)
{
	fakehost::Shader* g = add(VSL_GRADIENT_SHADER_ID);
	g->data.set(VSL_GRADIENT_START, fakehost::Vector{ 0.1, -0.2, 3 });
	// 77 goes in beside the three named directions to reach the emitter's last branch, which uses
	// the U coordinate.
	for(int64_t direction : { (int64_t)VSL_GRADIENT_U, (int64_t)VSL_GRADIENT_V, (int64_t)VSL_GRADIENT_RADIAL, (int64_t)77 })
	{
		g->data.set(VSL_GRADIENT_DIRECTION, direction);
		expectCompiles(g, "gradient " + std::to_string(direction));
	}
	expectCompiles(add(VSL_NORMAL_SHADER_ID), "normal");
}

TEST_F(VSLExpressionCompileTest, BlendsWithBoundForeignAndMissingInputsNestedTwoDeep)
{
	// The outer blend holds the inner one, the normal shader and a bitmap; the inner holds noise
	// and gradient. Placing a shader below another does not make it an input: that takes the links
	// set separately.
	fakehost::Shader* outer = add(VSL_BLEND_SHADER_ID);
	fakehost::Shader* inner = addUnder(outer, VSL_BLEND_SHADER_ID);
	fakehost::Shader* noise = addUnder(inner, VSL_NOISE_SHADER_ID);
	fakehost::Shader* gradient = addUnder(inner, VSL_GRADIENT_SHADER_ID);
	fakehost::Shader* normal = addUnder(outer, VSL_NORMAL_SHADER_ID);
	// Not one of the four channel shaders, so the blend puts its white fallback in this input's
	// place.
	fakehost::Shader* bitmap = outer->insertUnder(fakehost::makeShader(fakehost::SHADER_BITMAP));
	inner->data.set(VSL_BLEND_INPUT_A, fakehost::linkTo(noise));
	inner->data.set(VSL_BLEND_INPUT_B, fakehost::linkTo(gradient));
	noise->data.set(VSL_NOISE_KIND, (int64_t)VSL_NOISE_KIND_FRACTAL);
	for(int64_t mode : { (int64_t)VSL_BLEND_ADD, (int64_t)VSL_BLEND_SUBTRACT, (int64_t)VSL_BLEND_MULTIPLY, (int64_t)1 })
	{
		outer->data.set(VSL_BLEND_MODE, mode);
		inner->data.set(VSL_BLEND_MODE, mode);
		const std::string m = "mode " + std::to_string(mode);
		// The previous mode left the inner blend and the normal linked. Without clearing both
		// links, the "no inputs" check would test them again from the second mode on.
		outer->data.set(VSL_BLEND_INPUT_A, fakehost::Link());
		outer->data.set(VSL_BLEND_INPUT_B, fakehost::Link());
		expectCompiles(outer, m + ", no inputs");
		outer->data.set(VSL_BLEND_INPUT_A, fakehost::linkTo(bitmap));
		outer->data.set(VSL_BLEND_INPUT_B, fakehost::linkTo(normal));
		expectCompiles(outer, m + ", a foreign input");
		// Input B is still the normal shader, so this expression joins noise, gradient and normal
		// over two levels.
		outer->data.set(VSL_BLEND_INPUT_A, fakehost::linkTo(inner));
		expectCompiles(outer, m + ", a blend within");
		expectCompiles(inner, m + ", inner");
	}
}

TEST(VSLExpressionCompileUnbound, FallbacksCompile)
{
	// Made without init or initRender, so no node is bound and each emitter returns its fallback
	// before it reads a container.
	VSLNoiseShader noise;
	VSLBlendShader blend;
	VSLGradientShader gradient;
	VSLNormalShader normal;
	for(VSLChannelShader* s : std::initializer_list<VSLChannelShader*>{ &noise, &blend, &gradient, &normal })
		for(int32_t kind : { VSL_CHANNEL_COLOUR, VSL_CHANNEL_SCALAR })
			EXPECT_EQ(compileFailure(s->emitVSLExpression(kind), kind), "") << kind;
	// The check has teeth: what the unbound colour fallback once was is no VSL.
	EXPECT_NE(compileFailure("Vector(1.0)", VSL_CHANNEL_COLOUR), "");
}


// Compares the two forms of the gradient, the emitted VSL run by the renderer and the host's
// output(), at the same coordinates. The code is compiled as a vec3 parameter, so the components
// can be compared directly, with no spectrum between them.
TEST_F(VSLExpressionCompileTest, GradientEvaluatedByTheRendererMatchesTheHostColours)
{
	fakehost::Shader* g = add(VSL_GRADIENT_SHADER_ID);
	g->data.set(VSL_GRADIENT_START, fakehost::Vector{ 0.9, 0.1, -0.3 });
	g->data.set(VSL_GRADIENT_END, fakehost::Vector{ 0.2, 0.7, 0.4 });
	g->data.set(VSL_GRADIENT_STRENGTH, 1.5);
	const FlatUVCoordEvaluator uv;
	// A fixed seed, so a failure comes back at the same points.
	PCG32 rng(5);
	for(int64_t direction : { (int64_t)VSL_GRADIENT_U, (int64_t)VSL_GRADIENT_RADIAL })
	{
		g->data.set(VSL_GRADIENT_DIRECTION, direction);
		const std::string code = std::string(vslHelperLibrary) + COLOUR_HEAD + emit(g, VSL_CHANNEL_COLOUR);
		Reference<ShaderVec3MatParameter> param;
		try
		{
			param = new ShaderVec3MatParameter(nullptr, code, dataDir(), {}, "", "");
		}
		catch(Veltra::Exception& e)
		{
			FAIL() << e.what() << "\n" << code;
		}
		// Reads the container into the fields that output() computes from.
		ASSERT_EQ(g->object->initRender(*g, fakehost::ShaderRenderInfo{ &document }), 0);
		for(int i = 0; i < 50; ++i)
		{
			const float u = rng.unitRandom(), v = rng.unitRandom();
			const HitInfo hit(0, u, v);
			// Fixed values will do, since both gradient directions tested depend on the texture
			// coordinates alone.
			const Vec4f pos(0, 0, 0, 1), dir(0, 0, 1, 0), normal(0, 0, 1, 0);
			const Vec4f got = param->eval(hit, uv, pos, dir, dir, normal);
			fakehost::ChannelSample sample;
			// The third coordinate must be 0: the host's radial distance includes it, while the
			// VSL knows just two.
			sample.uvw = { u, v, 0 };
			const fakehost::Vector want = g->object->output(*g, sample);
			// The tolerance covers the renderer's single precision against the host's doubles.
			// Near a corner the radial factor exceeds 1, up to 1.414, so a clamp on one side alone
			// would show here.
			EXPECT_NEAR(got[0], want.x, 1e-5) << "direction " << direction << " at " << u << ", " << v;
			EXPECT_NEAR(got[1], want.y, 1e-5) << "direction " << direction << " at " << u << ", " << v;
			EXPECT_NEAR(got[2], want.z, 1e-5) << "direction " << direction << " at " << u << ", " << v;
		}
	}
}

} // namespace
