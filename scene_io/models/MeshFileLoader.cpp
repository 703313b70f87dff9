#include "scene_io/models/MeshFileLoader.h"

#include "scene_io/models/GLTFLoader.h"
#include "scene_io/models/OBJLoader.h"
#include "scene_io/models/PLYLoader.h"
#include "scene_io/models/STLLoader.h"
#include "sdk/Mesh.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"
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


std::vector<std::string> listModelFileReferences(const std::string& path)
{
	const std::string ext = StringUtils::toLowerCase(FileUtils::getExtension(path));
	if(ext == "gltf" || ext == "glb")
		return listGLTFFileReferences(path, ext == "glb");
	if(ext == "obj")
		return listOBJFileReferences(path);
	return std::vector<std::string>();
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


MeshPreviewScene makeMeshPreviewScene(const Reference<Veltra::Mesh>& mesh)
{
	using namespace Veltra;
	MeshPreviewScene scene;
	try
	{
		scene.root = new SceneNodeRoot();
		SceneNodeRoot& root = *scene.root;

		scene.mesh_node = new SceneNodeMesh();
		scene.mesh_node->setName("mesh");
		scene.mesh_node->mesh = mesh;
		root.addNode(scene.mesh_node);

		Reference<SceneNodeRenderSettings> settings = SceneNodeRenderSettings::getDefaults();
		settings->bidirectional.set(false);
		settings->metropolis.set(false);
		root.addNode(settings);

		Reference<SceneNodeTonemapping> tonemapping = new SceneNodeTonemapping();
		tonemapping->tonemap_type = SceneNodeTonemapping::TonemapType_Reinhard;
		tonemapping->pre_scale = 1;
		tonemapping->post_scale = 1;
		tonemapping->burn = 6;
		root.addNode(tonemapping);

		Reference<SceneNodeCamera> camera = new SceneNodeCamera();
		camera->aperture_radius = 0.0001;
		camera->focus_distance = 2;
		camera->exposure_duration = 1.0 / 30;
		camera->autofocus = false;
		camera->forwards[0] = 0; camera->forwards[1] = 1; camera->forwards[2] = 0;
		camera->up[0] = 0; camera->up[1] = 0; camera->up[2] = 1;
		if(camera->keyframes.size() == 0)
			camera->keyframes.push_back(KeyFrame()); // identity orientation
		camera->keyframes[0].pos[0] = 0;
		camera->keyframes[0].pos[1] = -2;
		camera->keyframes[0].pos[2] = 0.1;
		root.addNode(camera);

		Reference<SceneNodeBackgroundSettings> background = new SceneNodeBackgroundSettings();
		Reference<SunSkyMaterial> sun_sky = new SunSkyMaterial();
		sun_sky->sundir[0] = 0.5773502691896258;
		sun_sky->sundir[1] = -0.5773502691896258;
		sun_sky->sundir[2] = 0.5773502691896258;
		sun_sky->model = "captured-simulation";
		background->background_material = sun_sky;
		root.addNode(background);

		Reference<DiffuseMaterial> diffuse = new DiffuseMaterial();
		diffuse->albedo = new ConstantWavelengthDependentParam(new RGBSpectrum(0.7, 0.7, 0.7, 2.2));
		Reference<SceneNodeMaterial> material = new SceneNodeMaterial(diffuse);
		material->setName("mat");
		root.addNode(material);

		Reference<SceneNodeModel> model = new SceneNodeModel();
		model->setName("Object");
		model->geometry = scene.mesh_node;
		model->rotation = new MatrixRotation();
		if(model->keyframes.size() == 0)
			model->keyframes.push_back(KeyFrame()); // at the origin
		model->materials.push_back(material);
		root.addNode(model);

		root.resolvePaths(".");
	}
	catch(VeltraException& e)
	{
		throw Veltra::Exception(e.what());
	}
	return scene;
}
