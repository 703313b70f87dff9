// The background panel: what it shows of a node, what each edit leaves for the main window's
// rebuild of the background material, and the emission scale it writes into the node.

#include "qt/editors/BackgroundSettingsControl.h"

#include "qt/nodemodel/UIMaterial.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/EmissionScaleControl.h"
#include "qt/controls/FileSelectWidget.h"
#include "qt/controls/GroupHeader.h"
#include "qt/testsupport/ChannelRowTestUtils.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/NodeModelTestUtils.h"
#include "qt/testsupport/TextureTestImages.h"
#include "scene_io/SceneParser.h"
#include "sdk/MaterialParams.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/TexCoordGenerator.h"
#include "core/TestUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Veltra;

namespace
{

const double pi = 3.14159265358979323846;

// Each test gets a new scene, window manager and panel, and a list of the nodes the panel
// reported. Nothing here rebuilds the background material after a report; a test that wants it
// calls rebuilt.
class BackgroundSettingsControlTest : public testing::Test
{
protected:
	BackgroundSettingsControlTest()
	{
		// Two files, so that a change from one to the other can be seen.
		TextureTest::writeFlatPNG(dir.file("sky.png"), 4, 4, 100, 150, 250);
		TextureTest::writeFlatPNG(dir.file("dusk.png"), 4, 4, 250, 150, 100);
		// The mutex is probed from another thread at the moment of each report, because a receiver
		// may need to lock it.
		QObject::connect(panel, &BaseNodeEditor::nodeChanged, [this](SceneNodeRef n) {
			reported.push_back(n.getPointer());
			EXPECT_TRUE(TestUtils::freeForOtherThread(root->mutex)) << "reported after the scene's lock is let go";
		});
	}
	~BackgroundSettingsControlTest() override
	{
		// Deleted in the destructor's body, before the members go, so the panel never outlives the
		// manager or the scene.
		delete panel;
	}

	// A background node in the scene with the material and emission scale given.
	Reference<SceneNodeBackgroundSettings> addNode(const MaterialRef& material, const EmissionScaleRef& es = EmissionScaleRef())
	{
		Reference<SceneNodeBackgroundSettings> node = new SceneNodeBackgroundSettings();
		node->background_material = material;
		node->emission_scale = es;
		// Being in the scene gives the node a root, and with it the mutex that the panel locks for
		// its writes.
		root->addNode(node);
		return node;
	}

	// A background material made the way the editor makes them, changed by edit first.
	MaterialRef materialOf(const std::function<void(UIMaterial&)>& edit)
	{
		// This UI material is thrown away after the build. The panel works on the one the manager
		// makes from the node, so the values have to pass through a built material first.
		UIMaterial ui(/*background=*/true);
		ui.emission->texture->path = dir.file("sky.png");
		ui.emission->enabled = true;
		ui.emission->textureShaderMode = TextureShaderMode_Texture;
		edit(ui);
		return ui.buildMaterial(root);
	}

	UIMaterial& valueOf(const SceneNodeRef& node)
	{
		// The same object that the panel edits, so tests can look at an edit before any rebuild,
		// or change a value behind the panel's back.
		return *UIMaterialWindowManager::getInstance()->getOrCreateUINode(node).downcast<UIMaterial>();
	}

	// What the main window builds into the node after a report.
	MaterialRef rebuilt(const SceneNodeRef& node)
	{
		return valueOf(node).buildMaterial(root);
	}

	// Members are made in this order and destroyed in reverse: the manager must exist before the
	// panel is used, and the directory outlasts everything that names its files.
	GuiTest::TempDir dir;
	ChannelRowTest::WindowManagerInstance manager_instance;
	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	BackgroundSettingsControl* panel = new BackgroundSettingsControl();
	std::vector<SceneNode*> reported;
};

void setAxisRotation(UIMaterial& ui, double x, double y, double z, double degrees)
{
	UIRotation& r = *ui.emission->texture->texCoordGenerator->sphericalRotation;
	r.kind = Rotation::AxisRotationType;
	// A new rotation object replaces the old one; its angle is in radians.
	r.axisRotation = new AxisRotation(x, y, z, degrees * pi / 180.0);
}

void setMatrixRotationAboutZ(UIMaterial& ui, double degrees)
{
	const double a = degrees * pi / 180.0, c = std::cos(a), s = std::sin(a);
	// Row by row, a turn from x towards y: 90 degrees give the rows (0, -1, 0), (1, 0, 0) and (0,
	// 0, 1).
	const double m[9] = { c, -s, 0, s, c, 0, 0, 0, 1 };
	UIRotation& r = *ui.emission->texture->texCoordGenerator->sphericalRotation;
	r.kind = Rotation::MatrixRotationType;
	r.matrixRotation = new MatrixRotation(m);
}

// The emission texture of a built environment map.
const Texture& emissionTexture(const MaterialRef& m)
{
	// ASSERT cannot be used in a function that returns a value, so a missing texture throws, which
	// gtest reports as a failure. The reference returned points into the material, so the caller
	// must hold that material while using it.
	if(m.isNull() || m->emission.isNull() || m->emission->getType() != TextureParamType)
		throw std::runtime_error("no emission texture");
	return static_cast<const TextureWavelengthDependentParam&>(*m->emission).texture;
}

} // namespace


TEST_F(BackgroundSettingsControlTest, TheFormHasItsHeadersModelsFilterAndHiddenParts)
{
	// Pins the number behind the enum name, not just the name.
	EXPECT_EQ(panel->getNodeType(), 10);
	EXPECT_EQ(panel->verticalLayout->indexOf(panel->widget), 0);
	// The headers are inserted by index, so the whole order is checked: each must stand directly
	// above the box it opens and closes.
	EXPECT_EQ(panel->verticalLayout->indexOf(panel->environmentHeader), 1);
	EXPECT_EQ(panel->verticalLayout->indexOf(panel->envGroupBox), 2);
	EXPECT_EQ(panel->verticalLayout->indexOf(panel->emissionScaleHeader), 3);
	EXPECT_EQ(panel->verticalLayout->indexOf(panel->emissionScaleGroupBox), 4);
	EXPECT_EQ(panel->extraAtmosphericCheck->property("checkBoxToAlign"), QVariant(true));
	ASSERT_EQ(panel->modelComboBox->count(), 2);
	EXPECT_EQ(panel->modelComboBox->itemText(0), "Original");
	// The data, not the text shown, is what goes into the material.
	EXPECT_EQ(panel->modelComboBox->itemData(0).toString(), "original");
	EXPECT_EQ(panel->modelComboBox->itemText(1), "Captured Simulation");
	EXPECT_EQ(panel->modelComboBox->itemData(1).toString(), "captured-simulation");
	EXPECT_EQ(panel->textureFileSelector->filter.toStdString(),
		"Images (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.exr *.hdr);;\t\t\t\t   Portable Network Graphics (*.png);;Jpeg (*.jpg *.jpeg);;"
		"Truevision Targa (*.tga);;\t\t\t\t   Graphics Interchange Format (*.gif);;Tagged Image File Format (*.tiff *.tif);;\t\t\t\t   OpenEXR (*.exr);;RGBE (*.hdr)");
	EXPECT_TRUE(panel->spectrumChannel->channelEnabled->isHidden());
	EXPECT_TRUE(panel->emissionScale->openMaterialButton->isHidden());
	EXPECT_TRUE(panel->emissionScale->materialNameLabel->isHidden());
	EXPECT_EQ(panel->rotationAroundUp->suffix(), "°");
	// The form's limit: a larger zenith angle set by a test is clamped to 179.
	EXPECT_EQ(panel->elevationSpin->maximum(), 179.0);
}


TEST_F(BackgroundSettingsControlTest, LoadingGivesTheKindGroupsModeAndRotationAndReportsNothing)
{
	struct Case
	{
		const char* name;
		MaterialRef material;
		int kind;
		bool advanced;
		// What rotationAroundUp holds, checked for the advanced cases too, where the simple form
		// is hidden.
		double rotation;
	};
	// The cases take the decisions one at a time: no material, a plain turn about up, then each
	// reason for the advanced form (a matrix, another axis, another generator, a shader), and last
	// sun and sky. The matrix of -40 degrees checks that the sign survives the conversion to an
	// axis and an angle.
	const Case cases[] = {
		{ "no background material", MaterialRef(), 0, false, 0.0 },
		{ "map turned about up", materialOf([](UIMaterial& ui) { setAxisRotation(ui, 0, 0, 1, 30); }), 1, false, 30.0 },
		{ "map turned by a matrix", materialOf([](UIMaterial& ui) { setMatrixRotationAboutZ(ui, 40); }), 1, true, 40.0 },
		{ "map turned by a matrix about down", materialOf([](UIMaterial& ui) { setMatrixRotationAboutZ(ui, -40); }), 1, true, -40.0 },
		{ "map turned about another axis", materialOf([](UIMaterial& ui) { setAxisRotation(ui, 1, 0, 0, 25); }), 1, true, 25.0 },
		{ "map of a UV generator", materialOf([](UIMaterial& ui) { ui.emission->texture->texCoordGenerator->kind = 0; }), 1, true, 0.0 },
		{ "shader emission", materialOf([](UIMaterial& ui) { ui.emission->kind = 1; ui.emission->textureShaderMode = TextureShaderMode_Shader; }), 1, true, 0.0 },
		{ "sun and sky", materialOf([](UIMaterial& ui) { ui.type = Material::MaterialType_SunSky; }), 2, false, 0.0 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// No emission scale is given, so the check at the end of the loop can tell whether showing
		// the node stored one.
		const Reference<SceneNodeBackgroundSettings> node = addNode(c.material);
		panel->setNode(node);
		EXPECT_EQ(panel->envTypeComboBox->currentIndex(), c.kind);
		EXPECT_EQ(panel->envGroupBox->isVisibleTo(panel), c.kind != 0);
		EXPECT_EQ(panel->envMap->isVisibleTo(panel), c.kind == 1);
		EXPECT_EQ(panel->sunSky->isVisibleTo(panel), c.kind == 2);
		EXPECT_EQ(panel->emissionScaleGroupBox->isVisibleTo(panel), c.kind == 1);
		EXPECT_TRUE(panel->widget->isVisibleTo(panel));
		EXPECT_TRUE(panel->environmentHeader->isVisibleTo(panel));
		EXPECT_TRUE(panel->emissionScaleHeader->isVisibleTo(panel));
		EXPECT_EQ(panel->advancedModeCheckBox->isChecked(), c.advanced);
		// Asked relative to envMap, not the panel: for kinds 0 and 2 envMap itself is hidden, and
		// the answer would be false in either mode.
		EXPECT_EQ(panel->envMapAdvanced->isVisibleTo(panel->envMap), c.advanced);
		EXPECT_EQ(panel->envMapSimple->isVisibleTo(panel->envMap), !c.advanced);
		EXPECT_EQ(panel->spectrumChannel->isVisibleTo(panel->envMap), !c.advanced);
		// The tolerance allows for the conversion to radians and back and, for a matrix, for
		// finding its axis and angle.
		EXPECT_NEAR(panel->rotationAroundUp->value(), c.rotation, 1e-4);
		// Leaves out the UV generator and the shader, whose rotation is 0. For a shader emission
		// the file name is not loaded at all.
		if(c.kind == 1 && c.rotation != 0.0)
		{
			EXPECT_EQ(panel->textureFileSelector->filename().toStdString(), dir.file("sky.png"));
		}
		EXPECT_EQ(panel->baseEmissionChannel->channelName->text(), "Base Emission:");
		EXPECT_EQ(panel->emissionChannel->channelName->text(), "Emission:");
		EXPECT_EQ(panel->spectrumChannel->channelName->text(), "Spectrum:");
		// The same object, not an equal one: an edit in the row must land in the record that the
		// rebuild reads.
		EXPECT_EQ(panel->emissionChannel->param.getPointer(), valueOf(node).emission.getPointer());
		// The simple form's spectrum is the Base Emission record under another label.
		EXPECT_EQ(panel->spectrumChannel->param.getPointer(), valueOf(node).baseEmission.getPointer());
		EXPECT_EQ(panel->emissionScale->measureComboBox->count(), 3) << "the measures a background allows";
		EXPECT_TRUE(node->emission_scale.isNull()) << "showing writes nothing into the node";
	}
	EXPECT_TRUE(reported.empty());

	// The same node again keeps the form the user chose; another node decides anew.
	const Reference<SceneNodeBackgroundSettings> simple = addNode(cases[1].material);
	panel->setNode(simple);
	panel->advancedModeCheckBox->click();
	EXPECT_TRUE(panel->envMapAdvanced->isVisibleTo(panel));
	panel->setNode(simple);
	EXPECT_TRUE(panel->advancedModeCheckBox->isChecked());
	// The same material in another node, so it is the change of node that resets the mode.
	panel->setNode(addNode(cases[1].material));
	EXPECT_FALSE(panel->advancedModeCheckBox->isChecked());
	EXPECT_TRUE(reported.empty()) << "the mode is no edit";
}


TEST_F(BackgroundSettingsControlTest, AnEnvironmentMapIsBuiltFromTheChosenFileTurnedAboutUp)
{
	const Reference<SceneNodeBackgroundSettings> node = addNode(MaterialRef());
	panel->setNode(node);
	// Starts from a node with no material, so what is built later comes from the panel's edits and
	// the UI material's own defaults.
	panel->envTypeComboBox->setCurrentIndex(1);
	EXPECT_EQ(reported.size(), 1u);
	EXPECT_TRUE(panel->envMap->isVisibleTo(panel));

	// A typed file name and rotation.
	panel->textureFileSelector->filePath->setText(QString::fromStdString(dir.file("dusk.png")));
	// setText alone does not emit this, so the end of typing is signalled by hand.
	emit panel->textureFileSelector->filePath->editingFinished();
	EXPECT_EQ(reported.size(), 2u);
	EXPECT_EQ(panel->emissionChannel->textureShaderControl->textureButton->text().toStdString(), dir.file("dusk.png"))
		<< "the advanced form shows the new file";
	panel->rotationAroundUp->setValue(-75.0);
	EXPECT_EQ(reported.size(), 3u);
	{
		// Held in a variable because texture, rotation and axis below are references into it.
		const MaterialRef built = rebuilt(node);
		ASSERT_TRUE(built.nonNull());
		EXPECT_EQ(built->getType(), Material::MaterialType_Diffuse);
		const Texture& texture = emissionTexture(built);
		EXPECT_EQ(texture.path.str(), dir.file("dusk.png"));
		ASSERT_EQ(texture.tex_coord_generation->getType(), TexCoordGenerator::SphericalTexCoordGeneratorType);
		const RotationRef& rotation = static_cast<const SphericalTexCoordGenerator&>(*texture.tex_coord_generation).rotation;
		ASSERT_TRUE(rotation.nonNull());
		ASSERT_EQ(rotation->getType(), Rotation::AxisRotationType);
		const AxisRotation& axis = static_cast<const AxisRotation&>(*rotation);
		EXPECT_EQ(axis.axis[0], 0.0);
		EXPECT_EQ(axis.axis[1], 0.0);
		EXPECT_EQ(axis.axis[2], 1.0);
		EXPECT_DOUBLE_EQ(axis.angle, -75.0 * pi / 180.0);
		// The simple form offers no checkbox for this channel; writing the map switches it on.
		EXPECT_TRUE(built->base_emission.nonNull());
	}

	// A cleared file: a disabled constant, which the build leaves out; the rotation is still written.
	panel->textureFileSelector->filePath->setText("");
	emit panel->textureFileSelector->filePath->editingFinished();
	EXPECT_EQ(reported.size(), 4u);
	// Read from the record, because a disabled channel leaves nothing in the built material to
	// look at.
	const UIWavelengthDependentParam& emission = *valueOf(node).emission;
	EXPECT_EQ(emission.kind, 0);
	EXPECT_FALSE(emission.enabled);
	EXPECT_TRUE(emission.texture->path.empty());
	EXPECT_EQ(emission.texture->texCoordGenerator->sphericalRotation->axisRotation->angle, -75.0 * pi / 180.0);
	EXPECT_TRUE(rebuilt(node)->emission.isNull());

	// An edit in the simple form's spectrum reaches the advanced form's row of the same record.
	panel->spectrumChannel->uniformAction->trigger();
	EXPECT_EQ(reported.size(), 5u);
	EXPECT_EQ(valueOf(node).baseEmission->spectrum->kind, Spectrum::UniformSpectrumType);
	// The edit came from spectrumChannel, so the advanced rows were loaded again and the matching
	// action is checked there.
	EXPECT_EQ(panel->baseEmissionChannel->alignmentGroup->checkedAction(), panel->baseEmissionChannel->uniformAction);

	// None: no background material at all.
	panel->envTypeComboBox->setCurrentIndex(0);
	EXPECT_EQ(reported.size(), 6u);
	EXPECT_TRUE(rebuilt(node).isNull());
	EXPECT_FALSE(panel->envGroupBox->isVisibleTo(panel));
	// The node, not the panel's material, is what each of the six reports has to name.
	for(SceneNode* n : reported)
		EXPECT_EQ(n, node.getPointer());
}


TEST_F(BackgroundSettingsControlTest, SunAnglesGiveTheSunDirectionAndReadBackAsTheSameAngles)
{
	const Reference<SceneNodeBackgroundSettings> node = addNode(materialOf([](UIMaterial& ui) { ui.type = Material::MaterialType_SunSky; }));
	const Reference<SceneNodeBackgroundSettings> other = addNode(MaterialRef());
	// Zenith 0 is left out because every azimuth gives the same direction there and could not be
	// read back. Azimuth 180 is used rather than -180, as the panel shows angles in (-180, 180].
	for(double zenith : { 0.5, 30.0, 90.0, 135.0, 179.0 })
		for(double azimuth : { -179.0, -90.0, 0.0, 45.0, 180.0 })
		{
			SCOPED_TRACE("zenith " + std::to_string(zenith) + ", azimuth " + std::to_string(azimuth));
			panel->setNode(node);
			panel->elevationSpin->setValue(zenith);
			panel->angleSpin->setValue(azimuth);
			const MaterialRef built = rebuilt(node);
			ASSERT_EQ(built->getType(), Material::MaterialType_SunSky);
			const double* d = static_cast<const SunSkyMaterial&>(*built).sundir;
			// For zenith 90 and azimuth 45 the direction is about (0.7071, 0.7071, 0). The panel
			// computes in single precision, hence the 1e-6.
			const double t = zenith * pi / 180.0, p = azimuth * pi / 180.0;
			EXPECT_NEAR(d[0], std::sin(t) * std::cos(p), 1e-6);
			EXPECT_NEAR(d[1], std::sin(t) * std::sin(p), 1e-6);
			EXPECT_NEAR(d[2], std::cos(t), 1e-6);

			// Showing another node in between loads the fields with other data, so the angles
			// compared next come from the stored direction and are not left over from the edit.
			panel->setNode(other);
			panel->setNode(node);
			// Wider than the tolerance above: near the poles acos magnifies a rounding error in z,
			// at 0.5 degrees more than a hundredfold.
			EXPECT_NEAR(panel->elevationSpin->value(), zenith, 1e-3);
			EXPECT_NEAR(panel->angleSpin->value(), azimuth, 1e-3);
		}

	// A direction of no length shows the sun overhead, not NaN.
	for(double& c : valueOf(node).sunDir)
		c = 0.0;
	// The record was changed directly, so the node has to be shown again before the panel can
	// reflect it.
	panel->setNode(other);
	panel->setNode(node);
	EXPECT_EQ(panel->angleSpin->value(), 0.0);
	EXPECT_EQ(panel->elevationSpin->value(), 0.0);
	EXPECT_EQ(valueOf(node).sunDir[2], 0.0) << "showing writes nothing";

	// The two ends of the examples: (0, 0, 1) and (1, 0, 0).
	panel->elevationSpin->setValue(0.0);
	panel->angleSpin->setValue(90.0);
	EXPECT_NEAR(valueOf(node).sunDir[2], 1.0, 1e-6);
	EXPECT_NEAR(valueOf(node).sunDir[0], 0.0, 1e-6);
	panel->angleSpin->setValue(0.0);
	panel->elevationSpin->setValue(90.0);
	EXPECT_NEAR(valueOf(node).sunDir[0], 1.0, 1e-6);
	EXPECT_NEAR(valueOf(node).sunDir[2], 0.0, 1e-6);
}


TEST_F(BackgroundSettingsControlTest, SkyModelTurbidityAndExtraAtmospheric)
{
	const Reference<SceneNodeBackgroundSettings> node = addNode(materialOf([](UIMaterial& ui) {
		ui.type = Material::MaterialType_SunSky;
		// Set explicitly, so the test does not depend on the default model.
		ui.skyModel = "original";
	}));
	panel->setNode(node);
	EXPECT_EQ(panel->modelComboBox->currentIndex(), 0);
	EXPECT_TRUE(panel->turbiditySpin->isEnabled());
	panel->turbiditySpin->setValue(4.5);
	panel->extraAtmosphericCheck->click();
	// One report for the turbidity and one for the checkbox.
	EXPECT_EQ(reported.size(), 2u);

	panel->modelComboBox->setCurrentIndex(1);
	EXPECT_EQ(reported.size(), 3u);
	EXPECT_FALSE(panel->turbiditySpin->isEnabled());
	EXPECT_FALSE(panel->extraAtmosphericCheck->isEnabled());
	// Keeps the material alive while built refers to it.
	const MaterialRef built_ref = rebuilt(node);
	const SunSkyMaterial& built = static_cast<const SunSkyMaterial&>(*built_ref);
	EXPECT_EQ(built.model.str(), "captured-simulation");
	// Set before the model was switched: the disabled field still passes its value on to the
	// build.
	EXPECT_EQ(built.turbidity, 4.5);
	EXPECT_TRUE(built.extra_atmospheric);
	panel->modelComboBox->setCurrentIndex(0);
	EXPECT_TRUE(panel->extraAtmosphericCheck->isEnabled());

	// A name no entry has selects none.
	valueOf(node).skyModel = "unheard-of";
	// Showing the same node again keeps the map form's mode, but the sky controls are loaded every
	// time.
	panel->setNode(node);
	EXPECT_EQ(panel->modelComboBox->currentIndex(), -1);
	EXPECT_TRUE(panel->turbiditySpin->isEnabled());
}


TEST_F(BackgroundSettingsControlTest, TheEmissionScaleGoesIntoTheNodeOnlyForAnEnvironmentMap)
{
	// Sun and sky and no environment show the luminous-emittance default and keep the node's.
	const EmissionScaleRef kept = new EmissionScale(EmissionScale::Measure_Luminance, 3.0);
	const Reference<SceneNodeBackgroundSettings> sun = addNode(materialOf([](UIMaterial& ui) { ui.type = Material::MaterialType_SunSky; }), kept);
	panel->setNode(sun);
	ASSERT_TRUE(panel->emissionScale->emissionScale().nonNull());
	// The default of 100000, not the 3.0 stored in the node: for this kind the stored scale is not
	// shown.
	EXPECT_EQ(panel->emissionScale->emissionScale()->measure, EmissionScale::Measure_LuminousEmittance);
	EXPECT_EQ(panel->emissionScale->emissionScale()->value, 100000.0);
	EXPECT_EQ(panel->emissionScale->valueSpinBox->suffix(), " lux");
	panel->envTypeComboBox->setCurrentIndex(0);
	panel->envTypeComboBox->setCurrentIndex(2);
	// The same pointer proves that neither switch replaced the scale, and the unchanged measure
	// below that it was not edited in place.
	EXPECT_EQ(sun->emission_scale.getPointer(), kept.getPointer());
	EXPECT_EQ(kept->measure, EmissionScale::Measure_Luminance);

	// Choosing an environment map stores a copy of the scale shown.
	panel->envTypeComboBox->setCurrentIndex(1);
	ASSERT_TRUE(sun->emission_scale.nonNull());
	// Different objects: sharing one would let the control change the node's scale without the
	// scene's lock.
	EXPECT_NE(sun->emission_scale.getPointer(), panel->emissionScale->emissionScale().getPointer());
	EXPECT_EQ(sun->emission_scale->measure, EmissionScale::Measure_LuminousEmittance);
	EXPECT_EQ(sun->emission_scale->value, 100000.0);

	// A map shows a copy of the node's scale, or "none" 100 without one; an edit stores a copy.
	const Reference<SceneNodeBackgroundSettings> map = addNode(materialOf([](UIMaterial&) {}), kept);
	panel->setNode(map);
	EXPECT_NE(panel->emissionScale->emissionScale().getPointer(), kept.getPointer());
	EXPECT_EQ(panel->emissionScale->emissionScale()->measure, EmissionScale::Measure_Luminance);
	EXPECT_EQ(panel->emissionScale->valueSpinBox->value(), 3.0);
	// The switches of kind above have been reported too, so the list is emptied to see the scale's
	// report alone.
	reported.clear();
	panel->emissionScale->valueSpinBox->setValue(7.0);
	EXPECT_EQ(reported, std::vector<SceneNode*>{ map.getPointer() });
	ASSERT_TRUE(map->emission_scale.nonNull());
	EXPECT_EQ(map->emission_scale->value, 7.0);
	EXPECT_NE(map->emission_scale.getPointer(), panel->emissionScale->emissionScale().getPointer());
	EXPECT_EQ(kept->value, 3.0) << "the node's old scale is not edited in place";

	panel->setNode(addNode(materialOf([](UIMaterial&) {})));
	// Neither the node nor the previously shown 7.0 supplies a value here, so the default of 100
	// appears.
	EXPECT_EQ(panel->emissionScale->emissionScale()->measure, EmissionScale::Measure_None);
	EXPECT_EQ(panel->emissionScale->emissionScale()->value, 100.0);
}


TEST_F(BackgroundSettingsControlTest, TheEditedNodeIsSavedWithItsSceneAndReadBackTheSame)
{
	const Reference<SceneNodeBackgroundSettings> node = addNode(materialOf([](UIMaterial& ui) { setAxisRotation(ui, 0, 0, 1, 10); }));
	panel->setNode(node);
	panel->textureFileSelector->filePath->setText(QString::fromStdString(dir.file("dusk.png")));
	emit panel->textureFileSelector->filePath->editingFinished();
	panel->rotationAroundUp->setValue(120.0);
	panel->emissionScale->valueSpinBox->setValue(2.5);
	// The panel leaves the node's material as it was; the rebuild that follows a report is done
	// here by hand. The emission scale needs no such step.
	node->background_material = rebuilt(node);

	// Taken before the scene is saved, as the text that the node read back has to reproduce.
	const std::string written = GuiTest::writtenXML(node);
	EXPECT_NE(written.find("dusk.png"), std::string::npos);

	// The whole scene saved and read back by the scene parser.
	const std::string path = dir.file("scene.vls");
	root->writeToXMLFile(String(path), /*absolute_paths=*/false, nullptr);
	Reference<SceneNodeRoot> read;
	try
	{
		SceneParser parser;
		read = parser.parseSceneFile(path, std::vector<std::string>{ dir.path() }, "");
	}
	catch(SceneParserExcep& e)
	{
		// Turns the parser's exception into a failure with its message; FAIL also leaves the test,
		// so read is not used while null.
		FAIL() << e.what();
	}
	// Found by its UID, which therefore has to survive the saving and reading as well.
	const SceneNodeRef read_node = read->getNodeForUID(node->getUID());
	ASSERT_TRUE(read_node.nonNull());
	ASSERT_EQ(read_node->getNodeType(), SceneNodeType_BackgroundSettings);
	EXPECT_EQ(GuiTest::writtenXML(read_node), written);
}

// Apart from channelChanged, these slots are connected by name alone, so a renamed slot or widget
// would silently stop working. Both overloads of channelChanged are listed.
TEST(BackgroundSettingsControl, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "slot private channelChanged(bool)", "slot private channelChanged()",
				  "slot private on_advancedModeCheckBox_toggled(bool)", "slot private on_envTypeComboBox_currentIndexChanged(int)",
				  "slot private on_rotationAroundUp_valueChanged(double)", "slot private on_textureFileSelector_filenameChanged(QString&)",
				  "slot private on_modelComboBox_currentIndexChanged(int)", "slot private on_turbiditySpin_valueChanged(double)",
				  "slot private on_angleSpin_valueChanged(double)", "slot private on_elevationSpin_valueChanged(double)",
				  "slot private on_extraAtmosphericCheck_toggled(bool)",
				  "slot private on_emissionScale_emissionScaleChanged(Veltra::EmissionScaleRef&)" }),
		GuiTest::declaredMethods(BackgroundSettingsControl::staticMetaObject));
}


// Single-precision trigonometry: every direction is of unit length to float precision, and the
// angle turns the sun about the up axis only, so at elevation 0 every angle gives the zenith.
TEST_F(BackgroundSettingsControlTest, SunDirectionsAreUnitAndElevationZeroIsTheZenithForEveryAngle)
{
	const Reference<SceneNodeBackgroundSettings> node = addNode(materialOf([](UIMaterial& ui) { ui.type = Material::MaterialType_SunSky; }));
	panel->setNode(node);
	// Stays valid through the loops because the panel writes into this array and does not replace
	// the UI material while the node remains the same.
	const double* d = valueOf(node).sunDir;
	// Multiples of 22.5 and 15 are exact in binary, so the sweep meets 180 exactly and the
	// comparisons with 0 and 180 hold.
	for(double elevation = 0.0; elevation <= 180.0; elevation += 22.5)
		for(double angle = -180.0; angle <= 180.0; angle += 15.0)
		{
			SCOPED_TRACE("angle " + std::to_string(angle) + ", elevation " + std::to_string(elevation));
			panel->elevationSpin->setValue(elevation);
			panel->angleSpin->setValue(angle);
			// A few rounding steps of single precision around 1.
			EXPECT_NEAR(1.0, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 4e-7);
			if(elevation == 0.0)
			{
				// Exact, because the sine of 0 is exactly 0 and its cosine exactly 1, whatever the
				// angle multiplies.
				EXPECT_EQ(0.0, d[0]);
				EXPECT_EQ(0.0, d[1]);
				EXPECT_EQ(1.0, d[2]);
			}
			else if(elevation != 180.0)
			{
				// From the x axis towards y by the angle.
				const double h = std::sqrt(d[0] * d[0] + d[1] * d[1]);
				// Dividing by the horizontal length takes the elevation out: an angle of 30 gives
				// about (0.866, 0.5) at any elevation in between. At 180 only the length is
				// checked.
				EXPECT_NEAR(std::cos(angle * pi / 180.0), d[0] / h, 1e-6);
				EXPECT_NEAR(std::sin(angle * pi / 180.0), d[1] / h, 1e-6);
			}
		}
}


// Without the background's UI material the sky slots have nothing to write and report nothing.
TEST_F(BackgroundSettingsControlTest, WithoutAMaterialMirrorTheSkySlotsDoNothing)
{
	// setNode has not been called, so the panel has neither a node nor a UI material.
	panel->modelComboBox->setCurrentIndex(1);
	// Set relative to the present value, so that valueChanged is really sent and the slot runs.
	panel->turbiditySpin->setValue(panel->turbiditySpin->value() + 1);
	panel->angleSpin->setValue(panel->angleSpin->value() + 10);
	panel->elevationSpin->setValue(panel->elevationSpin->value() + 10);
	panel->extraAtmosphericCheck->toggle();
	EXPECT_TRUE(reported.empty());
	EXPECT_TRUE(panel->turbiditySpin->isEnabled()) << "the model switch did not run";
}
