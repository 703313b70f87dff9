// The GPU scene's material tables as the kernels read them: one reference per material slot
// of each mesh object, a header in front of each material's own record in the material data,
// and the media. Records match the host's byte for byte.

typedef struct
{
	uint data_offset;       // bytes into the material data: the record's header
	float emitter_scale;
	int type_index;         // -1: no kernel shades the slot (a lens); a path ends there
	int transparent_kernel; // -1 when none
	int emission_kernel;    // -1 when none
	int ies_offset;         // first sample in the IES data, -1 without a profile
	int ies_num_vertical;
	int ies_num_horizontal;
} GPUMaterialRef;

typedef struct
{
	float emission[8];      // at the centres of 8 bins over 390-700 nm
	uint emits;
	int emission_texture_unit; // -1 when the emission is not a texture
	int emission_uv_set;
	int medium_index;       // 0 (vacuum) without an interior medium
	uint thin_transmission;
	uint bump_or_normal_map;
	uint is_arch_glass;
	uint dispersive;
	uint backface_emit;
	int layer_index;
} GPUMaterialHeader;

#define GPU_MATERIAL_HEADER_SIZE 72

typedef struct
{
	float absorption[64];   // per metre, at the centres of 64 bins over 390-700 nm
	float scattering[64];
	float g[64];            // Henyey-Greenstein asymmetry
	float ior;
	int precedence;
	uint phase_kind;        // 0 uniform, 1 Henyey-Greenstein
	uint flags;             // 1 scatters, 2 single wavelength, 4 phase single wavelength, 8 fast SSS
} GPUMedium;

#define GPU_MEDIUM_SCATTERS 1u
#define GPU_MEDIUM_SINGLE_WAVELENGTH 2u
#define GPU_MEDIUM_PHASE_SINGLE_WAVELENGTH 4u
#define GPU_MEDIUM_FAST_SSS 8u
#define GPU_PHASE_HENYEY_GREENSTEIN 1u

// The reference of material slot `slot` of the mesh object whose first reference is first_ref.
__global const GPUMaterialRef* sceneMaterialRef(__global const GPUMaterialRef* refs, uint first_ref, uint slot)
{
	return refs + first_ref + slot;
}

// A slot without a kernel (a lens) ends the path that hits it.
bool materialRefEndsPath(__global const GPUMaterialRef* ref)
{
	return ref->type_index < 0;
}

__global const GPUMaterialHeader* materialRecordHeader(__global const uchar* material_data, __global const GPUMaterialRef* ref)
{
	return (__global const GPUMaterialHeader*)(material_data + ref->data_offset);
}

// The material's own data, after its header: what its kernel code reads.
__global const uchar* materialRecordData(__global const uchar* material_data, __global const GPUMaterialRef* ref)
{
	return material_data + ref->data_offset + GPU_MATERIAL_HEADER_SIZE;
}

// The bin of a wavelength in nm among `bins` bins over 390-700 nm, clamped.
int sceneWavelengthBin(float wavelength, int bins)
{
	const float x = (wavelength - 390.0f) * ((float)bins / 310.0f);
	return clamp((int)floor(x), 0, bins - 1);
}

// The header's constant emission at a wavelength, times the slot's emitter scale.
float materialHeaderEmission(__global const GPUMaterialHeader* header, __global const GPUMaterialRef* ref, float wavelength)
{
	return header->emission[sceneWavelengthBin(wavelength, 8)] * ref->emitter_scale;
}

__global const GPUMedium* sceneMedium(__global const GPUMedium* media, int index)
{
	return media + index;
}

float mediumAbsorption(__global const GPUMedium* medium, float wavelength)
{
	return medium->absorption[sceneWavelengthBin(wavelength, 64)];
}

float mediumScattering(__global const GPUMedium* medium, float wavelength)
{
	return medium->scattering[sceneWavelengthBin(wavelength, 64)];
}

float mediumAsymmetry(__global const GPUMedium* medium, float wavelength)
{
	return medium->phase_kind == GPU_PHASE_HENYEY_GREENSTEIN ? medium->g[sceneWavelengthBin(wavelength, 64)] : 0.0f;
}

// The slot's IES intensity at (theta, phi), radians, interpolated linearly between the samples
// around it (the samples lie on an even grid over theta 0 to pi/2 and phi 0 to 2 pi, so this reads
// a profile as the CPU's table lookup does); 1 without a profile.
float materialRefIESSample(__global const float* ies_data, __global const GPUMaterialRef* ref, float theta, float phi)
{
	if(ref->ies_offset < 0)
		return 1.0f;
	const int n = ref->ies_num_vertical, m = ref->ies_num_horizontal;
	const float x = n <= 1 ? 0.0f : clamp(theta * (float)(n - 1) / 1.5707806f, 0.0f, (float)(n - 1));
	const float y = m <= 1 ? 0.0f : clamp(phi * (float)(m - 1) / 6.2831225f, 0.0f, (float)(m - 1));
	const int j0 = min((int)x, max(n - 2, 0)), k0 = min((int)y, max(m - 2, 0));
	const int j1 = min(j0 + 1, n - 1), k1 = min(k0 + 1, m - 1);
	const float a = x - (float)j0, b = y - (float)k0;
	__global const float* s = ies_data + ref->ies_offset;
	const float lo = s[j0 * m + k0] * (1.0f - b) + s[j0 * m + k1] * b;
	const float hi = s[j1 * m + k0] * (1.0f - b) + s[j1 * m + k1] * b;
	return lo * (1.0f - a) + hi * a;
}
