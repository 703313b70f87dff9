#version 330 core

in vec3 position_in;
in vec3 normal_in;
in vec2 texture_coords_0_in;
#if VERT_COLOURS
in vec3 vert_colours_in;
#endif
#if INSTANCE_MATRICES
// Per-instance matrices follow the mesh's four per-vertex attributes. Instanced meshes carry no
// light-map coordinates of their own, so location 4 is free for them.
layout(location = 4) in mat4 instance_matrix_in;
#elif LIGHTMAPPING
in vec2 lightmap_coords_in;
#endif

uniform mat4 model_matrix;
uniform mat4 view_matrix;
uniform mat4 proj_matrix;
uniform mat4 normal_matrix;
uniform mat3 texture_matrix;

out vec3 pos_ws;
out vec3 pos_cs;
out vec3 normal_ws;
out vec3 normal_cs;
out vec2 texture_coords;
#if VERT_COLOURS
out vec3 vert_colour;
#endif
#if LIGHTMAPPING
out vec2 lightmap_coords;
#endif

void main()
{
#if INSTANCE_MATRICES
	mat4 world_matrix = model_matrix * instance_matrix_in;
	// Instances are placed by rotations, translations and uniform scales, under which the
	// matrix itself maps normals.
	mat3 world_normal_matrix = mat3(normal_matrix) * mat3(instance_matrix_in);
#else
	mat4 world_matrix = model_matrix;
	mat3 world_normal_matrix = mat3(normal_matrix);
#endif

	vec4 p_ws = world_matrix * vec4(position_in, 1.0);
	vec4 p_cs = view_matrix * p_ws;
	gl_Position = proj_matrix * p_cs;
	pos_ws = p_ws.xyz;
	pos_cs = p_cs.xyz;

	normal_ws = world_normal_matrix * normal_in;
	normal_cs = mat3(view_matrix) * normal_ws;

#if GENERATE_PLANAR_UVS
	texture_coords = (texture_matrix * vec3(position_in.xy, 1.0)).xy;
#else
	texture_coords = (texture_matrix * vec3(texture_coords_0_in, 1.0)).xy;
#endif

#if VERT_COLOURS
	vert_colour = vert_colours_in;
#endif
#if LIGHTMAPPING
#if INSTANCE_MATRICES
	lightmap_coords = texture_coords_0_in;
#else
	lightmap_coords = lightmap_coords_in;
#endif
#endif
}
