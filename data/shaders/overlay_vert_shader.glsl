#version 330 core

in vec3 position_in;
in vec2 texture_coords_0_in;

// Overlays are placed directly in clip space.
uniform mat4 model_matrix;
uniform mat3 texture_matrix;

out vec2 texture_coords;

void main()
{
	gl_Position = model_matrix * vec4(position_in, 1.0);
	texture_coords = (texture_matrix * vec3(texture_coords_0_in, 1.0)).xy;
}
