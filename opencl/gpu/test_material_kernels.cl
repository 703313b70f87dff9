// Test kernels of the material template: three kernels of the material call each of the eight
// material functions on a flat hit, so that every material program's functions can be run on
// their own. Per work item of a test kernel: 8 floats in (the hit's uv, the wavelength
// sample and the incoming direction), 28 samples, 40 floats out.

FullHitInfo materialKernelFlatHit(__global const float* in, __global const GPUTextureUnit* texture_units, __global const uchar* texture_data,
	__global const float* shader_consts, __global const float4* object_matrix)
{
	FullHitInfo h;
	const float4 z = (float4)(0.0f, 0.0f, 1.0f, 0.0f);
	h.geometric_normal.v = z;
	h.shading_normal.v = z;
	h.pre_bump_shading_normal.v = z;
	h.pre_bump_Ns_os_unnormed.v = z;
	h.hitpos.v = (float4)(in[0], in[1], 0.0f, 1.0f);
	h.dp_dalpha.v = (float4)(1.0f, 0.0f, 0.0f, 0.0f);
	h.dp_dbeta.v = (float4)(0.0f, 1.0f, 0.0f, 0.0f);
	h.uv_0.v = (float2)(in[0], in[1]);
	h.uv_1.v = (float2)(in[0], in[1]);
	h.duv_dalphabeta_0.v = (float4)(1.0f, 0.0f, 0.0f, 1.0f);
	h.hitinfo.sub_elem_coords.v = (float2)(0.0f, 0.0f);
	h.hitinfo.sub_elem_index = 0;
	h.texture_descriptors = texture_units;
	h.texture_data = texture_data;
	h.kernel_consts = shader_consts;
	h.to_ob_T_matrix = object_matrix;
	h.to_ws_T_matrix = object_matrix;
	h.external_medium_IOR = 1.0f;
	h.bump_scale = 1.0f;
	h.object_id = 0;
	return h;
}

__kernel void materialFunctionsScatterTestKernel(__global const float* inputs, __global const uint* samples,
	__global const BasicMaterialData* material_data, __global const GPUTextureUnit* texture_units, __global const uchar* texture_data,
	__global const float* shader_consts, __global const float4* object_matrix, __global float* outputs)
{
	const int i = get_global_id(0);
	__global const float* in = inputs + 8 * i;
	__global float* out = outputs + 40 * i;
	const FullHitInfo hit = materialKernelFlatHit(in, texture_units, texture_data, shader_consts, object_matrix);
	const float wavelen_sample = in[2];
	const vec4 dir_in = materialKernelVec4((float4)(in[4], in[5], in[6], 0.0f));

	ScatterArgs scatter_args;
	scatter_args.geometric_normal = hit.geometric_normal;
	scatter_args.time = 0.0f;
	scatter_args.entering_medium = false;
	const ScatterResults s = scatter_MICRO_KERNEL_MATERIAL_INDEX_ScatterArgs__FullHitInfo__float__vec4__bool____global_array_uint__28___int____global_BasicMaterialData_(
		&scatter_args, &hit, wavelen_sample, &dir_in, false, samples + 28 * i, 0, material_data);
	materialKernelStoreSpectrum(out, s.bsdf);
	vstore4(s.dir.v, 0, out + 8);
	out[12] = s.p_out_given_in;
	out[13] = (float)s.new_sample_index;
	out[14] = s.sampled_delta ? 1.0f : 0.0f;
	out[15] = s.sampled_specular ? 1.0f : 0.0f;

	EvaluateBSDFArgs eval_args;
	eval_args.time = 0.0f;
	eval_args.a_is_in_external_medium = true;
	const vec4 dir_out = materialKernelVec4(-dir_in.v);
	const EvalBSDFResults e = evaluateBSDF_MICRO_KERNEL_MATERIAL_INDEX_EvaluateBSDFArgs__FullHitInfo__vec4__vec4__float____global_BasicMaterialData_(
		&eval_args, &hit, &s.dir, &dir_out, wavelen_sample, material_data);
	materialKernelStoreSpectrum(out + 16, e.bsdfs);
	out[24] = e.p_a_given_b;

	const vec4 n = computeShadingNormal_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo__vec4____global_BasicMaterialData_(&hit, &dir_in, material_data);
	vstore4(n.v, 0, out + 25);
	const vec4 albedo = getAlbedoRGB_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo__vec4__vec4____global_BasicMaterialData_(&hit, &dir_in, &dir_out, material_data);
	vstore4(albedo.v, 0, out + 29);
	const vec4 id_colour = getMaterialIDColour_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo____global_BasicMaterialData_(&hit, material_data);
	vstore4(id_colour.v, 0, out + 33);
	out[37] = (float)getMaterialMaskIndex_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo____global_BasicMaterialData_(&hit, material_data);
	out[38] = (float)(MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_EMISSION + 2 * MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_EDGE_TRANSMITTANCE +
		4 * MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_NEED_EMISSION_KERNEL + 8 * MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_BSDF_HAS_NON_DELTA_COMPONENT +
		16 * MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_DO_RR + 32 * MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_BUMP_OR_NORMAL_MAP_SUPPORT +
		64 * MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_DISPERSION_SUPPORT + 128 * MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_INTERNAL_MEDIUM_SUPPORT +
		256 * MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_USES_OBJECT_SPACE_FUNCTIONS + 512 * MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_IS_ARCH_GLASS);
	out[39] = 0.0f;
}

__kernel void materialFunctionsTransmittanceTestKernel(__global const float* inputs, __global const uint* samples,
	__global const BasicMaterialData* material_data, __global const GPUTextureUnit* texture_units, __global const uchar* texture_data,
	__global const float* shader_consts, __global const float4* object_matrix, __global float* outputs)
{
	const int i = get_global_id(0);
	__global const float* in = inputs + 8 * i;
	const FullHitInfo hit = materialKernelFlatHit(in, texture_units, texture_data, shader_consts, object_matrix);
	const vec4 dir = materialKernelVec4((float4)(in[4], in[5], in[6], 0.0f));
	materialKernelStoreSpectrum(outputs + 40 * i,
		evalTransmittance_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo__float__vec4__float____global_BasicMaterialData_(&hit, in[2], &dir, 0.0f, material_data));
}

__kernel void materialFunctionsEmissionTestKernel(__global const float* inputs, __global const uint* samples,
	__global const BasicMaterialData* material_data, __global const GPUTextureUnit* texture_units, __global const uchar* texture_data,
	__global const float* shader_consts, __global const float4* object_matrix, __global float* outputs)
{
	const int i = get_global_id(0);
	__global const float* in = inputs + 8 * i;
	const FullHitInfo hit = materialKernelFlatHit(in, texture_units, texture_data, shader_consts, object_matrix);
	const vec4 dir = materialKernelVec4((float4)(in[4], in[5], in[6], 0.0f));
	materialKernelStoreSpectrum(outputs + 40 * i,
		evalEmission_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo__float__vec4____global_BasicMaterialData_(&hit, in[2], &dir, material_data));
}
