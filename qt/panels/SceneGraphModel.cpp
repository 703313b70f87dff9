#include "qt/panels/SceneGraphModel.h"

#include "qt/controls/SceneNodeDragData.h"
#include "core/Mutex.h"

#include <QMimeData>

#include <algorithm>
#include <vector>

using Veltra::SceneNode;
using Veltra::SceneNodeUID;

namespace
{

const int NUM_COLUMNS = 3;

} // namespace

SceneGraphModel::SceneGraphModel(const Reference<Veltra::SceneNodeRoot>& root_)
:	root(root_)
{
	rebuildRows();
}

std::map<int, SceneNodeUID> SceneGraphModel::sortedRows() const
{
	std::vector<SceneNodeUID> uids;
	if(root.nonNull())
	{
		uids.reserve(root->getUIDTable().size());
		for(const auto& entry : root->getUIDTable())
			uids.push_back(entry.second->getUID());
	}
	std::sort(uids.begin(), uids.end()); // SceneNodeUID compares as unsigned 32-bit values
	std::map<int, SceneNodeUID> result;
	for(size_t i = 0; i < uids.size(); ++i)
		result.emplace_hint(result.end(), (int)i, uids[i]);
	return result;
}

void SceneGraphModel::rebuildRows()
{
	rows = sortedRows();
}

QModelIndex SceneGraphModel::index(int row, int column, const QModelIndex& parent) const
{
	// A flat list: only the top level has rows.
	if(parent.isValid() || column < 0 || column >= NUM_COLUMNS)
		return QModelIndex();
	const auto it = rows.find(row);
	if(it == rows.end())
		return QModelIndex();
	return createIndex(row, column, (quintptr)it->second.value());
}

QModelIndex SceneGraphModel::parent(const QModelIndex&) const
{
	return QModelIndex();
}

int SceneGraphModel::rowCount(const QModelIndex& parent) const
{
	// The count is that of the row map, which changes only under this model's own
	// announcements; a node added or removed elsewhere leaves it alone.
	return parent.isValid() ? 0 : (int)rows.size();
}

int SceneGraphModel::columnCount(const QModelIndex&) const
{
	return NUM_COLUMNS;
}

QVariant SceneGraphModel::data(const QModelIndex& index, int role) const
{
	if(!index.isValid())
		return QVariant();
	if(role == Qt::DisplayRole)
	{
		const SceneNode* node = root.nonNull() ? root->getNodeForUID(uidOf(index)) : nullptr;
		if(!node)
			return QVariant();
		switch(index.column())
		{
		case 0: return QString::fromStdString(node->getName().str());
		case 1: return QString::fromStdString(SceneNode::getTypeName(node->getNodeType()).str());
		case 2: return (int)node->getNodeType();
		default: return QVariant();
		}
	}
	if(role == Qt::ToolTipRole)
	{
		if(index.column() == 0)
			return QStringLiteral("The object's name.");
		if(index.column() == 1)
			return QStringLiteral("The object's type.");
	}
	return QVariant();
}

QVariant SceneGraphModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if(role != Qt::DisplayRole || orientation != Qt::Horizontal)
		return QVariant();
	if(section == 0)
		return QStringLiteral("Object");
	if(section == 1)
		return QStringLiteral("Type");
	return QVariant();
}

Qt::ItemFlags SceneGraphModel::flags(const QModelIndex&) const
{
	return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

bool SceneGraphModel::removeRows(int row, int, const QModelIndex&)
{
	const auto it = rows.find(row);
	if(it == rows.end() || root.isNull())
		return false;
	if(SceneNode* node = root->getNodeForUID(it->second); node && node != root.getPointer())
	{
		// A render may be reading the UID table of a live scene.
		Lock lock(root->mutex);
		root->removeNode(node);
		root->change_counter++; // a save under way copied the scene with the node
	}

	// Announce the one row, unless the scene changed elsewhere meanwhile so that the new rows
	// are not the old ones without it: then the view must start over.
	std::map<int, SceneNodeUID> new_rows = sortedRows();
	bool only_this_row = new_rows.size() + 1 == rows.size();
	for(auto a = rows.begin(), b = new_rows.begin(); only_this_row && a != rows.end(); ++a)
	{
		if(a->first == row)
			continue;
		only_this_row = b->second == a->second;
		++b;
	}
	if(only_this_row)
	{
		beginRemoveRows(QModelIndex(), row, row);
		rows = std::move(new_rows);
		endRemoveRows();
	}
	else
	{
		beginResetModel();
		rows = std::move(new_rows);
		endResetModel();
	}
	return true;
}

QStringList SceneGraphModel::mimeTypes() const
{
	return QStringList(QStringLiteral("veltra/scenenode"));
}

QMimeData* SceneGraphModel::mimeData(const QModelIndexList& indexes) const
{
	if(indexes.isEmpty())
		return nullptr;
	const QModelIndex& first = indexes.first();
	QMimeData* mime = new QMimeData();
	mime->setData(SceneNodeDragData::mimeType(), SceneNodeDragData::encodeUID(uidOf(first)));
	mime->setText(data(first, Qt::DisplayRole).toString());
	return mime;
}

void SceneGraphModel::nodeAdded(const Veltra::SceneNodeRef& node)
{
	// Only a node of this scene is listed.
	if(node.isNull() || root.isNull() || root->getNodeForUID(node->getUID()) != node.getPointer())
		return;
	beginResetModel();
	rebuildRows();
	endResetModel();
}
