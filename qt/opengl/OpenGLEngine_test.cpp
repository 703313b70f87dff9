#include "qt/opengl/OpenGLEngine.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/testsupport/GLTestContext.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{

const std::string shipped_data = std::string(VELTRA_SOURCE_DIR) + "/data";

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

TEST(OpenGLEngineTest, DefinePreludeCarriesTheShadowSettings)
{
	EXPECT_EQ(OpenGLEngine::makeShaderDefinePrelude(false),
		"#define SHADOW_MAPPING 0\n#define NUM_DEPTH_TEXTURES 0\n#define NUM_DYNAMIC_DEPTH_TEXTURES 0\n"
		"#define NUM_STATIC_DEPTH_TEXTURES 0\n#define DEPTH_TEXTURE_SCALE_MULT 1.0\n");
	EXPECT_EQ(OpenGLEngine::makeShaderDefinePrelude(true),
		"#define SHADOW_MAPPING 1\n#define NUM_DEPTH_TEXTURES 5\n#define NUM_DYNAMIC_DEPTH_TEXTURES 2\n"
		"#define NUM_STATIC_DEPTH_TEXTURES 3\n#define DEPTH_TEXTURE_SCALE_MULT 6\n");
}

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
			names.insert(program->gl_program_name);

			// The uniforms the drawing sets are live in every variant.
			const PhongUniformLocations& u = program->phong_uniforms;
			for(const int loc : {u.diffuse_colour_location, u.have_shading_normals_location, u.have_texture_location,
					u.diffuse_tex_location, u.cosine_env_tex_location, u.specular_env_tex_location, u.texture_matrix_location,
					u.sundir_cs_location, u.roughness_location, u.fresnel_scale_location, u.metallic_frac_location,
					u.campos_ws_location})
				EXPECT_NE(loc, -1);
			EXPECT_NE(program->model_matrix_location, -1);
			EXPECT_NE(program->view_matrix_location, -1);
			EXPECT_NE(program->proj_matrix_location, -1);
			EXPECT_NE(program->normal_matrix_location, -1);
			EXPECT_EQ(u.lightmap_tex_location != -1, key.lightmapping);
			EXPECT_EQ(u.dynamic_depth_tex_location != -1, shadows);
			EXPECT_EQ(u.static_depth_tex_location != -1, shadows);
			EXPECT_EQ(u.shadow_texture_matrix_location != -1, shadows);

			// Asked again: the same object.
			EXPECT_EQ(engine->getOrBuildPhongProgram(key).getPointer(), program.getPointer());
		}
		EXPECT_EQ(names.size(), 32u);
		EXPECT_EQ(engine->phong_programs.size(), 32u);
	}
}

// The other programs the engine builds from the shipped shader pairs: they link under both
// preludes and use the uniform names the drawing sets.
TEST(OpenGLEngineTest, ShippedShaderPairsLinkAndUseTheirUniforms)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	struct Case { const char* pair; const char* extra_prelude; std::vector<const char*> uniforms; };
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
	EXPECT_EQ(error.rfind("Failed to compile shader " + frag + ": ", 0), 0u) << error;
	ASSERT_EQ(engine->phong_programs.count(key), 1u);
	EXPECT_TRUE(engine->phong_programs[key].program.isNull());

	std::filesystem::copy_file(shipped_data + "/shaders/phong_frag_shader.glsl", frag, std::filesystem::copy_options::overwrite_existing);
	OpenGLProgramRef program = engine->getOrBuildPhongProgram(key);
	ASSERT_TRUE(program.nonNull());
	EXPECT_EQ(engine->phong_programs[key].program.getPointer(), program.getPointer());
}
