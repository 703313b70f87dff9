#include "render/world/RenderObject.h"
#include "render/world/World.h"

#include "render/camera/Camera.h"
#include "render/geometry/RayMesh.h"
#include "render/materials/Material.h"
#include "core/Matrix4f.h"
#include "core/PrintOutput.h"

#include <vector>


namespace
{

bool sectionPlaneApplies(const SectionPlane& plane, int32_t object_uid)
{
	const bool listed = plane.object_uids.count(object_uid) != 0;
	if(plane.selection_mode == 0)
		return listed;
	if(plane.selection_mode == 1)
		return !listed;
	return false;
}

Vec4f linearMul(const Matrix4f& m, const Vec4f& v) { return m.mul(Vec4f(v.x, v.y, v.z, 0)); }

// Transpose of the upper-left 3x3 (w row and column of the identity).
Matrix4f transposed3(const Matrix4f& m)
{
	Matrix4f t = Matrix4f::identity();
	for(int r = 0; r < 3; ++r)
		for(int c = 0; c < 3; ++c)
			t.elem(r, c) = m.elem(c, r);
	return t;
}

// (n, d) moved by a point transform and a normal transform, with d recomputed from the moved
// point d n so that the plane stays the same set of points.
Plane movePlane(const Vec4f& n, float d, const Matrix4f& point_transform, const Matrix4f& normal_transform)
{
	const Vec4f q = point_transform.mul(Vec4f(n.x * d, n.y * d, n.z * d, 1));
	const Vec4f n2 = normalise(linearMul(normal_transform, n));
	Plane out;
	out.normal = n2;
	out.d = dot3(n2, q);
	return out;
}

} // namespace


bool RenderObject::copyForViewDependentSubdivision(Veltra::TaskManager& task_manager, const Camera& camera, double pixel_size,
	PrintOutput& print_output, bool verbose, const std::vector<SectionPlane>& section_planes, float* displacement_time,
	ShouldCancelCallback& cancel)
{
	Matrix4f object_to_world, world_to_object;
	transform_path.getMatrixAtTime(object_to_world);
	transform_path.getInverseMatrixAtTime(world_to_object);
	const Matrix4f camera_to_world = camera.cameraToWorld(0);
	Matrix4f world_to_camera;
	if(!camera_to_world.getInverseForAffine3Matrix(world_to_camera))
		world_to_camera = Matrix4f::identity();
	const Matrix4f object_to_camera = world_to_camera * object_to_world;

	// Camera planes: camera space -> world -> object space. Normals go by inverse transposes: the
	// camera's linear part, then the object's world-to-object part, whose inverse transpose is
	// the transpose of the object-to-world part.
	Matrix4f camera_normal_matrix;
	if(!camera_to_world.getUpperLeftInverseTranspose(camera_normal_matrix))
		camera_normal_matrix = Matrix4f::identity();
	const Matrix4f camera_to_object = world_to_object * camera_to_world;
	const Matrix4f camera_normal_to_object = transposed3(object_to_world) * camera_normal_matrix;
	std::vector<Plane> camera_planes_os;
	for(const Plane& p : camera.getClippingPlanes())
		camera_planes_os.push_back(movePlane(p.normal, p.d, camera_to_object, camera_normal_to_object));

	std::vector<Plane> section_planes_os;
	for(const SectionPlane& sp : section_planes)
		if(sectionPlaneApplies(sp, uid))
		{
			const Vec4f q = world_to_object.mul(Vec4f(sp.normal.x * sp.offset, sp.normal.y * sp.offset, sp.normal.z * sp.offset, 1));
			Vec4f n;
			transform_path.worldToObjectNormal(n, Vec4f(sp.normal.x, sp.normal.y, sp.normal.z, 0), 0);
			n = normalise(Vec4f(n.x, n.y, n.z, 0));
			Plane out;
			out.normal = n;
			out.d = dot3(n, q);
			section_planes_os.push_back(out);
		}

	// A mesh whose subdivision depends on the view cannot be shared: every object but the last
	// to be prepared takes a copy, all before the shared mesh is subdivided.
	if(geometry->geometry_type == Geometry::GeometryType_RayMesh)
	{
		RayMesh& mesh = static_cast<RayMesh&>(*geometry);
		if(mesh.view_dependent_subdivision && mesh.max_num_subdivisions > 0 && mesh.object_usage_count > 1)
		{
			print_output.print("Warning: copying mesh '" + mesh.name + "' due to instancing with view-dependent subdivision enabled.");
			Reference<RayMesh> copy = mesh.clone();
			copy->object_usage_count++;
			mesh.object_usage_count--;
			geometry = copy;
		}
	}

	std::vector<const Material*> mats(num_materials);
	for(size_t i = 0; i < num_materials; ++i)
		mats[i] = materials[i].getPointer();

	const bool needs_clip = geometry->subdivideAndDisplace(task_manager, mats, object_to_camera, pixel_size, camera_planes_os,
		section_planes_os, displacement_time, print_output, verbose, cancel);
	if(!needs_clip)
		return true;
	if(geometry->geometry_type != Geometry::GeometryType_RayMesh)
		return true; // only meshes are clipped

	Reference<RayMesh> clipped = static_cast<RayMesh&>(*geometry).clipToPlanes(section_planes_os);
	clipped->object_usage_count++;
	// This object no longer uses the unclipped mesh.
	geometry->object_usage_count--;
	geometry = clipped;
	return !clipped->triangles.empty();
}
