#pragma once

#include "qt/materialdb/MaterialPreviewManager.h"

#include "sdk/SceneNode.h"

#include <QSettings>
#include <QSize>
#include <QWidget>

#include "ui_PreviewWidget.h"

class QAction;
class QMenu;
class QTimer;

// A small rendered picture of the material or medium being edited. The widget files one
// request at a time with the material preview manager, which renders it off the GUI thread
// and hands back 8-bit frames. Its context menu chooses the size, the samples per pixel, the
// preview scene and whether previews render at all; the choices are kept in the settings.
class PreviewWidget : public QWidget, public Ui_PreviewWidget
{
	Q_OBJECT
public:
	explicit PreviewWidget(QWidget* parent = nullptr);
	~PreviewWidget() override;

	void setPreviewManager(MaterialPreviewManager* manager);
	// The node whose preview is shown: any running request is withdrawn and a new one filed.
	void setNode(const Veltra::SceneNodeRef& node);
	// A scene node was edited: the running preview of it follows, or a new one is filed.
	void onSceneNodeChanged(const Veltra::SceneNodeRef& changed);

	void startPreviewRender();
	void cancelPreviewRender();
	// A dark grey picture of the current picture size.
	void clearPreview();

	// The picture size: the label's size when fitting the window, else the chosen size.
	QSize pictureSize() const;

	Veltra::SceneNodeRef node;
	PreviewRenderTicket* ticket;
	MaterialPreviewManager* preview_manager;
	QSize resolution;
	double spp;
	int scene_index;
	bool fit_to_window;
	bool enabled;
	QMenu* menu;
	QAction* enabled_action;
	QSettings settings;
	QTimer* resize_timer;

public slots:
	void imageUpdate(Veltra::UInt8BufferRef uint8_buffer);

private slots:
	void showContextMenu(QPoint pos);
	void resizeDone();
	void sceneTriggered(bool checked);
	void resTriggered(bool checked);
	void sppTriggered(bool checked);
	void enabledTriggered(bool checked);
	void fitToWindowTriggered(bool checked);

public:
	// Builds the context menu once (also for tests, which look at its entries).
	QMenu* contextMenu();

protected:
	void resizeEvent(QResizeEvent* event) override;
	void hideEvent(QHideEvent* event) override;
	void showEvent(QShowEvent* event) override;
};
