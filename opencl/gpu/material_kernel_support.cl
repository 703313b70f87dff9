// Shared by the material kernels: what they need beyond the translated material code.

vec4 materialKernelVec4(float4 v)
{
	vec4 r;
	r.v = v;
	return r;
}

void materialKernelStoreSpectrum(__global float* out, SpectralVector s)
{
	vstore8(s.v, 0, out);
}
