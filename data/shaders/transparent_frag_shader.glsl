#version 330 core

in vec3 pos_ws;
in vec3 pos_cs;
in vec3 normal_ws;
in vec3 normal_cs;

uniform vec4 colour; // linear, with alpha
uniform int have_shading_normals;
uniform vec4 sundir_cs;
uniform sampler2D specular_env_tex; // latitude-longitude, z up
uniform vec3 campos_ws;

out vec4 colour_out;

const float PI = 3.14159265358979;

void main()
{
	vec3 n_ws = have_shading_normals != 0 ? normalize(normal_ws) : normalize(cross(dFdx(pos_ws), dFdy(pos_ws)));
	vec3 n_cs = have_shading_normals != 0 ? normalize(normal_cs) : normalize(cross(dFdx(pos_cs), dFdy(pos_cs)));
	vec3 view_ws = normalize(campos_ws - pos_ws);
	if(dot(n_ws, view_ws) < 0.0)
	{
		n_ws = -n_ws;
		n_cs = -n_cs;
	}

	vec3 refl_ws = reflect(-view_ws, n_ws);
	vec2 uv = vec2(atan(refl_ws.y, refl_ws.x) / (2.0 * PI), acos(clamp(refl_ws.z, -1.0, 1.0)) / PI);
	float cos_theta = max(dot(n_ws, view_ws), 0.0);
	float fresnel = 0.04 + 0.96 * pow(1.0 - cos_theta, 5.0);
	vec3 reflection = texture(specular_env_tex, uv).rgb * fresnel;

	float sun_glint = pow(max(dot(reflect(normalize(pos_cs), n_cs), sundir_cs.xyz), 0.0), 200.0);

	// Reflections stay visible where the surface itself lets light through.
	vec3 col = colour.rgb * colour.a + reflection + vec3(sun_glint);
	float alpha = clamp(colour.a + fresnel + sun_glint, 0.0, 1.0);
	colour_out = vec4(pow(max(col / max(alpha, 1.0e-3), vec3(0.0)), vec3(1.0 / 2.2)), alpha);
}
