#include "exporters/max/source/SceneRecords.h"

#include "exporters/max/source/VM_Scene_Interface.h"

namespace VeltraMax
{

void Scene_Time::reset()
{
	*this = Scene_Time();
}

void Scene_Time::setFrameTime(MaxSDK::TimeValue t)
{
	frameTime = t;
	shutterOpen = t;
	shutterClose = t;
}

void Scene_Camera::createNodes(VM_Scene_Interface& scene)
{
	camera = new Veltra::SceneNodeCamera();
	nearPlane = new Veltra::SceneNodeSectionPlane();
	farPlane = new Veltra::SceneNodeSectionPlane();
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	root->addNode(camera);
	root->addNode(nearPlane);
	root->addNode(farPlane);
}

void Scene_Camera::releaseNodes()
{
	*this = Scene_Camera();
}

void Scene_Background::releaseNode()
{
	node = Veltra::SceneNodeBackgroundSettingsRef();
	validity.SetEmpty();
}

void Scene_MaterialOverride::set(MaxSDK::Mtl* override_material, const MaxSDK::ExclList* list)
{
	material = override_material;
	include = list && list->TestFlag(MaxSDK::ExclList::NT_INCLUDE);
	listed.clear();
	if(material && list)
		for(int i = 0; i < list->Count(); ++i)
			if(MaxSDK::INode* n = (*list)[i])
				listed.insert(n->GetHandle());
}

MaxSDK::Mtl* Scene_MaterialOverride::materialFor(MaxSDK::INode* node) const
{
	MaxSDK::Mtl* own = node ? node->GetMtl() : nullptr;
	if(!material)
		return own;
	const bool is_listed = node && listed.count(node->GetHandle()) != 0;
	return is_listed == include ? material : own;
}

} // namespace VeltraMax
