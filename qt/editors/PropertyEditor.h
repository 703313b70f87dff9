#pragma once

#include "qt/controls/BaseNodeEditor.h"
#include "sdk/SceneNode.h"

#include <QList>
#include <QMap>
#include <QWidget>

#include "ui_PropertyEditor.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QMouseEvent;
struct CurrentSceneNodes;

// The attribute panel: shows the editor of one scene node at a time, chosen by the node's type,
// relays the shown editor's change signals, and keeps a browser-like back/forward history of
// the nodes shown (by UID, so that a step onto a node removed meanwhile shows nothing). Its File
// menu saves the shown material to a file. GUI thread only.
class PropertyEditor : public QWidget, public Ui_PropertyEditor
{
	Q_OBJECT
public:
	// embedded: the panel of the embeddable material editor, which has no sphere editor and a
	// scatter editor without its Z offset row.
	explicit PropertyEditor(QWidget* parent = nullptr, bool embedded = false);
	~PropertyEditor() override;

	// For a panel made by a form, which cannot pass the constructor's flag; before init.
	void setEmbedded(bool embedded_) { embedded = embedded_; }
	// Makes and files the node editors; called once, with the main window's record of the open
	// scene, in which node UIDs are looked up.
	void init(CurrentSceneNodes* current_scene_nodes);
	// Files the editor under its node type (replacing an editor filed there before); the panel
	// keeps it as a hidden child.
	void addEditor(BaseNodeEditor* editor);
	// Shows the node's editor (none for a node type without one) without touching the history;
	// for the tone mapping and the render settings, a note naming the panel page that edits them.
	void displayNode(Veltra::SceneNodeRef node);
	// Forgets the history (a scene closed): both buttons disabled.
	void clearHistory();

	// The editor now shown, or null.
	BaseNodeEditor* currentEditor() const { return current_editor; }
	BaseNodeEditor* editorForType(int node_type) const { return editors.value(node_type, nullptr); }
	// The note shown in place of an editor, hidden while none is shown.
	const QLabel* elsewhereNote() const { return elsewhere_note; }
	const QList<Veltra::SceneNodeUID>& getHistory() const { return history; }
	// Index into getHistory(); its size while nothing is shown.
	int historyPosition() const { return history_pos; }
	QAction* saveMaterialAction() const { return save_material_action; }
	QMenuBar* menuBar() const { return menu_bar; }

signals:
	void pickFocusPoint();
	void nodeChanged(Veltra::SceneNodeRef node);
	void nodeAdded(const Veltra::SceneNodeRef& node);
	void selectedNodeChanged(Veltra::SceneNodeRef node);

public slots:
	// Reloads the shown editor when the node is the one it shows.
	void nodeUpdated(const Veltra::SceneNodeRef& node);
	// Adds the node to the history and shows it; a null node empties the panel.
	void showNodeAndAddToHistory(Veltra::SceneNodeRef node);
	void visibilityChanged(bool visible);

private slots:
	// An editor window changed the node with the UID: reloads the shown editor when it shows it,
	// and reports the node.
	void nodeChangedFromShaderTextureEditor(Veltra::SceneNodeUID node_uid);
	void saveMaterialAction_triggered();
	void on_historyBack_clicked();
	void on_historyForward_clicked();

protected:
	// The mouse's Back and Forward buttons step through the history.
	void mousePressEvent(QMouseEvent* event) override;

private:
	// Takes every item out of the content layout, hiding its widget.
	void emptyContentLayout();
	// Takes the shown editor down: it is told, then disconnected.
	void takeDownCurrentEditor();
	void addToHistory(Veltra::SceneNodeUID uid);
	void updateHistoryButtons();
	// The node with the UID in the open scene, or null.
	Veltra::SceneNodeRef findNode(Veltra::SceneNodeUID uid) const;
	bool positionValid() const { return history_pos >= 0 && history_pos < history.size(); }

	bool embedded;
	CurrentSceneNodes* current_scene_nodes;
	QMap<int, BaseNodeEditor*> editors;
	BaseNodeEditor* current_editor;
	QMenuBar* menu_bar;
	QMenu* file_menu;
	QAction* save_material_action;
	QLabel* elsewhere_note; // shown for a node another panel edits
	QList<Veltra::SceneNodeUID> history;
	int history_pos;
};
