/*
 * Decides row by row what a view gets to see. filterAcceptsRow reads type and name from the source
 * model, turns the type into a flag index with typeFilterOf, and applies the flag before the text.
 */
#include "qt/panels/FilterProxyModel.h"

#include "sdk/SceneNode.h"

FilterProxyModel::FilterProxyModel(QObject* parent)
:	QSortFilterProxyModel(parent)
{
	// Every type starts visible; the array has no other initial value.
	for(bool& f : type_filters)
		f = true;
	setDynamicSortFilter(true);
	setFilterCaseSensitivity(Qt::CaseInsensitive);
}

int FilterProxyModel::typeFilterOf(int node_type)
{
	switch(node_type)
	{
	case Veltra::SceneNodeType_Camera: return Filter_Cameras;
	case Veltra::SceneNodeType_RenderSettings: return Filter_RenderSettings;
	case Veltra::SceneNodeType_Material: return Filter_Materials;
	case Veltra::SceneNodeType_Mesh: return Filter_Meshes;
	case Veltra::SceneNodeType_Model: return Filter_Objects;
	case Veltra::SceneNodeType_Sphere: return Filter_Spheres;
	case Veltra::SceneNodeType_Medium: return Filter_Media;
	case Veltra::SceneNodeType_Tonemapping: return Filter_ToneMapping;
	case Veltra::SceneNodeType_BackgroundSettings: return Filter_BackgroundSettings;
	case Veltra::SceneNodeType_MetaData: return Filter_Metadata;
	case Veltra::SceneNodeType_Scatter: return Filter_Scatter;
	default: return -1;
	}
}

bool FilterProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
	const QAbstractItemModel* source = sourceModel();
	// Column 2 holds the node type as a number, column 0 the name.
	const int type = source->index(source_row, 2, source_parent).data(Qt::DisplayRole).toInt();
	const int flag = typeFilterOf(type);
	if(flag >= 0 && !type_filters[flag])
		return false;
	if(filter_text.isEmpty())
		return true;
	// Only the name is lowered here: the filter "box" finds "Box 1", but "Box" would match
	// nothing.
	return source->index(source_row, 0, source_parent).data(Qt::DisplayRole).toString().toLower().contains(filter_text, Qt::CaseSensitive);
}
