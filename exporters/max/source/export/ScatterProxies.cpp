/*
 * Turns the placed copies listed by an outside module into models under the scene's root. The
 * first object of the scatter class triggers a one-time bind, which looks up four entry points
 * through the host's module list; exports do nothing unless all four were found. Each pass removes
 * the last pass's models, has the module calculate, reads its records in place and then releases
 * them. The models vector remembers what was added, so that the next pass can remove it.
 */
#include "exporters/max/source/export/ScatterProxies.h"

#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/export/SceneEntries.h"
#include "exporters/max/source/export/SceneObject.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Modules.h"
#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/Objects.h"

#include "sdk/SceneNodeMesh.h"

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace VeltraMax
{

namespace
{

// The scatter module's file name on this platform.
constexpr const char* SCATTER_MODULE = "MultiScatter.so";
// A proxy record: 104 bytes, the transform at 0, node at 56, object at 64, colour at 80.
constexpr size_t RECORD_SIZE = 104;

MaxSDK::Matrix3 recordTransform(const unsigned char* record)
{
	// Twelve packed floats, three to a row: the first three rows are the axes, the last (floats 9
	// to 11) the position.
	float m[12];
	std::memcpy(m, record, sizeof(m));
	return MaxSDK::Matrix3(MaxSDK::Point3(m[0], m[1], m[2]), MaxSDK::Point3(m[3], m[4], m[5]), MaxSDK::Point3(m[6], m[7], m[8]),
		MaxSDK::Point3(m[9], m[10], m[11]));
}

template <class T> T recordField(const unsigned char* record, size_t offset)
{
	T value;
	std::memcpy(&value, record + offset, sizeof(T));
	return value;
}

// A colour component as a byte: the integer part of c x 255 + 0.5.
MaxSDK::DWORD colourByte(float c)
{
	// Clamped so that a component cannot spill into its neighbour when packed: 0.5 gives 128, 1.2
	// gives 255, -1 gives 0.
	const float v = c * 255.f + 0.5f;
	return v <= 0.f ? 0u : v >= 255.f ? 255u : (MaxSDK::DWORD)v;
}

} // namespace

Scatter_Proxies& scatterProxies()
{
	static Scatter_Proxies proxies;
	return proxies;
}

bool Scatter_Proxies::isScatterObject(MaxSDK::INode*, const MaxSDK::Class_ID& id)
{
	if(!(id == SCATTER_CLASS_ID))
		return false;
	if(!initialised)
		bind();
	return true;
}

void Scatter_Proxies::bind()
{
	// Set before the search, so a search that finds nothing is not repeated for later objects.
	initialised = true;
	MaxSDK::DllDir& modules = MaxSDK::GetCOREInterface()->GetDllDir();
	for(int i = 0; i < modules.Count(); ++i)
	{
		const MaxSDK::MCHAR* name = modules[i].GetFileName();
		if(!name || ::strcasecmp(name, SCATTER_MODULE) != 0)
			continue;
		void* handle = modules[i].GetHandle();
		if(!handle)
			break;
		calculateScatterProxy = reinterpret_cast<CalculateProc>(::dlsym(handle, "calculateScatterProxy"));
		freeScatterProxy = reinterpret_cast<FreeProc>(::dlsym(handle, "freeScatterProxy"));
		getScatterProxyCount = reinterpret_cast<CountProc>(::dlsym(handle, "getScatterProxyCount"));
		getScatterProxy = reinterpret_cast<GetProc>(::dlsym(handle, "getScatterProxy"));
		available = calculateScatterProxy && freeScatterProxy && getScatterProxyCount && getScatterProxy;
		break;
	}
}

void Scatter_Proxies::removeProxies(Scene& scene)
{
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	if(!root.isNull())
		for(const Veltra::SceneNodeModelRef& model : models)
		{
			if(!model->geometry.isNull())
				root->removeNode(model->geometry.getPointer());
			root->removeNode(model.getPointer());
		}
	models.clear();
}

void Scatter_Proxies::exportProxies(Scene& scene)
{
	if(!available)
		return;
	removeProxies(scene);
	const MaxSDK::TimeValue t = scene.getTime();
	try
	{
		calculateScatterProxy(t);
	}
	catch(...)
	{
		// The models list is already empty here, so a failed pass shows no stale copies; the
		// module's list is not released.
		return;
	}
	const int count = getScatterProxyCount();
	const unsigned char* records = static_cast<const unsigned char*>(getScatterProxy());
	// A negative count would become a huge size_t, so it reserves nothing; the loop then does not
	// run either.
	models.reserve(count > 0 ? (size_t)count : 0);
	// Source objects to their meshes, for this pass only (a null mesh: the object gives none).
	std::map<MaxSDK::Object*, Veltra::MeshRef> meshes;
	for(int i = 0; records && i < count; ++i)
	{
		// Record 2 starts at byte 208, so its node pointer is read at 264 and its object pointer
		// at 272.
		const unsigned char* record = records + (size_t)i * RECORD_SIZE;
		MaxSDK::INode* node = recordField<MaxSDK::INode*>(record, 56);
		MaxSDK::Object* object = recordField<MaxSDK::Object*>(record, 64);
		if(!object || !object->CanConvertToType(MaxSDK::triObjectClassID))
			continue;
		auto found = meshes.find(object);
		if(found == meshes.end())
		{
			Veltra::MeshRef mesh;
			MaxSDK::Object* converted = object->ConvertToType(t, MaxSDK::triObjectClassID);
			try
			{
				if(MaxSDK::TriObject* tri = dynamic_cast<MaxSDK::TriObject*>(converted))
					mesh = Scene_Object::convertMesh(scene, tri->GetMesh());
			}
			catch(...)
			{
				mesh = Veltra::MeshRef();
			}
			// A conversion may return the object itself, which must not be deleted; a new object
			// is deleted, even after convertMesh threw.
			if(converted && converted != object)
				converted->DeleteThis();
			// Null results are stored too, so an object that failed is not converted again for its
			// other copies.
			found = meshes.emplace(object, mesh).first;
		}
		if(found->second.isNull())
			continue;
		Veltra::SceneNodeModelRef model;
		Veltra::SceneNodeMeshRef mesh_node;
		scene.makeMeshModel(mesh_node, model, found->second, node, i);
		if(model.isNull())
			continue;
		model->materials.clear();
		if(MaxSDK::Mtl* material = node ? node->GetMtl() : nullptr)
			model->materials.push_back(scene.getMaterial(material));
		else
		{
			const MaxSDK::DWORD packed = colourByte(recordField<float>(record, 80)) + 256u * colourByte(recordField<float>(record, 84))
				+ 65536u * colourByte(recordField<float>(record, 88));
			for(const Veltra::SceneNodeMaterialRef& m : scene.getColourMaterials(packed))
				model->materials.push_back(m);
		}
		// A single sample gives a single keyframe; the placement check below reads the model, so
		// the transform comes first.
		scene.setModelTransforms(std::vector<MaxSDK::Matrix3>{ recordTransform(record) }, *model);
		// A copy placed or scaled where the renderer cannot hold it would fail the whole frame:
		// it is left out, named by its source node, and the other copies render.
		if(const std::string problem = placementProblem(*model); !problem.empty())
		{
			VM_LogWindow::print("WARNING: Failed to export copy %d of %s placed by the scatter module: %s", i + 1, node ? node->GetName() : "(no node)",
				problem.c_str());
			if(Reference<Veltra::SceneNodeRoot> root = scene.getRootNode(); !root.isNull())
			{
				// Earlier copies of the same object may use this mesh node; removing it then would
				// take their geometry from the root. This model is not in the list yet, so it does
				// not count itself.
				const bool shared = std::any_of(models.begin(), models.end(), [&](const Veltra::SceneNodeModelRef& m) { return m->geometry == model->geometry; });
				if(!shared && !model->geometry.isNull())
					root->removeNode(model->geometry.getPointer());
				root->removeNode(model.getPointer());
			}
			continue;
		}
		models.push_back(model);
	}
	freeScatterProxy();
}

} // namespace VeltraMax
