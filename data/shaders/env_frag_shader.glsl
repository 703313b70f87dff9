#version 330 core

in vec3 dir_cs;
in vec2 texture_coords;

uniform vec4 diffuse_colour; // display values
uniform int have_texture;
uniform sampler2D diffuse_tex;
uniform vec4 sundir_cs;

out vec4 colour_out;

void main()
{
	vec3 col = diffuse_colour.rgb;
	if(have_texture != 0)
		col = pow(max(texture(diffuse_tex, texture_coords).rgb, vec3(0.0)), vec3(1.0 / 2.2));

	// The sun's disc, about half a degree across.
	if(dot(normalize(dir_cs), sundir_cs.xyz) > 0.99996)
		col = vec3(1.0, 1.0, 0.95);

	colour_out = vec4(col, 1.0);
}
