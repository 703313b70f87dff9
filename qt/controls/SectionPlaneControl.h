#pragma once

#include "qt/controls/BaseNodeEditor.h"
#include "sdk/SceneNodeSectionPlane.h"
#include "core/Vec3d.h"

#include <QTimer>

#include "ui_SectionPlaneControl.h"

// Editor of a section plane. Edits go into the node at once; nodeChanged follows from a 500 ms
// timer so that dragging a spin box costs one render update. A change still pending when the
// editor moves to another node, or is put away, is reported for its own node first.
class SectionPlaneControl : public BaseNodeEditor, public Ui_SectionPlaneControl
{
	Q_OBJECT
public:
	explicit SectionPlaneControl(QWidget* parent = nullptr);

	int getNodeType() override;
	void setNode(Veltra::SceneNodeRef node) override;
	void editorDeactivated() override;

private slots:
	void timerFired();
	void on_positionSpin_valueChanged(Vec3d v);
	void on_normalSpin_valueChanged(Vec3d v);
	void on_enabledCheck_toggled(bool checked);
	void on_cullGeometryCheck_toggled(bool checked);

private:
	void edit(const std::function<void(Veltra::SceneNodeSectionPlane&)>& write);
	void reportPending();

	Veltra::SceneNodeRef node;
	bool pending = false;
	QTimer* timer;
};
