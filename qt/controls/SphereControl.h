#pragma once

#include "qt/controls/BaseNodeEditor.h"
#include "qt/controls/LinkField.h"
#include "sdk/SceneNodeSphere.h"
#include "core/Vec3d.h"

#include <QList>
#include <QTimer>

#include "ui_SphereControl.h"

class GroupHeader;
class QLabel;

// Editor of a sphere: radius, placement (first keyframe) and material. Radius and placement
// edits go into the node at once and are reported by a 500 ms timer; a material change is
// reported at once. A change still pending when the editor moves to another node, or is put
// away, is reported for its own node first.
class SphereControl : public BaseNodeEditor, public Ui_SphereControl
{
	Q_OBJECT
public:
	explicit SphereControl(QWidget* parent = nullptr);

	int getNodeType() override;
	void setNode(Veltra::SceneNodeRef node) override;
	void editorDeactivated() override;

	// The material field now shown.
	LinkField* materialField() const { return material_field; }

	GroupHeader* materialsHeader;

private slots:
	void on_vec3dPosition_valueChanged(Vec3d v);
	void on_vec3dRotation_valueChanged(Vec3d v);
	void on_spinRadius_valueChanged(double value);
	// Something outside the form changed the sphere: reported with the next tick.
	void modelChanged();
	void timerFired();
	void showNodeLinkField();
	void linkChanged();

private:
	Veltra::SceneNodeSphere* sphere() const;
	// Replaces the placement by one keyframe; heading, pitch and roll in degrees.
	void place(const Vec3d& position, const Vec3d& hpr_degrees);
	void rebuildMaterialLinks();
	void reportPending();

	QList<QLabel*> labels;
	bool pending = false;
	QTimer* timer;
	Veltra::SceneNodeRef node;
	LinkField* material_field = nullptr;
};
