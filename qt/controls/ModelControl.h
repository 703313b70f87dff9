#pragma once

#include "qt/controls/BaseNodeEditor.h"
#include "qt/controls/LinkField.h"
#include "qt/controls/Vec3dControl.h"
#include "sdk/EmissionScale.h"
#include "sdk/IESProfile.h"

#include <QList>
#include <QTimer>

#include "ui_ModelControl.h"

class EmissionScaleControl;
class GroupHeader;
class QLabel;

namespace Veltra { class SceneNodeModel; }

// Editor of a model: linked geometry, invisible-to-camera flag, mask name, scale, placement and,
// per material slot, the linked material with its emission scale and light profile. Edits go
// into the node under the scene lock at once and are reported by a 500 ms timer, so a burst of
// edits costs one update; a material link is reported at once.
class ModelControl : public BaseNodeEditor, public Ui_ModelControl
{
	Q_OBJECT
public:
	explicit ModelControl(QWidget* parent = nullptr);

	int getNodeType() override;
	void setNode(Veltra::SceneNodeRef node) override;

	// The slot widgets now shown, in slot order.
	const QList<LinkField*>& materialFields() const { return material_fields; }
	const QList<EmissionScaleControl*>& emissionControls() const { return emission_controls; }

	GroupHeader* materialsHeader;

private slots:
	// From a slot's emission-scale control: es is the control's own copy of the slot's record.
	void emissionScaleChanged(Veltra::EmissionScaleRef& es);
	void IESProfileChanged(Veltra::IESProfileRef& ies_profile);
	void on_vec3dPosition_valueChanged(Vec3d v);
	void on_vec3dRotation_valueChanged(Vec3d v);
	void on_spinScale_valueChanged(double v);
	void on_invisibleToCameraCheckBox_toggled(bool v);
	void on_linkGeometry_linkChanged();
	void on_maskNameLineEdit_editingFinished();
	void modelChanged();
	void timerFired();
	void showNodeLinkField();
	void linkChanged();

private:
	Veltra::SceneNodeModel* model() const;
	// Replaces the placement by one keyframe; heading, pitch and roll in degrees.
	void place(const Vec3d& position, const Vec3d& hpr_degrees);
	// The slot of the emission-scale control that sent the running signal; -1 when unknown.
	int senderSlot() const;
	void rebuildMaterialControls();

	QTimer* timer;
	bool pending_change = false;
	QList<QLabel*> labels;
	Veltra::SceneNodeRef node;
	QList<LinkField*> material_fields;
	QList<EmissionScaleControl*> emission_controls;
};
