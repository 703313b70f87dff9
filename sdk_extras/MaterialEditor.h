#pragma once

#include "qt/nodemodel/CurrentSceneNodes.h"
#include "sdk/SceneNode.h"
#include "core/Reference.h"

#include <QWidget>

#include <string>
#include <vector>

#include "ui_MaterialEditor.h"

class MaterialPreviewManager;

// The embeddable material editor: the materials and media of a scene fragment in a tree, a
// preview of the node shown, and the property editor with the desktop program's node editors.
// GUI thread only.
class MaterialEditor : public QWidget, public Ui_MaterialEditor
{
	Q_OBJECT
public:
	MaterialEditor(MaterialPreviewManager* preview_manager, QWidget* parent = nullptr);
	~MaterialEditor() override;

	// Replaces the whole content by the fragment's nodes (a bare sequence of scene elements,
	// UTF-8; relative paths against the current directory). Nodes without a UID, and nodes
	// made in the editor later, get UIDs from 10000 on. False, and no scene held, when the text
	// does not parse or the nodes cannot be finalised; the reason is printed.
	bool loadFragment(const std::string& elements);
	// The nodes as a bare sequence of elements: those of the fragment in its order, then those
	// made in the editor, the material shown at loading last. Empty with no scene.
	std::string writeFragment() const;
	// Closes the editor windows, forgets the UI values and drops the scene.
	void clear();

	Reference<Veltra::SceneNodeRoot> root;
	Veltra::SceneNodeRef currentMaterial;
	CurrentSceneNodes currentSceneNodes;

public slots:
	// A node editor changed the node: its node is rebuilt from the editor's UI value.
	void nodeChanged(Veltra::SceneNodeRef node);
	void onCurrentNodeChanged(Veltra::SceneNodeRef node);

private:
	std::vector<Veltra::SceneNodeRef> fragment_order; // the fragment's nodes as loaded
};
