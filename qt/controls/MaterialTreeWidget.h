#pragma once

#include "sdk/SceneNode.h"
#include "core/Reference.h"

#include <QSet>
#include <QTreeWidget>

#include <cstdint>

// One material and, below it, the materials and media it refers to, recursively, with their
// kinds; optionally also an "Unused" group of the scene's materials and media the material does
// not reach, which may be deleted from the scene. The owner sets root, top_node and
// list_unreferenced and calls updateTree after each change.
class MaterialTreeWidget : public QTreeWidget
{
	Q_OBJECT
public:
	explicit MaterialTreeWidget(QWidget* parent = nullptr);
	~MaterialTreeWidget() override;

	// The kind shown in the "Type" column: the material's or medium's kind, else "".
	static QString kindName(const Veltra::SceneNode& node);

	// Whether another node of the scene (a material, a model, the background, ...) refers to
	// the node, so that deleting it would leave a dangling link.
	static bool isUsedInScene(Veltra::SceneNodeRoot& root, const Veltra::SceneNode& node);

	// The action the context menu would offer for the item (null: no menu), owned by the caller.
	QAction* makeDeleteAction(QTreeWidgetItem* item);

	Reference<Veltra::SceneNodeRoot> root;
	Veltra::SceneNodeRef top_node;
	bool list_unreferenced;
	QSet<uint32_t> shown_uids;

	static const uint32_t NO_NODE_UID = 4294967295u;

signals:
	void selectedNodeChanged(Veltra::SceneNodeRef node);

public slots:
	void updateTree();

private slots:
	void onItemActivated(QTreeWidgetItem* item, int column);
	void prepareMenu(QPoint pos);
	void deleteNode();

private:
	void addNode(const Veltra::SceneNodeRef& node, QTreeWidgetItem* parent_item);
	Veltra::SceneNode* nodeOf(const QTreeWidgetItem* item) const;
};
