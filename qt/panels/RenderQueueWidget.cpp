/*
 * Runs a Qt panel over a RenderQueue: the button slots edit the queue's item list and then make
 * the model and the list view show the result. A change of selection turns view rows into item
 * pointers and builds an editor for them, and halt edits made there are passed on when they touch
 * the queue's current item. Rows in the view are positions in queue->items, so code that changes
 * the list must refresh the view and the move buttons as well. init must run before the button
 * slots, which use the queue and model it sets.
 */
#include "qt/panels/RenderQueueWidget.h"

#include "qt/dialogs/FileDialogs.h"
#include "qt/GuiResources.h"
#include "qt/panels/RenderQueueModel.h"
#include "qt/panels/UIRenderQueueItem.h"
#include "qt/controls/GroupHeader.h"
#include "qt/controls/QtUtils.h"
#include "qt/controls/RenderSettingsControl.h"

#include "core/FileUtils.h"
#include "scene_io/RenderQueue.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QSettings>

#include <iterator>
#include <set>

RenderQueueWidget::RenderQueueWidget(QWidget* parent) : QWidget(parent)
{
	initGuiResources(); // the form's arrow icons
	setupUi(this);

	override_control = new RenderSettingsControl(settingsGroupBoxContents);
	settingsGroupBoxContents->layout()->addWidget(override_control);
	// Relayed signal to signal, the node dropped.
	connect(override_control, &RenderSettingsControl::nodeChanged, this, &RenderQueueWidget::queueOverrideSettingChanged);

	GroupHeader* header = new GroupHeader(settingsGroupBox, "Global Render Settings Overrides");
	// The cast is unchecked, so the form must give this box a vertical layout.
	static_cast<QVBoxLayout*>(settingsGroupBox->layout())->insertWidget(0, header);
	connect(header, &GroupHeader::expandedChanged, settingsGroupBoxContents, &QWidget::setVisible);
}

void RenderQueueWidget::init(RenderQueue* queue_, int32_t seed_)
{
	queue = queue_;
	seed = seed_;
	model = new RenderQueueModel(this, queue);
	renderQueueListView->setModel(model);
	const int widths[] = { 16, 150, 65, 65 };
	for(int c = 0; c < 4; ++c)
		renderQueueListView->setColumnWidth(c, widths[c]);
	renderQueueListView->setUniformRowHeights(true);
	renderQueueListView->setItemsExpandable(false);
	// Connected after setModel, because a view gets a new selection model along with its model.
	connect(renderQueueListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &RenderQueueWidget::onSelectionChanged);
}

void RenderQueueWidget::showOverrideSettings()
{
	override_control->setNode(queue->default_settings.getPointer());
}

void RenderQueueWidget::setCurrentSceneSettings(const Reference<Veltra::SceneNodeRenderSettings>& settings)
{
	model->setSceneSettings(settings);
}

// Turns a view row into the address of the item at that position, or null without a queue or
// outside 0 to size - 1. The pointer leads into the queue's own list, so it must not be kept past
// the item's removal.
RenderQueueItem* RenderQueueWidget::itemAt(int row) const
{
	if(!queue || row < 0 || static_cast<size_t>(row) >= queue->size())
		return nullptr;
	return &*std::next(queue->items.begin(), row);
}

void RenderQueueWidget::on_btnAddScene_clicked()
{
	QSettings settings("Brusk Technologies", "Veltra Renderer");
	const QString dir = settings.value("mainwindow/lastFileSelectDir", QDir::homePath()).toString();
	const QStringList paths = FileDialogs::getOpenFileNames(this, "Open Scene", dir, "Scene Files (*.vls *.pvls *.vlm *.pvlm)");
	for(int i = 0; i < paths.size(); ++i)
	{
		const std::string path = QtUtils::toStdString(paths[i]);
		// A cancelled dialog returns no paths, so the stored directory then stays as it was.
		if(i == 0)
			settings.setValue("mainwindow/lastFileSelectDir", QtUtils::toQString(FileUtils::getDirectory(path)));
		queue->addItem(path, seed);
	}
	// reset() drops the selection without emitting selectionChanged, so the buttons are updated by
	// hand.
	renderQueueListView->reset();
	updateMoveButtons(renderQueueListView->selectionModel()->selectedRows());
}

void RenderQueueWidget::on_btnRemoveScene_clicked()
{
	// selectedIndexes lists cells, so one row can turn up several times; the set folds them and
	// sorts the rows.
	std::set<int> rows;
	for(const QModelIndex& index : renderQueueListView->selectionModel()->selectedIndexes())
		if(index.isValid())
			rows.insert(index.row());

	bool removed = false;
	// A lone current item gets a message, while in a larger selection it is skipped silently: rows
	// 0, 1 and 3 with 1 current lose 3, then 0.
	if(rows.size() == 1)
	{
		const int row = *rows.begin();
		RenderQueueItem* item = renderQueueListView->currentIndex().isValid() ? itemAt(row) : nullptr;
		if(item && item == queue->getCurrentItem())
		{
			QMessageBox box(QMessageBox::NoIcon, QString(), "You cannot remove the current item from the queue.");
			box.exec();
		}
		else if(item)
		{
			queue->items.erase(std::next(queue->items.begin(), row));
			removed = true;
		}
	}
	else
	{
		// From the back, so the rows still to go keep their numbers.
		for(auto it = rows.rbegin(); it != rows.rend(); ++it)
		{
			RenderQueueItem* item = itemAt(*it);
			if(item && item != queue->getCurrentItem())
			{
				queue->items.erase(std::next(queue->items.begin(), *it));
				removed = true;
			}
		}
	}
	if(removed)
		queue->recountCurrentIndex();

	// Done even if nothing was removed; the editor may hold pointers to items just erased.
	showQueueItem({});
	QtUtils::emitModelDataChanged(model);
	renderQueueListView->reset();
	updateMoveButtons(renderQueueListView->selectionModel()->selectedRows());
}

void RenderQueueWidget::on_btnMoveItemUp_clicked()
{
	const QModelIndex current = renderQueueListView->currentIndex();
	if(!current.isValid() || current.row() <= 0)
		return;
	queue->moveItem(static_cast<size_t>(current.row()), static_cast<size_t>(current.row() - 1));
	QtUtils::emitModelDataChanged(model);
	renderQueueListView->setCurrentIndex(model->index(current.row() - 1, current.column()));
	updateMoveButtons(renderQueueListView->selectionModel()->selectedRows());
}

void RenderQueueWidget::on_btnMoveItemDown_clicked()
{
	const QModelIndex current = renderQueueListView->currentIndex();
	if(!current.isValid() || current.row() >= static_cast<int>(queue->size()) - 1)
		return;
	// The target counts positions before the move, hence + 2: row 1 of s0 s1 s2 s3 goes in before
	// position 3, giving s0 s2 s1 s3.
	queue->moveItem(static_cast<size_t>(current.row()), static_cast<size_t>(current.row() + 2));
	QtUtils::emitModelDataChanged(model);
	renderQueueListView->setCurrentIndex(model->index(current.row() + 1, current.column()));
	updateMoveButtons(renderQueueListView->selectionModel()->selectedRows());
}

void RenderQueueWidget::updateMoveButtons(const QModelIndexList& selected_rows)
{
	bool up = false, down = false;
	if(selected_rows.size() == 1 && selected_rows[0].isValid() && queue && queue->size() > 1)
	{
		const int row = selected_rows[0].row();
		up = row != 0;
		down = row != static_cast<int>(queue->size()) - 1;
	}
	btnMoveItemUp->setEnabled(up);
	btnMoveItemDown->setEnabled(down);
}

void RenderQueueWidget::on_renderQueueListView_doubleClicked(const QModelIndex& index)
{
	if(!index.isValid())
		return;
	if(RenderQueueItem* item = itemAt(index.row()))
		emit changeCurrentScene(item);
}

// Reads the whole selection again, since the two arguments carry just what changed.
void RenderQueueWidget::onSelectionChanged(const QItemSelection&, const QItemSelection&)
{
	const QModelIndexList rows = renderQueueListView->selectionModel()->selectedRows();
	updateMoveButtons(rows);
	std::vector<RenderQueueItem*> items;
	for(const QModelIndex& index : rows)
		if(index.isValid())
			if(RenderQueueItem* item = itemAt(index.row()))
				items.push_back(item);
	showQueueItem(items);
}

// Replaces the editor, or leaves the area empty for an empty list. takeAt hands over the layout
// item but not its widget, so both are deleted here, the widget once control is back in the event
// loop.
void RenderQueueWidget::showQueueItem(std::vector<RenderQueueItem*> queue_items)
{
	item_editor = nullptr;
	QLayout* layout = queueItemEditor->layout();
	while(QLayoutItem* child = layout->takeAt(0))
	{
		if(QWidget* w = child->widget())
			w->deleteLater();
		delete child;
	}
	layout->invalidate();
	if(queue_items.empty())
		return;
	item_editor = new UIRenderQueueItem(queueItemEditor, queue_items);
	item_editor_clear_count = queue ? queue->clear_count : 0;
	layout->addWidget(item_editor);
	connect(item_editor, &UIRenderQueueItem::haltConditionsChanged, this, &RenderQueueWidget::onHaltConditionsChanged);
}

// Refreshes the table for any edited items, but emits at most once, and just when the current item
// is among them.
void RenderQueueWidget::onHaltConditionsChanged(std::vector<RenderQueueItem*> queue_items)
{
	QtUtils::emitModelDataChanged(model);
	RenderQueueItem* current = queue->getCurrentItem();
	for(RenderQueueItem* item : queue_items)
		if(item == current)
		{
			emit currentItemsHaltConditionsChanged(item);
			return;
		}
}
