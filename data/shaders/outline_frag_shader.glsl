#version 330 core

// Silhouettes of the selected objects (and wireframe lines): a flat colour.
out vec4 colour_out;

void main()
{
	colour_out = vec4(0.8, 0.8, 0.8, 1.0);
}
