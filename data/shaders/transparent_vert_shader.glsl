#version 330 core

in vec3 position_in;
in vec3 normal_in;

uniform mat4 model_matrix;
uniform mat4 view_matrix;
uniform mat4 proj_matrix;
uniform mat4 normal_matrix;

out vec3 pos_ws;
out vec3 pos_cs;
out vec3 normal_ws;
out vec3 normal_cs;

void main()
{
	vec4 p_ws = model_matrix * vec4(position_in, 1.0);
	vec4 p_cs = view_matrix * p_ws;
	gl_Position = proj_matrix * p_cs;
	pos_ws = p_ws.xyz;
	pos_cs = p_cs.xyz;
	normal_ws = mat3(normal_matrix) * normal_in;
	normal_cs = mat3(view_matrix) * normal_ws;
}
