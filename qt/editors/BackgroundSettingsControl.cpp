/*
 * Shows the background node's UI material in one of three forms and turns edits into changes of
 * that material followed by nodeChanged. setNode fetches the material from the window manager and
 * fills the widgets with signals muted; the on_ slots, which setupUi connects by name, then write
 * single values back. The simple and advanced map forms are two views of the same channel records,
 * so an edit in one reloads the other. The emission scale takes another path: it is copied into
 * the node itself under the scene's mutex, which is released before the report.
 */
#include "qt/editors/BackgroundSettingsControl.h"

#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/GroupHeader.h"
#include "qt/controls/QtUtils.h"
#include "sdk/Material.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/TexCoordGenerator.h"
#include "core/Matrix3d.h"
#include "core/Mutex.h"

#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <optional>

using Veltra::SceneNodeBackgroundSettings;

namespace
{

// These are the indices of envTypeComboBox, so they must match the order of its entries in the
// form. The pair below holds values of UIWavelengthDependentParam::kind.
const int kind_none = 0, kind_map = 1, kind_sun_sky = 2;
const int emission_constant = 0, emission_texture = 2;
const double degrees_per_radian = 57.29577951308232;

template <class W, class V>
void showQuietly(W* widget, const V& value)
{
	// Muted until the function returns, so the widget's valueChanged slot does not write the shown
	// value back or report it.
	const QSignalBlocker blocker(widget);
	widget->setValue(value);
}

SceneNodeBackgroundSettings* backgroundNode(const Veltra::SceneNodeRef& node)
{
	// The type check is what makes the static_cast below valid. The pointer returned owns nothing;
	// the caller's reference has to keep the node alive.
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_BackgroundSettings)
		return nullptr;
	return static_cast<SceneNodeBackgroundSettings*>(node.getPointer());
}

// Whether the simple form (an image turned about the up axis) shows the channel as it is.
bool simpleFormShows(const UIWavelengthDependentParam& emission)
{
	if(emission.textureShaderMode == TextureShaderMode_Shader)
		return false;
	const UITexCoordGenerator& generator = *emission.texture->texCoordGenerator;
	if(generator.kind != Veltra::TexCoordGenerator::SphericalTexCoordGeneratorType)
		return false;
	const UIRotation& rotation = *generator.sphericalRotation;
	if(rotation.kind != Veltra::Rotation::AxisRotationType)
		return false;
	const double* axis = rotation.axisRotation->axis;
	// An exact comparison works because writeEnvironmentMap stores exactly 0, 0, 1. A turn about
	// (0, 0, -1) goes to the advanced form.
	return axis[0] == 0.0 && axis[1] == 0.0 && axis[2] == 1.0;
}

// The angle about the up axis the simple form shows, in degrees.
double rotationAboutUp(const UIWavelengthDependentParam& emission)
{
	const UITexCoordGenerator& generator = *emission.texture->texCoordGenerator;
	if(generator.kind != Veltra::TexCoordGenerator::SphericalTexCoordGeneratorType)
		return 0.0;
	const UIRotation& rotation = *generator.sphericalRotation;
	// The axis is not looked at: 25 degrees about x also give 25.
	if(rotation.kind == Veltra::Rotation::AxisRotationType)
		return rotation.axisRotation->angle * degrees_per_radian;
	if(rotation.kind == Veltra::Rotation::MatrixRotationType)
	{
		const double* m = rotation.matrixRotation->matrix;
		double axis[3], angle;
		Matrix3d(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]).toAxisAngle(axis, angle);
		const double degrees = angle * degrees_per_radian;
		// An axis and angle may come back with the axis reversed: a turn of -40 degrees about up
		// can be read as 40 about (0, 0, -1). The sign of the axis's z turns that into -40 again.
		return axis[2] < 0.1 ? -degrees : degrees;
	}
	return 0.0;
}

} // namespace


BackgroundSettingsControl::BackgroundSettingsControl()
:	BaseNodeEditor(nullptr)
{
	setupUi(this);

	environmentHeader = new GroupHeader(this, "Environment");
	// Index 1 has to be filled first: it moves emissionScaleGroupBox from 2 to 3, where the second
	// header then goes in above it.
	verticalLayout->insertWidget(1, environmentHeader);
	connect(environmentHeader, &GroupHeader::expandedChanged, envGroupBox, &QWidget::setVisible);
	emissionScaleHeader = new GroupHeader(this, "Emission Scale");
	verticalLayout->insertWidget(3, emissionScaleHeader);
	connect(emissionScaleHeader, &GroupHeader::expandedChanged, emissionScaleGroupBox, &QWidget::setVisible);

	extraAtmosphericCheck->setProperty("checkBoxToAlign", true);

	// The labels exist only after setupUi. Each list belongs to one form of the environment map,
	// and the list of the form shown is aligned.
	simple_labels = { rotationLabel, spectrumChannel->channelName, textureFileLabel };
	advanced_labels = { baseEmissionChannel->channelName, emissionChannel->channelName };

	{
		const QSignalBlocker blocker(modelComboBox);
		// The first text is what the user sees; the second is the name stored in skyModel, by
		// which setNode finds the entry again.
		modelComboBox->addItem("Original", QString("original"));
		modelComboBox->addItem("Captured Simulation", QString("captured-simulation"));
	}

	textureFileSelector->filter = "Images (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.exr *.hdr);;\t\t\t\t   Portable Network Graphics (*.png);;"
		"Jpeg (*.jpg *.jpeg);;Truevision Targa (*.tga);;\t\t\t\t   Graphics Interchange Format (*.gif);;Tagged Image File Format (*.tiff *.tif);;"
		"\t\t\t\t   OpenEXR (*.exr);;RGBE (*.hdr)";

	// The simple form's spectrum is always in use; a background has no emitting material.
	spectrumChannel->channelEnabled->hide();
	emissionScale->openMaterialButton->hide();
	emissionScale->materialNameLabel->hide();
}


int BackgroundSettingsControl::getNodeType()
{
	return Veltra::SceneNodeType_BackgroundSettings;
}


void BackgroundSettingsControl::setNode(Veltra::SceneNodeRef new_node)
{
	// Holding the old node until the end keeps its address from being reused, so the pointer
	// comparison below cannot take a new node for it.
	const Veltra::SceneNodeRef previous = node;
	node = new_node;
	SceneNodeBackgroundSettings* background = backgroundNode(node);
	UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance();
	// A null node, one of another type or a missing manager leaves ui_material null. The slots
	// that write to it then return at once, and the widgets keep what they showed.
	const UINodeRef value = background && manager ? manager->getOrCreateUINode(node) : UINodeRef();
	ui_material = value.nonNull() ? value.downcast<UIMaterial>() : UIMaterialRef();
	if(ui_material.isNull())
		return;

	// This mutes the panel's own nodeChanged but not its children, whose slots would still write
	// into ui_material. They are therefore muted one by one as they are filled.
	const QSignalBlocker blocker(this);
	{
		const QSignalBlocker type_blocker(envTypeComboBox);
		// A node without a background material shows "none" whatever type its UI material has.
		envTypeComboBox->setCurrentIndex(background->background_material.isNull() ? kind_none
			: ui_material->type == Veltra::Material::MaterialType_SunSky ? kind_sun_sky : kind_map);
	}
	// Reads the dropdown, so it has to follow the new index.
	updateVisibility();
	loadAdvancedChannels();
	loadSimpleControls();

	// The sun's direction as azimuth and zenith, in single precision as it is stored.
	{
		float x = (float)ui_material->sunDir[0], y = (float)ui_material->sunDir[1], z = (float)ui_material->sunDir[2];
		const float length = std::sqrt(x * x + y * y + z * z);
		float azimuth = 0.f, zenith = 0.f;
		// A zero or broken direction shows the sun overhead rather than NaN.
		if(length > 0.f && std::isfinite(length))
		{
			// Scaling to unit length puts z in the range of acos: (0, 0, 2) gives zenith 0, and
			// (0, 3, 0) gives azimuth 90 and zenith 90.
			x /= length;
			y /= length;
			z /= length;
			azimuth = std::atan2(y, x) * 57.295776f;
			// A sun due -x comes back from single precision a hair either side of the half turn:
			// it is shown as 180, so that azimuths stay in (-180, 180].
			if(azimuth < -179.999f)
				azimuth += 360.f;
			// Rounding can leave z just past 1, for which acos would give NaN.
			zenith = std::acos(std::clamp(z, -1.f, 1.f)) * 57.295776f;
		}
		showQuietly(angleSpin, (double)azimuth);
		// The field holds the angle from the up axis, so 0 is overhead and 90 the horizon.
		showQuietly(elevationSpin, (double)zenith);
	}
	{
		const QSignalBlocker check_blocker(extraAtmosphericCheck);
		extraAtmosphericCheck->setChecked(ui_material->extraAtmospheric);
	}
	showQuietly(turbiditySpin, ui_material->turbidity);
	{
		const QSignalBlocker model_blocker(modelComboBox);
		// A name that no entry has gives -1: the box shows nothing and the material keeps its
		// name.
		modelComboBox->setCurrentIndex(modelComboBox->findData(QtUtils::toQString(ui_material->skyModel.str())));
	}
	updateSkyModelControls();

	// A node shown again keeps the form and the emission scale the user had.
	if(node.getPointer() != previous.getPointer())
	{
		{
			const QSignalBlocker mode_blocker(advancedModeCheckBox);
			advancedModeCheckBox->setChecked(!simpleFormShows(*ui_material->emission));
		}
		Veltra::EmissionScaleRef shown;
		const int kind = envTypeComboBox->currentIndex();
		if(kind == kind_none || kind == kind_sun_sky)
			shown = new Veltra::EmissionScale(Veltra::EmissionScale::Measure_LuminousEmittance, 100000.0);
		else if(background->emission_scale.nonNull())
			shown = background->emission_scale->clone();
		else
			shown = new Veltra::EmissionScale(Veltra::EmissionScale::Measure_None, 100.0);
		// For a map this is a clone, so edits in the control do not reach the node's own scale
		// until they are reported.
		emissionScale->setEmissionScale(shown, Veltra::IESProfileRef(), /*background=*/true);
	}
	// Called by hand because the muted checkbox did not run it, and because an unchanged mode
	// would send no signal at all.
	on_advancedModeCheckBox_toggled(advancedModeCheckBox->isChecked());
}


void BackgroundSettingsControl::editorVisibilityChanged(bool)
{
	QtUtils::equaliseLabelWidths(advancedModeCheckBox->isChecked() ? advanced_labels : simple_labels);
}


void BackgroundSettingsControl::loadAdvancedChannels()
{
	const Veltra::SceneNodeUID uid = node->getUID();
	baseEmissionChannel->setChannel(ui_material->baseEmission, "Base Emission:", uid);
	emissionChannel->setChannel(ui_material->emission, "Emission:", uid);
	// These connections are asked for again at each load. Without Qt::UniqueConnection they would
	// pile up, and one edit would be reported several times. QOverload picks the slot without a
	// parameter.
	for(WavelengthDependentControl2* row : { baseEmissionChannel, emissionChannel })
		connect(row, &WavelengthDependentControl2::channelChanged, this, QOverload<>::of(&BackgroundSettingsControl::channelChanged), Qt::UniqueConnection);
}


void BackgroundSettingsControl::loadSimpleControls()
{
	spectrumChannel->setChannel(ui_material->baseEmission, "Spectrum:", node->getUID());
	connect(spectrumChannel, &WavelengthDependentControl2::channelChanged, this, QOverload<>::of(&BackgroundSettingsControl::channelChanged), Qt::UniqueConnection);

	const UIWavelengthDependentParam& emission = *ui_material->emission;
	if(emission.kind == emission_texture)
	{
		const QSignalBlocker blocker(textureFileSelector);
		textureFileSelector->setFilename(QtUtils::toQString(emission.texture->path));
	}
	showQuietly(rotationAroundUp, rotationAboutUp(emission));
}


void BackgroundSettingsControl::updateVisibility()
{
	const int kind = envTypeComboBox->currentIndex();
	envMap->setVisible(kind == kind_map);
	sunSky->setVisible(kind == kind_sun_sky);
	envGroupBox->setVisible(kind != kind_none);
	emissionScaleGroupBox->setVisible(kind != kind_none && kind != kind_sun_sky);
}


void BackgroundSettingsControl::updateSkyModelControls()
{
	// The fields are only disabled; turbidity and extraAtmospheric keep their values for a return
	// to the other model.
	const bool captured = ui_material.nonNull() && ui_material->skyModel.str() == "captured-simulation";
	turbiditySpin->setEnabled(!captured);
	extraAtmosphericCheck->setEnabled(!captured);
}


void BackgroundSettingsControl::underSceneLock(const std::function<void()>& write)
{
	// The lock ends with this function, so callers emit nodeChanged after it returns and a
	// receiver is free to take the mutex.
	Veltra::SceneNodeRoot* root = node.nonNull() ? node->getRoot() : nullptr;
	std::optional<Lock> lock;
	if(root)
		lock.emplace(root->mutex);
	write();
}


void BackgroundSettingsControl::setNodeEmissionScale(const Veltra::EmissionScaleRef& es)
{
	SceneNodeBackgroundSettings* background = backgroundNode(node);
	if(!background)
		return;
	// The node gets its own copy, so the control can go on changing its scale without touching the
	// node outside the lock. Null clears the node's scale.
	underSceneLock([&] { background->emission_scale = es.nonNull() ? es->clone() : Veltra::EmissionScaleRef(); });
}


void BackgroundSettingsControl::writeEnvironmentMap()
{
	if(ui_material.isNull())
		return;
	// A path makes the emission an enabled texture; an empty one makes it a disabled constant. The
	// generator and rotation are written in both cases, replacing any other kind set in the
	// advanced form.
	underSceneLock([&] {
		UIWavelengthDependentParam& emission = *ui_material->emission;
		const QString path = textureFileSelector->filename();
		if(!path.isEmpty())
		{
			emission.kind = emission_texture;
			emission.textureShaderMode = TextureShaderMode_Texture;
			emission.enabled = true;
			emission.texture->path = QtUtils::toStdString(path);
		}
		else
		{
			emission.kind = emission_constant;
			emission.textureShaderMode = TextureShaderMode_None;
			emission.enabled = false;
			emission.texture->path.clear();
		}
		UITexCoordGenerator& generator = *emission.texture->texCoordGenerator;
		generator.kind = Veltra::TexCoordGenerator::SphericalTexCoordGeneratorType;
		UIRotation& rotation = *generator.sphericalRotation;
		rotation.kind = Veltra::Rotation::AxisRotationType;
		rotation.axisRotation->axis[0] = 0.0;
		rotation.axisRotation->axis[1] = 0.0;
		rotation.axisRotation->axis[2] = 1.0;
		// Degrees to radians: 90 becomes about 1.5708.
		rotation.axisRotation->angle = rotationAroundUp->value() * 0.017453292519943295;
		// The simple form hides this channel's checkbox, so it is switched on here.
		ui_material->baseEmission->enabled = true;
	});
	emit nodeChanged(node);
}


void BackgroundSettingsControl::channelChanged(bool)
{
	// sender() is known only while a signal is being delivered, so this function depends on being
	// reached through a connection. The call from channelChanged() still counts, as it happens
	// inside that slot.
	if(ui_material.isNull())
		return;
	// The two forms show the same channel records.
	if(sender() == spectrumChannel)
		loadAdvancedChannels();
	else
		loadSimpleControls();
	emit nodeChanged(node);
}


void BackgroundSettingsControl::channelChanged()
{
	channelChanged(true);
}


void BackgroundSettingsControl::on_advancedModeCheckBox_toggled(bool v)
{
	// Nothing is written or reported: the mode chooses a view of the records and is not part of
	// them.
	envMapAdvanced->setVisible(v);
	envMapSimple->setVisible(!v);
	spectrumChannel->setVisible(!v);
	QtUtils::equaliseLabelWidths(v ? advanced_labels : simple_labels);
}


void BackgroundSettingsControl::on_envTypeComboBox_currentIndexChanged(int i)
{
	if(ui_material.isNull())
		return;
	// Only the flag is set, so the type and channels are still there when the user picks another
	// kind.
	if(i == kind_none)
		ui_material->noMaterial = true;
	else if(i == kind_map)
	{
		ui_material->type = Veltra::Material::MaterialType_Diffuse;
		ui_material->noMaterial = false;
		// The scale on show may never have been stored, for instance the default shown for sun and
		// sky. Choosing a map makes it the node's.
		setNodeEmissionScale(emissionScale->emissionScale());
	}
	else if(i == kind_sun_sky)
	{
		ui_material->type = Veltra::Material::MaterialType_SunSky;
		ui_material->noMaterial = false;
	}
	updateVisibility();
	emit nodeChanged(node);
}


void BackgroundSettingsControl::on_rotationAroundUp_valueChanged(double)
{
	writeEnvironmentMap();
}


void BackgroundSettingsControl::on_textureFileSelector_filenameChanged(QString&)
{
	if(ui_material.isNull())
		return;
	writeEnvironmentMap();
	// After the write, so the Emission row shows the new path.
	loadAdvancedChannels();
}


void BackgroundSettingsControl::on_modelComboBox_currentIndexChanged(int i)
{
	if(ui_material.isNull())
		return;
	ui_material->skyModel = Veltra::String(QtUtils::toStdString(modelComboBox->itemData(i).toString()));
	updateSkyModelControls();
	emit nodeChanged(node);
}


void BackgroundSettingsControl::on_turbiditySpin_valueChanged(double v)
{
	if(ui_material.isNull())
		return;
	ui_material->turbidity = v;
	emit nodeChanged(node);
}


void BackgroundSettingsControl::writeSunDirection()
{
	if(ui_material.isNull())
		return;
	// Both angles are read, so either slot can rewrite the whole vector. Zenith 90 with azimuth 0
	// gives (1, 0, 0); zenith 0 gives (0, 0, 1) for any azimuth.
	const float theta = (float)elevationSpin->value() * 0.017453294f;
	const float phi = (float)angleSpin->value() * 0.017453294f;
	ui_material->sunDir[0] = std::sin(theta) * std::cos(phi);
	ui_material->sunDir[1] = std::sin(theta) * std::sin(phi);
	ui_material->sunDir[2] = std::cos(theta);
	emit nodeChanged(node);
}


void BackgroundSettingsControl::on_angleSpin_valueChanged(double)
{
	writeSunDirection();
}


void BackgroundSettingsControl::on_elevationSpin_valueChanged(double)
{
	writeSunDirection();
}


void BackgroundSettingsControl::on_extraAtmosphericCheck_toggled(bool v)
{
	if(ui_material.isNull())
		return;
	ui_material->extraAtmospheric = v;
	emit nodeChanged(node);
}


void BackgroundSettingsControl::on_emissionScale_emissionScaleChanged(Veltra::EmissionScaleRef& es)
{
	// The node is checked in there, so this slot needs no test of ui_material, which it does not
	// use.
	setNodeEmissionScale(es);
	emit nodeChanged(node);
}
