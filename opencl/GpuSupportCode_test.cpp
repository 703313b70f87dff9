// The GPU support code run on the OpenCL device against the CPU code it stands for: probe
// kernels appended to a material program call the support functions by the names the
// translated shader code calls them with.

#include "opencl/MaterialKernelSource.h"

#include "opencl/GPUSceneRecords.h"
#include "opencl/MaterialProgramTestUtils.h"
#include "render/geometry/Fresnel.h"
#include "render/materials/Diffuse.h"
#include "render/materials/MaterialTestParams.h"
#include "render/materials/MicrofacetTables.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "render/spectral/SorvelParamCode.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"
#include "render/spectral/WavelengthInfo.h"
#include "graphics/DXTImageMap.h"
#include "graphics/ImageMap.h"
#include "sorvel/BaseException.h"
#include "sorvel/NameMangling.h"
#include "core/PCG32.h"
#include "core/SpectralVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// A texture unit of an 8-bit image without a generator, gamma or value mapping.
GPUTextureUnit plainTextureUnit()
{
	// The rest of the unit stays zero, so a caller must still fill in width, height, channel count
	// and data offset. A zero isDXT marks an ordinary 8-bit image. The ones set here make each
	// stage the identity: a unit matrix on the UVs, exponent 1 and the value mapping 0, 1, 0.
	GPUTextureUnit u{};
	u.uvMatrix[0] = u.uvMatrix[3] = 1.f;
	u.exponent = 1.f;
	u.valueMap[1] = 1.f;
	u.exponentPoly[3] = 1.f;
	return u;
}

// Gives the hashed form of a bare name. It must be the hash the material source was generated
// with, or the probe kernels would call functions that the program does not hold and the build
// would fail.
std::string h(const std::string& name) { return NameMangling::mangledFunctionName(name); }

// Hashed support-function names and hashed hit fields as macros for the probe kernels.
std::string probePreamble()
{
	// The macros let the fixed kernel text below use readable names, while the hashes are worked
	// out when the suite starts. Each entry becomes one #define line, and the hit fields get the
	// prefix F_, so uv_0 is reached as F_uv_0.
	std::string s;
	auto define = [&](const std::string& macro, const std::string& value) { s += "#define " + macro + " " + value + "\n"; };
	for(const char* field : { "uv_0", "uv_1", "texture_descriptors", "texture_data", "kernel_consts", "to_ob_T_matrix", "to_ws_T_matrix", "hitpos",
		"duv_dalphabeta_0", "dp_dalpha", "dp_dbeta", "shading_normal", "pre_bump_Ns_os_unnormed" })
		define(std::string("F_") + field, h(field));
	// Only the bare name is hashed. The parameter types follow in plain text, each between
	// underscores, so two floats add _float__float_. A support function whose parameter types
	// change needs its suffix changed here too.
	define("EVAL_G", h("evalG") + "_float__float_");
	define("LOOKUP_64B", h("microfacetLookup64B") + "_float__float_");
	define("EVAL_AV_SPEC_ALBEDO", h("evalAvSpecAlbedo") + "_float__float_");
	define("EVAL_SPECULAR_ALBEDO", h("evalSpecularAlbedo") + "_float__float__float_");
	define("EVAL_FABRIC_SPECULAR_ALBEDO", h("evalFabricSpecularAlbedo") + "_float__float_");
	define("CONDUCTOR_FRESNEL", h("conductorFresnelReflectance") + "_BasicMaterialData__int__float__float_");
	define("N_AND_K", h("getNAndKForWavelength") + "_BasicMaterialData__int__float_");
	define("RGB_SPECTRUM", h("spectralReflectanceForSorvel") + "_Colour3__float_");
	// The 28 in the suffix is part of the array type of the sample words. The sample test
	// therefore passes a buffer of exactly 28 words.
	define("GET_SAMPLE", h("getSample") + "_int__int__int____global_array_uint__28__");
	define("GET_SAMPLE_PAIR", h("getSamplePair") + "_int__int__int____global_array_uint__28__");
	define("SCALAR_PARAM", h("evalBasicScalarMatParameter") + "_FullHitInfo__BasicMaterialData__int_");
	define("SCALAR_CONST", h("evalBasicScalarMatParameterConstOnly") + "_FullHitInfo__BasicMaterialData__int_");
	define("SPECTRUM_PARAM", h("evalBasicSpectrumMatParameter") + "_FullHitInfo__vec4__vec4__float__BasicMaterialData__int_");
	define("SPECTRUM_CONST", h("evalBasicSpectrumMatParameterConstOnly") + "_FullHitInfo__vec4__vec4__float__BasicMaterialData__int_");
	define("RGB_PARAM", h("evalRGBBasicSpectrumMatParameter") + "_FullHitInfo__vec4__vec4__BasicMaterialData__int_");
	define("RGB_CONST", h("evalRGBBasicSpectrumMatParameterConstOnly") + "_FullHitInfo__vec4__vec4__BasicMaterialData__int_");
	define("DISPLACE_PARAM", h("evalBasicDisplaceMatParameter") + "_FullHitInfo__BasicMaterialData__int_");
	define("DISPLACE_CONST", h("evalBasicDisplaceMatParameterConstOnly") + "_FullHitInfo__BasicMaterialData__int_");
	define("INT_DATA", h("evalBasicIntData") + "_BasicMaterialData__int_");
	define("BOOL_DATA", h("evalBasicBoolData") + "_BasicMaterialData__int_");
	define("FLOAT_DATA", h("evalBasicFloatData") + "_BasicMaterialData__int_");
	define("UID_DATA", h("getMatSceneNodeUID") + "_BasicMaterialData__int_");
	// This name is not hashed. The posOS, sunDir, camPos and similar hit queries are not either,
	// which is why the kernels call those directly without a macro.
	define("SAMPLE_TEXTURE", "sample2DTextureVec3_int__vec2__FullHitInfo__BasicMaterialData__int_");
	define("TEX_COORDS", h("getTexCoords") + "_int__FullHitInfo_");
	define("WORLD_TO_OB", h("getWorldToObMatrix") + "_FullHitInfo_");
	define("OB_TO_WORLD", h("getObToWorldMatrixRows") + "_FullHitInfo_");
	return s;
}

// The probe kernels. Every input and output is a float (or a word) array; "in" holds 4 floats per
// work item.
const char* const probe_kernels = R"(
FullHitInfo probeHit(float2 uv, __global const GPUTextureUnit* units, __global const uchar* texels, __global const uint* consts)
{
	FullHitInfo hit;
	hit.F_uv_0.v = uv;
	hit.F_uv_1.v = uv;
	hit.F_texture_descriptors = units;
	hit.F_texture_data = texels;
	hit.F_kernel_consts = consts;
	hit.F_to_ob_T_matrix = units;
	hit.F_to_ws_T_matrix = units;
	hit.F_duv_dalphabeta_0.v = (float4)(1.0f, 0.0f, 0.0f, 1.0f);
	return hit;
}

__kernel void probeTableSpace(__global const float* in, __global float* out)
{
	out[0] = MICROFACET_TABLES_IN_GLOBAL_MEMORY;
}

__kernel void probeMicrofacet(__global const float* in, __global float* out)
{
	const int i = get_global_id(0);
	const float x = in[4 * i], y = in[4 * i + 1], z = in[4 * i + 2];
	out[5 * i] = EVAL_G(x, y);
	out[5 * i + 1] = LOOKUP_64B(x, y);
	out[5 * i + 2] = EVAL_AV_SPEC_ALBEDO(x, y);
	out[5 * i + 3] = EVAL_SPECULAR_ALBEDO(x, y, z);
	out[5 * i + 4] = EVAL_FABRIC_SPECULAR_ALBEDO(x, y);
}

// in: cosine, wavelength sample, wavelength (nm).
__kernel void probeConductor(__global const float* in, __global const BasicMaterialData* record, __global float* out)
{
	const int i = get_global_id(0);
	vstore8(CONDUCTOR_FRESNEL(record, 3, in[4 * i], in[4 * i + 1]).v, 0, out + 10 * i);
	vstore2(N_AND_K(record, 3, in[4 * i + 2]).v, 0, out + 10 * i + 8);
}

// in: r, g, b, wavelength sample.
__kernel void probeRGBSpectrum(__global const float* in, __global float* out)
{
	const int i = get_global_id(0);
	Colour3 c;
	c.v = (float4)(in[4 * i], in[4 * i + 1], in[4 * i + 2], 0.0f);
	vstore8(RGB_SPECTRUM(&c, in[4 * i + 3]).v, 0, out + 8 * i);
}

// in: u, v, wavelength sample, unused. The records: spectrum record at word 0, scalar at 5,
// displacement at 9, shader-texture record at 13, a second spectrum record at 18.
// consts: the hit constants' table (its texture-table lengths).
__kernel void probeTexture(__global const float* in, __global const BasicMaterialData* records, __global const GPUTextureUnit* units,
	__global const uchar* texels, __global const uint* consts, __global float* out)
{
	const int i = get_global_id(0);
	const FullHitInfo hit = probeHit((float2)(in[4 * i], in[4 * i + 1]), units, texels, consts);
	vec4 dir;
	dir.v = (float4)(0.0f, 0.0f, 1.0f, 0.0f);
	__global float* o = out + 28 * i;
	vstore4(RGB_PARAM(&hit, &dir, &dir, records, 0).v, 0, o);
	vstore8(SPECTRUM_PARAM(&hit, &dir, &dir, in[4 * i + 2], records, 0).v, 0, o + 4);
	o[12] = SCALAR_PARAM(&hit, records, 5);
	o[13] = DISPLACE_PARAM(&hit, records, 9);
	vec2 st;
	st.v = (float2)(in[4 * i], in[4 * i + 1]);
	vstore4(SAMPLE_TEXTURE(0, &st, &hit, records, 13).v, 0, o + 14);
	vstore4(SAMPLE_TEXTURE(1, &st, &hit, records, 13).v, 0, o + 18);
	vstore4(RGB_PARAM(&hit, &dir, &dir, records, 18).v, 0, o + 22);
	o[26] = 0.0f;
	o[27] = 0.0f;
}

// The readers of plain values and constant parameters at fixed record offsets.
__kernel void probeRecords(__global const BasicMaterialData* records, __global const float* in, __global float* out)
{
	FullHitInfo hit = probeHit((float2)(0.0f, 0.0f), 0, 0, 0);
	vec4 dir;
	dir.v = (float4)(0.0f, 0.0f, 1.0f, 0.0f);
	out[0] = (float)INT_DATA(records, 0);
	out[1] = BOOL_DATA(records, 1) ? 1.0f : 0.0f;
	out[2] = BOOL_DATA(records, 2) ? 1.0f : 0.0f;
	out[3] = FLOAT_DATA(records, 3);
	out[4] = (float)(UID_DATA(records, 4) >> 16);
	out[5] = (float)(UID_DATA(records, 4) & 0xFFFF);
	out[6] = SCALAR_PARAM(&hit, records, 5);
	out[7] = SCALAR_CONST(&hit, records, 5);
	out[8] = DISPLACE_PARAM(&hit, records, 9);
	out[9] = DISPLACE_CONST(&hit, records, 9);
	vstore4(RGB_PARAM(&hit, &dir, &dir, records, 13).v, 0, out + 10);
	vstore4(RGB_CONST(&hit, &dir, &dir, records, 13).v, 0, out + 14);
	vstore8(SPECTRUM_PARAM(&hit, &dir, &dir, in[0], records, 13).v, 0, out + 18);
	vstore8(SPECTRUM_CONST(&hit, &dir, &dir, in[0], records, 13).v, 0, out + 26);
}

// The hit queries over a constants record and two matrices of three rows each.
__kernel void probeHitQueries(__global const float* consts, __global const float4* matrices, __global float* out)
{
	FullHitInfo hit = probeHit((float2)(0.25f, 0.75f), 0, 0, (__global const uint*)consts);
	hit.F_kernel_consts = consts;
	hit.F_to_ob_T_matrix = matrices;
	hit.F_to_ws_T_matrix = matrices + 3;
	hit.F_hitpos.v = (float4)(1.0f, 2.0f, 3.0f, 1.0f);
	hit.F_pre_bump_Ns_os_unnormed.v = (float4)(0.0f, 3.0f, 4.0f, 0.0f);
	hit.F_uv_1.v = (float2)(0.5f, 0.125f);
	vstore4(posOS_FullHitInfo_(&hit).v, 0, out);
	vstore4(normalOS_FullHitInfo_(&hit).v, 0, out + 4);
	vstore4(sunDir_FullHitInfo_(&hit).v, 0, out + 8);
	vstore4(camPos_FullHitInfo_(&hit).v, 0, out + 12);
	vstore4(camForwardsDir_FullHitInfo_(&hit).v, 0, out + 16);
	vstore4(camRightDir_FullHitInfo_(&hit).v, 0, out + 20);
	vstore4(camUpDir_FullHitInfo_(&hit).v, 0, out + 24);
	out[28] = worldTime_FullHitInfo_(&hit);
	out[29] = meanCurvature_FullHitInfo_(&hit);
	const tuple_vec4__vec4__vec4_ w = WORLD_TO_OB(&hit);
	const tuple_vec4__vec4__vec4_ o = OB_TO_WORLD(&hit);
	vstore4(w.field_0.v, 0, out + 30);
	vstore4(w.field_1.v, 0, out + 34);
	vstore4(w.field_2.v, 0, out + 38);
	vstore4(o.field_0.v, 0, out + 42);
	vstore4(o.field_1.v, 0, out + 46);
	vstore4(o.field_2.v, 0, out + 50);
	vstore2(TEX_COORDS(0, &hit).v, 0, out + 54);
	vstore2(TEX_COORDS(1, &hit).v, 0, out + 56);
}

// in: sample index, dimension.
__kernel void probeSamples(__global const int* in, __global const uint* samples, __global float* out)
{
	const int i = get_global_id(0);
	out[3 * i] = GET_SAMPLE(in[2 * i], in[2 * i + 1], 0, samples);
	vstore2(GET_SAMPLE_PAIR(in[2 * i], in[2 * i + 1], 0, samples).v, 0, out + 3 * i + 1);
}
)";

// Compiles one program for the whole suite, a diffuse material's source followed by the macros and
// the probe kernels, and lets each test launch one of those kernels by name. A test packs its
// inputs as bytes, calls run() and compares the floats that come back with values from the CPU
// code or worked out by hand. The program is shared static state, so a test that replaces it must
// put it back.
class GpuSupportCode : public MaterialProgramTest::OpenCLDeviceTest
{
protected:
	static void SetUpTestSuite()
	{
		OpenCLDeviceTest::SetUpTestSuite();
		// Without a context there is nothing to build for, and program stays null. SetUp() accepts
		// a null program only in a test that is already skipped.
		if(context.isNull())
			return;
		// Any material program holds the whole support code; the probes follow it.
		const MaterialShaderTypes t;
		const NameMangling mangling;
		Sorvel::VMArgs args = MaterialProgramTest::openCLVMArgs(t);
		Reference<Material> m = new Diffuse(MaterialTest::uniform(0.5f), nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, MaterialSharedSettings());
		MaterialKernelSourceCache cache;
		std::string source;
		// FAIL() records the error and returns from this function, so after a failed translation
		// the program is never built and stays null, which SetUp() checks. The Sorvel exception
		// has its own handler because it can also report the position in the shader code.
		try
		{
			source = getMaterialKernelSource(cache, *m, args, VELTRA_STORED_CODE_BASE_DIR, mangling, t, MaterialSpecialisationInfo(), false);
		}
		catch(Sorvel::BaseException& e) { FAIL() << e.messageWithPosition(); }
		catch(Veltra::Exception& e) { FAIL() << e.what(); }
		// The order matters. The probes call functions defined in the material source, so they
		// come after it, and the macros must precede the kernels that use them. Placed after the
		// source, the macros also cannot rewrite anything inside it.
		program_source = source + probePreamble() + probe_kernels;
		program = build(program_source);
	}

	static void TearDownTestSuite()
	{
		// The program is released before the base class tears down the device objects it was built
		// with. As a static member it would otherwise live until the process exits.
		program = nullptr;
		OpenCLDeviceTest::TearDownTestSuite();
	}

	void SetUp() override
	{
		OpenCLDeviceTest::SetUp();
		// The base SetUp() may have skipped the test, and then a missing program is expected. In a
		// test that does run, a null program means the build in SetUpTestSuite() failed, and the
		// fatal assertion keeps the body from launching kernels of it.
		if(!IsSkipped())
		{
			ASSERT_TRUE(program.nonNull());
		}
	}

	// Runs the kernel over n work items with the given buffers (read-only inputs, then one
	// output of out_count floats) and returns the output.
	std::vector<float> run(const std::string& name, size_t n, const std::vector<std::vector<unsigned char>>& inputs, size_t out_count)
	{
		try
		{
			return runOrThrow(name, n, inputs, out_count);
		}
		catch(Veltra::Exception& e)
		{
			// ADD_FAILURE() is used because FAIL() cannot appear in a function that returns a
			// value. The result still has out_count entries, so the caller's indexing stays in
			// range, and since NaN compares false with everything, the caller's equality and
			// tolerance checks fail too.
			ADD_FAILURE() << name << ": " << e.what();
			return std::vector<float>(out_count, NAN);
		}
	}

	// Binds the inputs to kernel arguments 0, 1, 2 and so on in the order given, and the output to
	// the argument after them. Each probe kernel must therefore declare its parameters in the
	// order the test lists its inputs, with out last. A kernel that writes several floats per work
	// item needs out_count to be n times that number.
	std::vector<float> runOrThrow(const std::string& name, size_t n, const std::vector<std::vector<unsigned char>>& inputs, size_t out_count)
	{
		Reference<OpenCLKernel> k = kernel(program, name);
		// An OpenCL kernel holds no reference to the memory objects set as its arguments, so these
		// buffers must stay alive until the launch has finished. The vector keeps them until the
		// function returns, after the output has been read back.
		std::vector<std::unique_ptr<OpenCLBuffer>> buffers;
		for(size_t i = 0; i < inputs.size(); ++i)
		{
			buffers.emplace_back(new OpenCLBuffer());
			// A buffer may not be empty.
			std::vector<unsigned char> bytes = inputs[i];
			// The copy is padded with zero bytes up to 16, so the caller's vector keeps its size.
			// The single float given to probeRecords, for example, grows from 4 to 16 bytes, while
			// a texel array of 45 bytes is passed as it is.
			bytes.resize(std::max<size_t>(bytes.size(), 16));
			buffers.back()->allocFrom(context, bytes.data(), bytes.size());
			k->setKernelArgBuffer(i, buffers.back()->mem);
		}
		OpenCLBuffer out;
		out.alloc(context, out_count * sizeof(float), CL_MEM_READ_WRITE);
		k->setKernelArgBuffer(inputs.size(), out.mem);
		k->use_local_work_size = false; // the runtime picks a size that divides n
		k->launchKernel1D(queue->opencl_command_queue, n);
		std::vector<float> result(out_count);
		out.copyFromDevice(*queue, result.data(), out_count * sizeof(float));
		return result;
	}

	// Copies the elements' raw memory, so T must be trivially copyable and its layout on the host
	// must be the one the kernel reads. This matters most for GPUTextureUnit, which is declared on
	// both sides.
	template <class T>
	static std::vector<unsigned char> bytesOf(const std::vector<T>& v)
	{
		std::vector<unsigned char> b(v.size() * sizeof(T));
		std::memcpy(b.data(), v.data(), b.size());
		return b;
	}

	// The text is kept as well as the built program because the test of tables in global memory
	// compiles the same text again with another language version.
	inline static std::string program_source;
	inline static Reference<OpenCLProgram> program;
};

} // namespace


TEST_F(GpuSupportCode, MicrofacetTermsAndAlbedosMatchTheCPUTables)
{
	std::vector<float> in;
	// The values below 0 and above 1 check that the support code treats arguments outside the unit
	// range as the CPU lookups do. The 13 coordinates, taken as all pairs with 3 values of z, give
	// 507 work items of 5 outputs each.
	const float coords[] = { -0.3f, -0.01f, 0.f, 1e-4f, 0.015873f, 0.1f, 0.25f, 0.333f, 0.5f, 0.77f, 0.99f, 1.f, 1.2f };
	for(float x : coords)
		for(float y : coords)
			for(float z : { 0.f, 0.4f, 1.f })
				in.insert(in.end(), { x, y, z, 0.f });
	const size_t n = in.size() / 4;
	const std::vector<float> out = run("probeMicrofacet", n, { bytesOf(in) }, 5 * n);
	for(size_t i = 0; i < n; ++i)
	{
		const float x = in[4 * i], y = in[4 * i + 1], z = in[4 * i + 2];
		// lookupSheen() takes two x values at a time. Both are set to the same x, and only the
		// first result is used.
		const float xs[2] = { x, x };
		float sheen[2];
		MicrofacetTables::lookupSheen(sheen, xs, y);
		// The order follows the five outputs of probeMicrofacet: evalG against the 64A table, then
		// the 64B, 32 and 3D lookups, and the fabric albedo against the sheen table. Only the 3D
		// lookup uses z.
		const float expected[5] = { MicrofacetTables::lookup64A(x, y), MicrofacetTables::lookup64B(x, y), MicrofacetTables::lookup32(x, y),
			MicrofacetTables::lookup3D(x, y, z), sheen[0] };
		// The tolerance is absolute for values up to 1 and relative above that. An expected value
		// of 4 may be off by 4e-5, while one of 0.01 may still be off by 1e-5.
		for(int k = 0; k < 5; ++k)
			EXPECT_NEAR(out[5 * i + k], expected[k], 1e-5f * std::max(1.f, std::fabs(expected[k]))) << "term " << k << " at " << x << ", " << y << ", " << z;
	}
}

// Built as OpenCL C 3.0 on a device with program-scope global variables (or as 2.0), the tables
// are program data in global memory, beyond the 64 KiB of constant data many GPUs have; the
// lookups stay the same. As OpenCL C 1.2 they are constant data.
TEST_F(GpuSupportCode, MicrofacetTablesInGlobalMemoryWhereTheDeviceCompilesThem)
{
	// The probe never reads this input. It is passed because run() binds the output after the
	// inputs, and the kernel declares its output as argument 1.
	const std::vector<float> none(4, 0.f);
	EXPECT_EQ(run("probeTableSpace", 1, { bytesOf(none) }, 1)[0], 0.f);

	// The array starts as zeros and the query is told one byte less than its size, so the text is
	// terminated whatever the driver writes.
	char version[256] = {};
	ASSERT_EQ(opencl->clGetDeviceInfo(device->opencl_device_id, CL_DEVICE_VERSION, sizeof(version) - 1, version, nullptr), CL_SUCCESS);
	// "OpenCL <major>.<minor> ..."
	const std::string v = version;
	// The prefix "OpenCL " takes 7 characters, so index 7 is the major version digit: for "OpenCL
	// 3.0" it is '3' and the test goes on, for "OpenCL 1.2" it is '1' and the test is skipped. The
	// length is checked first so that the index is valid.
	if(v.size() < 8 || v[7] < '3')
		GTEST_SKIP() << "the device is " << v;
	Reference<OpenCLProgram> cl3 = build(program_source, "-cl-std=CL3.0");
	ASSERT_TRUE(cl3.nonNull());
	// run() launches kernels of the static program, so the new build is swapped in and the shared
	// one is parked in cl3 until the second swap. Nothing between the two swaps may return early,
	// so only non-fatal checks belong there. Otherwise the later tests would run on this build.
	std::swap(program, cl3);
	// Global memory where the device compiles program-scope global variables (PoCL does not).
	const float space = run("probeTableSpace", 1, { bytesOf(none) }, 1)[0];
	EXPECT_TRUE(space == 0.f || space == 1.f);
	const std::vector<float> in = { 0.3f, 0.7f, 0.2f, 0.f, -0.01f, 1.f, 0.9f, 0.f };
	const std::vector<float> out = run("probeMicrofacet", 2, { bytesOf(in) }, 10);
	std::swap(program, cl3);
	for(int i = 0; i < 2; ++i)
	{
		const float x = in[4 * i], y = in[4 * i + 1], z = in[4 * i + 2];
		EXPECT_NEAR(out[5 * i], MicrofacetTables::lookup64A(x, y), 1e-5f);
		EXPECT_NEAR(out[5 * i + 3], MicrofacetTables::lookup3D(x, y, z), 1e-5f);
	}
}

TEST_F(GpuSupportCode, ConductorFresnelAndNKOfATableRecord)
{
	// An nk record at word 3: 64 (n, k) pairs, entry 8 row + lane.
	std::vector<float> record(3 + 128, 0.f);
	// Every entry gets its own n and k, so a lookup of the wrong row or lane gives a different
	// value. The three zero words in front make the record start at word 3, the offset the kernel
	// passes, which also tests that the offset is applied.
	for(int e = 0; e < 64; ++e)
	{
		record[3 + 2 * e] = 0.2f + 0.03f * (float)e;
		record[3 + 2 * e + 1] = 3.5f - 0.02f * (float)e;
	}
	// The Fresnel call uses the first two values, the cosine and the wavelength sample. The n and
	// k lookup uses only the third, a wavelength between 390 and about 697 nm for these samples.
	std::vector<float> in;
	for(float c : { 1.f, 0.7f, 0.2f, 0.01f })
		for(float u : { 0.f, 0.03f, 0.49f, 0.5f, 0.8749f, 0.99f })
			in.insert(in.end(), { c, u, 390.f + 310.f * u, 0.f });
	const size_t n = in.size() / 4;
	const std::vector<float> out = run("probeConductor", n, { bytesOf(in), bytesOf(record) }, 10 * n);
	for(size_t i = 0; i < n; ++i)
	{
		const float c = in[4 * i], u = in[4 * i + 1];
		// The table rows of the stratum offset, interpolated (the last row pair extrapolates).
		const float t = 8.f * (8.f * u - std::floor(8.f * u));
		// The row stops at 6 because the interpolation also reads the next one, and the table has
		// 8. For u = 0.49, 8u is 3.92, so t is 8 x 0.92 = 7.36. The row is then 6 and the weight
		// 1.36, which gives -0.36 times row 6 plus 1.36 times row 7.
		const int row = std::min((int)t, 6);
		const float w = t - (float)row;
		SpectralVector nl, kl, R;
		for(int l = 0; l < 8; ++l)
		{
			const int e = 8 * row + l;
			nl[l] = (1 - w) * record[3 + 2 * e] + w * record[3 + 2 * (e + 8)];
			kl[l] = (1 - w) * record[3 + 2 * e + 1] + w * record[3 + 2 * (e + 8) + 1];
		}
		fresnelConductorSpectral(nl, kl, c, R);
		for(int l = 0; l < 8; ++l)
			EXPECT_NEAR(out[10 * i + l], R[l], 2e-6f) << "lane " << l << " cos " << c << " u " << u;
		// A single wavelength picks one table entry without interpolation. The result is a plain
		// copy of two stored floats, so the comparison can be exact.
		const int e = spectralTableIndex(spectralBinIndex(in[4 * i + 2]));
		EXPECT_EQ(out[10 * i + 8], record[3 + 2 * e]);
		EXPECT_EQ(out[10 * i + 9], record[3 + 2 * e + 1]);
	}
}

TEST_F(GpuSupportCode, RGBReflectanceSpectraMatchTheCPU)
{
	std::vector<float> in;
	// The last colour has one component above 1 and one below 0. It checks that the device treats
	// colours outside the unit range as rgbToSpectral() does.
	for(const Colour3f& c : { Colour3f(1, 0, 0), Colour3f(0, 1, 0), Colour3f(0, 0, 1), Colour3f(0.2f, 0.5f, 0.9f), Colour3f(1.5f, 0.f, -0.1f) })
		for(float u : { 0.f, 0.0156f, 0.125f, 0.3f, 0.5f, 0.999f })
			in.insert(in.end(), { c.r, c.g, c.b, u });
	const size_t n = in.size() / 4;
	const std::vector<float> out = run("probeRGBSpectrum", n, { bytesOf(in) }, 8 * n);
	for(size_t i = 0; i < n; ++i)
	{
		SpectralVector expected;
		rgbToSpectral(Colour3f(in[4 * i], in[4 * i + 1], in[4 * i + 2]), WavelengthInfo(in[4 * i + 3]), expected);
		for(int l = 0; l < 8; ++l)
			EXPECT_NEAR(out[8 * i + l], expected[l], 1e-6f) << "lane " << l << " item " << i;
	}
}

TEST_F(GpuSupportCode, SamplesOfTheFilledArray)
{
	std::vector<uint32_t> samples(28);
	PCG32 rng(7);
	for(uint32_t& s : samples)
		s = rng.nextUInt();
	// Words 5 and 6 hold the smallest and the largest possible value. The last input pair, index 5
	// and dimension 0, reads both in one call, and the checks after the loop look at that item.
	samples[5] = 0;
	samples[6] = 0xFFFFFFFFu;
	// Pairs of sample index and dimension, whose sum is the word that is read: (4, 1) reads word 5
	// and (10, 3) reads word 13. The pair reader also takes the following word, so 26 is the
	// highest sum that stays within the 28 words.
	const std::vector<int32_t> in = { 0, 0, 4, 1, 10, 3, 26, 0, 5, 0 };
	const size_t n = in.size() / 2;
	const std::vector<float> out = run("probeSamples", n, { bytesOf(in), bytesOf(samples) }, 3 * n);
	for(size_t i = 0; i < n; ++i)
	{
		const int j = in[2 * i] + in[2 * i + 1];
		// Dropping the low 8 bits leaves 24, which a float holds exactly. The largest word becomes
		// 16777215 / 16777216, just below 1. Converted whole, 0xFFFFFFFF would round up to 2^32
		// and the sample would be 1.
		EXPECT_EQ(out[3 * i], (float)(samples[j] >> 8) / 16777216.f);
		EXPECT_EQ(out[3 * i + 1], out[3 * i]);
		EXPECT_EQ(out[3 * i + 2], (float)(samples[j + 1] >> 8) / 16777216.f);
	}
	// Every sample lies in [0, 1), the largest word too.
	EXPECT_EQ(out[3 * 4], 0.f);
	EXPECT_LT(out[3 * 4 + 2], 1.f);
	EXPECT_GT(out[3 * 4 + 2], 0.9999f);
}


namespace
{

// The texture probe's records: a spectrum over unit `unit` with a tint, a scalar and a
// displacement (channel `channel`) over it, a shader parameter's list of that one unit, and a
// spectrum over unit `second_unit`.
std::vector<int32_t> textureRecords(int32_t unit, const float tint[3], int32_t channel, int32_t second_unit)
{
	// Copies the bits of a float into an integer word, since one record mixes integers and floats.
	// A cast would convert the value instead.
	auto f = [](float x) { int32_t i; std::memcpy(&i, &x, 4); return i; };
	// The records start at words 0, 5, 9, 13 and 18, and probeTexture has these offsets written
	// into it. Adding a word to one record moves all those after it, so both places must change
	// together.
	return { unit, 1, f(tint[0]), f(tint[1]), f(tint[2]), unit, 1, 0, f(0.f), unit, 1, channel, f(0.f), unit, 1, 0, 0, 0,
		second_unit, 1, f(1.f), f(1.f), f(1.f) };
}

// The hit constants' table of the probes: zeros but for the lengths of the texture tables.
std::vector<uint32_t> textureConsts(size_t num_units, size_t data_bytes)
{
	// Words 0 to 20 belong to the sun, camera and time values that the hit-query test fills in,
	// and they stay zero here. Word 21 is the number of texture units and word 22 the number of
	// texel bytes, the limits against which the support code checks a texture access.
	std::vector<uint32_t> c(24, 0);
	c[21] = (uint32_t)num_units;
	c[22] = (uint32_t)data_bytes;
	return c;
}

std::vector<float> textureProbeInputs()
{
	// All pairs of 9 coordinates give 81 work items. The values below 0 and from 1 upwards make
	// the lookups wrap around the image. The third float is the wavelength sample 0.3, which the
	// tests also use for their expected spectra.
	std::vector<float> in;
	const float coords[] = { 0.f, 0.1f, 0.37f, 0.5f, 0.999f, 1.f, 1.3f, -0.2f, -1.7f };
	for(float u : coords)
		for(float v : coords)
			in.insert(in.end(), { u, v, 0.3f, 0.f });
	return in;
}

} // namespace


TEST_F(GpuSupportCode, EightBitLookupsThroughAHandBuiltUnitMatchTheCPUSampler)
{
	// A 5 x 3 RGB image, read through a UV matrix with a translation and a value mapping.
	Reference<ImageMapUInt8> map = new ImageMapUInt8(5, 3, 3);
	PCG32 rng(3);
	for(size_t i = 0; i < 5 * 3 * 3; ++i)
		map->getData()[i] = (uint8_t)(rng.nextUInt() & 0xFF);
	// These are the same numbers as in the unit's uvMatrix below, but the two middle ones change
	// places: the generator takes 0.25 before -0.5, while the unit stores -0.5 at index 1 and 0.25
	// at index 2.
	const UVTexCoordGenerator gen(1.5, 0.25, -0.5, 2.0, 0.1, -0.3);
	// The two samplers share the image but exercise different stages. This one has a value mapping
	// and exponent 1, and the other has the identity mapping and exponent 2.2, so a mismatch
	// points to one stage.
	TextureSampler linear(map, nullptr, 0.2f, 0.7f, 0.05f, 0, 1.f);
	linear.buildGammaTable();
	TextureSampler gamma(map, nullptr, 0.f, 1.f, 0.f, 0, 2.2f);
	gamma.buildGammaTable();

	std::vector<GPUTextureUnit> units(2, plainTextureUnit());
	for(int k = 0; k < 2; ++k)
	{
		const TextureSampler& s = k == 0 ? linear : gamma;
		GPUTextureUnit& u = units[k];
		u.uvMatrix[0] = 1.5f; u.uvMatrix[1] = -0.5f; u.uvMatrix[2] = 0.25f; u.uvMatrix[3] = 2.f;
		u.uvTranslation[0] = 0.1f; u.uvTranslation[1] = -0.3f;
		u.width = 5; u.height = 3; u.numChannels = 3; u.dataOffset = 8; // the image after 8 other bytes
		u.exponent = s.exponent;
		u.valueMap[0] = s.a; u.valueMap[1] = s.b; u.valueMap[2] = s.c;
		for(int j = 0; j < 4; ++j)
			u.exponentPoly[j] = s.gpu_gamma_coeffs[j];
	}
	// The 8 bytes in front of the image are filled with 0xEE, so a lookup that ignored the unit's
	// data offset would return wrong texels. The array is 8 + 45 = 53 bytes long.
	std::vector<unsigned char> texels(8 + 5 * 3 * 3, 0xEE);
	std::memcpy(texels.data() + 8, map->getData(), 5 * 3 * 3);

	const float tint[3] = { 1.f, 0.5f, 0.25f };
	const std::vector<float> in = textureProbeInputs();
	const size_t n = in.size() / 4;
	// The first four records read unit 0, with the displacement taken from channel 2. The second
	// spectrum record reads unit 1, the one with the gamma.
	const std::vector<float> out = run("probeTexture", n, { bytesOf(in), bytesOf(textureRecords(0, tint, 2, 1)), bytesOf(units), texels,
		bytesOf(textureConsts(units.size(), texels.size())) }, 28 * n);
	// One step of an 8-bit channel. The spectra are allowed twice that, because they are computed
	// from colours that may already differ by a step.
	const float tol = 1.f / 255.f;
	for(size_t i = 0; i < n; ++i)
	{
		const Vec2f st = gen.getTexCoords(Vec2f(in[4 * i], in[4 * i + 1]));
		SCOPED_TRACE("uv " + std::to_string(in[4 * i]) + ", " + std::to_string(in[4 * i + 1]));
		const float* o = &out[28 * i];
		const Colour4f c = linear.sampleColour(st);
		for(int j = 0; j < 3; ++j)
			EXPECT_NEAR(o[j], c.x[j] * tint[j], tol) << "channel " << j;
		EXPECT_EQ(o[3], 0.f);
		SpectralVector expected;
		rgbToSpectral(Colour3f(c.x[0] * tint[0], c.x[1] * tint[1], c.x[2] * tint[2]), WavelengthInfo(0.3f), expected);
		for(int l = 0; l < 8; ++l)
			EXPECT_NEAR(o[4 + l], expected[l], 2.f * tol) << "lane " << l;
		// The scalar record names channel 0 and the displacement record channel 2, so these two
		// checks also show that the channel word of each record is obeyed.
		EXPECT_NEAR(o[12], linear.sampleScalar(st, 0), tol);
		EXPECT_NEAR(o[13], linear.sampleScalar(st, 2), tol);
		// A shader's texture 0 is sampled at the coordinates it passes, through the unit's
		// matrix; texture 1 is not in its list.
		const Colour4f raw = linear.sampleColour(gen.getTexCoords(Vec2f(in[4 * i], in[4 * i + 1])));
		for(int j = 0; j < 3; ++j)
			EXPECT_NEAR(o[14 + j], raw.x[j], tol);
		for(int j = 0; j < 4; ++j)
			EXPECT_EQ(o[18 + j], 0.f);
		// A gamma of 2.2 through the unit's polynomial, which fits the CPU's curve to within 0.0085.
		const Colour4f g = gamma.sampleColour(st);
		for(int j = 0; j < 3; ++j)
			EXPECT_NEAR(o[22 + j], g.x[j], 0.0085f) << "gamma channel " << j;
	}
}

TEST_F(GpuSupportCode, DXTBlocksDecodeAsOnTheCPU)
{
	for(uint64_t N : { 3u, 4u })
	{
		SCOPED_TRACE("channels " + std::to_string(N));
		// 10 x 7 texels: partial blocks at the right and bottom; every block word random.
		Reference<DXTImageMap> map = new DXTImageMap(10, 7, N);
		// Any bit pattern is a valid DXT block, so random words will do. They also give both
		// orders of the two end colours, which in DXT1 selects between the four-colour and the
		// three-colour mode. The seed is the channel count, so every run sees the same blocks.
		PCG32 rng((uint64_t)N);
		for(uint64_t& w : map->data)
			w = ((uint64_t)rng.nextUInt() << 32) | rng.nextUInt();
		std::vector<GPUTextureUnit> units(1, plainTextureUnit());
		GPUTextureUnit& u = units[0];
		// Three channels are stored as DXT1, with 8 bytes per block, and four as DXT5, with 16.
		// The 10 x 7 image needs 3 x 2 blocks in either format, and they start 16 bytes into the
		// texel array.
		u.width = 10; u.height = 7; u.numChannels = (uint32_t)N; u.dataOffset = 16; u.isDXT = 1; u.dxtFormat = N == 3 ? 1 : 5;
		std::vector<unsigned char> texels(16 + map->byteSize(), 0);
		std::memcpy(texels.data() + 16, map->data.data(), map->byteSize());

		const float tint[3] = { 1.f, 1.f, 1.f };
		const std::vector<float> in = textureProbeInputs();
		const size_t n = in.size() / 4;
		const std::vector<float> out = run("probeTexture", n, { bytesOf(in), bytesOf(textureRecords(0, tint, 3, 0)), bytesOf(units), texels,
			bytesOf(textureConsts(units.size(), texels.size())) }, 28 * n);
		for(size_t i = 0; i < n; ++i)
		{
			const float s = in[4 * i], t = in[4 * i + 1];
			const Colour3f c = map->sampleColourTiled(s, t);
			EXPECT_NEAR(out[28 * i], c.r, 1e-5f) << s << ", " << t;
			EXPECT_NEAR(out[28 * i + 1], c.g, 1e-5f) << s << ", " << t;
			EXPECT_NEAR(out[28 * i + 2], c.b, 1e-5f) << s << ", " << t;
			EXPECT_NEAR(out[28 * i + 12], map->sampleChannelTiled(s, t, 0), 1e-5f) << s << ", " << t;
			// Channel 3: alpha of DXT5, red again of DXT1 (which has no alpha: 255).
			EXPECT_NEAR(out[28 * i + 13], map->sampleChannelTiled(s, t, 3), 1e-5f) << s << ", " << t;
		}
	}
}


// Records and units that name texture data beyond the tables (a unit beyond the units, an
// image past the end of the texture data, an image of no texels or of seven channels, DXT
// blocks past the end): every reader gives zero instead of reading past the buffers; the
// sound unit beside them still reads.
TEST_F(GpuSupportCode, TexturesBeyondTheirTablesReadAsZero)
{
	const uint32_t bytes = 5 * 3 * 3;
	std::vector<GPUTextureUnit> units(6, plainTextureUnit());
	for(GPUTextureUnit& u : units)
	{
		u.width = 5; u.height = 3; u.numChannels = 3; u.dataOffset = 0;
	}
	units[1].dataOffset = 4; // 4 bytes short
	// This offset tests for overflow in the bounds check. Adding the image's 45 bytes to it in 32
	// bits wraps around to 29, which would seem to fit in the 45 bytes of data.
	units[2].dataOffset = 0xFFFFFFF0u;
	units[3].width = 0;
	units[4].numChannels = 7;
	// The image is 2^18 blocks along each side, so its size in bytes is a multiple of 2^32.
	// Computed in 32 bits it would come out as 0 and pass any bounds check.
	units[5].isDXT = 1; units[5].dxtFormat = 1; units[5].width = 1u << 20; units[5].height = 1u << 20; // 2^36 bytes of blocks
	// The texels are not zero, so an output of zero can only come from a refused lookup and not
	// from reading the image.
	const std::vector<unsigned char> texels(bytes, 200);
	const float tint[3] = { 1.f, 1.f, 1.f };
	const std::vector<float> in = textureProbeInputs();
	const size_t n = in.size() / 4;
	// Units 1 to 5 exist but describe bad images. Unit 6 is the first index past the table of six,
	// and 1 << 30 is so large that its byte offset would wrap to 0 in 32 bits and land on the
	// sound unit 0.
	for(const int32_t unit : { 1, 2, 3, 4, 5, 6, 1 << 30 })
	{
		SCOPED_TRACE("unit " + std::to_string(unit));
		const std::vector<float> out = run("probeTexture", n, { bytesOf(in), bytesOf(textureRecords(unit, tint, 0, 0)), bytesOf(units), texels,
			bytesOf(textureConsts(units.size(), texels.size())) }, 28 * n);
		// The first 22 outputs cover the tinted colour, the spectrum, the scalar, the displacement
		// and both shader texture slots. The assertions are fatal, so a broken bounds check stops
		// at its first wrong value instead of reporting thousands.
		for(size_t i = 0; i < n; ++i)
		{
			for(int j = 0; j < 22; ++j)
				ASSERT_EQ(out[28 * i + j], 0.f) << "item " << i << " output " << j;
			// The second spectrum record is over the sound unit 0: 200 / 255.
			for(int j = 0; j < 3; ++j)
				ASSERT_NEAR(out[28 * i + 22 + j], 200.f / 255.f, 1e-5f) << "item " << i;
		}
	}
}

TEST_F(GpuSupportCode, ParameterReadersOfHandWrittenRecords)
{
	auto f = [](float x) { int32_t i; std::memcpy(&i, &x, 4); return i; };
	const std::vector<int32_t> records = {
		-17,                          // 0: int
		1,                            // 1: bool true
		0,                            // 2: bool false
		f(2.75f),                     // 3: float
		(int32_t)0xABCD1234u,         // 4: uid
		-1, 0, 0, f(0.375f),          // 5: constant scalar
		-1, 0, 0, f(-0.125f),         // 9: constant displacement
		-1, 0, f(0.9f), f(0.4f), f(0.05f), // 13: constant RGB spectrum
	};
	const std::vector<float> in = { 0.61f };
	// The probe's hit has null texture pointers, so the constant records, which have -1 where the
	// others have a unit index, must be read without touching any texture table. The 34 outputs
	// end with the eight lanes written from index 26.
	const std::vector<float> out = run("probeRecords", 1, { bytesOf(records), bytesOf(in) }, 34);
	EXPECT_EQ(out[0], -17.f);
	EXPECT_EQ(out[1], 1.f);
	EXPECT_EQ(out[2], 0.f);
	EXPECT_EQ(out[3], 2.75f);
	// The kernel returns the uid as two 16-bit halves because a float holds integers exactly only
	// up to 2^24, and this uid is larger. Each half survives the conversion, so exact comparison
	// works.
	EXPECT_EQ(out[4], (float)0xABCDu);
	EXPECT_EQ(out[5], (float)0x1234u);
	EXPECT_EQ(out[6], 0.375f);
	EXPECT_EQ(out[7], 0.375f);
	EXPECT_EQ(out[8], -0.125f);
	EXPECT_EQ(out[9], -0.125f);
	const float rgb[4] = { 0.9f, 0.4f, 0.05f, 0.f };
	for(int j = 0; j < 4; ++j)
	{
		// The general reader and its constant-only variant are given the same record and must
		// agree bit for bit. The fourth lane is zero and not a word from beyond the record.
		EXPECT_EQ(out[10 + j], rgb[j]);
		EXPECT_EQ(out[14 + j], rgb[j]);
	}
	SpectralVector expected;
	rgbToSpectral(Colour3f(0.9f, 0.4f, 0.05f), WavelengthInfo(0.61f), expected);
	for(int l = 0; l < 8; ++l)
	{
		EXPECT_NEAR(out[18 + l], expected[l], 1e-6f);
		EXPECT_NEAR(out[26 + l], expected[l], 1e-6f);
	}
}


TEST_F(GpuSupportCode, HitQueriesReadTheConstantsMatricesAndUVSets)
{
	// Sun, camera position, forwards, right and up as 4-float rows, then the time.
	std::vector<float> consts(24, 0.f);
	// The values run from -3 in steps of 0.5, so all 20 differ and a query that read the wrong row
	// would show. The fourth float of each row, -1.5 in the first, is nonzero, which proves that
	// the queries replace it with zero.
	for(int i = 0; i < 20; ++i)
		consts[i] = 0.5f * (float)i - 3.f;
	consts[20] = 12.5f;
	// World to object (a translation by (-1, 0, 2) and a scale by 2 in y), then object to world.
	const std::vector<float> matrices = { 1, 0, 0, -1, 0, 2, 0, 0, 0, 0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18 };
	// The object-to-world rows are just the numbers 7 to 18 and not the inverse of the first
	// matrix. The matrix queries return the stored rows unchanged, so distinct values are all that
	// is needed.
	const std::vector<float> out = run("probeHitQueries", 1, { bytesOf(consts), bytesOf(matrices) }, 58);
	// The hit position (1, 2, 3, 1) through the three rows: 1 - 1 = 0, 2 x 2 = 4 and 3 + 2 = 5.
	const float pos[4] = { 0.f, 4.f, 5.f, 0.f };
	// The hit's object-space normal is (0, 3, 4, 0) with length 5, so the query has to normalise
	// it.
	const float normal[4] = { 0.f, 0.6f, 0.8f, 0.f };
	for(int j = 0; j < 4; ++j)
	{
		EXPECT_FLOAT_EQ(out[j], pos[j]) << j;
		EXPECT_FLOAT_EQ(out[4 + j], normal[j]) << j;
	}
	// Each vector query gives its row's first three floats and a zero fourth lane.
	for(int q = 0; q < 5; ++q)
		for(int j = 0; j < 4; ++j)
			EXPECT_EQ(out[8 + 4 * q + j], j < 3 ? consts[4 * q + j] : 0.f) << q << " " << j;
	EXPECT_EQ(out[28], 12.5f);
	EXPECT_EQ(out[29], 0.f);
	for(int j = 0; j < 24; ++j)
		EXPECT_EQ(out[30 + j], matrices[j]) << j;
	// UV set 0 keeps the coordinates given to probeHit(), while the kernel overwrites set 1
	// afterwards. Different values in the two sets show that the index selects the right one.
	EXPECT_EQ(out[54], 0.25f);
	EXPECT_EQ(out[55], 0.75f);
	EXPECT_EQ(out[56], 0.5f);
	EXPECT_EQ(out[57], 0.125f);
}
