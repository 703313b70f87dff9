#pragma once

#include "opencl/GPURenderInfo.h"
#include "opencl/OpenCLBuffer.h"
#include "opencl/OpenCLContext.h"
#include "opencl/OpenCLKernel.h"
#include "render/integrators/GPUPathTracer.h"
#include "render/world/OpenCLProgramStore.h"
#include "core/AlignedVector.h"
#include "core/Reference.h"

#include <cstdint>
#include <string>
#include <vector>

class EnvEmitter;
class MapEnvEmitter;
class SkyModel2;
class OpenCLPTSceneBuilder;


// What the tracer's launch sizes follow: the device's kind and size.
struct GPUDeviceFacts
{
	bool cpu = false;
	uint64_t computeUnits = 1;
	uint64_t maxWorkGroupSize = 1;
	uint64_t globalMemBytes = 0;

	// The device's own figures; a query that fails (or finds no OpenCL binding) leaves the default.
	static GPUDeviceFacts query(const OpenCLDevice& device);
};

// The sizes of the tracer's launches on its device: how many paths one launch runs (the slots of
// the path-state buffers) and the work-group size of the path kernels (0: each kernel's preferred
// multiple).
struct GPULaunchSizes
{
	uint32_t pathsPerLaunch = 1u << 20;
	uint32_t workGroupSize = 0;
	// Whether a bounce's ray tracing and material kernels run over the ray-trace queue's count of
	// two bounces before (read back without blocking), instead of over every path of the launch,
	// and a launch's bounces end once no ray waits.
	bool queueSizedLaunches = false;
	// Whether the material kernels trace the next rays of the paths they scatter and scatter them
	// again at surfaces of their own type (fused bounces: a path's record stays in the cache of the
	// thread that runs it), leaving the ray-tracing kernel the paths that go on in another type's
	// kernel. On a CPU device; a scene with scattering media (whose kernel runs between a ray's
	// trace and its scatter) keeps the plain bounces.
	bool fusedBounces = false;

	// A GPU keeps the widest launches and each kernel's preferred multiple. A CPU device (an
	// OpenCL runtime's thread pool over the cores) runs work groups of 64 work items, each worth
	// handing to a thread; its launches are as wide as a sixteenth of its memory holds paths of
	// bytes_per_path (a power of two, at most 2^20): between two launches the pool's threads
	// wait for each other, so wide launches beat launches sized for the caches. Its queue kernels
	// run over the queues' counts: an empty work item costs a CPU's thread nearly what a path's
	// step costs, and most paths of the later bounces have ended. (A GPU runs empty work items
	// nearly for free.)
	static GPULaunchSizes forDevice(const GPUDeviceFacts& device, uint64_t bytes_per_path);

	// Tracers (render threads, each with its own queue) that keep the device busy: two on a CPU
	// device of four compute units or more, whose threads wait for each other at the end of each
	// launch, so that one tracer's launches fill the cores while the other's wait; one on a GPU.
	static uint32_t tracersPerDevice(const GPUDeviceFacts& device);
};


// The GPU path tracer of one device and render thread: a wavefront tracer of small kernels over
// up to 2^20 paths per launch (as many as the device's launch sizes say). It copies the world's GPU scene (the OpenCL scene builder's
// arrays) to the device once, keeps the render-information block in a persistently mapped
// staging block, and renders the master buffer's tiles. The interface's white_value and
// clamp_limit are the contribution level and the clamp derived from it; full_reset asks the
// next update for a full rebuild.
class OpenCLMicroKernelPathTracer : public GPUPathTracer
{
public:
	static constexpr uint32_t MAX_PATHS = 1u << 20;         // path slots of one launch
	static constexpr uint32_t TILE_EDGE = 1024;              // its square is MAX_PATHS
	static constexpr uint32_t MAX_SAMPLES_PER_PIXEL = 256;   // rows of the sample table
	static constexpr uint32_t QMC_DIMENSIONS = 21200;        // row length of the sample table
	static constexpr size_t ENV_DATA_APERTURE_FLOATS = 65536; // the aperture image leads the environment data
	static constexpr size_t CONSTANTS_BYTES = 44;
	// The path-state record and its parts for auxiliary and for lighting channels.
	static constexpr uint64_t PATH_STATE_BYTES = 288, AUX_PATH_STATE_BYTES = 84, LIGHTING_PATH_STATE_BYTES = 12;
	// Queue blocks: the ray-trace queue, the paths traced from it (what the next compaction
	// reads), then one per material kernel.
	static constexpr size_t RAY_TRACE_QUEUE = 0, FIRST_MATERIAL_QUEUE_BLOCK = 2;

	// Creates the command queue and the scramble table; no buffers yet. Throws Veltra::Exception.
	OpenCLMicroKernelPathTracer(const OpenCLDeviceContext& device_context, const World& world, uint32_t rng_seed,
		const RendererSettings& settings, const std::string& base_dir, ThreadMessageSink* message_sink);
	~OpenCLMicroKernelPathTracer() override;

	OpenCLMicroKernelPathTracer(const OpenCLMicroKernelPathTracer&) = delete;
	OpenCLMicroKernelPathTracer& operator=(const OpenCLMicroKernelPathTracer&) = delete;

	// Creates every device buffer, uploads the scene, creates the kernels and marks the tracer
	// initialised. Throws Veltra::Exception on any failure.
	void initKernels(const std::vector<RenderObjectRef>& objects, PrintOutput& print_output, MasterBuffer& master_buffer) override;
	// The buffers and uploads of set-up, before the kernels.
	void createBuffers(const std::vector<RenderObjectRef>& objects, PrintOutput& print_output, MasterBuffer& master_buffer);
	// The kernels of the world's programs for this device, in their fixed order, then bound.
	// Throws when a program or kernel is missing or an argument cannot be set.
	void createKernels();
	// Binds the arguments of every kernel but the sample-table and filter kernels (which take
	// theirs at each launch).
	void bindKernelArgs();
	// Binds the arguments of a scatter kernel (generic or specialised) of the material kernel type.
	void bindMaterialKernelArgs(OpenCLKernel& kernel, size_t type_index);

	// The queues of the j-th transmittance and emission kernels: after the types' queues, then
	// after the transmittance kernels' ones.
	size_t transmittanceQueueIndex(size_t j) const { return genericScatterKernels.size() + j; }
	size_t emissionQueueIndex(size_t j) const { return genericScatterKernels.size() + transmittanceKernels.size() + j; }
	// The sample-table launch: a row per sample, rounded up to the kernel's multiple.
	static size_t qmcGlobalWorkSize(uint32_t samples_per_pixel, uint64_t work_group_size_multiple);
	// Bounces of a tile: 2 x gpu_max_depth at full resolution (divisor 0 or 1), else gpu_max_depth.
	static uint32_t bounceCount(int32_t gpu_max_depth, uint64_t resolution_divisor);

	// The sample table of the pass for s samples per pixel (non-blocking).
	// Rows 0 to samples_per_pixel - 1 of the sample table: the Sobol points first_index + row.
	void launchSampleTable(int32_t first_index, uint32_t samples_per_pixel);
	// One tile's chain after the sample table: the tile words and the block, then the queues,
	// camera (or light-map) paths, the bounces, the environment, the splat and the filter, and a
	// blocking read of the filtered tile (tile edge + 2 margins squared, channelCount floats per
	// pixel) into tileResult. tile_x, tile_y in layer pixels; s x tile edge^2 must not exceed
	// the path slots. Virtual so that tests can watch or fail the tiles of a render pass.
	virtual void runTileKernels(int32_t tile_x, int32_t tile_y, uint32_t samples_per_pixel, uint32_t tile_edge, uint32_t bounces);
	// Takes one tile of the master buffer's queue, renders it (when it meets a render region) and
	// adds it into the accumulation target; the last tile of a pass posts the pass end. A
	// failure ends rendering on this device but still counts the tile as done.
	uint32_t renderPass(PrintOutput& print_output) override;
	// Adds tileResult (tile edge + 2 margins squared) at layer pixel (tile_x, tile_y) into a
	// layer_w x layer_h target, clipped to it, margins included.
	void addTile(int32_t tile_x, int32_t tile_y, uint32_t tile_edge, float* target, uint64_t layer_w, uint64_t layer_h) const;
	// Whether a tile of edge t at layer pixel (x, y) at the buffer's current level meets a
	// render region (always without regions).
	bool tileInRegions(const MasterBuffer& master_buffer, int64_t x, int64_t y, int64_t t) const;
	// The render regions for the kernels: four floats each, the region's bounds in layer pixels
	// at the buffer's current level over the layer's width or height.
	void levelRegionRects(const MasterBuffer& master_buffer, std::vector<float>& rects_out) const;
	// Writes the regions of the buffer's current level to the device when they changed.
	void refreshRegionRects(const MasterBuffer& master_buffer);
	// Swaps in the high-quality BVH once its program exists (once per set-up).
	void swapInHighQualityBVH(PrintOutput& print_output);
	// Makes every valid specialised scatter program not yet in use the type's active kernel.
	void pickUpSpecialisedKernels();
	// Reports a failed pass on the device and ends rendering on it.
	void failPass(const std::string& message, PrintOutput& print_output);
	// Counts a tile of a pass of `tiles` tiles as done.
	static void finishTile(MasterBuffer& master_buffer, uint64_t tiles, uint32_t samples_per_pixel, ThreadMessageSink* sink);
	// Applies the scene's edits between passes: with a full rebuild requested, releases all device
	// data and sets up again; otherwise updateSceneData. A failure is reported ("GPU path
	// tracing initialisation failed: ") and the tracer goes on with the state it has.
	void update(PrintOutput& print_output);
	// Rewrites what an edit can change in place: the aperture image and environment, the
	// settings and regions, the block, materials, media, material references, textures and,
	// with changed emitters, the emitter tables; falls back to the generic kernel of every type
	// whose specialised program was invalidated; then re-binds the kernels. Throws
	// Veltra::Exception.
	void updateSceneData(PrintOutput& print_output);
	// The render thread's reset is the update.
	void reset(PrintOutput& print_output) override { update(print_output); }

	// Unmaps the staging block, frees the buffers set-up makes and drops the kernels. A failed
	// release still empties every buffer; the first failure is thrown afterwards.
	void releaseDeviceData();

	// The contribution level and the clamp 2 x level x max_contribution.
	void setMaxContribution(float level);
	// The next update re-creates all device data.
	void requestFullRebuild() { full_reset = true; }

	// The first 21,200 outputs of PCG32 with the seed (sequence 1); all zero for seed 0.
	static void makeDimensionScrambles(uint32_t seed, uint32_t* out);

	// Bytes of the path-state buffer for the two channel tests and the path slots.
	static uint64_t pathStatesBytes(bool aux_channels, bool lighting_channels, uint64_t paths = MAX_PATHS);
	// Bytes that one path slot takes in the path buffers (its state, the planes for the channel
	// tests, its spectral sums) and in the queues.
	static uint64_t bytesPerPath(bool aux_channels, bool lighting_channels, int32_t spectral_slots, int32_t queues);

	// The builder this tracer uploads.
	const OpenCLPTSceneBuilder& builder() const;
	// The ray-trace queue's count at each bounce of the last launch, as far as its queue-sized
	// bounces read them.
	const std::vector<uint32_t>& rayTraceCounts() const { return traceCounts; }

	// The launch sizes chosen at set-up (a non-zero requestedPathsPerLaunch takes the place of
	// the device's choice of paths per launch).
	GPULaunchSizes launchSizes;
	uint32_t requestedPathsPerLaunch = 0;

	bool initialised;
	bool failed;
	const World* world; // not owned
	MasterBuffer* masterBuffer; // not owned; set by initKernels
	uint32_t rngSeed;
	std::string baseDir;
	std::vector<float> regionRects; // four floats per rectangle
	OpenCLDeviceContext deviceContext;
	Reference<OpenCLContext> bufferContext;
	cl_command_queue rawQueue; // the queue every launch uses
	Reference<OpenCLCommandQueue> commandQueue;

	Reference<OpenCLKernel> filteringKernel, qmcKernel, sampleCameraKernel, estimateIrradianceKernel, rayTracingKernel,
		mediumSampleScatterKernel, envEmissionKernel, splatKernel, clearQueueKernel, initQueueKernel, compactKernel;
	std::vector<Reference<OpenCLKernel>> genericScatterKernels, specialisedScatterKernels, activeScatterKernels, transmittanceKernels,
		emissionKernels;
	std::vector<OpenCLStoredProgramRef> specialisedPrograms; // per type, the specialised program in use (may be null)

	OpenCLBuffer bvhNodesBuffer;
	OpenCLBuffer trianglesBuffer;
	OpenCLBuffer shadingTrianglesBuffer;
	OpenCLBuffer meshObjectsBuffer;
	OpenCLBuffer transformKeyframesBuffer;
	OpenCLBuffer mergedTriangleDataBuffer;
	OpenCLBuffer lightRefsBuffer;
	OpenCLBuffer lightObjectCDFBuffer;
	OpenCLBuffer emitterTriangleCDFBuffer;
	OpenCLBuffer uvsBuffer;
	OpenCLBuffer vertexNormalsBuffer;
	OpenCLBuffer materialRefsBuffer;
	OpenCLBuffer textureUnitsBuffer;
	OpenCLBuffer textureDataBuffer;
	OpenCLBuffer renderInfoBuffer;
	OpenCLBuffer envDataBuffer;
	OpenCLBuffer renderInfoStagingBuffer;
	OpenCLBuffer materialDataBuffer;
	OpenCLBuffer mediaBuffer;
	OpenCLBuffer iesDataBuffer;
	OpenCLBuffer sobolDirectionsBuffer;
	OpenCLBuffer qmcSamplesBuffer;
	OpenCLBuffer constantsBuffer;
	OpenCLBuffer tileImageBuffer;
	OpenCLBuffer filteredTileBuffer;
	OpenCLBuffer regionRectsBuffer;
	OpenCLBuffer dimensionScramblesBuffer;
	OpenCLBuffer lightMapSamplesBuffer;
	OpenCLBuffer lightMapPositionsBuffer;
	OpenCLBuffer pathSpectraBuffer;
	OpenCLBuffer pathChannelsBuffer;
	OpenCLBuffer pathStatesBuffer;
	OpenCLBuffer materialQueuesBuffer;
	OpenCLBuffer materialQueueCountsBuffer;

	uint32_t envSection[RenderInfo::ENV_SECTION_WORDS]; // the environment's render-information words
	int32_t envKind; // -1 none, 0 isotropic, 1 map, 2 sky model, 3 sun and sky with a map
	uint32_t* renderInfo; // the mapped staging block, null when unmapped
	AlignedVector<float, 64> tileResult; // host copy of the filtered tile
	int32_t lastQmcFirstIndex; // the table's first Sobol index, -1 while it must be made
	uint32_t lastQmcRows;      // and its rows
	uint32_t filterMargin;
	bool profiling;
	float& maxContributionLevel; // the interface's white_value
	float& clampValue; // the interface's clamp_limit
	bool& fullRebuildRequested; // the interface's full_reset
	ThreadMessageSink* messageSink; // not owned
	std::vector<std::string> materialKernelNames;
	std::vector<float> envData;
	AlignedVector<uint32_t, 64> dimensionScrambles;
	RenderInfoCounts renderInfoCounts; // what the last fill of the block found
	float sensorWidth, sensorHeight;
	bool hqBvhUploaded;
	// The material data as the buffer holds it: the builder's bytes, then as many zero bytes as
	// its largest record (render-information word 451); kept while copies from it may run.
	std::vector<uint8_t> paddedMaterialData;
	uint32_t maxMaterialRecordBytes;

private:
	// Allocations sized in 64 bits; more than the device allows fails naming the buffer.
	void allocBuffer(OpenCLBuffer& buffer, const char* name, uint64_t size, cl_mem_flags flags);
	void copyBuffer(OpenCLBuffer& buffer, const char* name, const void* data, uint64_t count, uint64_t record_size);
	void uploadMeshData(const std::vector<RenderObjectRef>& objects);
	void uploadTextures();
	void uploadEnvironment(PrintOutput& print_output);
	void uploadSkyModel(const SkyModel2& sky);
	void uploadMap(const MapEnvEmitter& map);
	void uploadSun(const EnvEmitter& sun_sky, float sun_sky_weight, float other_weight, PrintOutput& print_output);
	void sizeOutputBuffers();
	// The block's words of the scene tables' lengths, from the buffers in use.
	void writeSceneTableWords();
	// The contribution level of the settings' tone mapper (none for Reinhard), and its clamp.
	void setMaxContributionFromToneMapper();
	// Copies the camera aperture's sampling image into the head of envData; false when the
	// camera has none.
	bool copyApertureImage();
	// Fills paddedMaterialData and maxMaterialRecordBytes from the builder.
	void padMaterialData();
	// Writes the array over the buffer (non-blocking), re-creating it when its size differs.
	void rewriteBuffer(OpenCLBuffer& buffer, const char* name, const void* data, uint64_t count, uint64_t record_size);
	void mapStagingBlock();
	Reference<OpenCLKernel> makeKernel(const OpenCLStoredProgramRef& program, const char* plain_name) const;
	// A pipeline kernel over n work items with the kernel's multiple as its local size (the
	// runtime's choice when n is not a whole multiple of it).
	void launchPathKernel(OpenCLKernel& kernel, size_t n);
	// The ray-trace queue's counts of a launch's bounces, read back without blocking: read enqueues
	// the read of a bounce's count (after its compaction), wait gives it once the device has come
	// that far. Reads still pending at the end are waited for.
	class PendingTraceCounts
	{
	public:
		explicit PendingTraceCounts(OpenCLMicroKernelPathTracer& t) : tracer(t) {}
		~PendingTraceCounts();
		void read(uint32_t bounce);
		uint32_t wait(uint32_t bounce);

	private:
		OpenCLMicroKernelPathTracer& tracer;
	};

	// Chooses the launch sizes for the device and the block's channels, and says so.
	void chooseLaunchSizes(bool aux_plane, PrintOutput& print_output);

	AlignedVector<float, 16> normalsTemp; // the per-mesh normal gather, reused
	// The launch words of each launch of a tile (first path, count, row pixels): the writes of
	// the block's words read them until the tile's read-back.
	std::vector<uint32_t> launchWords;
	// The ray-trace queue's count of each bounce of a launch and the events of their reads.
	std::vector<uint32_t> traceCounts;
	std::vector<cl_event> traceCountEvents;
	std::vector<float> levelRects; // the regions' rectangles of a pass, reused
};


// Makes OpenCL path tracers for the render threads.
class OpenCLGPUPathTracerFactory : public GPUPathTracerFactory
{
public:
	// path_a is the program's base directory.
	GPUPathTracerRef create(const GPUDeviceEntry& device, const World& world, uint32_t seed, const RendererSettings& settings,
		const std::string& path_a, const std::string& path_b, uint32_t thread_index, ThreadMessageSink* sink) override;
};
