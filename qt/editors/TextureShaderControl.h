#pragma once

#include "qt/nodemodel/UIChannelParams.h"
#include "qt/nodemodel/UINode.h"
#include "sdk/SceneNode.h"

#include <QWidget>

#include "ui_TextureShaderControl.h"

class QAction;
class QMenu;

// The end of a channel row: whether the channel takes a texture, a shader or neither (check box
// and the button's menu), what it takes (the button's text and a 20-pixel preview), the choice
// of the texture's image file, and the editor window of the texture or shader. It edits the
// texture record's path in place; the owning row reads mode and the check box on
// textureShaderChanged.
class TextureShaderControl : public QWidget, public Ui_TextureShaderControl
{
	Q_OBJECT
public:
	explicit TextureShaderControl(QWidget* parent);

	// Does not touch the check box: the owning row sets it.
	void setTextureShader(UITextureRef texture, UIShaderRef shader, TextureShaderMode mode, UIChannelType channelType,
		Veltra::SceneNodeUID materialUid, const UIParamUnits& units);
	// Without reporting.
	void setTextureEnabled(bool enabled);

	void updateButton();
	void updatePreview();
	// The editor of the current mode: the file chooser (None), the texture or the shader editor.
	void openEditor();
	void selectTexture();

	int mode;
	QMenu* menu;
	QAction* textureAction;
	QAction* shaderAction;
	QAction* noneAction;
	UIShaderRef shader;
	UITextureRef texture;
	UIParamUnits units;
	UIChannelType channelType;
	Veltra::SceneNodeUID materialUid;

signals:
	void textureShaderChanged();
	void textureChanged(const UITextureRef& texture);

private slots:
	void on_textureEnabled_stateChanged(int state);
	void on_textureButton_clicked();
	void on_texturePreview_clicked();
	void clearActionTriggered(bool checked);
	void shaderActionTriggered(bool checked);
	void textureActionTriggered(bool checked);
};
