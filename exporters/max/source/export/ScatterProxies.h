#pragma once

// Copies placed by the outside scatter module. Its scatter objects export nothing themselves;
// once the host has loaded the module, every scene update asks it for its placed copies and
// exports each as a model with the copy's transform, sharing one mesh per source object.

#include "exporters/max/fakehost/MaxTypes.h"

#include "sdk/SceneNodeModel.h"

#include <vector>

namespace MaxSDK
{
class INode;
}

namespace VeltraMax
{

class Scene;

// The class of the scatter module's objects.
inline const MaxSDK::Class_ID SCATTER_CLASS_ID(0x22C14099, 0x358A09FE);

class Scatter_Proxies
{
public:
	typedef void (*CalculateProc)(int);
	typedef void (*FreeProc)();
	typedef int (*CountProc)();
	typedef void* (*GetProc)();

	// True for an object of the scatter class (binding to the module at the first one).
	bool isScatterObject(MaxSDK::INode* node, const MaxSDK::Class_ID& id);
	// Replaces the last export's proxy models with this pass's.
	void exportProxies(Scene& scene);
	// Removes the last export's models (and their mesh nodes) from the scene's root.
	void removeProxies(Scene& scene);
	// Forgets the models without touching the root (the scene is being cleared).
	void dropProxies(Scene& scene) { models.clear(); }

	CalculateProc calculateScatterProxy = nullptr;
	FreeProc freeScatterProxy = nullptr;
	CountProc getScatterProxyCount = nullptr;
	GetProc getScatterProxy = nullptr;
	bool initialised = false;
	bool available = false;
	std::vector<Veltra::SceneNodeModelRef> models;

private:
	void bind();
};

// The plug-in's one instance, shared by every export scene.
Scatter_Proxies& scatterProxies();

} // namespace VeltraMax
