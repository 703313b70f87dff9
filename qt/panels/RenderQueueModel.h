#pragma once

#include "core/Reference.h"

#include <QAbstractListModel>
#include <QIcon>

class RenderQueue;
namespace Veltra { class SceneNodeRenderSettings; }

// The render queue as rows of the queue panel's view: current-item marker, scene, status and
// progress. Holds no copy of the queue: every answer is read from it at the time of the call, so
// whoever changes the queue refreshes the views (QtUtils::emitModelDataChanged, or a view reset
// after rows come and go). Rows are reordered by dragging one row within the view.
class RenderQueueModel : public QAbstractListModel
{
	Q_OBJECT
public:
	static const char* const mime_type; // "application/veltra.queue.item"

	// The queue belongs to the main window and outlives the model.
	RenderQueueModel(QObject* parent, RenderQueue* queue);
	~RenderQueueModel();

	// The render settings of the scene loaded for rendering now; null for none. Refreshes all rows.
	void setSceneSettings(const Reference<Veltra::SceneNodeRenderSettings>& settings);

	int rowCount(const QModelIndex& parent = QModelIndex()) const override;
	int columnCount(const QModelIndex& parent = QModelIndex()) const override;
	QVariant data(const QModelIndex& index, int role) const override;
	QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
	Qt::ItemFlags flags(const QModelIndex& index) const override;
	QStringList mimeTypes() const override;
	QMimeData* mimeData(const QModelIndexList& indexes) const override;
	bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;
	Qt::DropActions supportedDropActions() const override;

private:
	QString progressText(int row) const;

	RenderQueue* queue;
	Reference<Veltra::SceneNodeRenderSettings> scene_settings;
	QIcon rendering_icon, paused_icon, stopped_icon, failure_icon, success_icon, blank_icon, current_icon;
};
