/*
 * Exercises SceneLoader from scene description objects to the render-side parameters and texture
 * samplers it builds. The parameter tests hand one description at a time to a load call, then
 * check the class or value that comes back, or the exact text of the exception. The texture tests
 * follow loadTexture into the texture server, where compared map pointers show whether an image
 * was reused, and into the loader's texture_use records, which steer the choice between map
 * versions. Problems that do not stop a load gather in missing_asset_messages of the context, so
 * an empty set there is itself a result that several tests check.
 */
#include "render/loader/SceneLoader.h"

#include "render/loader/LoaderTestUtils.h"
#include "render/geometry/FullHitInfo.h"
#include "render/shading/ShaderMatParameters.h"
#include "render/shading/TextureMatParameters.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"
#include "sdk/EmissionScale.h"
#include "sdk/Rotation.h"
#include "sdk/ShaderInfo.h"
#include "sdk/ShaderParam.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/VeltraException.h"
#include "graphics/DXTImageMap.h"
#include "graphics/EXRCodec.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace LoaderTest;
using Veltra::SceneLoaderExcep;

namespace
{

// Sets only the source text. Callers that need shader parameters push them onto params before the
// object goes to the loader.
Reference<Veltra::ShaderInfo> shaderInfo(const std::string& code)
{
	Reference<Veltra::ShaderInfo> s = new Veltra::ShaderInfo();
	s->shader = code;
	return s;
}

// Starts from the uvTexture description and swaps its generator, so a failure in a test that uses
// it comes from the generator and not from another field.
Veltra::Texture textureWith(const std::string& path, const Veltra::TexCoordGeneratorRef& gen)
{
	Veltra::Texture t = uvTexture(path);
	t.tex_coord_generation = gen;
	return t;
}

// Passing false leaves the rotation reference null, which the loader must refuse with an
// exception. True is needed wherever a load is meant to succeed.
Veltra::TexCoordGeneratorRef spherical(bool with_rotation) { return new Veltra::SphericalTexCoordGenerator(with_rotation ? new Veltra::MatrixRotation() : Veltra::RotationRef()); }
Veltra::TexCoordGeneratorRef sphericalEnv(bool with_rotation) { return new Veltra::SphericalEnvTexCoordGenerator(with_rotation ? new Veltra::MatrixRotation() : Veltra::RotationRef()); }

// A parameter form that no loader knows.
class OddSpectrumParam : public Veltra::WavelengthDependentParam
{
public:
	void writeXML(Veltra::OStream&, uint32_t, XMLWriteContext&) const override {}
	// The failure test passes this object to loadSpectrumParam and expects "Internal Error while
	// loading Spectrum Parameter", so the number must stay different from the types of the real
	// spectrum forms.
	int getType() const override { return 7; }
	void visit(SceneNodeVisitContext&) override {}
	void countTextureUses(TextureUseMap&) const override {}
	Reference<Veltra::WavelengthDependentParam> clone() const override { return new OddSpectrumParam(); }
};

// A valid one-pixel image that reports another type number. Because it still derives from the
// in-memory class, the loader gets as far as its check of the pixel type and fails there.
class EightBitPlusImage : public Veltra::InMemoryTextureImage
{
public:
	// The temporary vector lives only until the base constructor returns, so the pixel pointer is
	// valid just during that call.
	EightBitPlusImage() : Veltra::InMemoryTextureImage(1, 1, 1, std::vector<uint8_t>{ 1 }.data()) {}
	int getType() const override { return 1; }
};

} // namespace


TEST(SceneLoaderParams, EveryFamilyAndFormBuildsItsClass)
{
	Fixture f;
	TestUtils::TempDir dir;
	const std::string png = dir.file("t.png");
	// The image has to exist: a file that is not found would still give a texture parameter, but
	// through the grey fallback, and the check for no messages at the end would fail.
	writePNG(png, 2, 2, { 50, 100, 150 });
	const Reference<Veltra::ShaderInfo> none;
	// Receives the result of a dynamic_cast, where null means the loader built another class. The
	// cast and this call sit in one full expression, so the temporary Reference returned by the
	// loader still holds the object while it is examined.
	auto is = [](auto* p) { return p != nullptr; };

	EXPECT_TRUE(is(dynamic_cast<ConstantSpectrumMatParameter<RGBSpectrum>*>(f.loader.loadSpectrumParam(f.context, "m", rgbParam(0.1, 0.2, 0.3), none).getPointer())));
	EXPECT_TRUE(is(dynamic_cast<TextureSpectrumMatParameter<UVTexCoordGenerator>*>(
		f.loader.loadSpectrumParam(f.context, "m", new Veltra::TextureWavelengthDependentParam(uvTexture(png)), none).getPointer())));
	// Two different description classes must end in the same render-side generator class. Both are
	// made with a rotation, since without one the load throws.
	for(const auto& gen : { spherical(true), sphericalEnv(true) })
		EXPECT_TRUE(is(dynamic_cast<TextureSpectrumMatParameter<SphericalTexCoordGenerator>*>(
			f.loader.loadSpectrumParam(f.context, "m", new Veltra::TextureWavelengthDependentParam(textureWith(png, gen)), none).getPointer())));
	EXPECT_TRUE(is(dynamic_cast<ShaderSpectrumMatParameter*>(f.loader.loadSpectrumParam(f.context, "m",
		new Veltra::ShaderWavelengthDependentParam(shaderInfo("def eval(vec3 pos) vec3 : vec3(0.5f)\n")), none).getPointer())));

	EXPECT_TRUE(is(dynamic_cast<ConstantScalarMatParameter*>(f.loader.loadScalarParam(f.context, "m", new Veltra::ConstantWavelengthIndependentParam(0.1), none).getPointer())));
	EXPECT_TRUE(is(dynamic_cast<TextureScalarMatParameter<UVTexCoordGenerator>*>(
		f.loader.loadScalarParam(f.context, "m", new Veltra::TextureWavelengthIndependentParam(uvTexture(png)), none).getPointer())));
	EXPECT_TRUE(is(dynamic_cast<ShaderScalarMatParameter*>(f.loader.loadScalarParam(f.context, "m",
		new Veltra::ShaderWavelengthIndependentParam(shaderInfo("def eval(vec3 pos) real : 0.5f\n")), none).getPointer())));

	EXPECT_TRUE(is(dynamic_cast<ConstantDisplaceMatParameter*>(f.loader.loadDisplacementParam(f.context, "m", new Veltra::ConstantDisplacementParam(0.1), none).getPointer())));
	EXPECT_TRUE(is(dynamic_cast<TextureDisplaceMatParameter<UVTexCoordGenerator>*>(
		f.loader.loadDisplacementParam(f.context, "m", new Veltra::TextureDisplacementParam(uvTexture(png)), none).getPointer())));
	// The displacement shader's eval takes no arguments, while the eval functions for the other
	// families take a vec3. The return type differs by family too: real for scalar and
	// displacement, vec3 for spectrum and vec3 parameters.
	EXPECT_TRUE(is(dynamic_cast<ShaderDisplaceMatParameter*>(f.loader.loadDisplacementParam(f.context, "m",
		new Veltra::ShaderDisplacementParam(shaderInfo("def eval() real : 0.5f\n")), none).getPointer())));

	EXPECT_TRUE(is(dynamic_cast<TextureVec3MatParameter<UVTexCoordGenerator>*>(
		f.loader.loadVec3Param(f.context, "m", new Veltra::TextureVec3Param(uvTexture(png)), none).getPointer())));
	EXPECT_TRUE(is(dynamic_cast<ShaderVec3MatParameter*>(f.loader.loadVec3Param(f.context, "m",
		new Veltra::ShaderVec3Param(shaderInfo("def eval(vec3 pos) vec3 : vec3(0.0f, 0.0f, 1.0f)\n")), none).getPointer())));

	// Empty slots give empty parameters, and no message.
	EXPECT_TRUE(f.loader.loadSpectrumParam(f.context, "m", Veltra::WavelengthDependentParamRef(), none).isNull());
	EXPECT_TRUE(f.loader.loadScalarParam(f.context, "m", Veltra::WavelengthIndependentParamRef(), none).isNull());
	EXPECT_TRUE(f.loader.loadDisplacementParam(f.context, "m", Veltra::DisplacementParamRef(), none).isNull());
	EXPECT_TRUE(f.loader.loadVec3Param(f.context, "m", Veltra::Vec3ParamRef(), none).isNull());
	// Covers the texture loads above as well as the empty slots: had the PNG failed to load, its
	// message would be here.
	EXPECT_TRUE(f.context.missing_asset_messages.empty());
}


// Runs a table of loads that must each throw SceneLoaderExcep. The whole text is compared, so
// rewording a message in the loader means changing it here too.
TEST(SceneLoaderParams, FormsThatCannotBeBuiltFailWithTheirText)
{
	Fixture f;
	const Reference<Veltra::ShaderInfo> none;
	// The test never creates x.png. Cases that use it must therefore fail on their generator
	// before the file is looked up, or a message about the file would be recorded and the last
	// check would fail.
	Veltra::Texture no_gen = uvTexture("x.png");
	no_gen.tex_coord_generation = Veltra::TexCoordGeneratorRef();
	struct Case
	{
		const char* name;
		std::function<void()> load;
		std::string message;
	};
	// The lambdas capture by reference, so the fixture, none and no_gen have to outlive this
	// table. Nothing is loaded while it is built; each load runs when messageOf calls it in the
	// loop below.
	const std::vector<Case> cases = {
		{ "spectrum without generator", [&] { f.loader.loadSpectrumParam(f.context, "m", new Veltra::TextureWavelengthDependentParam(no_gen), none); },
			"Texture tex_coord_generation was null." },
		{ "scalar without generator", [&] { f.loader.loadScalarParam(f.context, "m", new Veltra::TextureWavelengthIndependentParam(no_gen), none); },
			"Texture tex_coord_generation was null." },
		{ "spherical scalar", [&] { f.loader.loadScalarParam(f.context, "m", new Veltra::TextureWavelengthIndependentParam(textureWith("x.png", spherical(true))), none); },
			"Invalid tex coord generation type for scalar param" },
		{ "spherical displacement", [&] { f.loader.loadDisplacementParam(f.context, "m", new Veltra::TextureDisplacementParam(textureWith("x.png", spherical(true))), none); },
			"Invalid tex coord generation type for displacement param" },
		{ "spherical vec3", [&] { f.loader.loadVec3Param(f.context, "m", new Veltra::TextureVec3Param(textureWith("x.png", spherical(true))), none); },
			"Invalid tex coord generation type for vec3 param" },
		{ "spherical exponent", [&] { f.loader.loadPhongExponentParam(f.context, "m", new Veltra::TextureWavelengthIndependentParam(textureWith("x.png", spherical(true)))); },
			"Invalid tex coord generation type for scalar param" },
		{ "environment generator without rotation", [&] { f.loader.loadSpectrumParam(f.context, "m", new Veltra::TextureWavelengthDependentParam(textureWith("x.png", sphericalEnv(false))), none); },
			"SphericalEnvTexCoordGenerator world_to_texture_matrix (rotation) was null." },
		{ "spherical generator without rotation", [&] { f.loader.loadSpectrumParam(f.context, "m", new Veltra::TextureWavelengthDependentParam(textureWith("x.png", spherical(false))), none); },
			"SphericalTexCoordGenerator rotation was null." },
		{ "unknown spectrum form", [&] { f.loader.loadSpectrumParam(f.context, "m", new OddSpectrumParam(), none); },
			"Internal Error while loading Spectrum Parameter" },
		{ "required scalar", [&] { f.loader.loadRequiredScalarParam(f.context, "mat", Veltra::WavelengthIndependentParamRef(), none, "sigma"); },
			"Parameter 'sigma' must be non-null: add a <sigma> element.  (In material 'mat')" },
		{ "required spectrum", [&] { f.loader.loadRequiredSpectrumParam(f.context, "mat", Veltra::WavelengthDependentParamRef(), none, "sheen_colour"); },
			"Parameter 'sheen_colour' must be non-null: add a <sheen_colour> element.  (In material 'mat')" },
		{ "in-memory image of another type", [&] {
			// An empty path together with an image object selects the in-memory route, so no file
			// is involved in this case.
			Veltra::Texture t = uvTexture("");
			t.image = new EightBitPlusImage();
			f.loader.loadSpectrumParam(f.context, "m", new Veltra::TextureWavelengthDependentParam(t), none); },
			"SceneLoader: Unhandled in-mem tex type." },
		{ "texture description without generator", [&] { std::unique_ptr<TextureSampler> s; f.loader.loadTexture(f.context, "m", no_gen, s); },
			"Texture tex coord generation is null. (path: 'x.png')" },
		{ "generator of environment without rotation", [&] { makeTexCoordGenerator(*sphericalEnv(false)); },
			"SphericalEnvTexCoordGenerator world_to_texture_matrix (rotation) was null." },
	};
	for(const Case& c : cases)
		EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>(c.load), c.message) << c.name;
	// None of these fell back to the grey texture.
	EXPECT_TRUE(f.context.missing_asset_messages.empty());
}


TEST(SceneLoaderParams, ShaderErrorsAndBadParameterNames)
{
	Fixture f;
	const Reference<Veltra::ShaderInfo> none;
	// The source breaks off after an opening bracket, so it cannot parse. Only the word "buffer"
	// is looked for, which leaves the compiler free to change the rest of its wording.
	const std::string compile = TestUtils::messageOf<SceneLoaderExcep>([&] {
		f.loader.loadScalarParam(f.context, "m", new Veltra::ShaderWavelengthIndependentParam(shaderInfo("def eval(vec3 pos) real : (\n")), none); });
	EXPECT_NE(compile, TestUtils::no_exception);
	EXPECT_NE(compile.find("buffer"), std::string::npos) << compile;

	// A bad name is neither wrapped nor turned into a loader error.
	Reference<Veltra::ShaderInfo> shared = shaderInfo("");
	// The hyphen is the forbidden character. The material's own shader below is valid, so the
	// exception can only come from this shared parameter, which shows that shared names are
	// checked as well.
	shared->params.push_back(new Veltra::RealShaderParam("bad-name", "", 0, 1, 0.5));
	EXPECT_EQ(TestUtils::messageOf<Veltra::VeltraException>([&] {
		f.loader.loadSpectrumParam(f.context, "m", new Veltra::ShaderWavelengthDependentParam(shaderInfo("def eval(vec3 pos) vec3 : vec3(0.5f)\n")), shared); }),
		"Invalid character in shader parameter name: Only alphanumeric and underscore allowed: 'bad-name'");

	// The shared and own definitions reach the code.
	Reference<Veltra::ShaderInfo> good_shared = shaderInfo("def sharedScale() real : paramscale() * 2.0f\n");
	good_shared->params.push_back(new Veltra::RealShaderParam("scale", "", 0, 1, 0.25));
	// Compiles only if everything is joined into one program: eval calls sharedScale from the
	// shared source, which calls paramscale, generated from the shared parameter "scale", and
	// paramoffset comes from the material's own parameter. The names show the rule: "param" is put
	// before the parameter's name.
	Reference<Veltra::ShaderInfo> own = shaderInfo("def eval(vec3 pos) real : sharedScale() + paramoffset()\n");
	own->params.push_back(new Veltra::RealShaderParam("offset", "", 0, 1, 0.125));
	const Reference<ScalarMatParameter> p = f.loader.loadScalarParam(f.context, "m", new Veltra::ShaderWavelengthIndependentParam(own), good_shared);
	// Stops the test here on a null result, because the next lines dereference it.
	ASSERT_TRUE(p.nonNull());
	// Looks in the generated source and not at an evaluated result, so the exact form of the
	// definition matters, down to the number format and the newline.
	EXPECT_NE(static_cast<ShaderScalarMatParameter&>(*p).compiled.code.find("def paramscale() real : 0.25\n"), std::string::npos);
	EXPECT_NE(static_cast<ShaderScalarMatParameter&>(*p).compiled.code.find("def paramoffset() real : 0.125\n"), std::string::npos);
}


TEST(SceneLoaderParams, ConstantValuesExponentsTintAndEmissionScales)
{
	Fixture f;
	const Reference<Veltra::ShaderInfo> none;
	// The description holds a double and the render parameter gives a float, so the expected value
	// is 0.1f, the nearest float to 0.1. The displacement constant below keeps full precision, and
	// there 0.1f would not compare equal to 0.1.
	const float scalar = f.loader.loadScalarParam(f.context, "m", new Veltra::ConstantWavelengthIndependentParam(0.1), none)->getConstantValue();
	EXPECT_EQ(scalar, 0.1f);
	const Reference<DisplaceMatParameter> disp = f.loader.loadDisplacementParam(f.context, "m", new Veltra::ConstantDisplacementParam(0.1), none);
	EXPECT_EQ(static_cast<ConstantDisplaceMatParameter&>(*disp).value, 0.1); // the double, not the float

	// The expected values follow (2 / (exponent + 2))^(1/6). For 126 that is (2/128)^(1/6) =
	// (1/64)^(1/6) = 0.5, and for 0 it is 1. Put straight into the formula, -5 would give the root
	// of a negative number, so a negative exponent has to end at the same roughness as 0.
	const struct { double exponent; float roughness; } exponents[] = { { 0, 1.f }, { 126, 0.5f }, { -5, 1.f } };
	for(const auto& e : exponents)
		EXPECT_NEAR(f.loader.loadPhongExponentParam(f.context, "m", new Veltra::ConstantWavelengthIndependentParam(e.exponent))->getConstantValue(),
			e.roughness, 1e-6f) << e.exponent;
	// A shader's exponent is converted as a constant's is, at every hit.
	const Reference<ScalarMatParameter> shader_exponent = f.loader.loadPhongExponentParam(f.context, "m",
		new Veltra::ShaderWavelengthIndependentParam(shaderInfo("def eval(vec3 pos) real : 1000.0f\n")));
	// A shader parameter has no single value to convert at load time, so the conversion must take
	// place inside eval. With exponent 1000 the result is (2/1002)^(1/6), about 0.355.
	ASSERT_FALSE(shader_exponent->isConstant());
	FullHitInfo hit;
	// The shader ignores its position argument, so the contents of the hit do not affect the
	// result; zeroing just makes them definite.
	std::memset((void*)&hit, 0, sizeof(hit));
	EXPECT_NEAR(shader_exponent->eval(hit), std::pow(2.f / 1002.f, 1.f / 6.f), 1e-6f);
	EXPECT_NEAR(f.loader.loadPhongExponentParam(f.context, "m", new Veltra::ConstantWavelengthIndependentParam(1000))->getConstantValue(),
		shader_exponent->eval(hit), 1e-6f);

	TestUtils::TempDir dir;
	writePNG(dir.file("t.png"), 2, 2, { 255, 255, 255 });
	const Reference<SpectrumMatParameter> tinted = f.loader.loadSpectrumParam(f.context, "m",
		new Veltra::TextureWavelengthDependentParam(uvTexture(dir.file("t.png")), new Veltra::RGBSpectrum(0.5, 0.5, 0.5, 2.2)), none);
	// The tint is given as 0.5 per channel with gamma 2.2 and must arrive linear: 0.5^2.2 is about
	// 0.2176. The fourth component is not a colour and stays 1, so alpha is not scaled.
	const Colour4f tint = static_cast<TextureSpectrumMatParameter<UVTexCoordGenerator>&>(*tinted).tint_colour;
	for(unsigned i = 0; i < 3; ++i)
		EXPECT_NEAR(tint[i], 0.2176f, 1e-4f);
	EXPECT_EQ(tint[3], 1.f);

	// Values 0 to 3 shift up by one on the render side, and values outside that range, such as 4
	// and -1, become 0. The scale's number passes through unchanged whichever measure is chosen.
	const struct { int32_t sdk; int32_t render; } measures[] = { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 }, { 4, 0 }, { -1, 0 } };
	for(const auto& m : measures)
	{
		const RenderEmissionScale r = convertEmissionScale(Veltra::EmissionScale(m.sdk, 12.5));
		EXPECT_EQ(r.measure, m.render) << m.sdk;
		EXPECT_EQ(r.value, 12.5);
	}
}


TEST(SceneLoaderTextures, MissingFilesFallBackToGreyWithOneMessagePerPathAndMaterial)
{
	Fixture f;
	TestUtils::TempDir dir;
	const std::string missing = dir.file("missing.png");
	const std::string corrupt = dir.file("corrupt.png");
	// The file exists but cannot be decoded, which separates "Failed to load" from the "Failed to
	// find" message of the absent path.
	FileUtils::writeEntireFile(corrupt, std::string("not a png"));

	std::unique_ptr<TextureSampler> s;
	f.loader.loadTexture(f.context, "wood", uvTexture(missing), s);
	ASSERT_TRUE(s);
	EXPECT_EQ(s->map->mapWidth(), 1u);
	EXPECT_EQ(s->map->channelCount(), 1u);
	// The fallback is a single texel of one channel with the byte 128, read back as 128/255, about
	// 0.502.
	EXPECT_NEAR(s->map->pixelColour(0, 0).r, 128.f / 255.f, 1e-6f);
	EXPECT_FLOAT_EQ(s->exponent, 2.2f);
	EXPECT_TRUE(f.server().isTextureLoaded("__missing_grey"));
	// Kept only to compare identity. Each later load replaces what s holds, and the server's
	// "__missing_grey" entry is what lets those loads share one map.
	const Map2D* grey = s->map.getPointer();

	f.loader.loadTexture(f.context, "wood", uvTexture(missing), s); // same material again
	EXPECT_EQ(s->map.getPointer(), grey);
	f.loader.loadTexture(f.context, "metal", uvTexture(missing), s);
	f.loader.loadTexture(f.context, "metal", uvTexture(corrupt), s);
	EXPECT_EQ(s->map.getPointer(), grey);

	// Four loads give three messages: the absent file for wood and for metal, and the corrupt file
	// for metal. The repeated wood load produces the same text, and the set keeps it once.
	ASSERT_EQ(f.context.missing_asset_messages.size(), 3u);
	EXPECT_EQ(f.context.missing_asset_messages.count("Failed to find texture '" + missing + "', used by material 'wood'."), 1u);
	EXPECT_EQ(f.context.missing_asset_messages.count("Failed to find texture '" + missing + "', used by material 'metal'."), 1u);
	bool found_load = false;
	// Calling rfind with position 0 tests for a prefix. The rest of the message is the decoder's
	// own text, which is not fixed here.
	for(const std::string& m : f.context.missing_asset_messages)
		found_load |= m.rfind("Failed to load texture '" + corrupt + "', used by material 'metal': ", 0) == 0;
	EXPECT_TRUE(found_load);

	// A missing environment map samples grey through a spherical generator with no rotation.
	Veltra::Texture env = textureWith(missing, new Veltra::SphericalEnvTexCoordGenerator(new Veltra::AxisRotation(0, 0, 1, 1.0)));
	f.loader.loadTexture(f.context, "sky", env, s);
	const SphericalTexCoordGenerator* sg = dynamic_cast<const SphericalTexCoordGenerator*>(s->tex_coord_generator.getPointer());
	ASSERT_NE(sg, nullptr);
	// The description asked for a turn of 1.0 about z, yet the angle is 0. The fallback drops the
	// rotation, which makes no difference on a uniform grey map.
	EXPECT_EQ(sg->rotates_about_z_only, 1);
	EXPECT_EQ(sg->z_angle, 0.f);
}


TEST(SceneLoaderTextures, VariantsAreMadeOnce)
{
	Fixture f;
	TestUtils::TempDir dir;
	const std::string png = dir.file("t.png");
	writePNG(png, 8, 4, { 200, 100, 50 });

	// Blurred greyscale, shared by two uses.
	Veltra::Texture smooth = uvTexture(png);
	smooth.smooth = true;
	std::unique_ptr<TextureSampler> a, b;
	f.loader.loadTexture(f.context, "m1", smooth, a);
	f.loader.loadTexture(f.context, "m2", smooth, b);
	// Equal pointers mean the second load found the blurred map in the server and did not blur the
	// file again. The variant is stored under its own name, so it never takes the place of the
	// plain image.
	EXPECT_EQ(a->map.getPointer(), b->map.getPointer());
	EXPECT_TRUE(f.server().isTextureLoaded(png + "_blurred"));
	// The blurred version is sampled with exponent 1, while the plain map at the end of this test
	// takes the gamma exponent of the map itself.
	EXPECT_EQ(a->exponent, 1.f);

	// Latitude-longitude version of a non-square probe: resampled to square first.
	Veltra::Texture env = textureWith(png, sphericalEnv(true));
	f.loader.loadTexture(f.context, "sky", env, a);
	f.loader.loadTexture(f.context, "sky2", env, b);
	EXPECT_EQ(a->map.getPointer(), b->map.getPointer());
	// The source is 8 by 4, so a height of 8 can only come from the step that makes the probe
	// square.
	EXPECT_EQ(a->map->mapWidth(), 8u);
	EXPECT_EQ(a->map->mapHeight(), 8u);
	EXPECT_NE(dynamic_cast<const SphericalTexCoordGenerator*>(a->tex_coord_generator.getPointer()), nullptr);
	EXPECT_TRUE(f.server().isTextureLoaded(png + "__latlong__"));

	// The plain map stays one image.
	f.loader.loadTexture(f.context, "m3", uvTexture(png), a);
	f.loader.loadTexture(f.context, "m4", uvTexture(png), b);
	EXPECT_EQ(a->map.getPointer(), b->map.getPointer());
	EXPECT_FLOAT_EQ(a->exponent, a->map->gammaExponent());
}


TEST(SceneLoaderTextures, ScalarCopiesAndCompression)
{
	TestUtils::TempDir dir;
	const std::string png = dir.file("t.png");
	writePNG(png, 8, 8, { 200, 100, 50 });

	{
		Fixture f;
		// The server and the texture_use records are both indexed by this key and not by the raw
		// path, so the two must be filled with the same string for the loader to connect them.
		const std::string key = f.server().keyForPath(png);
		Reference<Map2D> copy = f.server().getTexture(png, "")->extractFirstChannel();
		// Has to be in the server before loadTexture runs, since the record below claims that a
		// scalar version exists. Pointer equality then proves that this very copy was picked.
		f.server().insertTextureForKey(copy, key + "_scalar");
		// A reference into the loader's own table, so raising colour_uses later is seen by the
		// next load without storing the record again.
		TextureUseRecord& use = f.loader.texture_use[key];
		use.scalar_uses = 1;
		use.has_scalar_version = true;
		std::unique_ptr<TextureSampler> s;
		f.loader.loadTexture(f.context, "m", uvTexture(png), s);
		EXPECT_EQ(s->map.getPointer(), copy.getPointer());
		use.colour_uses = 1; // used as colour too: the full map
		f.loader.loadTexture(f.context, "m", uvTexture(png), s);
		// The first load returned the one-channel copy. With a colour use recorded, the same call
		// must give all three channels, or the colour would be lost.
		EXPECT_EQ(s->map->channelCount(), 3u);
	}

	// Compression: bump maps stay plain unless everything is compressed.
	const struct { bool all; bool bump; bool compressed; } cases[] = { { false, false, true }, { false, true, false }, { true, true, true } };
	for(const auto& c : cases)
	{
		// A new fixture for each case starts with an empty server. With a shared one, the map
		// compressed in the first case would be found again in the second, which expects a plain
		// map.
		Fixture f;
		f.context.compress_textures = true;
		f.context.compress_all_textures = c.all;
		// Must be set before the load, because that is when the loader decides whether to
		// compress.
		f.loader.texture_use[f.server().keyForPath(png)].bump_or_normal_map_uses = c.bump ? 1 : 0;
		std::unique_ptr<TextureSampler> s;
		f.loader.loadTexture(f.context, "m", uvTexture(png), s);
		EXPECT_EQ(s->map->isDXTCompressed(), c.compressed) << c.all << c.bump;
		// Checks the server's entry as well as the sampler's map, so that later uses of the file
		// get the compressed version too.
		EXPECT_EQ(f.server().getTextureIfLoaded(f.server().keyForPath(png))->isDXTCompressed(), c.compressed);
	}

	// In-memory 8-bit images are copied, not cached.
	Fixture f;
	const uint8_t pixels[6] = { 1, 2, 3, 4, 5, 6 };
	Veltra::Texture t = uvTexture("");
	t.image = new Veltra::InMemoryTextureImage(2, 1, 3, pixels);
	std::unique_ptr<TextureSampler> s;
	f.loader.loadTexture(f.context, "m", t, s);
	const ImageMapUInt8* m = dynamic_cast<const ImageMapUInt8*>(s->map.getPointer());
	ASSERT_NE(m, nullptr);
	// The last byte of 2 x 1 x 3 = 6 values, so the whole row has arrived, not just its first
	// texel.
	EXPECT_EQ(m->getData()[5], 6);
	EXPECT_EQ(f.server().size(), 0u);
}


// Float textures whose values, after the a, b, c mapping, fall below 0 in an input that cannot
// be negative are named once per file and material with the lowest value; signed inputs (bump,
// displacement, normal maps), channels the input does not read and 8-bit images are left alone.
TEST(SceneLoaderTextures, ValuesBelowZeroAreNamedWhereTheyMeanNothing)
{
	TestUtils::TempDir dir;
	// Writes a one-row image with one inner vector per texel. The first texel sets the channel
	// count for the whole file, so all texels must have the same length; four values make the last
	// one alpha. Samples are stored as 32-bit floats.
	const auto exr = [&](const std::string& name, const std::vector<std::vector<float>>& texels) {
		std::vector<float> pixels;
		for(const std::vector<float>& t : texels)
			pixels.insert(pixels.end(), t.begin(), t.end());
		EXRCodec::SaveOptions options;
		options.bit_depth = EXRCodec::BitDepth_32;
		const size_t n = texels[0].size();
		EXRCodec::write(pixels.data(), texels.size(), 1, n, n == 4, dir.file(name), "", options);
		return dir.file(name);
	};
	const std::string minus_one = exr("minus_one.exr", { { -1.f, -1.f, -1.f } });
	const std::string half = exr("half.exr", { { 0.5f, 0.5f, 0.5f } });
	const std::string zero_one = exr("zero_one.exr", { { 0.f, 0.f, 0.f }, { 1.f, 1.f, 1.f } });
	const std::string red_only = exr("red_only.exr", { { 0.5f, -1.f, -1.f } });
	const std::string alpha = exr("alpha.exr", { { 0.5f, 0.5f, 0.5f, -1.f } });
	const std::string png = dir.file("grey.png");
	writePNG(png, 2, 2, { 128, 128, 128 });

	enum Family { Spectrum, Scalar, Displacement, Vec3 };
	// A null lowest means that no message is expected. Otherwise it is the number exactly as it is
	// printed in the message.
	struct Case { const char* what; std::string path; Family family; const char* input; double a, b, c, exponent; const char* lowest; };
	// The mapping is a*x*x + b*x + c, and the bound covers the whole range of texel values,
	// because filtering can give values in between. With 4, -4, 0.5 the texels 0 and 1 both map to
	// 0.5, but x = 0.5 gives 1 - 2 + 0.5 = -0.5. In the 2.2 case the value reported is the -1
	// before the power, since a negative base has no real result there.
	const Case cases[] = {
		{ "colour of -1", minus_one, Spectrum, "albedo", 0, 1, 0, 1, "-1" },
		{ "emission of -1", minus_one, Spectrum, "emission", 0, 1, 0, 1, "-1" },
		{ "mapping moves it below", half, Spectrum, "albedo", 0, 1, -1, 1, "-0.5" },
		{ "mapping turns it positive", minus_one, Spectrum, "albedo", 0, -1, 0, 1, nullptr },
		{ "between texels of a quadratic", zero_one, Spectrum, "albedo", 4, -4, 0.5, 1, "-0.5" },
		{ "power of a negative value", minus_one, Spectrum, "albedo", 0, 1, 0, 2.2, "-1" },
		{ "albedo alpha", alpha, Spectrum, "albedo", 0, 1, 0, 1, "-1" },
		{ "alpha of an emission is not read", alpha, Spectrum, "emission", 0, 1, 0, 1, nullptr },
		{ "scalar of -1", minus_one, Scalar, "roughness", 0, 1, 0, 1, "-1" },
		{ "scalar reads its first channel", red_only, Scalar, "roughness", 0, 1, 0, 1, nullptr },
		{ "8-bit image", png, Spectrum, "albedo", 0, 1, -1, 1, nullptr },
		{ "bump", minus_one, Displacement, "bump", 0, 1, 0, 1, nullptr },
		{ "displacement", minus_one, Displacement, "displacement", 0, 1, 0, 1, nullptr },
		{ "normal map", minus_one, Vec3, "normal_map", 0, 1, 0, 1, nullptr },
	};
	const Reference<Veltra::ShaderInfo> none;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Fixture f;
		Veltra::Texture t = uvTexture(c.path);
		t.a = c.a;
		t.b = c.b;
		t.c = c.c;
		t.exponent = c.exponent;
		t.has_exponent = true;
		for(int twice = 0; twice < 2; ++twice) // the second load adds no line
		{
			if(c.family == Spectrum)
				f.loader.loadSpectrumParam(f.context, "wood", new Veltra::TextureWavelengthDependentParam(t), none, c.input);
			else if(c.family == Scalar)
				f.loader.loadScalarParam(f.context, "wood", new Veltra::TextureWavelengthIndependentParam(t), none, c.input);
			else if(c.family == Displacement)
				f.loader.loadDisplacementParam(f.context, "wood", new Veltra::TextureDisplacementParam(t), none, c.input);
			else
				f.loader.loadVec3Param(f.context, "wood", new Veltra::TextureVec3Param(t), none, c.input);
		}
		if(!c.lowest)
		{
			// The streamed text is evaluated only when the check fails, which is when the set has
			// a first element to dereference.
			EXPECT_TRUE(f.context.missing_asset_messages.empty()) << *f.context.missing_asset_messages.begin();
			continue;
		}
		// A negative alpha is named apart from the colour, so the input reads "albedo alpha" for
		// that file.
		const std::string input = std::string(c.input) + (c.path == alpha ? " alpha" : "");
		EXPECT_EQ(f.context.missing_asset_messages, (std::set<std::string>{ "The texture '" + c.path + "' gives material 'wood' its " + input +
			" values down to " + c.lowest + ", which have no meaning below 0: correct the image or its a, b, c mapping." }));
		// Another material using the file is named too.
		f.loader.loadSpectrumParam(f.context, "oak", new Veltra::TextureWavelengthDependentParam(t), none, c.input);
		// The load for "oak" goes through the spectrum call even when the case is a scalar one.
		// Only the count is checked, and a second material must add exactly one line.
		EXPECT_EQ(f.context.missing_asset_messages.size(), 2u);
	}
}
