#version 330 core

in vec3 position_in;
in vec2 texture_coords_0_in;

uniform mat4 model_matrix;
uniform mat4 view_matrix;
uniform mat4 proj_matrix;
uniform mat3 texture_matrix;

out vec3 dir_cs;
out vec2 texture_coords;

void main()
{
	vec4 p_cs = view_matrix * (model_matrix * vec4(position_in, 1.0));
	gl_Position = proj_matrix * p_cs;
	dir_cs = p_cs.xyz;
	texture_coords = (texture_matrix * vec3(texture_coords_0_in, 1.0)).xy;
}
