// The VSL channel shaders and the free VSL shader in the stand-in host: defaults, the expressions
// they emit, their host-side colours, the improved noise, the blend's messages and inputs, and
// the free shader's starting program.
#include "exporters/cveltra/source/shader/VSLshaders.h"

#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using fakehost::Container;
using fakehost::Shader;
using fakehost::Vector;

namespace
{

// Checks the channel shaders from two sides: the VSL text that expression() returns and the colour
// that initRender followed by output gives in the host. Tests change a shader only through its
// node's container, and a new value takes effect at the next expression request or render
// preparation, so one node serves many cases. The blend tests link other shaders as inputs and
// follow text, colours, messages and render calls through them. The later tests cover the free VSL
// shader, whose starting program depends on the link it sits in.
class VSLShaderTest : public ShaderHostTest
{
protected:
	// T may be a base class, as with VSLChannelShader below. The node keeps ownership, so the
	// reference is good only while the node holds this instance.
	template <class T>
	static T& instance(fakehost::Shader* s)
	{
		T* t = dynamic_cast<T*>(s->object.get());
		EXPECT_TRUE(t);
		return *t;
	}
};

TEST(VSLNumber, FiveDecimalsAndNoExponent)
{
	const struct
	{
		// The cases cover rounding (0.123456 gives 0.12346), values too small for five decimals
		// (2.5e-7 gives 0.00000) and sizes that a general number format would write with an
		// exponent. 1e20 needs 21 digits, the point and five decimals, so 27 characters must fit.
		double value;
		const char* text;
	} cases[] = {
		{ 1, "1.00000" }, { -6.5, "-6.50000" }, { 0, "0.00000" }, { 0.123456, "0.12346" }, { -1234.5, "-1234.50000" }, { 2.5e-7, "0.00000" },
		{ 1e-300, "0.00000" }, { 123456789.125, "123456789.12500" }, { 1e20, "100000000000000000000.00000" }, { -3e15, "-3000000000000000.00000" },
		{ 0.00001, "0.00001" }, { -0.75, "-0.75000" },
	};
	for(const auto& c : cases)
	{
		const std::string text = vslNumber(c.value);
		EXPECT_EQ(text, c.text);
		EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
	}
	EXPECT_EQ(vslVec3({ 1, -0.5, 2 }), "vec3(1.00000, -0.50000, 2.00000)");
}

TEST_F(VSLShaderTest, NewShadersHoldTheirDefaults)
{
	const Container& noise = addShader(VSL_NOISE_SHADER_ID)->data;
	EXPECT_EQ(noise.getInt(VSL_NOISE_KIND), VSL_NOISE_KIND_PLAIN);
	EXPECT_EQ(noise.getInt(VSL_NOISE_SPACE), VSL_NOISE_SPACE_UV);
	EXPECT_EQ(std::get<Vector>(*noise.find(VSL_NOISE_SCALE)), (Vector{ 1, 1, 1 }));
	EXPECT_EQ(noise.getReal(VSL_NOISE_AMPLITUDE), 1.0);
	EXPECT_EQ(noise.getInt(VSL_NOISE_MAPPING), VSL_NOISE_MAPPING_COLOURS);
	EXPECT_EQ(std::get<Vector>(*noise.find(VSL_NOISE_COLOUR_1)), (Vector{ 1, 1, 1 }));
	EXPECT_EQ(std::get<Vector>(*noise.find(VSL_NOISE_COLOUR_2)), (Vector{ 0, 0, 0 }));

	const Container& blend = addShader(VSL_BLEND_SHADER_ID)->data;
	EXPECT_EQ(blend.getInt(VSL_BLEND_MODE), VSL_BLEND_MULTIPLY);
	EXPECT_EQ(blend.getReal(VSL_BLEND_SCALE), 1.0);
	// Marker 0 is an unset link, so a new blend starts without inputs.
	EXPECT_EQ(std::get<fakehost::Link>(*blend.find(VSL_BLEND_INPUT_A)).marker, 0u);

	const Container& gradient = addShader(VSL_GRADIENT_SHADER_ID)->data;
	EXPECT_EQ(gradient.getReal(VSL_GRADIENT_STRENGTH), 1.0);
	EXPECT_EQ(gradient.getInt(VSL_GRADIENT_DIRECTION), VSL_GRADIENT_U);
	EXPECT_EQ(std::get<Vector>(*gradient.find(VSL_GRADIENT_START)), (Vector{ 1, 1, 1 }));
	EXPECT_EQ(std::get<Vector>(*gradient.find(VSL_GRADIENT_END)), (Vector{ 0, 0, 0 }));

	const Container& normal = addShader(VSL_NORMAL_SHADER_ID)->data;
	EXPECT_EQ(std::get<Vector>(*normal.find(VSL_NORMAL_EDGE_COLOUR)), (Vector{ 1, 1, 1 }));
	EXPECT_EQ(std::get<Vector>(*normal.find(VSL_NORMAL_FACING_COLOUR)), (Vector{ 0, 0, 0 }));

	// "default" is a marker, not a program; a later message replaces it with the program for the
	// shader's link.
	EXPECT_EQ(addShader(VELTRA_VSL_SHADER_ID)->data.getString(VELTRA_VSL_SHADER_CODE), "default");

	// The literal 16 pins the value itself, so a change to VSL_SHADER_RENDER_INFO shows up here.
	for(Shader* s : { addShader(VSL_NOISE_SHADER_ID), addShader(VSL_BLEND_SHADER_ID), addShader(VSL_GRADIENT_SHADER_ID), addShader(VSL_NORMAL_SHADER_ID) })
		EXPECT_EQ(s->object->getRenderInfo(*s), 16);
}

TEST_F(VSLShaderTest, NoiseExpressions)
{
	Shader* s = addShader(VSL_NOISE_SHADER_ID);
	s->data.set(VSL_NOISE_SCALE, Vector{ 2, 3, 4 });
	s->data.set(VSL_NOISE_AMPLITUDE, 0.5);
	s->data.set(VSL_NOISE_COLOUR_1, Vector{ 1, 0.5, 0 });
	s->data.set(VSL_NOISE_COLOUR_2, Vector{ 0, 0, 0.25 });
	const std::string a = "vec3(1.00000, 0.50000, 0.00000)", b = "vec3(0.00000, 0.00000, 0.25000)";
	// The opening parenthesis is that of the noise call and is closed by the case texts. Only the
	// first two scale components appear, as texture coordinates have two here.
	const std::string uv = "(mulCompVec2(getTexCoords(0) * 10.0, vec2(2.00000, 3.00000))";
	// The scale (2, 3, 4) comes out as (2, 4, 3): the position lookup exchanges the second and
	// third components. The host-side lookup in HostColours makes the same exchange, and the two
	// must stay in step.
	const std::string pos = "(mulCompVec3(pos, vec3(2.00000, 4.00000, 3.00000))";
	const struct
	{
		// With mapping 1509 the text uses noise01 or fbm01 as the lerp weight; with 0 or 7 it uses
		// plain noise or fbm and no colours. A colour channel wraps that plain value in vec3,
		// while a scalar channel wraps the mapped lerp in Vec3ToReal.
		int64_t kind, space, mapping;
		int32_t channel;
		std::string text;
	} cases[] = {
		{ 1501, 1504, 1509, 1, "(lerp(" + a + ", " + b + ", noise01" + uv + ")) * 0.50000)" },
		{ 1501, 1504, 1509, 0, "(Vec3ToReal(lerp(" + a + ", " + b + ", noise01" + uv + "))) * 0.50000)" },
		{ 1502, 1505, 1509, 1, "(lerp(" + a + ", " + b + ", fbm01" + pos + ",8)) * 0.50000)" },
		{ 1501, 1504, 0, 1, "(vec3(noise" + uv + ")) * 0.50000)" },
		{ 1501, 1504, 0, 0, "(noise" + uv + ") * 0.50000)" },
		{ 1502, 1504, 0, 0, "(fbm" + uv + ",8) * 0.50000)" },
		{ 1502, 1505, 7, 1, "(vec3(fbm" + pos + ",8)) * 0.50000)" },
		{ 1501, 1505, 0, 0, "(noise" + pos + ") * 0.50000)" },
	};
	for(const auto& c : cases)
	{
		s->data.set(VSL_NOISE_KIND, c.kind);
		s->data.set(VSL_NOISE_SPACE, c.space);
		s->data.set(VSL_NOISE_MAPPING, c.mapping);
		EXPECT_EQ(expression(s, c.channel), c.text) << c.kind << " " << c.space << " " << c.mapping << " " << c.channel;
	}
}

TEST_F(VSLShaderTest, GradientAndNormalExpressions)
{
	Shader* g = addShader(VSL_GRADIENT_SHADER_ID);
	g->data.set(VSL_GRADIENT_STRENGTH, 2.0);
	// The lerp is left open: each expected text adds the weight and the closing parenthesis. Both
	// shaders have the same default colours, so the facing-ratio texts can share it.
	const std::string ab = "lerp(vec3(1.00000, 1.00000, 1.00000), vec3(0.00000, 0.00000, 0.00000)";
	EXPECT_EQ(expression(g, 1), ab + ", doti(getTexCoords(0))) * 2.00000");
	EXPECT_EQ(expression(g, 0), "Vec3ToReal(" + ab + ", doti(getTexCoords(0)))) * 2.00000");
	g->data.set(VSL_GRADIENT_DIRECTION, (int64_t)VSL_GRADIENT_V);
	EXPECT_EQ(expression(g, 1), ab + ", dotj(getTexCoords(0))) * 2.00000");
	g->data.set(VSL_GRADIENT_DIRECTION, (int64_t)VSL_GRADIENT_RADIAL);
	EXPECT_EQ(expression(g, 1), ab + ", length(vec2(0.5,0.5) - getTexCoords(0)) * 2.0 ) * 2.00000");
	// A direction outside the three known values gives the same text as U.
	g->data.set(VSL_GRADIENT_DIRECTION, (int64_t)42);
	EXPECT_EQ(expression(g, 1), ab + ", doti(getTexCoords(0))) * 2.00000");

	// This shader has no strength parameter, so nothing is multiplied onto its lerp.
	Shader* n = addShader(VSL_NORMAL_SHADER_ID);
	EXPECT_EQ(expression(n, 1), ab + ", minCosTheta())");
	EXPECT_EQ(expression(n, 0), "Vec3ToReal(" + ab + ", minCosTheta()))");
}

TEST(VSLChannelShaderUnbound, FallbackTexts)
{
	// Built directly, without the host, these instances keep node at null, which is what selects
	// the fallback text. The facing-ratio shader's scalar fallback differs from the others by its
	// parentheses.
	VSLNoiseShader noise;
	VSLBlendShader blend;
	VSLGradientShader gradient;
	VSLNormalShader normal;
	for(VSLChannelShader* s : std::initializer_list<VSLChannelShader*>{ &noise, &blend, &gradient, &normal })
		EXPECT_EQ(s->emitVSLExpression(1), "vec3(1.0)");
	EXPECT_EQ(noise.emitVSLExpression(0), "1.0");
	EXPECT_EQ(blend.emitVSLExpression(0), "1.0");
	EXPECT_EQ(gradient.emitVSLExpression(0), "1.0");
	EXPECT_EQ(normal.emitVSLExpression(0), "(1.0)");
}

TEST_F(VSLShaderTest, BlendExpressionsWithBoundForeignAndMissingInputs)
{
	Shader* blend = addShader(VSL_BLEND_SHADER_ID, 6118);
	Shader* a = addUnder(blend, VSL_GRADIENT_SHADER_ID);
	Shader* b = addUnder(blend, VSL_NORMAL_SHADER_ID);
	auto bitmap = blend->insertUnder(fakehost::makeShader(fakehost::SHADER_BITMAP));
	// An input's text depends on its own settings alone, so these four strings stay valid while
	// the blend's mode, scale and links change below.
	const std::string ea1 = expression(a, 1), eb1 = expression(b, 1), ea0 = expression(a, 0), eb0 = expression(b, 0);

	// Missing inputs count as one.
	EXPECT_EQ(expression(blend, 1), "mulCompVec3(vec3(1.0), vec3(1.0)) * 1.00000");
	EXPECT_EQ(expression(blend, 0), "(1.0 * 1.0) * 1.00000");

	blend->data.set(VSL_BLEND_INPUT_A, fakehost::linkTo(a));
	blend->data.set(VSL_BLEND_INPUT_B, fakehost::linkTo(b));
	// A colour product goes through mulCompVec3, while a scalar product uses the plain operator.
	// Add and subtract use the operator in parentheses, so the scale applies to the whole result.
	EXPECT_EQ(expression(blend, 1), "mulCompVec3(" + ea1 + ", " + eb1 + ") * 1.00000");
	EXPECT_EQ(expression(blend, 0), "(" + ea0 + " * " + eb0 + ") * 1.00000");
	blend->data.set(VSL_BLEND_SCALE, 2.0);
	blend->data.set(VSL_BLEND_MODE, (int64_t)VSL_BLEND_SUBTRACT);
	EXPECT_EQ(expression(blend, 1), "(" + ea1 + " - " + eb1 + ") * 2.00000");
	blend->data.set(VSL_BLEND_MODE, (int64_t)VSL_BLEND_ADD);
	EXPECT_EQ(expression(blend, 0), "(" + ea0 + " + " + eb0 + ") * 2.00000");
	// In the text an unknown mode reads as add. The host-side colour treats it differently:
	// HostColours expects black there.
	blend->data.set(VSL_BLEND_MODE, (int64_t)99);
	EXPECT_EQ(expression(blend, 0), "(" + ea0 + " + " + eb0 + ") * 2.00000");

	// A host bitmap shader is no input.
	blend->data.set(VSL_BLEND_INPUT_A, fakehost::linkTo(bitmap));
	EXPECT_EQ(expression(blend, 1), "(vec3(1.0) + " + eb1 + ") * 2.00000");
	EXPECT_EQ(expression(blend, 0), "(1.0 + " + eb0 + ") * 2.00000");

	// Two deep: a blend of two blends nests their whole expressions, each with its own scale.
	Shader* outer = addShader(VSL_BLEND_SHADER_ID, 6064);
	// inner_a gets no links, so its text is the product of two ones. inner_b has only its second
	// input, which puts a missing input and a real one in the same expression.
	Shader* inner_a = addUnder(outer, VSL_BLEND_SHADER_ID);
	Shader* inner_b = addUnder(outer, VSL_BLEND_SHADER_ID);
	Shader* leaf = addUnder(inner_b, VSL_NOISE_SHADER_ID);
	inner_b->data.set(VSL_BLEND_INPUT_B, fakehost::linkTo(leaf));
	inner_b->data.set(VSL_BLEND_SCALE, 0.5);
	outer->data.set(VSL_BLEND_INPUT_A, fakehost::linkTo(inner_a));
	outer->data.set(VSL_BLEND_INPUT_B, fakehost::linkTo(inner_b));
	outer->data.set(VSL_BLEND_MODE, (int64_t)VSL_BLEND_SUBTRACT);
	EXPECT_EQ(expression(outer, 1), "(" + expression(inner_a, 1) + " - " + expression(inner_b, 1) + ") * 1.00000");
	EXPECT_EQ(expression(inner_b, 1), "mulCompVec3(vec3(1.0), " + expression(leaf, 1) + ") * 0.50000");
}

// Perlin's improved noise and its fractal sum.
TEST(ImprovedNoise, ZeroAtLatticePointsBoundedContinuousAndCentred)
{
	// At integer coordinates the offset to the cell corner is zero, so its gradient contributes
	// nothing and the result is exactly 0. Negative coordinates are included because the cell must
	// come from rounding down, not towards zero.
	for(int x = -3; x <= 3; ++x)
		for(int y = -3; y <= 3; ++y)
			for(int z = -3; z <= 3; ++z)
				EXPECT_EQ(improvedNoise(x, y, z), 0.0) << x << " " << y << " " << z;

	// The fixed seed repeats the same points on each run, so the statistical limits below cannot
	// fail by chance from one run to the next.
	PCG32 rng(11);
	double sum = 0, lo = 0, hi = 0;
	const int N = 20000;
	for(int i = 0; i < N; ++i)
	{
		const double x = (rng.unitRandom() - 0.5) * 200, y = (rng.unitRandom() - 0.5) * 200, z = (rng.unitRandom() - 0.5) * 200;
		const double n = improvedNoise(x, y, z);
		lo = std::min(lo, n);
		hi = std::max(hi, n);
		sum += n;
	}
	EXPECT_GE(lo, -1.0);
	EXPECT_LE(hi, 1.0);
	EXPECT_LT(lo, -0.3); // it does vary
	EXPECT_GT(hi, 0.3);
	// Values within -1 and 1 have a standard deviation of at most 1, so the mean of 20000
	// independent samples has an error of at most about 0.007. The limit of 0.02 is nearly three
	// times that.
	EXPECT_NEAR(sum / N, 0.0, 0.02);

	// Continuous across cell faces: both sides of a face agree.
	for(int i = 0; i < 200; ++i)
	{
		const double face = std::floor((rng.unitRandom() - 0.5) * 40);
		const double a = (rng.unitRandom() - 0.5) * 40, b = (rng.unitRandom() - 0.5) * 40;
		// The two points lie 2e-9 apart in neighbouring cells. The tolerance of 1e-7 would allow
		// an average slope of 50 between them, so only a real jump at the face fails.
		const double eps = 1e-9;
		EXPECT_NEAR(improvedNoise(face - eps, a, b), improvedNoise(face + eps, a, b), 1e-7);
		EXPECT_NEAR(improvedNoise(a, face - eps, b), improvedNoise(a, face + eps, b), 1e-7);
		EXPECT_NEAR(improvedNoise(a, b, face - eps), improvedNoise(a, b, face + eps), 1e-7);
	}

	// The fractal sum: octave k at 1.99^k times the frequency with weight 2^-k.
	for(int i = 0; i < 50; ++i)
	{
		const double x = rng.unitRandom() * 10, y = rng.unitRandom() * 10, z = rng.unitRandom() * 10;
		// The weights 1, 1/2 and so on to 1/128 add up to 1.9921875 and are not normalised, so the
		// sum may leave the range -1 to 1. Powers computed here can differ in the last bits from
		// repeated multiplication, hence a tolerance instead of equality.
		double want = 0;
		for(int k = 0; k < 8; ++k)
			want += std::pow(0.5, k) * improvedNoise(x * std::pow(1.99, k), y * std::pow(1.99, k), z * std::pow(1.99, k));
		EXPECT_NEAR(improvedFractalNoise(x, y, z), want, 1e-9);
	}
}

TEST_F(VSLShaderTest, HostColours)
{
	const fakehost::ShaderRenderInfo info{ &document };
	fakehost::ChannelSample sample;
	sample.uvw = { 0.25, 0.8, 0 };

	Shader* g = addShader(VSL_GRADIENT_SHADER_ID);
	g->data.set(VSL_GRADIENT_START, Vector{ 1, 0, 0.5 });
	g->data.set(VSL_GRADIENT_END, Vector{ 0, 1, 0.5 });
	g->data.set(VSL_GRADIENT_STRENGTH, 2.0);
	// Preparation comes before each sample because output works from the fields, which initRender
	// refreshes from the container. Without it a changed setting would not show. The sample is
	// captured by reference, so later edits to it count too.
	const auto colourOf = [&](Shader* s) {
		EXPECT_EQ(s->object->initRender(*s, info), 0);
		return s->object->output(*s, sample);
	};
	// t = u = 0.25: red is 0.75 * 2, green 0.25 * 2 and blue 0.5 * 2. These numbers are exact in
	// binary, so equality is fine.
	EXPECT_EQ(colourOf(g), (Vector{ 1.5, 0.5, 1 }));
	g->data.set(VSL_GRADIENT_DIRECTION, (int64_t)VSL_GRADIENT_V);
	const Vector v = colourOf(g);
	// t = v = 0.8, not flipped, giving (1 - 0.8) * 2 = 0.4. The noise lookup below does flip v.
	EXPECT_DOUBLE_EQ(v.x, 0.4);
	EXPECT_DOUBLE_EQ(v.y, 1.6);
	g->data.set(VSL_GRADIENT_DIRECTION, (int64_t)VSL_GRADIENT_RADIAL);
	// u and v sit at the centre, so the whole distance comes from the third coordinate, which the
	// host-side radial gradient takes into account.
	sample.uvw = { 0.5, 0.5, 0.25 };
	const Vector r = colourOf(g);
	EXPECT_DOUBLE_EQ(r.x, 1.0); // t = 2 * 0.25, not clamped
	EXPECT_DOUBLE_EQ(r.y, 1.0);

	// Facing ratio: |n . d| with a shading context, else the squared length of the sample's normal.
	Shader* n = addShader(VSL_NORMAL_SHADER_ID);
	// Edge white and facing blue make red and green 1 - t, while blue stays 1 whatever t is.
	n->data.set(VSL_NORMAL_FACING_COLOUR, Vector{ 0, 0, 1 });
	sample.normal = { 0, 0, 0.5 };
	// The squared length is 0.5 * 0.5 = 0.25, so red and green are 0.75.
	EXPECT_EQ(colourOf(n), (Vector{ 0.75, 0.75, 1 }));
	fakehost::ShadingContext context;
	context.normal = { 0, 1, 0 };
	// The dot product is -0.8 and its absolute value gives t = 0.8, so red and green are 0.2. The
	// sample's own normal is still set and would give 0.75, which shows that the context takes
	// precedence.
	context.rayDirection = { 0.6, -0.8, 0 };
	sample.context = &context;
	const Vector facing = colourOf(n);
	EXPECT_NEAR(facing.x, 0.2, 1e-12);
	EXPECT_NEAR(facing.y, 0.2, 1e-12);
	EXPECT_EQ(facing.z, 1.0);

	// Noise: mapped onto the colours, or grey, scaled by the amplitude; the lookup point.
	Shader* noise = addShader(VSL_NOISE_SHADER_ID);
	noise->data.set(VSL_NOISE_SCALE, Vector{ 0.3, 0.7, 1.1 });
	noise->data.set(VSL_NOISE_AMPLITUDE, 2.0);
	sample.context = nullptr;
	sample.uvw = { 0.13, 0.42, 0.2 };
	// Texture coordinates are multiplied by 10 and by the scale, with v flipped first: the lookup
	// point is (0.39, 4.06, 2.2). The three scales differ so that an exchanged axis would show.
	const double n_uv = improvedNoise(0.13 * 10 * 0.3, (1 - 0.42) * 10 * 0.7, 0.2 * 10 * 1.1);
	const Vector mapped = colourOf(noise);
	// The signed noise n becomes t = (n + 1) / 2 before the lerp from white to black, giving 1 -
	// t, and then the amplitude 2 applies.
	EXPECT_NEAR(mapped.x, (1 - (n_uv + 1) / 2) * 2, 1e-12);
	noise->data.set(VSL_NOISE_MAPPING, (int64_t)0);
	// Unmapped noise stays signed, so the grey may be negative.
	EXPECT_NEAR(colourOf(noise).y, n_uv * 2, 1e-12);
	noise->data.set(VSL_NOISE_SPACE, (int64_t)VSL_NOISE_SPACE_POSITION);
	EXPECT_NEAR(colourOf(noise).y, n_uv * 2, 1e-12) << "no context: texture coordinates";
	context.point = { 1.5, 2.5, -3.5 };
	sample.context = &context;
	// The second lookup coordinate is the point's z with the third scale, and the third is its y
	// with the second scale, matching the exchange in the emitted expression.
	EXPECT_NEAR(colourOf(noise).z, improvedNoise(1.5 * 0.3, -3.5 * 1.1, 2.5 * 0.7) * 2, 1e-12); // metres per unit 1
	noise->data.set(VSL_NOISE_KIND, (int64_t)VSL_NOISE_KIND_FRACTAL);
	EXPECT_NEAR(colourOf(noise).z, improvedFractalNoise(1.5 * 0.3, -3.5 * 1.1, 2.5 * 0.7) * 2, 1e-12);

	// Blend: the inputs' colours, one for a missing input; unknown modes give black.
	Shader* blend = addShader(VSL_BLEND_SHADER_ID);
	Shader* a = addUnder(blend, VSL_GRADIENT_SHADER_ID);
	blend->data.set(VSL_BLEND_INPUT_A, fakehost::linkTo(a));
	blend->data.set(VSL_BLEND_SCALE, 3.0);
	// The default gradient gives 0.75 at u = 0.25 and the missing second input counts as 1. The
	// modes therefore give 1.75, -0.25 and 0.75 before the scale of 3; the negative result is not
	// clamped.
	sample.uvw = { 0.25, 0, 0 };
	const struct
	{
		int64_t mode;
		Vector colour;
	} modes[] = { { VSL_BLEND_ADD, { 3 * 1.75, 3 * 1.75, 3 * 1.75 } }, { VSL_BLEND_SUBTRACT, { 3 * -0.25, 3 * -0.25, 3 * -0.25 } },
		{ VSL_BLEND_MULTIPLY, { 3 * 0.75, 3 * 0.75, 3 * 0.75 } }, { 5, { 0, 0, 0 } } };
	for(const auto& m : modes)
	{
		blend->data.set(VSL_BLEND_MODE, m.mode);
		EXPECT_EQ(colourOf(blend), m.colour) << m.mode;
	}
}

TEST_F(VSLShaderTest, HostSamplingAndBakingReachThePlugin)
{
	Shader* g = addShader(VSL_GRADIENT_SHADER_ID);
	ASSERT_TRUE(fakehost::initShaderRender(*g, document));
	EXPECT_EQ(fakehost::sampleShader(*g, 0.25, 0.5), (Vector{ 0.75, 0.75, 0.75 }));
	fakehost::freeShaderRender(*g);
	// A copy works on its own instance.
	std::shared_ptr<Shader> copy = g->clone();
	ASSERT_TRUE(copy->object);
	EXPECT_NE(copy->object.get(), g->object.get());
	// If the copy's instance still pointed at the original node, it would read the original's
	// settings instead of its own.
	EXPECT_EQ(instance<VSLChannelShader>(copy.get()).node, copy.get());
}

TEST_F(VSLShaderTest, NoiseColoursAreEditableOnlyWhileMapped)
{
	Shader* s = addShader(VSL_NOISE_SHADER_ID);
	EXPECT_TRUE(s->object->getEnabling(*s, VSL_NOISE_COLOUR_1));
	EXPECT_TRUE(s->object->getEnabling(*s, VSL_NOISE_COLOUR_2));
	// 1510 differs from VSL_NOISE_MAPPING_COLOURS (1509), so the two colours have no effect and
	// are locked, while the other parameters stay editable.
	s->data.set(VSL_NOISE_MAPPING, (int64_t)1510);
	EXPECT_FALSE(s->object->getEnabling(*s, VSL_NOISE_COLOUR_1));
	EXPECT_FALSE(s->object->getEnabling(*s, VSL_NOISE_COLOUR_2));
	for(int32_t id : { VSL_NOISE_KIND, VSL_NOISE_SPACE, VSL_NOISE_SCALE, VSL_NOISE_AMPLITUDE, VSL_NOISE_MAPPING })
		EXPECT_TRUE(s->object->getEnabling(*s, id)) << id;
	Shader* g = addShader(VSL_GRADIENT_SHADER_ID);
	EXPECT_TRUE(g->object->getEnabling(*g, VSL_GRADIENT_START));
}

// Records the messages and render calls it gets.
class RecordingGradient : public VSLGradientShader
{
public:
	int32_t initRender(Shader& n, const fakehost::ShaderRenderInfo& info) override
	{
		++prepared;
		// Passing the call on keeps the recorder a working gradient: its fields are still read
		// from the node.
		return VSLGradientShader::initRender(n, info);
	}
	void freeRender(Shader&) override { ++released; }
	bool message(Shader&, int32_t type, void*) override
	{
		messages.push_back(type);
		return true;
	}
	int prepared = 0, released = 0;
	std::vector<int32_t> messages;
};

TEST_F(VSLShaderTest, BlendTakesItsFirstInputAndPassesMessagesOn)
{
	Shader* blend = addShader(VSL_BLEND_SHADER_ID, 6118);
	auto first = fakehost::createPluginShader(VSL_GRADIENT_SHADER_ID);
	auto* recorder = new RecordingGradient();
	// The recorder replaces the instance that came with the node, and reset does not bind it, so
	// its node is set by hand. The node then owns it, and the raw pointer is good as long as first
	// lives.
	recorder->node = first.get();
	first->object.reset(recorder);
	// The data is the address of the shared pointer, so the blend can share ownership and first
	// stays usable here.
	ASSERT_TRUE(fakehost::sendShaderMessage(*blend, fakehost::MSG_INITIAL_CHANNEL, &first));
	ASSERT_EQ(blend->children.size(), 1u);
	EXPECT_EQ(blend->children[0].get(), first.get());
	EXPECT_EQ(first->ownerShader, blend);
	EXPECT_EQ(std::get<fakehost::Link>(*blend->data.find(VSL_BLEND_INPUT_A)), fakehost::linkTo(first.get()));
	EXPECT_EQ(recorder->messages, std::vector<int32_t>{ fakehost::MSG_INITIAL_CHANNEL });

	// A shader that already sits in a list is not taken again.
	Shader* other = addShader(VSL_NORMAL_SHADER_ID);
	// This shader is already in the material's list, unlike first, which was in no list when it
	// was offered.
	std::shared_ptr<Shader> held = material->shaders.back();
	ASSERT_EQ(held.get(), other);
	fakehost::sendShaderMessage(*blend, fakehost::MSG_INITIAL_CHANNEL, &held);
	EXPECT_EQ(blend->children.size(), 1u);

	fakehost::sendShaderMessage(*blend, 7, nullptr);
	EXPECT_EQ(recorder->messages.back(), 7);

	// Render preparation and release reach the inputs; release drops them.
	auto& b = instance<VSLBlendShader>(blend);
	EXPECT_EQ(b.initRender(*blend, fakehost::ShaderRenderInfo{ &document }), 0);
	EXPECT_EQ(recorder->prepared, 1);
	// Preparation turns the link into the instance of the linked node. The second link is unset,
	// so its pointer stays null.
	EXPECT_EQ(b.inputA, recorder);
	EXPECT_EQ(b.inputB, nullptr);
	// The release has to reach the input before the pointer is cleared. The blend does not own the
	// instance, so the recorder can still be read afterwards.
	b.freeRender(*blend);
	EXPECT_EQ(recorder->released, 1);
	EXPECT_EQ(b.inputA, nullptr);
}

TEST_F(VSLShaderTest, FreeShaderDefaultProgramFollowsItsLink)
{
	// The texts are compared character by character, including the tab and the space before the
	// colon in the normal program. The displacement program takes no position.
	const std::string colour = "def eval(vec3 pos) vec3:\n\tvec3(0.8)";
	const std::string scalar = "def eval(vec3 pos) real:\n\t1.0";
	const std::string displacement = "def eval() real:\n\t0.0";
	const std::string normal = "def eval(vec3 pos) vec3 :\n\tvec3(0.0, 0.0, 1.0)";
	const std::vector<std::pair<int32_t, std::string>> links = { { 6118, colour }, { 6064, colour }, { 6274, colour }, { 10016, colour },
		{ 16016, colour }, { 6200, scalar }, { 6205, scalar }, { 11016, scalar }, { 12016, scalar }, { 13016, scalar }, { 14016, scalar },
		{ 15016, scalar }, { 17016, scalar }, { 6069, displacement }, { 6074, displacement }, { 6052, displacement }, { 6294, normal } };
	for(const auto& [link, program] : links)
	{
		Shader* s = addShader(VELTRA_VSL_SHADER_ID, link);
		EXPECT_EQ(s->data.getString(VELTRA_VSL_SHADER_CODE), "default");
		fakehost::sendShaderMessage(*s, 1, nullptr);
		EXPECT_EQ(s->data.getString(VELTRA_VSL_SHADER_CODE), program) << link;
		EXPECT_EQ(defaultVSLProgramForLink(link), program) << link;
	}

	// In the material but in no link.
	Shader* loose = addShader(VELTRA_VSL_SHADER_ID);
	fakehost::sendShaderMessage(*loose, 1, nullptr);
	EXPECT_EQ(loose->data.getString(VELTRA_VSL_SHADER_CODE), "unhandled channel");

	// Edited code stays, even empty; typing "default" again brings the program back.
	Shader* edited = addShader(VELTRA_VSL_SHADER_ID, 6294);
	// The marker is matched by case: "Default" counts as edited code and stays.
	for(const std::string& code : { std::string("def eval(vec3 pos) vec3 : pos"), std::string(), std::string("Default") })
	{
		edited->data.set(VELTRA_VSL_SHADER_CODE, code);
		fakehost::sendShaderMessage(*edited, 1, nullptr);
		EXPECT_EQ(edited->data.getString(VELTRA_VSL_SHADER_CODE), code);
	}
	edited->data.set(VELTRA_VSL_SHADER_CODE, std::string("default"));
	// A different message type from the ones above also triggers the replacement.
	fakehost::sendShaderMessage(*edited, 3, nullptr);
	EXPECT_EQ(edited->data.getString(VELTRA_VSL_SHADER_CODE), normal);

	// Under a host material, under another shader, or in no list: the marker stays.
	auto host_material = std::make_shared<fakehost::Material>();
	host_material->type = fakehost::MATERIAL_STANDARD;
	Shader* in_host = host_material->insertShader(fakehost::createPluginShader(VELTRA_VSL_SHADER_ID));
	// Link 6118 would give the colour program in the plug-in's own material, so only the host
	// material's type keeps the marker here.
	host_material->links[6118] = in_host;
	fakehost::sendShaderMessage(*in_host, 1, nullptr);
	EXPECT_EQ(in_host->data.getString(VELTRA_VSL_SHADER_CODE), "default");
	Shader* blend = addShader(VSL_BLEND_SHADER_ID, 6064);
	// The blend itself is linked at 6064, but a shader nested below it does not take on that link.
	Shader* below = addUnder(blend, VELTRA_VSL_SHADER_ID);
	fakehost::sendShaderMessage(*below, 1, nullptr);
	EXPECT_EQ(below->data.getString(VELTRA_VSL_SHADER_CODE), "default");
	auto alone = fakehost::createPluginShader(VELTRA_VSL_SHADER_ID);
	fakehost::sendShaderMessage(*alone, 1, nullptr);
	EXPECT_EQ(alone->data.getString(VELTRA_VSL_SHADER_CODE), "default");

	// It draws white.
	fakehost::ChannelSample sample;
	EXPECT_EQ(alone->object->output(*alone, sample), (Vector{ 1, 1, 1 }));
}

TEST(NoisePermutation, IsAPermutationInBothHalves)
{
	// Lattice noise values repeat with period 256 only if both halves hold the same permutation.
	fillNoisePermutationTable();
	PCG32 rng(3);
	for(int i = 0; i < 100; ++i)
	{
		const double x = rng.unitRandom() * 256, y = rng.unitRandom() * 256, z = rng.unitRandom() * 256;
		// The shifts are multiples of 256, one of them negative. Adding them costs a few low bits
		// of the fraction, so the results are compared with a tolerance.
		EXPECT_NEAR(improvedNoise(x, y, z), improvedNoise(x + 256, y - 512, z + 768), 1e-9);
	}
}

} // namespace

namespace
{

TEST_F(VSLShaderTest, FreeShaderLoadsItsDescription)
{
	fakehost::state().pluginDirectory = VELTRA_PLUGIN_RES_DIR "/..";
	Shader* s = addShader(VELTRA_VSL_SHADER_ID);
	fakehost::Description description;
	// Starting from zero means the loaded bit can only come from the call.
	int64_t flags = 0;
	ASSERT_TRUE(s->object->getDescription(*s, description, flags));
	EXPECT_EQ(flags & fakehost::DESCFLAGS_LOADED, fakehost::DESCFLAGS_LOADED);
	ASSERT_TRUE(description.find(VELTRA_VSL_SHADER_CODE));
	EXPECT_EQ(description.find(VELTRA_VSL_SHADER_CODE)->dataType, fakehost::DTYPE_STRING);
	// The descriptions of the four channel shaders must load by name from the same plug-in
	// directory.
	for(const char* name : { "xvslnoise", "xvslblend", "xvslgradient", "xvslnormal" })
	{
		fakehost::Description d;
		EXPECT_TRUE(fakehost::loadDescription(name, d)) << name;
	}
}

} // namespace
