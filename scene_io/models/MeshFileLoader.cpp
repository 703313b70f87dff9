#include "scene_io/models/MeshFileLoader.h"

#include "scene_io/models/GLTFLoader.h"
#include "scene_io/models/OBJLoader.h"
#include "scene_io/models/PLYLoader.h"
#include "scene_io/models/STLLoader.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/VeltraException.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <vector>

void loadMeshFile(const std::string& path, Veltra::Mesh& mesh, float scale)
{
	// Paths keep their '/' separators: this is the separator the file system uses here.
	const std::string ext = StringUtils::toLowerCase(FileUtils::getExtension(path));

	if(ext == "vlmesh")
	{
		try
		{
			Veltra::Mesh::readFromFile(path, mesh);
		}
		catch(Veltra::Exception& e) // the mesh format's own errors and a damaged compressed section
		{
			throw Veltra::Exception("Error while reading mesh '" + path + ": " + e.what());
		}
		return;
	}

	std::vector<ImportedModelMaterial> materials; // not needed here
	if(ext == "obj")
		loadOBJFile(path, mesh, scale, materials);
	else if(ext == "ply")
		loadPLYFile(path, mesh, scale);
	else if(ext == "stl")
		loadSTLFile(path, mesh, scale);
	else if(ext == "gltf")
		loadGLTFFile(path, mesh, scale, materials);
	else if(ext == "glb")
		loadGLBFile(path, mesh, scale, materials);
	else
		throw Veltra::Exception("Unsupported mesh format '" + ext + "'.");
}


namespace
{

void loadMeshFileForSceneGraph(const Veltra::String& path, Veltra::Mesh& mesh, double scale)
{
	loadMeshFile(path.str(), mesh, (float)scale);
}

} // namespace

void installMeshFileLoader()
{
	Veltra::SceneNodeMesh::setMeshFileLoader(loadMeshFileForSceneGraph);
}
