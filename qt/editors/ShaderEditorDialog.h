#pragma once

#include "qt/nodemodel/UIChannelParams.h"
#include "qt/nodemodel/UIMaterial.h"
#include "sdk/SceneNode.h"
#include "sdk/ShaderParam.h"
#include "sdk/Texture.h"

#include <QColor>
#include <QMainWindow>
#include <QMetaType>

#include <cstdint>
#include <vector>

#include "ui_ShaderEditorDialog.h"

class QCloseEvent;
class QGridLayout;
class QKeyEvent;
class QTimer;
class VSLSyntaxHighlighter;

// What a parameter row's signalling widgets (delete button, value widget) carry, so that a slot
// finds the parameter again through the sender. Kept as the widget's dynamic property
// ShaderEditorDialog::user_data_property, so it goes with the widget.
struct ShaderParameterControlUserData
{
	uint32_t index = 0; // in its list when the row was built
	bool shared = false; // a row of the material's shared list
	QColor colour; // shown by a colour button; invalid on the other widgets
};
Q_DECLARE_METATYPE(ShaderParameterControlUserData)


// The window in which the VSL shader of one channel of one material is edited: the code (copied
// into the shader a second after the last keystroke), the shader's own parameters, the
// material's shared parameters and the shader's textures. It works on the shared records in
// place and reports every change with shaderChanged. The material-window manager makes, fills,
// titles and tracks it; it reopens where it was last closed.
class ShaderEditorDialog : public QMainWindow, public Ui_ShaderEditorDialog
{
	Q_OBJECT
public:
	// Always a top-level window: parent is not used. The material is looked up by mat_uid in
	// the window manager's node map; without one the shared section stays hidden.
	ShaderEditorDialog(QWidget* parent, UIChannelType channel_type, Veltra::SceneNodeUID mat_uid);
	~ShaderEditorDialog() override;

	// Rebuilds the rows of the parameters, the shared parameters and the textures from the
	// current lists. Needs a shader.
	void rebuildParameterControls();

	// Drops a code edit still waiting for its timer, so that the next close does not apply it.
	// For the manager's close of every editor when the scene goes away.
	void discardPendingCodeEdit();

	static const char* const user_data_property;

	UIShaderRef shader; // set by the opener; null until then
	UIMaterialRef material; // null when mat_uid names no material
	// Passed unchanged in every shaderChanged.
	const UIChannelType channel_type;
	const Veltra::SceneNodeUID mat_uid;

signals:
	void shaderChanged(UIChannelType channel_type, Veltra::SceneNodeUID mat_uid, bool shared_shader_change);

private slots:
	void on_wavelengthDependentCheckBox_toggled(bool checked);
	void deleteParamButtonClicked();
	void colour3ButtonClicked();
	void realShaderParameterChanged(double value);
	void intShaderParameterChanged(int value);
	void on_shaderEdit_textChanged();
	void on_addParamButton_clicked();
	void on_addSharedParamButton_clicked();
	void on_addTextureButton_clicked();
	void timerFired();
	void onTextureChanged(const Veltra::Texture& texture);
	void onTextureDeleted();

protected:
	void keyPressEvent(QKeyEvent* event) override;
	void closeEvent(QCloseEvent* event) override;

private:
	void addParameterControls(const std::vector<Veltra::ShaderParamRef>& params, QGridLayout* layout, bool shared);
	// Runs the parameter dialog; on acceptance appends the new parameter to params.
	bool addParameter(std::vector<Veltra::ShaderParamRef>& params);
	// The list a row's user data points into: the shared list or the shader's own; null when
	// the shared list is asked for without a material.
	std::vector<Veltra::ShaderParamRef>* listFor(bool shared) const;
	// The sender's user data, if the sender is a widget that carries it.
	bool senderUserData(ShaderParameterControlUserData& data) const;

	QTimer* edit_timer;
	VSLSyntaxHighlighter* highlighter;
};
