#version 330 core

// Writes depth only; with the alpha test, cut-out texels cast no shadow.
#if ALPHA_TEST
in vec2 texture_coords;
uniform sampler2D diffuse_tex;
#endif

void main()
{
#if ALPHA_TEST
	if(texture(diffuse_tex, texture_coords).a < 0.5)
		discard;
#endif
}
