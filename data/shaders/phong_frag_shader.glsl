#version 330 core

in vec3 pos_ws;
in vec3 pos_cs;
in vec3 normal_ws;
in vec3 normal_cs;
in vec2 texture_coords;
#if VERT_COLOURS
in vec3 vert_colour;
#endif
#if LIGHTMAPPING
in vec2 lightmap_coords;
#endif

uniform vec4 diffuse_colour; // linear
uniform int have_shading_normals;
uniform int have_texture;
uniform sampler2D diffuse_tex;
uniform samplerCube cosine_env_tex;
uniform sampler2D specular_env_tex; // latitude-longitude, z up
#if LIGHTMAPPING
uniform sampler2D lightmap_tex;
#endif
uniform vec4 sundir_cs;
uniform float roughness;
uniform float fresnel_scale;
uniform float metallic_frac;
uniform vec3 campos_ws;

#if SHADOW_MAPPING
// Depth maps stacked in bands: the dynamic texture holds the cascades near the camera, the
// static one the wider cascades around it. Each matrix maps a world position to (s, t, depth)
// in [0, 1] of its cascade.
uniform sampler2D dynamic_depth_tex;
uniform sampler2D static_depth_tex;
uniform mat4 shadow_texture_matrix[NUM_DEPTH_TEXTURES];
#endif

out vec4 colour_out;

const float PI = 3.14159265358979;

vec2 latLongCoords(vec3 dir)
{
	float phi = atan(dir.y, dir.x);
	float theta = acos(clamp(dir.z, -1.0, 1.0));
	return vec2(phi / (2.0 * PI), theta / PI);
}

#if SHADOW_MAPPING
float sunVisibility()
{
	float dist = length(pos_ws - campos_ws);
	// Dynamic cascade i covers distances up to DEPTH_TEXTURE_SCALE_MULT^(i+1).
	float reach = float(DEPTH_TEXTURE_SCALE_MULT);
	for(int i = 0; i < NUM_DYNAMIC_DEPTH_TEXTURES; ++i)
	{
		if(dist < reach)
		{
			vec3 c = (shadow_texture_matrix[i] * vec4(pos_ws, 1.0)).xyz;
			float stored = texture(dynamic_depth_tex, vec2(c.x, (float(i) + c.y) / float(NUM_DYNAMIC_DEPTH_TEXTURES))).x;
			return c.z - 0.0005 > stored ? 0.0 : 1.0;
		}
		reach *= float(DEPTH_TEXTURE_SCALE_MULT);
	}
	for(int i = 0; i < NUM_STATIC_DEPTH_TEXTURES; ++i)
	{
		vec3 c = (shadow_texture_matrix[NUM_DYNAMIC_DEPTH_TEXTURES + i] * vec4(pos_ws, 1.0)).xyz;
		if(all(greaterThanEqual(c, vec3(0.0))) && all(lessThanEqual(c, vec3(1.0))))
		{
			float stored = texture(static_depth_tex, vec2(c.x, (float(i) + c.y) / float(NUM_STATIC_DEPTH_TEXTURES))).x;
			return c.z - 0.001 > stored ? 0.0 : 1.0;
		}
	}
	return 1.0;
}
#endif

void main()
{
	vec4 albedo = diffuse_colour;
	if(have_texture != 0)
	{
		vec4 texel = texture(diffuse_tex, texture_coords);
#if ALPHA_TEST
		if(texel.a < 0.5)
			discard;
#endif
		albedo *= texel;
	}
#if VERT_COLOURS
	albedo.rgb *= vert_colour;
#endif

	// Without shading normals the geometric normal of the face is used.
	vec3 n_cs = have_shading_normals != 0 ? normalize(normal_cs) : normalize(cross(dFdx(pos_cs), dFdy(pos_cs)));
	vec3 n_ws = have_shading_normals != 0 ? normalize(normal_ws) : normalize(cross(dFdx(pos_ws), dFdy(pos_ws)));
	vec3 view_cs = normalize(-pos_cs);
	if(dot(n_cs, view_cs) < 0.0)
	{
		n_cs = -n_cs;
		n_ws = -n_ws;
	}

	float sun_light = max(dot(n_cs, sundir_cs.xyz), 0.0);
#if SHADOW_MAPPING
	sun_light *= sunVisibility();
#endif

	vec3 sky = texture(cosine_env_tex, n_ws).rgb;
	vec3 diffuse = albedo.rgb * (1.0 - metallic_frac) * (sky + vec3(sun_light));

	vec3 view_ws = normalize(campos_ws - pos_ws);
	vec3 refl_ws = reflect(-view_ws, n_ws);
	float cos_theta = max(dot(n_ws, view_ws), 0.0);
	float fresnel = fresnel_scale * (0.04 + 0.96 * pow(1.0 - cos_theta, 5.0));
	vec3 spec_colour = mix(vec3(1.0), albedo.rgb, metallic_frac);
	float spec_weight = mix(fresnel, 1.0, metallic_frac) * (1.0 - 0.7 * roughness);
	vec3 specular = spec_colour * spec_weight * texture(specular_env_tex, latLongCoords(refl_ws)).rgb;

	vec3 col = diffuse + specular;
#if LIGHTMAPPING
	col += albedo.rgb * texture(lightmap_tex, lightmap_coords).rgb;
#endif
	// The default framebuffer holds display values.
	colour_out = vec4(pow(max(col, vec3(0.0)), vec3(1.0 / 2.2)), 1.0);
}
