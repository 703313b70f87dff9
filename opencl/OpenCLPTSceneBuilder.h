#pragma once

#include "opencl/GPUSceneRecords.h"
#include "opencl/MaterialKernelSource.h"
#include "render/spectral/TextureSampler.h"
#include "render/world/RenderObject.h"
#include "core/AlignedVector.h"
#include "core/BufferOutStream.h"
#include "core/RefCounted.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IESDatum;
class Map2D;
class Material;
class MaterialShaderTypes;
class Medium;
class NameMangling;
class PrintOutput;
class RayMesh;
class RendererSettings;
class EnvEmitter;
class BuildOpenCLProgramTask;
class OpenCLContext;
class OpenCLDevice;
class OpenCLProgramStore;
class ProgramCache;
class ThreadMessageSink;
class ShouldCancelCallback;
class World;
namespace Veltra { class TaskManager; class SceneNodeRoot; }


// What the GPU scene keeps of one distinct mesh: where its UV pairs and vertex normals start in
// the uploaded arrays and which material slots stop rays for every object using it.
class OCLPTMeshBuildInfo : public RefCounted
{
public:
	OCLPTMeshBuildInfo() : hasUVs(false), hasShadingNormals(false), firstUV(0), firstVertexNormal(0) {}

	bool hasUVs;
	bool hasShadingNormals;
	uint32_t firstUV;
	uint32_t firstVertexNormal;
	std::vector<bool> opaqueSlots; // one bit per material slot
};


// One mesh's tree in one set (main or high-quality): the source triangle at each position of
// the tree's leaf order, and whether that position is the triangle's first.
class OpenCLPTMeshBuildResults : public RefCounted
{
public:
	AlignedVector<uint32_t, 16> triangleIndices;
	size_t numPositions() const { return triangleIndices.size(); }
	AlignedVector<uint8_t, 16> firstOccurrence;
};


// What kind of environment the kernels must handle; compiled into the programs, so a change of
// kind means new programs. Without an environment all are 0 but mapIsFloat32.
struct EnvEmitterFlags
{
	uint8_t present;
	uint8_t sunSky;
	uint8_t map;
	uint8_t isotropic;
	uint8_t sunSkyMapSum;
	uint8_t mapIsFloat32;

	bool operator==(const EnvEmitterFlags& o) const
	{
		return present == o.present && sunSky == o.sunSky && map == o.map && isotropic == o.isotropic && sunSkyMapSum == o.sunSkyMapSum &&
			mapIsFloat32 == o.mapIsFloat32;
	}
	bool operator!=(const EnvEmitterFlags& o) const { return !(*this == o); }
};
static_assert(sizeof(EnvEmitterFlags) == 6);

// The flags of an environment emitter (null for none). Throws Veltra::Exception
// "Invalid Env emitter type." for a class the kernels cannot evaluate.
EnvEmitterFlags classifyEnvEmitter(const EnvEmitter* emitter);


// One material kernel type: the materials whose kernel type names are equal share its programs.
// Held by the program-build tasks too, hence the atomic count.
class MaterialKernelInfo : public ThreadSafeRefCounted
{
public:
	MaterialKernelInfo() : index(0), transparent(false), needsEmissionKernel(false) {}

	std::string name; // the kernel type name of its materials
	int32_t index; // position in materialTypes: its scatter kernel's number
	bool transparent; // shadow rays pass it: it has a transmittance kernel too
	bool needsEmissionKernel; // its emission is shader code: it has an emission kernel too
	std::string genericSource;
	std::string specialisedSource; // empty until made
};


// Where one material's record lies in the material data and which kernels shade it.
struct MaterialSlot
{
	uint32_t dataOffset;
	uint32_t dataSize;
	int32_t typeIndex;
	int32_t transparentKernel; // -1 when none
	int32_t emissionKernel; // -1 when none
};


// The GPU scene of one render world: flat arrays of device records (mesh objects, keyframes,
// one node array with the object tree and every mesh tree, triangles and shading triangles;
// material records, references, media, texture units and data, IES samples) that the path
// tracer uploads unchanged, the material kernel types with their sources, and the numbers the
// program build compiles in. Made and built once by the world build; then read-only but for the
// high-quality set, which a background task builds while the main set renders, and the
// specialised sources, which the render driver has made before building them.
class OpenCLPTSceneBuilder
{
public:
	OpenCLPTSceneBuilder(World* world, const RendererSettings* settings, const std::string& base_dir, const std::string& log_dir,
		const std::string& cache_dir);
	~OpenCLPTSceneBuilder();

	OpenCLPTSceneBuilder(const OpenCLPTSceneBuilder&) = delete;
	OpenCLPTSceneBuilder& operator=(const OpenCLPTSceneBuilder&) = delete;

	// Builds the whole GPU scene; stats_out gets the statistics text. Throws
	// Veltra::CancelledException when cancel asks (the arrays are then partly filled).
	void build(Veltra::TaskManager& tasks, const std::vector<RenderObjectRef>& objects, ShouldCancelCallback& cancel, PrintOutput& print,
		std::string& stats_out);

	// The spatial-split trees of every mesh into the hq members; the object tree and object order
	// stay those of the main set.
	void buildHighQualityBVH(Veltra::TaskManager& tasks, ShouldCancelCallback& cancel, PrintOutput& print);

	// Object tree and meshObjects; returns the tree's largest leaf depth.
	int buildObjectBVH(Veltra::TaskManager& tasks, const std::vector<RenderObjectRef>& objects, ShouldCancelCallback& cancel, PrintOutput& print);
	// Every mesh tree of one set (high_quality: the hq members); returns the largest leaf depth.
	int buildMeshBVHs(Veltra::TaskManager& tasks, bool high_quality, ShouldCancelCallback& cancel, PrintOutput& print);
	// One mesh's tree into one set; returns its root word through root_out and its largest leaf depth.
	int buildMeshBVH(Veltra::TaskManager& tasks, const RayMesh& mesh, const OCLPTMeshBuildInfo& info, bool high_quality,
		const std::string& object_name, ShouldCancelCallback& cancel, PrintOutput& print, uint32_t& root_out);

	std::string getStatisticsText() const { return statisticsText; }

	// Material records, kernel types, media, texture units and the kernel numbering, from
	// scratch. Errors name the material; shader-code errors are printed as well.
	void buildMaterials(PrintOutput& print, const std::vector<RenderObjectRef>& objects);
	// One reference per material slot of each mesh object (meshObjects order) and the IES
	// samples of the slots' profiles.
	void buildMaterialRefs(const std::vector<RenderObjectRef>& objects);
	// The specialised source of every material kernel type the objects use.
	void generateSpecialisedMaterialSources(const std::vector<RenderObjectRef>& objects, PrintOutput& print);

	int numTransparentMaterialTypes() const;
	// Scatter kernels, transmittance kernels, emission kernels, and two more.
	int numMaterialKernels() const;

	// The type of one material, after writing its record to out; null for a material no kernel
	// shades (a lens), which writes nothing.
	Reference<MaterialKernelInfo> getOrAddMaterialKernelInfo(Material& material, PrintOutput& print, BufferOutStream& out);
	// The 72-byte header and the material's own data; adds its interior medium when new.
	void writeMaterialRecord(const Material& material, PrintOutput& print, BufferOutStream& out);
	// One texture unit for the description, storing its image (converted to 8 bits) once; it
	// maps by the generator's (u, v) or spherical mapping (null: the plain (u, v)).
	void addTextureUnit(const TextureSampler& texture, const TexCoordGenerator* generator);

	// The texture data: every image of textures at its offset, textureDataSize bytes.
	void writeTextureData(std::vector<uint8_t>& out) const;

	// The counts the statistics text reports, with their record sizes.
	struct SceneDataCounts
	{
		uint64_t numMeshObjects = 0;
		uint64_t numLightRefs = 0;
		uint64_t numMaterialRefs = 0;
		uint64_t numMaterialTypes = 0;
		uint64_t numTransparentMaterialTypes = 0;
		uint64_t numTextureUnits = 0;
		uint64_t numTextures = 0;
		uint64_t textureDataBytes = 0;
		uint64_t materialDataBytes = 0;
		uint64_t numUVs = 0;
		uint64_t numVertexNormals = 0;
		uint64_t numTriangles = 0;
		uint64_t numShadingTriangles = 0;
		uint64_t numBVHNodes = 0;
		bool instancingSupport = false;
	};
	static std::string makeStatisticsText(const SceneDataCounts& counts);
	SceneDataCounts getSceneDataCounts() const;

	World* world; // not owned
	const RendererSettings* settings; // not owned
	std::string baseDir, logDir, cacheDir;

	AlignedVector<GPUMeshObject, 16> meshObjects, hqMeshObjects;
	std::vector<const RayMesh*> meshOfObject; // the mesh of each meshObjects record (owned by the world)
	uint64_t numMeshObjects;
	AlignedVector<GPUTransformKeyframe, 16> transformKeyframes;
	uint32_t firstCameraKeyframe;
	int32_t numCameraKeyframes;
	AlignedVector<GPUBVHNode, 64> bvhNodes, hqBvhNodes;
	uint64_t numObjectNodes;
	int32_t objectRootNode;
	AlignedVector<GPUTriangle, 16> triangles, hqTriangles;
	AlignedVector<GPUShadingTriangle, 16> shadingTriangles, hqShadingTriangles;
	uint64_t numUVs, numVertexNormals;
	std::map<const RayMesh*, Reference<OCLPTMeshBuildInfo>> meshBuildInfos;
	std::map<const RayMesh*, Reference<OpenCLPTMeshBuildResults>> meshBuildResults, hqMeshBuildResults;
	uint32_t objectsStackSize, meshStackSize, hqMeshStackSize;
	bool instancingSupport;
	bool invisibleToCameraSupport;
	bool nonCullingSectionPlaneSupport;
	int32_t lightMapObjectIndex;
	std::vector<uint32_t> lightMapTrianglePositions;

	// Switches the material steps set.
	bool iesSupport, texturedEmitterSupport, singleWavelengthSupport, mediumScatteringSupport;

	BufferOutStream materialData; // every material record, at the offsets of materialSlots
	std::map<uint32_t, MaterialSlot> materialSlots; // by material UID
	std::map<std::string, Reference<MaterialKernelInfo>> materialKernelInfos; // by kernel type name
	std::vector<Reference<MaterialKernelInfo>> materialTypes; // by index
	std::map<int32_t, int32_t> transparentKernelIndices, emissionKernelIndices; // type index -> kernel
	AlignedVector<GPUMaterialRef, 16> materialRefs;
	std::vector<GPUMedium> media; // 0 is the world's vacuum
	std::map<const Medium*, int32_t> mediumIndices;
	std::vector<TextureSampler> textureParams; // position = texture unit
	// The tints of the material headers' emission textures, by texture unit: addTextureUnit
	// writes them into those units (every other unit gets (1, 1, 1)).
	std::map<size_t, std::array<float, 3>> emissionTextureTints;
	AlignedVector<GPUTextureUnit, 16> textureUnits;
	std::vector<std::pair<Reference<Map2D>, uint64_t>> textures; // 8-bit or DXT images, byte offsets
	std::map<const Map2D*, std::pair<Reference<Map2D>, uint64_t>> textureDataIndex; // by source image
	uint64_t textureDataSize;
	std::vector<float> iesData;
	std::map<const IESDatum*, int32_t> iesOffsets;

	std::string standardLibraryCode;

	std::unique_ptr<MaterialShaderTypes> shaderTypes;
	MaterialKernelSourceCache kernelSourceCache;
	std::unique_ptr<NameMangling> reservedNames;

	// Light sampling, for integer comparisons on the device: a cumulative value p in [0, 1] is
	// stored as floor(p x 0xFFFFFFFF), and every distribution ends with 0xFFFFFFFF.
	std::vector<uint32_t> lightRefs; // meshObjects index of each emitting object, in that order
	std::vector<uint32_t> lightObjectCDF; // over lightRefs, by power
	// Per emitting object, over its mesh's positions in the set (ranges in the records).
	AlignedVector<uint32_t, 16> emitterTriangleCDF, hqEmitterTriangleCDF;
	// The merged object's per-triangle source records (three words each) in GPU triangle order.
	AlignedVector<MergedTriangleSource, 16> mergedTriangleData, hqMergedTriangleData;
	static_assert(sizeof(MergedTriangleSource) == 12, "the device reads three words per triangle");
	std::vector<const RenderObject*> objectOfRecord; // the world object of each meshObjects record

	EnvEmitterFlags envEmitterFlags;
	bool auxChannelSwitch, lightingChannelSwitch;
	bool backgroundChanged; // the last update touched the background settings
	uint32_t updateFlags; // the world-update flags of the last update

	// After the driver has applied a scene edit to the world: brings the GPU scene up to date
	// from the root's changed nodes. True when the programs must be rebuilt; the program store
	// is then empty and the material data rebuilt. World-update flags with the geometry bit (4:
	// objects added, removed or moved) build the whole scene again, as build does, and answer
	// true. False when records were overwritten in place;
	// the changed kernel types' specialised programs are then marked invalid. Shader, file and
	// material errors are printed and raised as Veltra::Exception (shader errors also go to
	// "errors.txt" in the current directory).
	bool updateForSceneChanges(PrintOutput& print, Veltra::SceneNodeRoot& root, const std::vector<RenderObjectRef>& objects,
		OpenCLProgramStore& programs, uint32_t world_update_flags);
	// The in-place part: true when the material data needs a full rebuild.
	bool updateMaterialData(PrintOutput& print, Veltra::SceneNodeRoot& root, const std::vector<RenderObjectRef>& objects,
		OpenCLProgramStore& programs, uint32_t world_update_flags);

	// Rebuilds the set's emitter CDF, the records' CDF ranges and pick probabilities and, for the
	// main set, lightRefs and lightObjectCDF. Reads objectOfRecord.
	void buildEmitterTables(bool high_quality);
	// The merged object's records of the set, when the world has a merged object.
	void buildMergedTriangleData(bool high_quality);

	std::string statisticsText;
	std::string leftOutText; // the objects the GPU cannot trace, as printed by build; empty when none

	// Builds the main program and, unless high_quality_bvh, the generic program of every
	// material kernel type, side by side on a task manager of its own, for the devices (all of
	// the context's platform); stores them in programs under the first device (the main one in
	// the high-quality place when asked). Prints a line per program; progress_sink (may be
	// null) gets the progress of each finished program. A failed program writes its build log
	// to "opencl_build_log.txt" in logDir and raises Veltra::Exception with the build's error;
	// programs stored before it stay. The scene data must not change during the call. When
	// cancel (may be null) asks meanwhile, the builds are ended and Veltra::CancelledException
	// is raised.
	void buildPrograms(const Reference<OpenCLContext>& context, const Reference<ProgramCache>& program_cache,
		const std::vector<Reference<OpenCLDevice>>& devices, bool high_quality_bvh, PrintOutput& print, ThreadMessageSink* progress_sink,
		OpenCLProgramStore& programs, ShouldCancelCallback* cancel = nullptr);
	// Builds the specialised program of every material kernel type that has none, or only an
	// invalidated one, for the first device; the same failure handling.
	void buildSpecialisedPrograms(const Reference<OpenCLContext>& context, const Reference<ProgramCache>& program_cache,
		const std::vector<Reference<OpenCLDevice>>& devices, PrintOutput& print, OpenCLProgramStore& programs);

	// The tasks those calls run, in their order, not yet run: the main task first, then one per
	// kernel type (none for the high-quality hierarchy). finished_counter is shared by the tasks
	// and must outlive them. Throws what reading the stored kernel file throws.
	std::vector<Reference<BuildOpenCLProgramTask>> makeProgramTasks(const Reference<OpenCLContext>& context,
		const Reference<ProgramCache>& program_cache, const std::vector<Reference<OpenCLDevice>>& devices, bool high_quality_bvh,
		ThreadMessageSink* progress_sink, std::atomic<int64_t>* finished_counter) const;
	// One task per kernel type that needs a specialised program for the first device; types_out
	// gets their type indices.
	std::vector<Reference<BuildOpenCLProgramTask>> makeSpecialisedProgramTasks(const Reference<OpenCLContext>& context,
		const Reference<ProgramCache>& program_cache, const std::vector<Reference<OpenCLDevice>>& devices, const OpenCLProgramStore& programs,
		std::vector<size_t>& types_out) const;

private:
	// The environment's flags and the two render-channel switches.
	void recordEnvironmentKinds();
	// Rewrites the record of one changed material in use; true when that needs a full rebuild.
	bool updateMaterial(Material& material, const std::string& node_name, PrintOutput& print, OpenCLProgramStore& programs);

	// The shader standard library in OpenCL C, for the front of the main program.
	void buildStandardLibraryCode();

	void buildMeshBuildInfos(const std::vector<RenderObjectRef>& objects);
	void buildCameraKeyframes();
	void buildLightMapTrianglePositions(const std::vector<RenderObjectRef>& objects);
};
