#pragma once

#include "sdk/SceneNode.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <map>

class QMimeData;

// A flat item model listing every node of a scene, one row per node in ascending UID order,
// with the columns name, type name and type number. Each index carries its node's UID as
// internal id; nodes are looked up in the root on every access, so the model never holds a
// node between calls. The model follows only its own removals and the additions it is told of.
class SceneGraphModel : public QAbstractItemModel
{
	Q_OBJECT
public:
	explicit SceneGraphModel(const Reference<Veltra::SceneNodeRoot>& root);

	QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
	QModelIndex parent(const QModelIndex& child) const override;
	int rowCount(const QModelIndex& parent = QModelIndex()) const override;
	int columnCount(const QModelIndex& parent = QModelIndex()) const override;
	QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
	QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
	Qt::ItemFlags flags(const QModelIndex& index) const override;
	// Removes the one node of the row from the scene, whatever the count.
	bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
	QStringList mimeTypes() const override;
	// "veltra/scenenodeuid": the 4-byte UID of the first index (machine order); the text is
	// that index's display value.
	QMimeData* mimeData(const QModelIndexList& indexes) const override;

	// Lists a node the caller has just added to the scene (the rows are rebuilt under a reset);
	// a node the root does not hold changes nothing.
	void nodeAdded(const Veltra::SceneNodeRef& node);

	// Row k lists the node of the k-th smallest UID of the root's UID table.
	void rebuildRows();

	// The UID an index of this model stands for.
	static Veltra::SceneNodeUID uidOf(const QModelIndex& index) { return Veltra::SceneNodeUID((uint32_t)index.internalId()); }

	Reference<Veltra::SceneNodeRoot> root;
	std::map<int, Veltra::SceneNodeUID> rows;

private:
	std::map<int, Veltra::SceneNodeUID> sortedRows() const;
};
