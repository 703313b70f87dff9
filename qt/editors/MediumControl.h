#pragma once

#include "qt/nodemodel/UIMedium.h"
#include "qt/controls/BaseNodeEditor.h"
#include "core/Vec3d.h"

#include <QList>

#include "ui_MediumControl.h"

class GroupHeader;
class QLabel;

// The panel of a medium node: a basic medium (IOR with Cauchy dispersion, extinction bound,
// fast subsurface scattering, absorption and scattering spectra) or an atmosphere (turbidity and
// centre). It edits the node's UI value from the material-window manager, ORs dirty bits into it
// and reports the node; the receiver builds the new medium from the value. Bits stay set in the
// value and go out again with later edits.
class MediumControl : public BaseNodeEditor, public Ui_MediumControl
{
	Q_OBJECT
public:
	explicit MediumControl(QWidget* parent = nullptr);

	int getNodeType() override;
	void setNode(Veltra::SceneNodeRef node) override;

	GroupHeader* absorptionScatteringHeader;

private slots:
	void on_max_extinction_coeff_valueChanged(double value);
	void on_precedenceSpin_valueChanged(int value);
	void on_posSpin_valueChanged(Vec3d value);
	void on_turbiditySpin_valueChanged(double value);
	void on_mediumTypeComboBox_currentIndexChanged(int index);
	void on_iorSpin_valueChanged(double value);
	void on_cauchy_b_coeffSpin_valueChanged(double value);
	void on_mediumNameEdit_textChanged(const QString& text);
	void on_fastSSSCheckBox_toggled(bool checked);
	void mediumChanged(bool set_dirty);
	void mediumChanged();

private:
	// Shows the group of a basic medium or of an atmosphere; other types change nothing.
	void showGroupOfType(int type);
	void equaliseLabels();

	UIMediumRef medium;
	Veltra::SceneNodeRef node;
	QList<QLabel*> spectrum_labels;
	QList<QLabel*> form_labels;
};
