#pragma once

#include "qt/opengl/OpenGLShader.h"

#include <string>

// Uniform locations of a phong-family program; -1 where the program does not use the name.
struct PhongUniformLocations
{
	int diffuse_colour_location = -1;
	int have_shading_normals_location = -1;
	int have_texture_location = -1;
	int diffuse_tex_location = -1;
	int cosine_env_tex_location = -1;
	int specular_env_tex_location = -1;
	int lightmap_tex_location = -1;
	int texture_matrix_location = -1;
	int sundir_cs_location = -1;
	int roughness_location = -1;
	int fresnel_scale_location = -1;
	int metallic_frac_location = -1;
	int campos_ws_location = -1;
	// Looked up and used only with shadow mapping.
	int dynamic_depth_tex_location = -1;
	int static_depth_tex_location = -1;
	int shadow_texture_matrix_location = -1;
};

// Which defines a phong variant is built with.
struct PhongProgramKey
{
	PhongProgramKey() = default;
	PhongProgramKey(bool alpha_test_, bool vert_colours_, bool instance_matrices_, bool lightmapping_, bool gen_planar_uvs_)
		: alpha_test(alpha_test_), vert_colours(vert_colours_), instance_matrices(instance_matrices_), lightmapping(lightmapping_),
		gen_planar_uvs(gen_planar_uvs_) {}

	bool alpha_test = false;
	bool vert_colours = false;
	bool instance_matrices = false;
	bool lightmapping = false;
	bool gen_planar_uvs = false;

	// Bits 0 to 4: alpha_test, vert_colours, instance_matrices, lightmapping, gen_planar_uvs.
	int bits() const
	{
		return (alpha_test ? 1 : 0) | (vert_colours ? 2 : 0) | (instance_matrices ? 4 : 0) | (lightmapping ? 8 : 0) |
			(gen_planar_uvs ? 16 : 0);
	}
	bool operator<(const PhongProgramKey& other) const { return bits() < other.bits(); }
	bool operator==(const PhongProgramKey& other) const { return bits() == other.bits(); }
};

// One linked GLSL program. Attribute locations 0 to 4 are bound by name before linking:
// "position_in", "normal_in", "texture_coords_0_in", "vert_colours_in", "lightmap_coords_in".
// GL thread only (plain reference count).
class OpenGLProgram : public RefCounted
{
public:
	// Links the program from the vertex shader and the fragment shader (which may be null).
	// Throws Veltra::Exception when the program cannot be made or does not link.
	OpenGLProgram(const std::string& name, const OpenGLShaderRef& vertex_shader, const OpenGLShaderRef& fragment_shader);
	~OpenGLProgram() override;
	OpenGLProgram(const OpenGLProgram&) = delete;
	OpenGLProgram& operator=(const OpenGLProgram&) = delete;

	int getUniformLocation(const std::string& name) const;

	uint32_t gl_program_name = 0;

	int model_matrix_location = -1;
	int view_matrix_location = -1;
	int proj_matrix_location = -1;
	int normal_matrix_location = -1;
	int campos_ws_location = -1;
	int time_location = -1;
	int colour_location = -1;
	int albedo_texture_location = -1;
	int lightmap_tex_location = -1;
	int texture_2_location = -1;

	OpenGLShaderRef vertex_shader;
	OpenGLShaderRef fragment_shader;
	std::string program_name;

	bool built_as_phong_variant = false;
	bool sets_phong_uniforms = false;
	PhongUniformLocations phong_uniforms;
};

typedef Reference<OpenGLProgram> OpenGLProgramRef;

// Fills locations from the linked program; the three shadow uniforms only with shadow mapping.
void lookUpPhongUniformLocations(const OpenGLProgram& program, bool shadow_mapping, PhongUniformLocations& locations);
