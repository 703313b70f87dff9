/*
 * Links a vertex shader and an optional fragment shader into a GL program and stores the locations
 * of commonly used uniforms. Attribute locations are bound before the link, because GL applies
 * them when linking, and uniforms are looked up after it, when their locations exist. The
 * constructor, the destructor and the lookups all make GL calls, so they need a current context.
 */
#include "qt/opengl/OpenGLProgram.h"

#include "qt/opengl/GLEntryPoints.h"

#include "core/ConPrint.h"
#include "core/Exception.h"

OpenGLProgram::OpenGLProgram(const std::string& name, const OpenGLShaderRef& vertex_shader_,
	const OpenGLShaderRef& fragment_shader_)
	: vertex_shader(vertex_shader_), fragment_shader(fragment_shader_), program_name(name)
{
	gl_program_name = glCreateProgram();
	// This throw comes before the try block because there is no program to delete yet.
	if(gl_program_name == 0)
		throw Veltra::Exception("Failed to create OpenGL program '" + name + "'.");

	try
	{
		glAttachShader(gl_program_name, vertex_shader->gl_shader_name);
		if(fragment_shader)
			glAttachShader(gl_program_name, fragment_shader->gl_shader_name);

		// The locations match the attribute indices of the engine's vertex layouts.
		glBindAttribLocation(gl_program_name, 0, "position_in");
		glBindAttribLocation(gl_program_name, 1, "normal_in");
		glBindAttribLocation(gl_program_name, 2, "texture_coords_0_in");
		glBindAttribLocation(gl_program_name, 3, "vert_colours_in");
		glBindAttribLocation(gl_program_name, 4, "lightmap_coords_in");
		glLinkProgram(gl_program_name);

		// The log is read before the status is checked, so warnings from a successful link are
		// printed too, and a failed link can carry the text in its exception.
		const std::string log = readProgramInfoLog(gl_program_name);
		if(shaderLogHasText(log))
			conPrint("shader program '" + name + "' log:\n" + log);

		GLint status = GL_FALSE;
		glGetProgramiv(gl_program_name, GL_LINK_STATUS, &status);
		if(status == GL_FALSE)
			throw Veltra::Exception("Failed to link shader program '" + name + "': " + log);
	}
	catch(...)
	{
		// The destructor does not run for an object whose constructor throws, so the program has
		// to be deleted here.
		glDeleteProgram(gl_program_name);
		throw;
	}

	// A uniform that the linked program does not use gives -1, which is not an error: GL ignores
	// values set at that location.
	model_matrix_location = getUniformLocation("model_matrix");
	view_matrix_location = getUniformLocation("view_matrix");
	proj_matrix_location = getUniformLocation("proj_matrix");
	normal_matrix_location = getUniformLocation("normal_matrix");
	campos_ws_location = getUniformLocation("campos_ws");
	time_location = getUniformLocation("time");
	colour_location = getUniformLocation("colour");
	albedo_texture_location = getUniformLocation("albedo_texture");
	lightmap_tex_location = getUniformLocation("lightmap_tex");
	texture_2_location = getUniformLocation("texture_2");
}

OpenGLProgram::~OpenGLProgram()
{
	// Deleting the program detaches its shaders, so it goes before the references to them are
	// dropped.
	glDeleteProgram(gl_program_name);
	fragment_shader = OpenGLShaderRef();
	vertex_shader = OpenGLShaderRef();
}

int OpenGLProgram::getUniformLocation(const std::string& name) const
{
	return glGetUniformLocation(gl_program_name, name.c_str());
}

// Without shadow_mapping, the three shadow locations keep whatever values the caller's struct
// already had.
void lookUpPhongUniformLocations(const OpenGLProgram& program, bool shadow_mapping, PhongUniformLocations& locations)
{
	locations.diffuse_colour_location = program.getUniformLocation("diffuse_colour");
	locations.have_shading_normals_location = program.getUniformLocation("have_shading_normals");
	locations.have_texture_location = program.getUniformLocation("have_texture");
	locations.diffuse_tex_location = program.getUniformLocation("diffuse_tex");
	locations.cosine_env_tex_location = program.getUniformLocation("cosine_env_tex");
	locations.specular_env_tex_location = program.getUniformLocation("specular_env_tex");
	locations.lightmap_tex_location = program.getUniformLocation("lightmap_tex");
	locations.texture_matrix_location = program.getUniformLocation("texture_matrix");
	locations.sundir_cs_location = program.getUniformLocation("sundir_cs");
	locations.roughness_location = program.getUniformLocation("roughness");
	locations.fresnel_scale_location = program.getUniformLocation("fresnel_scale");
	locations.metallic_frac_location = program.getUniformLocation("metallic_frac");
	locations.campos_ws_location = program.getUniformLocation("campos_ws");
	if(shadow_mapping)
	{
		locations.dynamic_depth_tex_location = program.getUniformLocation("dynamic_depth_tex");
		locations.static_depth_tex_location = program.getUniformLocation("static_depth_tex");
		locations.shadow_texture_matrix_location = program.getUniformLocation("shadow_texture_matrix");
	}
}
