// The hit queries of shader code (object space, curvature, time, sun and camera), the path's
// samples, the object matrices and RGB reflectance spectra.

__global const float* shaderConstants(const FullHitInfo* hitinfo)
{
	return (__global const float*)hitinfo->kernel_consts;
}

vec3 shaderConstantsVec3(const FullHitInfo* hitinfo, int word)
{
	__global const float* c = shaderConstants(hitinfo);
	vec3 r;
	r.v = (float4)(c[word], c[word + 1], c[word + 2], 0.0f);
	return r;
}

// The world-to-object matrix as three rows of (x, y, z, translation).
vec3 posOS_FullHitInfo_(const FullHitInfo* hitinfo)
{
	__global const float4* rows = (__global const float4*)hitinfo->to_ob_T_matrix;
	const float4 p = (float4)(hitinfo->hitpos.v.xyz, 1.0f);
	vec3 r;
	r.v = (float4)(dot(rows[0], p), dot(rows[1], p), dot(rows[2], p), 0.0f);
	return r;
}

vec3 normalOS_FullHitInfo_(const FullHitInfo* hitinfo)
{
	const float4 n = (float4)(hitinfo->pre_bump_Ns_os_unnormed.v.xyz, 0.0f);
	const float len = length(n);
	vec3 r;
	r.v = len > 0.0f ? n / len : n;
	return r;
}

// The hit record carries no curvature: surfaces read as flat.
float meanCurvature_FullHitInfo_(const FullHitInfo* hitinfo)
{
	return 0.0f;
}

float worldTime_FullHitInfo_(const FullHitInfo* hitinfo)
{
	return shaderConstants(hitinfo)[SHADER_CONSTS_TIME];
}

vec3 sunDir_FullHitInfo_(const FullHitInfo* hitinfo) { return shaderConstantsVec3(hitinfo, SHADER_CONSTS_SUN_DIR); }
vec3 camPos_FullHitInfo_(const FullHitInfo* hitinfo) { return shaderConstantsVec3(hitinfo, SHADER_CONSTS_CAM_POS); }
vec3 camForwardsDir_FullHitInfo_(const FullHitInfo* hitinfo) { return shaderConstantsVec3(hitinfo, SHADER_CONSTS_CAM_FORWARDS); }
vec3 camRightDir_FullHitInfo_(const FullHitInfo* hitinfo) { return shaderConstantsVec3(hitinfo, SHADER_CONSTS_CAM_RIGHT); }
vec3 camUpDir_FullHitInfo_(const FullHitInfo* hitinfo) { return shaderConstantsVec3(hitinfo, SHADER_CONSTS_CAM_UP); }

tuple_vec4__vec4__vec4_ matrixRows(__global const void* matrix)
{
	__global const float4* rows = (__global const float4*)matrix;
	tuple_vec4__vec4__vec4_ t;
	t.field_0.v = rows[0];
	t.field_1.v = rows[1];
	t.field_2.v = rows[2];
	return t;
}

tuple_vec4__vec4__vec4_ getWorldToObMatrix_FullHitInfo_(const FullHitInfo* hitinfo)
{
	return matrixRows(hitinfo->to_ob_T_matrix);
}

tuple_vec4__vec4__vec4_ getObToWorldMatrixRows_FullHitInfo_(const FullHitInfo* hitinfo)
{
	return matrixRows(hitinfo->to_ws_T_matrix);
}

// Sample dim of the path's 28 samples past sample_index, as a number in [0, 1): the top 24 bits,
// which a float holds exactly (all 32 would round up to 1). Indices outside the array read its
// nearest end rather than other memory.
float pathSample(int index, const __global uint* samples)
{
	return (float)(samples[clamp(index, 0, 27)] >> 8) * 5.9604645e-8f;
}

float getSample_int__int__int____global_array_uint__28__(int sample_index, int dim, int unused, const __global uint* samples)
{
	return pathSample(sample_index + dim, samples);
}

vec2 getSamplePair_int__int__int____global_array_uint__28__(int sample_index, int dim, int unused, const __global uint* samples)
{
	vec2 r;
	r.v = (float2)(pathSample(sample_index + dim, samples), pathSample(sample_index + dim + 1, samples));
	return r;
}

// The spectrum of a linear RGB colour at the path's eight wavelengths: the primaries' spectra
// in the table row of the wavelength sample's stratum offset.
SpectralVector spectralReflectanceForSorvel_Colour3__float_(const Colour3* rgb, float wavelen_sample)
{
	const float f8 = 8.0f * wavelen_sample;
	const int row = clamp((int)(8.0f * (f8 - floor(f8))), 0, 7);
	const int k = 8 * row;
	float v[8];
	for(int j = 0; j < 8; ++j)
		v[j] = rgb->v.x * rgb_basis_red[k + j] + rgb->v.y * rgb_basis_green[k + j] + rgb->v.z * rgb_basis_blue[k + j];
	SpectralVector s;
	s.v = (float8)(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
	return s;
}
