// The environment of the path tracer's kernels: its radiance for a direction and its sampling
// with the density of the samples, read only from the environment words of the
// render-information block and the environment data (env_data). Needs the render-information
// words (gpu_render_info.cl) and the RGB basis tables of the support code's tables
// (rgb_basis_red, rgb_basis_green, rgb_basis_blue).
//
// Environment data: floats 0-65535 the aperture image; then, for a map, 32 floats of a sun
// spectrum, the texels (three channels; floats, or half floats packed two to a float slot),
// the marginal cumulative table (word 4 entries) and its rows' cumulative tables (word 3
// entries each, as many rows as the marginal has cells).
//
// Environment words: 0-1 map width and height, 2 channels, 3 row table length, 4 marginal
// table length, 5-68 the emitter's spectrum at 390 + 4.84375 i nm times the environment scale,
// 69-71 the texel transform a g^2 + b g + c, 72 1 for half-float texels, 73 the UV set, 75 the
// gamma exponent g = v^e, 76 1 when the texels were converted to floats on the host, 78-86 the
// world-to-map rotation by rows, 90-98 the sun (sun and sky kinds).
//
// The captured sky (kind 2): words 0-2 the sky grid's sizes (its resolution twice, then 32
// values per grid point: four groups of eight lanes, by the stratum offset's quarter), 77 the
// azimuth to add to a direction's for its azimuth from the sun, 90 the share of sun samples,
// 91-93 the sun's direction, 94-96 its angular radius, the cosine of that and its solid angle;
// the data: the sun's and the ground's 32 values (lane j of quarter q at 4 j + q), the grid, the
// marginal and rows of the sky's table. The sun and sky with a map (kind 3): the map's words and
// data, the sun's words 91-96, 97-98 the sun and sky's and the map's weights, 77 the sky's
// azimuth word, the sun's 32 values (times the environment scale) in the map's room for them,
// and after the map's tables the sky: its grid's resolution, the values per grid point, the
// ground's 32 values and the grid (times the environment scale); half of the samples go to the
// sun, the others follow the map's table.

#define ENV_APERTURE_FLOATS 65536
#define ENV_MAP_TEXELS (ENV_APERTURE_FLOATS + 32)
#define ENV_PI 3.14159265358979f

inline uint envWord(__global const uint* ri, int w)
{
	return w < 87 ? ri[RI_ENV_SECTION_LOW + w] : ri[RI_ENV_SECTION_HIGH + (w - 90)];
}

inline float envFloat(__global const uint* ri, int w) { return as_float(envWord(ri, w)); }

// The 64-sample spectrum of words 5-68 at the eight wavelengths, linear between samples and
// held beyond the ends.
inline float8 envSpectrum(__global const uint* ri, float8 wavelengths)
{
	float w[8];
	vstore8(wavelengths, 0, w);
	float v[8];
	for(int j = 0; j < 8; ++j)
	{
		const float x = clamp((w[j] - 390.0f) * (1.0f / 4.84375f), 0.0f, 63.0f);
		const int i = min((int)x, 62);
		const float f = x - (float)i;
		const float a = envFloat(ri, 5 + i), b = envFloat(ri, 6 + i);
		v[j] = a + (b - a) * f;
	}
	return vload8(0, v);
}

// Direction in the map's frame.
inline float3 envToMap(__global const uint* ri, float3 d)
{
	return (float3)(envFloat(ri, 78) * d.x + envFloat(ri, 79) * d.y + envFloat(ri, 80) * d.z,
		envFloat(ri, 81) * d.x + envFloat(ri, 82) * d.y + envFloat(ri, 83) * d.z,
		envFloat(ri, 84) * d.x + envFloat(ri, 85) * d.y + envFloat(ri, 86) * d.z);
}

inline float3 envToWorld(__global const uint* ri, float3 l)
{
	return (float3)(envFloat(ri, 78) * l.x + envFloat(ri, 81) * l.y + envFloat(ri, 84) * l.z,
		envFloat(ri, 79) * l.x + envFloat(ri, 82) * l.y + envFloat(ri, 85) * l.z,
		envFloat(ri, 80) * l.x + envFloat(ri, 83) * l.y + envFloat(ri, 86) * l.z);
}

// Channel c of texel (x, y).
inline float envTexel(__global const uint* ri, __global const float* env_data, uint x, uint y, uint c)
{
	const uint i = (x + y * envWord(ri, 0)) * 3 + c;
	if(envFloat(ri, 72) != 0.0f)
		return vload_half(i, (__global const half*)&env_data[ENV_MAP_TEXELS]);
	return env_data[ENV_MAP_TEXELS + i];
}

// The texture's colour at (s, t): bilinear over texel corners, wrapping, then the gamma and the
// value transform.
inline float3 envMapColour(__global const uint* ri, __global const float* env_data, float s, float t)
{
#pragma OPENCL FP_CONTRACT OFF
	const uint W = envWord(ri, 0), H = envWord(ri, 1);
	const float u = (s - floor(s)) * (float)W;
	const float v = (-t - floor(-t)) * (float)H;
	const int i = max(0, (int)u), j = max(0, (int)v);
	const uint x0 = min((uint)i, W - 1), y0 = min((uint)j, H - 1);
	const uint x1 = (uint)i + 1 < W ? (uint)i + 1 : 0, y1 = (uint)j + 1 < H ? (uint)j + 1 : 0;
	const float a = u - (float)x0, b = v - (float)y0;
	const float w00 = (1 - a) * (1 - b), w10 = a * (1 - b), w01 = (1 - a) * b, w11 = a * b;
	float rgb[3];
	const float e = envFloat(ri, 75);
	const float ta = envFloat(ri, 69), tb = envFloat(ri, 70), tc = envFloat(ri, 71);
	for(uint c = 0; c < 3; ++c)
	{
		const float raw = w00 * envTexel(ri, env_data, x0, y0, c) + w10 * envTexel(ri, env_data, x1, y0, c) +
			w01 * envTexel(ri, env_data, x0, y1, c) + w11 * envTexel(ri, env_data, x1, y1, c);
		const float g = e == 1.0f ? raw : (raw == 0.0f ? 0.0f : pow(fabs(raw), e));
		rgb[c] = (ta * g + tb) * g + tc;
	}
	return (float3)(rgb[0], rgb[1], rgb[2]);
}

// The spectrum of a linear RGB colour at the eight wavelengths: the basis tables' row.
inline float8 envRGBToSpectral(float3 rgb, int bin_row)
{
	const int k = 8 * bin_row;
	float v[8];
	for(int j = 0; j < 8; ++j)
		v[j] = rgb.x * rgb_basis_red[k + j] + rgb.y * rgb_basis_green[k + j] + rgb.z * rgb_basis_blue[k + j];
	return vload8(0, v);
}

// Map texture coordinates of a direction in the map frame.
inline float2 envMapST(float3 l)
{
	const float phi = atan2(l.y, l.x);
	const float theta = acos(clamp(l.z, -1.0f, 1.0f));
	return (float2)(-phi * (1.0f / (2.0f * ENV_PI)), -theta * (1.0f / ENV_PI));
}

// Index k of a cumulative table of n + 1 entries with cdf[k] <= u < cdf[k + 1], skipping cells
// of probability 0; the last cell with probability for u at or beyond the end.
inline int envSampleTable(__global const float* cdf, int n, float u)
{
	int lo = 0, hi = n; // cdf[lo] <= u, answer in [lo, hi)
	while(hi - lo > 1)
	{
		const int mid = (lo + hi) >> 1;
		if(cdf[mid] <= u)
			lo = mid;
		else
			hi = mid;
	}
	while(lo > 0 && !(cdf[lo + 1] > cdf[lo]))
		--lo;
	return lo;
}

// Floats of the map's texels in the environment data.
inline uint envTexelFloats(__global const uint* ri)
{
	const uint n = envWord(ri, 0) * envWord(ri, 1) * 3;
	return envFloat(ri, 72) != 0.0f ? (n * 2 + 3) / 4 : n;
}

#define ENV_SKY_SUN ENV_APERTURE_FLOATS
#define ENV_SKY_GROUND (ENV_APERTURE_FLOATS + 32)
#define ENV_SKY_GRID (ENV_APERTURE_FLOATS + 64)

// The marginal table of the kind's directional distribution.
inline __global const float* envMarginal(__global const uint* ri, __global const float* env_data)
{
	if(riInt(ri, RI_ENV_KIND) == 2)
		return &env_data[ENV_SKY_GRID + envWord(ri, 0) * envWord(ri, 1) * envWord(ri, 2)];
	return &env_data[ENV_MAP_TEXELS + envTexelFloats(ri)];
}

// The table's density with respect to solid angle at direction l of its own frame: the unit
// square's u is the azimuth -phi / 2 pi (wrapped), v the polar angle over pi.
inline float envTablePdf(__global const uint* ri, __global const float* env_data, float3 l)
{
	const float2 st = envMapST(l);
	const float u = st.x - floor(st.x);
	const float v = -st.y;
	const int M = (int)envWord(ri, 4), R = (int)envWord(ri, 3);
	const int rows = M - 1, cols = R - 1;
	const int row = clamp((int)(v * (float)rows), 0, rows - 1);
	const int col = clamp((int)(u * (float)cols), 0, cols - 1);
	__global const float* marginal = envMarginal(ri, env_data);
	__global const float* cdf = marginal + M + row * R;
	const float area_density = (marginal[row + 1] - marginal[row]) * (float)rows * (cdf[col + 1] - cdf[col]) * (float)cols;
	const float sin_theta = sqrt(fmax(0.0f, 1.0f - l.z * l.z));
	return sin_theta > 0.0f ? area_density / (2.0f * ENV_PI * ENV_PI * sin_theta) : 0.0f;
}

// A direction of the table's frame for the uniform pair u, with its density.
inline float3 envTableSample(__global const uint* ri, __global const float* env_data, float2 u, float* pdf_out)
{
	const int M = (int)envWord(ri, 4), R = (int)envWord(ri, 3);
	const int rows = M - 1, cols = R - 1;
	__global const float* marginal = envMarginal(ri, env_data);
	const int row = envSampleTable(marginal, rows, u.y);
	const float p_row = marginal[row + 1] - marginal[row];
	__global const float* cdf = marginal + M + row * R;
	const int col = envSampleTable(cdf, cols, u.x);
	const float p_col = cdf[col + 1] - cdf[col];
	const float fu = ((float)col + clamp((u.x - cdf[col]) / p_col, 0.0f, 0.99999994f)) / (float)cols;
	const float fv = ((float)row + clamp((u.y - marginal[row]) / p_row, 0.0f, 0.99999994f)) / (float)rows;
	const float phi = -2.0f * ENV_PI * fu, theta = ENV_PI * fv;
	const float sin_theta = sin(theta);
	*pdf_out = sin_theta > 0.0f ? p_row * (float)rows * p_col * (float)cols / (2.0f * ENV_PI * ENV_PI * sin_theta) : 0.0f;
	return (float3)(sin_theta * cos(phi), sin_theta * sin(phi), cos(theta));
}

// Lane j of quarter q of 32 values at 4 j + q.
inline float8 envLanes(__global const float* p, int quarter)
{
	return (float8)(p[quarter], p[4 + quarter], p[8 + quarter], p[12 + quarter], p[16 + quarter], p[20 + quarter], p[24 + quarter],
		p[28 + quarter]);
}

inline float3 envSunDir(__global const uint* ri) { return (float3)(envFloat(ri, 91), envFloat(ri, 92), envFloat(ri, 93)); }

inline bool envInSunDisk(__global const uint* ri, float3 dir) { return dot(dir, envSunDir(ri)) >= envFloat(ri, 95); }

// A captured sky's data: its grid's resolution, the values per grid point, the ground's 32
// values and the grid.
typedef struct
{
	int res, nw;
	__global const float* ground;
	__global const float* grid;
} EnvSkyData;

// The sky of the captured sky (kind 2).
inline EnvSkyData envCapturedSky(__global const uint* ri, __global const float* env_data)
{
	EnvSkyData sky;
	sky.res = (int)envWord(ri, 0);
	sky.nw = (int)envWord(ri, 2);
	sky.ground = &env_data[ENV_SKY_GROUND];
	sky.grid = &env_data[ENV_SKY_GRID];
	return sky;
}

// The sky of the sun and sky with a map (kind 3), after the map's tables.
inline EnvSkyData envSumSky(__global const uint* ri, __global const float* env_data)
{
	const uint M = envWord(ri, 4), R = envWord(ri, 3);
	__global const float* p = &env_data[ENV_MAP_TEXELS + envTexelFloats(ri) + (M > 0 ? M + (M - 1) * R : 0)];
	EnvSkyData sky;
	sky.res = (int)p[0];
	sky.nw = (int)p[1];
	sky.ground = p + 2;
	sky.grid = p + 34;
	return sky;
}

// The captured sky's grid at (v, u): Catmull-Rom over four zenith rows, linear over two azimuth
// columns, the lanes of the stratum offset's quarter.
inline float8 envSkyGrid(EnvSkyData sky_data, float v, float u, int quarter)
{
#pragma OPENCL FP_CONTRACT OFF
	const int res = sky_data.res, nw = sky_data.nw;
	const int last = res - 1;
	const float y = (float)last * v;
	const int i = (int)y;
	const float a = y - (float)i;
	const float a2 = a * a, a3 = a2 * a;
	const float row_weights[4] = { 0.5f * (-a3 + 2 * a2 - a), 0.5f * (3 * a3 - 5 * a2 + 2), 0.5f * (-3 * a3 + 4 * a2 + a), 0.5f * (a3 - a2) };
	const float x = (float)last * u;
	const int c0 = clamp((int)x, 0, last);
	const int c1 = clamp(c0 + 1, 0, last);
	const float b = x - (float)c0;
	__global const float* base = sky_data.grid + 8 * quarter;
	float8 sum = (float8)(0.0f);
	for(int t = 0; t < 4; ++t)
	{
		const int row = clamp(i - 1 + t, 0, last);
		const float8 p0 = vload8(0, base + nw * (res * row + c0));
		const float8 p1 = vload8(0, base + nw * (res * row + c1));
		const float w0 = row_weights[t] * (1 - b), w1 = row_weights[t] * b;
		sum = sum + (w0 * p0 + w1 * p1);
	}
	return sum;
}

#define ENV_HALF_PI 1.5707964f
#define ENV_GROUND_THETA 1.6709638f // pure ground from here on
#define ENV_MAX_SKY_THETA 1.5707864f // the grid is read no lower

// The captured sky (without the sun's disk) at azimuth phi and polar angle theta.
inline float8 envSkyRadiance(__global const uint* ri, EnvSkyData sky_data, float phi, float theta, int quarter)
{
#pragma OPENCL FP_CONTRACT OFF
	const float8 ground = envLanes(sky_data.ground, quarter);
	if(theta >= ENV_GROUND_THETA)
		return ground;
	// Azimuth from the sun's, folded onto [0, pi]: the sky is symmetric about the sun's plane.
	float psi = phi + envFloat(ri, 77);
	psi -= 6.2831855f * floor(psi * (1.0f / 6.2831855f));
	if(psi >= 3.14159265f)
		psi = 6.2831855f - psi;
	const float v = fmin(theta, ENV_MAX_SKY_THETA) * 0.63661975f;
	const float u = psi * 0.31830987f;
	const float8 sky = envSkyGrid(sky_data, v, u, quarter);
	if(theta <= ENV_HALF_PI)
		return sky;
	const float t = theta - ENV_HALF_PI;
	const float t3 = t * t * t;
	const float w = t3 * (9949.95f + t * (-148999.84f + t * 595003.4f));
	return ground * w + sky * (1 - w);
}

// Radiance arriving from direction dir (world space, unit) at the path's eight wavelengths
// (bin_row: the basis tables' row of their stratum offset, floor(8 f)). Times the environment
// scale but for the captured sky, whose words carry none.
inline float8 envRadiance(__global const uint* ri, __global const float* env_data, float3 dir, float8 wavelengths, int bin_row)
{
	const int kind = riInt(ri, RI_ENV_KIND);
	const int quarter = bin_row >> 1;
	if(kind == 0)
		return envSpectrum(ri, wavelengths);
	if(kind == 2)
	{
		if(envInSunDisk(ri, dir))
			return envLanes(&env_data[ENV_SKY_SUN], quarter);
		return envSkyRadiance(ri, envCapturedSky(ri, env_data), atan2(dir.y, dir.x), acos(clamp(dir.z, -1.0f, 1.0f)), quarter);
	}
	if(kind == 1 || kind == 3)
	{
		const float2 st = envMapST(envToMap(ri, dir));
		const float8 value = envRGBToSpectral(envMapColour(ri, env_data, st.x, st.y), bin_row);
		float8 r = fmax(envSpectrum(ri, wavelengths) * value, (float8)(0.0f));
		if(kind == 3)
		{
			r *= envFloat(ri, 98);
			const float8 sun_sky = envInSunDisk(ri, dir) ? envLanes(&env_data[ENV_SKY_SUN], quarter) :
				envSkyRadiance(ri, envSumSky(ri, env_data), atan2(dir.y, dir.x), acos(clamp(dir.z, -1.0f, 1.0f)), quarter);
			r += envFloat(ri, 97) * sun_sky;
		}
		return r;
	}
	return (float8)(0.0f);
}

// Density with respect to solid angle of sampling direction dir (world space, unit).
inline float envPdf(__global const uint* ri, __global const float* env_data, float3 dir)
{
	const int kind = riInt(ri, RI_ENV_KIND);
	if(kind == 0)
		return 1.0f / (4.0f * ENV_PI);
	if(kind == 1)
		return envTablePdf(ri, env_data, envToMap(ri, dir));
	if(kind == 2 || kind == 3)
	{
		const float p = envFloat(ri, 90);
		const float table = envTablePdf(ri, env_data, kind == 2 ? dir : envToMap(ri, dir));
		return (1.0f - p) * table + (envInSunDisk(ri, dir) ? p / envFloat(ri, 96) : 0.0f);
	}
	return 0.0f;
}

// A direction (world space) for the uniform pair u, with its density with respect to solid
// angle (that of envPdf).
inline float3 envSampleDirection(__global const uint* ri, __global const float* env_data, float2 u, float* pdf_out)
{
	const int kind = riInt(ri, RI_ENV_KIND);
	if(kind == 1)
		return envToWorld(ri, envTableSample(ri, env_data, u, pdf_out));
	if(kind == 2 || kind == 3)
	{
		const float p = envFloat(ri, 90);
		float3 dir;
		if(u.x < p)
		{
			// Uniform over the sun's cone.
			const float cos_theta = 1.0f - (u.x / p) * (1.0f - envFloat(ri, 95));
			const float sin_theta = sqrt(fmax(0.0f, 1.0f - cos_theta * cos_theta));
			const float phi = 2.0f * ENV_PI * u.y;
			const float3 s = envSunDir(ri);
			const float3 t = normalize(fabs(s.x) > 0.5f ? cross(s, (float3)(0, 1, 0)) : cross(s, (float3)(1, 0, 0)));
			const float3 b = cross(s, t);
			dir = normalize(t * (sin_theta * cos(phi)) + b * (sin_theta * sin(phi)) + s * cos_theta);
		}
		else
		{
			float table_pdf;
			const float3 l = envTableSample(ri, env_data, (float2)(fmin((u.x - p) / (1.0f - p), 0.99999994f), u.y), &table_pdf);
			dir = kind == 2 ? l : envToWorld(ri, l);
		}
		*pdf_out = envPdf(ri, env_data, dir);
		return dir;
	}
	// Uniform over the sphere.
	const float z = 1.0f - 2.0f * u.x;
	const float r = sqrt(fmax(0.0f, 1.0f - z * z));
	const float phi = 2.0f * ENV_PI * u.y;
	*pdf_out = kind == 0 ? 1.0f / (4.0f * ENV_PI) : 0.0f;
	return (float3)(r * cos(phi), r * sin(phi), z);
}

// The environment's part of next-event estimation: a direction drawn by its importance for the
// two numbers u, its density with the selection probability p_env, its radiance at the lanes'
// wavelengths (of the colour table's row) and its light layer.
inline void envLightSample(__global const uint* ri, __global const float* env_data, float8 wavelengths, int row, float2 u, float p_env, float3* dir_out,
	float* pdf_out, float8* radiance_out, int* layer_out)
{
	float pdf;
	*dir_out = envSampleDirection(ri, env_data, u, &pdf);
	*pdf_out = p_env * pdf;
	*radiance_out = envRadiance(ri, env_data, *dir_out, wavelengths, row);
	*layer_out = riInt(ri, RI_ENV_LAYER_1);
}
