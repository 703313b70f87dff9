// Texture lookups through the scene's texture units: 8-bit images and DXT blocks, bilinear
// with wrapping as the CPU samples them, then the unit's gamma polynomial and value mapping.

// Whether a unit's image lies inside the texture data of data_bytes bytes: a size of at least
// one texel, one to four channels, and every byte its texels are read from (8-bit texels, or
// the 8-byte DXT1 and 16-byte DXT5 blocks) before the end.
bool textureImageInData(__global const GPUTextureUnit* tex, uint data_bytes)
{
	const uint W = tex->width, H = tex->height, N = tex->num_channels;
	if(W == 0 || H == 0 || N == 0 || N > 4)
		return false;
	const ulong bytes = tex->is_dxt ? (ulong)((W + 3) / 4) * (ulong)((H + 3) / 4) * (N == 3 ? 8ul : 16ul) : (ulong)W * (ulong)H * (ulong)N;
	return (ulong)tex->data_offset + bytes <= (ulong)data_bytes;
}

// The lengths of the texture tables, from the hit record's constants.
uint textureUnitCount(const FullHitInfo* hitinfo)
{
	return ((__global const uint*)hitinfo->kernel_consts)[SHADER_CONSTS_NUM_TEXTURE_UNITS];
}

uint textureDataBytes(const FullHitInfo* hitinfo)
{
	return ((__global const uint*)hitinfo->kernel_consts)[SHADER_CONSTS_TEXTURE_DATA_BYTES];
}

// Texture unit `unit` of the scene, or null when the number lies outside the units or the
// unit's image outside the texture data (a corrupt table): its readers then give zero.
__global const GPUTextureUnit* textureUnit(const FullHitInfo* hitinfo, int unit)
{
	if(unit < 0 || (uint)unit >= textureUnitCount(hitinfo))
		return 0;
	__global const GPUTextureUnit* tex = ((__global const GPUTextureUnit*)hitinfo->texture_descriptors) + unit;
	return textureImageInData(tex, textureDataBytes(hitinfo)) ? tex : 0;
}

__global const uchar* textureBytes(const FullHitInfo* hitinfo, __global const GPUTextureUnit* tex)
{
	return ((__global const uchar*)hitinfo->texture_data) + tex->data_offset;
}

// The four texels around (s, t) and the weights of the right and lower ones; the image repeats
// in both directions and t runs upwards.
typedef struct
{
	uint x0, y0, x1, y1;
	float a, b;
} TextureFootprint;

TextureFootprint textureFootprint(float s, float t, uint W, uint H)
{
	const float u = (s - floor(s)) * (float)W;
	const float v = (-t - floor(-t)) * (float)H;
	const int i = max(0, (int)u);
	const int j = max(0, (int)v);
	TextureFootprint f;
	f.x0 = min((uint)i, W - 1);
	f.y0 = min((uint)j, H - 1);
	f.x1 = ((uint)i + 1 < W) ? (uint)i + 1 : 0;
	f.y1 = ((uint)j + 1 < H) ? (uint)j + 1 : 0;
	f.a = u - (float)f.x0;
	f.b = v - (float)f.y0;
	return f;
}

// Expands a 5:6:5 colour end point to 8 bits per channel.
int4 dxtEndPoint(uint e)
{
	const uint r5 = (e >> 11) & 31, g6 = (e >> 5) & 63, b5 = e & 31;
	return (int4)((int)((r5 << 3) | (r5 >> 2)), (int)((g6 << 2) | (g6 >> 4)), (int)((b5 << 3) | (b5 >> 2)), 255);
}

// Texel (x, y) of a DXT image: DXT1 blocks of one 64-bit word for 3 channels, DXT5 blocks
// (alpha word, then colour word) for 4. Bytes R, G, B, A.
int4 dxtTexel(__global const uchar* bytes, uint width, uint num_channels, uint x, uint y)
{
	const uint blocks_per_row = (width + 3) / 4;
	const uint block = (y / 4) * blocks_per_row + x / 4;
	__global const uint* words = (__global const uint*)bytes;
	const uint shift = num_channels == 3 ? 0 : 1;
	const uint cw = (block << shift) + shift; // 64-bit word index of the colour block
	const uint lo = words[2 * cw];
	const uint hi = words[2 * cw + 1];
	const int4 c0 = dxtEndPoint(lo & 0xFFFF);
	const int4 c1 = dxtEndPoint(lo >> 16);
	const uint index = (hi >> (8 * (y & 3) + 2 * (x & 3))) & 3;
	int4 c = index == 0 ? c0 : (index == 1 ? c1 : (index == 2 ? (2 * c0 + c1) / 3 : (c0 + 2 * c1) / 3));
	c.w = 255;
	if(num_channels == 4)
	{
		const ulong aw = (ulong)words[4 * block] | ((ulong)words[4 * block + 1] << 32);
		const int a0 = (int)(aw & 0xFF), a1 = (int)((aw >> 8) & 0xFF);
		const int k = (int)((aw >> (16 + 12 * (y & 3) + 3 * (x & 3))) & 7);
		c.w = k == 0 ? a0 : (k == 1 ? a1 : ((8 - k) * a0 + (k - 1) * a1) / 7);
	}
	return c;
}

// Raw value of one channel (0 to 3) at (s, t), in [0, 1].
float textureRawChannel(__global const GPUTextureUnit* tex, __global const uchar* bytes, float s, float t, uint channel)
{
	const uint W = tex->width, H = tex->height, N = tex->num_channels;
	const TextureFootprint f = textureFootprint(s, t, W, H);
	const float w00 = (1 - f.a) * (1 - f.b), w10 = f.a * (1 - f.b), w01 = (1 - f.a) * f.b, w11 = f.a * f.b;
	if(tex->is_dxt)
	{
		const int component = channel == 0 ? 0 : 3;
		float4 c00 = convert_float4(dxtTexel(bytes, W, N, f.x0, f.y0));
		float4 c10 = convert_float4(dxtTexel(bytes, W, N, f.x1, f.y0));
		float4 c01 = convert_float4(dxtTexel(bytes, W, N, f.x0, f.y1));
		float4 c11 = convert_float4(dxtTexel(bytes, W, N, f.x1, f.y1));
		const float4 sum = w00 * c00 + w10 * c10 + w01 * c01 + w11 * c11;
		return (component == 0 ? sum.x : sum.w) * (1.0f / 255.0f);
	}
	const uint c = min(channel, N - 1);
	const float p00 = bytes[(f.x0 + f.y0 * W) * N + c];
	const float p10 = bytes[(f.x1 + f.y0 * W) * N + c];
	const float p01 = bytes[(f.x0 + f.y1 * W) * N + c];
	const float p11 = bytes[(f.x1 + f.y1 * W) * N + c];
	return (w00 * p00 + w10 * p10 + w01 * p01 + w11 * p11) * (1.0f / 255.0f);
}

// Raw colour at (s, t): three channels, or the first channel repeated for grey images.
float4 textureRawColour(__global const GPUTextureUnit* tex, __global const uchar* bytes, float s, float t)
{
	const uint W = tex->width, H = tex->height, N = tex->num_channels;
	const TextureFootprint f = textureFootprint(s, t, W, H);
	const float w00 = (1 - f.a) * (1 - f.b), w10 = f.a * (1 - f.b), w01 = (1 - f.a) * f.b, w11 = f.a * f.b;
	float4 sum;
	if(tex->is_dxt)
	{
		sum = w00 * convert_float4(dxtTexel(bytes, W, N, f.x0, f.y0)) + w10 * convert_float4(dxtTexel(bytes, W, N, f.x1, f.y0)) +
			w01 * convert_float4(dxtTexel(bytes, W, N, f.x0, f.y1)) + w11 * convert_float4(dxtTexel(bytes, W, N, f.x1, f.y1));
	}
	else
	{
		float4 p[4];
		const uint xs[4] = { f.x0, f.x1, f.x0, f.x1 };
		const uint ys[4] = { f.y0, f.y0, f.y1, f.y1 };
		for(int k = 0; k < 4; ++k)
		{
			__global const uchar* texel = bytes + (xs[k] + ys[k] * W) * N;
			p[k] = N >= 3 ? (float4)(texel[0], texel[1], texel[2], 0.0f) : (float4)(texel[0], texel[0], texel[0], 0.0f);
		}
		sum = w00 * p[0] + w10 * p[1] + w01 * p[2] + w11 * p[3];
	}
	return (float4)(sum.xyz * (1.0f / 255.0f), 0.0f);
}

// v^exponent by the unit's polynomial (bases v^4, v^3, v^2, v from exponent 1 up, else v^2, v,
// v^1/2, v^1/4), then the value mapping a g^2 + b g + c.
float textureTransform(__global const GPUTextureUnit* tex, float v)
{
	const float k0 = tex->exponent_poly[0], k1 = tex->exponent_poly[1], k2 = tex->exponent_poly[2], k3 = tex->exponent_poly[3];
	float g;
	if(tex->exponent >= 1.0f)
	{
		const float v2 = v * v;
		g = k0 * v2 * v2 + k1 * v2 * v + k2 * v2 + k3 * v;
	}
	else
	{
		const float r = sqrt(v);
		g = k0 * v * v + k1 * v + k2 * r + k3 * sqrt(r);
	}
	return (tex->value_map[0] * g + tex->value_map[1]) * g + tex->value_map[2];
}

// The derivative of textureTransform at v.
float textureTransformDerivative(__global const GPUTextureUnit* tex, float v)
{
	const float k0 = tex->exponent_poly[0], k1 = tex->exponent_poly[1], k2 = tex->exponent_poly[2], k3 = tex->exponent_poly[3];
	float g, dg;
	if(tex->exponent >= 1.0f)
	{
		const float v2 = v * v;
		g = k0 * v2 * v2 + k1 * v2 * v + k2 * v2 + k3 * v;
		dg = 4.0f * k0 * v2 * v + 3.0f * k1 * v2 + 2.0f * k2 * v + k3;
	}
	else
	{
		const float r = sqrt(fmax(v, 1.0e-12f));
		const float q = sqrt(r);
		g = k0 * v * v + k1 * v + k2 * r + k3 * q;
		dg = 2.0f * k0 * v + k1 + 0.5f * k2 / r + 0.25f * k3 / (q * q * q);
	}
	return (2.0f * tex->value_map[0] * g + tex->value_map[1]) * dg;
}

// Texture coordinates of the unit at the hit: the hit's UV set through the unit's generator.
float2 textureST(const FullHitInfo* hitinfo, __global const GPUTextureUnit* tex)
{
	const vec2 uv = getTexCoords_int__FullHitInfo_(tex->uv_set_index, hitinfo);
	return (float2)(tex->uv_matrix[0] * uv.v.x + tex->uv_matrix[2] * uv.v.y + tex->uv_translation[0],
		tex->uv_matrix[1] * uv.v.x + tex->uv_matrix[3] * uv.v.y + tex->uv_translation[1]);
}

// One channel of a checked unit at (s, t) (0 for a null unit).
float textureScalarAt(const FullHitInfo* hitinfo, __global const GPUTextureUnit* tex, float2 st, uint channel)
{
	if(!tex)
		return 0.0f;
	return textureTransform(tex, textureRawChannel(tex, textureBytes(hitinfo, tex), st.x, st.y, channel));
}

// The colour of a checked unit at (s, t) (0 for a null unit).
float4 textureColourAt(const FullHitInfo* hitinfo, __global const GPUTextureUnit* tex, float2 st)
{
	if(!tex)
		return (float4)(0.0f);
	const float4 raw = textureRawColour(tex, textureBytes(hitinfo, tex), st.x, st.y);
	return (float4)(textureTransform(tex, raw.x), textureTransform(tex, raw.y), textureTransform(tex, raw.z), 0.0f);
}

vec2 getTexCoords_int__FullHitInfo_(int uv_set_index, const FullHitInfo* hitinfo)
{
	return uv_set_index == 1 ? hitinfo->uv_1 : hitinfo->uv_0;
}

// Texture number `texture` of a shader parameter, whose record at basic_data_offset lists the
// parameter's first texture unit and count; 0 for a number outside the list (or a unit outside
// the units).
vec3 sample2DTextureVec3_int__vec2__FullHitInfo__BasicMaterialData__int_(int texture, const vec2* uv, const FullHitInfo* hitinfo,
	const __global BasicMaterialData* basic_data, int basic_data_offset)
{
	__global const int* record = ((__global const int*)basic_data) + basic_data_offset;
	vec3 result;
	result.v = (float4)(0.0f);
	if(texture < 0 || texture >= record[1] || record[0] < 0)
		return result;
	const long unit = (long)record[0] + (long)texture;
	__global const GPUTextureUnit* tex = unit <= 0x7FFFFFFF ? textureUnit(hitinfo, (int)unit) : 0;
	if(!tex)
		return result;
	const float2 st = (float2)(tex->uv_matrix[0] * uv->v.x + tex->uv_matrix[2] * uv->v.y + tex->uv_translation[0],
		tex->uv_matrix[1] * uv->v.x + tex->uv_matrix[3] * uv->v.y + tex->uv_translation[1]);
	result.v = textureColourAt(hitinfo, tex, st);
	return result;
}
