/*
 * Checks the textured material parameters against values worked out by hand, finite differences
 * and sample counts. The fixture writes a small PNG and a small EXR with known texels into a
 * temporary directory and loads them back, and each test wraps such an image in a sampler and a
 * parameter. Stub evaluators and geometries supply the UV coordinates, so a test can aim at an
 * exact texel, and a counting map shows how many samples the polygon test takes. The last tests
 * cover the GPU records, whose indices depend on the order of the calls, and the fatal luminance
 * call.
 */
#include "render/shading/TextureMatParameters.h"

#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/SorvelParamCode.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/WavelengthInfo.h"
#include "graphics/EXRCodec.h"
#include "graphics/Image.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageCodecs.h"
#include "graphics/PNGCodec.h"
#include "sdk/Rotation.h"
#include "sorvel/SourceBuffer.h"
#include "core/BufferOutStream.h"
#include "core/SpectralVector.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

const float PI = 3.14159265358979f;

// ---------------------------------------------------------------- stubs

// Coordinates per set, and for bump tests a linear parameterisation uv = uv_at_origin + J (alpha, beta)
// read at the hit's sub-element coordinates.
class StubEvaluator : public UVCoordEvaluator
{
public:
	Vec2f getUVCoords(const HitInfo& hitinfo, unsigned int set) const override
	{
		// Only origins is checked against the set number, yet jacobians is indexed right after, so
		// a test must fill both vectors to the same length.
		if(set >= origins.size())
			return Vec2f(0, 0);
		const Matrix2f& J = jacobians[set];
		const float a = hitinfo.sub_elem_coords[0], b = hitinfo.sub_elem_coords[1];
		return Vec2f(origins[set].x + J.e[0] * a + J.e[1] * b, origins[set].y + J.e[2] * a + J.e[3] * b);
	}
	Vec2f getUVCoordsAndPartials(const HitInfo& hitinfo, unsigned int set, Matrix2f& J) const override
	{
		// J is filled for an unknown set too: it gets the identity while the coordinates fall back
		// to (0, 0).
		J = set < jacobians.size() ? jacobians[set] : Matrix2f::identity();
		return getUVCoords(hitinfo, set);
	}
	void getPosAndGeomNormal(const HitInfo&, Vec4f& pos, float& err, Vec4f& N) const override { pos = Vec4f(0, 0, 0, 1); err = 0; N = Vec4f(0, 0, 1, 0); }

	std::vector<Vec2f> origins;
	std::vector<Matrix2f> jacobians;
};

// A geometry that only answers texture coordinates, as the hit object of a FullHitInfo.
class StubGeometry : public Geometry
{
public:
	StubGeometry() : Geometry(GeometryType_RayMesh, false) {}
	std::string getName() const override { return "stub"; }
	js::AABBox getAABBox() const override { return js::AABBox(); }
	double traceRay(const Ray&, HitInfo&) const override { return -1; }
	void getAllHits(const Ray&, std::vector<DistanceHitInfo>&) const override {}
	Vec4f getGeometricNormalAndMatIndex(const HitInfo&, unsigned int& m) const override { m = 0; return Vec4f(0, 0, 1, 0); }
	unsigned int getNumTexCoordSets() const override { return (unsigned int)evaluator.origins.size(); }
	void getInfoForHit(const HitInfo&, Vec4f&, Vec4f&, unsigned int&, Vec4f&, float&, Vec2f&) const override {}
	void getPartialDerivs(const HitInfo&, Vec4f&, Vec4f&) const override {}
	void getIntrinsicCoordsPartialDerivs(const HitInfo&, Vec4f&, Vec4f&) const override {}
	void getSubElementSurfaceAreas(const Matrix4f&, std::vector<float>&) const override {}
	void sampleSubElement(unsigned int, const Vec2f&, Vec4f&, Vec4f&, HitInfo&, unsigned int&, Vec2f&) const override {}
	bool subdivideAndDisplace(Veltra::TaskManager&, const std::vector<const Material*>&, const Matrix4f&, double, const std::vector<Plane>&,
		const std::vector<Plane>&, const float*, PrintOutput&, bool, ShouldCancelCallback&) override { return false; }
	void build(const BuildOptions&, ShouldCancelCallback&, PrintOutput&, bool, Veltra::TaskManager&) override {}
	float getCurvature(const HitInfo&) const override { return 0; }
	bool isPlanar(Vec4f&) const override { return false; }
	// The UV queries are forwarded to the evaluator member, so a test sets up a geometry's UV sets
	// by filling that member's origins and jacobians.
	Vec2f getUVCoords(const HitInfo& h, unsigned int set) const override { return evaluator.getUVCoords(h, set); }
	Vec2f getUVCoordsAndPartials(const HitInfo& h, unsigned int set, Matrix2f& J) const override { return evaluator.getUVCoordsAndPartials(h, set, J); }
	void getPosAndGeomNormal(const HitInfo& h, Vec4f& p, float& e, Vec4f& N) const override { evaluator.getPosAndGeomNormal(h, p, e, N); }

	StubEvaluator evaluator;
};

// A constant map that counts its channel samples, for the polygon test's grid.
class CountingMap : public Map2D
{
public:
	CountingMap(uint64_t w, uint64_t h) : W(w), H(h), num_samples(0) {}
	Colour3f pixelColour(uint64_t, uint64_t) const override { return Colour3f(0.5f); }
	Colour3f sampleColourTiled(float, float) const override { return Colour3f(0.5f); }
	// Only this method counts. It returns a constant 0.5, so a polygon whose displacements are all
	// 0.5 shows no difference and its whole grid gets sampled.
	float sampleChannelTiled(float, float, uint64_t) const override { num_samples++; return 0.5f; }
	float sampleWithGradient(float, float, float& a, float& b) const override { a = b = 0; return 0.5f; }
	uint64_t mapWidth() const override { return W; }
	uint64_t mapHeight() const override { return H; }
	uint64_t channelCount() const override { return 1; }
	bool valuesInUnitInterval() const override { return true; }
	Reference<Map2D> extractFirstChannel() const override { return Reference<Map2D>(); }
	Reference<ImageMapFloat> extractFirstChannelLinear() const override { return Reference<ImageMapFloat>(); }
	Reference<Image> toImage() const override { return Reference<Image>(); }
	Reference<Map2D> blurredLinearGreyscale(Veltra::TaskManager&) const override { return Reference<Map2D>(); }
	Reference<Map2D> resizedToFloat(int, bool&) const override { return Reference<Map2D>(); }
	Reference<Map2D> resizeMidQuality(int, int, Veltra::TaskManager&) const override { return Reference<Map2D>(); }
	uint64_t bytesPerPixel() const override { return 1; }
	uint64_t byteSize() const override { return W * H; }
	float gammaExponent() const override { return 1; }

	uint64_t W, H;
	// Mutable because the sampling methods are const. It is a plain integer that runs on between
	// calls, so tests use it from one thread and reset it before each new count.
	mutable uint64_t num_samples;
};

// ---------------------------------------------------------------- helpers

// Texture coordinates that meet texel (x, y) exactly: s = x / W, t = 1 - y / H (t grows upwards).
Vec2f texelST(int x, int y, int W, int H) { return Vec2f((float)x / W, y == 0 ? 0.f : 1.f - (float)y / H); }

// The 8-bit gamma as the table path computes it, in double: linear between (i/256)^e and ((i+1)/256)^e.
double tableGamma(double v, double e)
{
	const double x = v * 256;
	const int i = (int)x;
	const double f = x - i;
	// Entries from 256 upwards are 1. For v = 1 the position is i = 256 with f = 0, and the blend
	// still asks for entry 257, so the clamp has to cover both.
	auto entry = [&](int j) { return j >= 256 ? 1.0 : std::pow(j / 256.0, e); };
	return (1 - f) * entry(i) + f * entry(i + 1);
}

UVTexCoordGenerator identityGen() { return UVTexCoordGenerator(1, 0, 0, 1, 0, 0); }

// The sub-element coordinates are 0, so a StubEvaluator returns its origins unchanged for this
// hit. The geometry may stay null only while the sampler uses UV set 0, because hitTexCoords calls
// into it for other sets.
FullHitInfo hitAt(const Vec2f& uv0, const Geometry* geometry = nullptr)
{
	FullHitInfo hit;
	hit.uv0 = uv0;
	hit.hitinfo = HitInfo(0, 0.f, 0.f);
	hit.geometry = geometry;
	hit.hitobject = nullptr;
	hit.material = nullptr;
	hit.external_medium = nullptr;
	hit.time = 0;
	return hit;
}

class TextureMatParametersTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// 4 x 4 RGB PNG: texel (x, y) = (40 + 50 x, 30 + 60 y, 7 x y).
		std::vector<uint8_t> png(W * H * 3);
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
			{
				uint8_t* p = &png[(x + y * W) * 3];
				// The largest values are 190, 210 and 63, so no cast wraps. Red depends on x alone
				// and green on y alone, so a lookup that swaps the axes gives a wrong colour.
				p[0] = (uint8_t)(40 + 50 * x);
				p[1] = (uint8_t)(30 + 60 * y);
				p[2] = (uint8_t)(7 * x * y);
			}
		PNGCodec::writePixels(png.data(), W, H, 3, dir.file("tex.png"));

		// 4 x 4 RGB float EXR with values beyond [0, 1]: (x - 1.5, 10 y, 0.25).
		std::vector<float> exr(W * H * 3);
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
			{
				float* p = &exr[(x + y * W) * 3];
				// Red runs from -1.5 to 1.5 across a row and green from 0 to 30 down a column,
				// which gives the tests negative texels as well as ones above 1.
				p[0] = x - 1.5f;
				p[1] = 10.f * y;
				p[2] = 0.25f;
			}
		writeEXR(exr, W, H, dir.file("tex.exr"));

		png_map = ImageCodecs::loadImage("", dir.file("tex.png"));
		exr_map = ImageCodecs::loadImage("", dir.file("tex.exr"));
	}

	static void writeEXR(const std::vector<float>& pixels, int w, int h, const std::string& path)
	{
		// Full 32-bit floats without compression bring the texels back bit for bit, which the
		// exact comparisons with -1.5 and 1.5 rely on.
		EXRCodec::SaveOptions options;
		options.bit_depth = EXRCodec::BitDepth_32;
		options.compression_method = EXRCodec::CompressionMethod_None;
		EXRCodec::write(pixels.data(), w, h, 3, false, path, "", options);
	}

	double pngChannel(int x, int y, int c) const
	{
		// Repeats the PNG formula of SetUp in double precision, so the two must be changed
		// together.
		const int v[3] = { 40 + 50 * x, 30 + 60 * y, 7 * x * y };
		return v[c] / 255.0;
	}

	static constexpr int W = 4, H = 4;
	TestUtils::TempDir dir;
	Reference<Map2D> png_map, exr_map;
};

} // namespace


TEST_F(TextureMatParametersTest, SpectrumGivesHandComputedValueWithTintAndWrapping)
{
	// The colour transform is a g^2 + b g + c, where g is the texel after gamma e. Red of texel
	// (2, 1) is 140 / 255, so g is about 0.267 and the result about 0.251; green is 90 / 255,
	// which gives about 0.123, and about 0.061 after the tint.
	const float a = 0.2f, b = 0.7f, c = 0.05f, e = 2.2f;
	const TextureSampler sampler(png_map, Reference<TexCoordGenerator>(), a, b, c, 0, e);
	// Tint (1, 0.5, 0) at tint gamma 1: green halved, no blue.
	const Reference<TextureSpectrumMatParameter<UVTexCoordGenerator>> param =
		new TextureSpectrumMatParameter<UVTexCoordGenerator>(identityGen(), sampler, textureTintColour(1.f, 0.5f, 0.f, 1.f));
	EXPECT_EQ(param->kind, 1);
	EXPECT_FALSE(param->isZero());
	EXPECT_FALSE(param->isConstant());
	EXPECT_EQ(param->getConstantSpectrum(), nullptr);
	EXPECT_EQ(param->getConstantRGB(), Colour4f(0.f));

	const double tint[3] = { 1, 0.5, 0 };
	for(const Vec2f& offset : { Vec2f(0, 0), Vec2f(1, -2), Vec2f(-3, 5) }) // coordinates wrap
	{
		// Texel (2, 1) lies at (0.5, 0.75). These coordinates and the whole-number offsets are
		// exact in binary, so wrapping brings back the same point with no rounding error.
		const Vec2f st = texelST(2, 1, W, H);
		const Colour4f rgb = param->evalRGB(hitAt(Vec2f(st.x + offset.x, st.y + offset.y)), Vec4f(0.f), Vec4f(0.f));
		for(int ch = 0; ch < 3; ++ch)
		{
			const double g = tableGamma(pngChannel(2, 1, ch), e);
			EXPECT_NEAR(rgb.x[ch], (a * g * g + b * g + c) * tint[ch], 2e-6) << ch;
		}
		// The offset c is 0.05, so blue is exactly 0 only if the tint is applied after the colour
		// transform.
		EXPECT_EQ(rgb.x[2], 0.f);

		// eval: the same colour through the RGB basis.
		SpectralVector expected, got;
		const WavelengthInfo wl(0.37f);
		rgbToSpectral(Colour3f(rgb.x[0], rgb.x[1], rgb.x[2]), wl, expected);
		param->eval(hitAt(Vec2f(st.x + offset.x, st.y + offset.y)), Vec4f(0.f), Vec4f(0.f), wl, got);
		// Exact equality is right here, since both sides pass the same colour and wavelengths
		// through the same conversion.
		for(int j = 0; j < 8; ++j)
			EXPECT_EQ(got[j], expected[j]);
	}

	// A tint with its own gamma.
	const Colour4f t = textureTintColour(0.5f, 0.25f, 1.f, 2.f);
	EXPECT_EQ(t, Colour4f(0.25f, 0.0625f, 1.f, 1.f));
}

TEST_F(TextureMatParametersTest, GeneratorsAndUVSets)
{
	// s = 2u + 0.25, t = 0.5v - 0.25 (exact in binary); UV set 1 comes from the geometry.
	const UVTexCoordGenerator gen(2, 0, 0, 0.5, 0.25, -0.25);
	// With a = 0, b = 1, c = 0 and exponent 1 the sampler returns the image value unchanged, so
	// only the choice of UV set and the generator's matrix are under test.
	const TextureSampler sampler(png_map, Reference<TexCoordGenerator>(), 0, 1, 0, 1, 1.f);
	const Reference<TextureScalarMatParameter<UVTexCoordGenerator>> param = new TextureScalarMatParameter<UVTexCoordGenerator>(gen, sampler);
	EXPECT_EQ(param->kind, 1);

	StubGeometry geometry;
	// Aim set 1 at texel (3, 2): s = 3/4 -> u = 0.25; t = 1/2 -> v = 1.5.
	geometry.evaluator.origins = { Vec2f(0.9f, 0.9f), Vec2f(0.25f, 1.5f) };
	geometry.evaluator.jacobians = { Matrix2f::identity(), Matrix2f::identity() };
	// The hit's own (0.1, 0.1) and the geometry's set 0 at (0.9, 0.9) are decoys. Red of texel (3,
	// 2), 190 / 255, comes out only if set 1 is read and then put through the generator.
	EXPECT_NEAR(param->eval(hitAt(Vec2f(0.1f, 0.1f), &geometry)), pngChannel(3, 2, 0), 1e-6);

	// Set 0 is read from the hit itself.
	const TextureSampler sampler0(png_map, Reference<TexCoordGenerator>(), 0, 1, 0, 0, 1.f);
	const Reference<TextureScalarMatParameter<UVTexCoordGenerator>> param0 = new TextureScalarMatParameter<UVTexCoordGenerator>(gen, sampler0);
	EXPECT_NEAR(param0->eval(hitAt(Vec2f(0.25f, 1.5f), &geometry)), pngChannel(3, 2, 0), 1e-6);

	// The spherical variant takes the hit's coordinates as (phi, theta).
	const SphericalTexCoordGenerator sph(Veltra::AxisRotation(0, 0, 1, 0.5));
	const Reference<TextureSpectrumMatParameter<SphericalTexCoordGenerator>> sparam =
		new TextureSpectrumMatParameter<SphericalTexCoordGenerator>(sph, sampler0, Colour4f(1.f));
	const Vec2f angles(1.f, 2.f);
	const Colour4f got = sparam->evalRGB(hitAt(angles), Vec4f(0.f), Vec4f(0.f));
	// The expected colour uses the same generator and the parameter's own sampler, so this checks
	// that the angles are handed on correctly, not the spherical mapping itself. The EXPECT_NE
	// below rules out a generator that would pass the angles through unchanged.
	const Colour4f expected = sparam->sampler.sampleColour(sph.getTexCoords(angles));
	EXPECT_EQ(got, expected);
	EXPECT_NE(sph.getTexCoords(angles).x, angles.x);
}

TEST_F(TextureMatParametersTest, FloatTexturesAndExponentConversion)
{
	// Exponent 1 on a float image: raw values, above 1 and negative too.
	const TextureSampler raw(exr_map, Reference<TexCoordGenerator>(), 0, 1, 0, 0, 1.f);
	const Reference<TextureScalarMatParameter<UVTexCoordGenerator>> scalar = new TextureScalarMatParameter<UVTexCoordGenerator>(identityGen(), raw);
	// The first and last texels of row 0 hold -1.5 and 1.5; neither may be clamped to [0, 1].
	EXPECT_EQ(scalar->eval(hitAt(texelST(0, 0, W, H))), -1.5f);
	EXPECT_EQ(scalar->eval(hitAt(texelST(3, 0, W, H))), 1.5f);

	// Exponent texture: x -> (2 / (max(x, 0) + 2))^(1/6).
	const Reference<ExponentTextureScalarMatParameter<UVTexCoordGenerator>> ex = new ExponentTextureScalarMatParameter<UVTexCoordGenerator>(identityGen(), raw);
	EXPECT_EQ(ex->kind, 2);
	// The texel is 1.5, so the base is 2 / 3.5, about 0.571, and the roughness about 0.911.
	EXPECT_FLOAT_EQ(ex->eval(hitAt(texelST(3, 0, W, H))), (float)std::pow(2.0 / 3.5, 1.0 / 6));
	EXPECT_FLOAT_EQ(ex->eval(hitAt(texelST(0, 0, W, H))), 1.f); // negative counts as 0
	EXPECT_FLOAT_EQ(ex->eval(hitAt(texelST(1.5, 0, W, H))), 1.f); // interpolated to exactly 0

	// Each texel is 1e30, so the lookup position does not matter. The result is about
	// (2e-30)^(1/6), roughly 1.1e-5, which also shows that the large value does not overflow on
	// the way.
	std::vector<float> huge(W * H * 3, 1e30f);
	writeEXR(huge, W, H, dir.file("huge.exr"));
	const TextureSampler big(ImageCodecs::loadImage("", dir.file("huge.exr")), Reference<TexCoordGenerator>(), 0, 1, 0, 0, 1.f);
	const Reference<ExponentTextureScalarMatParameter<UVTexCoordGenerator>> ex_big = new ExponentTextureScalarMatParameter<UVTexCoordGenerator>(identityGen(), big);
	EXPECT_LT(ex_big->eval(hitAt(Vec2f(0.3f, 0.3f))), 1e-4f);

	// Colours of float images with an exponent take the fast power.
	const TextureSampler gamma(exr_map, Reference<TexCoordGenerator>(), 0, 1, 0, 0, 2.f);
	const Reference<TextureSpectrumMatParameter<UVTexCoordGenerator>> spec = new TextureSpectrumMatParameter<UVTexCoordGenerator>(identityGen(), gamma, Colour4f(1.f));
	const Colour4f c = spec->evalRGB(hitAt(texelST(1, 2, W, H)), Vec4f(0.f), Vec4f(0.f));
	// Texel (1, 2) has green 20 and blue 0.25, which exponent 2 turns into 400 and 0.0625. The
	// tolerance is relative, as suits an approximate power.
	EXPECT_NEAR(c.x[1], 400.0, 400.0 * 2e-4);
	EXPECT_NEAR(c.x[2], 0.0625, 0.0625 * 2e-4);
}

TEST_F(TextureMatParametersTest, Vec3AndDisplacementAskTheEvaluator)
{
	StubEvaluator evaluator;
	const Vec2f st = texelST(1, 3, W, H);
	evaluator.origins = { st };
	evaluator.jacobians = { Matrix2f::identity() };
	// Sub-element coordinates of 0 make the stub return its origin, so each lookup in this test
	// lands on texel (1, 3), which holds (90, 210, 21).
	const HitInfo hitinfo(0, 0.f, 0.f);

	const TextureSampler sampler(png_map, Reference<TexCoordGenerator>(), 0, 1, 0, 0, 1.f);
	const Reference<TextureVec3MatParameter<UVTexCoordGenerator>> vec3 = new TextureVec3MatParameter<UVTexCoordGenerator>(identityGen(), sampler);
	// Kind numbers count within one family of parameters: a texture is 0 among the vec3 parameters
	// but 1 among the spectrum, scalar and displacement ones.
	EXPECT_EQ(vec3->kind, 0);
	const Vec4f n = vec3->eval(hitinfo, evaluator, Vec4f(0.f), Vec4f(0.f), Vec4f(0.f), Vec4f(0.f));
	for(int ch = 0; ch < 3; ++ch)
		EXPECT_NEAR(n[ch], pngChannel(1, 3, ch), 1e-6);
	EXPECT_EQ(n[3], 0.f);
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { vec3->emitSorvelCode(SorvelParamEmitContext(SorvelEmitContext()), "normal_map", "m"); }), "TextureVec3MatParameter");

	// Displacement of channel 1 (green); evaluation context and plain uv agree.
	const Reference<TextureDisplaceMatParameter<UVTexCoordGenerator>> disp = new TextureDisplaceMatParameter<UVTexCoordGenerator>(identityGen(), sampler, 1);
	EXPECT_EQ(disp->kind, 1);
	EXPECT_EQ(disp->getUVSetIndex(), 0);
	DisplaceEvalContext ctx;
	// Displacement eval reads just these two fields of the context, the hit and the evaluator.
	ctx.hitinfo = &hitinfo;
	ctx.uvcoord_evaluator = &evaluator;
	EXPECT_NEAR(disp->eval(ctx), pngChannel(1, 3, 1), 1e-6);
	// Both paths end in the same sampler call with the same coordinates, so the results must be
	// identical and not merely close.
	EXPECT_EQ(disp->evalAtUV(st), disp->eval(ctx));
}

TEST_F(TextureMatParametersTest, DisplacementDerivativesMatchFiniteDifferences)
{
	// Linear ramps, so that bilinear values are linear inside the image and differences are exact.
	const int R = 32;
	std::vector<float> ramp(R * R * 3);
	std::vector<uint8_t> ramp8(R * R * 3);
	for(int y = 0; y < R; ++y)
		for(int x = 0; x < R; ++x)
			for(int ch = 0; ch < 3; ++ch)
			{
				// All values are positive, so the fractional exponents below are defined. The
				// three channels are equal because the derivatives read channel 0 while the
				// parameter is created for channel 2.
				ramp[(x + y * R) * 3 + ch] = 0.3f + 0.02f * x + 0.01f * y;
				ramp8[(x + y * R) * 3 + ch] = (uint8_t)(40 + 5 * x + 2 * y);
			}
	writeEXR(ramp, R, R, dir.file("ramp.exr"));
	PNGCodec::writePixels(ramp8.data(), R, R, 3, dir.file("ramp.png"));

	// A generator that rotates, shears and shifts, to test the chain rule through its matrix.
	const UVTexCoordGenerator gen(0.8, 0.3, -0.2, 1.1, 0.1, 0.05);
	// The surface parameters reach uv through a Jacobian of their own.
	StubEvaluator evaluator;
	evaluator.origins = { Vec2f(0.35f, 0.3f) };
	evaluator.jacobians = { Matrix2f(0.5f, -0.25f, 0.125f, 0.75f) };

	// Holds the image, the colour transform a, b, c, the exponent e and a relative tolerance for
	// the comparison with finite differences.
	struct Case { std::string file; float a, b, c, e; double tolerance; };
	const Case cases[] = {
		{ "ramp.exr", 0.f, 1.f, 0.f, 1.f, 1e-3 },
		{ "ramp.exr", 0.3f, 0.9f, 0.1f, 2.2f, 2e-3 },
		{ "ramp.exr", -0.2f, 1.2f, 0.f, 0.6f, 2e-3 },
		// The 8-bit path interpolates its derivative table: within a table step of the true slope.
		{ "ramp.png", 0.3f, 0.9f, 0.1f, 2.2f, 3e-2 },
	};
	for(const Case& cs : cases)
	{
		const TextureSampler sampler(ImageCodecs::loadImage("", dir.file(cs.file)), Reference<TexCoordGenerator>(), cs.a, cs.b, cs.c, 0, cs.e);
		const Reference<TextureDisplaceMatParameter<UVTexCoordGenerator>> param = new TextureDisplaceMatParameter<UVTexCoordGenerator>(gen, sampler, 2);

		// The value the derivatives belong to: the transform of the gradient sample's value.
		auto G = [&](float alpha, float beta) {
			// Follows the same path as the derivatives, from surface parameters through uv to st,
			// but applies the exponent with std::pow in double precision instead of using the
			// sampler's own transform. That keeps the reference independent of the code under
			// test.
			const HitInfo h(0, alpha, beta);
			const Vec2f st = gen.getTexCoords(evaluator.getUVCoords(h, 0));
			float ds, dt;
			const double T = param->sampler.map->sampleWithGradient(st.x, st.y, ds, dt);
			const double g = std::pow(T, (double)cs.e);
			return cs.a * g * g + cs.b * g + cs.c;
		};

		// These are offsets (alpha, beta) on the surface. Every point must stay clear of the image
		// border, where wrapping makes the ramp jump and a difference across it says nothing about
		// the slope.
		for(const Vec2f& p : { Vec2f(0.f, 0.f), Vec2f(0.1f, -0.05f), Vec2f(-0.08f, 0.12f) })
		{
			const HitInfo hitinfo(0, p.x, p.y);
			DisplaceEvalContext ctx;
			ctx.hitinfo = &hitinfo;
			ctx.uvcoord_evaluator = &evaluator;

			const float h = 1e-3f;
			// Central differences cancel the second-order error, which matters because the
			// exponent and the squared term bend the otherwise linear ramp.
			const double fd_alpha = (G(p.x + h, p.y) - G(p.x - h, p.y)) / (2 * h);
			const double fd_beta = (G(p.x, p.y + h) - G(p.x, p.y - h)) / (2 * h);
			float d_dalpha, d_dbeta;
			param->evalPartialDerivs(ctx, d_dalpha, d_dbeta);
			// The tolerance is relative plus a fixed 1e-4, so that a slope near zero does not fail
			// on rounding noise alone.
			EXPECT_NEAR(d_dalpha, fd_alpha, cs.tolerance * std::fabs(fd_alpha) + 1e-4) << cs.file << " e " << cs.e;
			EXPECT_NEAR(d_dbeta, fd_beta, cs.tolerance * std::fabs(fd_beta) + 1e-4) << cs.file << " e " << cs.e;

			// d/du, d/dv: the same chain without the surface Jacobian, against differences in uv.
			auto Guv = [&](float du, float dv) {
				// Shifts uv directly and leaves the hit where it is, so the Jacobian of the
				// surface drops out of the difference.
				const Vec2f uv = evaluator.getUVCoords(hitinfo, 0);
				const Vec2f st = gen.getTexCoords(Vec2f(uv.x + du, uv.y + dv));
				float ds, dt;
				const double g = std::pow((double)param->sampler.map->sampleWithGradient(st.x, st.y, ds, dt), (double)cs.e);
				return cs.a * g * g + cs.b * g + cs.c;
			};
			float d_du, d_dv;
			param->evalUVPartialDerivs(ctx, d_du, d_dv);
			const double fd_u = (Guv(h, 0) - Guv(-h, 0)) / (2 * h), fd_v = (Guv(0, h) - Guv(0, -h)) / (2 * h);
			EXPECT_NEAR(d_du, fd_u, cs.tolerance * std::fabs(fd_u) + 1e-4);
			EXPECT_NEAR(d_dv, fd_v, cs.tolerance * std::fabs(fd_v) + 1e-4);
			// Chain rule: (d_dalpha, d_dbeta) = (d_du, d_dv) J.
			const Matrix2f& J = evaluator.jacobians[0];
			// Both pairs start from the same derivatives in uv, so this holds to rounding error,
			// far tighter than the comparison with finite differences.
			EXPECT_NEAR(d_dalpha, d_du * J.e[0] + d_dv * J.e[2], 1e-5);
			EXPECT_NEAR(d_dbeta, d_du * J.e[1] + d_dv * J.e[3], 1e-5);
		}
	}
}

TEST_F(TextureMatParametersTest, VariesOverPolygon)
{
	// 4 x 4 grey image, column 3 white.
	std::vector<uint8_t> img(W * H, 128);
	for(int y = 0; y < H; ++y)
		img[3 + y * W] = 255;
	PNGCodec::writePixels(img.data(), W, H, 1, dir.file("col.png"));
	const TextureSampler sampler(ImageCodecs::loadImage("", dir.file("col.png")), Reference<TexCoordGenerator>(), 0, 1, 0, 0, 1.f);
	const Reference<TextureDisplaceMatParameter<UVTexCoordGenerator>> param = new TextureDisplaceMatParameter<UVTexCoordGenerator>(identityGen(), sampler, 0);
	const float grey = 128.f / 255.f;

	auto context = [&](const std::vector<Vec2f>& uvs, float d) {
		PolygonDisplaceContext ctx;
		ctx.num_verts = (int32_t)uvs.size();
		ctx.num_uv_sets = 1;
		// The context keeps a pointer to the caller's vector, not a copy. The calls below that
		// pass a braced list work because the temporary lives until the end of the full
		// expression, which includes the variesOverPolygon call; storing such a context would
		// leave the pointer dangling.
		ctx.vert_texcoords = uvs.data();
		ctx.evaluator = nullptr;
		// All the vertices get the same displacement, so the interpolated value is d everywhere
		// and differences come from the image alone.
		for(int i = 0; i < 4; ++i)
			ctx.vert_displacements[i] = d;
		ctx.error_threshold = 0.01f;
		ctx.N = 0;
		return ctx;
	};

	// A triangle from column 0 to the white column: P0 is sampled, P1, P2 and their edge are not.
	const std::vector<Vec2f> tri = { texelST(0, 1, W, H), texelST(3, 1, W, H), texelST(3, 3, W, H) };
	// The extent is 0.75 * 4 = 3 texels, so N = 3 and b1 + b2 goes up to 2/3. The samples reach s
	// = 0.75 * 2/3 = 0.5, which is column 2 and still grey.
	EXPECT_FALSE(param->variesOverPolygon(context(tri, grey)));
	const std::vector<Vec2f> tri_p0_white = { texelST(3, 1, W, H), texelST(0, 1, W, H), texelST(0, 3, W, H) };
	// The first grid point is P0 itself, where white differs from grey by about 0.5, far over the
	// threshold of 0.01.
	EXPECT_TRUE(param->variesOverPolygon(context(tri_p0_white, grey)));
	// A quad over the same corners includes them.
	const std::vector<Vec2f> quad = { texelST(0, 1, W, H), texelST(3, 1, W, H), texelST(3, 3, W, H), texelST(0, 3, W, H) };
	// The diagonal is about 0.9 long, or 3.6 texels, so N = 3. The grid point at alpha = 1, beta =
	// 0 falls on the second corner, in the white column.
	EXPECT_TRUE(param->variesOverPolygon(context(quad, grey)));
	// Displacements off by more than the threshold everywhere.
	const std::vector<Vec2f> grey_tri = { texelST(0, 1, W, H), texelST(2, 1, W, H), texelST(2, 3, W, H) };
	EXPECT_FALSE(param->variesOverPolygon(context(grey_tri, grey)));
	// An offset of 0.02 is twice the threshold, so the first sample already settles it.
	EXPECT_TRUE(param->variesOverPolygon(context(grey_tri, grey + 0.02f)));

	// Sample counts on a large image: none under one texel; the grid is capped at 100 steps.
	Reference<CountingMap> map = new CountingMap(4096, 4096);
	const TextureSampler counting(map, Reference<TexCoordGenerator>(), 0, 1, 0, 0, 1.f);
	const Reference<TextureDisplaceMatParameter<UVTexCoordGenerator>> cp = new TextureDisplaceMatParameter<UVTexCoordGenerator>(identityGen(), counting, 0);
	const float tiny = 0.5f / 4096;
	// The extent is half a texel. A displacement of 1000 would give true at any sample, so the
	// false result and the count of 0 both show that the image was not read.
	EXPECT_FALSE(cp->variesOverPolygon(context({ Vec2f(0.2f, 0.2f), Vec2f(0.2f + tiny, 0.2f), Vec2f(0.2f, 0.2f + tiny) }, 1000.f)));
	EXPECT_EQ(map->num_samples, 0u);
	// The displacement equals the map's 0.5, so there is no early exit and the count covers the
	// whole grid.
	EXPECT_FALSE(cp->variesOverPolygon(context({ Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1) }, 0.5f)));
	EXPECT_EQ(map->num_samples, 100u * 101u / 2u); // N = 100: rows of N, N - 1, ..., 1 points
	// The counter runs on from the triangle, so it has to be cleared before the quad.
	map->num_samples = 0;
	EXPECT_FALSE(cp->variesOverPolygon(context({ Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1) }, 0.5f)));
	EXPECT_EQ(map->num_samples, 101u * 101u);
	// A small polygon of a few texels: N is its extent, at least 2.
	map->num_samples = 0;
	EXPECT_FALSE(cp->variesOverPolygon(context({ Vec2f(0, 0), Vec2f(1.5f / 4096, 0), Vec2f(0, 1.5f / 4096) }, 0.5f)));
	EXPECT_EQ(map->num_samples, 3u); // N = 2
}

TEST_F(TextureMatParametersTest, ConsecutiveParametersGetConsecutiveListIndices)
{
	const TextureSampler sampler(png_map, Reference<TexCoordGenerator>(), 0, 1, 0, 0, 2.2f);
	const Reference<TextureSpectrumMatParameter<UVTexCoordGenerator>> spec =
		new TextureSpectrumMatParameter<UVTexCoordGenerator>(identityGen(), sampler, Colour4f(0.5f, 0.25f, 0.125f, 1.f));
	const Reference<ExponentTextureScalarMatParameter<UVTexCoordGenerator>> ex = new ExponentTextureScalarMatParameter<UVTexCoordGenerator>(identityGen(), sampler);
	const Reference<TextureDisplaceMatParameter<UVTexCoordGenerator>> disp = new TextureDisplaceMatParameter<UVTexCoordGenerator>(identityGen(), sampler, 3);
	const Reference<TextureScalarMatParameter<UVTexCoordGenerator>> scalar = new TextureScalarMatParameter<UVTexCoordGenerator>(identityGen(), sampler);
	const Reference<TextureVec3MatParameter<UVTexCoordGenerator>> vec3 = new TextureVec3MatParameter<UVTexCoordGenerator>(identityGen(), sampler);

	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	// Writes the record to the stream and, by asking the parameter for its data, puts the first
	// sampler into the list. The four calls after it therefore get the indices 1 to 4, and
	// changing their order would change the expected numbers.
	appendBasicMaterialDataParam(writer, spec);
	const BasicScalarParamData r1 = ex->getBasicMaterialData(writer);
	const BasicScalarParamData r2 = disp->getBasicMaterialData(writer);
	const BasicScalarParamData r3 = scalar->getBasicMaterialData(writer);
	const BasicSpectrumParamData r4 = vec3->getBasicMaterialData(writer);

	// The spectrum record as written: index 0, 1 (texture), the tint.
	ASSERT_EQ(stream.buf.size(), 20u);
	int32_t words[2];
	float tint[3];
	std::memcpy(words, stream.buf.data(), 8);
	std::memcpy(tint, stream.buf.data() + 8, 12);
	EXPECT_EQ(words[0], 0);
	EXPECT_EQ(words[1], 1);
	EXPECT_EQ(tint[0], 0.5f);
	EXPECT_EQ(tint[1], 0.25f);
	EXPECT_EQ(tint[2], 0.125f);

	// The aux field is 1 for the exponent texture, the channel (3) for the displacement and 0 for
	// the plain scalar.
	EXPECT_EQ(r1.texture_index, 1); EXPECT_EQ(r1.texture_count, 1); EXPECT_EQ(r1.aux, 1); EXPECT_EQ(r1.value, 0.f);
	EXPECT_EQ(r2.texture_index, 2); EXPECT_EQ(r2.texture_count, 1); EXPECT_EQ(r2.aux, 3);
	EXPECT_EQ(r3.texture_index, 3); EXPECT_EQ(r3.aux, 0);
	EXPECT_EQ(r4.texture_index, 4); EXPECT_EQ(r4.texture_count, 1); EXPECT_EQ(r4.c0, 0.f);

	ASSERT_EQ(writer.textures.size(), 5u);
	for(const TextureSampler& s : writer.textures)
	{
		EXPECT_TRUE(s.tables_built);
		// Copying a sampler shares the image: all five entries point to the one map, although each
		// has its own tables.
		EXPECT_EQ(s.map.getPointer(), png_map.getPointer());
		EXPECT_EQ(s.exponent, 2.2f);
	}
	EXPECT_FALSE(sampler.tables_built); // the parameters built their own copies
}

TEST_F(TextureMatParametersTest, LuminanceOfATextureStopsTheProcess)
{
	const TextureSampler sampler(png_map, Reference<TexCoordGenerator>(), 0, 1, 0, 0, 1.f);
	const Reference<TextureSpectrumMatParameter<UVTexCoordGenerator>> spec = new TextureSpectrumMatParameter<UVTexCoordGenerator>(identityGen(), sampler, Colour4f(1.f));
	// In this style the child process starts the test program afresh and runs only this test,
	// fixture included, instead of carrying on from a bare fork. That is the dependable choice
	// when other threads may be running.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The second argument is a regular expression matched against the child's error output, hence
	// the escaped parentheses.
	EXPECT_DEATH(spec->luminance(), "TextureSpectrumMatParameter::luminance\\(\\)");
}
