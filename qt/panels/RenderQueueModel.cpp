/*
 * Answers a view's questions about the render queue straight from the queue, which it does not
 * own. data() finds the item for a row, and progressText() works out which halt conditions apply
 * to it. Reordering goes through the drag payload: mimeData() writes row numbers, and
 * dropMimeData() reads them back, moves the item in the queue and refreshes the views. The model
 * itself keeps only its icons and the loaded scene's settings.
 */
#include "qt/panels/RenderQueueModel.h"

#include "qt/GuiResources.h"
#include "qt/controls/QtUtils.h"

#include "core/FileUtils.h"
#include "scene_io/RenderQueue.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <QDataStream>
#include <QMimeData>
#include <QPixmap>

#include <iterator>

const char* const RenderQueueModel::mime_type = "application/veltra.queue.item";

namespace
{

// Null for a row outside the queue, including the -1 of an invalid index, so callers can pass
// index.row() without a check of their own.
RenderQueueItem* itemAt(RenderQueue& queue, int row)
{
	if(row < 0 || static_cast<size_t>(row) >= queue.size())
		return nullptr;
	return &*std::next(queue.items.begin(), row);
}

QString oneDecimal(double x)
{
	return QString::number(x, 'f', 1);
}

QPixmap transparentPixmap()
{
	QPixmap pixmap(32, 32);
	// A new pixmap has undefined content until it is filled.
	pixmap.fill(QColor(0, 0, 0, 0));
	return pixmap;
}

} // namespace

RenderQueueModel::RenderQueueModel(QObject* parent, RenderQueue* queue_) : QAbstractListModel(parent), queue(queue_)
{
	// The paths below name compiled-in Qt resources, so these are set up before the first icon is
	// made.
	initGuiResources();
	rendering_icon = QIcon(":/veltra/resources/rendering.png");
	paused_icon = QIcon(":/veltra/resources/paused.png");
	stopped_icon = QIcon(":/veltra/resources/stopped.png");
	failure_icon = QIcon(":/veltra/resources/failure.png");
	success_icon = QIcon(":/veltra/resources/success.png");
	blank_icon = QIcon(transparentPixmap());
	current_icon = QIcon(":/veltra/resources/queue-current.png");
}

RenderQueueModel::~RenderQueueModel() = default;

void RenderQueueModel::setSceneSettings(const Reference<Veltra::SceneNodeRenderSettings>& settings)
{
	scene_settings = settings;
	QtUtils::emitModelDataChanged(this);
}

int RenderQueueModel::rowCount(const QModelIndex&) const
{
	return static_cast<int>(queue->size());
}

int RenderQueueModel::columnCount(const QModelIndex&) const
{
	return 4;
}

QString RenderQueueModel::progressText(int row) const
{
	// The row must exist, since the null of itemAt() is not tested here; data() has done that
	// before it calls.
	const RenderQueueItem& item = *itemAt(*queue, row);
	// A negative value means no halt of that kind. Zero is a real halt and is shown as "/ 0.0
	// spp".
	double halt_spp = item.halt_spp, halt_time = item.halt_time;
	bool spp_from_scene = false, time_from_scene = false;
	// An item that names a halt of its own renders with its own halts alone, as the window
	// applies them: neither the scene's nor the queue's halts then count.
	const bool own_halts = halt_spp >= 0 || halt_time >= 0;

	// The current item renders with its scene's halt conditions where it has none of its own.
	// Only settings the scene sets count: an unset one means no condition.
	if(!own_halts && scene_settings.nonNull() && &item == queue->getCurrentItem())
	{
		if(halt_spp < 0 && scene_settings->halt_samples_per_pixel.is_set)
		{
			halt_spp = scene_settings->halt_samples_per_pixel.value;
			spp_from_scene = true;
		}
		if(halt_time < 0 && scene_settings->halt_time.is_set)
		{
			halt_time = scene_settings->halt_time.value;
			time_from_scene = true;
		}
	}
	// The queue's overrides win over the scene's.
	const Veltra::SceneNodeRenderSettings& overrides = *queue->default_settings;
	// Each kind is replaced by itself, and for all rows, not only the current one. With 200 spp
	// and 90 s from the scene and an override of 50 spp, the text has 50.0 spp without the note
	// and keeps 90.0 s (from scene).
	if(!own_halts && overrides.halt_samples_per_pixel.is_set)
	{
		halt_spp = overrides.halt_samples_per_pixel.value;
		spp_from_scene = false;
	}
	if(!own_halts && overrides.halt_time.is_set)
	{
		halt_time = overrides.halt_time.value;
		time_from_scene = false;
	}

	if(halt_spp >= 0 || halt_time >= 0)
	{
		QStringList parts;
		if(halt_spp >= 0)
			parts << oneDecimal(item.spp) + " / " + oneDecimal(halt_spp) + " spp" + (spp_from_scene ? " (from scene)" : "");
		if(halt_time >= 0)
			parts << oneDecimal(item.elapsed_time) + " / " + oneDecimal(halt_time) + " s" + (time_from_scene ? " (from scene)" : "");
		return parts.join(", ");
	}
	// Nothing limits this item. Once it has left the queued state its plain figures are shown;
	// before that there is only the notice below.
	if(item.status != RenderQueueItem::Status_Queued)
		return oneDecimal(item.spp) + " spp, " + oneDecimal(item.elapsed_time) + " s";
	return "Not halting";
}

QVariant RenderQueueModel::data(const QModelIndex& index, int role) const
{
	RenderQueueItem* item = itemAt(*queue, index.row());
	if(!item)
		return QVariant();
	if(role == Qt::DisplayRole)
	{
		switch(index.column())
		{
		case 1: return QtUtils::toQString(FileUtils::getFilename(item->scene_path));
		case 2: return QtUtils::toQString(item->status_text);
		case 3: return progressText(index.row());
		default: return QVariant();
		}
	}
	if(role == Qt::DecorationRole)
	{
		// Compares the items and not row numbers, so the marker stays with the current item when
		// rows are reordered.
		if(index.column() == 0)
			return item == queue->getCurrentItem() ? QVariant(current_icon) : QVariant();
		if(index.column() == 1)
		{
			switch(item->status)
			{
			case RenderQueueItem::Status_Rendering: return rendering_icon;
			case RenderQueueItem::Status_Paused: return paused_icon;
			case RenderQueueItem::Status_Stopped: return stopped_icon;
			case RenderQueueItem::Status_Finished: return success_icon;
			case RenderQueueItem::Status_Failed: return failure_icon;
			// Takes the queued state and any code this switch does not know.
			default: return blank_icon;
			}
		}
	}
	return QVariant();
}

QVariant RenderQueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if(orientation != Qt::Horizontal || role != Qt::DisplayRole)
		return QVariant();
	switch(section)
	{
	case 1: return QString("Scene");
	case 2: return QString("Status");
	case 3: return QString("Progress");
	default: return QVariant();
	}
}

Qt::ItemFlags RenderQueueModel::flags(const QModelIndex& index) const
{
	const Qt::ItemFlags base = QAbstractListModel::flags(index);
	// The empty area below the rows takes drops too (a drop there appends).
	return index.isValid() ? base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled : base | Qt::ItemIsDropEnabled;
}

QStringList RenderQueueModel::mimeTypes() const
{
	return { mime_type };
}

QMimeData* RenderQueueModel::mimeData(const QModelIndexList& indexes) const
{
	QByteArray payload;
	QDataStream stream(&payload, QIODevice::WriteOnly);
	// Four bytes per index, big-endian as QDataStream writes by default. A row selected across
	// four columns is written four times, which does no harm because the drop uses only the last
	// number.
	for(const QModelIndex& index : indexes)
		if(index.isValid())
			stream << static_cast<qint32>(index.row());
	// The caller takes ownership, as Qt expects of this method.
	QMimeData* data = new QMimeData();
	data->setData(mime_type, payload);
	return data;
}

bool RenderQueueModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
	// Tested before the payload, since an ignored drop counts as handled whatever it carries.
	if(action == Qt::IgnoreAction)
		return true;
	if(action != Qt::MoveAction)
		return false;
	if(!data || !data->hasFormat(mime_type) || column > 0)
		return false;

	// Row -1 means that the drop did not fall between rows. Onto row 2 it then targets 2; onto the
	// empty area it targets rowCount(), which appends.
	int target = row;
	if(target == -1)
		target = parent.isValid() ? parent.row() : rowCount();

	// One row is moved: the last one listed.
	const QByteArray payload = data->data(mime_type);
	QDataStream stream(payload);
	int source = -1;
	while(!stream.atEnd())
	{
		qint32 r;
		stream >> r;
		// A cut-off number at the end is dropped, and the last whole one before it stays in force.
		if(stream.status() != QDataStream::Ok)
			break;
		source = r;
	}

	// The payload may name a row that the queue does not have. The target may equal the size,
	// since that is the place after the last row.
	if(source >= 0 && static_cast<size_t>(source) < queue->size() && target >= 0)
	{
		// The target is a place counted while the source is still in the list: moving row 0 to 3
		// in a, b, c, d, e gives b, c, a, d, e.
		queue->moveItem(static_cast<size_t>(source), static_cast<size_t>(target));
		QtUtils::emitModelDataChanged(this);
	}
	return true;
}

Qt::DropActions RenderQueueModel::supportedDropActions() const
{
	// After a move, Qt's views ask the model to remove the dragged rows. The base class's
	// removeRows() does nothing, and an override that really removed them would delete items that
	// dropMimeData() has already moved.
	return Qt::MoveAction;
}
