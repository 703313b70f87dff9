/*
 * Wraps a triangle mesh in an Embree scene of its own. The constructor only records the options;
 * build creates the scene and geometry, commits them, checks Embree's error state and then reads
 * the bounds. The same helper makes the geometry for this scene and the extra one handed to a
 * world scene, so both have the same buffers and filters.
 */
#include "render/geometry/EmbreeAccel.h"

#include "render/geometry/RayMesh.h"
#include "core/Exception.h"
#include "core/StringUtils.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <new>

EmbreeAccel::EmbreeAccel(const RayMesh* mesh_, const BuildOptions& options)
:	bounds(js::AABBox::emptyAABBox()),
	mesh(mesh_),
	device(options.embree_device),
	geometry(nullptr),
	scene(nullptr),
	intersect_filter(options.intersect_filter),
	occluded_filter(options.occluded_filter),
	fast_build(options.fast_build),
	filters_installed(false)
{}


// Either handle may be null, when build never ran or failed part of the way.
EmbreeAccel::~EmbreeAccel()
{
	if(geometry)
		rtcReleaseGeometry(geometry);
	if(scene)
		rtcReleaseScene(scene);
}


// An empty material list counts as opaque, so no filters are installed for it.
bool EmbreeAccel::hasTransparentMaterial() const
{
	const std::vector<bool>& opaque = mesh->opaque_by_material;
	return std::find(opaque.begin(), opaque.end(), false) != opaque.end();
}


RTCGeometryTy* EmbreeAccel::newTriangleGeometry() const
{
	RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
	if(!g)
		return nullptr;
	// Shared in place: Embree reads the first 12 bytes of each 24-byte vertex and the first
	// three indices of each 32-byte triangle.
	rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, mesh->vertices.data(), 0,
		sizeof(RayMeshVertex), mesh->vertices.size());
	rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, mesh->triangles.data(), 0,
		sizeof(RayMeshTriangle), mesh->triangles.size());
	// An opaque mesh gets no filters, which spares Embree a callback for each candidate hit.
	if(hasTransparentMaterial())
	{
		rtcSetGeometryIntersectFilterFunction(g, intersect_filter);
		rtcSetGeometryOccludedFilterFunction(g, occluded_filter);
	}
	return g;
}


RTCGeometryTy* EmbreeAccel::newWorldGeometry() const
{
	return scene ? newTriangleGeometry() : nullptr;
}


void EmbreeAccel::build(PrintOutput& print_output, ShouldCancelCallback& cancel, bool verbose, Veltra::TaskManager& task_manager)
{
	if(!device)
		throw Veltra::Exception("embree_device was null.");

	rtcGetDeviceError(device); // start from a clear error state (errors are kept per thread)
	scene = rtcNewScene(device);
	geometry = newTriangleGeometry();
	// Whichever object was created stays in its member, so the destructor still releases it after
	// this throw.
	if(!scene || !geometry)
		throw Veltra::Exception("Embree could not create the scene (error code " + StringUtils::toString((int32_t)rtcGetDeviceError(device)) + ").");
	filters_installed = hasTransparentMaterial();
	// Embree needs the geometry committed before the scene; the scene's commit is what builds the
	// hierarchy. Attaching gives the scene its own reference, so the one in the member still has
	// to be released.
	rtcCommitGeometry(geometry);
	rtcAttachGeometry(scene, geometry); // geometry 0: Embree's primitive id is the triangle index
	rtcSetSceneBuildQuality(scene, fast_build ? RTC_BUILD_QUALITY_LOW : RTC_BUILD_QUALITY_HIGH);
	rtcCommitScene(scene);

	// A failed build leaves an unusable scene: report it instead of rendering nothing.
	const RTCError error = rtcGetDeviceError(device);
	if(error != RTC_ERROR_NONE)
	{
		if(error == RTC_ERROR_OUT_OF_MEMORY)
			throw std::bad_alloc();
		throw Veltra::Exception("Embree failed to build the scene (error code " + StringUtils::toString((int32_t)error) + ").");
	}

	RTCBounds b;
	// The bounds can only be read from a committed scene, so this comes after the error check.
	rtcGetSceneBounds(scene, &b);
	bounds = js::AABBox(Vec4f(b.lower_x, b.lower_y, b.lower_z, 1), Vec4f(b.upper_x, b.upper_y, b.upper_z, 1));
}
