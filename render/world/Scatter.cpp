#include "render/world/Scatter.h"

#include "render/world/RenderObject.h"
#include "render/world/World.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/Geometry.h"
#include "render/materials/Material.h"
#include "sdk/SceneNode.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/Matrix4f.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/Timer.h"
#include "core/TransformPath.h"

#include <algorithm>
#include <cmath>

namespace
{

const float TWO_PI_F = 6.2831853f;

Matrix3f mul(const Matrix3f& a, const Matrix3f& b)
{
	Matrix3f r;
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
			r.e[3 * i + j] = a.e[3 * i] * b.e[j] + a.e[3 * i + 1] * b.e[3 + j] + a.e[3 * i + 2] * b.e[6 + j];
	return r;
}

// The object's distribution of sub-elements by world area at time 0 and its inverse total
// area, kept on the object (emitter sampling reads them too). False when the geometry has no
// sub-elements to place points on.
bool ensureAreaDistribution(RenderObject& ob)
{
	if(ob.scatter_distribution)
		return true;
	Matrix4f to_world;
	ob.transform_path.getMatrixAtTime(to_world);
	std::vector<float> areas;
	ob.getGeometry().getSubElementSurfaceAreas(to_world, areas);
	if(areas.empty())
		return false;
	double sum = 0;
	for(float a : areas)
		sum += a;
	ob.inverse_scatter_area = (float)(1.0 / sum);
	ob.scatter_distribution = std::make_unique<Distribution1D>();
	ob.scatter_distribution->build(areas.data(), areas.size());
	return true;
}

// Cell coordinate of a position along one axis; values beyond the int range (far outside any
// sensible box) are clamped so that the conversion stays defined.
inline int32_t cellCoord(float c, float box_min, float recip_cell_size)
{
	const float f = (c - box_min) * recip_cell_size;
	return (int32_t)std::clamp(f, -2.0e9f, 2.0e9f); // towards zero
}

inline uint32_t cellBucket(int32_t x, int32_t y, int32_t z, uint32_t num_buckets)
{
	return (((uint32_t)y * 19349663u) ^ ((uint32_t)z * 83492791u) ^ ((uint32_t)x * 73856093u)) % num_buckets;
}

// Rejects p when a stored point lies closer than r; otherwise stores it in its own cell's
// bucket. Only the cells within r of p are searched.
class SpacingHash
{
public:
	SpacingHash(size_t num_candidates, const js::AABBox& box, float cell_size, float r_)
	:	buckets(2 * num_candidates), box_min(box.min), recip_cell_size(1 / cell_size), r(r_)
	{}

	bool tryInsert(const Vec4f& p)
	{
		const uint32_t n = (uint32_t)buckets.size();
		const int32_t lo[3] = { cellCoord(p.x - r, box_min.x, recip_cell_size), cellCoord(p.y - r, box_min.y, recip_cell_size),
			cellCoord(p.z - r, box_min.z, recip_cell_size) };
		const int32_t hi[3] = { cellCoord(p.x + r, box_min.x, recip_cell_size), cellCoord(p.y + r, box_min.y, recip_cell_size),
			cellCoord(p.z + r, box_min.z, recip_cell_size) };
		const float r2 = r * r;
		for(int32_t z = lo[2]; z <= hi[2]; ++z)
			for(int32_t y = lo[1]; y <= hi[1]; ++y)
				for(int32_t x = lo[0]; x <= hi[0]; ++x)
					for(const Vec4f& q : buckets[cellBucket(x, y, z, n)])
					{
						const Vec4f d = q - p;
						if(dot3(d, d) < r2)
							return false;
					}
		buckets[cellBucket(cellCoord(p.x, box_min.x, recip_cell_size), cellCoord(p.y, box_min.y, recip_cell_size),
			cellCoord(p.z, box_min.z, recip_cell_size), n)].push_back(p);
		return true;
	}

private:
	std::vector<std::vector<Vec4f>> buckets;
	Vec4f box_min;
	float recip_cell_size;
	float r;
};

// The linear part of a copy: the frame [T, U x T, U] about the up vector U, scaled by D (and
// by V along U), then rotated about its up axis by angle.
Matrix3f copyFrame(const Vec4f& U, float D, float V, float angle)
{
	Vec4f T;
	if(std::fabs(U.x) > std::fabs(U.y))
		T = Vec4f(-U.z, 0, U.x, 0) * (1 / std::sqrt(U.x * U.x + U.z * U.z));
	else
		T = Vec4f(0, U.z, -U.y, 0) * (1 / std::sqrt(U.y * U.y + U.z * U.z));
	const Vec4f B = crossProduct(U, T);
	const Vec4f c0 = T * D, c1 = B * D, c2 = U * (D * V);
	const Matrix3f frame(c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z);
	const float c = std::cos(angle), s = std::sin(angle);
	return mul(frame, Matrix3f(c, -s, 0, s, c, 0, 0, 0, 1));
}

} // namespace


ScatterPrototype::ScatterPrototype() : transform(Matrix3f::identity()), weight(1.0) {}
ScatterPrototype::ScatterPrototype(const ScatterPrototype& other) = default;
ScatterPrototype& ScatterPrototype::operator=(const ScatterPrototype& other) = default;
ScatterPrototype::~ScatterPrototype() {}


Scatter::Scatter()
:	density(0), seed(0), view_culling(false), orient_normal(false), scale_std_dev(0), height_std_dev(0), evenness(0), z_offset(0),
	scatterId(-1)
{}


Scatter::~Scatter() {}


void Scatter::scatter(World& world, PrintOutput& print_output, std::vector<Reference<RenderObject>>& objects_out)
{
	// The list may hold other scatters' copies already: the count line counts this one's.
	const size_t num_before = objects_out.size();
	try
	{
		Timer timer;
		// Without prototypes there is nothing to place (and no weight to choose by).
		if(prototypes.empty())
			throw Veltra::Exception("Scatter '" + name + "' has no prototype objects.");

		std::vector<float> weights(prototypes.size());
		for(size_t i = 0; i < prototypes.size(); ++i)
			weights[i] = (float)prototypes[i].weight;
		Distribution1D prototype_dist;
		prototype_dist.build(weights.data(), weights.size());

		if(target_node.nonNull())
		{
			target_object = Reference<RenderObject>();
			for(const RenderObjectRef& ob : world.objects)
				if((uint32_t)ob->uid == target_node->getUID().value())
					target_object = ob; // the last match wins
		}

		// Targets: the target object, or every object once per material with the id.
		std::vector<RenderObject*> targets;
		if(material_ids.empty())
		{
			if(target_object.nonNull())
				targets.push_back(target_object.getPointer());
		}
		else
		{
			for(const RenderObjectRef& ob : world.objects)
				for(size_t m = 0; m < ob->getNumMaterials(); ++m)
					if(ob->getMaterial(m) && ob->getMaterial(m)->uid == material_ids[0])
						targets.push_back(ob.getPointer());
		}

		std::vector<Plane> clip_planes;
		if(view_culling)
			world.getCameraFrustumPlanes(clip_planes);

		// One generator per call, running on across the targets.
		PCG32 rng((uint64_t)(int64_t)seed, 1);

		for(RenderObject* target : targets)
		{
			RenderObject& ob = *target;
			Geometry& geom = ob.getGeometry();
			js::AABBox box;
			if(ob.instance_built)
				box = ob.world_bounds;
			else
				ob.transform_path.transformedBounds(box, geom.getAABBox());

			if(!ensureAreaDistribution(ob))
				continue;

			const float e = (float)evenness;
			const float N_f = std::ceil((float)density / ob.inverse_scatter_area * (3 * e * e + 1));
			const size_t N = N_f > 0 ? (size_t)N_f : 0;
			if(N == 0)
				continue;
			objects_out.reserve(objects_out.size() + N);

			const float cell_size = 1 / std::sqrt(2 * (float)density);
			const float r = std::sqrt(e) * 0.7f / std::sqrt((float)density);
			std::unique_ptr<SpacingHash> spacing;
			if(r > 0)
				spacing = std::make_unique<SpacingHash>(N, box, cell_size, r);

			for(size_t n = 0; n < N; ++n)
			{
				const float u1 = rng.unitRandom();
				const float u2 = rng.unitRandom();
				const float u3 = rng.unitRandom();
				ScatterSurfaceSample s;
				ob.sampleSurfacePointByArea(u3, Vec2f(u1, u2), s);
				const Vec4f p = s.pos;

				if(spacing && !spacing->tryInsert(p))
					continue;

				bool inside = true;
				for(const Plane& plane : clip_planes)
					inside = inside && dot3(plane.normal, p) < plane.d;
				if(!inside)
					continue;

				if(!material_ids.empty())
				{
					const unsigned int mat_index = geom.getMaterialIndexForTri(s.tri_index);
					if(mat_index >= ob.getNumMaterials() || !ob.getMaterial(mat_index) || ob.getMaterial(mat_index)->uid != material_ids[0])
						continue;
				}

				const HitInfo hit(s.tri_index, s.u, s.v);
				if(evaluator.nonNull())
				{
					evaluator->env = ShaderEnv();
					evaluator->env.normal_os = s.N_os;
					evaluator->env.normal_ws = s.N_ws;
					evaluator->env.hit_info = &hit;
					evaluator->env.uv_evaluator = &geom;
				}

				float D = (evaluator.nonNull() && evaluator->evalScaleFunc) ? evaluator->evalScale((int32_t)n) : 1.f;
				float V = 1;
				if(scale_std_dev != 0 || height_std_dev != 0)
				{
					// A pair of independent normal deviates (polar method). e = 0 is refused
					// with e >= 1: it would give 0 * infinity.
					float a, b, e2;
					do
					{
						a = 2 * rng.unitRandom() - 1;
						b = 2 * rng.unitRandom() - 1;
						e2 = a * a + b * b;
					}
					while(e2 >= 1 || e2 == 0);
					const float h = std::sqrt(-2 * std::log(e2) / e2);
					D *= std::max(1 + (float)scale_std_dev * h * a, 0.001f);
					V = std::max(1 + (float)height_std_dev * h * b, 0.001f);
				}

				const Vec4f U = orient_normal ? s.N_ws : Vec4f(0, 0, 1, 0);
				Matrix3f M = copyFrame(U, D, V, TWO_PI_F * rng.unitRandom());

				float prob;
				const ScatterPrototype& proto = prototypes[prototype_dist.sample(rng.unitRandom(), prob)];
				M = mul(M, proto.transform);

				if(evaluator.nonNull() && evaluator->evalCreateFunc && !evaluator->evalCreate((int32_t)n, p))
					continue;

				TransformKeyframe key;
				key.translation = Vec4f(p.x, p.y, p.z + (float)z_offset, 0);
				key.rotation = Quatf(0, 0, 0, 1);
				key.stretch = Matrix4f::identity();
				key.time = 0;
				RenderObjectRef copy = new RenderObject(proto.geometry, &key, 1, M, proto.materials, {}, {}, false);
				copy->uid = (int32_t)(n + 10000);
				copy->owner_scatter_uid = scatterId;
				objects_out.push_back(copy);
			}
		}

		if(evaluator.nonNull())
			evaluator->env = ShaderEnv(); // its hit pointer named a candidate of the loop

		print_output.print("Scatter '" + name + "': Num objects scattered: " + std::to_string(objects_out.size() - num_before) + ", elapsed time: " +
			timer.elapsedStringDecimals(3));
	}
	catch(Veltra::Exception& e)
	{
		if(evaluator.nonNull())
			evaluator->env = ShaderEnv();
		const std::string line = "Error while doing scattering: " + std::string(e.what());
		print_output.print(line);
		conPrint(line);
	}
}
