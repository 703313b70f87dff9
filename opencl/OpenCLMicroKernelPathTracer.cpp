/*
 * Renders a world tile by tile on one OpenCL device, with path tracing split into small kernels
 * that pass paths on through queues in device memory. initKernels uploads the scene builder's
 * tables, makes the kernels and binds the buffers. renderPass then takes a tile from the master
 * buffer, runs the kernel chain and adds the filtered result to the image under a lock. update
 * follows scene edits, by rewriting buffers or by a full rebuild. Kernels hold buffer handles, so
 * bindKernelArgs must run after any bound buffer is allocated anew and before the next launch.
 */
#include "opencl/OpenCLMicroKernelPathTracer.h"

#include "opencl/OpenCLGPUProgramBuilder.h"
#include "opencl/OpenCLGPUScene.h"
#include "opencl/OpenCLPTSceneBuilder.h"
#include "opencl/OpenCLProgram.h"
#include "render/camera/Aperture.h"
#include "render/camera/Camera.h"
#include "render/camera/ColourSpaceConverter.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/MapEnvEmitter.h"
#include "render/camera/SkyLight.h"
#include "render/camera/SkyModel2.h"
#include "render/camera/SunSkyMapSumEnvEmitter.h"
#include "render/camera/ToneMapper.h"
#include "render/geometry/RayMesh.h"
#include "render/integrators/BucketPass.h"
#include "render/integrators/MasterBuffer.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/world/World.h"
#include "graphics/DXTImageMap.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageMapHalf.h"
#include "sorvel/NameMangling.h"
#include "core/ConPrint.h"
#include "core/Matrix3d.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/SobolTable.h"
#include "core/TaskManager.h"
#include "core/ThreadMessage.h"

#include <chrono>
#include <thread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

using Veltra::Exception;

namespace
{

constexpr uint64_t MiB = 1 << 20;

// Copies the bit pattern rather than the value: 1.0f is stored as 0x3F800000. The blocks sent to
// the device mix integers and floats in one array of words, and memcpy is the way to do that
// without breaking the aliasing rules.
void putFloat(uint32_t* words, size_t w, float f) { std::memcpy(&words[w], &f, 4); }

float envFloatWord(const uint32_t* words, size_t w)
{
	// The reverse of putFloat, used to read back a word that an earlier step of the environment
	// upload has written.
	float f;
	std::memcpy(&f, &words[w], 4);
	return f;
}

// The azimuth the kernels add to a direction's for its azimuth from the captured sky's sun.
float skyAzimuthWord(const SkyModel2& sky)
{
	// fmod keeps the sign of its first argument, so the result can be negative; one added turn
	// brings it into the range from 0 to a full turn. A sun azimuth of 1 gives -1 and then about
	// 5.283.
	float azimuth = std::fmod(-sky.sun_azimuth, 6.2831855f);
	if(azimuth < 0)
		azimuth += 6.2831855f;
	return azimuth;
}

// count x record_size, or an exception naming the buffer when that leaves 64 bits.
uint64_t checkedProduct(uint64_t count, uint64_t record_size, const char* name)
{
	// Dividing the limit instead of multiplying first keeps the test itself from overflowing. A
	// record size of 0 skips the division and gives a size of 0.
	if(record_size != 0 && count > std::numeric_limits<uint64_t>::max() / record_size)
		throw Exception(std::string("OpenCL rendering: the size of ") + name + " does not fit in 64 bits.");
	return count * record_size;
}

// The 64 spectrum samples of the environment words, at the colour-matching bins' wavelengths.
// Least-squares RGB of a spectral environment map's texels over the 64 bins of 390-700 nm, in
// the RGB basis the kernels turn texels back into spectra with: rgb = (B^T B)^-1 B^T s, s the
// texel's channel covering each bin's centre (0 outside the channels, as on the CPU).
class SpectralToRGBProjection
{
public:
	// Works out once, per map, what every texel needs: the channel each of the 64 bins reads and
	// the weight of that bin in each of red, green and blue. apply is then a plain weighted sum.
	explicit SpectralToRGBProjection(const MapEnvEmitter& map)
	{
		// The basis tables are read through spectralTableIndex both here and for the weights
		// below; the two loops must use the same order, or the weights would not belong to the
		// matrix that was inverted.
		const float* basis[3] = { rgbBasisRed, rgbBasisGreen, rgbBasisBlue };
		Matrix3d gram(0, 0, 0, 0, 0, 0, 0, 0, 0);
		for(int c = 0; c < 64; ++c)
			for(int i = 0; i < 3; ++i)
				for(int j = 0; j < 3; ++j)
					gram.e[3 * i + j] += (double)basis[i][spectralTableIndex(c)] * (double)basis[j][spectralTableIndex(c)];
		Matrix3d inv = Matrix3d::identity();
		Matrix3d::invert(gram, inv);
		for(int c = 0; c < 64; ++c)
		{
			// The centre of bin c, each bin being 310 / 64 = 4.84375 nm wide: bin 0 is at about
			// 392.42 nm and bin 63 at about 697.58 nm.
			const float lambda = 390.f + 4.84375f * ((float)c + 0.5f);
			const float x = (lambda - map.first_wavelength) * map.inv_bin_width;
			// The range is tested on the float before the cast, since a cast truncates towards
			// zero: x = -0.5 would otherwise become channel 0. Bins outside the map's channels get
			// -1 and are left out of the sum.
			channel[c] = (x >= 0.f && x < (float)map.num_bins) ? (int)x : -1;
			for(int i = 0; i < 3; ++i)
			{
				// One entry of (B^T B)^-1 B^T: row i of the inverse times the three basis values
				// at this bin. Kept in double until the end, as the inverse may hold large terms
				// of opposite sign.
				double w = 0;
				for(int j = 0; j < 3; ++j)
					w += inv.e[3 * i + j] * (double)basis[j][spectralTableIndex(c)];
				weight[i][c] = (float)w;
			}
		}
	}

	// The texel must have as many floats as the map has wavelength channels. Where channels are
	// wider than bins, several bins read the same channel, and each adds its own weight.
	void apply(const float* texel, float* rgb_out) const
	{
		rgb_out[0] = rgb_out[1] = rgb_out[2] = 0.f;
		for(int c = 0; c < 64; ++c)
			if(channel[c] >= 0)
				for(int i = 0; i < 3; ++i)
					rgb_out[i] += weight[i][c] * texel[channel[c]];
	}

private:
	int channel[64];
	float weight[3][64];
};

void putSpectrum64(uint32_t* words, size_t first, const Spectrum& spectrum, float scale)
{
	// The samples lie at the start of each step, from 390 nm to 695.15625 nm, and fill 64
	// consecutive words from first on. The scale is applied here, so the kernels see final values.
	for(int i = 0; i < 64; ++i)
		putFloat(words, first + i, spectrum.value(390.f + 4.84375f * (float)i) * scale);
}

// The cumulative tables of a 2-D distribution: the marginal, then rows 0 to marginal length - 2.
void appendDistribution(const Distribution2D& d, std::vector<float>& out)
{
	// A cumulative table has one entry more than it has intervals, so a marginal of 5 entries
	// stands for 4 rows. With rows of 9 entries the block is 5 + 4 x 9 = 41 floats, the M + (M -
	// 1) x R that uploadSun counts on.
	out.insert(out.end(), d.marginal.cdf.begin(), d.marginal.cdf.end());
	const size_t rows = d.marginal.cdf.empty() ? 0 : d.marginal.cdf.size() - 1;
	for(size_t r = 0; r < rows && r < d.rows.size(); ++r)
		out.insert(out.end(), d.rows[r].cdf.begin(), d.rows[r].cdf.end());
}

// One length is sent for all rows, taken from the first, so the rows of a distribution have to be
// equally long for the kernels to step through them. An empty distribution gives 0.
uint32_t rowLength(const Distribution2D& d) { return d.rows.empty() ? 0 : (uint32_t)d.rows[0].cdf.size(); }

} // namespace


// Makes the command queue and the scramble words; buffers and kernels wait for initKernels, since
// the world's GPU tables are read only there. Until then initialised is false and renderPass does
// nothing.
OpenCLMicroKernelPathTracer::OpenCLMicroKernelPathTracer(const OpenCLDeviceContext& device_context, const World& world_, uint32_t rng_seed,
	const RendererSettings& settings_, const std::string& base_dir, ThreadMessageSink* message_sink)
:	GPUPathTracer(settings_),
	initialised(false),
	failed(false),
	world(&world_),
	masterBuffer(nullptr),
	rngSeed(rng_seed),
	baseDir(base_dir),
	deviceContext(device_context),
	rawQueue(nullptr),
	envKind(-1),
	renderInfo(nullptr),
	lastQmcFirstIndex(-1),
	lastQmcRows(0),
	filterMargin(1),
	profiling(false),
	maxContributionLevel(white_value),
	clampValue(clamp_limit),
	fullRebuildRequested(full_reset),
	messageSink(message_sink),
	sensorWidth(0),
	sensorHeight(0),
	hqBvhUploaded(false),
	maxMaterialRecordBytes(0)
{
	std::fill(envSection, envSection + RenderInfo::ENV_SECTION_WORDS, 0u);
	if(deviceContext.context.isNull() || deviceContext.device.isNull())
		throw Exception("The GPU path tracer needs an OpenCL context and device.");

	OpenCL& opencl = getInitialisedGlobalOpenCL();
	cl_int result = CL_SUCCESS;
	const cl_device_id device_id = deviceContext.device->opencl_device_id;
	// No out-of-order property is given, so commands run in the order they are enqueued. The
	// kernel chain relies on it: there are no events between kernels, and each reads what the one
	// before it wrote.
	cl_command_queue queue = opencl.clCreateCommandQueue(deviceContext.context->opencl_context, device_id,
		profiling ? CL_QUEUE_PROFILING_ENABLE : 0, &result);
	if(!queue)
		throw Exception("clCreateCommandQueue failed: " + OpenCL::errorString(result));
	// From here the wrapper owns the queue and releases it. rawQueue is only a copy of the handle
	// for direct calls and is valid as long as commandQueue is.
	commandQueue = new OpenCLCommandQueue(deviceContext.context, device_id, queue);
	bufferContext = deviceContext.context;
	rawQueue = queue;

	// The scrambles depend on the seed alone, so they are made once and merely uploaded again by
	// each set-up.
	dimensionScrambles.resize(QMC_DIMENSIONS);
	makeDimensionScrambles(rngSeed, dimensionScrambles.data());
}


OpenCLMicroKernelPathTracer::~OpenCLMicroKernelPathTracer()
{
	try
	{
		releaseDeviceData();
	}
	catch(Exception&)
	{
		// A failing release cannot be reported from here; the buffers free the rest themselves.
	}
}


void OpenCLMicroKernelPathTracer::makeDimensionScrambles(uint32_t seed, uint32_t* out)
{
	// Seed 0 gives a zero word for every dimension. Any other seed fills the table from the
	// generator, the same seed giving the same words each time.
	if(seed == 0)
	{
		std::fill(out, out + QMC_DIMENSIONS, 0u);
		return;
	}
	PCG32 rng(seed, 1);
	for(uint32_t i = 0; i < QMC_DIMENSIONS; ++i)
		out[i] = rng.nextUInt();
}


uint64_t OpenCLMicroKernelPathTracer::pathStatesBytes(bool aux_channels, bool lighting_channels, uint64_t paths)
{
	// The optional parts are added per path, not per buffer, so a channel that is switched on
	// raises the size in proportion to the paths. bytesPerPath calls this with one path,
	// createBuffers with the paths of a launch.
	return paths * (PATH_STATE_BYTES + (aux_channels ? AUX_PATH_STATE_BYTES : 0) + (lighting_channels ? LIGHTING_PATH_STATE_BYTES : 0));
}


uint64_t OpenCLMicroKernelPathTracer::bytesPerPath(bool aux_channels, bool lighting_channels, int32_t spectral_slots, int32_t queues)
{
	// Beyond the path state, a path costs 32 bytes per spectral slot and a 4-byte entry per queue:
	// 2 slots and 5 queues add 64 + 20 = 84 bytes. Negative counts are raised to 0 before the
	// cast, which would otherwise turn them into huge numbers.
	return pathStatesBytes(aux_channels, lighting_channels, 1) + 32 * (uint64_t)std::max(0, spectral_slots) + 4 * (uint64_t)std::max(0, queues);
}


GPUDeviceFacts GPUDeviceFacts::query(const OpenCLDevice& device)
{
	GPUDeviceFacts f;
	f.cpu = device.isCPU();
	// At least 1, so that later arithmetic never meets a device without compute units.
	f.computeUnits = std::max<uint64_t>(1, device.max_compute_units);
	// The group size is a refinement: without a library, a device handle or a useful answer, the
	// default of GPUDeviceFacts stays and no error is raised.
	size_t group = 0;
	OpenCL* cl = getExistingGlobalOpenCL();
	if(cl && cl->clGetDeviceInfo && device.opencl_device_id &&
		cl->clGetDeviceInfo(device.opencl_device_id, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(group), &group, nullptr) == CL_SUCCESS && group > 0)
		f.maxWorkGroupSize = group;
	f.globalMemBytes = device.global_mem_size;
	return f;
}


uint32_t GPULaunchSizes::tracersPerDevice(const GPUDeviceFacts& d)
{
	// A CPU device with 8 compute units gets two tracers, one with 3 gets one, and a GPU gets one
	// whatever its size.
	return d.cpu && d.computeUnits >= 4 ? 2 : 1;
}


GPULaunchSizes GPULaunchSizes::forDevice(const GPUDeviceFacts& d, uint64_t bytes_per_path)
{
	GPULaunchSizes sizes;
	// Devices other than CPUs keep the default launch sizes; everything below is for CPU devices.
	if(!d.cpu)
		return sizes;
	const uint64_t MAX_PATHS = OpenCLMicroKernelPathTracer::MAX_PATHS;
	// Kept between 1 and 64, also when the device reports 0 or a very large group.
	sizes.workGroupSize = (uint32_t)std::min<uint64_t>(64, std::max<uint64_t>(1, d.maxWorkGroupSize));
	// A sixteenth of the device's memory may go to paths. With 16 GiB and 1024 bytes per path that
	// is 1 GiB, or 1048576 paths.
	const uint64_t fit = d.globalMemBytes / 16 / std::max<uint64_t>(1, bytes_per_path);
	// Starting from one work group and doubling keeps the path count a whole number of groups. It
	// stops before passing the memory share or MAX_PATHS. When not even two groups fit, one group
	// is used all the same.
	uint64_t paths = sizes.workGroupSize;
	while(paths * 2 <= fit && paths * 2 <= MAX_PATHS)
		paths *= 2;
	sizes.pathsPerLaunch = (uint32_t)paths;
	sizes.queueSizedLaunches = true;
	sizes.fusedBounces = true;
	return sizes;
}


// Needs the counts from fillRenderInfo and the mapped block, so it runs after both. The buffers
// sized per path are allocated after it, from pathsPerLaunch.
void OpenCLMicroKernelPathTracer::chooseLaunchSizes(bool aux_plane, PrintOutput& print_output)
{
	const GPUDeviceFacts facts = GPUDeviceFacts::query(*deviceContext.device);
	const uint64_t per_path = bytesPerPath(aux_plane, settings.anyLightingChannelEnabled(), renderInfoCounts.spectralSlotCount,
		builder().numMaterialKernels());
	launchSizes = GPULaunchSizes::forDevice(facts, per_path);
	// A requested number replaces the computed one, still capped at MAX_PATHS, the room each
	// material queue is given.
	if(requestedPathsPerLaunch > 0)
		launchSizes.pathsPerLaunch = std::min<uint32_t>(requestedPathsPerLaunch, MAX_PATHS);
	renderInfo[RenderInfo::PathSlots] = launchSizes.pathsPerLaunch;
	// Three words for each launch of the largest tile, rounded up: a MAX_PATHS of four times the
	// slots gives 12 words. Each launch needs its own words because they are written to the device
	// without blocking, and a later launch must not overwrite what an earlier write still reads.
	launchWords.assign(3 * (size_t)((MAX_PATHS + launchSizes.pathsPerLaunch - 1) / launchSizes.pathsPerLaunch), 0);
	print_output.print("OpenCL path tracer on '" + deviceContext.device->device_name + "' (" + (facts.cpu ? "CPU" : "GPU") + ", " +
		std::to_string(facts.computeUnits) + " compute units): " + std::to_string(launchSizes.pathsPerLaunch) + " paths per launch of " +
		std::to_string(per_path) + " bytes each, work groups of " +
		(launchSizes.workGroupSize > 0 ? std::to_string(launchSizes.workGroupSize) : std::string("the kernels' preferred multiple")) +
		"; a tile's paths inside the layer in launches of up to " + std::to_string(launchSizes.pathsPerLaunch) + " paths" +
		(launchSizes.queueSizedLaunches ? ", queue kernels over their queues' counts" : "") +
		(!launchSizes.fusedBounces ? "" :
			builder().mediumScatteringSupport ? ", each bounce traced by the ray-tracing kernel (scattering media)" :
			", bounces fused in the material kernels"));
}


const OpenCLPTSceneBuilder& OpenCLMicroKernelPathTracer::builder() const
{
	// Looked up in the world at each call and not stored, so it follows a GPU scene that is
	// replaced.
	const OpenCLPTSceneBuilder* b = getOpenCLPTSceneBuilder(*world);
	if(!b)
		throw Exception("The world has no GPU scene to render.");
	return *b;
}


void OpenCLMicroKernelPathTracer::setMaxContribution(float level)
{
	maxContributionLevel = level;
	// The factor is fixed at twice the tone mapper's level times the setting: level 1 and a
	// max_contribution of 10 give 20. The filtering kernel receives it only when clamping is
	// switched on.
	clampValue = 2 * level * settings.max_contribution;
}


void OpenCLMicroKernelPathTracer::allocBuffer(OpenCLBuffer& buffer, const char* name, uint64_t size, cl_mem_flags flags)
{
	// A limit of 0 means the device gave none, and the check is skipped. Testing first gives an
	// error that names the buffer and both sizes, instead of a bare allocation failure from the
	// runtime.
	const uint64_t max_alloc = deviceContext.device->max_mem_alloc_size;
	if(max_alloc != 0 && size > max_alloc)
		throw Exception(std::string("OpenCL rendering: ") + name + " needs " + std::to_string(size) + " bytes, more than the device's largest allocation of " +
			std::to_string(max_alloc) + " bytes.");
	try
	{
		buffer.alloc(bufferContext, (size_t)size, flags);
	}
	catch(Exception& e)
	{
		throw Exception(e.what() + " (" + name + ")");
	}
}


void OpenCLMicroKernelPathTracer::copyBuffer(OpenCLBuffer& buffer, const char* name, const void* data, uint64_t count, uint64_t record_size)
{
	// The product is checked before anything is allocated, so an overflowing size cannot pass as a
	// small one. The buffer is allocated anew here, so kernels bound to the old handle need
	// bindKernelArgs.
	const uint64_t size = checkedProduct(count, record_size, name);
	const uint64_t max_alloc = deviceContext.device->max_mem_alloc_size;
	if(max_alloc != 0 && size > max_alloc)
		throw Exception(std::string("OpenCL rendering: ") + name + " needs " + std::to_string(size) + " bytes, more than the device's largest allocation of " +
			std::to_string(max_alloc) + " bytes.");
	try
	{
		buffer.allocFrom(bufferContext, data, (size_t)size);
	}
	catch(Exception& e)
	{
		throw Exception(e.what() + " (" + name + ")");
	}
}


void OpenCLMicroKernelPathTracer::initKernels(const std::vector<RenderObjectRef>& objects, PrintOutput& print_output, MasterBuffer& master_buffer)
{
	// The order matters: createBuffers settles envKind, which decides whether there is an
	// environment kernel, and allocates what createKernels binds. initialised is set last, so
	// after an exception on the way renderPass still stays idle.
	createBuffers(objects, print_output, master_buffer);
	createKernels();
	lastQmcFirstIndex = -1;
	initialised = true;
}


Reference<OpenCLKernel> OpenCLMicroKernelPathTracer::makeKernel(const OpenCLStoredProgramRef& program, const char* plain_name) const
{
	// The store keeps programs behind a general type; the cast fails for an empty program as for
	// one of another kind. The caller has already checked that the stored entry itself is not
	// null.
	OpenCLProgram* p = dynamic_cast<OpenCLProgram*>(program->program.getPointer());
	if(!p)
		throw Exception("The OpenCL program '" + program->name + "' holds no built program.");
	// Kernels are found by their mangled names, so plain_name must be spelled as in the kernel
	// source. The kernel keeps a reference to the program, which therefore may leave the store
	// while the kernel is in use.
	return new OpenCLKernel(Reference<OpenCLProgram>(p), NameMangling::mangledFunctionName(plain_name), deviceContext.device->opencl_device_id,
		/*profiling=*/false);
}


void OpenCLMicroKernelPathTracer::createKernels()
{
	// Appends to the per-type lists, which createBuffers has emptied; running it twice without
	// that would list each material kernel twice.
	const OpenCLProgramStore& store = world->opencl_program_store;
	const OpenCLDeviceID device = deviceContext.device->opencl_device_id;

	// 1. The main program's kernels.
	const OpenCLStoredProgramRef main_program = store.getMainProgram(0, device);
	if(main_program.isNull())
		throw Exception("The OpenCL main program has not been built for device '" + deviceContext.device->device_name + "'.");
	filteringKernel = makeKernel(main_program, "filtering_kernel");
	qmcKernel = makeKernel(main_program, "QMC_kernel");
	sampleCameraKernel = makeKernel(main_program, "sampleCameraKernel");
	// Made only for a world with a bake target. Its presence is also the switch in runTileKernels,
	// where it takes the place of the camera kernel.
	if(world->bake_target.nonNull())
		estimateIrradianceKernel = makeKernel(main_program, "estimateIrradianceKernel");
	rayTracingKernel = makeKernel(main_program, "rayTracingKernel");
	mediumSampleScatterKernel = makeKernel(main_program, "mediumSampleScatterKernel");
	if(envKind != -1)
		envEmissionKernel = makeKernel(main_program, "envEmissionKernel");

	// 2. Per material kernel type, in slot order; each slot read under the store's lock.
	const size_t num_slots = store.numEntries();
	// The scatter lists, the specialised lists and the names grow together, so index i means the
	// same material type in all of them and is also its queue number. The transmittance and
	// emission lists hold only the types that need them: if types 0 and 2 have flag_1, entry 1 of
	// the transmittance list belongs to type 2, and the queue comes from
	// transmittanceQueueIndex(1).
	for(size_t i = 0; i < num_slots; ++i)
	{
		const OpenCLProgramStore::Entry slot = store.getEntry(i);
		const OpenCLStoredProgramRef generic = store.getGenericProgram(device, slot.name);
		if(generic.isNull())
			throw Exception("The OpenCL program of material kernel type '" + slot.name + "' has not been built for device '" +
				deviceContext.device->device_name + "'.");
		const Reference<OpenCLKernel> scatter = makeKernel(generic, "materialScatterKernel_0");
		// The generic kernel is kept beside the active one, so that a specialised kernel can be
		// dropped later without building anything.
		genericScatterKernels.push_back(scatter);
		activeScatterKernels.push_back(scatter);
		specialisedScatterKernels.push_back(Reference<OpenCLKernel>());
		specialisedPrograms.push_back(OpenCLStoredProgramRef());
		if(slot.flag_1)
			transmittanceKernels.push_back(makeKernel(generic, "evalMaterialTransmittanceKernel_0"));
		if(slot.flag_2)
			emissionKernels.push_back(makeKernel(generic, "evalMaterialEmissionKernel_0"));
		materialKernelNames.push_back(slot.name);
	}

	// 3.
	splatKernel = makeKernel(main_program, "splatKernel");
	clearQueueKernel = makeKernel(main_program, "clearRayHitMaterialQueueKernel");
	initQueueKernel = makeKernel(main_program, "initQueueNumItemsKernel");
	compactKernel = makeKernel(main_program, "compactToRayTraceQueueKernel");

	// 4.
	bindKernelArgs();
}


namespace
{

// Sets a kernel's arguments one after another from index 0.
class ArgBinder
{
public:
	// Starting a binder resets the kernel's running index, so each chain covers the whole argument
	// list from 0. The order of a chain must be that of the kernel's parameters, since arguments
	// are known by position only.
	explicit ArgBinder(OpenCLKernel& kernel_) : kernel(kernel_) { kernel.next_arg_index = 0; }

	ArgBinder& operator()(const OpenCLBuffer& buffer)
	{
		// Stores the handle the buffer has now. The kernel does not notice a later reallocation,
		// which is why every such step ends in bindKernelArgs.
		kernel.setKernelArgBuffer((size_t)kernel.next_arg_index++, buffer.mem);
		return *this;
	}
	ArgBinder& operator()(int32_t value)
	{
		kernel.setKernelArgInt((size_t)kernel.next_arg_index++, value);
		return *this;
	}

private:
	OpenCLKernel& kernel;
};

ArgBinder argsOf(OpenCLKernel& kernel) { return ArgBinder(kernel); }

} // namespace


void OpenCLMicroKernelPathTracer::bindKernelArgs()
{
	// Binds everything that stays the same from tile to tile. The sample-table and filtering
	// kernels are missing on purpose: launchSampleTable and runTileKernels set their arguments at
	// each launch.
	const OpenCLPTSceneBuilder& b = builder();
	// Four floats make one rectangle, so 8 floats are 2 regions; no regions give 0.
	const int32_t num_region_rects = (int32_t)(regionRects.size() / 4);
	const int32_t num_material_kernels = b.numMaterialKernels();

	argsOf(*sampleCameraKernel)(transformKeyframesBuffer)(qmcSamplesBuffer)(renderInfoBuffer)(envDataBuffer)(pathStatesBuffer)(pathSpectraBuffer)(
		pathChannelsBuffer)(materialQueuesBuffer)(materialQueueCountsBuffer)(regionRectsBuffer)(num_region_rects);
	// The light-map sizes and the object index are passed as plain integers, so a change of them
	// reaches the kernel only through another binding.
	if(estimateIrradianceKernel.nonNull())
	{
		const BakeTarget* bake = world->bake_target.getPointer();
		argsOf(*estimateIrradianceKernel)(meshObjectsBuffer)(transformKeyframesBuffer)(trianglesBuffer)(shadingTrianglesBuffer)(uvsBuffer)(
			vertexNormalsBuffer)(textureUnitsBuffer)(textureDataBuffer)(materialRefsBuffer)(qmcSamplesBuffer)(materialDataBuffer)(renderInfoBuffer)(
			envDataBuffer)(lightRefsBuffer)(lightObjectCDFBuffer)(emitterTriangleCDFBuffer)(pathStatesBuffer)(pathSpectraBuffer)(pathChannelsBuffer)(
			materialQueuesBuffer)(materialQueueCountsBuffer)(regionRectsBuffer)(lightMapSamplesBuffer)(lightMapPositionsBuffer)(
			bake ? (int32_t)bake->width : 0)(bake ? (int32_t)bake->height : 0)(b.lightMapObjectIndex)(num_region_rects);
	}
	argsOf(*rayTracingKernel)(qmcSamplesBuffer)(bvhNodesBuffer)(meshObjectsBuffer)(transformKeyframesBuffer)(trianglesBuffer)(materialRefsBuffer)(
		materialDataBuffer)(mediaBuffer)(pathStatesBuffer)(pathSpectraBuffer)(renderInfoBuffer)(materialQueuesBuffer)(materialQueueCountsBuffer);
	argsOf(*mediumSampleScatterKernel)(meshObjectsBuffer)(transformKeyframesBuffer)(trianglesBuffer)(shadingTrianglesBuffer)(uvsBuffer)(
		textureUnitsBuffer)(textureDataBuffer)(materialRefsBuffer)(qmcSamplesBuffer)(materialDataBuffer)(mediaBuffer)(iesDataBuffer)(renderInfoBuffer)(
		envDataBuffer)(lightRefsBuffer)(lightObjectCDFBuffer)(emitterTriangleCDFBuffer)(pathStatesBuffer)(materialQueuesBuffer)(
		materialQueueCountsBuffer);
	argsOf(*clearQueueKernel)(materialQueueCountsBuffer)(num_material_kernels);
	argsOf(*initQueueKernel)(materialQueueCountsBuffer)(num_material_kernels);
	argsOf(*compactKernel)(pathStatesBuffer)(materialQueuesBuffer)(materialQueueCountsBuffer)(renderInfoBuffer);
	if(envEmissionKernel.nonNull())
		argsOf(*envEmissionKernel)(qmcSamplesBuffer)(renderInfoBuffer)(envDataBuffer)(pathStatesBuffer)(pathSpectraBuffer)(materialQueuesBuffer)(
			materialQueueCountsBuffer);

	for(size_t i = 0; i < genericScatterKernels.size(); ++i)
	{
		// The specialised kernel is bound along with the generic one and takes the same argument
		// list, so either can be the active one without further work.
		bindMaterialKernelArgs(*genericScatterKernels[i], i);
		if(i < specialisedScatterKernels.size() && specialisedScatterKernels[i].nonNull())
			bindMaterialKernelArgs(*specialisedScatterKernels[i], i);
	}

	// The transmittance and emission kernels share one list, each with its own queue.
	const auto bindEvalKernel = [this](OpenCLKernel& kernel, size_t queue_index) {
		argsOf(kernel)(meshObjectsBuffer)(mergedTriangleDataBuffer)(transformKeyframesBuffer)(trianglesBuffer)(shadingTrianglesBuffer)(uvsBuffer)(
			vertexNormalsBuffer)(textureUnitsBuffer)(textureDataBuffer)(materialRefsBuffer)(qmcSamplesBuffer)(materialDataBuffer)(mediaBuffer)(
			iesDataBuffer)(renderInfoBuffer)(envDataBuffer)(lightRefsBuffer)(lightObjectCDFBuffer)(emitterTriangleCDFBuffer)(pathStatesBuffer)(
			materialQueuesBuffer)(materialQueueCountsBuffer)((int32_t)queue_index);
	};
	// j is the place in the compact list, not the material type; the index functions turn it into
	// the number of the queue the kernel reads.
	for(size_t j = 0; j < transmittanceKernels.size(); ++j)
		bindEvalKernel(*transmittanceKernels[j], transmittanceQueueIndex(j));
	for(size_t j = 0; j < emissionKernels.size(); ++j)
		bindEvalKernel(*emissionKernels[j], emissionQueueIndex(j));

	argsOf(*splatKernel)(qmcSamplesBuffer)(renderInfoBuffer)(tileImageBuffer)(pathStatesBuffer)(pathSpectraBuffer)(pathChannelsBuffer)(
		materialQueuesBuffer)(materialQueueCountsBuffer);
}


void OpenCLMicroKernelPathTracer::bindMaterialKernelArgs(OpenCLKernel& kernel, size_t type_index)
{
	// The last argument tells the kernel which queue to read, and for scatter kernels that is the
	// type's own index. pickUpSpecialisedKernels calls this for a single new kernel, without
	// touching the others.
	argsOf(kernel)(meshObjectsBuffer)(mergedTriangleDataBuffer)(pathChannelsBuffer)(transformKeyframesBuffer)(trianglesBuffer)(
		shadingTrianglesBuffer)(uvsBuffer)(vertexNormalsBuffer)(textureUnitsBuffer)(textureDataBuffer)(materialRefsBuffer)(qmcSamplesBuffer)(
		materialDataBuffer)(mediaBuffer)(iesDataBuffer)(renderInfoBuffer)(envDataBuffer)(lightRefsBuffer)(lightObjectCDFBuffer)(
		emitterTriangleCDFBuffer)(pathStatesBuffer)(pathSpectraBuffer)(materialQueuesBuffer)(materialQueueCountsBuffer)(bvhNodesBuffer)(
		builder().objectRootNode)((int32_t)type_index);
}


size_t OpenCLMicroKernelPathTracer::qmcGlobalWorkSize(uint32_t samples_per_pixel, uint64_t work_group_size_multiple)
{
	// One work item per sample and dimension, rounded up to whole work groups: 100 items with
	// groups of 64 become 128. A multiple of 0 counts as 1, which avoids a division by zero.
	const uint64_t n = (uint64_t)samples_per_pixel * QMC_DIMENSIONS;
	const uint64_t m = std::max<uint64_t>(1, work_group_size_multiple);
	return (size_t)((n + m - 1) / m * m);
}


uint32_t OpenCLMicroKernelPathTracer::bounceCount(int32_t gpu_max_depth, uint64_t resolution_divisor)
{
	// At full resolution a path gets twice the depth setting, at a coarser preview level just the
	// setting: a depth of 8 gives 16 bounces at divisor 1 and 8 at divisor 2. A negative depth
	// gives none.
	const uint32_t depth = (uint32_t)std::max(0, gpu_max_depth);
	return resolution_divisor <= 1 ? 2 * depth : depth;
}


void OpenCLMicroKernelPathTracer::launchPathKernel(OpenCLKernel& kernel, size_t n)
{
	// Every path kernel ends the work items past the launch's paths, so the global size is
	// rounded up to whole work groups.
	const uint64_t m = std::max<uint64_t>(1, launchSizes.workGroupSize > 0 ? launchSizes.workGroupSize : kernel.work_group_size_multiple);
	kernel.local_work_size[0] = (size_t)m;
	kernel.use_local_work_size = true;
	// The rounded size is a whole multiple of m and at least m for a non-empty launch, so
	// launchKernel keeps the local size as set: 100 paths in groups of 64 run as 128 items.
	kernel.launchKernel1D(rawQueue, (size_t)((n + m - 1) / m * m));
}


OpenCLMicroKernelPathTracer::PendingTraceCounts::~PendingTraceCounts()
{
	// A pending read writes into traceCounts, so it must have ended before that array is resized
	// or used for another launch. Doing this in the destructor covers leaving the bounce loop
	// early as well as an exception. Errors are ignored here, as a destructor cannot raise them.
	for(cl_event& e : tracer.traceCountEvents)
		if(e)
		{
			getInitialisedGlobalOpenCL().clWaitForEvents(1, &e);
			getInitialisedGlobalOpenCL().clReleaseEvent(e);
			e = nullptr;
		}
}


void OpenCLMicroKernelPathTracer::PendingTraceCounts::read(uint32_t bounce)
{
	if(bounce >= tracer.traceCounts.size())
		throw Exception("OpenCL rendering: the tracer's bounces are not set up.");
	cl_event& e = tracer.traceCountEvents[bounce];
	// Enqueued right after the compaction, so the in-order queue has it read the ray-trace queue's
	// count of this very bounce, before later kernels change it. It does not block; the number is
	// valid only after wait for the same bounce.
	const cl_int result = getInitialisedGlobalOpenCL().clEnqueueReadBuffer(tracer.rawQueue, tracer.materialQueueCountsBuffer.mem, CL_FALSE,
		RAY_TRACE_QUEUE * 4, 4, &tracer.traceCounts[bounce], 0, nullptr, &e);
	if(result != CL_SUCCESS)
	{
		// A failed call leaves no event that the destructor could wait for.
		e = nullptr;
		throw Exception("clEnqueueReadBuffer failed: " + OpenCL::errorString(result));
	}
}


uint32_t OpenCLMicroKernelPathTracer::PendingTraceCounts::wait(uint32_t bounce)
{
	cl_event& e = tracer.traceCountEvents[bounce];
	// Each count can be waited for once: the event is gone afterwards, and a second wait for the
	// same bounce ends here.
	if(!e)
		throw Exception("OpenCL rendering: a queue count was not read.");
	const cl_int result = getInitialisedGlobalOpenCL().clWaitForEvents(1, &e);
	// Released and cleared before the result is looked at, so that the exception below does not
	// leave the destructor an event already released.
	getInitialisedGlobalOpenCL().clReleaseEvent(e);
	e = nullptr;
	if(result != CL_SUCCESS)
		throw Exception("clWaitForEvents failed: " + OpenCL::errorString(result));
	return tracer.traceCounts[bounce];
}


void OpenCLMicroKernelPathTracer::launchSampleTable(int32_t first_index, uint32_t samples_per_pixel)
{
	// The table has rows for MAX_SAMPLES_PER_PIXEL samples, and the kernel writes one row per
	// sample, so a larger count has to be refused before the launch.
	if(samples_per_pixel == 0 || samples_per_pixel > MAX_SAMPLES_PER_PIXEL)
		throw Exception("OpenCL rendering: " + std::to_string(samples_per_pixel) + " samples per pixel do not fit the sample table.");
	argsOf(*qmcKernel)(first_index)(sobolDirectionsBuffer)(dimensionScramblesBuffer)(qmcSamplesBuffer);
	qmcKernel->use_local_work_size = true;
	qmcKernel->launchKernel1D(rawQueue, qmcGlobalWorkSize(samples_per_pixel, qmcKernel->work_group_size_multiple));
}


void OpenCLMicroKernelPathTracer::runTileKernels(int32_t tile_x, int32_t tile_y, uint32_t samples_per_pixel, uint32_t tile_edge, uint32_t bounces)
{
	// One path per sample and pixel of the full square tile: 4 samples on an edge of 64 are 16384
	// paths. The check uses the whole tile even when the layer's border cuts part of it off.
	const uint64_t n = (uint64_t)samples_per_pixel * tile_edge * tile_edge;
	if(n == 0 || n > MAX_PATHS || samples_per_pixel > MAX_SAMPLES_PER_PIXEL)
		throw Exception("OpenCL rendering: a tile of " + std::to_string(n) + " paths does not fit the path slots.");
	if(!renderInfo)
		throw Exception("OpenCL rendering: the tracer is not set up.");

	const bool media = builder().mediumScatteringSupport;
	// A scattering medium's kernel runs between a ray's trace and its scatter: no fused bounces then.
	const bool fused = launchSizes.fusedBounces && !media;
	setTileWords(renderInfo, tile_x, tile_y, (int32_t)samples_per_pixel, (int32_t)tile_edge);
	renderInfo[RenderInfo::PathSlots] = launchSizes.pathsPerLaunch;
	// A count of 0 tells the kernels that bounces are not fused; otherwise they learn how many
	// bounces the tile may have.
	renderInfo[RenderInfo::FusedBounces] = fused ? bounces : 0;
	writeSceneTableWords();
	// The whole block goes up first. The three launch words sent later for each launch lie inside
	// it, so writing the block afterwards would undo them.
	renderInfoBuffer.copyToDeviceAtOffset(*commandQueue, 0, renderInfo, RenderInfo::NUM_BYTES, /*blocking=*/false);

	// The tile's paths inside the layer, in launches of at most the path slots: each launch's
	// words go to the device before its kernels (the in-order queue keeps them apart).
	const int64_t layer_w = (int32_t)renderInfo[RenderInfo::LayerWidth], layer_h = (int32_t)renderInfo[RenderInfo::LayerHeight];
	// The part of the tile inside the layer: a tile of edge 64 starting at column 1900 of a layer
	// 1920 wide keeps 20 pixels per row. A tile fully outside gives 0, and then no launch is made.
	const uint64_t row_pixels = (uint64_t)std::clamp<int64_t>(layer_w - tile_x, 0, tile_edge);
	const uint64_t rows = (uint64_t)std::clamp<int64_t>(layer_h - tile_y, 0, tile_edge);
	const uint64_t tile_paths = (uint64_t)samples_per_pixel * row_pixels * rows;
	const uint64_t slots = launchSizes.pathsPerLaunch;
	// launchWords was sized for MAX_PATHS by chooseLaunchSizes. It must not grow here, since
	// earlier writes may still read from it.
	if(launchWords.size() < 3 * ((tile_paths + slots - 1) / slots))
		throw Exception("OpenCL rendering: the tracer's launches are not set up.");
	// Done before any count is requested, because the reads write straight into traceCounts and
	// resizing would move it.
	if(traceCounts.size() < bounces) // set up for the settings' depth; grows only when that changes
	{
		traceCounts.resize(bounces, 0);
		traceCountEvents.resize(bounces, nullptr);
	}
	// With 4096 slots, 10000 paths run as launches of 4096, 4096 and 1808. Each launch goes
	// through the whole chain up to the splat before the next one reuses the path states.
	for(uint64_t first = 0, launch = 0; first < tile_paths; first += slots, ++launch)
	{
		const uint64_t count = std::min(slots, tile_paths - first);
		uint32_t* words = &launchWords[3 * launch];
		words[0] = (uint32_t)first;
		words[1] = (uint32_t)count;
		words[2] = (uint32_t)row_pixels;
		renderInfoBuffer.copyToDeviceAtOffset(*commandQueue, RenderInfo::LaunchFirstPath * 4, words, 12, /*blocking=*/false);

		// A single work item resets the queue counts, so the launch starts with empty queues
		// whatever the last one left. The local size is left to the runtime.
		initQueueKernel->use_local_work_size = false;
		initQueueKernel->launchKernel1D(rawQueue, 1);
		// For a light-map bake the irradiance kernel starts the paths in place of the camera; the
		// rest of the chain is the same.
		launchPathKernel(estimateIrradianceKernel.nonNull() ? *estimateIrradianceKernel : *sampleCameraKernel, (size_t)count);
		// With queue-sized launches the ray tracing and the material kernels of a bounce run over
		// as many work items as the ray-trace queue held two bounces before (read back without
		// blocking, so that the device never waits for the host): a path waits for a ray only if
		// it was traced at the bounce before, and a material queue holds only traced paths. A
		// bounce that follows one with no ray to trace ends the launch's bounces. The compaction
		// after a bounce reads only the paths traced at it (the kernels keep them), so it too runs
		// over the bound. (A scattering medium can start paths again that escaped at an earlier
		// bounce: the full launches then, and the queues' clearing has the compaction read every
		// slot.) With fused bounces most paths end in the first bounce's material kernels: the
		// count of the bounce after it is waited for at once, so that a launch whose paths have all
		// ended stops there and not two bounces later.
		const bool sized = launchSizes.queueSizedLaunches && !media;
		PendingTraceCounts pending(*this);
		uint64_t bound = count;
		for(uint32_t b = 0; b < bounces; ++b)
		{
			// With fused bounces the count of bounce 1 has already been taken inside bounce 1, and
			// its event is gone, so bounce 3 must not wait for it again. Bounce 2 still takes that
			// of bounce 0. The minimum keeps the bound from ever growing.
			if(sized && b >= 2 && !(fused && b == 3))
				bound = std::min<uint64_t>(bound, pending.wait(b - 2));
			if(bound == 0)
				break;
			// Gathers the paths that need a ray into the ray-trace queue, whose count is read
			// next. It therefore has to come before both the read and the trace.
			launchPathKernel(*compactKernel, (size_t)(sized ? bound : count));
			if(sized)
				pending.read(b);
			if(sized && fused && b == 1)
			{
				// If 300 of 4096 paths are left in the queue, this bounce's trace and material
				// kernels run over 300 items, rounded up to whole groups. With none left, the loop
				// ends before a trace is launched.
				bound = std::min<uint64_t>(bound, pending.wait(b));
				if(bound == 0)
					break;
			}
			launchPathKernel(*rayTracingKernel, (size_t)bound);
			if(media)
				launchPathKernel(*mediumSampleScatterKernel, (size_t)count);
			// The trace fills the material queues, so these kernels follow it. Each active scatter
			// kernel, generic or specialised, reads the queue of its own type.
			for(const Reference<OpenCLKernel>& k : activeScatterKernels)
				launchPathKernel(*k, (size_t)bound);
			for(const Reference<OpenCLKernel>& k : emissionKernels)
				launchPathKernel(*k, (size_t)bound);
			for(const Reference<OpenCLKernel>& k : transmittanceKernels)
				launchPathKernel(*k, (size_t)bound);
			// Queue counts have to be emptied between bounces, or the next trace would add to
			// entries already dealt with.
			OpenCLKernel& clear = media ? *initQueueKernel : *clearQueueKernel;
			clear.use_local_work_size = false;
			clear.launchKernel1D(rawQueue, 1);
		}
		// Once per launch, after the last bounce and before the splat, so that its light is part
		// of what the splat adds to the tile image.
		if(envEmissionKernel.nonNull())
			launchPathKernel(*envEmissionKernel, (size_t)count);
		launchPathKernel(*splatKernel, (size_t)count);
	}

	const int32_t m = (int32_t)filterMargin;
	// The filter spreads samples beyond the tile, so the result has a border on each side: an edge
	// of 64 with a margin of 1 gives 66 by 66 pixels.
	const uint32_t W = tile_edge + 2 * filterMargin;
	// With clamping off the limit is a number so large that ordinary contributions never reach it,
	// so the kernel needs no separate switch.
	const float clamp = settings.clamp_contributions ? clampValue : 1.0e35f;
	OpenCLKernel& f = *filteringKernel;
	// The origin includes the border, so it is negative for tiles at the left or top edge. All
	// arguments are set for each tile, by fixed index, because most of them change with it.
	f.setKernelArgInt(0, tile_x - m);
	f.setKernelArgInt(1, tile_y - m);
	f.setKernelArgInt(2, (int32_t)renderInfo[RenderInfo::LayerWidth]);
	f.setKernelArgInt(3, (int32_t)renderInfo[RenderInfo::LayerHeight]);
	f.setKernelArgInt(4, (int32_t)rngSeed);
	f.setKernelArgFloat(5, clamp);
	f.setKernelArgInt(6, (int32_t)renderInfo[RenderInfo::NumSpectralSlots]);
	f.setKernelArgBuffer(7, qmcSamplesBuffer.mem);
	f.setKernelArgBuffer(8, tileImageBuffer.mem);
	f.setKernelArgBuffer(9, filteredTileBuffer.mem);
	f.setKernelArgInt(10, (int32_t)samples_per_pixel);
	f.setKernelArgInt(11, (int32_t)tile_edge);
	f.setKernelArgBuffer(12, renderInfoBuffer.mem);
	f.use_local_work_size = false;
	f.launchKernel2D(rawQueue, W, W);

	const size_t floats = (size_t)std::max(0, renderInfoCounts.channelCount) * W * W;
	// The array only grows. After a smaller tile the values past its end are old ones, which
	// addTile does not reach, as it steps by the tile's own width.
	if(tileResult.size() < floats)
		tileResult.resize(floats);
	filteredTileBuffer.copyFromDevice(*commandQueue, tileResult.data(), floats * 4);
}


void OpenCLMicroKernelPathTracer::writeSceneTableWords()
{
	// From the buffers themselves, so that the words follow every replacement (the high-quality
	// tree, scene updates).
	const auto records = [](const OpenCLBuffer& buffer, uint64_t record_size) {
		// The number of whole records, limited to the largest signed 32-bit value so that it stays
		// positive if read as an int. A buffer of 100 bytes with records of 32 gives 3.
		return (uint32_t)std::min<uint64_t>(buffer.size / record_size, 0x7FFFFFFF);
	};
	using namespace RenderInfo;
	// Written for each tile: updateSceneData clears the block when it fills it again, and these
	// words come back with the next tile.
	renderInfo[NumMeshObjects] = records(meshObjectsBuffer, sizeof(GPUMeshObject));
	renderInfo[NumTriangles] = records(trianglesBuffer, sizeof(GPUTriangle));
	renderInfo[NumShadingTriangles] = records(shadingTrianglesBuffer, sizeof(GPUShadingTriangle));
	renderInfo[NumMaterialRefs] = records(materialRefsBuffer, sizeof(GPUMaterialRef));
	renderInfo[MaterialDataBytes] = records(materialDataBuffer, 1);
	renderInfo[NumMedia] = records(mediaBuffer, sizeof(GPUMedium));
	renderInfo[NumUVs] = records(uvsBuffer, 8);
	renderInfo[NumVertexNormals] = records(vertexNormalsBuffer, 12);
	renderInfo[NumEmitterTriangleCDF] = records(emitterTriangleCDFBuffer, 4);
	// References and cumulative values are used by the same index, so the count is the shorter of
	// the two.
	renderInfo[NumLightTableEntries] = std::min(records(lightRefsBuffer, 4), records(lightObjectCDFBuffer, 4));
	renderInfo[NumTransformKeyframes] = records(transformKeyframesBuffer, sizeof(GPUTransformKeyframe));
	renderInfo[NumTextureUnits] = records(textureUnitsBuffer, sizeof(GPUTextureUnit));
	renderInfo[NumLightMapTexels] = records(lightMapSamplesBuffer, 8);
	renderInfo[NumLightMapPositions] = records(lightMapPositionsBuffer, 4);
	renderInfo[NumBVHNodes] = records(bvhNodesBuffer, sizeof(GPUBVHNode));
	renderInfo[MaxMaterialRecordBytes] = maxMaterialRecordBytes;
	renderInfo[ShaderNumTextureUnits] = renderInfo[NumTextureUnits];
	// A scene without textures never allocates this buffer, and the kernels are told 0 bytes.
	renderInfo[ShaderTextureDataBytes] = textureDataBuffer.context.isNull() ? 0u : records(textureDataBuffer, 1);
}


void OpenCLMicroKernelPathTracer::padMaterialData()
{
	// Every record a reference may name is one of the slots' (a slot keeps its size when an
	// edit writes a smaller record into it), and the largest of them bounds what any material's
	// code reads of a record.
	const OpenCLPTSceneBuilder& b = builder();
	// Starts at the size of a header, so the bound is not zero in a scene without material slots.
	uint64_t largest = sizeof(GPUMaterialHeader);
	for(const auto& [uid, slot] : b.materialSlots)
		largest = std::max<uint64_t>(largest, slot.dataSize);
	// Rounded up to a multiple of 16: 100 becomes 112, and 112 stays.
	largest = (largest + 15) & ~(uint64_t)15;
	// The total has to stay within a signed 32-bit offset. The first test makes the subtraction in
	// the second one safe from wrapping round, so their order matters.
	if(largest > 0x7FFFFFFF || b.materialData.buf.size() > (uint64_t)0x7FFFFFFF - largest)
		throw Exception("OpenCL rendering: material data larger than 2 GB");
	maxMaterialRecordBytes = (uint32_t)largest;
	// Zeros of one largest record follow the data. A read of a full-size record that starts
	// anywhere inside the data then still ends inside the buffer, even where the record itself is
	// shorter.
	paddedMaterialData.assign(b.materialData.buf.size() + largest, 0);
	if(!b.materialData.buf.empty())
		std::memcpy(paddedMaterialData.data(), b.materialData.buf.data(), b.materialData.buf.size());
}


void OpenCLMicroKernelPathTracer::createBuffers(const std::vector<RenderObjectRef>& objects, PrintOutput& print_output, MasterBuffer& master_buffer)
{
	// 1.
	masterBuffer = &master_buffer;
	// The tracer works on its own copy of the settings; changes in the world reach it only here
	// and in updateSceneData.
	settings = world->settings;
	const OpenCLPTSceneBuilder& b = builder();

	// 2.
	setMaxContributionFromToneMapper();

	// 3.
	const SobolTable sobol;
	// Set-up uploads the ordinary tree and its tables. With the flag cleared, the next pass puts
	// the high-quality set in again if there is one.
	hqBvhUploaded = false;
	materialKernelNames.clear();
	genericScatterKernels.clear();
	specialisedScatterKernels.clear();
	activeScatterKernels.clear();
	transmittanceKernels.clear();
	emissionKernels.clear();
	specialisedPrograms.clear();

	// 4.
	copyBuffer(bvhNodesBuffer, "bvhNodesBuffer", b.bvhNodes.data(), b.bvhNodes.size(), sizeof(GPUBVHNode));
	copyBuffer(meshObjectsBuffer, "meshObjectsBuffer", b.meshObjects.data(), b.meshObjects.size(), sizeof(GPUMeshObject));
	copyBuffer(lightRefsBuffer, "lightRefsBuffer", b.lightRefs.data(), b.lightRefs.size(), 4);
	copyBuffer(lightObjectCDFBuffer, "lightObjectCDFBuffer", b.lightObjectCDF.data(), b.lightObjectCDF.size(), 4);
	copyBuffer(emitterTriangleCDFBuffer, "emitterTriangleCDFBuffer", b.emitterTriangleCDF.data(), b.emitterTriangleCDF.size(), 4);
	copyBuffer(transformKeyframesBuffer, "transformKeyframesBuffer", b.transformKeyframes.data(), b.transformKeyframes.size(),
		sizeof(GPUTransformKeyframe));
	// Only the room is made here, for all meshes together; uploadMeshData copies each mesh to its
	// own place in it.
	allocBuffer(uvsBuffer, "uvsBuffer", checkedProduct(b.numUVs, 8, "uvsBuffer"), CL_MEM_READ_ONLY);
	allocBuffer(vertexNormalsBuffer, "vertexNormalsBuffer", checkedProduct(b.numVertexNormals, 12, "vertexNormalsBuffer"), CL_MEM_READ_ONLY);
	copyBuffer(mergedTriangleDataBuffer, "mergedTriangleDataBuffer", b.mergedTriangleData.data(), b.mergedTriangleData.size(),
		sizeof(MergedTriangleSource));

	// 5.
	uploadMeshData(objects);

	// 6.
	copyBuffer(materialRefsBuffer, "materialRefsBuffer", b.materialRefs.data(), b.materialRefs.size(), sizeof(GPUMaterialRef));
	copyBuffer(textureUnitsBuffer, "textureUnitsBuffer", b.textureUnits.data(), b.textureUnits.size(), sizeof(GPUTextureUnit));
	uploadTextures();
	copyBuffer(trianglesBuffer, "trianglesBuffer", b.triangles.data(), b.triangles.size(), sizeof(GPUTriangle));
	copyBuffer(shadingTrianglesBuffer, "shadingTrianglesBuffer", b.shadingTriangles.data(), b.shadingTriangles.size(), sizeof(GPUShadingTriangle));
	copyBuffer(sobolDirectionsBuffer, "sobolDirectionsBuffer", sobol.dim_major.data(), (uint64_t)SobolTable::NUM_DIMS * SobolTable::NUM_BITS, 4);
	allocBuffer(qmcSamplesBuffer, "qmcSamplesBuffer", (uint64_t)QMC_DIMENSIONS * MAX_SAMPLES_PER_PIXEL * 4, CL_MEM_READ_WRITE);
	// Has to come before the upload: it builds the padded copy and also sets the record bound that
	// writeSceneTableWords sends along.
	padMaterialData();
	copyBuffer(materialDataBuffer, "materialDataBuffer", paddedMaterialData.data(), paddedMaterialData.size(), 1);
	copyBuffer(mediaBuffer, "mediaBuffer", b.media.data(), b.media.size(), sizeof(GPUMedium));
	copyBuffer(iesDataBuffer, "iesDataBuffer", b.iesData.data(), b.iesData.size(), 4);

	// 7. The aperture's sampling image leads the environment data.
	envData.assign(ENV_DATA_APERTURE_FLOATS, 0.0f);
	// Comes before uploadEnvironment, which appends to envData and relies on the aperture block
	// having its full length already. Without a fitting image the block stays zero.
	copyApertureImage();
	uploadEnvironment(print_output);
	copyBuffer(envDataBuffer, "envDataBuffer", envData.data(), envData.size(), 4);

	// 8. The constants: an integer 0, 0.0001, then the white-balance matrix.
	uint32_t constants[CONSTANTS_BYTES / 4] = {};
	// Word 0 stays the integer 0 and the matrix takes words 2 to 10. Without a converter its
	// diagonal, words 2, 6 and 10, is set to 1, which leaves colours unchanged.
	putFloat(constants, 1, 0.0001f);
	if(settings.white_balance_converter.nonNull())
		for(int i = 0; i < 9; ++i)
			putFloat(constants, 2 + i, (float)settings.white_balance_converter->combined.e[i]);
	else
		for(int i = 0; i < 3; ++i)
			putFloat(constants, 2 + 4 * i, 1.0f);
	copyBuffer(constantsBuffer, "constantsBuffer", constants, sizeof(constants), 1);
	allocBuffer(renderInfoBuffer, "renderInfoBuffer", RenderInfo::NUM_BYTES, CL_MEM_READ_ONLY);
	allocBuffer(renderInfoStagingBuffer, "renderInfoStagingBuffer", RenderInfo::NUM_BYTES, CL_MEM_READ_ONLY | CL_MEM_ALLOC_HOST_PTR);
	// The staging buffer stays mapped from here until releaseDeviceData, and renderInfo points
	// into it all that time. The block has to be mapped before anything is written through that
	// pointer.
	mapStagingBlock();

	// 9.
	if(world->bake_target.nonNull())
	{
		const auto& samples = world->bake_target->pixel_tri_index_ranges;
		copyBuffer(lightMapSamplesBuffer, "lightMapSamplesBuffer", samples.data(), samples.size(), 8);
		copyBuffer(lightMapPositionsBuffer, "lightMapPositionsBuffer", b.lightMapTrianglePositions.data(), b.lightMapTrianglePositions.size(), 4);
	}

	// 10.
	std::memset(renderInfo, 0, RenderInfo::NUM_BYTES);
	// Also fills renderInfoCounts, from which the launch sizes, the output buffers and the spectra
	// sizes below are worked out.
	fillRenderInfo(renderInfo, *world, b, settings, master_buffer, envSection, rngSeed, print_output, renderInfoCounts);
	sensorWidth = renderInfoCounts.sensorWidth;
	sensorHeight = renderInfoCounts.sensorHeight;
	// The auxiliary plane also when the block turns channels on that the settings' switches do not
	// name (normals and albedo for denoising): the kernels fill what the block asks for.
	const bool aux_plane = settings.anyAuxChannelEnabled() || renderInfoCounts.channelCount > 4 * renderInfoCounts.spectralSlotCount;
	chooseLaunchSizes(aux_plane, print_output);
	renderInfoBuffer.copyToDeviceAtOffset(*commandQueue, 0, renderInfo, RenderInfo::NUM_BYTES, /*blocking=*/true);
	// Uses both the counts and pathsPerLaunch, so it can only follow chooseLaunchSizes.
	sizeOutputBuffers();

	// 11.
	allocBuffer(pathStatesBuffer, "pathStatesBuffer", pathStatesBytes(aux_plane, settings.anyLightingChannelEnabled(), launchSizes.pathsPerLaunch),
		CL_MEM_READ_WRITE);
	const uint64_t num_material_kernels = (uint64_t)std::max(0, b.numMaterialKernels());
	// Each queue gets room for MAX_PATHS entries of 4 bytes, not just for the paths of one launch.
	allocBuffer(materialQueuesBuffer, "materialQueuesBuffer", checkedProduct(num_material_kernels, (uint64_t)MAX_PATHS * 4, "materialQueuesBuffer"),
		CL_MEM_READ_WRITE);
	allocBuffer(materialQueueCountsBuffer, "materialQueueCountsBuffer", num_material_kernels * 4, CL_MEM_READ_WRITE);
	// Divisor 1 gives the largest number of bounces, so coarser levels fit into the same arrays.
	traceCounts.assign(bounceCount(settings.gpu_max_depth, 1), 0);
	traceCountEvents.assign(traceCounts.size(), nullptr);
	// The scene's regions as they lie at the master buffer's present level; renderPass brings them
	// up to date when the level changes.
	levelRegionRects(master_buffer, regionRects);
	copyBuffer(regionRectsBuffer, "regionRectsBuffer", regionRects.data(), regionRects.size(), 4);
	copyBuffer(dimensionScramblesBuffer, "dimensionScramblesBuffer", dimensionScrambles.data(), dimensionScrambles.size(), 4);
	lastQmcFirstIndex = -1;
}


void OpenCLMicroKernelPathTracer::uploadMeshData(const std::vector<RenderObjectRef>& objects)
{
	const OpenCLPTSceneBuilder& b = builder();
	// Several objects can use the same mesh. The set of build records keeps its data from being
	// sent more than once.
	std::set<const OCLPTMeshBuildInfo*> done;
	for(const RenderObjectRef& ob : objects)
	{
		if(ob.isNull() || ob->getGeometry().geometry_type != Geometry::GeometryType_RayMesh)
			continue;
		const RayMesh* mesh = static_cast<const RayMesh*>(&ob->getGeometry());
		const auto it = b.meshBuildInfos.find(mesh);
		// Each mesh object must have been through the scene builder, which decides where its
		// vertices go; without the record there is no offset to write to.
		if(it == b.meshBuildInfos.end())
			throw Exception("Couldn't find mesh build info");
		const OCLPTMeshBuildInfo* info = it->second.getPointer();
		if(!done.insert(info).second)
			continue;

		if(info->hasUVs && !mesh->uvs.empty())
		{
			// The offset is in bytes: a mesh whose first UV is number 100 starts at byte 800.
			const uint64_t offset = checkedProduct(info->firstUV, 8, "uvsBuffer");
			const uint64_t size = checkedProduct(mesh->uvs.size(), 8, "uvsBuffer");
			if(offset + size > uvsBuffer.size)
				throw Exception("OpenCL rendering: the UVs of mesh '" + mesh->getName() + "' do not fit the UV buffer.");
			uvsBuffer.copyToDeviceAtOffset(*commandQueue, (size_t)offset, mesh->uvs.data(), (size_t)size, /*blocking=*/false);
		}
		if(info->hasShadingNormals && !mesh->vertices.empty())
		{
			// The normals lie inside larger vertex records on the host, while the device wants
			// them packed as three floats, hence the copy into normalsTemp. The array is kept
			// between meshes and never shrinks.
			const size_t n = mesh->vertices.size();
			if(normalsTemp.size() < 3 * n)
				normalsTemp.resize(3 * n); // grows to max(2 x capacity, needed)
			for(size_t v = 0; v < n; ++v)
			{
				normalsTemp[3 * v] = mesh->vertices[v].normal[0];
				normalsTemp[3 * v + 1] = mesh->vertices[v].normal[1];
				normalsTemp[3 * v + 2] = mesh->vertices[v].normal[2];
			}
			const uint64_t offset = checkedProduct(info->firstVertexNormal, 12, "vertexNormalsBuffer");
			if(offset + n * 12 > vertexNormalsBuffer.size)
				throw Exception("OpenCL rendering: the normals of mesh '" + mesh->getName() + "' do not fit the normal buffer.");
			// Blocking, because the next mesh overwrites normalsTemp. The UV write above may run
			// on, since it reads the mesh's own array.
			vertexNormalsBuffer.copyToDeviceAtOffset(*commandQueue, (size_t)offset, normalsTemp.data(), n * 12, /*blocking=*/true);
		}
	}
	// The UV writes were not blocking: their source is the meshes, which stay, but a failure must
	// surface here.
	const cl_int result = getInitialisedGlobalOpenCL().clFinish(rawQueue);
	if(result != CL_SUCCESS)
		throw Exception("clFinish failed: " + OpenCL::errorString(result));
}


void OpenCLMicroKernelPathTracer::uploadTextures()
{
	const OpenCLPTSceneBuilder& b = builder();
	// With no texture data the buffer stays unallocated, which writeSceneTableWords recognises by
	// its null context.
	if(b.textureDataSize == 0)
		return;
	allocBuffer(textureDataBuffer, "textureDataBuffer", b.textureDataSize, CL_MEM_READ_ONLY);
	for(const auto& [image, offset] : b.textures)
	{
		const uint8_t* bytes = nullptr;
		uint64_t size = 0;
		if(const ImageMapUInt8* m8 = dynamic_cast<const ImageMapUInt8*>(image.getPointer()))
		{
			bytes = m8->getData();
			size = m8->numElements();
		}
		else if(const DXTImageMap* dxt = dynamic_cast<const DXTImageMap*>(image.getPointer()))
		{
			bytes = (const uint8_t*)dxt->data.data();
			// Compressed images are stored in units of 8 bytes and go up as they are, without
			// being unpacked.
			size = dxt->data.size() * 8;
		}
		else
			throw Exception("OpenCL rendering: Texture format not supported.");
		// The offset is tested first, so the subtraction cannot wrap round; adding offset and size
		// instead could.
		if(offset > b.textureDataSize || size > b.textureDataSize - offset)
			throw Exception("OpenCL rendering: a texture does not fit the texture data.");
		textureDataBuffer.copyToDeviceAtOffset(*commandQueue, (size_t)offset, bytes, (size_t)size, /*blocking=*/true);
	}
}


void OpenCLMicroKernelPathTracer::uploadEnvironment(PrintOutput& print_output)
{
	const EnvEmitter* env = world->background_emitter.getPointer();
	const float scale = world->env_scale;
	// Starts from no environment: a world without a background, or with one of a type not handled
	// below, keeps -1 and gets no environment kernel. The other values are 0 for a constant
	// spectrum, 1 for a map, 2 for a captured sky and 3 for a map with a sun.
	envKind = -1;
	if(const SkyLight* sky = dynamic_cast<const SkyLight*>(env))
	{
		envKind = 2;
		print_output.print("Converting original sky model to captured-simulation for GPU rendering.");
		// The model is only needed during this call. uploadSkyModel copies its values into envData
		// before it goes out of scope.
		SkyModel2 model(baseDir, Vec4f((float)sky->sun_dir_d[0], (float)sky->sun_dir_d[1], (float)sky->sun_dir_d[2], 0), sky->sky_layer,
			sky->sun_layer, 0.21763764f);
		Veltra::TaskManager tasks(0);
		model.build(print_output, tasks);
		uploadSkyModel(model);
	}
	else if(const SkyModel2* model = dynamic_cast<const SkyModel2*>(env))
	{
		envKind = 2;
		uploadSkyModel(*model);
	}
	else if(const MapEnvEmitter* map = dynamic_cast<const MapEnvEmitter*>(env))
	{
		envKind = 1;
		uploadMap(*map);
		// Words 97 and 98 are the weights of the sun and sky and of the map. A map on its own
		// counts fully, the other not at all.
		putFloat(envSection, 97, 0.0f);
		putFloat(envSection, 98, 1.0f);
	}
	else if(const SunSkyMapSumEnvEmitter* sum = dynamic_cast<const SunSkyMapSumEnvEmitter*>(env))
	{
		const MapEnvEmitter* other = dynamic_cast<const MapEnvEmitter*>(sum->other.getPointer());
		if(!other || sum->sun_sky.isNull())
			throw Exception("Invalid Env emitter type.");
		envKind = 3;
		// The map goes first: it reserves the 32 floats for the sun's spectrum and writes the size
		// words that uploadSun checks and builds on.
		uploadMap(*other);
		uploadSun(*sum->sun_sky, sum->sun_sky_weight, sum->other_weight, print_output);
	}
	else if(const IsotropicEnvEmitter* iso = dynamic_cast<const IsotropicEnvEmitter*>(env))
	{
		envKind = 0;
		// The spectrum takes the same words, from 5 on, as a map's base emission.
		if(iso->spectrum.nonNull())
			putSpectrum64(envSection, 5, *iso->spectrum, scale);
	}
}


void OpenCLMicroKernelPathTracer::uploadSkyModel(const SkyModel2& sky)
{
	const Distribution2D& d = sky.gpu_distribution;
	// These five words describe the arrays appended to envData below: the grid's two resolutions,
	// the values per point, the row length and the marginal's length.
	envSection[0] = sky.xres;
	envSection[1] = sky.yres;
	envSection[2] = sky.num_wavelengths;
	envSection[3] = rowLength(d);
	envSection[4] = (uint32_t)d.marginal.cdf.size();
	// The map words: white, an identity value transform, linear texels.
	for(size_t w = 5; w <= 68; ++w)
		putFloat(envSection, w, 1.0f);
	putFloat(envSection, 69, 0.0f);
	putFloat(envSection, 70, 1.0f);
	for(size_t w = 71; w <= 74; ++w)
		putFloat(envSection, w, 0.0f);
	putFloat(envSection, 75, 1.0f);
	putFloat(envSection, 76, 1.0f);
	putFloat(envSection, 77, skyAzimuthWord(sky));
	// Words 90 to 96 describe the sun. uploadSun writes the same words for a map with a sun, so
	// the kernels find it in one place for both kinds.
	putFloat(envSection, 90, sky.sun_prob);
	putFloat(envSection, 91, sky.sun_dir.x);
	putFloat(envSection, 92, sky.sun_dir.y);
	putFloat(envSection, 93, sky.sun_dir.z);
	putFloat(envSection, 94, sky.sun_radius);
	putFloat(envSection, 95, sky.cos_sun_radius);
	putFloat(envSection, 96, sky.sun_solid_angle);

	// The kernels take the captured sky's values as they are: the environment scale goes in here.
	const float scale = world->env_scale;
	// Marks the start of the sky's values. Everything before it is the aperture image, which must
	// not be scaled.
	const size_t first = envData.size();
	envData.insert(envData.end(), sky.sun_values, sky.sun_values + 32);
	envData.insert(envData.end(), sky.ground_values, sky.ground_values + 32);
	envData.insert(envData.end(), sky.sky_data.begin(), sky.sky_data.end());
	// Applied before the distribution is appended, because the cumulative tables are probabilities
	// and would no longer be valid after scaling.
	if(scale != 1.0f)
		for(size_t i = first; i < envData.size(); ++i)
			envData[i] *= scale;
	appendDistribution(d, envData);
}


void OpenCLMicroKernelPathTracer::uploadMap(const MapEnvEmitter& map)
{
	const TextureSampler& tex = map.texture;
	const Map2D& image = *tex.map;
	const uint64_t W = image.mapWidth(), H = image.mapHeight();
	const Distribution2D& d = map.gpu_distribution;
	envSection[0] = (uint32_t)W;
	envSection[1] = (uint32_t)H;
	// Three values per texel whatever the image holds; each branch below converts to that.
	envSection[2] = 3;
	envSection[3] = rowLength(d);
	envSection[4] = (uint32_t)d.marginal.cdf.size();
	// The environment scale goes into the base emission, so the texels themselves are uploaded
	// unscaled.
	if(map.base_emission.nonNull())
		putSpectrum64(envSection, 5, *map.base_emission, world->env_scale);
	// The texture binding: the value transform a g^2 + b g + c, half texels, UV set, the gamma
	// exponent and whether the texels were converted to linear floats here.
	putFloat(envSection, 69, tex.a);
	putFloat(envSection, 70, tex.b);
	putFloat(envSection, 71, tex.c);
	putFloat(envSection, 72, 0.0f);
	putFloat(envSection, 73, (float)tex.uv_set_index);
	putFloat(envSection, 74, 0.0f);
	putFloat(envSection, 75, tex.exponent);
	putFloat(envSection, 76, 0.0f);
	// Without a coordinate generator the matrix is the identity: i % 4 is 0 for entries 0, 4 and 8
	// of the nine.
	for(int i = 0; i < 9; ++i)
		putFloat(envSection, 78 + i, map.generator.nonNull() ? map.generator->matrix[i] : (i % 4 == 0 ? 1.0f : 0.0f));

	// Room for a sun spectrum, then the texels as three channels.
	envData.resize(envData.size() + 32, 0.0f);
	const uint64_t texels = checkedProduct(checkedProduct(W, H, "envDataBuffer"), 3, "envDataBuffer");
	if(map.spectral)
	{
		// The kernels read RGB texels and turn them into spectra through the RGB basis: each
		// texel's spectrum goes up as the RGB whose basis spectrum is closest to it.
		const ImageMapFloat& f = static_cast<const ImageMapFloat&>(image);
		const SpectralToRGBProjection projection(map);
		envData.reserve(envData.size() + texels);
		for(uint64_t p = 0; p < W * H; ++p)
		{
			// The texels of a spectral map are read directly as floats with num_channels values
			// each, so p * num_channels is the start of texel p.
			float rgb[3];
			projection.apply(f.getData() + p * f.num_channels, rgb);
			envData.insert(envData.end(), rgb, rgb + 3);
		}
	}
	else if(const ImageMapFloat* f = dynamic_cast<const ImageMapFloat*>(&image))
	{
		const size_t N = f->num_channels;
		const float* src = f->getData();
		envData.reserve(envData.size() + texels);
		// Images with fewer than three channels repeat their first one, so a grey map becomes
		// equal red, green and blue. Further channels such as alpha are left out.
		for(uint64_t p = 0; p < W * H; ++p)
			for(size_t c = 0; c < 3; ++c)
				envData.push_back(src[p * N + (N >= 3 ? c : 0)]);
	}
	else if(const ImageMapHalf* h = dynamic_cast<const ImageMapHalf*>(&image))
	{
		// Tells the kernels that the texels are half floats. uploadSun reads this word back to
		// work out how long the texel block is.
		putFloat(envSection, 72, 1.0f);
		const size_t N = h->num_channels;
		std::vector<uint16_t> packed(texels);
		const half* src = h->getData();
		for(uint64_t p = 0; p < W * H; ++p)
			for(size_t c = 0; c < 3; ++c)
			{
				const half v = src[p * N + (N >= 3 ? c : 0)];
				std::memcpy(&packed[p * 3 + c], &v, 2);
			}
		const size_t first = envData.size();
		// Two halves share one float's room, rounded up: 5 texels are 15 halves or 30 bytes, which
		// take 8 floats. The bytes are copied as they are, not converted.
		envData.resize(first + (texels * 2 + 3) / 4, 0.0f);
		std::memcpy(&envData[first], packed.data(), texels * 2);
	}
	else
	{
		conPrint("Warning: slow conversion of env map data.");
		putFloat(envSection, 76, 1.0f);
		envData.reserve(envData.size() + texels);
		// Works for any image type through pixelColour, one call per texel, which is why it warns
		// about being slow. Word 76 tells the kernels that these texels are converted already.
		for(uint64_t y = 0; y < H; ++y)
			for(uint64_t x = 0; x < W; ++x)
			{
				const Colour3f c = image.pixelColour(x, y);
				envData.push_back(c.r);
				envData.push_back(c.g);
				envData.push_back(c.b);
			}
	}
	appendDistribution(d, envData);
}


void OpenCLMicroKernelPathTracer::uploadSun(const EnvEmitter& sun_sky, float sun_sky_weight, float other_weight, PrintOutput& print_output)
{
	// Keeps a converted sky alive until the end of the function, as model points into it.
	std::unique_ptr<SkyModel2> converted;
	const SkyModel2* model = dynamic_cast<const SkyModel2*>(&sun_sky);
	if(const SkyLight* sky = dynamic_cast<const SkyLight*>(&sun_sky))
	{
		print_output.print("Converting original sky model to captured-simulation for GPU rendering.");
		converted.reset(new SkyModel2(baseDir, Vec4f((float)sky->sun_dir_d[0], (float)sky->sun_dir_d[1], (float)sky->sun_dir_d[2], 0),
			sky->sky_layer, sky->sun_layer, 0.21763764f));
		Veltra::TaskManager tasks(0);
		converted->build(print_output, tasks);
		model = converted.get();
	}
	if(!model)
		throw Exception("Invalid Env emitter type.");
	// A captured sky on its own writes its sun_prob here; together with a map the value is fixed
	// at one half.
	putFloat(envSection, 90, 0.5f);
	putFloat(envSection, 91, model->sun_dir.x);
	putFloat(envSection, 92, model->sun_dir.y);
	putFloat(envSection, 93, model->sun_dir.z);
	putFloat(envSection, 94, model->sun_radius);
	putFloat(envSection, 95, model->cos_sun_radius);
	putFloat(envSection, 96, model->sun_solid_angle);
	putFloat(envSection, 97, sun_sky_weight);
	putFloat(envSection, 98, other_weight);
	const float scale = world->env_scale;
	// Fills the 32 floats that uploadMap left free right after the aperture image, this time with
	// the environment scale in them.
	for(size_t i = 0; i < 32; ++i)
		envData[ENV_DATA_APERTURE_FLOATS + i] = model->sun_values[i] * scale;

	// The sky after the map's tables, where the kernels look for it: its grid's resolution and
	// values per point, the ground's values and the grid, all under the environment scale.
	putFloat(envSection, 77, skyAzimuthWord(*model));
	const uint64_t M = envSection[4], R = envSection[3];
	const uint64_t texel_floats = (uint64_t)envSection[0] * envSection[1] * 3;
	// The sky is found by counting past the map's data, so the length must agree exactly. A float
	// map of 4 by 2 texels has 24 floats, and a marginal of 3 with rows of 5 adds 3 + 2 x 5 = 13,
	// so 32 + 24 + 13 = 69 floats have to follow the aperture image.
	const uint64_t expected = ENV_DATA_APERTURE_FLOATS + 32 + (envFloatWord(envSection, 72) != 0.0f ? (texel_floats * 2 + 3) / 4 : texel_floats) +
		(M > 0 ? M + (M - 1) * R : 0);
	if(envData.size() != expected)
		throw Exception("OpenCL rendering: the environment map's tables do not have the layout the kernels read.");
	// The two numbers are appended before first is taken, so the scale below changes only the
	// ground and sky values.
	envData.push_back((float)model->xres);
	envData.push_back((float)model->num_wavelengths);
	const size_t first = envData.size();
	envData.insert(envData.end(), model->ground_values, model->ground_values + 32);
	envData.insert(envData.end(), model->sky_data.begin(), model->sky_data.end());
	if(scale != 1.0f)
		for(size_t i = first; i < envData.size(); ++i)
			envData[i] *= scale;
}


void OpenCLMicroKernelPathTracer::mapStagingBlock()
{
	cl_int result = CL_SUCCESS;
	// Blocking, so the pointer can be used as soon as the call returns.
	void* p = getInitialisedGlobalOpenCL().clEnqueueMapBuffer(rawQueue, renderInfoStagingBuffer.mem, CL_TRUE, CL_MAP_WRITE, 0, RenderInfo::NUM_BYTES,
		0, nullptr, nullptr, &result);
	if(!p || result != CL_SUCCESS)
		throw Exception("clEnqueueMapBuffer failed: " + OpenCL::errorString(result));
	renderInfo = static_cast<uint32_t*>(p);
}


void OpenCLMicroKernelPathTracer::sizeOutputBuffers()
{
	// Called at set-up and after each scene update. A buffer is replaced only when its size has
	// changed or it was never made, and the caller binds the kernels afterwards in either case.
	const uint64_t slots = (uint64_t)std::max(0, renderInfoCounts.spectralSlotCount);
	const uint64_t channels = (uint64_t)std::max(0, renderInfoCounts.channelCount);
	const uint64_t edge = TILE_EDGE + 2 * (uint64_t)filterMargin;
	const uint64_t spectra_bytes = checkedProduct(slots, (uint64_t)launchSizes.pathsPerLaunch * 32, "pathSpectraBuffer");
	// Each channel gets 4 MiB, which is room for 1048576 floats.
	const uint64_t tile_bytes = checkedProduct(channels, (uint64_t)1 << 22, "tileImageBuffer");
	const uint64_t filtered_floats = checkedProduct(channels, edge * edge, "filteredTileBuffer");
	if(pathSpectraBuffer.size != spectra_bytes || pathSpectraBuffer.context.isNull())
		allocBuffer(pathSpectraBuffer, "pathSpectraBuffer", spectra_bytes, CL_MEM_READ_WRITE);
	if(tileImageBuffer.size != tile_bytes || tileImageBuffer.context.isNull())
		allocBuffer(tileImageBuffer, "tileImageBuffer", tile_bytes, CL_MEM_READ_WRITE);
	if(filteredTileBuffer.size != filtered_floats * 4 || filteredTileBuffer.context.isNull())
		allocBuffer(filteredTileBuffer, "filteredTileBuffer", checkedProduct(filtered_floats, 4, "filteredTileBuffer"), CL_MEM_READ_WRITE);
	tileResult.resize((size_t)filtered_floats);

	// Mask planes only when a mask channel is on; else the kernels get a null buffer.
	const uint64_t mask_bytes = (settings.material_masks || settings.object_masks) ?
		checkedProduct((uint64_t)std::max(0, renderInfoCounts.totalMaskCount), 4 * MiB, "pathChannelsBuffer") : 0;
	if(mask_bytes == 0)
		pathChannelsBuffer.free();
	else if(pathChannelsBuffer.size != mask_bytes)
		allocBuffer(pathChannelsBuffer, "pathChannelsBuffer", mask_bytes, CL_MEM_READ_WRITE);
}


void OpenCLMicroKernelPathTracer::releaseDeviceData()
{
	// The block must be unmapped before its buffer is freed, and the wait lets the unmapping
	// finish. Clearing the pointer makes a second call skip this part, as happens when the
	// destructor follows an earlier release.
	if(renderInfo)
	{
		const cl_int result = getInitialisedGlobalOpenCL().clEnqueueUnmapMemObject(rawQueue, renderInfoStagingBuffer.mem, renderInfo, 0, nullptr, nullptr);
		if(result != CL_SUCCESS)
			conPrint("clEnqueueUnmapMemObject failed: " + OpenCL::errorString(result));
		else
			getInitialisedGlobalOpenCL().clFinish(rawQueue);
		renderInfo = nullptr;
	}
	OpenCLBuffer* const in_order[] = { &renderInfoStagingBuffer, &bvhNodesBuffer, &trianglesBuffer, &shadingTrianglesBuffer, &meshObjectsBuffer,
		&transformKeyframesBuffer, &mergedTriangleDataBuffer, &lightRefsBuffer, &lightObjectCDFBuffer, &emitterTriangleCDFBuffer, &uvsBuffer,
		&vertexNormalsBuffer, &materialRefsBuffer, &textureUnitsBuffer, &textureDataBuffer, &renderInfoBuffer, &envDataBuffer, &materialDataBuffer,
		&mediaBuffer, &iesDataBuffer, &sobolDirectionsBuffer, &qmcSamplesBuffer, &constantsBuffer, &tileImageBuffer, &filteredTileBuffer,
		&regionRectsBuffer, &pathStatesBuffer, &materialQueuesBuffer, &materialQueueCountsBuffer, &lightMapSamplesBuffer, &lightMapPositionsBuffer };
	// Every buffer is emptied even when a release fails; the first failure is raised at the end.
	std::string first_error;
	for(OpenCLBuffer* buffer : in_order)
		try
		{
			buffer->free();
		}
		catch(Exception& e)
		{
			if(first_error.empty())
				first_error = e.what();
		}

	// Dropping the kernels also drops their references to the programs.
	filteringKernel = qmcKernel = sampleCameraKernel = estimateIrradianceKernel = rayTracingKernel = mediumSampleScatterKernel = envEmissionKernel =
		splatKernel = clearQueueKernel = initQueueKernel = compactKernel = Reference<OpenCLKernel>();
	genericScatterKernels.clear();
	specialisedScatterKernels.clear();
	activeScatterKernels.clear();
	transmittanceKernels.clear();
	emissionKernels.clear();
	specialisedPrograms.clear();
	materialKernelNames.clear();
	initialised = false;
	// Raised only after the kernels, lists and flag are reset, so the tracer is in a state that
	// initKernels can start from even when this throws.
	if(!first_error.empty())
		throw Exception(first_error);
}


// Adds the tile with its filter border to the image. Borders of neighbouring tiles overlap, so
// values are added and not stored, and the caller has to hold the lock of the target.
void OpenCLMicroKernelPathTracer::addTile(int32_t tile_x, int32_t tile_y, uint32_t tile_edge, float* target, uint64_t layer_w, uint64_t layer_h) const
{
	const size_t C = (size_t)std::max(0, renderInfoCounts.channelCount);
	const int64_t m = filterMargin, W = (int64_t)tile_edge + 2 * m;
	const int64_t x0 = (int64_t)tile_x - m, y0 = (int64_t)tile_y - m;
	// The loops cover only the part inside the layer: for the first tile with an edge of 64 and a
	// margin of 1, rows run from -1 to 64 and the first one is skipped. The source index is taken
	// from the unclipped origin, so the rest still lines up.
	for(int64_t r = std::max<int64_t>(y0, 0); r < std::min<int64_t>(y0 + W, (int64_t)layer_h); ++r)
		for(int64_t c = std::max<int64_t>(x0, 0); c < std::min<int64_t>(x0 + W, (int64_t)layer_w); ++c)
		{
			float* dst = target + ((size_t)r * (size_t)layer_w + (size_t)c) * C;
			const float* src = &tileResult[((size_t)(r - y0) * (size_t)W + (size_t)(c - x0)) * C];
			for(size_t k = 0; k < C; ++k)
				dst[k] += src[k];
		}
}


namespace
{
// A render region (image pixels, clamped to the image) in layer pixels at the buffer's current
// level: at full resolution a buffer pixel is 1/s image pixel and the margin s x margin buffer
// pixels; at a coarser level D a buffer pixel covers D/s image pixels and the margin stays margin
// buffer pixels. Bounds are widened outwards.
void regionInLayer(const MasterBuffer& mb, const RendererRenderRegion& R, int64_t out[4])
{
	const int64_t s = (int64_t)mb.superSampleFactor, mg = (int64_t)mb.margin, D = (int64_t)mb.resolutionDivisor;
	const int64_t w = (int64_t)mb.imageWidth, h = (int64_t)mb.imageHeight;
	// A region wholly outside the image comes out with its end before its start. Callers test for
	// that instead of getting an error.
	const int64_t x1 = std::max<int64_t>(R.x1, 0), y1 = std::max<int64_t>(R.y1, 0), x2 = std::min<int64_t>(R.x2, w), y2 = std::min<int64_t>(R.y2, h);
	if(D <= 1)
	{
		// With s = 2 and a margin of 1, image column 10 lies at layer column 2 x (1 + 10) = 22.
		out[0] = s * (mg + x1);
		out[1] = s * (mg + y1);
		out[2] = s * (mg + x2);
		out[3] = s * (mg + y2);
		return;
	}
	// Rounds down, and up below, so that a region never loses a pixel it touches: with s = 1 and D
	// = 4, columns 10 to 21 become 2 to 6 before the margin is added. Negative values have their
	// own branch because integer division rounds towards zero.
	auto down = [&](int64_t v) { const int64_t a = v * s; return (a >= 0 ? a / D : -((-a + D - 1) / D)); };
	auto up = [&](int64_t v) { const int64_t a = v * s; return (a >= 0 ? (a + D - 1) / D : -((-a) / D)); };
	out[0] = mg + down(x1);
	out[1] = mg + down(y1);
	out[2] = mg + up(x2);
	out[3] = mg + up(y2);
}
}


bool OpenCLMicroKernelPathTracer::tileInRegions(const MasterBuffer& mb, int64_t x, int64_t y, int64_t t) const
{
	// No regions means that the whole picture is rendered.
	if(settings.render_regions.empty())
		return true;
	for(const RendererRenderRegion& R : settings.render_regions)
	{
		int64_t r[4];
		regionInLayer(mb, R, r);
		// A region left empty by the clipping to the image meets no tile.
		if(r[0] < r[2] && r[1] < r[3] && r[0] < x + t && r[1] < y + t && x < r[2] && y < r[3])
			return true;
	}
	return false;
}


void OpenCLMicroKernelPathTracer::levelRegionRects(const MasterBuffer& mb, std::vector<float>& rects_out) const
{
	rects_out.clear();
	// The rectangles are fractions of the layer's size, which is taken as at least 1 to avoid
	// dividing by zero. Each region gives four floats even when it is empty, so the number of
	// rectangles equals the number of regions.
	const double L_w = (double)std::max<uint64_t>(1, mb.getLayerWidth()), L_h = (double)std::max<uint64_t>(1, mb.getLayerHeight());
	for(const RendererRenderRegion& R : settings.render_regions)
	{
		int64_t r[4];
		regionInLayer(mb, R, r);
		rects_out.push_back((float)(r[0] / L_w));
		rects_out.push_back((float)(r[1] / L_h));
		rects_out.push_back((float)(r[2] / L_w));
		rects_out.push_back((float)(r[3] / L_h));
	}
}


void OpenCLMicroKernelPathTracer::refreshRegionRects(const MasterBuffer& mb)
{
	if(settings.render_regions.empty() && regionRects.empty())
		return;
	// Worked out into a second array and compared, so a pass at an unchanged level sends nothing.
	levelRegionRects(mb, levelRects);
	if(levelRects == regionRects)
		return;
	regionRects.swap(levelRects);
	// Writing into the existing buffer keeps its handle and the kernels' bindings. Only a
	// different number of regions needs a new buffer and a new binding.
	if(regionRectsBuffer.size == regionRects.size() * sizeof(float))
		regionRectsBuffer.copyToDeviceAtOffset(*commandQueue, 0, regionRects.data(), regionRects.size() * sizeof(float), /*blocking=*/false);
	else
	{
		copyBuffer(regionRectsBuffer, "regionRectsBuffer", regionRects.data(), regionRects.size(), 4);
		bindKernelArgs();
	}
}


void OpenCLMicroKernelPathTracer::swapInHighQualityBVH(PrintOutput& print_output)
{
	// Runs in every pass, so that a tree finished while rendering is picked up at the next tile.
	// Once it is in place this test ends the call at once.
	if(hqBvhUploaded)
		return;
	// Entry 1 of the main programs is the one built for the high-quality tree, entry 0 the
	// ordinary one.
	const OpenCLStoredProgramRef hq = world->opencl_program_store.getMainProgram(1, deviceContext.device->opencl_device_id);
	if(hq.isNull())
		return;
	const OpenCLPTSceneBuilder& b = builder();
	// A program without its hierarchy (never built): the kernels would traverse empty arrays.
	// (A tiny mesh's tree may be a single leaf with no nodes, so the triangles tell.)
	if(b.hqMeshObjects.size() != b.meshObjects.size() || (b.hqTriangles.empty() && !b.triangles.empty()))
		return;
	// Only the ray-tracing kernel is exchanged, but the triangle tables are read by the material
	// and light kernels too. All of the tree's tables are replaced together, and every kernel is
	// bound again, so that a triangle's number means the same in each.
	rayTracingKernel = makeKernel(hq, "rayTracingKernel");
	copyBuffer(trianglesBuffer, "trianglesBuffer", b.hqTriangles.data(), b.hqTriangles.size(), sizeof(GPUTriangle));
	copyBuffer(shadingTrianglesBuffer, "shadingTrianglesBuffer", b.hqShadingTriangles.data(), b.hqShadingTriangles.size(), sizeof(GPUShadingTriangle));
	copyBuffer(bvhNodesBuffer, "bvhNodesBuffer", b.hqBvhNodes.data(), b.hqBvhNodes.size(), sizeof(GPUBVHNode));
	copyBuffer(meshObjectsBuffer, "meshObjectsBuffer", b.hqMeshObjects.data(), b.hqMeshObjects.size(), sizeof(GPUMeshObject));
	copyBuffer(emitterTriangleCDFBuffer, "emitterTriangleCDFBuffer", b.hqEmitterTriangleCDF.data(), b.hqEmitterTriangleCDF.size(), 4);
	copyBuffer(mergedTriangleDataBuffer, "mergedTriangleDataBuffer", b.hqMergedTriangleData.data(), b.hqMergedTriangleData.size(),
		sizeof(MergedTriangleSource));
	bindKernelArgs();
	print_output.print("Uploaded high-quality BVH.");
	hqBvhUploaded = true;
}


void OpenCLMicroKernelPathTracer::pickUpSpecialisedKernels()
{
	const OpenCLProgramStore& store = world->opencl_program_store;
	const OpenCLDeviceID device = deviceContext.device->opencl_device_id;
	for(size_t k = 0; k < specialisedScatterKernels.size() && k < materialKernelNames.size(); ++k)
	{
		// A type that already has its specialised kernel is left alone until updateSceneData
		// clears an invalid one.
		if(specialisedScatterKernels[k].nonNull())
			continue;
		const OpenCLStoredProgramRef p = store.getSpecialisedProgram(device, materialKernelNames[k]);
		// Not built yet or already out of date: the generic kernel goes on, and the next pass asks
		// again.
		if(p.isNull() || p->program.isNull() || !p->isValid())
			continue;
		const Reference<OpenCLKernel> kernel = makeKernel(p, "materialScatterKernel_0");
		bindMaterialKernelArgs(*kernel, k);
		// The program is kept so that updateSceneData can ask later whether it is still valid.
		specialisedPrograms[k] = p;
		specialisedScatterKernels[k] = kernel;
		activeScatterKernels[k] = kernel;
	}
}


uint32_t OpenCLMicroKernelPathTracer::renderPass(PrintOutput& print_output)
{
	// A thread with nothing to do (a failed tracer, or the pass's last tiles with other
	// threads) waits a little before its thread asks again, rather than spinning a core that a
	// CPU device's own workers would use.
	const auto idle = [] {
		std::this_thread::sleep_for(std::chrono::microseconds(500));
		return 0u;
	};
	// 1.
	if(!initialised || failed || !masterBuffer)
		return idle();
	MasterBuffer& mb = *masterBuffer;

	// 2.
	BucketQueue::Bucket tile;
	// Several tracers may take tiles from one queue; each tile is handed to the one that pops it,
	// and that tracer must also finish it.
	if(!mb.bucketQueue.pop(tile))
		return idle();

	// Declared outside the try block because finishTile needs them after an exception too.
	uint64_t tiles = 1;
	uint32_t s = 1;
	try
	{
		// 3.
		const uint64_t divisor = mb.resolutionDivisor;
		const uint32_t t = mb.bucketSize;
		s = mb.samplesPerPixelPerPass;
		const uint64_t L_w = mb.getLayerWidth(), L_h = mb.getLayerHeight();
		// Both divisions round up: a layer of 1920 by 1080 with tiles of 64 has 17 x 30 = 510
		// tiles. Never less than 1, even for an empty layer.
		tiles = std::max<uint64_t>(1, ((L_h + t - 1) / t) * ((L_w + t - 1) / t));
		setPassWords(renderInfo, mb, sensorWidth, sensorHeight);
		// The kernels test pixels against the regions as they lie in the layer at this level.
		refreshRegionRects(mb);

		// 4.
		swapInHighQualityBVH(print_output);

		// 5. The pass's samples are the Sobol points from its sample base on, one row each: the
		// table is made again whenever either changes (a pass of more samples per pixel that
		// starts where the last table did needs its further rows; one indexed by the base over s
		// would take points the passes before it took already).
		const int32_t first_index = mb.sampleIndexBase;
		// The table is shared by all tiles of a pass, so normally only the first tile launches the
		// kernel.
		if(first_index != lastQmcFirstIndex || s != lastQmcRows)
		{
			launchSampleTable(first_index, s);
			lastQmcFirstIndex = first_index;
			lastQmcRows = s;
		}

		// 6.
		const int64_t x = (int64_t)tile.x * t, y = (int64_t)tile.y * t;
		// A tile outside all regions skips the kernels but is still counted as finished below, or
		// the pass would never end.
		const bool render = tileInRegions(mb, x, y, t);

		// 8. (7 is part of the tile chain.)
		pickUpSpecialisedKernels();

		// 9.
		if(render)
		{
			runTileKernels((int32_t)x, (int32_t)y, s, t, bounceCount(settings.gpu_max_depth, divisor));
			// Taken only after the kernels are done, so tracers on other devices wait for the
			// addition alone and not for the rendering.
			Lock lock(BucketPass::toBackData(mb) ? mb.backLock : mb.frontLock);
			addTile((int32_t)x, (int32_t)y, t, BucketPass::tileTarget(mb), L_w, L_h);
		}
	}
	catch(Exception& e)
	{
		failPass(e.what(), print_output);
	}
	catch(std::exception& e)
	{
		failPass(e.what(), print_output);
	}

	// 10.
	finishTile(mb, tiles, s, messageSink);
	return 0;
}


void OpenCLMicroKernelPathTracer::failPass(const std::string& message, PrintOutput& print_output)
{
	// Reports to the log and, if there is one, to the message sink, then stops this tracer: with
	// failed set, later passes only idle.
	const std::string text = "Exception while advancing OpenCL PT on device '" + deviceContext.device->device_name + "': " + message;
	print_output.print(text);
	if(messageSink)
		messageSink->handleMessage(ThreadMessageRef(new ErrorMessage(text)));
	// The caller still counts the tile as done, so that the pass ends and the other devices go on.
	failed = true;
}


void OpenCLMicroKernelPathTracer::finishTile(MasterBuffer& mb, uint64_t tiles, uint32_t s, ThreadMessageSink* sink)
{
	BucketJob job;
	job.m = tiles;
	job.n = s;
	BucketPass::finish(mb, job, sink);
}


void OpenCLMicroKernelPathTracer::setMaxContributionFromToneMapper()
{
	// Reinhard keeps no clamp level.
	const ToneMapper* tm = settings.tone_mapper.getPointer();
	// Without a tone mapper, or with one that needs the image's statistics first, no white level
	// is known in advance, so the level is set too high to clamp anything ordinary.
	setMaxContribution((!tm || tm->needsLuminanceStatistics()) ? 1.0e35f : tm->getHalfWhiteLevel(0, 0));
}


bool OpenCLMicroKernelPathTracer::copyApertureImage()
{
	const Aperture* aperture = world->camera ? world->camera->getAperture() : nullptr;
	const Reference<ImageMapFloat> image = aperture ? aperture->getApertureMap() : Reference<ImageMapFloat>();
	// The image must have one channel and exactly the expected number of pixels, and envData must
	// already have room for it. Otherwise nothing is written and the caller learns so from the
	// result.
	if(image.isNull() || image->width * image->height != ENV_DATA_APERTURE_FLOATS || image->num_channels != 1 || envData.size() < ENV_DATA_APERTURE_FLOATS)
		return false;
	std::memcpy(envData.data(), image->getData(), ENV_DATA_APERTURE_FLOATS * 4);
	return true;
}


void OpenCLMicroKernelPathTracer::rewriteBuffer(OpenCLBuffer& buffer, const char* name, const void* data, uint64_t count, uint64_t record_size)
{
	const uint64_t size = checkedProduct(count, record_size, name);
	// Same size: written in place, so the handle and the bindings stay. Another size: a new
	// buffer, after which the kernels must be bound again. The write in place does not block, so
	// data has to stay unchanged until the queue is finished, which updateSceneData sees to at its
	// end.
	if(buffer.context.isNull() || buffer.size != size)
		copyBuffer(buffer, name, data, count, record_size);
	else
		buffer.copyToDeviceAtOffset(*commandQueue, 0, data, (size_t)size, /*blocking=*/false);
}


void OpenCLMicroKernelPathTracer::update(PrintOutput& print_output)
{
	std::string error;
	try
	{
		// Errors of both ways are caught and reported, never thrown to the caller. The request is
		// cleared only after a successful rebuild, so a failed one is tried again at the next
		// update.
		if(fullRebuildRequested)
		{
			if(!masterBuffer)
				throw Exception("the tracer was never set up.");
			releaseDeviceData();
			initKernels(world->objects, print_output, *masterBuffer);
			fullRebuildRequested = false;
		}
		else
			updateSceneData(print_output);
	}
	catch(Exception& e)
	{
		error = e.what();
	}
	catch(std::exception& e)
	{
		error = e.what();
	}
	if(error.empty())
		return;
	const std::string text = "GPU path tracing initialisation failed: " + error;
	conPrint(text);
	print_output.print(text);
	if(messageSink)
		messageSink->handleMessage(ThreadMessageRef(new ErrorMessage(text)));
}


void OpenCLMicroKernelPathTracer::updateSceneData(PrintOutput& print_output)
{
	// 1.
	lastQmcFirstIndex = -1;
	// Nothing has been uploaded yet, so there is nothing to bring up to date; set-up will read the
	// new scene as it is.
	if(!initialised)
		return;
	const OpenCLPTSceneBuilder& b = builder();

	// 2.
	const bool aperture_written = (b.updateFlags & 1) && copyApertureImage();

	// 3. The environment kernel and the kind stay as set-up made them: a change of kind needs new
	// programs and comes as a full rebuild.
	const bool env_written = b.backgroundChanged && world->background_emitter.nonNull();
	if(env_written)
	{
		const int32_t kind = envKind;
		// Cut back to the aperture image first, since uploadEnvironment appends. Without this the
		// new environment would end up behind the old one.
		envData.resize(ENV_DATA_APERTURE_FLOATS);
		uploadEnvironment(print_output);
		envKind = kind;
	}

	// 4.
	if(aperture_written || env_written)
	{
		// A buffer with enough room is kept, even when the new data is shorter. Then only the part
		// that changed is written: the aperture at the start, the environment behind it.
		if(envDataBuffer.context.isNull() || envDataBuffer.size < (uint64_t)envData.size() * 4)
			copyBuffer(envDataBuffer, "envDataBuffer", envData.data(), envData.size(), 4);
		else
		{
			if(aperture_written)
				envDataBuffer.copyToDeviceAtOffset(*commandQueue, 0, envData.data(), ENV_DATA_APERTURE_FLOATS * 4, /*blocking=*/false);
			if(env_written && envData.size() > ENV_DATA_APERTURE_FLOATS)
				envDataBuffer.copyToDeviceAtOffset(*commandQueue, ENV_DATA_APERTURE_FLOATS * 4, envData.data() + ENV_DATA_APERTURE_FLOATS,
					(envData.size() - ENV_DATA_APERTURE_FLOATS) * 4, /*blocking=*/false);
		}
	}

	// 5.
	settings = world->settings;
	setMaxContributionFromToneMapper();

	// 6. As the passes keep them: the regions in the layer at the buffer's current level.
	levelRegionRects(*masterBuffer, regionRects);
	rewriteBuffer(regionRectsBuffer, "regionRectsBuffer", regionRects.data(), regionRects.size(), 4);

	// 7.
	std::memset(renderInfo, 0, RenderInfo::NUM_BYTES);
	// Follows the new settings and environment words, which it reads, and renews the counts that
	// sizeOutputBuffers needs further down.
	fillRenderInfo(renderInfo, *world, b, settings, *masterBuffer, envSection, rngSeed, print_output, renderInfoCounts);
	sensorWidth = renderInfoCounts.sensorWidth;
	sensorHeight = renderInfoCounts.sensorHeight;
	renderInfoBuffer.copyToDeviceAtOffset(*commandQueue, 0, renderInfo, RenderInfo::NUM_BYTES, /*blocking=*/false);

	// 8.
	padMaterialData();
	rewriteBuffer(materialDataBuffer, "materialDataBuffer", paddedMaterialData.data(), paddedMaterialData.size(), 1);
	rewriteBuffer(mediaBuffer, "mediaBuffer", b.media.data(), b.media.size(), sizeof(GPUMedium));

	// 9.
	for(size_t k = 0; k < specialisedPrograms.size() && k < genericScatterKernels.size(); ++k)
		if(specialisedPrograms[k].nonNull() && !specialisedPrograms[k]->isValid())
		{
			// The generic kernel takes over at once. With the slot empty again,
			// pickUpSpecialisedKernels can fill it as soon as a valid program is stored.
			conPrint("Specialised program " + std::to_string(k) + " was invalidated, falling back to generic kernel.");
			specialisedPrograms[k] = OpenCLStoredProgramRef();
			specialisedScatterKernels[k] = Reference<OpenCLKernel>();
			activeScatterKernels[k] = genericScatterKernels[k];
		}

	// 10.
	rewriteBuffer(materialRefsBuffer, "materialRefsBuffer", b.materialRefs.data(), b.materialRefs.size(), sizeof(GPUMaterialRef));
	// More texture units than the buffer has room for means that textures were added, so the units
	// and the texel data are both made anew.
	if(checkedProduct(b.textureUnits.size(), sizeof(GPUTextureUnit), "textureUnitsBuffer") > textureUnitsBuffer.size)
	{
		copyBuffer(textureUnitsBuffer, "textureUnitsBuffer", b.textureUnits.data(), b.textureUnits.size(), sizeof(GPUTextureUnit));
		textureDataBuffer.free();
		uploadTextures();
	}

	// 11. From the set the kernels trace.
	if(b.updateFlags & 2)
	{
		rewriteBuffer(lightRefsBuffer, "lightRefsBuffer", b.lightRefs.data(), b.lightRefs.size(), 4);
		rewriteBuffer(lightObjectCDFBuffer, "lightObjectCDFBuffer", b.lightObjectCDF.data(), b.lightObjectCDF.size(), 4);
		// After the high-quality tree has gone up, the kernels work with its triangle order and
		// object records. Writing the ordinary ones here would mix the two sets.
		const auto& cdf = hqBvhUploaded ? b.hqEmitterTriangleCDF : b.emitterTriangleCDF;
		const auto& objects = hqBvhUploaded ? b.hqMeshObjects : b.meshObjects;
		rewriteBuffer(emitterTriangleCDFBuffer, "emitterTriangleCDFBuffer", cdf.data(), cdf.size(), 4);
		rewriteBuffer(meshObjectsBuffer, "meshObjectsBuffer", objects.data(), objects.size(), sizeof(GPUMeshObject));
	}

	// 12.
	sizeOutputBuffers();
	// Any of the buffers above may have been replaced, so all kernels are bound again without
	// keeping track of which.
	bindKernelArgs();

	// The writes read host arrays that the next edit may change or move.
	const cl_int result = getInitialisedGlobalOpenCL().clFinish(rawQueue);
	if(result != CL_SUCCESS)
		throw Exception("clFinish failed: " + OpenCL::errorString(result));
}


GPUPathTracerRef OpenCLGPUPathTracerFactory::create(const GPUDeviceEntry& device, const World& world, uint32_t seed, const RendererSettings& settings,
	const std::string& path_a, const std::string&, uint32_t, ThreadMessageSink* sink)
{
	// The device entry must already hold an OpenCL device and context, or the accessors throw
	// before a tracer is made. The tracer shares both with the entry through counted references.
	// The two unnamed parameters are not used.
	OpenCLDeviceContext device_context;
	device_context.device = Reference<OpenCLDevice>(&deviceOfEntry(device));
	device_context.context = contextOfEntry(device);
	return new OpenCLMicroKernelPathTracer(device_context, world, seed, settings, path_a, sink);
}
