#pragma once

#include "ui_UIRenderQueueItem.h"

#include <QWidget>

#include <vector>

class RenderQueueItem;

// Edits the output path, halt conditions and seed of the queue items selected in the queue
// panel; an edit applies to every item held. The items belong to the queue: the panel deletes
// the editor before it removes them.
class UIRenderQueueItem : public QWidget, public Ui_UIRenderQueueItem
{
	Q_OBJECT
public:
	UIRenderQueueItem(QWidget* parent, const std::vector<RenderQueueItem*>& queue_items);

	// Shows the held items' values again (after their status changed); emits nothing.
	void setQueueItems();
	const std::vector<RenderQueueItem*>& queueItems() const { return items; }

signals:
	void haltConditionsChanged(std::vector<RenderQueueItem*> queue_items);

private slots:
	void on_haltSppSpin_valueChanged(int value);
	void on_haltTimeSpin_valueChanged(int value);
	void on_seedSpin_valueChanged(int value);
	void on_outputPath_filenameChanged(QString& filename);

private:
	std::vector<RenderQueueItem*> items;
};
