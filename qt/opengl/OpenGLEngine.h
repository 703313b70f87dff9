#pragma once

#include "qt/opengl/OpenGLMeshData.h"
#include "qt/opengl/OpenGLProgram.h"
#include "qt/opengl/OpenGLScene.h"
#include "qt/opengl/OpenGLTextureData.h"
#include "qt/opengl/FrameBuffer.h"
#include "qt/opengl/ShadowMapping.h"

#include "core/Mutex.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <map>
#include <memory>
#include <unordered_set>
#include <string>
#include <vector>

namespace Veltra { class Mesh; class TaskManager; }
class Map2D;
class TextureServer;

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

// The realtime OpenGL renderer of the view. GL work happens on the thread that owns the context;
// construction makes no GL call. The owner makes the context current before releasing the last
// reference, since GL names are deleted as their last holders go.
class alignas(16) OpenGLEngine : public ThreadSafeRefCounted
{
public:
	explicit OpenGLEngine(const OpenGLEngineSettings& settings);
	~OpenGLEngine() override;

	// Once, on the GL thread with the context current: loads the GL entry points, notes the
	// texture extensions, makes the built-in meshes, every program the engine owns, the shadow
	// and outline targets and the sky maps. Sets initialised_ok, or init_error_message (also
	// printed) on the first failure; what was built before it stays.
	void initialise(const std::string& data_dir, TextureServer* texture_server);

	// Draws one frame into the current context's framebuffer 0: shadow maps, environment,
	// opaque objects, wireframes, transparent objects, the selection outline and overlays.
	// Does nothing before a successful initialise. Leaves framebuffer 0, no program, no vertex
	// array, depth writes on, blending and culling off, fill mode and GL_LESS.
	void draw();

	// The eye-space distance of the depth at pixel (x, y) of the read framebuffer, GL window
	// coordinates, for the main perspective projection.
	float getLinearDepthAtPixel(unsigned int x, unsigned int y);

	// Draws index_count indices from byte_offset of the bound mesh with the program, counting
	// the call; a null program counts without drawing.
	void drawMeshRange(const OpenGLSceneObject& object, const Matrix4f& view_matrix, const Matrix4f& proj_matrix,
		const OpenGLMaterial& material, const OpenGLProgramRef& program, const OpenGLMeshData& mesh_data, uint32_t byte_offset,
		uint32_t index_count);
	void bindPhongUniforms(const OpenGLMaterial& material, const OpenGLMeshData& mesh_data, const PhongUniformLocations& locations);
	// Resets depth to far over the current viewport rectangle between corners (0,0) and (1,1).
	void drawFullViewportQuad(float x0, float y0, float x1, float y1);
	// (Re)makes the two outline textures at the viewport size (at least 16 x 16).
	void resizeOutlineTargets();

	// Sets the texture extension flags from the driver's extension names, each matched whole;
	// anisotropic filtering is enabled only when the driver lists it.
	void noteTextureExtensions(const std::vector<std::string>& extension_names);

	// Objects: object_to_world, mesh (uploaded) and materials set. Computes the normal matrix and
	// world bounds, adds the object to the active scene and chooses its materials' programs.
	void addObject(const OpenGLSceneObjectRef& object);
	// The normal matrix and world bounds from object_to_world and the mesh's bounds.
	static void updateTransformDependents(OpenGLSceneObject& object);
	// Takes the object out of the active scene and the selection; absent entries are ignored.
	void removeObject(const OpenGLSceneObjectRef& object);
	void selectObject(const OpenGLSceneObjectRef& object);
	void deselectObject(const OpenGLSceneObjectRef& object);
	// Adds the overlay to the active scene; it is drawn with the overlay program.
	void addOverlayObject(const OverlayObjectRef& overlay);

	// Chooses the material's program: the transparent program, or the phong variant its textures
	// and flags call for. A program the owner set by other means is kept.
	void updateMaterialProgram(OpenGLMaterial& material, bool use_vert_colours, bool uses_instancing);
	// The phong variant, or fallback_phong_program (with "ERROR: " and the message printed) when
	// it does not build.
	OpenGLProgramRef getPhongProgramOrFallback(const PhongProgramKey& key);

	// The environment's first material becomes a copy of material; without a program it gets
	// env_program.
	void setEnvMat(const OpenGLMaterial& material);
	// The environment's rotation, 9 floats row by row.
	void setEnvMapTransform(const float* rotation_rows);

	// Prepares an 8-bit image for upload on any thread (no GL): grey expanded to RGB or RGBA,
	// and, when compressing, the whole DXT mip chain. use_task_manager spreads large levels over
	// the engine's compression threads, which run at the lowest priority.
	OpenGLTextureDataRef makeTextureData(const ImageMapUInt8Ref& image, bool use_task_manager);

	// The texture recorded for path, or the prepared data uploaded (trilinear) and recorded.
	OpenGLTextureRef textureForPreparedData(const std::string& path, OpenGLTextureDataRef data);

	// The texture recorded for path, or one made from the image and recorded: 8-bit images go
	// through prepared data (compressed when the driver allows), float and half images must have
	// 3 channels, compressed images must be BPTC float. Throws Veltra::Exception, recording
	// nothing, for other images.
	OpenGLTextureRef textureForImage(const std::string& path, const Reference<Map2D>& image, int filtering);

	// A material's texture: the recorded one, the prepared data uploaded, or a float image the
	// texture server already holds; null when not available yet (8-bit images arrive through
	// the background loading).
	OpenGLTextureRef lookupTexture(const std::string& path);

	// Clears every scene, the selection, the texture table and the prepared textures. Programs,
	// built-in meshes and overlays stay.
	void clear();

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
	bool initialised_ok = false;
	std::string init_error_message;
	std::string data_directory;
	TextureServer* shared_texture_server = nullptr; // not owned
	std::string shader_define_prelude;
	bool anisotropy_enabled = false;
	float max_texture_anisotropy = 0;

	std::map<PhongProgramKey, PhongProgramEntry> phong_programs;
	OpenGLProgramRef fallback_phong_program;
	OpenGLProgramRef transparent_program;
	OpenGLProgramRef env_program;
	OpenGLProgramRef overlay_program;
	OpenGLProgramRef outline_program;
	OpenGLProgramRef edge_extract_program;

	std::unordered_set<OpenGLSceneRef, ReferenceHash> scenes;
	OpenGLSceneRef active_scene;
	std::unordered_set<OpenGLSceneObjectRef, ReferenceHash> selection;
	std::map<std::string, OpenGLTextureRef> texture_table; // by path; GL thread
	PreparedTextureTableRef prepared_textures;
	OpenGLMeshDataRef builtin_line_mesh;
	OpenGLMeshDataRef builtin_sphere_mesh;
	OpenGLMeshDataRef builtin_cube_mesh;
	OpenGLMeshDataRef builtin_quad_mesh;

	// Uniform locations of the engine's own programs.
	int transparent_colour_location = -1;
	int transparent_have_shading_normals_location = -1;
	int transparent_sundir_cs_location = -1;
	int transparent_specular_env_tex_location = -1;
	int transparent_campos_ws_location = -1;
	int env_diffuse_colour_location = -1;
	int env_have_texture_location = -1;
	int env_diffuse_tex_location = -1;
	int env_texture_matrix_location = -1;
	int env_sundir_cs_location = -1;
	int overlay_diffuse_colour_location = -1;
	int overlay_have_texture_location = -1;
	int overlay_diffuse_tex_location = -1;
	int overlay_texture_matrix_location = -1;
	int edge_extract_tex_location = -1;
	int edge_extract_col_location = -1;
	int depth_proj_view_model_matrix_location = -1;
	int depth_diffuse_tex_location = -1; // of the alpha-tested depth program
	int depth_texture_matrix_location = -1;
	int depth_alpha_proj_view_model_matrix_location = -1;

	OpenGLMaterial depth_pass_material;
	OpenGLMaterial alpha_tested_depth_pass_material;
	ShadowMappingRef shadow_maps; // with shadow mapping only
	OverlayObjectRef far_quad_overlay; // with shadow mapping only

	FrameBufferRef outline_fill_framebuffer;
	FrameBufferRef outline_edges_framebuffer;
	OpenGLMaterial outline_fill_material;
	OpenGLMaterial outline_edges_material;
	OpenGLMeshDataRef outline_composite_mesh;

	OpenGLTextureRef diffuse_sky_cube_map;   // cosine-convolved sky, faces +X, -X, +Y, -Y, +Z, -Z
	OpenGLTextureRef specular_sky_texture;   // latitude-longitude sky for reflections

	bool has_srgb_texture_ext = false;
	bool has_s3tc_texture_ext = false;
	std::unique_ptr<Veltra::TaskManager> compression_task_manager; // made on first need
	Mutex compression_task_manager_mutex;

	Vec4f sun_direction_eye;
	uint64_t draw_calls = 0;
	uint64_t indices_drawn = 0;
	Plane shadow_volume_planes[6];
	int outline_texture_width = 0;
	int outline_texture_height = 0;
	OpenGLTextureRef outline_fill_texture;
	OpenGLTextureRef outline_edges_texture;
	std::vector<OverlayObject*> overlay_draw_list;

	int viewport_width = 100;
	int viewport_height = 100;
	Vec4f sun_direction; // towards the sun, world space
	Vec4f outline_edges_colour = Vec4f(0.43f, 0.72f, 0.95f, 1.f);
	bool wireframes_enabled = false;
	uint64_t frame_counter = 0;
};

typedef Reference<OpenGLEngine> OpenGLEngineRef;

// True when no batch of the mesh uses a transparent material or an albedo texture with alpha.
bool meshHasOnlyOpaqueBatches(const OpenGLMeshData& mesh_data, const std::vector<OpenGLMaterial>& materials);
