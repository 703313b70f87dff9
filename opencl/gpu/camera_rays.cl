// Camera rays of the three camera kinds, read only from the render-information block (and, for
// the thin lens, the aperture image at the start of the environment data), the same rays the
// CPU cameras make for the same sensor point, lens sample and time. Needs the render-information
// words and the keyframe record of the scene walk.
//
// Camera space: x right, y forwards, z up. Sensor coordinates (u, v) run over the whole layer,
// margins included, u left to right and v top to bottom.

// The camera-to-world transform at a time: columns c0, c1, c2 of its linear part and the
// translation.
typedef struct
{
	float3 c0, c1, c2, t;
} CameraFrame;

inline float3 frameToWorldPoint(const CameraFrame* f, float3 p) { return f->c0 * p.x + f->c1 * p.y + f->c2 * p.z + f->t; }
inline float3 frameToWorldDir(const CameraFrame* f, float3 d) { return f->c0 * d.x + f->c1 * d.y + f->c2 * d.z; }

// A static camera reads the time-0 matrix of the block; a moving one interpolates its keyframes
// like the CPU transform path: the segment around the time (the last keyframe after the end),
// rotation by normalised linear blend along the shorter arc, translation and stretch linearly.
inline CameraFrame cameraFrameAtTime(__global const uint* ri, __global const GPUTransformKeyframe* keyframes, float time)
{
	CameraFrame f;
	const int num_keys = riInt(ri, RI_NUM_CAMERA_KEYFRAMES);
	if(num_keys <= 0)
	{
		// Row r of the matrix is at words 4r to 4r + 3.
		f.c0 = (float3)(riFloat(ri, 0), riFloat(ri, 4), riFloat(ri, 8));
		f.c1 = (float3)(riFloat(ri, 1), riFloat(ri, 5), riFloat(ri, 9));
		f.c2 = (float3)(riFloat(ri, 2), riFloat(ri, 6), riFloat(ri, 10));
		f.t = (float3)(riFloat(ri, 3), riFloat(ri, 7), riFloat(ri, 11));
		return f;
	}
	__global const GPUTransformKeyframe* keys = &keyframes[riInt(ri, RI_FIRST_CAMERA_KEYFRAME)];
	int n = 0;
	while(n < num_keys && !(time < keys[n].key_time))
		++n;
	int a, b;
	float s;
	if(n > 0 && n < num_keys)
	{
		a = n - 1;
		b = n;
		s = (time - keys[a].key_time) / (keys[b].key_time - keys[a].key_time);
	}
	else
	{
		a = b = (n == 0) ? 0 : num_keys - 1;
		s = 0.0f;
	}
	__global const GPUTransformKeyframe* ka = &keys[a];
	__global const GPUTransformKeyframe* kb = &keys[b];
	const float4 qa = (float4)(ka->rotation[0], ka->rotation[1], ka->rotation[2], ka->rotation[3]);
	float4 qb = (float4)(kb->rotation[0], kb->rotation[1], kb->rotation[2], kb->rotation[3]);
	float4 q = qa;
	if(a != b)
	{
		if(dot(qa, qb) < 0.0f)
			qb = -qb;
		q = normalize(qa * (1.0f - s) + qb * s);
	}
	float m[9];
	for(int i = 0; i < 9; ++i)
		m[i] = ka->matrix[i] * (1.0f - s) + kb->matrix[i] * s;
	f.c0 = rotateByQuat(q, (float3)(m[0], m[1], m[2]));
	f.c1 = rotateByQuat(q, (float3)(m[3], m[4], m[5]));
	f.c2 = rotateByQuat(q, (float3)(m[6], m[7], m[8]));
	f.t = (float3)(ka->translation[0], ka->translation[1], ka->translation[2]) * (1.0f - s) +
		(float3)(kb->translation[0], kb->translation[1], kb->translation[2]) * s;
	return f;
}

// Shirley and Chiu's concentric map of [0, 1)^2 onto the unit disk.
inline float2 concentricDisk(float2 sample)
{
	const float a = 2.0f * sample.x - 1.0f, b = 2.0f * sample.y - 1.0f;
	float r, phi;
	if(fabs(a) > fabs(b))
	{
		r = a;
		phi = (b / a) * 0.785398163f;
	}
	else if(b != 0.0f)
	{
		r = b;
		phi = 1.57079633f - (a / b) * 0.785398163f;
	}
	else
	{
		r = 0.0f;
		phi = 0.0f;
	}
	return (float2)(r * cos(phi), r * sin(phi));
}

// The aperture image (256 x 256, row 0 at the top) read bilinearly with wrapping at aperture
// point p (x right, y up in [0, 1]^2), as the CPU reads the aperture's 256 x 256 map.
inline float apertureImageValue(__global const float* env_data, float2 p)
{
	const int N = 256;
	const float u = (p.x - floor(p.x)) * (float)N;
	const float v = (-p.y - floor(-p.y)) * (float)N;
	const int i = max(0, (int)u), j = max(0, (int)v);
	const int x0 = min(i, N - 1), y0 = min(j, N - 1);
	const int x1 = (i + 1 < N) ? i + 1 : 0, y1 = (j + 1 < N) ? j + 1 : 0;
	const float fa = u - (float)x0, fb = v - (float)y0;
	return (1.0f - fa) * (1.0f - fb) * env_data[x0 + y0 * N] + fa * (1.0f - fb) * env_data[x1 + y0 * N] +
		(1.0f - fa) * fb * env_data[x0 + y1 * N] + fa * fb * env_data[x1 + y1 * N];
}

// A lens point of the aperture for a lens sample: uniform over the disk of word 71 about the
// aperture's centre (word 69 set) or over the whole unit square; its area in aperture units
// goes to area_out. Returns the transmission there: the aperture image's value (word 70 set) or 1.
inline float sampleAperture(__global const uint* ri, __global const float* env_data, float2 lens_sample, float2* pos_out, float* area_out)
{
	if(riInt(ri, RI_APERTURE_DISK) != 0)
	{
		const float radius = riFloat(ri, RI_APERTURE_RADIUS);
		const float2 d = concentricDisk(lens_sample);
		*pos_out = (float2)(radius * d.x + 0.5f, radius * d.y + 0.5f);
		*area_out = 3.14159265f * radius * radius;
	}
	else
	{
		*pos_out = lens_sample;
		*area_out = 1.0f;
	}
	return riInt(ri, RI_APERTURE_IMAGE) != 0 ? apertureImageValue(env_data, *pos_out) : 1.0f;
}

// The thin lens's normalisation of lens weights over the sensor (1 / mean of transmission over
// the fourth power of the distance): the radial table at the sensor point's radius, or the 4 x 4
// table at (u, v), each read like the CPU camera's.
inline float thinLensVignettingFactor(__global const uint* ri, float2 uv, float3 sensor_pos)
{
	if(riInt(ri, RI_RADIAL_VIGNETTING) != 0)
	{
		const float x = sqrt(sensor_pos.x * sensor_pos.x + sensor_pos.z * sensor_pos.z) * 3.0f / riFloat(ri, RI_MAX_SENSOR_RADIUS);
		const int i = (int)x;
		if(i < 0)
			return riFloat(ri, RI_RADIAL_VIGNETTING_TABLE);
		if(i + 1 >= 4)
			return riFloat(ri, RI_RADIAL_VIGNETTING_TABLE + 3);
		const float t = x - (float)i;
		return (1.0f - t) * riFloat(ri, RI_RADIAL_VIGNETTING_TABLE + i) + t * riFloat(ri, RI_RADIAL_VIGNETTING_TABLE + i + 1);
	}
	const float fx = (uv.x > 0.0f ? uv.x : 0.0f) * 3.0f, fy = (uv.y > 0.0f ? uv.y : 0.0f) * 3.0f;
	const int ix = !(fx > 0.0f) ? 0 : (fx >= 3.0f ? 3 : (int)fx);
	const int iy = !(fy > 0.0f) ? 0 : (fy >= 3.0f ? 3 : (int)fy);
	const int ix1 = min(ix + 1, 3), iy1 = min(iy + 1, 3);
	const float tx = ix < 3 ? fx - (float)ix : 0.0f, ty = iy < 3 ? fy - (float)iy : 0.0f;
	const int w = RI_VIGNETTING_TABLE_2D;
	return (1.0f - tx) * ty * riFloat(ri, w + 4 * iy1 + ix) + ty * tx * riFloat(ri, w + 4 * iy1 + ix1) +
		((1.0f - ty) * (1.0f - tx) * riFloat(ri, w + 4 * iy + ix) + (1.0f - ty) * tx * riFloat(ri, w + 4 * iy + ix1));
}

// The camera ray for sensor coordinates uv, a lens sample (thin lens only) and a shutter time:
// world-space origin and unit direction. Returns the ray's weight: for the thin lens with
// vignetting on (word 36) transmission / D^2 times the vignetting factor, D the squared distance
// from the sensor point to the lens point; without vignetting transmission times the
// transmission normalisation; 1 for the other kinds.
inline float cameraRay(__global const uint* ri, __global const float* env_data, __global const GPUTransformKeyframe* keyframes, float2 uv,
	float2 lens_sample, float time, float3* origin_out, float3* dir_out)
{
	const CameraFrame f = cameraFrameAtTime(ri, keyframes, time);
	const int kind = riInt(ri, RI_CAMERA_KIND);
	if(kind == 1)
	{
		// Orthographic: parallel rays from the plane y = 0; the image is not inverted.
		const float x = (uv.x - 0.5f) * riFloat(ri, RI_SENSOR_WIDTH);
		const float z = (0.5f - uv.y) * riFloat(ri, RI_SENSOR_HEIGHT);
		*origin_out = frameToWorldPoint(&f, (float3)(x, 0.0f, z));
		*dir_out = normalize(f.c1);
		return 1.0f;
	}
	if(kind == 2)
	{
		// Spherical: the panorama covers the layer without its margins (words 38-40, the layer's size
		// and margin at the current level, which at full resolution are the CPU camera's supersampled
		// image size and margin).
		const float lw = riFloat(ri, RI_LAYER_WIDTH_F), lh = riFloat(ri, RI_LAYER_HEIGHT_F), m = riFloat(ri, RI_LAYER_MARGIN_F);
		const float u = (uv.x - m / lw) * lw / (lw - 2.0f * m);
		const float v = (uv.y - m / lh) * lh / (lh - 2.0f * m);
		const float pi = 3.14159265f;
		const float3 fw = f.c1;
		const float theta = v * pi;
		const float phi = atan2(fw.y, fw.x) - u * 2.0f * pi - pi;
		const float sin_theta = sin(theta);
		*origin_out = f.t;
		*dir_out = (float3)(cos(phi) * sin_theta, sin(phi) * sin_theta, cos(theta));
		return 1.0f;
	}

	// Thin lens: the sensor is inverted behind the lens; every lens point of a sensor point aims
	// at the same point of the plane of focus.
	float2 ap;
	float area;
	const float tau = sampleAperture(ri, env_data, lens_sample, &ap, &area);
	const float d = riFloat(ri, RI_SENSOR_TO_LENS_DIST);
	const float3 S = (float3)((0.5f - uv.x) * riFloat(ri, RI_SENSOR_WIDTH), -d, (uv.y - 0.5f) * riFloat(ri, RI_SENSOR_HEIGHT));
	const float3 C = (float3)(riFloat(ri, RI_LENS_CENTRE), 0.0f, riFloat(ri, RI_LENS_CENTRE + 2));
	const float diameter = riFloat(ri, RI_LENS_DIAMETER);
	const float3 L = (float3)((ap.x - 0.5f) * diameter + C.x, 0.0f, (ap.y - 0.5f) * diameter + C.z);
	const float3 P = C + (C - S) * riFloat(ri, RI_FOCUS_OVER_SENSOR_DIST);
	*origin_out = frameToWorldPoint(&f, L);
	*dir_out = normalize(frameToWorldDir(&f, normalize(P - L)));
	if(riInt(ri, RI_VIGNETTING) == 0)
		return tau * riFloat(ri, RI_TRANSMISSION_NORM);
	const float3 LS = L - S;
	const float D = dot(LS, LS);
	return (tau / (D * D)) * thinLensVignettingFactor(ri, uv, S);
}
