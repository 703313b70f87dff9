/*
 * Shows a scene's nodes in a tree view fed by a filter proxy over a SceneGraphModel, a pair that
 * setScene creates and clearScene retires. The checked state of the menu actions is the single
 * source of the type filter: the quick filters and resetFilters only change those actions, and
 * applyTypeFilters copies them into the proxy. Code that changes a control on the user's behalf
 * blocks its signals, because the slots of menu and quick filters rewrite each other's controls.
 * Each change ends with updateFilterBackground, which has to come after the filtering since it
 * counts the rows left.
 */
#include "qt/panels/SceneGraphWidget.h"

#include "qt/panels/FilterProxyModel.h"
#include "qt/GuiResources.h"
#include "qt/panels/SceneGraphModel.h"
#include "qt/controls/ThemeLoader.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalBlocker>

// The header spells the size out as 11 because it only forward-declares FilterProxyModel. A new
// type flag breaks the build here; it also needs an entry in FILTER_TEXTS, where a missing one
// would just be a null pointer.
static_assert(std::tuple_size<decltype(SceneGraphWidget::filter_actions)>::value == FilterProxyModel::NumTypeFilters,
	"one filter action per type flag");

namespace
{

// The filter menu's texts, in the order of the proxy's type flags.
const char* const FILTER_TEXTS[FilterProxyModel::NumTypeFilters] = {
	QT_TRANSLATE_NOOP("SceneGraphWidget", "Cameras"),
	QT_TRANSLATE_NOOP("SceneGraphWidget", "Render Settings"),
	QT_TRANSLATE_NOOP("SceneGraphWidget", "Materials"),
	QT_TRANSLATE_NOOP("SceneGraphWidget", "Meshes"),
	QT_TRANSLATE_NOOP("SceneGraphWidget", "Objects"),
	QT_TRANSLATE_NOOP("SceneGraphWidget", "Spheres"),
	QT_TRANSLATE_NOOP("SceneGraphWidget", "Media"),
	QT_TRANSLATE_NOOP("SceneGraphWidget", "Tone Mapping"),
	QT_TRANSLATE_NOOP("SceneGraphWidget", "Background Settings"),
	QT_TRANSLATE_NOOP("SceneGraphWidget", "Metadata"),
	QT_TRANSLATE_NOOP("SceneGraphWidget", "Scatter") };

} // namespace

SceneGraphWidget::SceneGraphWidget(QWidget* parent)
:	QWidget(parent),
	filter_menu(nullptr),
	model(nullptr),
	proxy_model(nullptr)
{
	initGuiResources();
	setupUi(this);

	filter_menu = new QMenu(this);
	for(int i = 0; i < FilterProxyModel::NumTypeFilters; ++i)
	{
		QAction* action = filter_menu->addAction(tr(FILTER_TEXTS[i]));
		action->setCheckable(true);
		action->setChecked(true);
		// Connected after setChecked, so the initial tick does not run the slot while later
		// entries of filter_actions are still unset.
		connect(action, &QAction::toggled, this, &SceneGraphWidget::advancedFilterToggled);
		filter_actions[i] = action;
	}
	selectedUID = Veltra::SceneNodeUID::invalidUID();
}

SceneGraphWidget::~SceneGraphWidget()
{
	// Nothing runs between here and the end of the panel, so the pair goes at once (a deferred
	// deletion would never happen after the last event loop).
	setModelAndDisposeOld(nullptr);
	// The proxy goes before the model it reads from. The model has no parent, so nothing else
	// would delete it; after clearScene both pointers are null and the deletes do nothing.
	delete proxy_model;
	delete model;
}

void SceneGraphWidget::setModelAndDisposeOld(QAbstractItemModel* new_model)
{
	// The view makes a selection model for each model it is given and keeps the old ones.
	QItemSelectionModel* old_selection = sceneGraphTreeView->selectionModel();
	sceneGraphTreeView->setModel(new_model);
	// The old selection model had to be fetched before setModel replaced it. The comparison keeps
	// it alive if the view still uses it.
	if(old_selection && old_selection != sceneGraphTreeView->selectionModel())
		old_selection->deleteLater();
}

void SceneGraphWidget::setScene(const Reference<Veltra::SceneNodeRoot>& scene_root)
{
	// A panel given a scene while it shows one lets the old pair go first, so it is not leaked.
	if(model || proxy_model)
		clearScene();

	// Assigned after clearScene, which empties root.
	root = scene_root;
	proxy_model = new FilterProxyModel(this);
	model = new SceneGraphModel(root);
	proxy_model->setSourceModel(model);
	proxy_model->setDynamicSortFilter(true);
	proxy_model->setFilterCaseSensitivity(Qt::CaseInsensitive);
	setModelAndDisposeOld(proxy_model);
	sceneGraphTreeView->setUniformRowHeights(true);
	sceneGraphTreeView->setItemsExpandable(false);
	// The view outlives its models: one connection serves every scene.
	connect(sceneGraphTreeView, &QTreeView::clicked, this, &SceneGraphWidget::onCurrentChanged, Qt::UniqueConnection);
	// The column exists only once the view has its model, so this follows setModelAndDisposeOld.
	sceneGraphTreeView->hideColumn(2);
	// Comes last because it writes into the new proxy.
	resetFilters();
}

void SceneGraphWidget::clearScene()
{
	// The view lets go of the proxy before the deletion is scheduled, so it never shows a dying
	// model.
	setModelAndDisposeOld(nullptr);
	if(proxy_model)
		proxy_model->deleteLater();
	if(model)
		model->deleteLater();
	proxy_model = nullptr;
	model = nullptr;
	selectedUID = Veltra::SceneNodeUID::invalidUID();
	root = Reference<Veltra::SceneNodeRoot>();
}

void SceneGraphWidget::resetFilters()
{
	for(QAction* action : filter_actions)
	{
		// Without the blockers each change would run a filter slot of its own; this way the list
		// is filtered once, at the end.
		const QSignalBlocker blocker(action);
		action->setChecked(true);
	}
	for(QPushButton* button : { quickFilterMaterials, quickFilterMedia, quickFilterModels })
	{
		const QSignalBlocker blocker(button);
		button->setChecked(false);
	}
	{
		// The box still shows its magnifier again; only its relayed signal is held back.
		const QSignalBlocker blocker(textFilter);
		textFilter->searchBoxLineEdit->clear();
	}
	// The search box's signal was held back, so the proxy's text has to be emptied by hand.
	if(proxy_model)
		proxy_model->filter_text = QString();
	applyTypeFilters();
	updateFilterBackground();
}

void SceneGraphWidget::applyTypeFilters()
{
	if(!proxy_model)
		return;
	for(int i = 0; i < FilterProxyModel::NumTypeFilters; ++i)
		proxy_model->type_filters[i] = filter_actions[i]->isChecked();
	proxy_model->invalidate();
}

bool SceneGraphWidget::allTypesShown() const
{
	for(const QAction* action : filter_actions)
		if(!action->isChecked())
			return false;
	return true;
}

void SceneGraphWidget::updateFilterBackground()
{
	if(root.isNull() || !proxy_model || !model)
		return;
	if(textFilter->searchBoxLineEdit->text().isEmpty() && allTypesShown())
		sceneGraphTreeView->setStyleSheet(QString());
	else if(proxy_model->rowCount() > 0)
		sceneGraphTreeView->setStyleSheet("background-color: " + ThemeLoader::backgroundColour2RGB);
	else
		sceneGraphTreeView->setStyleSheet(
			"background-image: url(:/veltra/resources/" + QString::fromStdString(ThemeLoader::getCurrentThemeName()) + "/link_stripes.png);");
}

void SceneGraphWidget::onCurrentChanged(const QModelIndex& current)
{
	// The view's indexes belong to the proxy, while uidOf expects one of the source model.
	const QModelIndex source = proxy_model && current.isValid() ? proxy_model->mapToSource(current) : QModelIndex();
	if(!source.isValid())
	{
		selectedUID = Veltra::SceneNodeUID::invalidUID();
		emit selectedNodeChanged(Veltra::SceneNodeRef());
		return;
	}
	if(root.isNull())
		return;
	// Kept even if the root no longer holds the node; listeners then get a null reference.
	selectedUID = SceneGraphModel::uidOf(source);
	emit selectedNodeChanged(Veltra::SceneNodeRef(root->getNodeForUID(selectedUID)));
}

void SceneGraphWidget::advancedFilterToggled(bool)
{
	for(QPushButton* button : { quickFilterMaterials, quickFilterMedia, quickFilterModels })
	{
		// Unblocked, switching off the last quick filter would run applyQuickFilters, which ticks
		// every action when none is checked.
		const QSignalBlocker blocker(button);
		button->setChecked(false);
	}
	// Shift alone: show only the type of the action clicked.
	if(QApplication::keyboardModifiers() == Qt::ShiftModifier)
	{
		// The click may just have unticked the chosen action, so all are cleared and the sender is
		// ticked again: Shift-clicking the only type shown leaves it shown.
		for(QAction* action : filter_actions)
		{
			const QSignalBlocker blocker(action);
			action->setChecked(false);
		}
		if(QAction* sender_action = qobject_cast<QAction*>(sender()))
		{
			const QSignalBlocker blocker(sender_action);
			sender_action->setChecked(true);
		}
	}
	applyTypeFilters();
	updateFilterBackground();
}

void SceneGraphWidget::on_showFilterMenuButton_clicked()
{
	filter_menu->exec(QCursor::pos());
}

void SceneGraphWidget::on_textFilter_textChanged(const QString&)
{
	if(root.nonNull() && proxy_model && model)
	{
		// Lower case, because the proxy compares with lower-cased names.
		proxy_model->filter_text = textFilter->searchBoxLineEdit->text().toLower();
		proxy_model->invalidate();
	}
	updateFilterBackground();
}

void SceneGraphWidget::applyQuickFilters()
{
	const bool any = quickFilterMaterials->isChecked() || quickFilterMedia->isChecked() || quickFilterModels->isChecked();
	for(int i = 0; i < FilterProxyModel::NumTypeFilters; ++i)
	{
		bool show = true;
		if(any)
		{
			if(i == FilterProxyModel::Filter_Materials)
				show = quickFilterMaterials->isChecked();
			else if(i == FilterProxyModel::Filter_Objects)
				show = quickFilterModels->isChecked();
			else if(i == FilterProxyModel::Filter_Media)
				show = quickFilterMedia->isChecked();
			else
				show = false;
		}
		// Blocked, since advancedFilterToggled would switch off the very quick filters being read
		// here. With Media alone checked, only Filter_Media ends up ticked.
		const QSignalBlocker blocker(filter_actions[i]);
		filter_actions[i]->setChecked(show);
	}
	applyTypeFilters();
	updateFilterBackground();
}

void SceneGraphWidget::on_quickFilterMaterials_toggled(bool)
{
	applyQuickFilters();
}

void SceneGraphWidget::on_quickFilterMedia_toggled(bool)
{
	applyQuickFilters();
}

void SceneGraphWidget::on_quickFilterModels_toggled(bool)
{
	applyQuickFilters();
}

void SceneGraphWidget::on_actionRemoveNode_triggered()
{
	const QModelIndex current = sceneGraphTreeView->currentIndex();
	// The row is the proxy's, so the removal goes through the view's model. The result is stored
	// before the signal, so that listeners can read it.
	node_removed = current.isValid() && sceneGraphTreeView->model()->removeRow(current.row(), current.parent());
	emit nodeRemoved();
}
