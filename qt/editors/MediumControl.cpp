/*
 * Shows one medium node in a form and writes each edit straight into the node's UI value. Loading
 * starts in setNode, which fetches that value from the material-window manager and fills the
 * widgets with their signals blocked. After that, an edit goes through a slot that stores the new
 * value and ends in mediumChanged, which marks the value dirty and emits nodeChanged. The slots do
 * nothing until setNode has found a medium.
 */
#include "qt/editors/MediumControl.h"

#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/GroupHeader.h"
#include "qt/controls/QtUtils.h"
#include "sdk/Medium.h"
#include "sdk/SceneNode.h"

#include <QLabel>
#include <QSignalBlocker>

namespace
{

// Blocking the widget keeps its valueChanged slot from running. Otherwise merely showing a medium
// would write the displayed number, possibly rounded or clamped by the widget, back into it and
// mark it dirty.
template <class W, class V>
void showQuietly(W* widget, const V& value)
{
	const QSignalBlocker blocker(widget);
	widget->setValue(value);
}

} // namespace


MediumControl::MediumControl(QWidget* parent)
:	BaseNodeEditor(parent)
{
	// Creates the widgets used below and connects the on_<widget>_<signal> slots by name, so
	// renaming a widget or slot breaks its connection.
	setupUi(this);

	absorptionScatteringHeader = new GroupHeader(this, "Absorption and Scattering");
	verticalLayout_3->insertWidget(1, absorptionScatteringHeader);
	connect(absorptionScatteringHeader, &GroupHeader::expandedChanged, collabsableAbsorpScatter, &QWidget::setVisible);

	{
		const QSignalBlocker blocker(mediumTypeComboBox);
		mediumTypeComboBox->addItem("Basic", Veltra::Medium::BasicMediumType);
		mediumTypeComboBox->addItem("Atmosphere", Veltra::Medium::AtmosphereType);
	}
	{
		const QSignalBlocker blocker(posSpin);
		posSpin->setRange(-1e9, 1e9, 1.0);
	}

	spectrum_labels = { scatteringSpectrum->channelName, absorptionSpectrum->channelName };
	form_labels = { mediumNameLabel, mediumTypeLabel, precedenceLabel, turbidityLabel, posLabel, iorLabel, cauchy_b_coeffLabel, stepSizeLabel };
	fastSSSCheckBox->setProperty("checkBoxToAlign", true);
}


int MediumControl::getNodeType()
{
	return Veltra::SceneNodeType_Medium;
}


void MediumControl::setNode(Veltra::SceneNodeRef new_node)
{
	node = new_node;
	UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance();
	const UINodeRef value = manager ? manager->getOrCreateUIMedium(node) : UINodeRef();
	medium = value.nonNull() ? value.downcast<UIMedium>() : UIMediumRef();
	// With no medium the widgets keep their previous contents, but the null reference makes the
	// edit slots return early.
	if(node.isNull() || medium.isNull())
		return;

	// Blocking this object makes mediumChanged return early while loading. It does not stop the
	// edit slots from writing to the medium, hence the separate blocker on each widget.
	const QSignalBlocker blocker(this);
	{
		const QSignalBlocker name_blocker(mediumNameEdit);
		mediumNameEdit->setText(QtUtils::toQString(medium->name));
	}
	{
		const QSignalBlocker type_blocker(mediumTypeComboBox);
		// findData gives -1 for a type that is not listed; the combo box then keeps its earlier
		// selection.
		const int index = mediumTypeComboBox->findData(medium->type);
		if(index >= 0)
			mediumTypeComboBox->setCurrentIndex(index);
	}
	// The combo box is blocked above, so its slot cannot switch the group.
	showGroupOfType(medium->type);
	showQuietly(precedenceSpin, medium->precedence);
	{
		const QSignalBlocker pos_blocker(posSpin);
		posSpin->showValue(Vec3d(medium->atmosphereCenter));
	}
	showQuietly(turbiditySpin, medium->atmosphereTurbidity);
	showQuietly(iorSpin, medium->ior);
	showQuietly(cauchy_b_coeffSpin, medium->cauchyBCoeff);
	showQuietly(max_extinction_coeff, medium->maxExtinctionCoeff);
	{
		const QSignalBlocker sss_blocker(fastSSSCheckBox);
		fastSSSCheckBox->setChecked(medium->fastSSS);
	}

	const Veltra::SceneNodeUID uid = node->getUID();
	absorptionSpectrum->setChannel(medium->absorption, "Absorption:", uid);
	scatteringSpectrum->setChannel(medium->scattering, "Scattering:", uid);
	// setNode runs for each node shown. Without UniqueConnection, a third call would leave three
	// connections and one spectrum edit would be reported three times.
	for(VolumeControl2* row : { absorptionSpectrum, scatteringSpectrum })
		connect(row, &VolumeControl2::channelChanged, this, QOverload<>::of(&MediumControl::mediumChanged), Qt::UniqueConnection);

	equaliseLabels();
}


void MediumControl::showGroupOfType(int type)
{
	if(type == Veltra::Medium::BasicMediumType)
	{
		AtmosphereControl->hide();
		BasicControl->show();
	}
	else if(type == Veltra::Medium::AtmosphereType)
	{
		AtmosphereControl->show();
		BasicControl->hide();
	}
}


void MediumControl::equaliseLabels()
{
	QtUtils::equaliseLabelWidths(spectrum_labels);
	QtUtils::equaliseLabelWidths(form_labels);
}


void MediumControl::on_max_extinction_coeff_valueChanged(double value)
{
	if(medium.isNull())
		return;
	medium->maxExtinctionCoeff = value;
	mediumChanged(true);
}


void MediumControl::on_precedenceSpin_valueChanged(int value)
{
	if(medium.isNull())
		return;
	medium->precedence = value;
	mediumChanged(true);
}


void MediumControl::on_posSpin_valueChanged(Vec3d value)
{
	if(medium.isNull())
		return;
	medium->atmosphereCenter[0] = value.x;
	medium->atmosphereCenter[1] = value.y;
	medium->atmosphereCenter[2] = value.z;
	mediumChanged(true);
}


void MediumControl::on_turbiditySpin_valueChanged(double value)
{
	if(medium.isNull())
		return;
	medium->atmosphereTurbidity = value;
	mediumChanged(true);
}


void MediumControl::on_mediumTypeComboBox_currentIndexChanged(int index)
{
	if(medium.isNull() || index < 0)
		return;
	// The stored item data is the medium type; the row index need not equal it.
	medium->type = mediumTypeComboBox->itemData(index).toInt();
	showGroupOfType(medium->type);
	equaliseLabels();
	mediumChanged(true);
}


void MediumControl::on_iorSpin_valueChanged(double value)
{
	if(medium.isNull())
		return;
	medium->ior = value;
	mediumChanged(true);
}


void MediumControl::on_cauchy_b_coeffSpin_valueChanged(double value)
{
	if(medium.isNull())
		return;
	medium->cauchyBCoeff = value;
	mediumChanged(true);
}


void MediumControl::on_mediumNameEdit_textChanged(const QString& text)
{
	if(medium.isNull())
		return;
	medium->name = QtUtils::toStdString(text);
	// A rename passes false below, so it adds bit 8 but not bit 1. From 0 the flags become 8, and
	// a later IOR edit makes them 9.
	medium->dirtyFlags |= 8;
	mediumChanged(false);
}


void MediumControl::on_fastSSSCheckBox_toggled(bool checked)
{
	if(medium.isNull())
		return;
	medium->fastSSS = checked;
	mediumChanged();
}


void MediumControl::mediumChanged(bool set_dirty)
{
	// Tested before the flags are touched: a blocked emit would be dropped anyway, but the dirty
	// bit would stay set.
	if(signalsBlocked() || medium.isNull())
		return;
	if(set_dirty)
		medium->dirtyFlags |= 1;
	emit nodeChanged(node);
}


void MediumControl::mediumChanged()
{
	mediumChanged(true);
}
