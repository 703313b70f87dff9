/*
 * Keeps at most one render ticket in step with the shown node, the chosen options and the widget's
 * visibility. Changes that need a new picture end in startPreviewRender, which withdraws the old
 * ticket and files another if its conditions hold; frames come back through imageUpdate into the
 * label. Menu choices go to the settings and to the members, which the next request reads. A
 * ticket whose info is set has a running render, and some changes are passed to that render
 * instead of filing anew.
 */
#include "qt/materialdb/PreviewWidget.h"

#include "core/Mutex.h"

#include <QAction>
#include <QActionGroup>
#include <QHideEvent>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>

#include <cmath>

PreviewWidget::PreviewWidget(QWidget* parent)
:	QWidget(parent),
	ticket(nullptr),
	preview_manager(nullptr),
	spp(64),
	scene_index(0),
	fit_to_window(false),
	enabled(true),
	menu(nullptr),
	enabled_action(nullptr),
	settings("Brusk Technologies", "Veltra Renderer"),
	resize_timer(nullptr)
{
	setupUi(this);

	resolution = settings.value("materialpreview/resolution", QSize(96, 96)).toSize();
	spp = settings.value("materialpreview/spp", 64.0).toDouble();
	scene_index = (int)settings.value("materialpreview/scene", 0u).toUInt();
	fit_to_window = settings.value("materialpreview/fittowindow", false).toBool();
	enabled = settings.value("materialpreview/enabled", true).toBool();
	previewLabel->setMinimumSize(fit_to_window ? QSize(64, 64) : resolution);

	previewLabel->setContextMenuPolicy(Qt::CustomContextMenu);
	connect(previewLabel, &QLabel::customContextMenuRequested, this, &PreviewWidget::showContextMenu);

	resize_timer = new QTimer(this);
	resize_timer->setSingleShot(true);
	resize_timer->setInterval(500);
	connect(resize_timer, &QTimer::timeout, this, &PreviewWidget::resizeDone);

	clearPreview();
}

PreviewWidget::~PreviewWidget()
{
	cancelPreviewRender();
	node = Veltra::SceneNodeRef();
}

// Only stores the pointer; the next setNode, show or menu choice files the request. The manager
// has to outlive a ticket held here, as cancelPreviewRender calls it.
void PreviewWidget::setPreviewManager(MaterialPreviewManager* manager)
{
	preview_manager = manager;
}

void PreviewWidget::setNode(const Veltra::SceneNodeRef& node_)
{
	cancelPreviewRender();
	node = node_;
	startPreviewRender();
}

QSize PreviewWidget::pictureSize() const
{
	return fit_to_window ? previewLabel->size() : resolution;
}

void PreviewWidget::startPreviewRender()
{
	// Withdrawn before the checks, so a hidden widget or a node without a preview ends with no
	// ticket, while the last picture stays in the label.
	cancelPreviewRender();
	if(!enabled || !isVisible() || node.isNull() || !preview_manager)
		return;
	if(node->getNodeType() != Veltra::SceneNodeType_Material && node->getNodeType() != Veltra::SceneNodeType_Medium)
		return;
	ticket = preview_manager->getRenderTicket(node, pictureSize(), spp, scene_index);
	if(ticket)
		connect(ticket, &PreviewRenderTicket::imageUpdate, this, &PreviewWidget::imageUpdate);
}

void PreviewWidget::cancelPreviewRender()
{
	if(!ticket)
		return;
	// The manager has to hear of it first, because the widget owns the ticket and deletes it next.
	if(preview_manager)
		preview_manager->cancelTicket(ticket);
	delete ticket;
	ticket = nullptr;
}

void PreviewWidget::clearPreview()
{
	const QSize size = pictureSize();
	// A pixmap with a zero side would be null, so a 0x40 label gives 1x40.
	QPixmap pixmap(std::max(1, size.width()), std::max(1, size.height()));
	pixmap.fill(QColor(40, 40, 40));
	previewLabel->setPixmap(pixmap);
}

void PreviewWidget::imageUpdate(Veltra::UInt8BufferRef uint8_buffer)
{
	if(uint8_buffer.isNull())
		return;
	{
		// The tone mapper writes the buffer under this lock: the picture is never half new.
		Lock lock(uint8_buffer->mutex);
		const Bitmap& bitmap = uint8_buffer->image;
		const int w = (int)bitmap.getWidth(), h = (int)bitmap.getHeight();
		const bool rgb = bitmap.getBytesPP() == 3;
		// Pixels that are not 3 bytes are read as 4. The check keeps the copy inside the data:
		// 64x64 at 1 byte per pixel holds 4096 bytes, short of 16384, and is ignored.
		if(w <= 0 || h <= 0 || bitmap.numBytes() < (size_t)w * h * (rgb ? 3 : 4))
			return;
		QImage image(w, h, QImage::Format_ARGB32);
		for(int y = 0; y < h; ++y)
		{
			QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
			const uint8_t* src = bitmap.getData() + (size_t)y * w * (rgb ? 3 : 4);
			for(int x = 0; x < w; ++x)
				line[x] = rgb ? qRgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]) : qRgba(src[4 * x], src[4 * x + 1], src[4 * x + 2], src[4 * x + 3]);
		}
		previewLabel->setPixmap(QPixmap::fromImage(image));
	}
	// The mutex lives in the buffer, so the lock's block has to end before this reference is given
	// up.
	uint8_buffer = Veltra::UInt8BufferRef();
}

void PreviewWidget::onSceneNodeChanged(const Veltra::SceneNodeRef& changed)
{
	if(changed.isNull() ||
		(changed->getNodeType() != Veltra::SceneNodeType_Material && changed->getNodeType() != Veltra::SceneNodeType_Medium))
		return;
	// With no ticket, a change to any material or medium makes a new attempt, even if it is not
	// the shown node; startPreviewRender checks the shown one.
	if(!ticket)
	{
		startPreviewRender();
		return;
	}
	if(node.isNull() || changed->getUID().value() != node->getUID().value())
		return;
	if(ticket->info.nonNull())
	{
		emit ticket->updatePreview(node->getDirtyFlags());
		// With no render left to follow the change, a fresh request takes over.
		if(ticket->info.isNull())
			startPreviewRender();
	}
	else
		startPreviewRender();
}

// Filled on the first call and then reused, so the scene entries are those of the manager set by
// that time; with none set, that group stays empty. The slots hang on triggered, which setChecked
// does not emit, so building the menu saves nothing.
QMenu* PreviewWidget::contextMenu()
{
	if(menu)
		return menu;
	menu = new QMenu(this);

	QActionGroup* sizes = new QActionGroup(menu);
	for(int w : { 64, 96, 128, 160, 192, 256, 512 })
	{
		QAction* action = menu->addAction(QString::number(w) + "x" + QString::number(w));
		action->setCheckable(true);
		action->setData(QSize(w, w));
		action->setChecked(!fit_to_window && resolution == QSize(w, w));
		action->setActionGroup(sizes);
		connect(action, &QAction::triggered, this, &PreviewWidget::resTriggered);
	}
	QAction* fit = menu->addAction(tr("Fit to window"));
	fit->setCheckable(true);
	fit->setChecked(fit_to_window);
	fit->setActionGroup(sizes);
	connect(fit, &QAction::triggered, this, &PreviewWidget::fitToWindowTriggered);

	menu->addSeparator();
	QActionGroup* samples = new QActionGroup(menu);
	for(double n : { 64.0, 128.0, 256.0, 512.0, 1024.0, 2048.0 })
	{
		QAction* action = menu->addAction(QString::number(n, 'g', 6) + " spp");
		action->setCheckable(true);
		action->setData(n);
		// A count outside the list, such as 4, leaves this group without a check mark.
		action->setChecked(std::fabs(n - spp) <= 1e-5);
		action->setActionGroup(samples);
		connect(action, &QAction::triggered, this, &PreviewWidget::sppTriggered);
	}

	menu->addSeparator();
	QActionGroup* scenes = new QActionGroup(menu);
	if(preview_manager)
	{
		const std::vector<Reference<MaterialPreviewScene>>& list = preview_manager->getPreviewScenes();
		for(size_t i = 0; i < list.size(); ++i)
		{
			QAction* action = menu->addAction(QString::fromStdString(list[i]->name.str()));
			action->setCheckable(true);
			action->setData((unsigned int)i);
			action->setChecked((int)i == scene_index);
			action->setActionGroup(scenes);
			connect(action, &QAction::triggered, this, &PreviewWidget::sceneTriggered);
		}
	}

	menu->addSeparator();
	enabled_action = menu->addAction(tr("Enabled"));
	enabled_action->setCheckable(true);
	enabled_action->setChecked(enabled);
	connect(enabled_action, &QAction::triggered, this, &PreviewWidget::enabledTriggered);
	return menu;
}

void PreviewWidget::showContextMenu(QPoint pos)
{
	contextMenu()->exec(previewLabel->mapToGlobal(pos));
}

void PreviewWidget::resTriggered(bool)
{
	// The size travels in the action's data, so the slot needs an action as sender; a direct call
	// returns here.
	const QAction* action = qobject_cast<QAction*>(sender());
	if(!action)
		return;
	const QSize size = action->data().toSize();
	settings.setValue("materialpreview/resolution", size);
	settings.setValue("materialpreview/fittowindow", false);
	// Both members change before clearPreview and startPreviewRender, which take the size from
	// pictureSize.
	fit_to_window = false;
	resolution = size;
	previewLabel->setMinimumSize(size);
	clearPreview();
	startPreviewRender();
}

void PreviewWidget::fitToWindowTriggered(bool checked)
{
	settings.setValue("materialpreview/fittowindow", checked);
	fit_to_window = checked;
	if(checked)
		previewLabel->setMinimumSize(QSize(64, 64));
	clearPreview();
	startPreviewRender();
}

void PreviewWidget::sppTriggered(bool)
{
	const QAction* action = qobject_cast<QAction*>(sender());
	if(!action)
		return;
	spp = action->data().toDouble();
	settings.setValue("materialpreview/spp", spp);
	if(ticket && ticket->info.nonNull())
		ticket->spp = spp; // the running render goes on to the new count
	else
		startPreviewRender();
}

void PreviewWidget::sceneTriggered(bool)
{
	const QAction* action = qobject_cast<QAction*>(sender());
	if(!action)
		return;
	scene_index = (int)action->data().toUInt();
	settings.setValue("materialpreview/scene", (unsigned int)scene_index);
	startPreviewRender();
}

void PreviewWidget::enabledTriggered(bool checked)
{
	settings.setValue("materialpreview/enabled", checked);
	enabled = checked;
	if(checked)
		startPreviewRender();
	else
		cancelPreviewRender();
}

void PreviewWidget::resizeDone()
{
	// Tested when the timer runs out, so a switch to a fixed size in the meantime drops the refit.
	if(!fit_to_window)
		return;
	clearPreview();
	startPreviewRender();
}

void PreviewWidget::resizeEvent(QResizeEvent* event)
{
	QWidget::resizeEvent(event);
	// Each event restarts the 500 ms: resizes at 0, 200 and 400 ms lead to one resizeDone at about
	// 900 ms.
	resize_timer->start();
}

void PreviewWidget::hideEvent(QHideEvent* event)
{
	QWidget::hideEvent(event);
	// Spontaneous events come from the window system, as when the window is minimised; the ticket
	// survives those.
	if(!event->spontaneous())
		cancelPreviewRender();
}

void PreviewWidget::showEvent(QShowEvent* event)
{
	QWidget::showEvent(event);
	// The widget already counts as visible here, so a node set while it was hidden gets its
	// request now.
	if(!event->spontaneous())
		startPreviewRender();
}
