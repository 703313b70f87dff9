// Light selection through the GPU scene's emitter tables: an emitting object by the object CDF,
// then one of its mesh's tree positions by its range of the emitter triangle CDF. Each table
// holds cumulative probabilities as floor(p x 0xFFFFFFFF), ending with 0xFFFFFFFF, so a
// 32-bit random word picks with integer comparisons only. Needs GPUMeshObject.

// The first entry of [begin, end) greater than u; the last one when none is (u = 0xFFFFFFFF).
// Entry k is so drawn with probability (cdf[k] - cdf[k - 1]) / 2^32: never when it adds no mass.
inline uint pickFromFixedPointCDF(__global const uint* cdf, uint begin, uint end, uint u)
{
	uint lo = begin;
	uint hi = end - 1;
	while(lo < hi)
	{
		const uint mid = lo + (hi - lo) / 2;
		if(u < cdf[mid])
			hi = mid;
		else
			lo = mid + 1;
	}
	return lo;
}

// An emitting mesh object (its meshObjects index) and the picked tree position in its mesh
// (add the record's firstTriangle for the triangle). num_lights must not be 0.
inline uint pickLight(__global const uint* light_object_cdf, __global const uint* light_refs, uint num_lights,
	__global const GPUMeshObject* objects, __global const uint* emitter_triangle_cdf, uint u_object, uint u_triangle,
	uint* position_out)
{
	const uint light = pickFromFixedPointCDF(light_object_cdf, 0, num_lights, u_object);
	const uint object = light_refs[light];
	const uint first = objects[object].first_emitter_triangle;
	*position_out = pickFromFixedPointCDF(emitter_triangle_cdf, first, objects[object].end_emitter_triangle, u_triangle) - first;
	return object;
}
