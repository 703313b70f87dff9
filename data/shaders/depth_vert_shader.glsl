#version 330 core

in vec3 position_in;
in vec2 texture_coords_0_in;

uniform mat4 proj_view_model_matrix;
#if ALPHA_TEST
uniform mat3 texture_matrix;
out vec2 texture_coords;
#endif

void main()
{
	gl_Position = proj_view_model_matrix * vec4(position_in, 1.0);
#if ALPHA_TEST
	texture_coords = (texture_matrix * vec3(texture_coords_0_in, 1.0)).xy;
#endif
}
