/*
 * Builds one GL shader object from a file and reads the info logs of shaders and programs. The
 * constructor takes the name from GL first, then reads, splices, uploads and compiles, so the work
 * after the name exists runs under a handler that gives it back. The log helpers are free
 * functions taking plain GL names.
 */
#include "qt/opengl/OpenGLShader.h"

#include "qt/opengl/GLEntryPoints.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"

#include <vector>

namespace
{

// Shaders and programs keep their logs alike; only the two query functions differ.
std::string readInfoLog(GLuint name, PFNGLGETSHADERIVPROC get_iv, PFNGLGETSHADERINFOLOGPROC get_log)
{
	GLint length = 0;
	get_iv(name, GL_INFO_LOG_LENGTH, &length);
	// The reported length counts the terminating zero, so a log of "ok" reports 3 and ends as 2
	// characters. Zero means no log, and returning here keeps length - 1 from going negative.
	if(length <= 0)
		return std::string();
	std::string log((size_t)length, '\0');
	GLsizei written = 0;
	get_log(name, length, &written, log.data());
	log.resize((size_t)length - 1); // less the terminating zero
	return log;
}

} // namespace

std::string readShaderInfoLog(uint32_t shader)
{
	return readInfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
}

std::string readProgramInfoLog(uint32_t program)
{
	return readInfoLog(program, glGetProgramiv, glGetProgramInfoLog);
}

bool shaderLogHasText(const std::string& log)
{
	return log.find_first_not_of(" \t\n\r") != std::string::npos;
}

OpenGLShader::OpenGLShader(const std::string& path, const std::string& prelude, uint32_t shader_type)
{
	gl_shader_name = glCreateShader(shader_type);
	if(gl_shader_name == 0)
		throw Veltra::Exception("Failed to create OpenGL shader.");

	// A constructor that throws never runs its destructor, so the catch below must delete the
	// shader name itself.
	try
	{
		std::string text;
		try
		{
			text = FileUtils::readTextFile(path);
		}
		catch(Veltra::Exception& e)
		{
			throw Veltra::Exception(e.what());
		}

		// The prelude goes in after this newline. It should end with a newline of its own, or its
		// last line joins the shader's second line.
		const size_t first_newline = text.find('\n');
		if(first_newline == std::string::npos)
			throw Veltra::Exception("Shader source must have at least one newline.");

		// The prelude's defines must follow the version directive, which has to come first.
		const std::string source = text.substr(0, first_newline + 1) + prelude + text.substr(first_newline + 1);

		// Handed over line by line, each with its length; a last line without a newline too.
		std::vector<const GLchar*> lines;
		std::vector<GLint> lengths;
		// The pointers refer into source, which must stay unchanged until glShaderSource has
		// copied the text. "a\nb" gives lengths 2 and 1.
		for(size_t start = 0; start < source.size();)
		{
			const size_t newline = source.find('\n', start);
			const size_t end = newline == std::string::npos ? source.size() : newline + 1;
			lines.push_back(source.data() + start);
			lengths.push_back((GLint)(end - start));
			start = end;
		}
		glShaderSource(gl_shader_name, (GLsizei)lines.size(), lines.data(), lengths.data());
		glCompileShader(gl_shader_name);

		// Read before the status check, so warnings from a successful compile are printed too.
		const std::string log = readShaderInfoLog(gl_shader_name);
		if(shaderLogHasText(log))
			conPrint("shader log for " + path + ":\n" + log);

		GLint status = GL_FALSE;
		glGetShaderiv(gl_shader_name, GL_COMPILE_STATUS, &status);
		if(status == GL_FALSE)
			throw Veltra::Exception("Failed to compile shader " + path + ": " + log);
	}
	catch(...)
	{
		glDeleteShader(gl_shader_name);
		throw;
	}
}

OpenGLShader::~OpenGLShader()
{
	// GL puts off the deletion while the shader is still attached to a program.
	glDeleteShader(gl_shader_name);
}
