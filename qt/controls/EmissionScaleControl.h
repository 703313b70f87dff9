#pragma once

#include "sdk/EmissionScale.h"
#include "sdk/IESProfile.h"
#include "sdk/SceneNode.h"

#include <QWidget>

#include "ui_EmissionScaleControl.h"

// Edits one emission scale (a photometric measure and a value) and, when given one, one light
// profile, and shows the profile's total luminous flux. It changes the records it was given in
// place and reports them; owners that keep records a renderer reads hand over copies and store
// the reported copy under their scene's lock.
class EmissionScaleControl : public QWidget, public Ui_EmissionScaleControl
{
	Q_OBJECT
public:
	explicit EmissionScaleControl(QWidget* parent);

	// Holds both records (either may be null) and loads them without any signal. The
	// background offers no flux and no intensity.
	void setEmissionScale(const Veltra::EmissionScaleRef& es, const Veltra::IESProfileRef& ies_profile, bool background);

	const Veltra::EmissionScaleRef& emissionScale() const { return emission_scale; }
	const Veltra::IESProfileRef& iesProfile() const { return ies_profile; }

signals:
	void showNode(Veltra::SceneNodeRef node);
	void emissionScaleChanged(Veltra::EmissionScaleRef& es);
	void IESProfileChanged(Veltra::IESProfileRef& ies_profile);

public slots:
	void on_openMaterialButton_clicked();
	void on_valueSpinBox_valueChanged(double v);
	void on_measureComboBox_currentIndexChanged(int i);
	void on_IESProfileFileSelectWidget_filenameChanged(QString& filename);

private:
	void updateUnitSuffix(int index);
	void updateIESInfo();

	Veltra::EmissionScaleRef emission_scale;
	Veltra::IESProfileRef ies_profile;
};
