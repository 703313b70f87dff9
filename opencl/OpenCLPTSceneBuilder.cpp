/*
 * Turns a world's object list into the flat arrays the GPU path tracer reads. A build first
 * empties the shared arrays, then runs its steps in a fixed order, because later steps use what
 * earlier ones left: mesh infos give array offsets and slot opacity, the object tree fixes the
 * order of the object records, and the mesh trees append their nodes and triangles behind it.
 * Objects that are not triangle meshes get no record and are reported as left out. A separate call
 * repeats the mesh trees with spatial splits into a second set, which keeps the object order and
 * object nodes of the first.
 */
#include "opencl/OpenCLPTSceneBuilder.h"

#include "render/camera/Camera.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/BinningBVHBuilder.h"
#include "render/geometry/NonBinningBVHBuilder.h"
#include "render/geometry/RayMesh.h"
#include "render/geometry/SBVHBuilder.h"
#include "render/materials/Material.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "render/world/World.h"
#include "sorvel/NameMangling.h"
#include "core/CancelledException.h"
#include "core/Exception.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>

namespace
{

// The type tag guards the static_cast. Null means "not a mesh", and callers use it as their
// filter.
const RayMesh* meshOf(const RenderObject& ob)
{
	const Geometry& g = ob.getGeometry();
	return g.geometry_type == Geometry::GeometryType_RayMesh ? static_cast<const RayMesh*>(&g) : nullptr;
}

// What of the world the GPU kernels cannot trace (they trace triangle meshes only): "" when
// nothing is left out, else one line naming each such object by kind and uid.
std::string leftOutObjectsText(const std::vector<RenderObjectRef>& obs)
{
	std::string names;
	size_t count = 0;
	for(const RenderObjectRef& ob : obs)
	{
		// A camera's object is passed over like a mesh, so it never appears in the warning.
		const int type = ob->getGeometry().geometry_type;
		if(type == Geometry::GeometryType_RayMesh || type == Geometry::GeometryType_Camera)
			continue;
		const char* kind = type == Geometry::GeometryType_Sphere ? "sphere" : type == Geometry::GeometryType_Rectangle ? "rectangle" :
			type == Geometry::GeometryType_DisplacedQuad ? "displaced quad" : "object";
		// Counting goes on past ten while naming stops: 12 such objects give ten names, then " and
		// 2 more".
		if(++count <= 10)
			names += (count > 1 ? ", " : "") + std::string(kind) + " " + std::to_string(ob->uid);
	}
	if(count == 0)
		return std::string();
	if(count > 10)
		names += " and " + std::to_string(count - 10) + " more";
	return "WARNING: GPU rendering leaves out " + std::to_string(count) + (count == 1 ? " object" : " objects") +
		" it cannot trace (only meshes are traced on the GPU): " + names + ".";
}

void checkCancel(ShouldCancelCallback& cancel)
{
	if(cancel.shouldCancel())
		throw Veltra::CancelledException();
}

GPUTransformKeyframe makeKeyframe(const TransformKeyframe& k)
{
	// Value-initialised, so a field not set below is uploaded as zero.
	GPUTransformKeyframe out{};
	out.time = k.time;
	for(int i = 0; i < 3; ++i)
		out.translation[i] = k.translation[i];
	for(int i = 0; i < 4; ++i)
		out.rotation[i] = k.rotation.v[i];
	// Column by column: element 4c + r of the matrix is row r, column c.
	for(int c = 0; c < 3; ++c)
		for(int r = 0; r < 3; ++r)
			out.matrix[c * 3 + r] = k.stretch.elem(r, c);
	return out;
}

// Appends in path order. Callers read the array's size beforehand to learn where their run starts.
void appendKeyframes(const AlignedVector<TransformKeyframe, 16>& keys, AlignedVector<GPUTransformKeyframe, 16>& out)
{
	for(size_t i = 0; i < keys.size(); ++i)
		out.push_back(makeKeyframe(keys[i]));
}

// Expands the upper-left 3x3 part along its first row, in double to limit cancellation between the
// products. Dropping the sign makes a mirrored transform count like an unmirrored one: scales of
// 2, 3 and -4 give 24.
float absDet3(const Matrix4f& m)
{
	const double a = m.elem(0, 0), b = m.elem(0, 1), c = m.elem(0, 2);
	const double d = m.elem(1, 0), e = m.elem(1, 1), f = m.elem(1, 2);
	const double g = m.elem(2, 0), h = m.elem(2, 1), i = m.elem(2, 2);
	return (float)std::fabs(a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g));
}

// The object's world box over the whole shutter interval.
js::AABBox worldBounds(const RenderObject& ob)
{
	// An object already set up for its instance carries its box; for another one it is worked out
	// here from the path and the geometry's own box.
	if(ob.instance_built)
		return ob.world_bounds;
	js::AABBox box;
	ob.transform_path.transformedBounds(box, ob.getGeometry().getAABBox());
	return box;
}

} // namespace


// Stores the pointers without taking ownership and builds nothing yet. The world may be null:
// build then treats the scene as having no camera, section planes or bake target. The environment
// flags start in the "no environment" state, where mapIsFloat32 alone is 1.
OpenCLPTSceneBuilder::OpenCLPTSceneBuilder(World* world_, const RendererSettings* settings_, const std::string& base_dir,
	const std::string& log_dir, const std::string& cache_dir)
:	world(world_),
	settings(settings_),
	baseDir(base_dir),
	logDir(log_dir),
	cacheDir(cache_dir),
	numMeshObjects(0),
	firstCameraKeyframe(0),
	numCameraKeyframes(0),
	numObjectNodes(0),
	objectRootNode(0),
	numUVs(0),
	numVertexNormals(0),
	objectsStackSize(0),
	meshStackSize(0),
	hqMeshStackSize(0),
	instancingSupport(false),
	invisibleToCameraSupport(false),
	nonCullingSectionPlaneSupport(false),
	lightMapObjectIndex(0),

	iesSupport(false),
	texturedEmitterSupport(false),
	singleWavelengthSupport(false),
	mediumScatteringSupport(false),
	textureDataSize(0),
	shaderTypes(new MaterialShaderTypes()),
	reservedNames(new NameMangling()),
	envEmitterFlags{ 0, 0, 0, 0, 0, 1 },
	auxChannelSwitch(false),
	lightingChannelSwitch(false),
	backgroundChanged(false),
	updateFlags(0)
{}


// Defined here rather than in the header because the unique_ptr members hold types that are only
// forward-declared there, and deleting them needs the full definitions.
OpenCLPTSceneBuilder::~OpenCLPTSceneBuilder() {}


void OpenCLPTSceneBuilder::build(Veltra::TaskManager& tasks, const std::vector<RenderObjectRef>& objects_, ShouldCancelCallback& cancel,
	PrintOutput& print, std::string& stats_out)
{
	print.print("Building OpenCL scene data.");

	// A build after an edit starts from nothing: the steps append to these arrays, and the
	// high-quality set, made for the old objects, waits for its own build again.
	transformKeyframes.resize(0);
	triangles.resize(0);
	shadingTriangles.resize(0);
	meshBuildResults.clear();
	mergedTriangleData.resize(0);
	hqMeshObjects.resize(0);
	hqBvhNodes.resize(0);
	hqTriangles.resize(0);
	hqShadingTriangles.resize(0);
	hqMeshBuildResults.clear();
	hqEmitterTriangleCDF.resize(0);
	hqMergedTriangleData.resize(0);
	hqMeshStackSize = 0;
	lightMapObjectIndex = 0;
	lightMapTrianglePositions.clear();

	// The infos hold offsets counted by numUVs and numVertexNormals, so the map and the two
	// counters must be reset together; a kept info would point into the old layout.
	meshBuildInfos.clear();
	numUVs = numVertexNormals = 0;
	// The steps below raise these switches but do not lower them, so without this reset an edit
	// that removes the last user of a feature would leave it on.
	invisibleToCameraSupport = false;
	iesSupport = texturedEmitterSupport = singleWavelengthSupport = mediumScatteringSupport = false;
	nonCullingSectionPlaneSupport = world && !world->camera_section_planes.empty();

	recordEnvironmentKinds();
	// Runs before the object tree, so a moving camera's keyframes take the front of
	// transformKeyframes and those of moving objects follow.
	buildCameraKeyframes();
	// Must come before the mesh trees: buildMeshBVHs throws for a mesh without an info, and
	// triangle opacity is settled here over all the objects.
	buildMeshBuildInfos(objects_);
	buildMaterials(print, objects_);
	leftOutText = leftOutObjectsText(objects_);
	if(!leftOutText.empty())
		print.print(leftOutText);

	// Must precede buildMeshBVHs: it empties bvhNodes and fills meshObjects and meshOfObject,
	// which the mesh step then walks and completes.
	const int object_depth = buildObjectBVH(tasks, objects_, cancel, print);
	// The stack keeps at least one entry: depths 0 and 1 both give 1, while depth 7 gives 7.
	objectsStackSize = object_depth < 2 ? 1 : (uint32_t)object_depth;

	const int mesh_depth = buildMeshBVHs(tasks, /*high_quality=*/false, cancel, print);
	meshStackSize = mesh_depth < 2 ? 1 : (uint32_t)mesh_depth;

	buildEmitterTables(/*high_quality=*/false);
	buildMergedTriangleData(/*high_quality=*/false);
	// Needs the leaf order recorded in meshBuildResults, so it can't move ahead of the mesh trees.
	buildLightMapTrianglePositions(objects_);

	// The counts are read from the finished arrays, hence after the steps that fill them.
	statisticsText = makeStatisticsText(getSceneDataCounts());
	stats_out = statisticsText;

	buildStandardLibraryCode();
}



void OpenCLPTSceneBuilder::buildCameraKeyframes()
{
	firstCameraKeyframe = 0;
	numCameraKeyframes = 0;
	const Camera* camera = world ? world->camera : nullptr;
	if(!camera)
		return;
	const AlignedVector<TransformKeyframe, 16>& keys = camera->transformPath.keyframes;
	// One keyframe is no motion, so a still camera leaves the count at 0 and adds nothing to the
	// shared array.
	if(keys.size() < 2)
		return;
	firstCameraKeyframe = (uint32_t)transformKeyframes.size();
	numCameraKeyframes = (int32_t)keys.size();
	appendKeyframes(keys, transformKeyframes);
}


// Makes one info per distinct mesh, at the first object that uses it; later objects sharing the
// mesh can only turn slots non-opaque. The order of first meeting sets the offsets: if the first
// mesh has 100 UV pairs, the next new mesh has firstUV 100.
void OpenCLPTSceneBuilder::buildMeshBuildInfos(const std::vector<RenderObjectRef>& obs)
{
	for(const RenderObjectRef& ob : obs)
	{
		const RayMesh* mesh = meshOf(*ob);
		if(!mesh)
			continue;
		// operator[] inserts a null reference for an unknown mesh, so a null here means the mesh
		// is met for the first time.
		Reference<OCLPTMeshBuildInfo>& info = meshBuildInfos[mesh];
		if(info.isNull())
		{
			info = new OCLPTMeshBuildInfo();
			// One triangle with shading normals is enough, so the scan ends at the first.
			for(size_t t = 0; t < mesh->triangles.size() && !info->hasShadingNormals; ++t)
				info->hasShadingNormals = mesh->triangles[t].usesShadingNormals();
			info->hasUVs = mesh->num_uv_sets != 0;
			info->firstUV = (uint32_t)numUVs;
			info->firstVertexNormal = (uint32_t)numVertexNormals;
			if(info->hasUVs)
				numUVs += mesh->uvs.size();
			// Normals are counted per vertex, not per triangle corner. A mesh without shading
			// normals adds nothing, so the next new mesh gets the same firstVertexNormal.
			if(info->hasShadingNormals)
				numVertexNormals += mesh->vertices.size();
		}

		if(ob->invisible_to_camera)
			invisibleToCameraSupport = true;

		// A slot stays opaque only while it is opaque for every object using the mesh.
		std::vector<bool>& opaque = info->opaqueSlots;
		// The list only grows: a 3-material object followed by a 2-material one keeps three slots.
		// New slots start opaque, and an empty material slot leaves them so.
		if(opaque.size() < ob->getNumMaterials())
			opaque.resize(ob->getNumMaterials(), true);
		for(size_t m = 0; m < ob->getNumMaterials(); ++m)
			if(ob->getMaterial(m) && ob->getMaterial(m)->edge_transmittance)
				opaque[m] = false;
	}
}


// Builds the tree over the mesh objects' world boxes, then writes one record per object in the
// builder's result order. meshRoot, firstTriangle and firstUV stay zero until buildMeshBVHs fills
// them.
int OpenCLPTSceneBuilder::buildObjectBVH(Veltra::TaskManager& tasks, const std::vector<RenderObjectRef>& obs, ShouldCancelCallback& cancel,
	PrintOutput& print)
{
	std::vector<js::AABBox> boxes;
	// The builder sees a dense list without the non-mesh objects, so its indices need translating
	// back: for mesh, sphere, mesh this holds {0, 2}, and builder index 1 means world object 2.
	std::vector<uint32_t> world_indices;
	for(size_t i = 0; i < obs.size(); ++i)
		if(meshOf(*obs[i]))
		{
			boxes.push_back(worldBounds(*obs[i]));
			world_indices.push_back((uint32_t)i);
		}

	NonBinningBVHBuilder builder(1, 31, 50.0f, boxes.data(), boxes.size());
	BVHBuilder::ResultNodeVector result;
	builder.build(tasks, cancel, print, false, result);

	// The object tree comes first in the node array.
	bvhNodes.resize(0);
	numObjectNodes = 0;
	const uint32_t root = appendGPUBVHNodes(result, 0, bvhNodes, "the object tree");
	// A tree that is a single leaf is kept as its leaf word in objectRootNode, with numObjectNodes
	// left at 0. Otherwise the root is node 0, since the array was emptied just above.
	if(isGPULeafWord(root))
		objectRootNode = (int32_t)root;
	else
	{
		numObjectNodes = bvhNodes.size();
		objectRootNode = 0;
	}

	const AlignedVector<uint32_t>& order = builder.getResultObjectIndices();
	numMeshObjects = order.size();
	meshObjects.resizeNoCopy(order.size());
	// meshOfObject and objectOfRecord run parallel to meshObjects, so the three must be resized
	// and reordered together. They hold plain pointers into the world's objects.
	meshOfObject.resize(order.size());
	objectOfRecord.resize(order.size());
	uint32_t material_refs = 0;
	bool any_non_identity = false;
	for(size_t k = 0; k < order.size(); ++k)
	{
		const uint32_t world_index = world_indices[order[k]];
		const RenderObject& ob = *obs[world_index];
		const RayMesh& mesh = *meshOf(ob);
		const TransformPath& path = ob.transform_path;

		meshOfObject[k] = &mesh;
		objectOfRecord[k] = &ob;
		GPUMeshObject& rec = meshObjects[k];
		// Clears whatever resizeNoCopy left in the slot; a still object relies on this for its
		// keyframe count of 0.
		rec = GPUMeshObject{};
		rec.worldObjectIndex = world_index;
		rec.uid = ob.uid;
		rec.maskIndex = ob.mask_index;
		rec.maxScale = path.maxScaleAtTime(0.f);
		rec.isIdentity = path.isIdentity() ? 1 : 0;
		rec.invisibleToCamera = ob.invisible_to_camera ? 1 : 0;
		rec.numUVSets = mesh.num_uv_sets;
		// A running sum: objects with 2, 3 and 1 materials start at 0, 2 and 5. buildMaterialRefs
		// has to lay out its references in this same record order.
		rec.firstMaterialRef = material_refs;
		material_refs += (uint32_t)ob.getNumMaterials();
		if(!path.isIdentity())
			any_non_identity = true;

		// A moving object's matrices are its pose at time 0 (the kernels pose it at each path's
		// time; shader code's object-space queries read these).
		Matrix4f to_world, to_object;
		path.getMatrixAtTime(to_world);
		path.getInverseMatrixAtTime(to_object);
		// The two matrices are stored in opposite orders, this one by rows and the next by
		// columns: the element at row 0, column 3 lands at index 3 here but at index 12 in
		// objectToWorld.
		for(int r = 0; r < 4; ++r)
			for(int c = 0; c < 4; ++c)
				rec.worldToObject[r * 4 + c] = to_object.elem(r, c);
		for(int c = 0; c < 4; ++c)
			for(int r = 0; r < 4; ++r)
				rec.objectToWorld[c * 4 + r] = to_world.elem(r, c);
		rec.determinant = absDet3(to_world);
		// Indices count from the start of the shared array: after a camera with 2 keyframes, the
		// first moving object starts at 2.
		if(path.keyframes.size() > 1)
		{
			rec.firstKeyframe = (uint32_t)transformKeyframes.size();
			rec.numKeyframes = (uint32_t)path.keyframes.size();
			appendKeyframes(path.keyframes, transformKeyframes);
		}
	}
	// A lone mesh with an identity transform can be traced without any per-object transform. Two
	// or more objects switch instancing on even if all are identities.
	instancingSupport = order.size() > 1 || (order.size() == 1 && any_non_identity);

	buildMaterialRefs(obs);
	return builder.getMaxLeafDepth();
}


// Builds one tree per distinct mesh and lets the records that share the mesh point at it. Both
// sets are walked with meshOfObject, which works because the high-quality records are a copy in
// the same order. Returns 0 when there are no records.
int OpenCLPTSceneBuilder::buildMeshBVHs(Veltra::TaskManager& tasks, bool high_quality, ShouldCancelCallback& cancel, PrintOutput& print)
{
	AlignedVector<GPUMeshObject, 16>& records = high_quality ? hqMeshObjects : meshObjects;
	AlignedVector<GPUTriangle, 16>& tris = high_quality ? hqTriangles : triangles;

	struct Built
	{
		uint32_t root;
		uint32_t first_triangle;
	};
	std::map<const RayMesh*, Built> built;
	int max_depth = 0;
	for(size_t k = 0; k < records.size(); ++k)
	{
		GPUMeshObject& rec = records[k];
		const RayMesh* mesh = meshOfObject[k];
		const auto info = meshBuildInfos.find(mesh);
		if(info == meshBuildInfos.end())
			throw Veltra::Exception("Couldn't find mesh build info");

		// A repeated mesh costs no new nodes or triangles: its record takes the root and first
		// triangle stored at the first use.
		const auto done = built.find(mesh);
		if(done != built.end())
		{
			rec.meshRoot = done->second.root;
			rec.firstTriangle = done->second.first_triangle;
			rec.firstUV = info->second->firstUV;
			continue;
		}

		checkCancel(cancel);
		// Read before the call below, which appends this mesh's triangles and so moves the end of
		// the array.
		const uint32_t first_triangle = (uint32_t)tris.size();
		uint32_t root = 0;
		max_depth = std::max(max_depth, buildMeshBVH(tasks, *mesh, *info->second, high_quality, mesh->getName(), cancel, print, root));
		rec.meshRoot = root;
		rec.firstTriangle = first_triangle;
		rec.firstUV = info->second->firstUV;
		built[mesh] = Built{ root, first_triangle };
	}
	return max_depth;
}


// Builds one mesh's tree, then writes its triangles in leaf order behind those already in the set.
// A source triangle may fill several positions when spatial splits copy it, so sizes after the
// build follow the position count, not the mesh's triangle count.
int OpenCLPTSceneBuilder::buildMeshBVH(Veltra::TaskManager& tasks, const RayMesh& mesh, const OCLPTMeshBuildInfo& info, bool high_quality,
	const std::string& object_name, ShouldCancelCallback& cancel, PrintOutput& print, uint32_t& root_out)
{
	// The map and this local reference share one object, so filling it later also fills the map's
	// entry.
	Reference<OpenCLPTMeshBuildResults> results = new OpenCLPTMeshBuildResults();
	(high_quality ? hqMeshBuildResults : meshBuildResults)[&mesh] = results;

	AlignedVector<GPUBVHNode, 64>& nodes = high_quality ? hqBvhNodes : bvhNodes;
	AlignedVector<GPUTriangle, 16>& tris = high_quality ? hqTriangles : triangles;
	AlignedVector<GPUShadingTriangle, 16>& shading = high_quality ? hqShadingTriangles : shadingTriangles;

	const size_t n = mesh.triangles.size();
	BVHBuilder::ResultNodeVector result;
	int max_depth;
	// Builds the tree; the triangles in leaf order become the mesh's triangle indices.
	const auto buildInto = [&](auto& builder) {
		builder.build(tasks, cancel, print, false, result);
		const AlignedVector<uint32_t>& order = builder.getResultObjectIndices();
		results->triangleIndices.resizeNoCopy(order.size());
		for(size_t i = 0; i < order.size(); ++i)
			results->triangleIndices[i] = order[i];
		max_depth = builder.getMaxLeafDepth();
	};
	if(!high_quality)
	{
		BinningBVHBuilder builder(GPU_MESH_LEAF_THRESHOLD, 31, 4.0f, n);
		for(size_t t = 0; t < n; ++t)
		{
			const RayMeshTriangle& tri = mesh.triangles[t];
			js::AABBox box(mesh.vertPos(tri.vertex_indices[0]), mesh.vertPos(tri.vertex_indices[0]));
			box.enlargeToHoldPoint(mesh.vertPos(tri.vertex_indices[1]));
			box.enlargeToHoldPoint(mesh.vertPos(tri.vertex_indices[2]));
			builder.setObject(t, box);
		}
		buildInto(builder);
	}
	else
	{
		// Corners are laid out flat, three per triangle, without shared vertices: triangle 5
		// occupies entries 15 to 17.
		AlignedVector<Vec4f, 16> verts(n * 3);
		for(size_t t = 0; t < n; ++t)
			for(int c = 0; c < 3; ++c)
				verts[t * 3 + c] = mesh.vertPos(mesh.triangles[t].vertex_indices[c]);
		SBVHBuilder builder(verts.data(), n);
		buildInto(builder);
	}

	// The first position of each source triangle: copies made by spatial splits shade as it.
	const size_t num_positions = results->triangleIndices.size();
	// UINT32_MAX marks a triangle not met yet. With leaf order {2, 0, 2, 1}, first_position
	// becomes {1, 3, 0} and firstOccurrence {1, 1, 0, 1}.
	std::vector<uint32_t> first_position(n, UINT32_MAX);
	results->firstOccurrence.resizeNoCopy(num_positions);
	for(size_t i = 0; i < num_positions; ++i)
	{
		const uint32_t src = results->triangleIndices[i];
		const bool first = first_position[src] == UINT32_MAX;
		if(first)
			first_position[src] = (uint32_t)i;
		results->firstOccurrence[i] = first ? 1 : 0;
	}

	// K is where this mesh starts. Both arrays grow by the same amount, so one index serves a
	// triangle and its shading record.
	const size_t K = tris.size();
	tris.resize(K + num_positions);
	shading.resize(K + num_positions);
	for(size_t i = 0; i < num_positions; ++i)
	{
		const uint32_t src = results->triangleIndices[i];
		const RayMeshTriangle& t = mesh.triangles[src];
		const float* p0 = mesh.vertices[t.vertex_indices[0]].pos;
		const float* p1 = mesh.vertices[t.vertex_indices[1]].pos;
		const float* p2 = mesh.vertices[t.vertex_indices[2]].pos;
		const uint32_t slot = t.getMatIndex();

		GPUTriangle& g = tris[K + i];
		for(int c = 0; c < 3; ++c)
		{
			g.v0[c] = p0[c];
			g.e1[c] = p1[c] - p0[c];
			g.e2[c] = p2[c] - p0[c];
		}
		// Copies of a triangle share the shading record at its first position: in the order {2, 0,
		// 2, 1} with K = 100, the copy at 102 points to 100.
		g.shadingIndex = (uint32_t)(K + first_position[src]);
		// A slot no object gives a material stops rays like any opaque one.
		const bool opaque = slot >= info.opaqueSlots.size() || info.opaqueSlots[slot];
		g.flags = (opaque ? GPU_TRIANGLE_OPAQUE : 0) | (t.inv_cross_magnitude < 0 ? GPU_TRIANGLE_NEGATIVE_LENGTH : 0);
		// The smooth flag and the material slot share one word, so the slot's own copy of that bit
		// is masked off to keep it from reading as the flag.
		g.materialWord = (t.usesShadingNormals() ? GPU_TRIANGLE_SMOOTH_BIT : 0) | (slot & ~GPU_TRIANGLE_SMOOTH_BIT);

		GPUShadingTriangle& s = shading[K + i];
		for(int c = 0; c < 3; ++c)
		{
			// UV indices stay relative to the mesh, whose start travels in the object record as
			// firstUV. Normal indices are made absolute here, because the record gets no such
			// start for them.
			s.uvIndices[c] = t.uv_indices[c];
			s.vertexNormalIndices[c] = info.firstVertexNormal + t.vertex_indices[c];
		}
	}

	// K is passed along because the tree's leaves count from this mesh's first position, while the
	// triangle array holds the whole set.
	root_out = appendGPUBVHNodes(result, K, nodes, object_name);
	return max_depth;
}


// Needs a finished build, whose records, object nodes and mesh infos it reads. Those stay
// unchanged; results go to the hq members.
void OpenCLPTSceneBuilder::buildHighQualityBVH(Veltra::TaskManager& tasks, ShouldCancelCallback& cancel, PrintOutput& print)
{
	hqMeshObjects = meshObjects;
	// The object nodes are copied to the same places at the front, so objectRootNode holds for
	// both sets. The main set's mesh nodes are left behind, and the new trees are appended
	// instead.
	hqBvhNodes.resizeNoCopy((size_t)numObjectNodes);
	for(size_t i = 0; i < numObjectNodes; ++i)
		hqBvhNodes[i] = bvhNodes[i];
	hqTriangles.resize(0);
	hqShadingTriangles.resize(0);
	hqMeshBuildResults.clear();

	const int depth = buildMeshBVHs(tasks, /*high_quality=*/true, cancel, print);
	hqMeshStackSize = depth < 2 ? 1 : (uint32_t)depth;

	buildEmitterTables(/*high_quality=*/true);
	buildMergedTriangleData(/*high_quality=*/true);
}


// Turns the bake target's triangle indices, one per pixel, into positions in the main set's leaf
// order. With no target or no mesh objects it returns early, leaving the cleared values set by
// build.
void OpenCLPTSceneBuilder::buildLightMapTrianglePositions(const std::vector<RenderObjectRef>& obs)
{
	const BakeTarget* target = world ? world->bake_target.getPointer() : nullptr;
	if(!target || target->object.isNull() || !target->mesh || numMeshObjects == 0)
		return;
	for(size_t i = 0; i < meshObjects.size(); ++i)
		if(obs[meshObjects[i].worldObjectIndex].getPointer() == target->object.getPointer())
			lightMapObjectIndex = (int32_t)i;

	const auto found = meshBuildResults.find(target->mesh);
	// The inverse of triangleIndices: order {2, 0, 1} gives position {1, 2, 0}. Positions count
	// from the mesh's first triangle, not from the start of the array, and stay 0 if the mesh has
	// no tree.
	std::vector<uint32_t> position(target->mesh->triangles.size(), 0);
	if(found != meshBuildResults.end())
	{
		const AlignedVector<uint32_t, 16>& order = found->second->triangleIndices;
		for(size_t i = 0; i < order.size(); ++i)
			position[order[i]] = (uint32_t)i;
	}
	lightMapTrianglePositions.resize(target->pixel_tri_indices.size());
	for(size_t i = 0; i < target->pixel_tri_indices.size(); ++i)
	{
		const uint32_t tri = target->pixel_tri_indices[i];
		// An index beyond the mesh's triangles maps to 0 instead of reading past the table.
		lightMapTrianglePositions[i] = tri < position.size() ? position[tri] : 0;
	}
}


// Counts the main set alone; the high-quality arrays do not enter the statistics.
OpenCLPTSceneBuilder::SceneDataCounts OpenCLPTSceneBuilder::getSceneDataCounts() const
{
	SceneDataCounts c;
	c.numMeshObjects = numMeshObjects;
	c.numLightRefs = lightRefs.size();
	c.numMaterialRefs = materialRefs.size();
	c.numMaterialTypes = materialTypes.size();
	c.numTransparentMaterialTypes = (uint64_t)numTransparentMaterialTypes();
	c.numTextureUnits = textureUnits.size();
	c.numTextures = textures.size();
	c.textureDataBytes = textureDataSize;
	c.materialDataBytes = materialData.buf.size();
	c.numUVs = numUVs;
	c.numVertexNormals = numVertexNormals;
	c.numTriangles = triangles.size();
	c.numShadingTriangles = shadingTriangles.size();
	c.numBVHNodes = bvhNodes.size();
	c.instancingSupport = instancingSupport;
	return c;
}


// Works from the counts alone, without a builder. The byte sizes written as plain numbers appear
// both in the lines and in the total, so a changed record size must be changed in both places:
// 1000 UV pairs at 8 bytes add 8000 to each.
std::string OpenCLPTSceneBuilder::makeStatisticsText(const SceneDataCounts& c)
{
	auto line = [](const char* label, uint64_t n) { return std::string(label) + StringUtils::toString(n) + "\n"; };
	auto sized = [](const char* label, uint64_t n, uint64_t bytes) {
		return std::string(label) + StringUtils::toString(n) + " (" + StringUtils::formatByteSize(bytes) + ")\n";
	};
	std::string s;
	s += sized("num mesh objects:      ", c.numMeshObjects, c.numMeshObjects * sizeof(GPUMeshObject));
	s += line("num light refs:        ", c.numLightRefs);
	s += sized("num material refs:     ", c.numMaterialRefs, c.numMaterialRefs * 32);
	s += line("num material types:  ", c.numMaterialTypes);
	s += line("num transparent mat types: ", c.numTransparentMaterialTypes);
	s += sized("texture units:         ", c.numTextureUnits, c.numTextureUnits * 96);
	s += sized("textures:              ", c.numTextures, c.textureDataBytes);
	s += sized("num uvs:               ", c.numUVs, c.numUVs * 8);
	s += sized("num vnorms:            ", c.numVertexNormals, c.numVertexNormals * 12);
	s += sized("num triangles:         ", c.numTriangles, c.numTriangles * sizeof(GPUTriangle));
	s += sized("num shading triangles: ", c.numShadingTriangles, c.numShadingTriangles * sizeof(GPUShadingTriangle));
	s += sized("num bvh nodes:         ", c.numBVHNodes, c.numBVHNodes * sizeof(GPUBVHNode));
	s += std::string("instancing support:    ") + (c.instancingSupport ? "yes" : "no") + "\n";
	// Also takes in the material data, which has no line of its own, and 4 bytes per light
	// reference, whose line shows just the count.
	const uint64_t total = c.materialDataBytes + c.numTriangles * sizeof(GPUTriangle) + c.numShadingTriangles * sizeof(GPUShadingTriangle) +
		c.numUVs * 8 + c.numMeshObjects * sizeof(GPUMeshObject) + c.numBVHNodes * sizeof(GPUBVHNode) + c.numTextureUnits * 96 +
		c.numMaterialRefs * 32 + c.numVertexNormals * 12 + c.numLightRefs * 4 + c.textureDataBytes;
	s += "Total scene data size: " + StringUtils::formatByteSize(total);
	return s;
}
