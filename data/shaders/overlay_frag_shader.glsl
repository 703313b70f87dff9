#version 330 core

in vec2 texture_coords;

uniform vec4 diffuse_colour;
uniform int have_texture;
uniform sampler2D diffuse_tex;

out vec4 colour_out;

void main()
{
	if(have_texture != 0)
		colour_out = texture(diffuse_tex, texture_coords) * diffuse_colour;
	else
		colour_out = diffuse_colour;
}
