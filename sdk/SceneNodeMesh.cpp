/*
 * Holds mesh data with its subdivision settings, loads the data from a file and exports it under a
 * name made from a hash of its contents. The load pass turns path into a mesh and shares one mesh
 * between nodes through the context's cache; writing then exports the data that is present and
 * names the exported file in the XML. Path collection uses the same exportPath as writing, so both
 * give the same file for unchanged data. The file loader is one process-wide setting, so it has to
 * be installed before the load pass that needs it.
 */
#include "sdk/SceneNodeMesh.h"

#include "sdk/OStream.h"
#include "sdk/PathMapping.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <xxhash.h>

#include <atomic>
#include <new>

namespace Veltra
{

namespace
{

void loadVlmeshOnly(const String& path, Mesh& mesh, double scale)
{
	const std::string ext = FileUtils::getExtension(path.str());
	// The extension is checked before the file is opened, so "model.obj" is reported as an
	// unsupported format even when there is no such file.
	if(!FileUtils::hasExtension(path.str(), "vlmesh"))
		throw Veltra::Exception("Unsupported mesh format '" + ext + "'.");
	try
	{
		Mesh::readFromFile(path, mesh);
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Error while reading mesh '" + path.str() + "': " + e.what());
	}
}

// Atomic, so one thread can install a loader while another reads the pointer. It starts with the
// default and setMeshFileLoader never stores null, so callers can use it without a check.
std::atomic<SceneNodeMesh::MeshFileLoader> mesh_file_loader(loadVlmeshOnly);

// Streams data into one XXH64 digest and owns the library's state object, which the destructor
// frees.
class HashState
{
public:
	HashState() : state(XXH64_createState()) { if(!state) throw std::bad_alloc(); XXH64_reset(state, 0); }
	~HashState() { XXH64_freeState(state); }
	void add(const void* data, size_t n) { if(n > 0) XXH64_update(state, data, n); }
	void addCount(uint64_t n) { add(&n, sizeof(n)); }
	// Hashes the elements as raw memory, so T must have no pointers or padding, whose bytes could
	// differ between equal meshes.
	template <class T>
	void addArray(const Vector<T>& v) { addCount(v.size()); add(v.data(), v.size() * sizeof(T)); }
	uint64_t digest() const { return XXH64_digest(state); }
private:
	XXH64_state_t* state;
};

} // namespace


SceneNodeMesh::SceneNodeMesh()
	: SceneNode(SceneNodeType_Mesh),
	max_num_subdivisions(0), num_smoothings(2), subdivide_pixel_threshold(4.0), subdivide_curvature_threshold(0),
	displacement_error_threshold(0), view_dependent_subdivision(true), subdivision_smoothing(true), normal_smoothing(false),
	scale(1.0)
{
	name = "Mesh";
}


SceneNodeMesh::~SceneNodeMesh() {}


SceneNodeRef SceneNodeMesh::clone()
{
	return SceneNodeRef();
}


String SceneNodeMesh::getExportFilename(const Mesh& mesh)
{
	// Counts and name lengths go in too, so data split differently across the arrays
	// (or across names) cannot give the same digest.
	HashState h;
	// The hashed fields and their order decide the file name; after a change here, files already
	// exported no longer match and the data is exported again.
	h.add(&mesh.num_uv_mappings, 4);
	h.addCount(mesh.used_materials.size());
	for(const String& name : mesh.used_materials)
	{
		// Without the length, the names {"ab", "c"} and {"a", "bc"} would both feed in "abc"; with
		// it the input is 2 ab 1 c against 1 a 2 bc.
		h.addCount(name.size());
		h.add(name.data(), name.size());
	}
	h.addArray(mesh.vert_positions);
	h.addArray(mesh.vert_normals);
	h.add(&mesh.uv_layout, 4);
	h.addArray(mesh.uv_pairs);
	h.addArray(mesh.triangles);
	h.addArray(mesh.quads);
	return "mesh_" + StringUtils::uint64ToDecimal(h.digest()) + ".vlmesh";
}


String SceneNodeMesh::getExportDirectory(const String& scene_path, const String& scene_dir, const String& mesh_dir)
{
	if(!mesh_dir.empty())
		return mesh_dir;
	return XMLWriteUtils::exportDirBesideScene(scene_path, scene_dir, "_meshes");
}


String SceneNodeMesh::exportPath(const String& scene_path, const String& scene_dir, const String& mesh_dir) const
{
	// Reads *mesh, so callers check for a null mesh first.
	return FileUtils::join(getExportDirectory(scene_path, scene_dir, mesh_dir).str(), getExportFilename(*mesh).str());
}


void SceneNodeMesh::setMeshFileLoader(MeshFileLoader loader)
{
	mesh_file_loader = loader ? loader : loadVlmeshOnly;
}


SceneNodeMesh::MeshFileLoader SceneNodeMesh::getMeshFileLoader()
{
	return mesh_file_loader;
}


void SceneNodeMesh::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "mesh");
	writeUIDAndName(stream, depth + 1);

	// Each setting is left out while it holds the value a reader assumes when it is missing.
	if(!normal_smoothing)
		XMLWriteUtils::writeBool(stream, depth + 1, "normal_smoothing", normal_smoothing);
	if(max_num_subdivisions != 0)
		XMLWriteUtils::writeInt(stream, depth + 1, "max_num_subdivisions", max_num_subdivisions);
	if(num_smoothings != 2)
		XMLWriteUtils::writeInt(stream, depth + 1, "num_smoothings", num_smoothings);
	// A new node holds 4 here while the value left out is 0, so the element is written even for
	// untouched settings. The same goes for view_dependent_subdivision, which starts as true and
	// is left out when false.
	if(subdivide_pixel_threshold != 0)
		XMLWriteUtils::writeDouble(stream, depth + 1, "subdivide_pixel_threshold", subdivide_pixel_threshold);
	if(!subdivision_smoothing)
		XMLWriteUtils::writeBool(stream, depth + 1, "subdivision_smoothing", subdivision_smoothing);
	if(subdivide_curvature_threshold != 0)
		XMLWriteUtils::writeDouble(stream, depth + 1, "subdivide_curvature_threshold", subdivide_curvature_threshold);
	if(view_dependent_subdivision)
		XMLWriteUtils::writeBool(stream, depth + 1, "view_dependent_subdivision", view_dependent_subdivision);
	if(displacement_error_threshold != 0)
		XMLWriteUtils::writeDouble(stream, depth + 1, "displacement_error_threshold", displacement_error_threshold);
	if(scale != 1.0)
		XMLWriteUtils::writeDouble(stream, depth + 1, "scale", scale);

	String written_path = path; // A node without data (not loaded) keeps naming its file.
	if(mesh.nonNull())
	{
		written_path = exportPath(context.scene_path, context.scene_dir, context.mesh_dir);
		// The export may run after this call returns, so the lambda holds its own counted
		// reference to the mesh and its own copy of the path.
		runOrDeferExport(context, [data = mesh, export_path = written_path]() {
			try
			{
				const std::string parent = FileUtils::getDirectory(export_path.str());
				if(!parent.empty() && !FileUtils::fileExists(parent))
					FileUtils::createDir(parent);
			}
			catch(FileUtils::FileUtilsExcep& e)
			{
				throw VeltraException(e.what());
			}
			// The name is a digest of the data, so an existing file already holds it.
			if(!FileUtils::fileExists(export_path.str()))
				Mesh::writeToFile(export_path, *data, true);
		});
	}

	XMLElementScope external(stream, depth + 1, "external");
	XMLWriteUtils::writePath(stream, depth + 2, written_path, context);
}


void SceneNodeMesh::visit(SceneNodeVisitContext& context)
{
	switch(context.kind)
	{
	case SceneNodeVisitContext::Kind_CollectPaths:
		// Without data there is nothing to hash, so the stored path is the only one to report.
		if(context.use_stored_paths || mesh.isNull())
			context.dependency_paths.push_back(path);
		else
			context.dependency_paths.push_back(exportPath(context.scene_path, context.scene_dir, context.mesh_dir));
		break;
	case SceneNodeVisitContext::Kind_RewritePaths:
		path = PathMapping::getNewPath(context.path_mapping, path);
		break;
	case SceneNodeVisitContext::Kind_LoadData:
		if(mesh.isNull())
		{
			const String full_path = FileUtils::join(context.scene_dir.str(), path.str());
			// The scale is part of the cache key: two nodes with the same file but scales 1 and 2
			// get separate meshes.
			MeshRef cached = context.findCachedMesh(full_path, scale);
			if(cached.isNull())
			{
				// Loaded into a mesh of its own and kept only when complete: a failed load
				// leaves the node without data, so a later pass tries again.
				MeshRef loaded = new Mesh();
				try
				{
					getMeshFileLoader()(full_path, *loaded, scale);
				}
				catch(Veltra::Exception& e)
				{
					throw VeltraException(e.what());
				}
				context.insertCachedMesh(full_path, scale, loaded);
				cached = loaded;
			}
			mesh = cached;
		}
		// A cached mesh is shared, so the node that reaches it first validates it and the others
		// find it done.
		if(!mesh->done)
			mesh->validate();
		break;
	case SceneNodeVisitContext::Kind_UIDOffset:
		applyUIDOffset(context);
		break;
	default:
		break;
	}
}


// Validates data that was assigned in code and did not go through the load pass.
void SceneNodeMesh::onAddedToRoot()
{
	if(mesh.nonNull() && !mesh->done)
		mesh->validate();
}

} // namespace Veltra
