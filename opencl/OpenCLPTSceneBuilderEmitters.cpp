/*
 * Turns the world's emitters into flat tables from which a light is drawn in two steps: an object
 * by power, then a position in that object's triangle order by weight. Both steps use cumulative
 * 32-bit fixed-point values. Main and high-quality sets have their own records and triangle tables
 * but share lightRefs and lightObjectCDF, which only the main pass writes. Records,
 * objectOfRecord, meshOfObject and mesh build results must be filled beforehand. The environment's
 * class is reduced to flags, and merged-object sources are reordered to match the mesh's triangle
 * order.
 */
#include "opencl/OpenCLPTSceneBuilder.h"

#include "graphics/ImageMapHalf.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/MapEnvEmitter.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/SkyLight.h"
#include "render/camera/SkyModel2.h"
#include "render/camera/SunSkyMapSumEnvEmitter.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/RayMesh.h"
#include "render/world/World.h"
#include "core/Exception.h"

#include <algorithm>
#include <cmath>


namespace
{

// floor(p x 0xFFFFFFFF) for p in [0, 1], clamped.
uint32_t fixedPoint(double p)
{
	const double scaled = std::floor(std::min(std::max(p, 0.0), 1.0) * 4294967295.0);
	return scaled >= 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)scaled;
}

} // namespace


EnvEmitterFlags classifyEnvEmitter(const EnvEmitter* emitter)
{
	// Order: present, sunSky, map, isotropic, sunSkyMapSum, mapIsFloat32. The last stays 1 even
	// when there is no map.
	EnvEmitterFlags flags{ 0, 0, 0, 0, 0, 1 };
	if(!emitter)
		return flags;
	flags.present = 1;

	const Map2D* map = nullptr;
	if(dynamic_cast<const SkyLight*>(emitter) || dynamic_cast<const SkyModel2*>(emitter))
	{
		flags.sunSky = 1;
		return flags;
	}
	else if(const MapEnvEmitter* m = dynamic_cast<const MapEnvEmitter*>(emitter))
	{
		flags.map = 1;
		map = m->texture.map.getPointer();
	}
	else if(dynamic_cast<const IsotropicEnvEmitter*>(emitter))
	{
		flags.isotropic = 1;
		return flags;
	}
	else if(const SunSkyMapSumEnvEmitter* sum = dynamic_cast<const SunSkyMapSumEnvEmitter*>(emitter))
	{
		flags.sunSkyMapSum = 1;
		// When the other part is no MapEnvEmitter, map stays null and mapIsFloat32 keeps its 1.
		if(const MapEnvEmitter* m2 = dynamic_cast<const MapEnvEmitter*>(sum->other.getPointer()))
			map = m2->texture.map.getPointer();
	}
	else
		throw Veltra::Exception("Invalid Env emitter type.");

	if(map && dynamic_cast<const ImageMapHalf*>(map))
		flags.mapIsFloat32 = 0;
	return flags;
}


void OpenCLPTSceneBuilder::recordEnvironmentKinds()
{
	envEmitterFlags = classifyEnvEmitter(world ? world->background_emitter.getPointer() : nullptr);
	auxChannelSwitch = settings && settings->anyAuxChannelEnabled();
	lightingChannelSwitch = settings && settings->anyLightingChannelEnabled();
}


void OpenCLPTSceneBuilder::buildEmitterTables(bool high_quality)
{
	AlignedVector<GPUMeshObject, 16>& records = high_quality ? hqMeshObjects : meshObjects;
	AlignedVector<uint32_t, 16>& cdf_out = high_quality ? hqEmitterTriangleCDF : emitterTriangleCDF;
	const std::map<const RayMesh*, Reference<OpenCLPTMeshBuildResults>>& results = high_quality ? hqMeshBuildResults : meshBuildResults;

	// The high-quality pass keeps these two tables, so an index in lightRefs must mean the same
	// object in both record sets.
	if(!high_quality)
	{
		lightRefs.clear();
		lightObjectCDF.clear();
	}

	struct Emitting
	{
		size_t record;
		double power;
		const Distribution1D* distribution;
		const OpenCLPTMeshBuildResults* positions;
	};
	std::vector<Emitting> emitting;
	uint64_t sum = 0;
	double total = 0;
	for(size_t i = 0; i < records.size(); ++i)
	{
		GPUMeshObject& rec = records[i];
		rec.firstEmitterTriangle = rec.endEmitterTriangle = 0;
		rec.emitterProbability = 0;
		const RenderObject* ob = i < objectOfRecord.size() ? objectOfRecord[i] : nullptr;
		const RenderObject::EmitterInfo* info = ob ? ob->getEmitterInfo().getPointer() : nullptr;
		if(!info || !info->light_distribution)
			continue;
		const double power = info->total_sampling_weight;
		// Written as a negation so that a NaN power is skipped as well.
		if(!(power > 0))
			continue;
		const auto found = results.find(meshOfObject[i]);
		if(found == results.end())
			throw Veltra::Exception("Couldn't find mesh build results");
		const size_t n = found->second->numPositions();
		// Ranges are half-open and lie end to end: two emitters of two positions each get [0, 2)
		// and [2, 4).
		rec.firstEmitterTriangle = (uint32_t)sum;
		rec.endEmitterTriangle = (uint32_t)(sum + n);
		sum += n;
		total += power;
		emitting.push_back(Emitting{ i, power, info->light_distribution.get(), found->second.getPointer() });
		if(!high_quality)
			lightRefs.push_back((uint32_t)i);
	}

	cdf_out.resizeNoCopy(sum);
	if(!high_quality)
		lightObjectCDF.resize(emitting.size());

	// A second pass is needed because shares can be formed only once the total power is known.
	double running_power = 0;
	for(size_t k = 0; k < emitting.size(); ++k)
	{
		const Emitting& e = emitting[k];
		GPUMeshObject& rec = records[e.record];
		const AlignedVector<float>& tri_cdf = e.distribution->cdf;
		const size_t n = e.positions->numPositions();
		double s = 0;
		for(size_t j = 0; j < n; ++j)
		{
			// The mass of triangle t is the difference of its neighbouring CDF entries. Weights 1
			// and 3 in mesh order give running sums 0.25 and 1.
			const uint32_t t = e.positions->triangleIndices[j];
			// Copies made by spatial splits carry no mass: the triangle is drawn at its first position.
			if(e.positions->firstOccurrence[j] && (size_t)t + 1 < tri_cdf.size())
				s += (double)tri_cdf[t + 1] - (double)tri_cdf[t];
			cdf_out[rec.firstEmitterTriangle + j] = fixedPoint(s);
		}
		// Forces the last entry to full scale, so that rounding in the sum leaves no gap above it.
		if(n > 0)
			cdf_out[rec.endEmitterTriangle - 1] = 0xFFFFFFFFu;
		rec.emitterProbability = (float)(e.power / total);
		if(!high_quality)
		{
			running_power += e.power;
			// Powers 1 and 3 give 1073741823 here, then full scale.
			lightObjectCDF[k] = fixedPoint(running_power / total);
		}
	}
	if(!high_quality && !lightObjectCDF.empty())
		lightObjectCDF.back() = 0xFFFFFFFFu;
}


void OpenCLPTSceneBuilder::buildMergedTriangleData(bool high_quality)
{
	const RenderObject* merged = world ? world->merged_object : nullptr;
	// The static_cast below relies on this type check.
	if(!merged || merged->getGeometry().geometry_type != Geometry::GeometryType_RayMesh)
		return;
	const std::map<const RayMesh*, Reference<OpenCLPTMeshBuildResults>>& results = high_quality ? hqMeshBuildResults : meshBuildResults;
	const auto found = results.find(static_cast<const RayMesh*>(&merged->getGeometry()));
	if(found == results.end())
		return;

	const std::vector<MergedTriangleSource>& sources = world->merged_triangle_sources;
	const AlignedVector<uint32_t, 16>& order = found->second->triangleIndices;
	AlignedVector<MergedTriangleSource, 16>& out = high_quality ? hqMergedTriangleData : mergedTriangleData;
	// One entry for each position, so a triangle copied by a spatial split has its source
	// repeated.
	out.resizeNoCopy(order.size());
	for(size_t j = 0; j < order.size(); ++j)
	{
		if(order[j] >= sources.size())
			throw Veltra::Exception("The merged object's triangle table is shorter than its mesh.");
		out[j] = sources[order[j]];
	}
}
