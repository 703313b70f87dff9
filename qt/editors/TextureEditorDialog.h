#pragma once

#include "qt/nodemodel/UINode.h"
#include "sdk/SceneNode.h"

#include <QMainWindow>

#include <string>

#include "ui_TextureEditorDialog.h"

class QCloseEvent;

// The window in which one texture of one material channel is edited. The material-window
// manager makes, titles, fills and tracks it; the window tags its texture control's reports
// with the channel and the material. It reopens where it was last closed.
class TextureEditorDialog : public QMainWindow, public Ui_TextureEditorDialog
{
	Q_OBJECT
public:
	// Always a top-level window: parent is not used.
	TextureEditorDialog(QWidget* parent, UIChannelType channel_type, Veltra::SceneNodeUID mat_uid, const UIParamUnits& units);

	UIChannelType channel_type;
	Veltra::SceneNodeUID material_uid;
	UIParamUnits units;

signals:
	void textureChanged(UIChannelType channel_type, Veltra::SceneNodeUID mat_uid);
	void reloadTexture(UIChannelType channel_type, Veltra::SceneNodeUID mat_uid, const std::string& tex_path);

private slots:
	void textureControlChanged();
	void textureControlReloadTexture(const std::string& tex_path);

protected:
	void closeEvent(QCloseEvent* event) override;
};
