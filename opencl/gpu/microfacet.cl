// The microfacet terms of the glossy materials: the clamped lookups of the five tables, done
// as on the CPU. Per axis of N entries: t = clamp(v (N - 1), -2, N + 1), i = t truncated,
// i0 = clamp(i), i1 = clamp(i + 1), f = t - i0, so a value just below 0 extrapolates from the
// first two entries and a NaN reads the first.

typedef struct
{
	int i0;
	int i1;
	float f; // weight of i1
} MicrofacetAxis;

MicrofacetAxis microfacetAxis(float v, int n)
{
	const float t = fmin(fmax(v * (float)(n - 1), -2.0f), (float)(n + 1));
	const int i = (int)t;
	MicrofacetAxis a;
	a.i0 = clamp(i, 0, n - 1);
	a.i1 = clamp(i + 1, 0, n - 1);
	a.f = t - (float)a.i0;
	return a;
}

// Row-major table of the given width, x the column.
float microfacetBilinear(MICROFACET_TABLE_SPACE float* table, int width, MicrofacetAxis ax, MicrofacetAxis ay)
{
	MICROFACET_TABLE_SPACE float* r0 = table + ay.i0 * width;
	MICROFACET_TABLE_SPACE float* r1 = table + ay.i1 * width;
	return (1.0f - ax.f) * (1.0f - ay.f) * r0[ax.i0] + ax.f * (1.0f - ay.f) * r0[ax.i1] + ax.f * ay.f * r1[ax.i1] + (1.0f - ax.f) * ay.f * r1[ax.i0];
}

float microfacetLookup64A_float__float_(float x, float y)
{
	return microfacetBilinear(microfacet_table_A, 64, microfacetAxis(x, 64), microfacetAxis(y, 64));
}

float microfacetLookup64B_float__float_(float x, float y)
{
	return microfacetBilinear(microfacet_table_B, 64, microfacetAxis(x, 64), microfacetAxis(y, 64));
}

float microfacetLookup32_float__float_(float x, float y)
{
	return microfacetBilinear(microfacet_table_C, 32, microfacetAxis(x, 32), microfacetAxis(y, 32));
}

// 16 (z) slices of 32 x 32, x fastest.
float microfacetLookup3D_float__float__float_(float x, float y, float z)
{
	const MicrofacetAxis ax = microfacetAxis(x, 32);
	const MicrofacetAxis ay = microfacetAxis(y, 32);
	const MicrofacetAxis az = microfacetAxis(z, 16);
	return (1.0f - az.f) * microfacetBilinear(microfacet_table_D + az.i0 * 32 * 32, 32, ax, ay) +
		az.f * microfacetBilinear(microfacet_table_D + az.i1 * 32 * 32, 32, ax, ay);
}

float microfacetLookupSheen_float__float_(float x, float y)
{
	return microfacetBilinear(microfacet_table_S, 32, microfacetAxis(x, 32), microfacetAxis(y, 32));
}

// The normalisation term A(mu, r) of the specular lobe.
float evalG_float__float_(float mu, float r)
{
	return microfacetLookup64A_float__float_(mu, r);
}

// The cosine-weighted hemispherical average C(r, g).
float evalAvSpecAlbedo_float__float_(float r, float g)
{
	return microfacetLookup32_float__float_(r, g);
}

// Directional albedo D(x, r, g) of the dielectric lobe, x = 1 - sqrt(mu).
float evalSpecularAlbedo_float__float__float_(float x, float r, float g)
{
	return microfacetLookup3D_float__float__float_(x, r, g);
}

// Directional albedo S(x, r) of the sheen lobe, x = 1 - sqrt(mu).
float evalFabricSpecularAlbedo_float__float_(float x, float r)
{
	return microfacetLookupSheen_float__float_(x, r);
}

// Cosine-weighted average of the sheen albedo over the hemisphere: 2 S(1 - sqrt(mu), r) mu
// integrated over mu by the midpoint rule.
float evalFabricAvSpecAlbedo_float_(float r)
{
	float sum = 0.0f;
	for(int i = 0; i < 32; ++i)
	{
		const float mu = ((float)i + 0.5f) * (1.0f / 32.0f);
		sum += microfacetLookupSheen_float__float_(1.0f - sqrt(mu), r) * mu;
	}
	return sum * (2.0f / 32.0f);
}

// A GGX microfacet normal visible from v around the normal N (alpha = r^3): the unit-roughness
// slopes of the stretched direction, scaled by alpha, in a frame whose first tangent lies in
// the plane of N and v. The last argument flips the sampled hemisphere when negative.
vec4 sampleVisMicrofacetNormal_float__vec4__vec4__vec2__float_(float alpha, const vec4* N, const vec4* v, const vec2* u, float side)
{
	const float4 n = (float4)(N->v.xyz * (side < 0.0f ? -1.0f : 1.0f), 0.0f);
	const float4 w = (float4)(v->v.xyz, 0.0f);
	const float c_v = dot(w, n);
	float4 t1 = w - n * c_v;
	const float t1_len = length(t1);
	if(t1_len > 1.0e-7f)
		t1 = t1 / t1_len;
	else
		t1 = fabs(n.x) > fabs(n.y) ? (float4)(-n.z, 0.0f, n.x, 0.0f) * rsqrt(n.x * n.x + n.z * n.z) :
			(float4)(0.0f, n.z, -n.y, 0.0f) * rsqrt(n.y * n.y + n.z * n.z);
	const float4 t2 = cross(n, t1);

	const float a2 = alpha * alpha;
	const float c = c_v / sqrt((1.0f - c_v * c_v) * a2 + c_v * c_v);
	const float u1 = fmax(u->v.x, 2.0e-7f);
	const float u2 = u->v.y;
	float slope_x, slope_y;
	if(c > 0.9999f)
	{
		const float rho = sqrt(u1 / (1.0f - u1));
		const float phi = 6.2831855f * u2;
		slope_x = rho * cos(phi);
		slope_y = rho * sin(phi);
	}
	else
	{
		const float t2c = (1.0f - c * c) / (c * c);
		const float A = (sqrt(t2c + 1.0f) + 1.0f) * u1 - 1.0f;
		const float q = fmin(1.0f / (A * A - 1.0f), 1.0e10f);
		const float B = sqrt(t2c);
		const float Dd = sqrt(fmax(0.0f, t2c * q * q - (A * A - t2c) * q));
		const float s1 = B * q - Dd;
		const float s2 = B * q + Dd;
		slope_x = (A < 0.0f || s2 > 1.0f / B) ? s1 : s2;
		float S, ww;
		if(u2 > 0.5f)
		{
			S = 1.0f;
			ww = 2.0f * (u2 - 0.5f);
		}
		else
		{
			S = -1.0f;
			ww = 2.0f * (0.5f - u2);
		}
		const float z = (ww * (ww * (ww * 0.27385f - 0.73369f) + 0.46341f)) / (ww * (ww * (ww * 0.093073f + 0.309420f) - 1.0f) + 0.597999f);
		slope_y = S * z * sqrt(1.0f + slope_x * slope_x);
	}
	slope_x *= alpha;
	slope_y *= alpha;
	const float k = rsqrt(slope_x * slope_x + slope_y * slope_y + 1.0f);
	vec4 m;
	m.v = n * k - t1 * (slope_x * k) - t2 * (slope_y * k);
	return m;
}
