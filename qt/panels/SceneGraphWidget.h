#pragma once

#include "ui_SceneGraphWidget.h"

#include "qt/controls/SceneNodeMetaType.h"
#include "sdk/SceneNode.h"

#include <QWidget>

#include <array>

class FilterProxyModel;
class QAction;
class QMenu;
class SceneGraphModel;

// The scene-graph panel: every node of the open scene in a list that can be narrowed by node
// type (the advanced filter menu and three quick filters) and by name (the search box). It
// reports the node the user clicks, removes the current node on Del and is the drag source
// for node links.
class SceneGraphWidget : public QWidget, public Ui::SceneGraphWidget
{
	Q_OBJECT
public:
	explicit SceneGraphWidget(QWidget* parent = nullptr);
	~SceneGraphWidget() override;

	// Lists the scene through a new model and proxy, with every filter reset.
	void setScene(const Reference<Veltra::SceneNodeRoot>& scene_root);
	// Empties the panel; the model and proxy go once control returns to the event loop.
	void clearScene();
	// Every type shown, no quick filter, no name filter.
	void resetFilters();
	// The filter menu's actions drive the proxy's type flags of the same index.
	void applyTypeFilters();
	// The checked quick filters choose the types the menu shows; none checked shows all.
	void applyQuickFilters();
	// Shades the tree while filters hide rows: the theme's second background colour, or the
	// theme's stripes when nothing is left.
	void updateFilterBackground();

	Reference<Veltra::SceneNodeRoot> root;
	Veltra::SceneNodeUID selectedUID; // of the node last selected; invalid (-1) for none
	QMenu* filter_menu;
	std::array<QAction*, 11> filter_actions; // in menu order
	SceneGraphModel* model;
	FilterProxyModel* proxy_model;
	// Whether the Remove reported last by nodeRemoved took a node out of the scene.
	bool node_removed = false;

signals:
	void selectedNodeChanged(Veltra::SceneNodeRef node);
	void nodeRemoved();

private slots:
	// Connected to clicks only: moving the current row from the keyboard reports nothing.
	void onCurrentChanged(const QModelIndex& current);
	// A menu action toggled: the quick filters go off; with Shift alone only its type stays.
	void advancedFilterToggled(bool checked);
	void on_showFilterMenuButton_clicked();
	void on_textFilter_textChanged(const QString& text);
	void on_quickFilterMaterials_toggled(bool checked);
	void on_quickFilterMedia_toggled(bool checked);
	void on_quickFilterModels_toggled(bool checked);
	// Removes the current row's node, then reports nodeRemoved (also when there was none).
	void on_actionRemoveNode_triggered();

private:
	void setModelAndDisposeOld(QAbstractItemModel* new_model);
	bool allTypesShown() const;
};
