#pragma once

#include "sdk/SceneNode.h"
#include "sdk/Mesh.h"

namespace Veltra
{

// A piece of geometry that models place in the scene. Its data goes into a .vlmesh file
// beside the scene when the scene is written.
class SceneNodeMesh : public SceneNode
{
public:
	// Fills a mesh from a file; throws Veltra::Exception or VeltraException on failure.
	typedef void (*MeshFileLoader)(const String& path, Mesh& mesh, double scale);

	SceneNodeMesh();
	virtual ~SceneNodeMesh();

	virtual SceneNodeRef clone() override; // Null: mesh nodes are not copied.
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual void onAddedToRoot() override;

	// "mesh_" + digest + ".vlmesh": equal data gives equal names.
	static String getExportFilename(const Mesh& mesh);
	// Where the mesh is exported for a scene written to scene_path.
	static String getExportDirectory(const String& scene_path, const String& scene_dir, const String& mesh_dir);

	// The loader used by the load pass. By default only .vlmesh files are read; the geometry
	// layer installs the loader that knows the model formats.
	static void setMeshFileLoader(MeshFileLoader loader);
	static MeshFileLoader getMeshFileLoader();

	String path; // External mesh path as read.
	MeshRef mesh;
	int32_t max_num_subdivisions;
	int32_t num_smoothings;
	double subdivide_pixel_threshold;
	double subdivide_curvature_threshold;
	double displacement_error_threshold;
	bool view_dependent_subdivision;
	bool subdivision_smoothing;
	bool normal_smoothing;
	double scale;

private:
	String exportPath(const String& scene_path, const String& scene_dir, const String& mesh_dir) const;
};

typedef Reference<SceneNodeMesh> SceneNodeMeshRef;

} // namespace Veltra
