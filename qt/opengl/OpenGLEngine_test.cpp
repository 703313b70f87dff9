/*
 * Checks the engine from its shader text up to its scene bookkeeping. Tests that compile or link
 * shaders open a GL context first, while those about bounds, normals and selection run without
 * one. Engines come from makeEngine, fresh in the test that uses them, so no cached program or
 * scene object passes from one test to another. Programs are compared by pointer, because sharing
 * one cached object per key is part of what is being tested. Expected values are worked out
 * independently, by brute force over box corners or from tables of cases.
 */
#include "qt/opengl/OpenGLEngine.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/testsupport/GLTestContext.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{

const std::string shipped_data = std::string(VELTRA_SOURCE_DIR) + "/data";

// Each of the five low bits switches one flag, so counting from 0 to 31 visits every combination
// exactly once. For example 9, binary 01001, sets alpha_test and lightmapping and leaves the other
// three false.
PhongProgramKey keyFromBits(int bits)
{
	PhongProgramKey key;
	key.alpha_test = bits & 1;
	key.vert_colours = bits & 2;
	key.instance_matrices = bits & 4;
	key.lightmapping = bits & 8;
	key.gen_planar_uvs = bits & 16;
	return key;
}

// The shadow flag goes into both the settings and the prelude, so the engine and the shaders it
// compiles agree on it. The data directory can be replaced, which lets a test supply broken shader
// files.
OpenGLEngineRef makeEngine(bool shadows, const std::string& data_dir = shipped_data)
{
	OpenGLEngineSettings settings;
	settings.shadows_enabled = shadows;
	OpenGLEngineRef engine = new OpenGLEngine(settings);
	engine->data_directory = data_dir;
	engine->shader_define_prelude = OpenGLEngine::makeShaderDefinePrelude(shadows);
	return engine;
}

} // namespace

// The prelude is compared as a whole string, so the order of the defines, the line ends and the
// spelling of the numbers all count: the scale is 1.0 without shadows and 6 with them. The five
// depth textures are the two dynamic and three static ones together.
TEST(OpenGLEngineTest, DefinePreludeCarriesTheShadowSettings)
{
	EXPECT_EQ(OpenGLEngine::makeShaderDefinePrelude(false),
		"#define SHADOW_MAPPING 0\n#define NUM_DEPTH_TEXTURES 0\n#define NUM_DYNAMIC_DEPTH_TEXTURES 0\n"
		"#define NUM_STATIC_DEPTH_TEXTURES 0\n#define DEPTH_TEXTURE_SCALE_MULT 1.0\n");
	EXPECT_EQ(OpenGLEngine::makeShaderDefinePrelude(true),
		"#define SHADOW_MAPPING 1\n#define NUM_DEPTH_TEXTURES 5\n#define NUM_DYNAMIC_DEPTH_TEXTURES 2\n"
		"#define NUM_STATIC_DEPTH_TEXTURES 3\n#define DEPTH_TEXTURE_SCALE_MULT 6\n");
}

// Builds all 32 flag combinations under both preludes, which makes 64 programs, and checks that
// the uniforms present match the flags.
TEST(OpenGLEngineTest, AllPhongVariantsBuildWithAndWithoutShadows)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	for(const bool shadows : {false, true})
	{
		SCOPED_TRACE(shadows ? "shadows" : "no shadows");
		OpenGLEngineRef engine = makeEngine(shadows);
		std::set<GLuint> names;
		for(int bits = 0; bits < 32; ++bits)
		{
			SCOPED_TRACE(bits);
			const PhongProgramKey key = keyFromBits(bits);
			OpenGLProgramRef program;
			try
			{
				// A variant that fails to build is recorded and skipped, so one bad combination
				// does not hide the results of the others. The traces above name the combination
				// in each failure message.
				program = engine->getOrBuildPhongProgram(key);
			}
			catch(Veltra::Exception& e)
			{
				ADD_FAILURE() << e.what();
				continue;
			}
			EXPECT_TRUE(program->built_as_phong_variant);
			EXPECT_TRUE(program->sets_phong_uniforms);
			EXPECT_EQ(program->program_name, "phong");
			// The engine's map keeps earlier programs alive, so GL cannot hand out one of their
			// names again, and equal names here would mean a shared program.
			names.insert(program->gl_program_name);

			// The uniforms the drawing sets are live in every variant.
			const PhongUniformLocations& u = program->phong_uniforms;
			// A location of -1 means that the linked program has no active uniform of that name,
			// either because it is misspelt or because the shader compiler dropped it as unused.
			for(const int loc : {u.diffuse_colour_location, u.have_shading_normals_location, u.have_texture_location,
					u.diffuse_tex_location, u.cosine_env_tex_location, u.specular_env_tex_location, u.texture_matrix_location,
					u.sundir_cs_location, u.roughness_location, u.fresnel_scale_location, u.metallic_frac_location,
					u.campos_ws_location})
				EXPECT_NE(loc, -1);
			EXPECT_NE(program->model_matrix_location, -1);
			EXPECT_NE(program->view_matrix_location, -1);
			EXPECT_NE(program->proj_matrix_location, -1);
			EXPECT_NE(program->normal_matrix_location, -1);
			// These compare in both directions: the uniform must exist when its feature is on and
			// must be gone when it is off. A define that is ignored therefore fails for one of the
			// two values.
			EXPECT_EQ(u.lightmap_tex_location != -1, key.lightmapping);
			EXPECT_EQ(u.dynamic_depth_tex_location != -1, shadows);
			EXPECT_EQ(u.static_depth_tex_location != -1, shadows);
			EXPECT_EQ(u.shadow_texture_matrix_location != -1, shadows);

			// Asked again: the same object.
			EXPECT_EQ(engine->getOrBuildPhongProgram(key).getPointer(), program.getPointer());
		}
		// 32 distinct GL names show that no two keys share a program. 32 map entries show that
		// asking a second time added nothing.
		EXPECT_EQ(names.size(), 32u);
		EXPECT_EQ(engine->phong_programs.size(), 32u);
	}
}

// The other programs the engine builds from the shipped shader pairs: they link under both
// preludes and use the uniform names the drawing sets.
TEST(OpenGLEngineTest, ShippedShaderPairsLinkAndUseTheirUniforms)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	// The pair is the stem of two file names, so "env" stands for env_frag_shader.glsl and
	// env_vert_shader.glsl. The extra prelude is appended to the engine's own.
	struct Case { const char* pair; const char* extra_prelude; std::vector<const char*> uniforms; };
	// The depth pair appears twice because ALPHA_TEST changes which uniforms survive: only the
	// alpha-tested form is required to have the texture and its matrix.
	const Case cases[] = {
		{"transparent", "", {"colour", "have_shading_normals", "sundir_cs", "specular_env_tex", "campos_ws", "model_matrix", "view_matrix", "proj_matrix", "normal_matrix"}},
		{"env", "", {"diffuse_colour", "have_texture", "diffuse_tex", "texture_matrix", "sundir_cs", "model_matrix", "view_matrix", "proj_matrix"}},
		{"overlay", "", {"diffuse_colour", "have_texture", "diffuse_tex", "texture_matrix", "model_matrix"}},
		{"outline", "", {"model_matrix", "view_matrix", "proj_matrix"}},
		{"edge_extract", "", {"tex", "col", "model_matrix"}},
		{"depth", "#define ALPHA_TEST 0\n", {"proj_view_model_matrix"}},
		{"depth", "#define ALPHA_TEST 1\n", {"diffuse_tex", "texture_matrix", "proj_view_model_matrix"}},
	};
	for(const bool shadows : {false, true})
		for(const Case& c : cases)
		{
			SCOPED_TRACE(std::string(c.pair) + c.extra_prelude + (shadows ? " shadows" : ""));
			// The engine's prelude ends in a newline, so the extra define starts on a line of its
			// own.
			const std::string prelude = OpenGLEngine::makeShaderDefinePrelude(shadows) + c.extra_prelude;
			const std::string dir = shipped_data + "/shaders/";
			try
			{
				OpenGLShaderRef fs = new OpenGLShader(dir + c.pair + "_frag_shader.glsl", prelude, GL_FRAGMENT_SHADER);
				OpenGLShaderRef vs = new OpenGLShader(dir + c.pair + "_vert_shader.glsl", prelude, GL_VERTEX_SHADER);
				OpenGLProgramRef program = new OpenGLProgram(c.pair, vs, fs);
				for(const char* name : c.uniforms)
					EXPECT_NE(program->getUniformLocation(name), -1) << name;
			}
			catch(Veltra::Exception& e)
			{
				ADD_FAILURE() << e.what();
			}
		}
}

// Uses a temporary data directory holding the real vertex shader and a fragment shader that cannot
// compile. The build must throw and leave a null entry in the map, and a later request for the
// same key must try again instead of returning that null.
TEST(OpenGLEngineTest, FailedPhongBuildLeavesTheEntryEmptyUntilRepaired)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	TestUtils::TempDir dir("veltra_gl_engine");
	std::filesystem::create_directory(dir.path() + "/shaders");
	const std::string frag = dir.path() + "/shaders/phong_frag_shader.glsl";
	std::filesystem::copy_file(shipped_data + "/shaders/phong_vert_shader.glsl", dir.path() + "/shaders/phong_vert_shader.glsl");
	FileUtils::writeEntireFile(frag, "#version 330 core\nvoid main() { this does not compile }\n");

	OpenGLEngineRef engine = makeEngine(false, dir.path());
	PhongProgramKey key;
	key.vert_colours = true;
	// Holds back whatever the failing build prints. The capture is ended after the catch, so it is
	// closed whether or not the build throws.
	testing::internal::CaptureStdout();
	std::string error;
	try
	{
		engine->getOrBuildPhongProgram(key);
	}
	catch(Veltra::Exception& e)
	{
		error = e.what();
	}
	testing::internal::GetCapturedStdout();
	// Searching backwards from position 0 can match only at the start, which makes this a prefix
	// test. The compiler log that follows differs between drivers and is left open. If nothing was
	// thrown, the string is empty and the check fails.
	EXPECT_EQ(error.rfind("Failed to compile shader " + frag + ": ", 0), 0u) << error;
	// This has to stop the test on failure, because the subscript on the next line would itself
	// insert an empty entry and then find the null it expects.
	ASSERT_EQ(engine->phong_programs.count(key), 1u);
	EXPECT_TRUE(engine->phong_programs[key].program.isNull());

	// The broken file is still there, and without overwrite_existing copy_file would report an
	// error instead of replacing it.
	std::filesystem::copy_file(shipped_data + "/shaders/phong_frag_shader.glsl", frag, std::filesystem::copy_options::overwrite_existing);
	OpenGLProgramRef program = engine->getOrBuildPhongProgram(key);
	ASSERT_TRUE(program.nonNull());
	EXPECT_EQ(engine->phong_programs[key].program.getPointer(), program.getPointer());
}

namespace
{

// The mesh carries bounds only, with no buffers, and the object has no materials, so it can be
// added to a scene without a GL context.
OpenGLSceneObjectRef makeObject(const Matrix4f& to_world, const Vec4f& lo, const Vec4f& hi)
{
	OpenGLSceneObjectRef ob = new OpenGLSceneObject();
	ob->object_to_world = to_world;
	ob->mesh = new OpenGLMeshData();
	ob->mesh->bounds_min = lo;
	ob->mesh->bounds_max = hi;
	return ob;
}

OpenGLTextureRef textureOfFormat(OpenGLTextureFormat format)
{
	OpenGLTextureRef tex = new OpenGLTexture(); // no GL name: only its format is read
	tex->format = format;
	return tex;
}

} // namespace

// Adds 200 objects with random transforms and compares the results with values computed here: the
// box around all eight transformed corners, and normals that must stay perpendicular to their
// surface.
TEST(OpenGLEngineTest, AddedObjectsGetNormalMatrixAndWorldBounds)
{
	OpenGLEngineRef engine = makeEngine(false);
	ASSERT_EQ(engine->scenes.size(), 1u);
	ASSERT_EQ(engine->scenes.count(engine->active_scene), 1u);
	EXPECT_NEAR(length(engine->sun_direction), 1.f, 1e-6f);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(engine.getPointer()) % 16, 0u);

	// The fixed seed gives the same sequence in each run, so a failure can be repeated.
	PCG32 rng(3);
	const auto r = [&]() { return rng.unitRandom() * 4 - 2; };
	for(int n = 0; n < 200; ++n)
	{
		// Each group of four is one column of the matrix. The last group is the translation, which
		// reaches up to 10 either way, while the other entries stay within 2.
		float cols[16] = {r(), r(), r(), 0, r(), r(), r(), 0, r(), r(), r(), 0, r() * 5, r() * 5, r() * 5, 1};
		// Every tenth matrix, 20 of the 200, loses its x column and so has no inverse.
		const bool flat = n % 10 == 0;
		if(flat) // a zero scale along one axis
			cols[0] = cols[1] = cols[2] = 0;
		const Matrix4f m(cols);
		// The random extents are added to lo, so hi is not below lo on any axis.
		const Vec4f lo(r(), r(), r(), 1), hi(lo.x + rng.unitRandom() * 3, lo.y + rng.unitRandom() * 3, lo.z + rng.unitRandom() * 3, 1);
		OpenGLSceneObjectRef ob = makeObject(m, lo, hi);
		engine->addObject(ob);

		// Both start far outside any coordinate that can occur here, so the first corner replaces
		// them.
		Vec4f expected_min(1e30f, 1e30f, 1e30f, 1), expected_max(-1e30f, -1e30f, -1e30f, 1);
		for(int c = 0; c < 8; ++c)
		{
			// The three bits of c choose lo or hi for each axis. With c = 5 the corner is (hi.x,
			// lo.y, hi.z).
			const Vec4f corner = m.mul(Vec4f(c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z, 1));
			for(int k = 0; k < 3; ++k)
			{
				expected_min[k] = std::min(expected_min[k], corner[k]);
				expected_max[k] = std::max(expected_max[k], corner[k]);
			}
		}
		for(int k = 0; k < 3; ++k)
		{
			EXPECT_NEAR(ob->world_bounds_min[k], expected_min[k], 1e-4f);
			EXPECT_NEAR(ob->world_bounds_max[k], expected_max[k], 1e-4f);
		}
		EXPECT_EQ(ob->world_bounds_min.w, 1.f);

		// A singular matrix has no inverse transpose, so the normal matrix is expected to be an
		// exact copy of the object's matrix.
		if(flat)
		{
			for(int i = 0; i < 16; ++i)
				EXPECT_EQ(ob->normal_matrix.e[i], m.e[i]);
			continue;
		}
		// Two tangents of a surface and its normal: the transformed normal stays perpendicular
		// to the transformed tangents.
		const Vec4f t1(r(), r(), r(), 0), t2(r(), r(), r(), 0);
		// The tangents have w = 0, so translation does not move them, and their cross product is
		// perpendicular to both before the transform.
		const Vec4f normal = crossProduct(t1, t2);
		const Vec4f n_ws = normalise(ob->normal_matrix.mul(normal));
		// Both vectors are normalised, so the tolerance limits the angle between them and does not
		// depend on the scale in the matrix.
		EXPECT_NEAR(dot(n_ws, normalise(m.mul(t1))), 0.f, 1e-3f);
		EXPECT_NEAR(dot(n_ws, normalise(m.mul(t2))), 0.f, 1e-3f);
		EXPECT_EQ(ob->normal_matrix.e[12], 0.f);
		EXPECT_EQ(ob->normal_matrix.e[15], 1.f);
	}
	// No materials: in the scene, not among the transparent objects.
	EXPECT_EQ(engine->active_scene->objects.size(), 200u);
	EXPECT_TRUE(engine->active_scene->transparent_objects.empty());
}

// Runs in stages on one engine: a table of materials and the programs they should get, a variant
// that fails to build, overlay and environment materials, and last clear(), which is checked
// against the state left by the earlier stages.
TEST(OpenGLEngineTest, MaterialsGetTheProgramTheirTexturesAndFlagsCallFor)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = makeEngine(false);
	// The default variant is built first and kept as the fallback. One table row also uses it as
	// the program a material already has.
	engine->fallback_phong_program = engine->getOrBuildPhongProgram(PhongProgramKey());
	const std::string dir = shipped_data + "/shaders/";
	const std::string prelude = engine->shader_define_prelude;
	const auto build = [&](const std::string& pair) {
		return OpenGLProgramRef(new OpenGLProgram(pair, new OpenGLShader(dir + pair + "_vert_shader.glsl", prelude, GL_VERTEX_SHADER),
			new OpenGLShader(dir + pair + "_frag_shader.glsl", prelude, GL_FRAGMENT_SHADER)));
	};
	engine->transparent_program = build("transparent");
	engine->overlay_program = build("overlay");
	engine->env_program = build("env");
	// A program that is in none of the engine's own slots, so a material holding it counts as
	// having one chosen by its owner.
	const OpenGLProgramRef owners_program = build("outline");

	// When expected is set it decides the row and expected_key is not used.
	struct Case
	{
		const char* name;
		OpenGLTextureFormat albedo_format; // Format_Depth_Float: no albedo texture
		bool lightmap, planar, transparent, vert_colours, instancing;
		OpenGLProgramRef initial;
		OpenGLProgramRef expected; // null: the phong variant of expected_key
		PhongProgramKey expected_key;
	};
	// A depth format serves as the marker for no albedo texture, since no row needs a real albedo
	// of that format.
	const OpenGLTextureFormat none = Format_Depth_Float;
	// The key arguments run in the order alpha_test, vert_colours, instance_matrices,
	// lightmapping, gen_planar_uvs. Formats with an alpha channel ask for alpha_test. Programs the
	// engine assigned before are chosen afresh when flags or textures change, while an owner's
	// program stays, even on a transparent material.
	const Case cases[] = {
		{"plain", none, false, false, false, false, false, nullptr, nullptr, PhongProgramKey()},
		{"RGBA albedo", Format_RGBA_Linear_Uint8, false, false, false, false, false, nullptr, nullptr, PhongProgramKey(true, false, false, false, false)},
		{"sRGBA albedo", Format_SRGBA_Uint8, false, false, false, false, false, nullptr, nullptr, PhongProgramKey(true, false, false, false, false)},
		{"DXT5 albedo", Format_Compressed_SRGBA_Uint8, false, false, false, false, false, nullptr, nullptr, PhongProgramKey(true, false, false, false, false)},
		{"RGB albedo", Format_RGB_Linear_Uint8, false, false, false, false, false, nullptr, nullptr, PhongProgramKey()},
		{"sRGB albedo", Format_SRGB_Uint8, false, false, false, false, false, nullptr, nullptr, PhongProgramKey()},
		{"DXT1 albedo", Format_Compressed_SRGB_Uint8, false, false, false, false, false, nullptr, nullptr, PhongProgramKey()},
		{"light map", none, true, false, false, false, false, nullptr, nullptr, PhongProgramKey(false, false, false, true, false)},
		{"planar UVs", none, false, true, false, false, false, nullptr, nullptr, PhongProgramKey(false, false, false, false, true)},
		{"vertex colours", none, false, false, false, true, false, nullptr, nullptr, PhongProgramKey(false, true, false, false, false)},
		{"instanced", none, false, false, false, false, true, nullptr, nullptr, PhongProgramKey(false, false, true, false, false)},
		{"transparent", none, false, false, true, false, false, nullptr, engine->transparent_program, PhongProgramKey()},
		{"no longer transparent", none, false, false, false, false, false, engine->transparent_program, nullptr, PhongProgramKey()},
		{"owner's program", Format_RGBA_Linear_Uint8, false, false, false, false, false, owners_program, owners_program, PhongProgramKey()},
		{"owner's program, transparent", none, false, false, true, false, false, owners_program, owners_program, PhongProgramKey()},
		{"another phong variant", Format_RGBA_Linear_Uint8, false, false, false, false, false, engine->fallback_phong_program, nullptr,
			PhongProgramKey(true, false, false, false, false)},
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		OpenGLSceneObjectRef ob = makeObject(Matrix4f::identity(), Vec4f(0, 0, 0, 1), Vec4f(1, 1, 1, 1));
		// Vertex colours and instancing are properties of the mesh, so they affect all materials
		// of the object.
		ob->mesh->vert_colours_present = c.vert_colours;
		if(c.instancing)
		{
			// One 4 by 4 float matrix takes 64 bytes. Nothing is drawn here, so its zeros do not
			// matter, only that the buffer exists.
			const float m[16] = {};
			ob->mesh->instance_matrix_buffer = new GLBuffer(m, 64, GL_ARRAY_BUFFER);
		}
		OpenGLMaterial mat;
		if(c.albedo_format != none)
			mat.albedo_texture = textureOfFormat(c.albedo_format);
		if(c.lightmap)
			mat.lightmap_texture = textureOfFormat(Format_RGB_Linear_Uint8);
		mat.gen_planar_uvs = c.planar;
		mat.transparent = c.transparent;
		mat.program = c.initial;
		// A plain material sits beside the one under test, to show that programs are chosen per
		// material.
		ob->materials = {OpenGLMaterial(), mat};
		engine->addObject(ob);

		const OpenGLProgramRef expected = c.expected ? c.expected : engine->getOrBuildPhongProgram(c.expected_key);
		EXPECT_EQ(ob->materials[1].program.getPointer(), expected.getPointer());
		// The plain material still follows the mesh flags. In the "instanced" row it gets the
		// variant with only instance_matrices set.
		EXPECT_EQ(ob->materials[0].program.getPointer(), engine->getOrBuildPhongProgram(
			PhongProgramKey(false, c.vert_colours, c.instancing, false, false)).getPointer());
		// One transparent material out of two is enough to list the object as transparent, and it
		// stays in the full set as well.
		EXPECT_EQ(engine->active_scene->transparent_objects.count(ob), c.transparent ? 1u : 0u);
		EXPECT_EQ(engine->active_scene->objects.count(ob), 1u);
	}

	// A variant that does not build: "ERROR: " and the fallback.
	TestUtils::TempDir broken("veltra_gl_engine");
	std::filesystem::create_directory(broken.path() + "/shaders");
	FileUtils::writeEntireFile(broken.path() + "/shaders/phong_frag_shader.glsl", "#version 330 core\nnot glsl\n");
	std::filesystem::copy_file(dir + "phong_vert_shader.glsl", broken.path() + "/shaders/phong_vert_shader.glsl");
	// The directory matters only for variants that are still to be built. Those already in the map
	// keep working.
	engine->data_directory = broken.path();
	OpenGLMaterial mat;
	mat.lightmap_texture = textureOfFormat(Format_RGB_Linear_Uint8); // a variant not built yet
	testing::internal::CaptureStdout();
	// Here the build error does not reach the caller: it is printed, and the material ends up with
	// the fallback so that it still has a program.
	engine->updateMaterialProgram(mat, true, true);
	const std::string printed = testing::internal::GetCapturedStdout();
	EXPECT_EQ(mat.program.getPointer(), engine->fallback_phong_program.getPointer());
	EXPECT_NE(printed.find("ERROR: Failed to compile shader " + broken.path() + "/shaders/phong_frag_shader.glsl: "), std::string::npos) << printed;
	engine->data_directory = shipped_data;

	// Clearing keeps programs and overlays, and gives the environment its default material.
	OverlayObjectRef overlay = new OverlayObject();
	EXPECT_EQ(overlay->material.albedo_colour, Colour3f(1, 1, 1));
	engine->addOverlayObject(overlay);
	EXPECT_EQ(overlay->material.program.getPointer(), engine->overlay_program.getPointer());
	OpenGLMaterial env_mat;
	env_mat.albedo_colour = Colour3f(0.1f, 0.2f, 0.3f);
	// An environment material without a program gets the engine's one, and the second call below
	// shows that a program already set is kept.
	engine->setEnvMat(env_mat);
	EXPECT_EQ(engine->active_scene->environment_object->materials[0].program.getPointer(), engine->env_program.getPointer());
	env_mat.program = owners_program;
	engine->setEnvMat(env_mat);
	EXPECT_EQ(engine->active_scene->environment_object->materials[0].program.getPointer(), owners_program.getPointer());
	EXPECT_EQ(engine->active_scene->environment_object->materials[0].albedo_colour, Colour3f(0.1f, 0.2f, 0.3f));
	// Read by rows, this sends the x axis to the y axis, as checked after clear(). Read by columns
	// it would give (0, -1, 0).
	const float rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}; // a quarter turn about z, row by row
	engine->setEnvMapTransform(rot);
	// An empty mesh is enough to see whether clear() keeps the same object.
	engine->active_scene->environment_object->mesh = new OpenGLMeshData();
	const OpenGLMeshDataRef env_mesh = engine->active_scene->environment_object->mesh;
	engine->texture_table["a.png"] = textureOfFormat(Format_SRGB_Uint8);
	const size_t num_programs = engine->phong_programs.size();

	engine->clear();
	EXPECT_TRUE(engine->active_scene->objects.empty());
	EXPECT_TRUE(engine->active_scene->transparent_objects.empty());
	EXPECT_TRUE(engine->texture_table.empty());
	EXPECT_EQ(engine->active_scene->overlays.count(overlay), 1u);
	EXPECT_EQ(engine->phong_programs.size(), num_programs);
	EXPECT_TRUE(engine->overlay_program.nonNull() && engine->transparent_program.nonNull() && engine->fallback_phong_program.nonNull());
	const OpenGLSceneObject& env = *engine->active_scene->environment_object;
	// The owner's program set above is gone, since the whole material is replaced, while the mesh
	// and the transform remain.
	EXPECT_TRUE(env.materials[0].program.isNull());
	EXPECT_EQ(env.materials[0].albedo_colour, Colour3f(0.85f, 0.85f, 0.85f));
	EXPECT_EQ(env.mesh.getPointer(), env_mesh.getPointer());
	EXPECT_EQ(env.object_to_world.mul(Vec4f(1, 0, 0, 0)), Vec4f(0, 1, 0, 0));
	// The inverse transpose of a rotation is the rotation itself, so normals turn exactly as
	// directions do.
	EXPECT_EQ(env.normal_matrix.mul(Vec4f(1, 0, 0, 0)), Vec4f(0, 1, 0, 0));
}

// Selection and scene membership are separate sets, and removing an object must update both, or
// the selection would go on holding an object that has left the scene.
TEST(OpenGLEngineTest, RemovingASelectedObjectDeselectsIt)
{
	OpenGLEngineRef engine = makeEngine(false);
	OpenGLSceneObjectRef a = makeObject(Matrix4f::identity(), Vec4f(0, 0, 0, 1), Vec4f(1, 1, 1, 1));
	OpenGLSceneObjectRef b = makeObject(Matrix4f::identity(), Vec4f(0, 0, 0, 1), Vec4f(1, 1, 1, 1));
	engine->addObject(a);
	engine->addObject(b);
	engine->addObject(a); // twice: no effect on the set
	EXPECT_EQ(engine->active_scene->objects.size(), 2u);
	engine->selectObject(a);
	engine->selectObject(b);
	engine->deselectObject(b);
	// Only a is left selected here, so an empty selection after the next call can come only from
	// the removal.
	EXPECT_EQ(engine->selection.size(), 1u);
	engine->removeObject(a);
	EXPECT_TRUE(engine->selection.empty());
	EXPECT_EQ(engine->active_scene->objects.count(a), 0u);
	EXPECT_EQ(engine->active_scene->objects.count(b), 1u);
	engine->removeObject(a); // absent: ignored
	// Selected again so that clear() has a selection to empty.
	engine->selectObject(b);
	engine->clear();
	EXPECT_TRUE(engine->selection.empty());
}
