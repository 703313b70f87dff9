#version 330 core

in vec2 texture_coords;

uniform sampler2D tex; // silhouettes: filled pixels are non-black
uniform vec4 col;

out vec4 colour_out;

float filled(vec2 offset)
{
	return texture(tex, texture_coords + offset).r > 0.0 ? 1.0 : 0.0;
}

void main()
{
	// An edge pixel is a filled one with an unfilled neighbour (or the reverse), two pixels wide.
	vec2 d = 1.0 / vec2(textureSize(tex, 0));
	float centre = filled(vec2(0.0));
	float differing = 0.0;
	for(int dy = -1; dy <= 1; ++dy)
		for(int dx = -1; dx <= 1; ++dx)
			differing = max(differing, abs(filled(vec2(dx, dy) * d) - centre));
	colour_out = differing > 0.0 ? col : vec4(0.0);
}
