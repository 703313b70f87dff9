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

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <sys/stat.h>

namespace
{

// Coordinates no scene can hold (the renderer's extent is +-1e15): in a PLY, STL or glTF file,
// whose binary floats a damaged byte turns into such values (or NaN), they are the file's fault,
// and said so here rather than later of the merged geometry.
const float MAX_FILE_COORDINATE = 1e15f;

void checkVertexPositions(const std::string& path, const Veltra::Mesh& mesh)
{
	for(size_t i = 0; i < mesh.vert_positions.size(); ++i)
	{
		const Veltra::Mesh::Vec3f& p = mesh.vert_positions[i];
		for(const float c : { p.x, p.y, p.z })
			if(!(std::fabs(c) <= MAX_FILE_COORDINATE))
				throw Veltra::Exception("Mesh file '" + path + "': vertex " + StringUtils::toString((uint64_t)i) + " lies at (" +
					StringUtils::floatToString(p.x) + ", " + StringUtils::floatToString(p.y) + ", " + StringUtils::floatToString(p.z) +
					"), not within the supported extent (coordinates within +-1e15): the file is damaged.");
	}
}

} // namespace


void loadMeshFile(const std::string& path, Veltra::Mesh& mesh, float scale, Veltra::TaskManager* task_manager)
{
	// Paths keep their '/' separators: this is the separator the file system uses here.
	const std::string ext = StringUtils::toLowerCase(FileUtils::getExtension(path));
	// A device or a pipe (/dev/zero, a FIFO) would be read for ever.
	struct stat st;
	if(::stat(FileUtils::toOSPath(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
		throw Veltra::Exception("Mesh file '" + path + "' is not a regular file (a device, a pipe or a socket).");
	if(ext.empty())
		throw Veltra::Exception("Mesh file '" + path + "' has no extension, so its format is unknown (vlmesh, obj, ply, stl, gltf or glb).");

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
	{
		loadPLYFile(path, mesh, scale, task_manager);
		checkVertexPositions(path, mesh);
	}
	else if(ext == "stl")
	{
		loadSTLFile(path, mesh, scale);
		checkVertexPositions(path, mesh);
	}
	else if(ext == "gltf")
	{
		loadGLTFFile(path, mesh, scale, materials);
		checkVertexPositions(path, mesh);
	}
	else if(ext == "glb")
	{
		loadGLBFile(path, mesh, scale, materials);
		checkVertexPositions(path, mesh);
	}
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


namespace
{

// Adds the mesh node "mesh" (the first node, so that it keeps the first UID).
void addMeshNode(Veltra::SceneNodeRoot& root, MeshPreviewScene& scene, const Reference<Veltra::Mesh>& mesh)
{
	scene.mesh_node = new Veltra::SceneNodeMesh();
	scene.mesh_node->setName("mesh");
	scene.mesh_node->mesh = mesh;
	root.addNode(scene.mesh_node);
}

// Adds the grey diffuse material "mat" and the model "Object" of the mesh at the origin.
void addMeshModel(Veltra::SceneNodeRoot& root, MeshPreviewScene& scene, double grey)
{
	using namespace Veltra;
	Reference<DiffuseMaterial> diffuse = new DiffuseMaterial();
	diffuse->albedo = new ConstantWavelengthDependentParam(new RGBSpectrum(grey, grey, grey, 2.2));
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
}

} // namespace

MeshPreviewScene makeMeshPreviewScene(const Reference<Veltra::Mesh>& mesh)
{
	using namespace Veltra;
	MeshPreviewScene scene;
	try
	{
		scene.root = new SceneNodeRoot();
		SceneNodeRoot& root = *scene.root;
		addMeshNode(root, scene, mesh);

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

		addMeshModel(root, scene, 0.7);

		root.resolvePaths(".");
	}
	catch(VeltraException& e)
	{
		throw Veltra::Exception(e.what());
	}
	return scene;
}


MeshPreviewScene buildMeshScene(const Reference<Veltra::Mesh>& mesh)
{
	using namespace Veltra;
	if(mesh.isNull() || mesh->vert_positions.empty())
		throw Veltra::Exception("The mesh has no vertices.");

	// The bounding sphere of the vertices' box, which the camera frames.
	double lo[3], hi[3];
	for(int c = 0; c < 3; ++c)
	{
		lo[c] = std::numeric_limits<double>::infinity();
		hi[c] = -std::numeric_limits<double>::infinity();
	}
	for(const Mesh::Vec3f& v : mesh->vert_positions)
	{
		const double p[3] = { v.x, v.y, v.z };
		for(int c = 0; c < 3; ++c)
		{
			lo[c] = std::min(lo[c], p[c]);
			hi[c] = std::max(hi[c], p[c]);
		}
	}
	double centre[3], radius_sq = 0;
	for(int c = 0; c < 3; ++c)
	{
		centre[c] = 0.5 * (lo[c] + hi[c]);
		radius_sq += 0.25 * (hi[c] - lo[c]) * (hi[c] - lo[c]);
	}
	if(!std::isfinite(radius_sq))
		throw Veltra::Exception("The mesh has vertices that are not finite.");
	const double radius = std::max(std::sqrt(radius_sq), 1e-6);

	MeshPreviewScene scene;
	try
	{
		scene.root = new SceneNodeRoot();
		SceneNodeRoot& root = *scene.root;
		addMeshNode(root, scene, mesh);
		root.addNode(SceneNodeRenderSettings::getDefaults());

		Reference<SceneNodeTonemapping> tonemapping = new SceneNodeTonemapping();
		tonemapping->tonemap_type = SceneNodeTonemapping::TonemapType_Linear;
		tonemapping->scale = 1;
		root.addNode(tonemapping);

		// Far enough that the sphere fits the narrower half-angle of the view, with a margin.
		Reference<SceneNodeCamera> camera = new SceneNodeCamera();
		const double half_angle = std::atan(0.5 * camera->sensor_width / camera->lens_sensor_dist);
		const double distance = 1.2 * radius / std::sin(half_angle);
		camera->aperture_radius = 0.0001;
		camera->focus_distance = distance;
		camera->autofocus = false;
		camera->forwards[0] = 0; camera->forwards[1] = 1; camera->forwards[2] = 0;
		camera->up[0] = 0; camera->up[1] = 0; camera->up[2] = 1;
		if(camera->keyframes.size() == 0)
			camera->keyframes.push_back(KeyFrame());
		camera->keyframes[0].pos[0] = centre[0];
		camera->keyframes[0].pos[1] = centre[1] - distance;
		camera->keyframes[0].pos[2] = centre[2];
		root.addNode(camera);

		Reference<SceneNodeBackgroundSettings> background = new SceneNodeBackgroundSettings();
		Reference<DiffuseMaterial> sky = new DiffuseMaterial();
		sky->base_emission = new ConstantWavelengthDependentParam(new UniformSpectrum(1.0));
		background->background_material = sky;
		root.addNode(background);

		addMeshModel(root, scene, 0.8);

		root.resolvePaths(".");
	}
	catch(VeltraException& e)
	{
		throw Veltra::Exception(e.what());
	}
	return scene;
}
