// The kernels of the main path-tracing program, with the arguments the path tracer binds, in
// its order. Record arrays are passed as raw bytes or words until the kernels read them.
//
// The build options define the scene's switches; a program built without one of the switches
// that every main program gets must not build, so that option texts and kernels cannot drift
// apart unnoticed.

#if !defined(ENV_MAP_IS_FLOAT32) || !defined(EMPTY_SCENE) || !defined(OBJECTS_STACK_SIZE) || !defined(MESH_STACK_SIZE) || \
	!defined(TWO_LEVEL_BVH) || !defined(OBJECT_ROOT_NODE_INDEX) || !defined(SPLAT_RADIUS) || !defined(ENV_EMITTER) || \
	!defined(MAP_ENV_EMITTER) || !defined(ISOTROPIC_ENV_EMITTER) || !defined(SUNSKY_ENV_EMITTER) || \
	!defined(SUNSKY_MAP_SUM_ENV_EMITTER) || !defined(HAVE_INTERIOR_LIGHTS) || !defined(TEXDESCRIP_MEM_SPACE)
#error "The main program needs the scene switches of its build options."
#endif

__kernel void filtering_kernel(int tile_x, int tile_y, int layer_width, int layer_height, int rng_seed, float clamp_value,
	int num_spectral_slots, __global const uint* qmc_samples, __global const float* tile_image, __global float* filtered_tile,
	int samples_per_pixel, int tile_edge, __global const uchar* render_info)
{
}

__kernel void sampleCameraKernel(__global const uchar* transform_keyframes, __global const uint* qmc_samples,
	__global const uchar* render_info, __global const float* env_data, __global uchar* path_states, __global float* path_spectra,
	__global float* path_channels, __global uint* material_queues, __global uint* material_queue_counts,
	__global const int* region_rects, int num_region_rects)
{
}

__kernel void estimateIrradianceKernel(__global const uchar* mesh_objects, __global const uchar* transform_keyframes,
	__global const uchar* triangles, __global const uchar* shading_triangles, __global const float* uvs,
	__global const float* vertex_normals, __global const uchar* texture_units, __global const uchar* texture_data,
	__global const uchar* material_refs, __global const uint* qmc_samples, __global const uchar* material_data,
	__global const uchar* render_info, __global const float* env_data, __global const uint* light_refs,
	__global const uint* light_object_cdf, __global const uint* emitter_triangle_cdf, __global uchar* path_states,
	__global float* path_spectra, __global float* path_channels, __global uint* material_queues,
	__global uint* material_queue_counts, __global const int* region_rects, __global const uchar* light_map_samples,
	__global const uint* light_map_positions, int baking_value_a, int baking_value_b, int light_map_object_index,
	int num_region_rects)
{
}

__kernel void rayTracingKernel(__global const uint* qmc_samples, __global const uchar* bvh_nodes, __global const uchar* mesh_objects,
	__global const uchar* transform_keyframes, __global const uchar* triangles, __global const uchar* material_refs,
	__global const uchar* material_data, __global const uchar* media, __global uchar* path_states, __global float* path_spectra,
	__global const uchar* render_info, __global uint* material_queues, __global uint* material_queue_counts)
{
}

__kernel void mediumSampleScatterKernel(__global const uchar* mesh_objects, __global const uchar* transform_keyframes,
	__global const uchar* triangles, __global const uchar* shading_triangles, __global const float* uvs,
	__global const uchar* texture_units, __global const uchar* texture_data, __global const uchar* material_refs,
	__global const uint* qmc_samples, __global const uchar* material_data, __global const uchar* media,
	__global const float* ies_data, __global const uchar* render_info, __global const float* env_data,
	__global const uint* light_refs, __global const uint* light_object_cdf, __global const uint* emitter_triangle_cdf,
	__global uchar* path_states, __global uint* material_queues, __global uint* material_queue_counts)
{
}

__kernel void clearRayHitMaterialQueueKernel(__global uint* material_queue_counts, int num_material_kernels)
{
}

__kernel void initQueueNumItemsKernel(__global uint* material_queue_counts, int num_material_kernels)
{
}

__kernel void compactToRayTraceQueueKernel(__global uchar* path_states, __global uint* material_queues,
	__global uint* material_queue_counts)
{
}

__kernel void envEmissionKernel(__global const uint* qmc_samples, __global const uchar* render_info, __global const float* env_data,
	__global uchar* path_states, __global float* path_spectra, __global uint* material_queues, __global uint* material_queue_counts)
{
}

__kernel void splatKernel(__global const uint* qmc_samples, __global const uchar* render_info, __global float* tile_image,
	__global uchar* path_states, __global float* path_spectra, __global float* path_channels, __global uint* material_queues,
	__global uint* material_queue_counts)
{
}
