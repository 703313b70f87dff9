#pragma once

#include "ui_RenderQueueWidget.h"

#include "core/Reference.h"

#include <QItemSelection>
#include <QList>
#include <QWidget>

#include <cstdint>
#include <vector>

class RenderQueue;
class RenderQueueItem;
class RenderQueueModel;
class RenderSettingsControl;
class UIRenderQueueItem;
namespace Veltra { class SceneNodeRenderSettings; }

// The panel that builds and edits the render queue: adds scenes, removes and reorders items,
// edits the selected items, and holds the queue's global override settings.
class RenderQueueWidget : public QWidget, public Ui_RenderQueueWidget
{
	Q_OBJECT
public:
	explicit RenderQueueWidget(QWidget* parent = nullptr);

	// The queue (not owned) and the seed given to every scene added here. Creates the model.
	void init(RenderQueue* queue, int32_t seed);
	// Shows the queue's override settings in the override control.
	void showOverrideSettings();
	// The render settings of the scene just loaded for rendering (null for none).
	void setCurrentSceneSettings(const Reference<Veltra::SceneNodeRenderSettings>& settings);

	RenderQueueModel* model = nullptr;
	RenderQueue* queue = nullptr;
	int32_t seed = 0;
	UIRenderQueueItem* item_editor = nullptr;
	uint64_t item_editor_clear_count = 0; // The queue's clear count when the editor was made.
	RenderSettingsControl* override_control = nullptr;

signals:
	void currentItemsHaltConditionsChanged(RenderQueueItem* item);
	void changeCurrentScene(RenderQueueItem* item);
	void queueOverrideSettingChanged();

public slots:
	void onHaltConditionsChanged(std::vector<RenderQueueItem*> queue_items);
	void showQueueItem(std::vector<RenderQueueItem*> queue_items);

private slots:
	void on_btnAddScene_clicked();
	void on_btnRemoveScene_clicked();
	void on_btnMoveItemUp_clicked();
	void on_btnMoveItemDown_clicked();
	void on_renderQueueListView_doubleClicked(const QModelIndex& index);
	void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

private:
	void updateMoveButtons(const QModelIndexList& selected_rows);
	RenderQueueItem* itemAt(int row) const;
};
