/*
 * Exercises compiling a shader from a file, linking a program and ordering phong keys against a
 * real GL context. Each GL test writes its GLSL sources into a temporary directory, builds shaders
 * from those paths and then either asks GL about the resulting object names or inspects the
 * failure. Failures go through run, which turns an exception and the console output into plain
 * strings, so the message and the printed log can be compared with each other.
 */
#include "qt/opengl/OpenGLProgram.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/testsupport/GLTestContext.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

const char* const simple_vertex = "#version 330 core\nin vec3 position_in;\nvoid main() { gl_Position = vec4(position_in, 1.0); }\n";
const char* const simple_fragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// Both strings are filled on success as well as on failure, so a test can also check that a good
// build left no error.
struct Outcome
{
	std::string error; // empty when built
	std::string printed;
};

// Calls f with stdout captured. The capture is closed after the catch, so text printed before a
// throw is kept. f may throw only Veltra::Exception, since any other type would leave before the
// capture ends, and it must not capture stdout itself because gtest allows one capture at a time.
template <class F>
Outcome run(F f)
{
	Outcome o;
	testing::internal::CaptureStdout();
	try
	{
		f();
	}
	catch(Veltra::Exception& e)
	{
		o.error = e.what();
	}
	o.printed = testing::internal::GetCapturedStdout();
	return o;
}

// compare clips the range to the length of s, so a string shorter than the prefix gives false:
// "ab" does not start with "abc".
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

} // namespace

TEST(OpenGLProgramTest, LogsOfWhiteSpaceOnlyAreNotWorthPrinting)
{
	for(const char* blank : {"", "\n", " \t\r\n\n  "})
		EXPECT_FALSE(shaderLogHasText(blank)) << '"' << blank << '"';
	// The second sample begins with a newline, so looking at the first character alone would not
	// be enough.
	for(const char* text : {"x", "\n warning: y\n", "0:1(1): error"})
		EXPECT_TRUE(shaderLogHasText(text)) << text;
}

// Shader files and what compiling them gives: built or the exact message.
TEST(OpenGLProgramTest, ShaderFilesGiveTheirOutcomes)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	TestUtils::TempDir dir("veltra_gl_shaders");
	const std::string needs_prelude = "#version 330 core\nvoid main() { gl_Position = vec4(FROM_PRELUDE); }\n";

	struct Case
	{
		const char* name;
		std::optional<std::string> contents; // none: no file
		std::string prelude;
		std::string expected_error;          // empty: compiles; a trailing '*' compares the start only
	};
	const Case cases[] = {
		{"prelude_after_line_1", needs_prelude, "#define FROM_PRELUDE 0.5\n", ""},
		{"prelude_missing", needs_prelude, "", "Failed to compile shader $: *"},
		// The last line has no newline but closes main: it must reach the compiler.
		{"no_final_newline", std::string("#version 330 core\nvoid main() {\ngl_Position = vec4(0.0);\n}"), "", ""},
		{"version_line_only", std::string("#version 330 core\n"), "void main() { gl_Position = vec4(0.0); }\n", ""},
		{"no_newline", std::string("#version 330 core"), "", "Shader source must have at least one newline."},
		{"empty", std::string(""), "", "Shader source must have at least one newline."},
		{"crlf", std::string("#version 330 core\r\nvoid main() {\r\ngl_Position = vec4(FROM_PRELUDE);\r\n}\r\n"), "#define FROM_PRELUDE 1.0\n", ""},
		{"unreadable", std::nullopt, "", "Could not open '$' for reading: *"},
		{"compile_error", std::string("#version 330 core\nvoid main() { gl_Position = undeclared_thing; }\n"), "", "Failed to compile shader $: *"},
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string path = dir.path() + "/" + c.name + ".glsl";
		if(c.contents)
			FileUtils::writeEntireFile(path, *c.contents);
		OpenGLShaderRef shader;
		// If the constructor throws, the assignment never happens and shader stays null.
		const Outcome o = run([&] { shader = new OpenGLShader(path, c.prelude, GL_VERTEX_SHADER); });

		std::string expected = c.expected_error;
		// The path is known only at run time, so '$' holds its place. Messages without a '$' are
		// compared as they stand.
		const size_t dollar = expected.find('$');
		if(dollar != std::string::npos)
			expected.replace(dollar, 1, path);
		if(expected.empty())
		{
			EXPECT_EQ(o.error, "");
			ASSERT_TRUE(shader.nonNull());
			GLint status = 0;
			glGetShaderiv(shader->gl_shader_name, GL_COMPILE_STATUS, &status);
			EXPECT_EQ(status, GL_TRUE);
		}
		else if(expected.back() == '*')
		{
			// With the star gone, expected is the exact prefix of the message. The console check
			// below relies on this when it cuts the log out of the error by length.
			expected.pop_back();
			EXPECT_TRUE(startsWith(o.error, expected)) << o.error;
			EXPECT_GT(o.error.size(), expected.size()) << "no detail after the prefix";
		}
		else
			EXPECT_EQ(o.error, expected);

		if(std::string(c.name) == "compile_error" || std::string(c.name) == "prelude_missing")
		{
			// The log goes to the console as well as into the message.
			const std::string log = o.error.substr(expected.size());
			EXPECT_EQ(o.printed, "shader log for " + path + ":\n" + log + "\n");
		}
	}
}

// All five attributes and the declared uniforms feed the vertex shader's outputs. GL reports -1
// for a name that is not active, so an input left out of the calculation could fail here even with
// correct binding.
TEST(OpenGLProgramTest, LinkedProgramHasTheFixedAttributeLocations)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	TestUtils::TempDir dir("veltra_gl_shaders");
	// Declared in an order unlike their locations, so that only the binding explains them.
	FileUtils::writeEntireFile(dir.path() + "/v.glsl",
		"#version 330 core\n"
		"in vec2 lightmap_coords_in;\nin vec3 vert_colours_in;\nin vec2 texture_coords_0_in;\nin vec3 normal_in;\nin vec3 position_in;\n"
		"uniform mat4 model_matrix;\nuniform mat4 proj_matrix;\nuniform float time;\n"
		"out vec3 x;\n"
		"void main() { x = normal_in + vert_colours_in + vec3(texture_coords_0_in + lightmap_coords_in, time);\n"
		"  gl_Position = proj_matrix * model_matrix * vec4(position_in, 1.0); }\n");
	FileUtils::writeEntireFile(dir.path() + "/f.glsl",
		"#version 330 core\nin vec3 x;\nuniform vec4 colour;\nout vec4 c;\nvoid main() { c = vec4(x, 1.0) * colour; }\n");

	OpenGLShaderRef fs = new OpenGLShader(dir.path() + "/f.glsl", "", GL_FRAGMENT_SHADER);
	OpenGLShaderRef vs = new OpenGLShader(dir.path() + "/v.glsl", "", GL_VERTEX_SHADER);
	OpenGLProgramRef program = new OpenGLProgram("locations", vs, fs);

	const char* const names[] = {"position_in", "normal_in", "texture_coords_0_in", "vert_colours_in", "lightmap_coords_in"};
	for(int i = 0; i < 5; ++i)
		EXPECT_EQ(glGetAttribLocation(program->gl_program_name, names[i]), i) << names[i];

	EXPECT_NE(program->model_matrix_location, -1);
	EXPECT_NE(program->proj_matrix_location, -1);
	EXPECT_NE(program->time_location, -1);
	EXPECT_NE(program->colour_location, -1);
	// These names do not occur in either shader, so their lookups must leave -1.
	EXPECT_EQ(program->view_matrix_location, -1);
	EXPECT_EQ(program->normal_matrix_location, -1);
	EXPECT_EQ(program->albedo_texture_location, -1);
	EXPECT_EQ(program->getUniformLocation("colour"), program->colour_location);
	EXPECT_FALSE(program->built_as_phong_variant);
	EXPECT_FALSE(program->sets_phong_uniforms);
	EXPECT_EQ(program->program_name, "locations");

	// The program holds its shaders; the last release deletes the program and then them.
	const GLuint program_name = program->gl_program_name, vs_name = vs->gl_shader_name;
	// The GL names were copied into plain integers first because the objects that held them are
	// gone by the final checks. After these two releases the shaders live on only through the
	// program.
	vs = OpenGLShaderRef();
	fs = OpenGLShaderRef();
	EXPECT_TRUE(glIsShader(vs_name));
	program = OpenGLProgramRef();
	EXPECT_FALSE(glIsProgram(program_name));
	EXPECT_FALSE(glIsShader(vs_name));
}

// A null fragment shader must be skipped when attaching, hence the count of 1. Such a program can
// still fill a depth buffer, as that needs no colour output.
TEST(OpenGLProgramTest, VertexShaderAloneLinks)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	TestUtils::TempDir dir("veltra_gl_shaders");
	FileUtils::writeEntireFile(dir.path() + "/v.glsl", simple_vertex);
	OpenGLShaderRef vs = new OpenGLShader(dir.path() + "/v.glsl", "", GL_VERTEX_SHADER);
	OpenGLProgramRef program = new OpenGLProgram("depth only", vs, OpenGLShaderRef());
	GLint attached = 0, linked = 0;
	glGetProgramiv(program->gl_program_name, GL_ATTACHED_SHADERS, &attached);
	glGetProgramiv(program->gl_program_name, GL_LINK_STATUS, &linked);
	EXPECT_EQ(attached, 1);
	EXPECT_EQ(linked, GL_TRUE);
}

TEST(OpenGLProgramTest, LinkErrorNamesTheProgramAndPrintsTheLog)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	TestUtils::TempDir dir("veltra_gl_shaders");
	FileUtils::writeEntireFile(dir.path() + "/v.glsl", simple_vertex);
	// Declared but never defined: compiles, does not link.
	FileUtils::writeEntireFile(dir.path() + "/f.glsl",
		"#version 330 core\nvec4 missing();\nout vec4 c;\nvoid main() { c = missing(); }\n");
	OpenGLShaderRef vs = new OpenGLShader(dir.path() + "/v.glsl", "", GL_VERTEX_SHADER);
	OpenGLShaderRef fs = new OpenGLShader(dir.path() + "/f.glsl", "", GL_FRAGMENT_SHADER);
	const Outcome o = run([&] { OpenGLProgramRef p = new OpenGLProgram("broken", vs, fs); });
	const std::string prefix = "Failed to link shader program 'broken': ";
	// This has to hold before the log is cut off by the prefix length; otherwise the checks below
	// would compare an arbitrary piece of the message.
	ASSERT_TRUE(startsWith(o.error, prefix)) << o.error;
	const std::string log = o.error.substr(prefix.size());
	EXPECT_TRUE(shaderLogHasText(log));
	EXPECT_EQ(o.printed, "shader program 'broken' log:\n" + log + "\n");
}

// The last flag alone gives 16 and the other four together 1 + 2 + 4 + 8 = 15, so a sorts before
// b. Comparing the flags one by one from alpha_test would give the opposite order.
TEST(OpenGLProgramTest, PhongKeysOrderByTheirFlagBits)
{
	PhongProgramKey a, b;
	b.gen_planar_uvs = true;
	EXPECT_EQ(b.bits(), 16);
	a.alpha_test = a.vert_colours = a.instance_matrices = a.lightmapping = true;
	EXPECT_EQ(a.bits(), 15);
	EXPECT_TRUE(a < b);
	EXPECT_FALSE(b < a);
	EXPECT_FALSE(a == b);
}
