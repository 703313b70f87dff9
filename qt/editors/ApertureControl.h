#pragma once

#include "qt/nodemodel/UICamera.h"

#include <QWidget>

#include "ui_ApertureControl.h"

// The camera's aperture shape: circular, generated from blades, or an image. Edits change the
// shared aperture record in place (only the values of the chosen kind) and emit changed; the
// camera panel owns the record and draws previewImage.
class ApertureControl : public QWidget, public Ui_ApertureControl
{
	Q_OBJECT
public:
	explicit ApertureControl(QWidget* parent = nullptr);

	// Holds the record and shows it; emits nothing.
	void setAperture(const UIApertureRef& aperture);

signals:
	void changed();

private slots:
	void on_apertureTypeDropdown_currentIndexChanged(int i);
	void settingsChanged();

private:
	UIApertureRef aperture;
};
