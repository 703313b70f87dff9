#include "qt/opengl/OpenGLEngine.h"

#include "qt/opengl/GLEntryPoints.h"

OpenGLEngine::OpenGLEngine(const OpenGLEngineSettings& settings_)
	: settings(settings_)
{}

OpenGLEngine::~OpenGLEngine() {}

std::string OpenGLEngine::makeShaderDefinePrelude(bool shadow_mapping)
{
	if(shadow_mapping)
		return "#define SHADOW_MAPPING 1\n"
			"#define NUM_DEPTH_TEXTURES 5\n"
			"#define NUM_DYNAMIC_DEPTH_TEXTURES 2\n"
			"#define NUM_STATIC_DEPTH_TEXTURES 3\n"
			"#define DEPTH_TEXTURE_SCALE_MULT 6\n";
	return "#define SHADOW_MAPPING 0\n"
		"#define NUM_DEPTH_TEXTURES 0\n"
		"#define NUM_DYNAMIC_DEPTH_TEXTURES 0\n"
		"#define NUM_STATIC_DEPTH_TEXTURES 0\n"
		"#define DEPTH_TEXTURE_SCALE_MULT 1.0\n";
}

OpenGLProgramRef OpenGLEngine::getOrBuildPhongProgram(const PhongProgramKey& key)
{
	PhongProgramEntry& entry = phong_programs[key];
	if(entry.program)
		return entry.program;

	const auto flag = [](bool b) { return b ? "1\n" : "0\n"; };
	const std::string prelude = shader_define_prelude +
		"#define ALPHA_TEST " + flag(key.alpha_test) +
		"#define VERT_COLOURS " + flag(key.vert_colours) +
		"#define INSTANCE_MATRICES " + flag(key.instance_matrices) +
		"#define LIGHTMAPPING " + flag(key.lightmapping) +
		"#define GENERATE_PLANAR_UVS " + flag(key.gen_planar_uvs);

	const std::string dir = shadersDirectory();
	OpenGLShaderRef fragment_shader = new OpenGLShader(dir + "/phong_frag_shader.glsl", prelude, GL_FRAGMENT_SHADER);
	OpenGLShaderRef vertex_shader = new OpenGLShader(dir + "/phong_vert_shader.glsl", prelude, GL_VERTEX_SHADER);
	OpenGLProgramRef program = new OpenGLProgram("phong", vertex_shader, fragment_shader);
	program->built_as_phong_variant = true;
	program->sets_phong_uniforms = true;
	lookUpPhongUniformLocations(*program, settings.shadows_enabled, program->phong_uniforms);
	entry.program = program;
	return program;
}
