#pragma once

#include "qt/controls/BaseNodeEditor.h"
#include "qt/controls/CurveEditorWidget.h"
#include "ui_CurvesWidget.h"

class Mutex;

// The editor of the render settings' four tone curves (overall, red, green, blue): a channel
// box, a Reset button and the curve surface. It edits the curves of the render-settings node
// it is given, under the mutex of that node's scene.
class CurvesWidget : public BaseNodeEditor, public Ui_CurvesWidget
{
	Q_OBJECT
public:
	explicit CurvesWidget(QWidget* parent = nullptr);

	// The render-settings node whose curves are edited (null: none, e.g. no scene). Shows the
	// overall curve, with the channel box at "Overall" and without running its slot.
	void setRenderSettings(Veltra::SceneNodeRef render_settings);

	int getNodeType() override; // the curve node type, 16
	// Shows and edits the curve.
	void setNode(Veltra::SceneNodeRef node) override;

	Veltra::SceneNodeRef curve_node;
	Veltra::SceneNodeRef render_settings;

private slots:
	void on_resetButton_clicked();
	void on_channelComboBox_currentIndexChanged(int index);
	void nodeChangedSlot(Veltra::SceneNodeRef node);

protected:
	void resizeEvent(QResizeEvent* event) override;

private:
	// The mutex of the scene root above the render-settings node; null without one.
	Mutex* sceneMutex() const;
};
