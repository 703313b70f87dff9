#pragma once

#include "sdk/SceneNode.h"

// The main window's record of the open scene: its root and key nodes, a copy of the
// tone-mapping node, and the material edited when the open document is a material file.
struct CurrentSceneNodes
{
	CurrentSceneNodes();
	~CurrentSceneNodes();
	CurrentSceneNodes(const CurrentSceneNodes&) = delete;
	CurrentSceneNodes& operator=(const CurrentSceneNodes&) = delete;

	// Holds the root and its first camera, tone-mapping and render-settings nodes, and copies
	// the tone-mapping node; clears materialMode. The edited material stays, and so does the
	// copy when the scene has no tone-mapping node. A null root clears the record.
	void setScene(const Reference<Veltra::SceneNodeRoot>& scene_root);
	// Replaces the edited material (null allowed).
	void setNode(const Veltra::SceneNodeRef& node);
	// Drops every reference; materialMode stays.
	void clear();

	// Set while the open document is a single material shown in a preview scene (or, for the
	// main window, while the open scene holds unsaved edits); cleared by setScene.
	bool materialMode;
	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeCamera> camera;
	Reference<Veltra::SceneNodeTonemapping> toneMappingCopy;
	Reference<Veltra::SceneNodeTonemapping> toneMapping;
	Reference<Veltra::SceneNodeRenderSettings> renderSettings;
	Veltra::SceneNodeRef editedMaterial;
};
