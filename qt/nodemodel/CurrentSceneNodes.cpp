/*
 * Fills and empties the record of the open scene, taking the key nodes from the root so that they
 * all belong to the same scene.
 */
#include "qt/nodemodel/CurrentSceneNodes.h"

#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"

CurrentSceneNodes::CurrentSceneNodes()
:	materialMode(false)
{}

CurrentSceneNodes::~CurrentSceneNodes() = default;

void CurrentSceneNodes::setScene(const Reference<Veltra::SceneNodeRoot>& scene_root)
{
	if(scene_root.isNull())
	{
		// Leaves materialMode as it was, unlike the path below, which resets it.
		clear();
		return;
	}
	materialMode = false;
	root = scene_root;
	renderSettings = root->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
	camera = root->getCamera();
	toneMapping = root->getTonemapping();
	// Without this check a scene that has no tone-mapping node would call clone() on a null
	// reference.
	if(toneMapping.nonNull())
		toneMappingCopy = toneMapping->clone().downcast<Veltra::SceneNodeTonemapping>();
}

void CurrentSceneNodes::setNode(const Veltra::SceneNodeRef& node)
{
	editedMaterial = node;
}

void CurrentSceneNodes::clear()
{
	root = Reference<Veltra::SceneNodeRoot>();
	camera = Reference<Veltra::SceneNodeCamera>();
	toneMappingCopy = Reference<Veltra::SceneNodeTonemapping>();
	toneMapping = Reference<Veltra::SceneNodeTonemapping>();
	renderSettings = Reference<Veltra::SceneNodeRenderSettings>();
	editedMaterial = Veltra::SceneNodeRef();
}
