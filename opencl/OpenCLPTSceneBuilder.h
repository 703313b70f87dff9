#pragma once

#include "opencl/GPUSceneRecords.h"
#include "render/world/RenderObject.h"
#include "core/AlignedVector.h"
#include "core/RefCounted.h"
#include "core/Reference.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PrintOutput;
class RayMesh;
class RendererSettings;
class ShouldCancelCallback;
class World;
namespace Veltra { class TaskManager; }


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


// The GPU scene of one render world: flat arrays of device records (mesh objects, keyframes,
// one node array with the object tree and every mesh tree, triangles and shading triangles) that
// the path tracer uploads unchanged, plus the numbers the program build compiles in. Made and
// built once by the world build; then read-only but for the high-quality set, which a background
// task builds while the main set renders.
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

	// Emitter references (4 bytes each): filled by the emitter step.
	std::vector<uint32_t> lightRefs;

	std::string statisticsText;

private:
	// Steps that the material, emitter and standard-library parts of the builder fill.
	void recordEnvironmentKinds();
	void buildMaterials(PrintOutput& print);
	void buildMaterialRefs();
	void buildEmitterTables(bool high_quality);
	void buildStandardLibraryCode();

	void buildMeshBuildInfos(const std::vector<RenderObjectRef>& objects);
	void buildCameraKeyframes();
	void buildLightMapTrianglePositions(const std::vector<RenderObjectRef>& objects);
};
