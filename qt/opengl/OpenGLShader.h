#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"

#include <cstdint>
#include <string>

// One compiled GLSL shader. GL thread only (plain reference count).
class OpenGLShader : public RefCounted
{
public:
	// Reads the file, puts prelude right after its first line (the version directive) and
	// compiles it as shader_type (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER). Throws
	// Veltra::Exception when the file cannot be read, has no newline, or does not compile.
	OpenGLShader(const std::string& path, const std::string& prelude, uint32_t shader_type);
	~OpenGLShader() override;
	OpenGLShader(const OpenGLShader&) = delete;
	OpenGLShader& operator=(const OpenGLShader&) = delete;

	uint32_t gl_shader_name = 0;
};

typedef Reference<OpenGLShader> OpenGLShaderRef;

// The shader's info log; empty when there is none.
std::string readShaderInfoLog(uint32_t shader);

// The program's info log; empty when there is none.
std::string readProgramInfoLog(uint32_t program);

// True when the log holds anything but spaces, tabs and line ends (worth printing).
bool shaderLogHasText(const std::string& log);
