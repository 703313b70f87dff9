// The two-level walk of the GPU scene run on the OpenCL device: over trees made by the CPU
// builders and written in the device records, against a brute-force CPU intersection; and over
// the arrays of the OpenCL scene builder, against the CPU world's own ray queries.

#include "opencl/GPUSceneRecords.h"
#include "opencl/OpenCLPTSceneBuilder.h"
#include "opencl/GPUSceneTestUtils.h"

#include "opencl/MaterialProgramTestUtils.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/BinningBVHBuilder.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Ray.h"
#include "render/world/World.h"
#include "render/world/WorldBuildTestUtils.h"
#include "sorvel/NameMangling.h"
#include "core/Matrix3f.h"
#include "render/geometry/NonBinningBVHBuilder.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace
{

struct V3
{
	double x, y, z;
};
V3 operator-(V3 a, V3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
V3 cross(V3 a, V3 b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Tri
{
	V3 v[3];
};

struct Mesh
{
	std::vector<Tri> tris;
	uint32_t root = 0, first = 0;
};

struct Instance
{
	int mesh;
	double a[9]; // object-to-world 3 x 3, row by row
	double t[3];
	bool identity;
};

double rand01(PCG32& r) { return r.unitRandom(); }

Mesh randomMesh(PCG32& rng, size_t n, double size)
{
	Mesh m;
	for(size_t i = 0; i < n; ++i)
	{
		const V3 c = { rand01(rng) * 2 - 1, rand01(rng) * 2 - 1, rand01(rng) * 2 - 1 };
		Tri t;
		for(V3& v : t.v)
			v = { c.x + (rand01(rng) - 0.5) * size, c.y + (rand01(rng) - 0.5) * size, c.z + (rand01(rng) - 0.5) * size };
		m.tris.push_back(t);
	}
	return m;
}

// Rotation about a random axis times a uniform-ish scale, plus a translation.
Instance randomInstance(PCG32& rng, int mesh)
{
	Instance in;
	in.mesh = mesh;
	in.identity = false;
	V3 ax = { rand01(rng) - 0.5, rand01(rng) - 0.5, rand01(rng) - 0.5 };
	const double len = std::sqrt(dot(ax, ax));
	ax = { ax.x / len, ax.y / len, ax.z / len };
	const double ang = rand01(rng) * 6.28, c = std::cos(ang), s = std::sin(ang), C = 1 - c;
	const double sc[3] = { 0.5 + rand01(rng), 0.5 + rand01(rng), 0.5 + rand01(rng) };
	const double r[9] = { c + ax.x * ax.x * C, ax.x * ax.y * C - ax.z * s, ax.x * ax.z * C + ax.y * s,
		ax.y * ax.x * C + ax.z * s, c + ax.y * ax.y * C, ax.y * ax.z * C - ax.x * s,
		ax.z * ax.x * C - ax.y * s, ax.z * ax.y * C + ax.x * s, c + ax.z * ax.z * C };
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
			in.a[i * 3 + j] = r[i * 3 + j] * sc[j];
	for(double& x : in.t)
		x = (rand01(rng) * 2 - 1) * 3;
	return in;
}

Instance identityInstance(int mesh)
{
	Instance in{ mesh, { 1, 0, 0, 0, 1, 0, 0, 0, 1 }, { 0, 0, 0 }, true };
	return in;
}

// World-to-object rows (3 x 4) of an instance, in float as the device record holds them.
void worldToObject(const Instance& in, float out[16])
{
	const double* a = in.a;
	const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
	const double inv[9] = { (a[4] * a[8] - a[5] * a[7]) / det, (a[2] * a[7] - a[1] * a[8]) / det, (a[1] * a[5] - a[2] * a[4]) / det,
		(a[5] * a[6] - a[3] * a[8]) / det, (a[0] * a[8] - a[2] * a[6]) / det, (a[2] * a[3] - a[0] * a[5]) / det,
		(a[3] * a[7] - a[4] * a[6]) / det, (a[1] * a[6] - a[0] * a[7]) / det, (a[0] * a[4] - a[1] * a[3]) / det };
	for(int i = 0; i < 3; ++i)
	{
		for(int j = 0; j < 3; ++j)
			out[i * 4 + j] = (float)inv[i * 3 + j];
		out[i * 4 + 3] = (float)-(inv[i * 3] * in.t[0] + inv[i * 3 + 1] * in.t[1] + inv[i * 3 + 2] * in.t[2]);
	}
	out[12] = out[13] = out[14] = 0;
	out[15] = 1;
}

// Closest distance of a ray with one triangle in double; < 0 when missed.
double hitDistance(const Tri& t, V3 o, V3 d)
{
	const V3 e1 = t.v[1] - t.v[0], e2 = t.v[2] - t.v[0], p = cross(d, e2);
	const double det = dot(e1, p);
	if(det == 0)
		return -1;
	const V3 s = o - t.v[0];
	const double u = dot(s, p) / det;
	if(u < 0 || u > 1)
		return -1;
	const V3 q = cross(s, e1);
	const double v = dot(d, q) / det;
	if(v < 0 || u + v > 1)
		return -1;
	const double dist = dot(e2, q) / det;
	return dist > 0 ? dist : -1;
}

// Every third source triangle lets rays through: any-hit queries pass it, closest-hit ones do not.
bool sourceIsOpaque(uint32_t src) { return src % 3 != 0; }

// Host-side scene in device records.
struct DeviceScene
{
	std::vector<GPUMeshObject> objects; // object-tree leaf order
	std::vector<uint32_t> objectInstance; // instance of each record
	AlignedVector<GPUBVHNode, 64> nodes;
	std::vector<GPUTriangle> triangles;
	std::vector<uint32_t> sourceTriangle; // source index of each triangle position
	uint32_t objectRoot = 0;
};

DeviceScene makeDeviceScene(std::vector<Mesh>& meshes, const std::vector<Instance>& instances)
{
	Veltra::TaskManager tasks(2);
	DontCancelCallback cancel;
	StandardPrintOutput print;
	DeviceScene scene;

	// Object tree over world-space boxes.
	std::vector<js::AABBox> boxes;
	for(const Instance& in : instances)
	{
		float w2o[16];
		worldToObject(in, w2o);
		js::AABBox box = js::AABBox::emptyAABBox();
		for(const Tri& t : meshes[(size_t)in.mesh].tris)
			for(const V3& v : t.v)
				box.enlargeToHoldPoint(Vec4f((float)(in.a[0] * v.x + in.a[1] * v.y + in.a[2] * v.z + in.t[0]),
					(float)(in.a[3] * v.x + in.a[4] * v.y + in.a[5] * v.z + in.t[1]), (float)(in.a[6] * v.x + in.a[7] * v.y + in.a[8] * v.z + in.t[2]), 1.0f));
		// Slack for the float transform on the device.
		const float pad = 1e-3f;
		box.min = Vec4f(box.min.x - pad, box.min.y - pad, box.min.z - pad, 1.0f);
		box.max = Vec4f(box.max.x + pad, box.max.y + pad, box.max.z + pad, 1.0f);
		boxes.push_back(box);
	}
	NonBinningBVHBuilder object_builder(1, 31, 50.0f, boxes.data(), boxes.size());
	BVHBuilder::ResultNodeVector result;
	object_builder.build(tasks, cancel, print, false, result);
	scene.objectRoot = appendGPUBVHNodes(result, 0, scene.nodes, "objects");
	for(uint32_t k : object_builder.getResultObjectIndices())
	{
		const Instance& in = instances[k];
		GPUMeshObject ob{};
		worldToObject(in, ob.worldToObject);
		ob.worldObjectIndex = k;
		ob.isIdentity = in.identity ? 1 : 0;
		scene.objects.push_back(ob);
		scene.objectInstance.push_back(k);
	}

	// Each mesh's tree once, shared by its instances.
	for(Mesh& m : meshes)
	{
		BinningBVHBuilder builder(GPU_MESH_LEAF_THRESHOLD, 31, 4.0f, m.tris.size());
		for(size_t i = 0; i < m.tris.size(); ++i)
		{
			js::AABBox box = js::AABBox::emptyAABBox();
			for(const V3& v : m.tris[i].v)
				box.enlargeToHoldPoint(Vec4f((float)v.x, (float)v.y, (float)v.z, 1.0f));
			builder.setObject(i, box);
		}
		builder.build(tasks, cancel, print, false, result);
		m.first = (uint32_t)scene.triangles.size();
		m.root = appendGPUBVHNodes(result, m.first, scene.nodes, "mesh");
		for(uint32_t src : builder.getResultObjectIndices())
		{
			const Tri& t = m.tris[src];
			GPUTriangle g{};
			for(int c = 0; c < 3; ++c)
			{
				const double p0[3] = { t.v[0].x, t.v[0].y, t.v[0].z }, p1[3] = { t.v[1].x, t.v[1].y, t.v[1].z }, p2[3] = { t.v[2].x, t.v[2].y, t.v[2].z };
				g.v0[c] = (float)p0[c];
				g.e1[c] = (float)(p1[c] - p0[c]);
				g.e2[c] = (float)(p2[c] - p0[c]);
			}
			g.shadingIndex = (uint32_t)scene.triangles.size();
			g.flags = sourceIsOpaque(src) ? GPU_TRIANGLE_OPAQUE : 0;
			scene.triangles.push_back(g);
			scene.sourceTriangle.push_back(src);
		}
	}
	for(GPUMeshObject& ob : scene.objects)
	{
		const Mesh& m = meshes[(size_t)instances[ob.worldObjectIndex].mesh];
		ob.meshRoot = m.root;
		ob.firstTriangle = m.first;
	}
	return scene;
}

// The walk as the program build reads it: the stored piece beside the programs.
std::string traversalSource()
{
	return NameMangling::loadStoredShaderCode(VELTRA_STORED_CODE_BASE_DIR, "gpu_scene_traversal.cl");
}

// Rays: origin, direction, time and camera flag (8 floats). Results: closest distance (-1 for
// none), mesh-object record, absolute triangle index, whether an opaque hit was found, then the
// shadow ray's hit distance (-1 for none) and whether its triangle is opaque.
const char* TRACE_KERNEL = R"(
__kernel void traceRays(__global const GPUMeshObject* objects, __global const GPUBVHNode* nodes, __global const GPUTriangle* triangles,
	__global const GPUTransformKeyframe* keyframes, __global const float* rays, uint object_root, __global float* out)
{
	const size_t i = get_global_id(0);
	__global const float* r = &rays[i * 8];
	const float3 o = (float3)(r[0], r[1], r[2]);
	const float3 d = (float3)(r[3], r[4], r[5]);
	GPUHit hit;
	hit.triangle = 0xFFFFFFFFu;
	hit.object = 0xFFFFFFFFu;
	const bool found = traceScene(objects, nodes, triangles, keyframes, object_root, o, d, INFINITY, r[6], r[7] != 0.0f, false, GPU_NO_TABLE_LIMITS, &hit);
	out[i * 6] = found ? hit.t : -1.0f;
	out[i * 6 + 1] = as_float(hit.object);
	out[i * 6 + 2] = as_float(hit.triangle);
	GPUHit any;
	out[i * 6 + 3] = traceScene(objects, nodes, triangles, keyframes, object_root, o, d, INFINITY, r[6], r[7] != 0.0f, true, GPU_NO_TABLE_LIMITS, &any) ? 1.0f : 0.0f;
	GPUHit shadow;
	const bool shadow_found = traceScene(objects, nodes, triangles, keyframes, object_root, o, d, INFINITY, r[6], r[7] != 0.0f, TRACE_SHADOW,
		GPU_NO_TABLE_LIMITS, &shadow);
	out[i * 6 + 4] = shadow_found ? shadow.t : -1.0f;
	out[i * 6 + 5] = shadow_found && (shadow.flags & GPU_TRIANGLE_OPAQUE) ? 1.0f : 0.0f;
}
)";

struct DeviceHit
{
	float t; // -1: none
	uint32_t object, triangle;
	bool any;
	float shadowT; // -1: none
	bool shadowOpaque;
};

class GPUBVHTraversal : public MaterialProgramTest::OpenCLDeviceTest
{
protected:
	template <class T>
	static void upload(OpenCLBuffer& b, const T* data, size_t count)
	{
		std::vector<unsigned char> bytes(std::max<size_t>(count * sizeof(T), 16));
		if(count)
			std::memcpy(bytes.data(), data, count * sizeof(T));
		b.allocFrom(context, bytes.data(), bytes.size());
	}

	// Traces rays (8 floats each) through device arrays.
	std::vector<DeviceHit> traceOnDevice(const GPUMeshObject* obs, size_t num_obs, const GPUBVHNode* node_data, size_t num_nodes,
		const GPUTriangle* tris, size_t num_tris, const GPUTransformKeyframe* keys, size_t num_keys, uint32_t object_root,
		const std::vector<float>& rays)
	{
		if(program.isNull())
			program = build(traversalSource() + TRACE_KERNEL);
		if(program.isNull())
			return {};
		const size_t num_rays = rays.size() / 8;
		Reference<OpenCLKernel> k = kernel(program, "traceRays");
		OpenCLBuffer objects, nodes, triangles, keyframes, ray_buffer, out;
		upload(objects, obs, num_obs);
		upload(nodes, node_data, num_nodes);
		upload(triangles, tris, num_tris);
		upload(keyframes, keys, num_keys);
		upload(ray_buffer, rays.data(), rays.size());
		out.alloc(context, num_rays * 6 * sizeof(float), CL_MEM_READ_WRITE);
		k->setKernelArgBuffer(0, objects.mem);
		k->setKernelArgBuffer(1, nodes.mem);
		k->setKernelArgBuffer(2, triangles.mem);
		k->setKernelArgBuffer(3, keyframes.mem);
		k->setKernelArgBuffer(4, ray_buffer.mem);
		k->setKernelArgInt(5, (int32_t)object_root);
		k->setKernelArgBuffer(6, out.mem);
		k->use_local_work_size = false;
		k->launchKernel1D(queue->opencl_command_queue, num_rays);
		std::vector<float> result(num_rays * 6);
		out.copyFromDevice(*queue, result.data(), result.size() * sizeof(float));
		std::vector<DeviceHit> hits(num_rays);
		for(size_t i = 0; i < num_rays; ++i)
		{
			hits[i].t = result[i * 6];
			std::memcpy(&hits[i].object, &result[i * 6 + 1], 4);
			std::memcpy(&hits[i].triangle, &result[i * 6 + 2], 4);
			hits[i].any = result[i * 6 + 3] != 0.0f;
			hits[i].shadowT = result[i * 6 + 4];
			hits[i].shadowOpaque = result[i * 6 + 5] != 0.0f;
		}
		return hits;
	}

	static void TearDownTestSuite()
	{
		program = nullptr;
		MaterialProgramTest::OpenCLDeviceTest::TearDownTestSuite();
	}

	inline static Reference<OpenCLProgram> program;

	// Traces random rays on the device and checks each against the CPU's closest hit. Axis-parallel
	// rays, with one or two direction components exactly zero (the slab tests' inverse direction
	// has no finite value there), run from outside the scene through the centre of a random
	// triangle of a random instance; the others come from a shell around the scene towards a
	// point near its centre.
	void check(std::vector<Mesh> meshes, const std::vector<Instance>& instances, size_t num_rays, uint64_t seed, bool axis_parallel = false)
	{
		const DeviceScene scene = makeDeviceScene(meshes, instances);
		PCG32 rng(seed);
		std::vector<float> rays(num_rays * 8, 0.0f);
		for(size_t i = 0; i < num_rays; ++i)
		{
			V3 o, d;
			if(axis_parallel)
			{
				const Instance& in = instances[(size_t)(rand01(rng) * (double)instances.size()) % instances.size()];
				const std::vector<Tri>& tris = meshes[(size_t)in.mesh].tris;
				const Tri& t = tris[(size_t)(rand01(rng) * (double)tris.size()) % tris.size()];
				const V3 c = { (t.v[0].x + t.v[1].x + t.v[2].x) / 3, (t.v[0].y + t.v[1].y + t.v[2].y) / 3, (t.v[0].z + t.v[1].z + t.v[2].z) / 3 };
				const double* a = in.a;
				const double p[3] = { a[0] * c.x + a[1] * c.y + a[2] * c.z + in.t[0], a[3] * c.x + a[4] * c.y + a[5] * c.z + in.t[1],
					a[6] * c.x + a[7] * c.y + a[8] * c.z + in.t[2] };
				double dir[3], start[3];
				const int zero = (int)(i % 3);
				for(int k = 0; k < 3; ++k)
				{
					const bool parallel = k == zero || (i % 2 && k == (zero + 1) % 3);
					dir[k] = parallel ? 0.0 : (rand01(rng) < 0.5 ? -1 : 1) * (0.2 + rand01(rng));
					start[k] = parallel ? p[k] : p[k] - dir[k] * 8;
				}
				o = { start[0], start[1], start[2] };
				d = { dir[0], dir[1], dir[2] };
			}
			else
			{
				o = { rand01(rng) * 2 - 1, rand01(rng) * 2 - 1, rand01(rng) * 2 - 1 };
				const double l = std::sqrt(dot(o, o)) + 1e-9;
				o = { o.x / l * 8, o.y / l * 8, o.z / l * 8 };
				const V3 target = { rand01(rng) * 6 - 3, rand01(rng) * 6 - 3, rand01(rng) * 6 - 3 };
				d = target - o;
			}
			const float r[6] = { (float)o.x, (float)o.y, (float)o.z, (float)d.x, (float)d.y, (float)d.z };
			std::memcpy(&rays[i * 8], r, sizeof(r));
		}

		const std::vector<DeviceHit> result = traceOnDevice(scene.objects.data(), scene.objects.size(), scene.nodes.data(), scene.nodes.size(),
			scene.triangles.data(), scene.triangles.size(), nullptr, 0, scene.objectRoot, rays);
		ASSERT_EQ(num_rays, result.size());

		size_t hits = 0, failures = 0, any_mismatches = 0, shadow_mismatches = 0;
		for(size_t i = 0; i < num_rays && failures < 10; ++i)
		{
			const float* r = &rays[i * 8];
			// CPU closest hit over every instance's triangles, with the ray in each object's space.
			double best = INFINITY;
			bool any_opaque = false;
			std::vector<std::vector<double>> dist(scene.objects.size());
			for(size_t ob = 0; ob < scene.objects.size(); ++ob)
			{
				const float* m = scene.objects[ob].worldToObject;
				V3 o = { r[0], r[1], r[2] }, d = { r[3], r[4], r[5] };
				if(!scene.objects[ob].isIdentity)
				{
					o = { m[0] * o.x + m[1] * o.y + m[2] * o.z + m[3], m[4] * o.x + m[5] * o.y + m[6] * o.z + m[7], m[8] * o.x + m[9] * o.y + m[10] * o.z + m[11] };
					const V3 dw = d;
					d = { m[0] * dw.x + m[1] * dw.y + m[2] * dw.z, m[4] * dw.x + m[5] * dw.y + m[6] * dw.z, m[8] * dw.x + m[9] * dw.y + m[10] * dw.z };
				}
				const Mesh& mesh = meshes[(size_t)instances[scene.objectInstance[ob]].mesh];
				dist[ob].resize(mesh.tris.size());
				for(size_t t = 0; t < mesh.tris.size(); ++t)
				{
					dist[ob][t] = hitDistance(mesh.tris[t], o, d);
					if(dist[ob][t] > 0)
					{
						best = std::min(best, dist[ob][t]);
						any_opaque = any_opaque || sourceIsOpaque((uint32_t)t);
					}
				}
			}
			const float t_gpu = result[i].t;
			// Any hit finds an opaque triangle where there is one, and only then (but for the odd ray
			// grazing an edge, which float and double may see on different sides).
			any_mismatches += result[i].any != any_opaque ? 1 : 0;
			// A shadow ray finds a hit where the closest-hit walk does; it may end at any opaque hit,
			// but a hit on a triangle that lets light through must be the closest one (the light's
			// way through it is weighed in order), and so must any hit on a ray with no opaque one.
			shadow_mismatches += (result[i].shadowT >= 0) != (t_gpu >= 0) ? 1 : 0;
			shadow_mismatches += result[i].shadowOpaque && !any_opaque ? 1 : 0;
			if(result[i].shadowT >= 0 && t_gpu >= 0 && !result[i].shadowOpaque)
			{
				EXPECT_EQ(result[i].shadowT, t_gpu) << "ray " << i << ": the shadow ray's hit is not the closest";
			}
			if(best == INFINITY)
			{
				if(t_gpu >= 0)
				{
					++failures;
					ADD_FAILURE() << "ray " << i << ": device hit at " << t_gpu << ", CPU misses";
				}
				continue;
			}
			++hits;
			const uint32_t ob = result[i].object, tri = result[i].triangle;
			if(t_gpu < 0 || ob >= scene.objects.size() || tri >= scene.triangles.size())
			{
				++failures;
				ADD_FAILURE() << "ray " << i << ": device misses, CPU hits at " << best;
				continue;
			}
			// The float distance of a ray that grazes its triangle strays further (axis-parallel rays
			// aim at a triangle whatever its slant); the triangle check below holds for every ray.
			EXPECT_NEAR(t_gpu, best, (axis_parallel ? 1e-2 : 1e-4) * best) << "ray " << i;
			// The reported triangle must be one of this object's and hit (nearly) as close.
			const uint32_t first = scene.objects[ob].firstTriangle;
			ASSERT_GE(tri, first);
			const uint32_t src = scene.sourceTriangle[tri];
			ASSERT_LT(src, dist[ob].size());
			if(!(std::abs(dist[ob][src] - best) <= 1e-4 * best))
			{
				++failures;
				ADD_FAILURE() << "ray " << i << ": device reports object " << ob << " triangle " << src << " at " << dist[ob][src] << ", closest is at " << best;
			}
		}
		EXPECT_GT(hits, num_rays / 50) << "too few rays hit to say anything";
		EXPECT_LE(any_mismatches, num_rays / 10000);
		EXPECT_LE(shadow_mismatches, num_rays / 10000);
	}
};

} // namespace

TEST_F(GPUBVHTraversal, ClosestHitsMatchTheCPU)
{
	PCG32 rng(7);
	struct Case
	{
		const char* name;
		std::vector<Mesh> meshes;
		std::vector<Instance> instances;
	};
	std::vector<Case> cases;
	// One identity object: a single-leaf object root over a deep mesh tree.
	cases.push_back({ "identity", { randomMesh(rng, 3000, 0.3) }, { identityInstance(0) } });
	// A mesh tree that is a single leaf, under one rotated object.
	{
		Case c{ "single leaf mesh", { randomMesh(rng, 3, 2.0) }, {} };
		c.instances.push_back(randomInstance(rng, 0));
		cases.push_back(c);
	}
	// Instances of two meshes, rotated and scaled, one mesh shared by many, and a single-leaf mesh.
	{
		Case c{ "instanced", { randomMesh(rng, 300, 0.4), randomMesh(rng, 100, 0.6), randomMesh(rng, 2, 1.5) }, {} };
		for(int i = 0; i < 40; ++i)
			c.instances.push_back(randomInstance(rng, i % 5 == 0 ? 1 : (i % 7 == 0 ? 2 : 0)));
		c.instances.push_back(identityInstance(1));
		cases.push_back(c);
	}
	for(size_t i = 0; i < cases.size(); ++i)
	{
		SCOPED_TRACE(cases[i].name);
		check(cases[i].meshes, cases[i].instances, 20000, 100 + i);
		SCOPED_TRACE("axis-parallel rays");
		check(cases[i].meshes, cases[i].instances, 20000, 200 + i, /*axis_parallel=*/true);
	}
}


namespace
{

using namespace WorldBuildTestUtils;

RenderObjectRef placed(const Reference<RayMesh>& mesh, const Matrix3f& base, const std::vector<TransformKeyframe>& keys, int32_t uid,
	bool invisible = false)
{
	RenderObjectRef ob = new RenderObject(mesh, keys.data(), keys.size(), base, { GPUSceneTest::gpuMaterial(1), GPUSceneTest::gpuMaterial(2) }, {}, {}, invisible);
	ob->uid = uid;
	return ob;
}

TransformKeyframe turned(const Vec4f& t, const Vec4f& axis, float angle, float scale, float time)
{
	TransformKeyframe k = pose(t, normalise(axis), angle, scale);
	k.time = time;
	return k;
}

// What the device walk found, in the CPU world's terms.
struct WorldHit
{
	double t = -1;
	int64_t object = -1; // world index
	int64_t triangle = -1; // source triangle
};

} // namespace


TEST_F(GPUBVHTraversal, ClosestHitsMatchTheWorldsTraceRay)
{
	Veltra::TaskManager tasks(2);
	DontCancelCallback cancel;
	StandardPrintOutput print;

	// Instanced, rotated and scaled, keyframed (moving, turning and growing) and single-leaf
	// meshes, one object invisible to camera rays.
	World world;
	const Reference<RayMesh> big = bumpyGrid(tasks, 16, 1, "big");
	const Reference<RayMesh> mid = bumpyGrid(tasks, 6, 1, "mid");
	const Reference<RayMesh> tiny = bumpyGrid(tasks, 1, 0, "tiny"); // two triangles: a single-leaf tree
	const Matrix3f skew(1, 0.3f, 0, 0, 1, 0, 0.2f, 0, 1.5f);
	int32_t uid = 1;
	world.addObject(placed(big, Matrix3f::identity(), { pose(Vec4f(0, 0, 0, 0)) }, uid++)); // static identity
	world.addObject(placed(big, Matrix3f::identity(), { turned(Vec4f(1, -1, 1, 0), Vec4f(1, 1, 0, 0), 2.0f, 5, 0) }, uid++));
	for(int i = 0; i < 6; ++i)
		world.addObject(placed(i % 2 ? tiny : mid, i % 3 ? skew : Matrix3f::identity(),
			{ turned(Vec4f(-3.0f + i, 1.5f * (i % 3) - 2, 0.7f * i - 2, 0), Vec4f(0.3f * i, 1, 0.5f, 0), 0.9f * i, 2.0f + 0.4f * i, 0) }, uid++,
			/*invisible=*/i == 4));
	// Moving ones, with stretches of scale only (the CPU world's motion keeps only the upper
	// triangle of a keyframe's stretch) and inner keyframes at the CPU world's motion steps
	// (it samples the path at 64 times and blends between them, so it rounds off a keyframe
	// between two steps).
	world.addObject(placed(mid, Matrix3f::identity(), { turned(Vec4f(-1, 0, -1, 0), Vec4f(0, 0, 1, 0), 0, 3, 0),
		turned(Vec4f(1, 1, 0, 0), Vec4f(0, 1, 1, 0), 1.0f, 4, 1) }, uid++));
	world.addObject(placed(tiny, Matrix3f::identity(), { turned(Vec4f(-2, 2, 1, 0), Vec4f(1, 0, 0, 0), 0, 3, 0),
		turned(Vec4f(-2, 2, 2, 0), Vec4f(1, 0, 0, 0), 0.5f, 3, 21.0f / 63.0f), turned(Vec4f(-1, 3, 2, 0), Vec4f(1, 0, 1, 0), 1.5f, 4, 1) }, uid++));
	world.addObject(placed(big, Matrix3f::identity(), { turned(Vec4f(2, -3, -2, 0), Vec4f(1, 0, 0, 0), 0.3f, 4, 0),
		turned(Vec4f(3, -3, -1, 0), Vec4f(1, 0, 0, 0), 0.3f, 4, 1) }, uid++));
	world.markRayOpacity();
	world.buildEmbreeScene(print, tasks, cancel);

	OpenCLPTSceneBuilder builder(&world, &world.settings, GPUSceneTest::storedCodeBaseDir(), "log", "cache");
	std::string stats;
	builder.build(tasks, world.objects, cancel, print, stats);
	builder.buildHighQualityBVH(tasks, cancel, print);
	ASSERT_EQ(world.objects.size(), builder.meshObjects.size());
	ASSERT_EQ(7u, builder.transformKeyframes.size()); // 2 + 3 + 2 object keyframes, no camera
	ASSERT_TRUE(builder.instancingSupport);

	const size_t num_rays = 100000;
	PCG32 rng(11);
	std::vector<float> rays(num_rays * 8);
	std::vector<WorldHit> expected(num_rays);
	std::map<const RenderObject*, int64_t> index_of;
	for(size_t i = 0; i < world.objects.size(); ++i)
		index_of[world.objects[i].getPointer()] = (int64_t)i;
	for(size_t i = 0; i < num_rays; ++i)
	{
		// From a sphere around the scene through a point inside it, at a random time.
		Vec4f o;
		do
			o = Vec4f((float)rng.unitRandom() * 2 - 1, (float)rng.unitRandom() * 2 - 1, (float)rng.unitRandom() * 2 - 1, 0);
		while(dot3(o, o) > 1 || dot3(o, o) < 1e-4f);
		o = normalise(o) * 14.0f;
		const Vec4f target((float)rng.unitRandom() * 6 - 3, (float)rng.unitRandom() * 6 - 3, (float)rng.unitRandom() * 6 - 3, 0);
		const Vec4f d = normalise(target - o);
		const float ray_time = (float)rng.unitRandom();
		const bool camera_ray = rng.unitRandom() < 0.5;
		const float r[8] = { o.x, o.y, o.z, d.x, d.y, d.z, ray_time, camera_ray ? 1.0f : 0.0f };
		std::memcpy(&rays[i * 8], r, sizeof(r));

		FullHitInfo hit;
		const double t = world.traceRay(Ray(withW(o, 1), d, 0.0f, std::numeric_limits<float>::infinity()), ray_time, camera_ray, hit);
		if(t >= 0 && hit.hitobject)
		{
			expected[i].t = t;
			expected[i].object = index_of.at(hit.hitobject);
			expected[i].triangle = hit.hitinfo.sub_elem_index;
		}
	}

	for(bool high_quality : { false, true })
	{
		SCOPED_TRACE(high_quality ? "high-quality set" : "main set");
		const AlignedVector<GPUMeshObject, 16>& obs = high_quality ? builder.hqMeshObjects : builder.meshObjects;
		const AlignedVector<GPUBVHNode, 64>& nodes = high_quality ? builder.hqBvhNodes : builder.bvhNodes;
		const AlignedVector<GPUTriangle, 16>& tris = high_quality ? builder.hqTriangles : builder.triangles;
		const auto& results = high_quality ? builder.hqMeshBuildResults : builder.meshBuildResults;
		const std::vector<DeviceHit> device = traceOnDevice(obs.data(), obs.size(), nodes.data(), nodes.size(), tris.data(), tris.size(),
			builder.transformKeyframes.data(), builder.transformKeyframes.size(), (uint32_t)builder.objectRootNode, rays);
		ASSERT_EQ(num_rays, device.size());

		size_t hits = 0, shared_edges = 0, grazing = 0, failures = 0;
		for(size_t i = 0; i < num_rays && failures < 10; ++i)
		{
			WorldHit got;
			if(device[i].t >= 0)
			{
				ASSERT_LT(device[i].object, obs.size());
				const GPUMeshObject& rec = obs[device[i].object];
				const RenderObject& ob = *world.objects[rec.worldObjectIndex];
				const OpenCLPTMeshBuildResults& r = *results.at(static_cast<const RayMesh*>(&ob.getGeometry()));
				ASSERT_GE(device[i].triangle, rec.firstTriangle);
				ASSERT_LT(device[i].triangle - rec.firstTriangle, r.numPositions());
				got.t = device[i].t;
				got.object = rec.worldObjectIndex;
				got.triangle = r.triangleIndices[device[i].triangle - rec.firstTriangle];
			}
			const WorldHit& want = expected[i];
			hits += want.t >= 0 ? 1 : 0;
			// A hit on an opaque triangle is found by the any-hit walk too.
			EXPECT_EQ(got.t >= 0, device[i].any) << "ray " << i;
			if(got.t < 0 && want.t < 0)
				continue;
			const bool same_distance = got.t >= 0 && want.t >= 0 && std::fabs(got.t - want.t) <= 1e-4 * want.t;
			if(same_distance && got.object == want.object && got.triangle == want.triangle)
				continue;
			// A ray through an edge shared by two triangles meets both at one distance.
			if(same_distance)
			{
				++shared_edges;
				continue;
			}
			// One grazing a rim may hit on one side and miss on the other.
			if(grazing < num_rays / 10000)
			{
				++grazing;
				std::printf("grazing ray %zu at time %g: device object %lld triangle %lld at %g, world object %lld triangle %lld at %g\n", i,
					rays[i * 8 + 6], (long long)got.object, (long long)got.triangle, got.t, (long long)want.object, (long long)want.triangle, want.t);
				continue;
			}
			++failures;
			ADD_FAILURE() << "ray " << i << " at time " << rays[i * 8 + 6] << ": device hit object " << got.object << " triangle " << got.triangle
				<< " at " << got.t << ", the world object " << want.object << " triangle " << want.triangle << " at " << want.t;
		}
		EXPECT_GT(hits, num_rays / 5) << "too few rays hit to say anything";
		std::printf("%zu of %zu rays hit; %zu through shared edges, %zu grazing\n", hits, num_rays, shared_edges, grazing);
	}
}
