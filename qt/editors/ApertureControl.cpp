/*
 * Shows one shared aperture record in a form and writes the user's edits back into it. setAperture
 * takes the record and fills the widgets with their signals muted; from then on an edit runs
 * settingsChanged, which copies the chosen kind's widgets into the record and emits changed. The
 * kind is the dropdown's index: 0 shows neither group, 1 the blade fields, 2 the image path.
 */
#include "qt/editors/ApertureControl.h"

#include "qt/controls/QtUtils.h"

#include <QImage>
#include <QPixmap>
#include <QSignalBlocker>

namespace
{

void setUpRange(RealControl* field, double minimum, double maximum, double step, double value)
{
	// The maximum first: a new control's range is 0..1, which a minimum may lie outside of.
	field->setMaximum(maximum);
	field->setMinimum(minimum);
	field->setSingleStep(step);
	// The value goes in last, when the final range is in place to hold it.
	field->setValue(value);
}

} // namespace


ApertureControl::ApertureControl(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
	setUpRange(bladeOffsetSpin, 0.01, 0.5, 0.05, 0.3);
	setUpRange(curvatureRadiusSpin, 0, 10000, 0.1, 0.6);
	setUpRange(startAngleSpin, -3.14, 3.14, 0.1, 0);

	// A black picture until the camera panel draws the aperture.
	QImage black(128, 128, QImage::Format_RGB888);
	black.fill(Qt::black);
	previewImage->setPixmap(QPixmap::fromImage(black));

	// The slider covers the usual radii up to 5; larger ones are typed into the box.
	curvatureRadiusSpin->maximum = 5.0;
	// Places the handle anew for the smaller maximum: 0.6 now lies 12% along the travel.
	curvatureRadiusSpin->updateSlider(curvatureRadiusSpin->value());

	generatedControls->hide();
	imageControls->hide();

	// setupUi has already connected the on_ slot by its name, so the groups switch before
	// settingsChanged runs.
	connect(apertureTypeDropdown, SIGNAL(currentIndexChanged(int)), this, SLOT(settingsChanged()));
	connect(numBladesSpin, SIGNAL(valueChanged(int)), this, SLOT(settingsChanged()));
	connect(bladeOffsetSpin, SIGNAL(valueChanged(double)), this, SLOT(settingsChanged()));
	connect(curvatureRadiusSpin, SIGNAL(valueChanged(double)), this, SLOT(settingsChanged()));
	connect(startAngleSpin, SIGNAL(valueChanged(double)), this, SLOT(settingsChanged()));
	connect(apertureImagePath, SIGNAL(filenameChanged(QString&)), this, SLOT(settingsChanged()));
}


void ApertureControl::setAperture(const UIApertureRef& aperture_)
{
	aperture = aperture_;
	if(aperture.isNull())
		return;

	{
		// Unmuted, this would run settingsChanged while the other fields still show the previous
		// record, and write those values into the new one.
		const QSignalBlocker blocker(apertureTypeDropdown);
		apertureTypeDropdown->setCurrentIndex(aperture->kind);
	}
	// The muted dropdown did not run this slot, so it is called by hand.
	on_apertureTypeDropdown_currentIndexChanged(aperture->kind);

	{
		const QSignalBlocker blocker(numBladesSpin);
		numBladesSpin->setValue((int)aperture->numBlades);
	}
	const std::pair<RealControl*, double> reals[] = { { bladeOffsetSpin, aperture->bladeOffset },
		{ curvatureRadiusSpin, aperture->bladeCurvatureRadius }, { startAngleSpin, aperture->startAngle } };
	for(const auto& [field, value] : reals)
	{
		const QSignalBlocker blocker(field);
		field->setValue(value);
	}
	{
		const QSignalBlocker blocker(apertureImagePath);
		apertureImagePath->setFilename(QtUtils::toQString(aperture->imagePath.str()));
	}
}


void ApertureControl::on_apertureTypeDropdown_currentIndexChanged(int i)
{
	generatedControls->setVisible(i == 1);
	imageControls->setVisible(i != 0 && i != 1);
}


void ApertureControl::settingsChanged()
{
	// Until the camera panel gives a record there is nothing to write into, nor anybody to tell.
	if(aperture.isNull())
		return;

	const int i = apertureTypeDropdown->currentIndex();
	if(i == 0)
		aperture->kind = 0;
	else if(i == 1)
	{
		aperture->kind = 1;
		aperture->numBlades = (uint32_t)numBladesSpin->value();
		// The box is read, not the slider, so a typed radius of 100 is stored whole.
		aperture->bladeOffset = bladeOffsetSpin->realSpin->value();
		aperture->bladeCurvatureRadius = curvatureRadiusSpin->realSpin->value();
		aperture->startAngle = startAngleSpin->realSpin->value();
	}
	else if(i == 2)
	{
		aperture->kind = 2;
		aperture->imagePath = Veltra::String(QtUtils::toStdString(apertureImagePath->filename()));
	}
	// Emitted after the writes, so a receiver finds the new values in the record.
	emit changed();
}
