// Readers of a material's record in the material data: 32-bit words at offsets the material
// code passes (inside its record: the kernels shade a record only when the scene's largest
// record fits from its start into the buffer). A texture unit a record names is read only when
// it and its image lie inside the texture tables (textureUnit); else the texture reads as zero.
// A spectrum (or vec3) parameter's record is (texture unit or -1, texture count, c0, c1, c2):
// a constant's linear RGB, or a texture's tint. A scalar or displacement record is (texture
// unit or -1, texture count, aux, value): aux is 1 for an exponent texture (read as
// roughness) and the channel of a displacement texture.

__global const int* materialRecordInts(const __global BasicMaterialData* basic_data, int offset)
{
	return ((__global const int*)basic_data) + offset;
}

__global const float* materialRecordFloats(const __global BasicMaterialData* basic_data, int offset)
{
	return ((__global const float*)basic_data) + offset;
}

int evalBasicIntData_BasicMaterialData__int_(const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	return materialRecordInts(basic_data, basic_data_offset)[0];
}

bool evalBasicBoolData_BasicMaterialData__int_(const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	return materialRecordInts(basic_data, basic_data_offset)[0] != 0;
}

float evalBasicFloatData_BasicMaterialData__int_(const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	return materialRecordFloats(basic_data, basic_data_offset)[0];
}

uint getMatSceneNodeUID_BasicMaterialData__int_(const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	return (uint)materialRecordInts(basic_data, basic_data_offset)[0];
}

// Linear RGB of a spectrum record at the hit.
float4 basicSpectrumRGB(const FullHitInfo* hitinfo, const __global BasicMaterialData* basic_data, int offset)
{
	__global const int* ints = materialRecordInts(basic_data, offset);
	__global const float* floats = materialRecordFloats(basic_data, offset);
	const float4 c = (float4)(floats[2], floats[3], floats[4], 0.0f);
	if(ints[0] < 0)
		return c;
	__global const GPUTextureUnit* tex = textureUnit(hitinfo, ints[0]);
	return tex ? textureColourAt(hitinfo, tex, textureST(hitinfo, tex)) * c : (float4)(0.0f);
}

float4 constantSpectrumRGB(const __global BasicMaterialData* basic_data, int offset)
{
	__global const float* floats = materialRecordFloats(basic_data, offset);
	return (float4)(floats[2], floats[3], floats[4], 0.0f);
}

SpectralVector spectrumOfRGB(float4 rgb, float wavelen_sample)
{
	Colour3 c;
	c.v = rgb;
	return spectralReflectanceForSorvel_Colour3__float_(&c, wavelen_sample);
}

SpectralVector evalBasicSpectrumMatParameter_FullHitInfo__vec4__vec4__float__BasicMaterialData__int_(const FullHitInfo* hitinfo,
	const vec4* invec, const vec4* outvec, float wavelen_sample, const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	return spectrumOfRGB(basicSpectrumRGB(hitinfo, basic_data, basic_data_offset), wavelen_sample);
}

SpectralVector evalBasicSpectrumMatParameterConstOnly_FullHitInfo__vec4__vec4__float__BasicMaterialData__int_(const FullHitInfo* hitinfo,
	const vec4* invec, const vec4* outvec, float wavelen_sample, const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	return spectrumOfRGB(constantSpectrumRGB(basic_data, basic_data_offset), wavelen_sample);
}

vec4 evalRGBBasicSpectrumMatParameter_FullHitInfo__vec4__vec4__BasicMaterialData__int_(const FullHitInfo* hitinfo, const vec4* invec,
	const vec4* outvec, const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	vec4 r;
	r.v = basicSpectrumRGB(hitinfo, basic_data, basic_data_offset);
	return r;
}

vec4 evalRGBBasicSpectrumMatParameterConstOnly_FullHitInfo__vec4__vec4__BasicMaterialData__int_(const FullHitInfo* hitinfo, const vec4* invec,
	const vec4* outvec, const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	vec4 r;
	r.v = constantSpectrumRGB(basic_data, basic_data_offset);
	return r;
}

float evalBasicScalarMatParameter_FullHitInfo__BasicMaterialData__int_(const FullHitInfo* hitinfo, const __global BasicMaterialData* basic_data,
	int basic_data_offset)
{
	__global const int* ints = materialRecordInts(basic_data, basic_data_offset);
	if(ints[0] < 0)
		return materialRecordFloats(basic_data, basic_data_offset)[3];
	__global const GPUTextureUnit* tex = textureUnit(hitinfo, ints[0]);
	const float x = tex ? textureScalarAt(hitinfo, tex, textureST(hitinfo, tex), 0) : 0.0f;
	// An exponent texture gives the roughness (2 / (x + 2))^(1/6), as constant exponents are read.
	return ints[2] == 1 ? pow(2.0f / (fmax(x, 0.0f) + 2.0f), 0.16666667f) : x;
}

float evalBasicScalarMatParameterConstOnly_FullHitInfo__BasicMaterialData__int_(const FullHitInfo* hitinfo,
	const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	return materialRecordFloats(basic_data, basic_data_offset)[3];
}

float evalBasicDisplaceMatParameter_FullHitInfo__BasicMaterialData__int_(const FullHitInfo* hitinfo, const __global BasicMaterialData* basic_data,
	int basic_data_offset)
{
	__global const int* ints = materialRecordInts(basic_data, basic_data_offset);
	if(ints[0] < 0)
		return materialRecordFloats(basic_data, basic_data_offset)[3];
	__global const GPUTextureUnit* tex = textureUnit(hitinfo, ints[0]);
	return tex ? textureScalarAt(hitinfo, tex, textureST(hitinfo, tex), (uint)max(ints[2], 0)) : 0.0f;
}

float evalBasicDisplaceMatParameterConstOnly_FullHitInfo__BasicMaterialData__int_(const FullHitInfo* hitinfo,
	const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	return materialRecordFloats(basic_data, basic_data_offset)[3];
}

// Derivatives of a displacement with respect to the surface parameters (alpha, beta): the
// texture's forward differences over one texel, through the unit's UV matrix and the hit's
// d(u, v)/d(alpha, beta), times the transform's slope. A constant has none.
vec2 evalBasicPartialDerivs_FullHitInfo__BasicMaterialData__int_(const FullHitInfo* hitinfo, const __global BasicMaterialData* basic_data,
	int basic_data_offset)
{
	__global const int* ints = materialRecordInts(basic_data, basic_data_offset);
	vec2 r;
	r.v = (float2)(0.0f, 0.0f);
	if(ints[0] < 0)
		return r;
	__global const GPUTextureUnit* tex = textureUnit(hitinfo, ints[0]);
	if(!tex)
		return r;
	__global const uchar* bytes = textureBytes(hitinfo, tex);
	const uint channel = (uint)max(ints[2], 0);
	const float2 st = textureST(hitinfo, tex);
	const float ds = 1.0f / (float)tex->width, dt = 1.0f / (float)tex->height;
	const float v0 = textureRawChannel(tex, bytes, st.x, st.y, channel);
	const float d_ds = (textureRawChannel(tex, bytes, st.x + ds, st.y, channel) - v0) / ds;
	const float d_dt = (textureRawChannel(tex, bytes, st.x, st.y + dt, channel) - v0) / dt;
	const float slope = textureTransformDerivative(tex, v0);
	// duv_dalphabeta_0 rows: (du/dalpha, du/dbeta), (dv/dalpha, dv/dbeta).
	const float4 J = hitinfo->duv_dalphabeta_0.v;
	const float ds_da = tex->uv_matrix[0] * J.x + tex->uv_matrix[2] * J.z;
	const float ds_db = tex->uv_matrix[0] * J.y + tex->uv_matrix[2] * J.w;
	const float dt_da = tex->uv_matrix[1] * J.x + tex->uv_matrix[3] * J.z;
	const float dt_db = tex->uv_matrix[1] * J.y + tex->uv_matrix[3] * J.w;
	r.v = (float2)((d_ds * ds_da + d_dt * dt_da) * slope, (d_ds * ds_db + d_dt * dt_db) * slope);
	return r;
}

// A normal map's texel (in [0, 1], mapped to [-1, 1]) in the tangent frame of the texture
// coordinates: tangents from the inverse of d(u, v)/d(alpha, beta) applied to the position
// derivatives. N unchanged without a texture or for a degenerate frame.
vec4 evalBasicNormalMappedNormal_FullHitInfo__vec4__BasicMaterialData__int_(const FullHitInfo* hitinfo, const vec4* N_s,
	const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	__global const int* ints = materialRecordInts(basic_data, basic_data_offset);
	if(ints[0] < 0)
		return *N_s;
	__global const GPUTextureUnit* tex = textureUnit(hitinfo, ints[0]);
	if(!tex)
		return *N_s;
	const float4 raw = textureRawColour(tex, textureBytes(hitinfo, tex), textureST(hitinfo, tex).x, textureST(hitinfo, tex).y);
	const float4 m = raw * 2.0f - (float4)(1.0f, 1.0f, 1.0f, 0.0f);
	const float4 J = hitinfo->duv_dalphabeta_0.v;
	const float det = J.x * J.w - J.y * J.z;
	if(!(fabs(det) > 1.0e-20f))
		return *N_s;
	const float inv = 1.0f / det;
	// d(alpha, beta)/d(u, v) = inverse of J.
	const float da_du = J.w * inv, da_dv = -J.y * inv, db_du = -J.z * inv, db_dv = J.x * inv;
	const float4 dp_du = hitinfo->dp_dalpha.v * da_du + hitinfo->dp_dbeta.v * db_du;
	const float4 dp_dv = hitinfo->dp_dalpha.v * da_dv + hitinfo->dp_dbeta.v * db_dv;
	const float4 n = (float4)(N_s->v.xyz, 0.0f);
	const float4 T = (float4)(dp_du.xyz, 0.0f);
	const float4 B = (float4)(dp_dv.xyz, 0.0f);
	const float4 p = T * m.x + B * m.y + n * m.z;
	const float len = length(p);
	vec4 r;
	r.v = (isfinite(len) && len > 0.0f) ? p / len : N_s->v;
	return r;
}

// (n, k) of an nk table record at the wavelength (nm): the record holds the 64 spectral bins'
// (n, k) pairs bin-major (entry 8 row + lane holds bin 8 lane + row).
vec2 getNAndKForWavelength_BasicMaterialData__int__float_(const __global BasicMaterialData* basic_data, int basic_data_offset, float wavelength)
{
	const float x = (wavelength - 390.0f) * 0.20645161f;
	const int bin = !(x > 0.0f) ? 0 : (x >= 63.0f ? 63 : (int)x);
	const int e = 8 * (bin % 8) + bin / 8;
	__global const float* f = materialRecordFloats(basic_data, basic_data_offset);
	vec2 r;
	r.v = (float2)(f[2 * e], f[2 * e + 1]);
	return r;
}

// Reflectance of a conductor per lane of the path's wavelengths, (n, k) from an nk table
// record interpolated between the table rows of the stratum offset (the last row pair
// extrapolates the top eighth).
SpectralVector conductorFresnelReflectance_BasicMaterialData__int__float__float_(const __global BasicMaterialData* basic_data,
	int basic_data_offset, float cos_theta, float wavelen_sample)
{
	const float f8 = 8.0f * wavelen_sample;
	const float t = 8.0f * (f8 - floor(f8));
	const int row = min((int)t, 6);
	const float w = t - (float)row;
	__global const float* f = materialRecordFloats(basic_data, basic_data_offset);
	float R[8];
	for(int l = 0; l < 8; ++l)
	{
		const int e0 = 8 * row + l;
		const float n = (1.0f - w) * f[2 * e0] + w * f[2 * e0 + 16];
		const float k = (1.0f - w) * f[2 * e0 + 1] + w * f[2 * e0 + 17];
		const float c = cos_theta;
		const float s = n * n + k * k;
		const float e = n * (2.0f * c);
		const float a = c * c;
		const float as = a * s;
		R[l] = ((s - e + a) / (s + e + a) + (as - e + 1.0f) / (as + e + 1.0f)) * 0.5f;
	}
	SpectralVector r;
	r.v = (float8)(R[0], R[1], R[2], R[3], R[4], R[5], R[6], R[7]);
	return r;
}
