#pragma once

#include "qt/opengl/OpenGLMeshData.h"
#include "qt/opengl/OpenGLProgram.h"

#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <map>
#include <string>

namespace Veltra { class Mesh; }

struct OpenGLEngineSettings
{
	bool shadows_enabled = false;
	bool texture_compression_enabled = false;
};

// A cached phong variant; the program stays null until a build succeeds.
struct PhongProgramEntry
{
	OpenGLProgramRef program;
};

// The realtime OpenGL renderer of the view. GL work happens on the thread that owns the context.
class OpenGLEngine : public ThreadSafeRefCounted
{
public:
	explicit OpenGLEngine(const OpenGLEngineSettings& settings);
	~OpenGLEngine() override;

	// The five define lines every shader gets after its version line.
	static std::string makeShaderDefinePrelude(bool shadow_mapping);

	// The phong variant for key: the cached one, or built now from the shaders directory's phong
	// files and cached. A failed build throws Veltra::Exception and leaves nothing cached, so the
	// next request tries again.
	OpenGLProgramRef getOrBuildPhongProgram(const PhongProgramKey& key);

	// Converts a finished SDK mesh into vertex and index data, batches, layout and bounds, with
	// no GL object; safe on any thread. Throws Veltra::Exception "Mesh empty.",
	// "vert index out of bounds" or "UV index out of bounds".
	static OpenGLMeshDataRef buildMeshData(const Veltra::Mesh& mesh);

	// GL thread: makes the buffers and the vertex array, then frees the CPU copies.
	static void uploadMeshData(OpenGLMeshData& mesh_data);

	std::string shadersDirectory() const { return data_directory + "/shaders"; }

	OpenGLEngineSettings settings;
	std::string data_directory;
	std::string shader_define_prelude;
	bool anisotropy_enabled = false;
	float max_texture_anisotropy = 0;

	std::map<PhongProgramKey, PhongProgramEntry> phong_programs;
	OpenGLProgramRef fallback_phong_program;
};

typedef Reference<OpenGLEngine> OpenGLEngineRef;
