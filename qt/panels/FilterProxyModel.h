#pragma once

#include <QSortFilterProxyModel>
#include <QString>

// The proxy between the scene-graph model and its view: hides rows by node type and by name.
// The owner sets the flags and the name filter directly, then calls invalidate().
class FilterProxyModel : public QSortFilterProxyModel
{
	Q_OBJECT
public:
	// The type flags, in the order of the scene-graph panel's filter menu.
	enum TypeFilter
	{
		Filter_Cameras,
		Filter_RenderSettings,
		Filter_Materials,
		Filter_Meshes,
		Filter_Objects,
		Filter_Spheres,
		Filter_Media,
		Filter_ToneMapping,
		Filter_BackgroundSettings,
		Filter_Metadata,
		Filter_Scatter,
		NumTypeFilters
	};

	explicit FilterProxyModel(QObject* parent);

	// The flag of a node type, or -1 for the types that no flag hides (root, rectangle light,
	// parametric surface, displaced quad, section plane, anything else).
	static int typeFilterOf(int node_type);

	// Rejects a row whose type has a false flag, and a row whose lower-cased name does not
	// contain filter_text.
	bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

	QString filter_text; // always lower case
	bool type_filters[NumTypeFilters];
};
