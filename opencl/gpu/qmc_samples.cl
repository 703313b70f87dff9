// The sample table of a pass (qmcSamplesBuffer): row j holds sample j of every pixel of the pass
// in all QMC_TABLE_DIMENSIONS dimensions, as 32-bit fractions of 1. The launch covers s rows
// (s the pass's samples per pixel) of a row each, rounded up to the work-group multiple, which
// is below a row's length, so the launch size tells s. Sample j of a pass whose first sample
// index is f is the Sobol point of index f + j (modulo 2^32, in Gray-code order as the CPU's
// table makes them), each dimension turned by its scramble (an exclusive or, which keeps the
// points' stratification); successive passes, of any s, so continue one Sobol sequence
// without taking a point twice.
#define QMC_TABLE_DIMENSIONS 21200
#define QMC_TABLE_MAX_ROWS 256

__kernel void QMC_kernel(int first_index, __global const uint* sobol_directions, __global const uint* dimension_scrambles,
	__global uint* qmc_samples)
{
	const uint g = (uint)get_global_id(0);
	const uint rows = min((uint)(get_global_size(0) / QMC_TABLE_DIMENSIONS), (uint)QMC_TABLE_MAX_ROWS);
	if(g >= rows * QMC_TABLE_DIMENSIONS)
		return;
	const uint j = g / QMC_TABLE_DIMENSIONS;
	const uint dim = g - j * QMC_TABLE_DIMENSIONS;
	const uint index = (uint)first_index + j;
	uint gray = index ^ (index >> 1);
	__global const uint* v = &sobol_directions[dim * 32];
	uint x = 0;
	for(int bit = 0; gray != 0; ++bit, gray >>= 1)
		if(gray & 1u)
			x ^= v[bit];
	qmc_samples[g] = x ^ dimension_scrambles[dim];
}
