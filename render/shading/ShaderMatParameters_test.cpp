/*
 * Compiles small VSL snippets into material parameters and compares what they evaluate to with
 * values worked out by hand or taken from the direct conversion functions. Helpers start the
 * virtual machine, write tiny library files into a temporary directory and build a parameter from
 * a snippet; the tests then evaluate it at a hand-made hit or displacement context. Snippets that
 * must be refused go through a wrapper that turns the exception into text, so class and message
 * are checked together. Setup has to come before the first construction, because construction
 * compiles the code and reads the library files.
 */
#include "render/shading/ShaderMatParameters.h"

#include "render/shading/ShaderEnv.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/FlatUVCoordEvaluator.h"
#include "render/geometry/Geometry.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/SorvelParamCode.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/WavelengthInfo.h"
#include "graphics/ImageMap.h"
#include "graphics/PerlinNoise.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"
#include "core/BufferOutStream.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "core/Matrix2f.h"
#include "core/SpectralVector.h"
#include "render/geometry/DisplaceContext.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <thread>

namespace
{

// Library files for the tests: the record types and the operators the test codes use. (Native
// code has no element access yet, so the test codes read no components.)
const char* const TEST_STDLIB =
	"struct vec2 { vector<float, 2> v }\n"
	"struct vec3 { vector<float, 4> v }\n"
	"struct vec4 { vector<float, 4> v }\n"
	"struct mat2x2 { vector<float, 4> v }\n"
	"struct mat3x3 { vector<float, 16> v }\n"
	"def vec2(float x, float y) vec2 : vec2([x, y]v)\n"
	"def vec3(float x, float y, float z) vec3 : vec3([x, y, z, 0.0f]v)\n"
	"def vec3(float s) vec3 : vec3([s, s, s, 0.0f]v)\n"
	"def op_add(vec3 a, vec3 b) vec3 : vec3(a.v + b.v)\n"
	"def op_mul(vec3 a, float s) vec3 : vec3(a.v * [s, s, s, s]v)\n";
// The constructor fills eight lanes, the same number the tests loop over when they compare
// spectral vectors. Both library directories built here get this text.
const char* const TEST_STDLIB_EXTRA = "INV_PI = 0.31830987f\ndef spectralVector(float s) SpectralVector : SpectralVector([s, s, s, s, s, s, s, s]v)\n";

// Empty until initOnce() has run, so a test that passes it to a constructor directly must call
// initOnce() first.
std::string DATA_DIR;

// Every helper that builds a parameter gets here, directly or through fieldFormDataDir(), so tests
// can run alone or in any order. The flag is a plain bool: call this from the main thread only,
// before any worker threads start.
void initOnce()
{
	// Static, so the directory outlives the single test that created it; later constructions read
	// the same files again.
	static TestUtils::TempDir dir;
	static bool done = false;
	if(!done)
	{
		Sorvel::VirtualMachine::init();
		PerlinNoise::init();
		DATA_DIR = dir.path();
		FileUtils::writeEntireFile(DATA_DIR + "/VSL_stdlib.txt", std::string(TEST_STDLIB));
		FileUtils::writeEntireFile(DATA_DIR + "/VSL_stdlib_extra.txt", std::string(TEST_STDLIB_EXTRA));
		FileUtils::writeEntireFile(DATA_DIR + "/VSL_stdlib_noise.txt", "");
		done = true;
	}
}

// An exception from the constructor passes straight through to the caller, which the failure tests
// depend on. The same holds for the other helpers of this kind.
Reference<ShaderSpectrumMatParameter> spectrum(const std::string& code, const std::vector<TextureSampler>& textures = {})
{
	initOnce();
	return new ShaderSpectrumMatParameter(nullptr, code, DATA_DIR, textures, "", "");
}
Reference<ShaderScalarMatParameter> scalar(const std::string& code)
{
	initOnce();
	return new ShaderScalarMatParameter(nullptr, code, DATA_DIR, {}, "", "");
}
Reference<ShaderVec3MatParameter> vec3Param(const std::string& code)
{
	initOnce();
	return new ShaderVec3MatParameter(nullptr, code, DATA_DIR, {}, "", "");
}

// The hit shared by most tests. The position has three different components, so a mixed-up axis
// shows in the results, and the normal (0, 3, 4) has length 5, which gives the round unit normal
// (0, 0.6, 0.8).
FullHitInfo makeHit()
{
	FullHitInfo hit;
	// Fields not assigned below must read as zero rather than as leftovers. In particular geometry
	// stays null, which is the case of an object without a transform that the normalOS checks
	// count on.
	std::memset((void*)&hit, 0, sizeof(hit));
	hit.hitpos = Vec4f(0.5f, 2.f, -1.f, 1.f);
	hit.shading_normal = Vec4f(0, 3, 4, 0); // not unit: normalOS normalises
	hit.hitinfo = HitInfo(0, 0.25f, 0.75f);
	return hit;
}

// Runs f and returns the message of the exception it throws, provided that is an E. The handler
// for E has to come first, because the std::exception one would otherwise take classes derived
// from it. The two other outcomes return texts that cannot equal an expected message, so a single
// string comparison checks both class and wording.
template <class E, class F>
std::string failureText(F f)
{
	try
	{
		f();
	}
	catch(E& e)
	{
		return e.what();
	}
	catch(std::exception& e)
	{
		return std::string("wrong class: ") + e.what();
	}
	return "no failure";
}

} // namespace


TEST(ShaderMatParameters, SpectrumForms)
{
	const FullHitInfo hit = makeHit();
	const Vec4f a(0, 0, 1, 0), b(0, 1, 0, 0);
	const WavelengthInfo wl(0.37f);

	// A constant RGB code gives what the constant conversion gives.
	Reference<ShaderSpectrumMatParameter> rgb = spectrum("def eval(vec3 pos) vec3 : vec3(0.25, 0.5, -0.75)");
	// want is filled from the RGB case and used again at the end of the test, where the RGB form
	// must win over a per-wavelength one.
	SpectralVector got, want;
	rgb->eval(hit, a, b, wl, got);
	rgbToSpectral(Colour3f(0.25f, 0.5f, -0.75f), wl, want);
	for(int j = 0; j < 8; ++j)
		EXPECT_FLOAT_EQ(got[j], want[j]);
	const Colour4f c = rgb->evalRGB(hit, a, b);
	EXPECT_EQ(c[0], 0.25f);
	// The negative blue comes back as written: this kind of parameter does not clamp, unlike the
	// volume code tested further down.
	EXPECT_EQ(c[2], -0.75f);
	EXPECT_EQ(rgb->kind, (int32_t)SpectrumMatParameter::ShaderKind);
	EXPECT_FALSE(rgb->isConstant());
	// The getter answers 0 even though this code gives the same colour everywhere; isConstant() is
	// false, so callers must evaluate instead.
	EXPECT_EQ(rgb->getConstantRGB()[0], 0.f);

	// The per-wavelength form runs once per lane at its wavelength; no RGB value.
	Reference<ShaderSpectrumMatParameter> spectral = spectrum("def eval(real wavelen, vec3 pos) real : wavelen * 0.001 + 0.5");
	// An assertion that stops the test, since the loop below only means something when the
	// per-wavelength entry is the one in use.
	ASSERT_EQ(spectral->rgb_entry, nullptr);
	spectral->eval(hit, a, b, wl, got);
	for(int j = 0; j < 8; ++j)
	{
		EXPECT_FLOAT_EQ(got[j], wl.wavelengths[j] * 0.001f + 0.5f);
		// The wavelength a shader receives is in nanometres, as the scene-format guide says.
		EXPECT_GE(wl.wavelengths[j], 390.f);
		EXPECT_LE(wl.wavelengths[j], 700.f);
	}
	EXPECT_EQ(spectral->evalRGB(hit, a, b)[0], 0.f);

	// Both: the RGB form wins.
	Reference<ShaderSpectrumMatParameter> both = spectrum(
		"def eval(real wavelen, vec3 pos) real : 7.0\ndef eval(vec3 pos) vec3 : vec3(0.25, 0.5, -0.75)");
	EXPECT_NE(both->spectral_entry, nullptr);
	both->eval(hit, a, b, wl, got);
	// Had the per-wavelength form been picked, each lane would hold 7.
	EXPECT_FLOAT_EQ(got[3], want[3]);
}

// The shipped standard library's min and max of two numbers, at the hit (0.5, 2, -1).
TEST(ShaderMatParameters, MinAndMaxOfNumbers)
{
	// Still needed although the library text comes from the source tree here: it also starts the
	// virtual machine and the noise tables.
	initOnce();
	const FullHitInfo hit = makeHit();
	const struct { const char* expr; float value; } cases[] = {
		{ "min(x(pos), y(pos))", 0.5f }, { "min(y(pos), x(pos))", 0.5f }, { "max(x(pos), y(pos))", 2.f }, { "max(z(pos), 0.0)", 0.f },
		{ "min(z(pos), -3.0)", -3.f }, { "max(0.25, min(x(pos), 1.0))", 0.5f },
	};
	// Exact comparison is fine because the functions pick one of their inputs and compute nothing.
	// For the nested case, min(0.5, 1) is 0.5 and max(0.25, 0.5) is 0.5.
	for(const auto& c : cases)
	{
		const ShaderScalarMatParameter p(nullptr, std::string("def eval(vec3 pos) real : ") + c.expr, VELTRA_SOURCE_DIR "/data", {}, "", "");
		EXPECT_EQ(p.eval(hit), c.value) << c.expr;
	}
}


TEST(ShaderMatParameters, EnvironmentAtHits)
{
	const FullHitInfo hit = makeHit();
	const Vec4f a(0, 0, 1, 0), b(0, 1, 0, 0); // |dot| with N_s = (0, 3, 4): 4 and 3
	// Spectrum codes see the directions, scalar codes none.
	Reference<ShaderSpectrumMatParameter> s = spectrum("def eval(vec3 pos) vec3 : vec3(minCosTheta(), maxCosTheta(), 0.0)");
	EXPECT_TRUE(s->uses_min_max_cos_theta);
	EXPECT_FALSE(s->uses_object_space_functions);
	const Colour4f c = s->evalRGB(hit, a, b);
	EXPECT_FLOAT_EQ(c[0], 3.f);
	EXPECT_FLOAT_EQ(c[1], 4.f);
	// With no directions maxCosTheta() is 0, which leaves just the 2.0.
	EXPECT_EQ(scalar("def eval(vec3 pos) real : maxCosTheta() + 2.0")->eval(hit), 2.f);

	// normalOS of an object without a transform: N_s normalised; normalWS: N_s.
	Reference<ShaderSpectrumMatParameter> n = spectrum("def eval(vec3 pos) vec3 : normalOS() * 10.0 + normalWS()");
	EXPECT_TRUE(n->uses_normal_os);
	EXPECT_TRUE(n->uses_object_space_functions);
	EXPECT_FALSE(n->uses_min_max_cos_theta);
	const Colour4f nc = n->evalRGB(hit, a, b);
	// normalOS is (0, 0.6, 0.8), times 10 is (0, 6, 8); adding the raw normal (0, 3, 4) gives 9
	// and 12. The different treatment of the two normals is what this pins down.
	EXPECT_FLOAT_EQ(nc[1], 6.f + 3.f);
	EXPECT_FLOAT_EQ(nc[2], 8.f + 4.f);
	Reference<ShaderSpectrumMatParameter> p = spectrum("def eval(vec3 pos) vec3 : pos + posOS()");
	EXPECT_FALSE(p->uses_normal_os);
	EXPECT_TRUE(p->uses_object_space_functions);
	FullHitInfo on_geometry = hit;
	const FlatUVCoordEvaluator ev;
	on_geometry.geometry = nullptr; // no evaluator: posOS is 0
	const Colour4f pc = p->evalRGB(on_geometry, a, b);
	EXPECT_EQ(pc[0], 0.5f);
	EXPECT_EQ(pc[1], 2.f);
	EXPECT_EQ(pc[2], -1.f);
	EXPECT_FALSE(scalar("def eval(vec3 pos) real : 1.0")->uses_object_space_functions);
	// The call alone sets the flag, even though its result n is never used in the value.
	EXPECT_TRUE(scalar("def eval(vec3 pos) real : let n = normalOS() in 1.0")->uses_object_space_functions);

	// Vec3: normalOS is the given normal, normalWS (0, 0, 1), no directions, fourth lane 0.
	Reference<ShaderVec3MatParameter> v = vec3Param("def eval(vec3 pos) vec3 : normalOS() + normalWS() * 10.0 + vec3(maxCosTheta()) + pos");
	// The three vectors are chosen so that each term can be told apart: x is 1 + 100 from normal
	// and position, y is the normal's 2 alone, z is 3 plus ten times the fixed (0, 0, 1). The
	// position's w of 1 must not reach the result.
	const Vec4f r = v->eval(hit.hitinfo, ev, Vec4f(100, 0, 0, 1), a, b, Vec4f(1, 2, 3, 0));
	EXPECT_FLOAT_EQ(r.x, 1 + 100.f);
	EXPECT_FLOAT_EQ(r.y, 2);
	EXPECT_FLOAT_EQ(r.z, 3 + 10);
	EXPECT_EQ(r.w, 0.f);
	EXPECT_EQ(v->kind, (int32_t)Vec3MatParameter::ShaderKind);
	EXPECT_TRUE(v->uses_object_space_functions);
}

TEST(ShaderMatParameters, ConstructionFailures)
{
	// Each construction sits in a lambda so that it throws inside failureText(). The "opaque" in
	// the messages is a last argument added to the signature that is looked up; snippets do not
	// declare it, so eval(vec3 pos) is found as eval(vec3, opaque).
	const auto missing = [] { scalar("def eval() real : 1.0"); };
	EXPECT_EQ(failureText<SpectrumMatParameterExcep>(missing), "Failed to find function 'eval(vec3, opaque)'");
	const auto int_result = [] { scalar("def eval(vec3 pos) int : 1"); };
	EXPECT_EQ(failureText<SpectrumMatParameterExcep>(int_result), "eval(vec3, opaque)  must return real.");
	// The result type may be left out; it is then inferred from the body, here real.
	EXPECT_NO_THROW(scalar("def eval(vec3 pos) : 2.5"));
	const auto neither = [] { spectrum("def f(vec3 pos) vec3 : pos"); };
	EXPECT_EQ(failureText<SpectrumMatParameterExcep>(neither), "Couldn't find function eval(float, vec3, opaque) or eval(vec3, opaque)");
	const auto wrong_spectral = [] { spectrum("def eval(real w, vec3 pos) vec3 : pos"); };
	EXPECT_EQ(failureText<SpectrumMatParameterExcep>(wrong_spectral), "eval(float, vec3, opaque)  must return real.");
	// The function is found by its argument types first and its result type checked afterwards,
	// hence this message and not the "Couldn't find" one of the next case.
	const auto vec3_missing = [] { vec3Param("def eval(vec3 pos) real : 1.0"); };
	EXPECT_EQ(failureText<Veltra::Exception>(vec3_missing), "eval(vec3, opaque)  must return vec3.");
	const auto vec3_none = [] { vec3Param("def g(vec3 pos) vec3 : pos"); };
	EXPECT_EQ(failureText<Veltra::Exception>(vec3_none), "Couldn't find function eval(vec3, opaque).");

	// A language error names the buffer and position.
	const std::string lang = failureText<SpectrumMatParameterExcep>([] { scalar("def eval(vec3 pos) real :\n  1.0 + undefinedThing"); });
	EXPECT_NE(lang.find("buffer"), std::string::npos) << lang;
	// Lines count from the start of the user's own code, not of the joined text, so the position
	// matches what the scene author wrote.
	EXPECT_NE(lang.find("line 2"), std::string::npos) << lang;

	// A missing library file: the file error.
	initOnce();
	// Built directly instead of through scalar(), which would pass DATA_DIR.
	const std::string file = failureText<SpectrumMatParameterExcep>([] { ShaderScalarMatParameter p(nullptr, "def eval(vec3 pos) real : 1.0", "/nonexistent_dir", {}, "", ""); });
	EXPECT_NE(file.find("/nonexistent_dir/VSL_stdlib.txt"), std::string::npos) << file;
}

TEST(ShaderMatParameters, CodeHashRecordsAndGPUBuffers)
{
	initOnce();
	const std::string shared = "def k() real : 2.0";
	Reference<ShaderScalarMatParameter> p1 = new ShaderScalarMatParameter(&shared, "def eval(vec3 pos) real : k() * a()", DATA_DIR, {}, "", "def a() real : 3.0");
	// An empty part still leaves its line feed: with no shared parameters the text starts with
	// one, and with user code alone, as checked below, it starts with three.
	EXPECT_EQ(p1->compiled.code, "\ndef k() real : 2.0\ndef a() real : 3.0\ndef eval(vec3 pos) real : k() * a()");
	EXPECT_FLOAT_EQ(p1->eval(makeHit()), 6.f);
	EXPECT_EQ(scalar("def eval(vec3 pos) real : 1.0")->compiled.code, "\n\n\ndef eval(vec3 pos) real : 1.0");

	// Hashes one parameter with a fresh state. The seed is arbitrary but must be the same in each
	// call for the results to be comparable.
	const auto hashOf = [](const ScalarMatParameter& p)
	{
		XXH64_state_t* s = XXH64_createState();
		XXH64_reset(s, 1);
		p.addToCodeHash(s);
		const uint64_t h = XXH64_digest(s);
		XXH64_freeState(s);
		return h;
	};
	// Two separately built objects must agree, so nothing particular to an instance, such as an
	// address, may enter the hash.
	EXPECT_EQ(hashOf(*scalar("def eval(vec3 pos) real : 1.5")), hashOf(*scalar("def eval(vec3 pos) real : 1.5")));
	EXPECT_NE(hashOf(*scalar("def eval(vec3 pos) real : 1.5")), hashOf(*scalar("def eval(vec3 pos) real : 2.5")));

	// Records: first texture index in the writer's list, then the count; the samplers appended.
	Reference<ImageMapFloat> map = new ImageMapFloat(2, 2, 3);
	const TextureSampler t(map, Reference<TexCoordGenerator>(), 0, 1, 0, 0, 1);
	BufferOutStream stream;
	MaterialDataWriter writer(stream);
	// One sampler is already in the list, so the new ones start at index 1. The same sampler
	// passed twice is appended twice, giving three in total.
	writer.textures.push_back(t);
	const BasicSpectrumParamData r = spectrum("def eval(vec3 pos) vec3 : sample2DTextureVec3(1, vec2(0.5, 0.5))", { t, t })->getBasicMaterialData(writer);
	EXPECT_EQ(r.texture_index, 1);
	EXPECT_EQ(r.texture_count, 2);
	EXPECT_EQ(r.c0, 0.f);
	EXPECT_EQ(writer.textures.size(), 3u);
	const BasicScalarParamData rs = scalar("def eval(vec3 pos) real : 1.0")->getBasicMaterialData(writer);
	// Without samplers the index is simply the current list size and the count is 0, so the index
	// refers to no entry of this parameter.
	EXPECT_EQ(rs.texture_index, 3);
	EXPECT_EQ(rs.texture_count, 0);
	EXPECT_EQ(rs.aux, 0);

	// Two buffers, named by class; the wrapper behind its header line.
	SorvelParamEmitContext ctx;
	const SorvelCodePieces pieces = spectrum("def eval(vec3 pos) vec3 : pos")->emitSorvelCode(ctx, "albedo", "m7");
	ASSERT_EQ(pieces.size(), 2u);
	EXPECT_EQ(pieces[0]->name, "ShaderSpectrumMatParameter user shader code");
	EXPECT_NE(pieces[0]->source.find("eval_albedo_m7"), std::string::npos) << pieces[0]->source;
	EXPECT_EQ(pieces[1]->name, "ShaderSpectrumMatParameter JITing code");
	// rfind with position 0 can match only at the very start, which makes this a "starts with"
	// test.
	EXPECT_EQ(pieces[1]->source.rfind("#################### ShaderSpectrumMatParameter ####################\n", 0), 0u);
	EXPECT_NE(pieces[1]->source.find("evalRGBSpectrumMatParam_albedo_m7"), std::string::npos) << pieces[1]->source;
	const SorvelCodePieces sp = spectrum("def eval(real w, vec3 pos) real : w")->emitSorvelCode(ctx, "albedo", "m7");
	// The wrapper asks for each lane's wavelength by index; 7 is the last of the eight.
	EXPECT_NE(sp[1]->source.find("getWavelength(7"), std::string::npos) << sp[1]->source;
}

// One parameter evaluated from eight threads gives each the single-thread values.
TEST(ShaderMatParameters, ConcurrentEvaluation)
{
	Reference<ShaderSpectrumMatParameter> p = spectrum("def eval(vec3 pos) vec3 : vec3(fbm(1, pos, 0.5, 2.0, 4.0)) + normalOS()");
	std::vector<float> expected(64);
	// The reference values are computed before any thread exists, by the same calls the threads
	// make later.
	for(int k = 0; k < 64; ++k)
	{
		FullHitInfo hit = makeHit();
		hit.hitpos = Vec4f(k * 0.37f, k * 0.11f, 1.5f, 1);
		expected[k] = p->evalRGB(hit, hit.shading_normal, hit.shading_normal)[0];
	}
	// One counter per thread, so the threads need no lock; they are read only after all have been
	// joined.
	std::vector<int> mismatches(8, 0);
	std::vector<std::thread> threads;
	for(int t = 0; t < 8; ++t)
		threads.emplace_back([&, t]
		{
			for(int rep = 0; rep < 50; ++rep)
				for(int k = 0; k < 64; ++k)
				{
					FullHitInfo hit = makeHit();
					hit.hitpos = Vec4f(k * 0.37f, k * 0.11f, 1.5f, 1);
					// Exact inequality is intended: the same code on the same input must give the
					// same bits, so any difference means state is shared between calls. Each
					// thread makes 50 * 64 = 3200 evaluations on hits of its own.
					mismatches[t] += p->evalRGB(hit, hit.shading_normal, hit.shading_normal)[0] != expected[k];
				}
		});
	for(std::thread& th : threads)
		th.join();
	for(int t = 0; t < 8; ++t)
		EXPECT_EQ(mismatches[t], 0);
}

// Built and destroyed in a loop, failed constructions included (the AddressSanitizer build
// reports any leak).
TEST(ShaderMatParameters, BuildAndDestroyInALoop)
{
	for(int k = 0; k < 10; ++k)
	{
		Reference<ShaderScalarMatParameter> s = scalar("def eval(vec3 pos) real : 1.0 + minCosTheta()");
		Reference<ShaderVec3MatParameter> v = vec3Param("def eval(vec3 pos) vec3 : pos");
		// Two different points of failure: this code is valid but its result type is refused,
		// while the next does not compile. In both the parameter's own destructor does not run,
		// since its constructor never finished; only the members already built are destroyed.
		EXPECT_THROW(scalar("def eval(vec3 pos) int : 1"), SpectrumMatParameterExcep);
		EXPECT_THROW(spectrum("def eval(vec3 pos) vec3 : undefinedThing"), SpectrumMatParameterExcep);
	}
}


namespace
{

// Library files whose records have named float fields (the same native layout as the vector
// form), so that test codes can read components with field access.
std::string fieldFormDataDir()
{
	static TestUtils::TempDir dir;
	static bool written = false;
	if(!written)
	{
		// Also starts the virtual machine, so displace() needs no setup call of its own.
		initOnce();
		FileUtils::writeEntireFile(dir.file("VSL_stdlib.txt"), std::string(
			"struct vec2 { float x, float y }\n"
			"struct vec3 { float x, float y, float z, float w }\n"
			"def vec3(float x, float y, float z) vec3 : vec3(x, y, z, 0.0f)\n"));
		FileUtils::writeEntireFile(dir.file("VSL_stdlib_extra.txt"), std::string(TEST_STDLIB_EXTRA));
		FileUtils::writeEntireFile(dir.file("VSL_stdlib_noise.txt"), "");
		written = true;
	}
	return dir.path();
}

Reference<ShaderDisplaceMatParameter> displace(const std::string& code)
{
	return new ShaderDisplaceMatParameter(nullptr, code, fieldFormDataDir(), {}, "", "");
}

} // namespace


TEST(ShaderMatParameters, DisplacementDerivatives)
{
	// u = a on the flat evaluator: d(u^2 + k u)/da = 2u + k, d/db = 0. (Only the first
	// field is read: native code names the record types by their vector form.)
	Reference<ShaderDisplaceMatParameter> p = displace("def eval() real : let u = getUVCoords(0).x in u * u + meanCurvature() * u");
	EXPECT_TRUE(p->uses_mean_curvature);
	EXPECT_FALSE(p->uses_object_space_functions);
	EXPECT_EQ(p->kind, (int32_t)DisplaceMatParameter::ShaderKind);
	const FlatUVCoordEvaluator ev;
	for(const float a : { 0.1f, 0.4f, 0.9f })
	{
		// The context keeps only pointers to this hit and to the evaluator, so both must outlive
		// the calls below.
		const HitInfo h(0, a, 0.5f);
		DisplaceEvalContext ctx;
		ctx.hitinfo = &h;
		ctx.uvcoord_evaluator = &ev;
		ctx.N_ws = ctx.N_os = Vec4f(0, 0, 1, 0);
		ctx.mean_curvature = 0.25f;
		ctx.time = 0;
		const float u = a;
		// For a = 0.4 this is 0.16 + 0.25 * 0.4 = 0.26, and the derivative expected below is 0.8 +
		// 0.25 + 0.0005 = 1.0505.
		EXPECT_FLOAT_EQ(p->eval(ctx), u * u + 0.25f * u);
		float da, db;
		p->evalPartialDerivs(ctx, da, db);
		// Forward difference with step d = 5e-4: 2u + k + d exactly, up to single-precision rounding
		// of values near 1 (about 1e-7 / 5e-4 = 2e-4 each).
		EXPECT_NEAR(da, 2 * u + 0.25f + 5e-4f, 1e-3f);
		// Exactly 0, without a tolerance: u does not depend on the second coordinate, so both
		// evaluations return the same float and their difference vanishes.
		EXPECT_EQ(db, 0.f);
	}
	EXPECT_EQ(p->evalAtUV(Vec2f(0.5f, 0.5f)), 0.f);
	EXPECT_EQ(p->getUVSetIndex(), -1);
	// Displacement code takes no position argument, so an eval(vec3) does not count as a match.
	const auto missing = [] { displace("def eval(vec3 p) real : 1.0"); };
	EXPECT_EQ(failureText<DisplaceMatParameterExcep>(missing), "Failed to find function 'eval(opaque)'");
}

TEST(ShaderMatParameters, DisplacementVariesOverPolygon)
{
	// The code equals the u of set 0 (interpolated exactly) plus amplitude * u^2.
	const Reference<ShaderDisplaceMatParameter> linear = displace("def eval() real : getTexCoords(0).x");
	// The added term 0.5 * u * (1 - u) is 0 at u = 0 and u = 1, where all vertices lie, so the
	// code agrees with the vertex displacements and departs from them only in between.
	const Reference<ShaderDisplaceMatParameter> curved = displace("def eval() real : let u = getTexCoords(0).x in u + 0.5 * u * (1.0 - u)");
	for(const int nv : { 3, 4 })
	{
		SCOPED_TRACE(nv);
		// Corners of the unit square in order; the triangle uses the first three.
		const Vec2f uvs[4] = { Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1) };
		DisplaceUVCoordEvaluator ev;
		PolygonDisplaceContext ctx;
		for(int k = 0; k < 4; ++k)
		{
			ctx.vert_pos_os[k] = Vec4f(uvs[k].x, uvs[k].y, 0, 1);
			ctx.vert_displacements[k] = uvs[k].x; // the code's value at the vertices
		}
		// The test writes each sample's position and texture coordinates into this object, and the
		// code reads them back from it.
		ctx.evaluator = &ev;
		ctx.vert_texcoords = uvs;
		ctx.num_verts = nv;
		ctx.num_uv_sets = 1;
		ctx.error_threshold = 0.01f;
		ctx.N = 4;
		EXPECT_FALSE(linear->variesOverPolygon(ctx));
		// Departs by up to 0.125 inside (u = 0.5): more than the deviation.
		EXPECT_TRUE(curved->variesOverPolygon(ctx));
		// Above the largest departure of 0.125, so no sample can reach it.
		ctx.error_threshold = 0.2f;
		EXPECT_FALSE(curved->variesOverPolygon(ctx));
		// Back to the strict threshold, at which this code was found to vary; the false answers
		// below can then come only from N.
		ctx.error_threshold = 0.01f;
		// No samples: false without evaluating.
		ctx.N = 0;
		EXPECT_FALSE(curved->variesOverPolygon(ctx));
		ctx.N = -2;
		EXPECT_FALSE(curved->variesOverPolygon(ctx));
	}
}

TEST(ShaderMatParameters, VolumeGreyAndSpectral)
{
	initOnce();
	const WavelengthInfo wl(0.61f);
	const std::string code = "def eval(vec3 pos) vec3 : vec3(-1.0, 0.5, 2.0) + pos";
	ShaderVolumeParameter grey(code, DATA_DIR, false, {}, "");
	ShaderVolumeParameter spectral(code, DATA_DIR, true, {}, "");
	SpectralVector out, want;
	grey.eval(Vec4f(0, 0, 0, 1), wl, out);
	for(int j = 0; j < 8; ++j)
		EXPECT_FLOAT_EQ(out[j], 2.5f * 0.33333334f);
	spectral.eval(Vec4f(0, 0, 0, 1), wl, out);
	// The expected colour has red already clamped to 0, because the clamp comes before the
	// conversion to a spectrum.
	rgbToSpectral(Colour3f(0, 0.5f, 2), wl, want);
	for(int j = 0; j < 8; ++j)
		EXPECT_FLOAT_EQ(out[j], want[j]);
	EXPECT_TRUE(grey.isConstant());
	EXPECT_TRUE(grey.isNearlyConstant());
	EXPECT_FALSE(spectral.isConstant());
	EXPECT_FALSE(grey.isSpatiallyConstant());
	EXPECT_EQ(grey.maxValueInBox(Vec4f(0.f), Vec4f(1.f)), -1.f);
	const auto missing = [] { ShaderVolumeParameter p("def eval(vec3 pos) real : 1.0", DATA_DIR, false, {}, ""); };
	EXPECT_EQ(failureText<Veltra::Exception>(missing), "eval(vec3, opaque)  must return vec3.");
}
