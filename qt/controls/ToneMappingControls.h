#pragma once

#include "qt/controls/BaseNodeEditor.h"
#include "qt/controls/RealControl.h"
#include "sdk/SceneNodeTonemapping.h"

#include <QStringList>

#include <functional>
#include <string>

#include "ui_ToneMappingControls.h"

// Editor of the scene's tone-mapping node: a method selector (linear, Reinhard, camera
// response, filmic) over one page of values per method, the list of camera response functions,
// and a Reset button per page that restores the values of a reference node. Every change goes
// into the node at once and is reported with nodeChanged. The linear and the filmic page edit
// the same scale, so their two controls always show the same value.
class ToneMappingControls : public BaseNodeEditor, public Ui_ToneMappingControls
{
	Q_OBJECT
public:
	explicit ToneMappingControls(QWidget* parent = nullptr);

	int getNodeType() override; // the tone-mapping node type, 8
	// Shows the node with an empty list of response functions. Anything but a tone-mapping
	// node is taken as none.
	void setNode(Veltra::SceneNodeRef node) override;

	// Holds the node and shows it, offering the response functions named (file names without
	// ".txt"). Showing writes into no node and emits nothing: a value outside a control's range
	// is shown clamped and stays as it is in the node.
	void showToneMapping(const Veltra::SceneNodeTonemappingRef& node, const QStringList& response_function_names);

	// Makes current the entry named like the path's file name without ".txt" (exact text,
	// letter case included), or the first entry when none is. Runs the entry's handler when
	// the current entry changes.
	void selectResponseFunction(const std::string& path);

	// The directory of the camera response function files, relative to the program's directory.
	static std::string getCameraResponseFunctionsDir();

	// The edited node and the node whose values the Reset buttons restore; either may be null.
	// The owner sets and clears both directly.
	Veltra::SceneNodeTonemappingRef tonemapping_node;
	Veltra::SceneNodeTonemappingRef reset_node;

private slots:
	void on_linearScale_valueChanged(double v);
	void on_preScale_valueChanged(double v);
	void on_postScale_valueChanged(double v);
	void on_reinhardBurn_valueChanged(double v);
	void on_evAdjust_valueChanged(double v);
	void on_filmIso_valueChanged(double v);
	void on_tonemappingSelector_currentIndexChanged(int index);
	void on_LinearToneMappingResetButton_clicked();
	void on_ReinhardToneMappingResetButton_clicked();
	void on_CameraToneMappingResetButton_clicked();
	void on_FilmicToneMappingResetButton_clicked();
	void on_ResponseFunctionComboBox_currentIndexChanged(const QString& name);
	void on_filmicScale_valueChanged(double v);

private:
	// Runs write on the held node: for a node of a scene under the root's mutex, marking the
	// node changed (dirty flag 1); a node outside any scene is written without lock, and marked
	// only when mark_outside_scene.
	void editNode(const std::function<void(Veltra::SceneNodeTonemapping&)>& write, bool mark_outside_scene);
	// A value handler's store: editNode without a mark outside a scene, then nodeChanged.
	// Nothing without a node.
	void storeValue(const std::function<void(Veltra::SceneNodeTonemapping&)>& write);
	// Stores the shared scale and shows it in the other scale control, without its signals.
	void storeScale(double v, RealControl* other);
	// A Reset button: with a node and a reset node, under one hold of the scene's mutex and with
	// this editor's signals blocked, sets the page's controls from the reset node (their
	// handlers store the values) and then copies the page's fields from the reset node, so that
	// a value a control had to clamp is restored too; then one nodeChanged.
	void resetPage(const std::function<void(const Veltra::SceneNodeTonemapping&)>& set_controls,
		const std::function<void(Veltra::SceneNodeTonemapping&, const Veltra::SceneNodeTonemapping&)>& copy_fields);
};
