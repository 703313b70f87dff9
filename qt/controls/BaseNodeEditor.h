#pragma once

// The base of every panel that edits one scene node. The hosting panel hands the node over with
// setNode and listens to the three signals. Every edit goes through writeNode, so that a node is
// only written under its scene's lock, marked with dirty flags for the renderer and reported.

#include "sdk/SceneNode.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class BaseNodeEditor : public QWidget
{
	Q_OBJECT
public:
	explicit BaseNodeEditor(QWidget* parent = nullptr) : QWidget(parent) {}

	enum EmitPlace
	{
		EmitAfterUnlock,
		EmitWhileLocked, // the scene mutex is re-entrant, so receivers that lock it do not block
		EmitNever // the editor reports the change itself later (editors fed by spin boxes)
	};

	// The node type under which the hosting panel files the editor.
	virtual int getNodeType() = 0;
	// Shows the node; filling the controls never writes the node back or emits nodeChanged.
	virtual void setNode(Veltra::SceneNodeRef node) = 0;
	// Called before another editor takes this one's place.
	virtual void editorDeactivated() {}
	// The hosting panel's visibility, passed on.
	virtual void editorVisibilityChanged(bool visible) {}

signals:
	void nodeChanged(Veltra::SceneNodeRef node);
	void showNode(Veltra::SceneNodeRef node);
	void nodeAdded(Veltra::SceneNodeRef node);

protected:
	// Only a node of a scene is written: under the scene root's mutex, write() runs and the node
	// gets the dirty flags (added to those not yet taken by the renderer); then nodeChanged is emitted with the node. A null node or one outside
	// a scene is left untouched and nothing is emitted (false). With EmitNever nothing is emitted.
	bool writeNode(const Veltra::SceneNodeRef& node, uint32_t dirty_flags, const std::function<void()>& write,
		EmitPlace emit_place = EmitAfterUnlock);
};
