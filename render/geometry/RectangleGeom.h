#pragma once

#include "render/geometry/Geometry.h"

#include <memory>

class EmbreeUserGeometryScene;

// A flat rectangle in the z = 0 plane of its object space from (0, 0) to (width, height), facing
// +z. Its surface coordinates are (x / width, y / height). Traced by Embree as a user primitive
// in a scene of its own (built by build()): the receiver quad of the world build.
class RectangleGeom : public Geometry
{
public:
	RectangleGeom(float width, float height);
	~RectangleGeom();

	Vec2f getUVCoords(const HitInfo& hitinfo, unsigned int texcoord_set) const override;
	Vec2f getUVCoordsAndPartials(const HitInfo& hitinfo, unsigned int texcoord_set, Matrix2f& duv_dalphabeta) const override;
	void getPosAndGeomNormal(const HitInfo& hitinfo, Vec4f& pos_os, float& pos_os_rel_error, Vec4f& N_g_os) const override;
	std::string getName() const override { return "RectangleGeom"; }
	js::AABBox getAABBox() const override { return bounds; }
	js::AABBox getTightAABBoxWS(const TransformPath&) const override { return bounds; }
	double traceRay(const Ray& ray, HitInfo& hitinfo_out) const override;
	void getAllHits(const Ray& ray, std::vector<DistanceHitInfo>& hitinfos_out) const override;
	Vec4f getGeometricNormalAndMatIndex(const HitInfo& hitinfo, unsigned int& mat_index_out) const override;
	unsigned int getNumTexCoordSets() const override { return 1; }
	void getInfoForHit(const HitInfo& hitinfo, Vec4f& N_g_os_out, Vec4f& N_s_os_out, unsigned int& mat_index_out,
		Vec4f& pos_os_out, float& pos_os_rel_error_out, Vec2f& uv0_out) const override;
	void getPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_du_out, Vec4f& dp_dv_out) const override;
	void getIntrinsicCoordsPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_dalpha_out, Vec4f& dp_dbeta_out) const override;
	unsigned int getMaterialIndexForTri(unsigned int) const override { return 0; }
	void getSubElementSurfaceAreas(const Matrix4f& to_parent, std::vector<float>& surface_areas_out) const override;
	void sampleSubElement(unsigned int, const Vec2f&, Vec4f&, Vec4f&, HitInfo&, unsigned int&, Vec2f&) const override {}
	void sampleSurface(const Vec2f&, GeomSampleResults&) const override {}
	bool subdivideAndDisplace(Veltra::TaskManager&, const std::vector<const Material*>&, const Matrix4f&, double,
		const std::vector<Plane>&, const std::vector<Plane>&, const float*, PrintOutput&, bool, ShouldCancelCallback&) override { return false; }
	void build(const BuildOptions& options, ShouldCancelCallback&, PrintOutput&, bool, Veltra::TaskManager&) override;
	RTCSceneTy* getEmbreeScene() override;
	float getCurvature(const HitInfo&) const override { return 0; }
	bool isPlanar(Vec4f&) const override { return true; }

	js::AABBox bounds;
	float width;
	float height;

private:
	// The plane hit inside the rectangle with t >= min_t (and t <= max_t when bounded).
	bool hit(const Ray& ray, bool bounded, HitInfo& hitinfo_out, float& t_out) const;

	std::unique_ptr<EmbreeUserGeometryScene> embree_scene;
};
