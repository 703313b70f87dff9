// The OpenCL C side of the material programs: prototypes of the functions that the shader
// language declares as external (hit queries, microfacet terms and tables, samples, spectra and
// the readers of material-parameter records), placed before the translated shader code. Their
// bodies follow the kernels at the end of the program.
//
// Names: a function whose shader-language name is hashed is written here under its whole
// OpenCL name (name, '_', argument types), which is stored hashed and split again when the
// program is put together; the plainly named hit queries keep their names.

// One texture as the scene builder lays it out: 96 bytes.
typedef struct
{
	float uv_matrix[4];      // m00, m10, m01, m11 (column by column)
	float uv_translation[2];
	uint width;
	uint height;
	uint num_channels;
	uint data_offset;        // bytes into the texture data
	int uv_set_index;
	float exponent;
	float value_map[3];      // a, b, c: value = a g^2 + b g + c of the gamma-corrected texel g
	float exponent_poly[4];  // k0..k3 of the polynomial for v^exponent (bases by exponent range)
	uint is_dxt;
	uint dxt_format;
	float tint[3];           // the emission's tint when the unit is a material header's emission texture, else 1
} GPUTextureUnit;

// What the hit queries read through the hit record's kernel_consts: 4-float rows, then the
// time; then, as 32-bit unsigned words, the lengths of the texture tables, against which the
// texture readers check every unit and image they are given.
#define SHADER_CONSTS_SUN_DIR 0
#define SHADER_CONSTS_CAM_POS 4
#define SHADER_CONSTS_CAM_FORWARDS 8
#define SHADER_CONSTS_CAM_RIGHT 12
#define SHADER_CONSTS_CAM_UP 16
#define SHADER_CONSTS_TIME 20
#define SHADER_CONSTS_NUM_TEXTURE_UNITS 21
#define SHADER_CONSTS_TEXTURE_DATA_BYTES 22

vec2 getTexCoords_int__FullHitInfo_(int uv_set_index, const FullHitInfo* hitinfo);
vec3 sample2DTextureVec3_int__vec2__FullHitInfo__BasicMaterialData__int_(int texture, const vec2* st, const FullHitInfo* hitinfo,
	const __global BasicMaterialData* basic_data, int basic_data_offset);
vec3 posOS_FullHitInfo_(const FullHitInfo* hitinfo);
vec3 normalOS_FullHitInfo_(const FullHitInfo* hitinfo);
float meanCurvature_FullHitInfo_(const FullHitInfo* hitinfo);
float worldTime_FullHitInfo_(const FullHitInfo* hitinfo);
vec3 sunDir_FullHitInfo_(const FullHitInfo* hitinfo);
vec3 camPos_FullHitInfo_(const FullHitInfo* hitinfo);
vec3 camForwardsDir_FullHitInfo_(const FullHitInfo* hitinfo);
vec3 camRightDir_FullHitInfo_(const FullHitInfo* hitinfo);
vec3 camUpDir_FullHitInfo_(const FullHitInfo* hitinfo);

float evalG_float__float_(float mu, float r);
float evalAvSpecAlbedo_float__float_(float r, float g);
float evalFabricAvSpecAlbedo_float_(float r);
float evalSpecularAlbedo_float__float__float_(float x, float r, float g);
float evalFabricSpecularAlbedo_float__float_(float x, float r);
vec4 sampleVisMicrofacetNormal_float__vec4__vec4__vec2__float_(float alpha, const vec4* N, const vec4* v, const vec2* u, float sign);
float microfacetLookup64A_float__float_(float x, float y);
float microfacetLookup64B_float__float_(float x, float y);
float microfacetLookup32_float__float_(float x, float y);
float microfacetLookup3D_float__float__float_(float x, float y, float z);
float microfacetLookupSheen_float__float_(float x, float y);

vec2 getNAndKForWavelength_BasicMaterialData__int__float_(const __global BasicMaterialData* basic_data, int basic_data_offset, float wavelength);
SpectralVector conductorFresnelReflectance_BasicMaterialData__int__float__float_(const __global BasicMaterialData* basic_data,
	int basic_data_offset, float cos_theta, float wavelen_sample);

float getSample_int__int__int____global_array_uint__28__(int sample_index, int dim, int unused, const __global uint* samples);
vec2 getSamplePair_int__int__int____global_array_uint__28__(int sample_index, int dim, int unused, const __global uint* samples);

tuple_vec4__vec4__vec4_ getWorldToObMatrix_FullHitInfo_(const FullHitInfo* hitinfo);
tuple_vec4__vec4__vec4_ getObToWorldMatrixRows_FullHitInfo_(const FullHitInfo* hitinfo);

SpectralVector spectralReflectanceForSorvel_Colour3__float_(const Colour3* rgb, float wavelen_sample);

float evalBasicScalarMatParameter_FullHitInfo__BasicMaterialData__int_(const FullHitInfo* hitinfo, const __global BasicMaterialData* basic_data,
	int basic_data_offset);
float evalBasicScalarMatParameterConstOnly_FullHitInfo__BasicMaterialData__int_(const FullHitInfo* hitinfo,
	const __global BasicMaterialData* basic_data, int basic_data_offset);
SpectralVector evalBasicSpectrumMatParameter_FullHitInfo__vec4__vec4__float__BasicMaterialData__int_(const FullHitInfo* hitinfo,
	const vec4* invec, const vec4* outvec, float wavelen_sample, const __global BasicMaterialData* basic_data, int basic_data_offset);
SpectralVector evalBasicSpectrumMatParameterConstOnly_FullHitInfo__vec4__vec4__float__BasicMaterialData__int_(const FullHitInfo* hitinfo,
	const vec4* invec, const vec4* outvec, float wavelen_sample, const __global BasicMaterialData* basic_data, int basic_data_offset);
vec4 evalRGBBasicSpectrumMatParameter_FullHitInfo__vec4__vec4__BasicMaterialData__int_(const FullHitInfo* hitinfo, const vec4* invec,
	const vec4* outvec, const __global BasicMaterialData* basic_data, int basic_data_offset);
vec4 evalRGBBasicSpectrumMatParameterConstOnly_FullHitInfo__vec4__vec4__BasicMaterialData__int_(const FullHitInfo* hitinfo, const vec4* invec,
	const vec4* outvec, const __global BasicMaterialData* basic_data, int basic_data_offset);
float evalBasicDisplaceMatParameter_FullHitInfo__BasicMaterialData__int_(const FullHitInfo* hitinfo, const __global BasicMaterialData* basic_data,
	int basic_data_offset);
float evalBasicDisplaceMatParameterConstOnly_FullHitInfo__BasicMaterialData__int_(const FullHitInfo* hitinfo,
	const __global BasicMaterialData* basic_data, int basic_data_offset);
vec2 evalBasicPartialDerivs_FullHitInfo__BasicMaterialData__int_(const FullHitInfo* hitinfo, const __global BasicMaterialData* basic_data,
	int basic_data_offset);
vec4 evalBasicNormalMappedNormal_FullHitInfo__vec4__BasicMaterialData__int_(const FullHitInfo* hitinfo, const vec4* N_s,
	const __global BasicMaterialData* basic_data, int basic_data_offset);
int evalBasicIntData_BasicMaterialData__int_(const __global BasicMaterialData* basic_data, int basic_data_offset);
bool evalBasicBoolData_BasicMaterialData__int_(const __global BasicMaterialData* basic_data, int basic_data_offset);
float evalBasicFloatData_BasicMaterialData__int_(const __global BasicMaterialData* basic_data, int basic_data_offset);
uint getMatSceneNodeUID_BasicMaterialData__int_(const __global BasicMaterialData* basic_data, int basic_data_offset);
