/*
 * Declares a sphere that plugs into the Geometry interface as a single element with a single
 * material index, 0. Hits are passed between methods as a HitInfo holding two angles, so a query
 * needs no stored state from the trace that produced it. The constructor fills the public fields
 * and the const queries read them; build must run before getEmbreeScene can return a scene.
 */
#pragma once

#include "render/geometry/Geometry.h"

#include <memory>

class EmbreeUserGeometryScene;

// The analytic sphere: one sub-element whose surface coordinates are the spherical angles
// (phi = atan2(y, x), theta = acos(z / r)) of the point about the centre. Traced by Embree as
// a user primitive in a scene of its own (built by build()).
class RaySphere : public Geometry
{
public:
	RaySphere(const Vec4f& centre, double radius);
	~RaySphere();

	std::string getName() const override { return "RaySphere"; }
	js::AABBox getAABBox() const override { return bounds; }
	js::AABBox getTightAABBoxWS(const TransformPath& path) const override { return bounds; }

	double traceRay(const Ray& ray, HitInfo& hitinfo_out) const override;
	void getAllHits(const Ray& ray, std::vector<DistanceHitInfo>& hitinfos_out) const override;

	Vec2f getUVCoords(const HitInfo& hitinfo, unsigned int texcoord_set) const override;
	Vec2f getUVCoordsAndPartials(const HitInfo& hitinfo, unsigned int texcoord_set, Matrix2f& duv_dalphabeta) const override;
	void getPosAndGeomNormal(const HitInfo& hitinfo, Vec4f& pos_os, float& pos_os_rel_error, Vec4f& N_g_os) const override;
	Vec4f getGeometricNormalAndMatIndex(const HitInfo& hitinfo, unsigned int& mat_index_out) const override;
	unsigned int getNumTexCoordSets() const override { return 1; }
	void getInfoForHit(const HitInfo& hitinfo, Vec4f& N_g_os_out, Vec4f& N_s_os_out, unsigned int& mat_index_out,
		Vec4f& pos_os_out, float& pos_os_rel_error_out, Vec2f& uv0_out) const override;
	// Tangents with respect to phi and theta, in that order, scaled by the radius. Their cross
	// product points outwards when taken as theta then phi.
	void getPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_du_out, Vec4f& dp_dv_out) const override;
	void getIntrinsicCoordsPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_dalpha_out, Vec4f& dp_dbeta_out) const override;
	unsigned int getMaterialIndexForTri(unsigned int sub_elem_index) const override { return 0; }

	void getSubElementSurfaceAreas(const Matrix4f& to_parent, std::vector<float>& surface_areas_out) const override;
	void sampleSubElement(unsigned int sub_elem_index, const Vec2f& samples, Vec4f& pos_out, Vec4f& N_g_out,
		HitInfo& hitinfo_out, unsigned int& mat_index_out, Vec2f& uv0_out) const override;

	bool subdivideAndDisplace(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials,
		const Matrix4f& object_to_camera, double pixel_size, const std::vector<Plane>& camera_clip_planes_os,
		const std::vector<Plane>& section_planes_os, const float* displacement_time, PrintOutput& print_output, bool verbose,
		ShouldCancelCallback& cancel) override { return false; }
	void build(const BuildOptions& options, ShouldCancelCallback& cancel, PrintOutput& print_output, bool verbose,
		Veltra::TaskManager& task_manager) override;
	// Null until build has been called.
	RTCSceneTy* getEmbreeScene() override;

	// Negative because the surface bends away from its outward normal; a radius of 2 gives -0.5.
	float getCurvature(const HitInfo& hitinfo) const override { return -recip_radius; }
	bool isPlanar(Vec4f& normal_out) const override { return false; }

	// This box and the three values after radius are computed once from centre and radius, so
	// changing either field alone leaves them stale.
	js::AABBox bounds;
	Vec4f centre;
	float radius;
	float radius_squared;
	float recip_radius;
	float area; // 4 pi r^2

private:
	// Inverse of hitAt up to centre and radius: turns the angles back into a unit outward normal
	// with w = 0.
	Vec4f normalAt(const HitInfo& hitinfo) const;
	// Expects a point on the sphere, in the same space as centre.
	HitInfo hitAt(const Vec4f& p) const;

	std::unique_ptr<EmbreeUserGeometryScene> embree_scene;
};
