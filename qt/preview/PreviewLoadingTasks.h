#pragma once

#include "core/Reference.h"
#include "core/Task.h"
#include "core/ThreadMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veltra { class SceneNodeMesh; }
class Map2D;
class OpenGLEngine;
class OpenGLMeshData;
class OpenGLTextureData;
class TextureServer;
class VeltraGlWidget;

// The OpenGL preview's background loading: workers turn meshes into vertex and index data and
// read and shrink textures, then post what they made to the widget's queue. Workers touch no GL
// and none of the widget's maps. Each task and message carries the load generation of the scene
// it was made for, so the widget can drop what a previous scene left behind.

// Posted by LoadGLModelTask in every case; mesh_data is null when building failed.
class GLModelLoadedThreadMessage : public ThreadMessage
{
public:
	GLModelLoadedThreadMessage();
	~GLModelLoadedThreadMessage() override;
	const std::string debugName() const override { return "GLModelLoadedThreadMessage"; }

	Reference<Veltra::SceneNodeMesh> mesh_node;
	Reference<OpenGLMeshData> mesh_data;
	uint64_t load_generation = 0;
};

// Posted by LoadTextureTask in every case; succeeded is false until the task finished without
// an error.
class TextureLoadedThreadMessage : public ThreadMessage
{
public:
	TextureLoadedThreadMessage();
	~TextureLoadedThreadMessage() override;
	const std::string debugName() const override { return "TextureLoadedThreadMessage"; }

	std::string path;
	std::vector<float> float_data; // RGB triples row by row; floating-point environment maps only
	Reference<OpenGLTextureData> texture_data; // prepared 8-bit data
	uint64_t width = 0;
	uint64_t height = 0; // after shrinking
	bool is_env_map = false;
	bool succeeded = false;
	uint64_t load_generation = 0;
};

class LoadGLModelTask : public Veltra::Task
{
public:
	LoadGLModelTask(const Reference<Veltra::SceneNodeMesh>& mesh_node, VeltraGlWidget* widget, uint64_t load_generation);
	~LoadGLModelTask() override;

	void run(size_t thread_index) override;

	Reference<Veltra::SceneNodeMesh> mesh_node;
	Reference<OpenGLMeshData> mesh_data;
	VeltraGlWidget* widget; // not owned
	uint64_t load_generation;
};

class LoadTextureTask : public Veltra::Task
{
public:
	LoadTextureTask(const std::string& base_dir, const std::string& path, bool is_env_map, int max_tex_res,
		TextureServer* texture_server, VeltraGlWidget* widget, uint64_t load_generation);

	void run(size_t thread_index) override;

	std::string base_dir; // the program directory
	std::string path;     // canonical
	bool is_env_map;
	int max_tex_res;
	TextureServer* texture_server; // not owned
	VeltraGlWidget* widget;        // not owned
	uint64_t load_generation;
};

// Fills the message's size and data from an image, as LoadTextureTask does after loading it:
// 8-bit RGB images within the limit pass through, others are resampled to at most the limit
// on their longer side (environment maps at least 2048); floating-point environment maps
// become float RGB scaled to a mean green of 5e9, everything else prepared 8-bit data.
// Throws Veltra::Exception.
void prepareLoadedTexture(const Reference<Map2D>& map, int max_tex_res, bool is_env_map, OpenGLEngine& engine,
	TextureLoadedThreadMessage& message);
