// The render settings panel as built: its widget tree, the values, texts and tool tips of its
// controls, the page selector, the group headers, the relayed signals, the spin boxes that report
// only finished edits, the log's limit, its meta-object tables and its destruction.

#include "qt/panels/RenderSettingsWidget.h"

#include "qt/panels/RenderQueueWidget.h"
#include "qt/controls/ClientTableModel.h"
#include "qt/controls/GroupHeader.h"
#include "qt/testsupport/GuiTestUtils.h"

#include "scene_io/RenderQueue.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Each test gets a newly built panel with no scene opened in it, and compares it with tables of
// expected values or drives it through synthetic keys, clicks and directly emitted signals.
// Results are read straight afterwards from getters, signal spies and counters, without waiting,
// so the panel has to react synchronously. The tables also fix orders that other code relies on:
// the selector's entries match the stacked pages by index, and each group header sits just before
// its group in the layout.
class RenderSettingsWidgetFormTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// QSignalSpy stores arguments as QVariant, so the node reference type has to be known to
		// the meta-type system before a spy on nodeChanged is created.
		qRegisterMetaType<Veltra::SceneNodeRef>();
		panel.reset(new RenderSettingsWidget());
	}
	template <class T>
	T* child(const char* name)
	{
		T* c = panel->findChild<T*>(name);
		EXPECT_NE(nullptr, c) << name;
		return c;
	}
	// The panel has no parent widget, so this pointer is its sole owner; it is released after each
	// test, or earlier where a test resets it.
	std::unique_ptr<RenderSettingsWidget> panel;
};

} // namespace


// Every object the slots, relays and the main window reach, with its class.
TEST_F(RenderSettingsWidgetFormTest, ObjectsHaveTheirNamesAndClasses)
{
	// Each pair gives an object name and a class it must inherit, so a subclass also passes: a
	// QFrame would satisfy an entry that says QWidget. The last rows are layouts, not widgets.
	const std::vector<std::pair<const char*, const char*>> objects = {
		{ "sidebarFrame", "QFrame" }, { "gradient_box", "QFrame" }, { "stackSelector", "QComboBox" }, { "stackedWidget", "QStackedWidget" },
		{ "ToneMappingPage", "QWidget" }, { "RendererSettingsPage", "QWidget" }, { "LightLayersPage", "QWidget" }, { "RenderChannelsPage", "QWidget" },
		{ "NetworkRenderingPage", "QWidget" }, { "RenderQueuePage", "QWidget" }, { "RenderProgressPage", "QWidget" },
		{ "scrollArea", "QScrollArea" }, { "scrollArea_2", "QScrollArea" }, { "imagingScrollAreaWidgetContents", "QWidget" },
		{ "renderSettingsScrollAreaWidgetContents", "QWidget" },
		{ "resolutionCombo", "QComboBox" }, { "rendererSettingsWidth", "QSpinBox" }, { "rendererSettingsHeight", "QSpinBox" },
		{ "lockAspectCheckBox", "QCheckBox" }, { "labelResolution", "QLabel" }, { "SSFSpinBox", "QSpinBox" }, { "regionRenderCheckBox", "QCheckBox" },
		{ "regionOnZeroAlphaCheckBox", "QCheckBox" }, { "regionOnZeroAlphaLabel", "QLabel" }, { "optimiseForDenoisingCheckBox", "QCheckBox" },
		{ "optimiseForDenoisingLabel", "QLabel" }, { "denoiseCheckBox", "QCheckBox" }, { "denoiseLabel", "QLabel" },
		{ "apertureDiffractionCheckBox", "QCheckBox" }, { "tonemappingControls", "ToneMappingControls" },
		{ "WhiteBalanceComboBox", "QComboBox" }, { "whitepoint_x_spin", "RealControl" }, { "whitepoint_y_spin", "RealControl" },
		{ "pickWhitepointPushButton", "QPushButton" }, { "WhiteBalanceResetButton", "QPushButton" }, { "curvesWidget", "CurvesWidget" },
		{ "histogramWidget", "HistogramWidget" }, { "compositingImagePathFileSelect", "FileSelectWidget" }, { "compositingOpacitySpinBox", "RealControl" },
		{ "rendererSettingsMode", "QComboBox" }, { "bucketRenderingCheckBox", "QCheckBox" }, { "bucketRenderingLabel", "QLabel" },
		{ "doubleBufferCheckBox", "QCheckBox" }, { "doubleBufferLabel", "QLabel" }, { "renderForegroundAlphaCheckBox", "QCheckBox" },
		{ "clampContributionsCheckBox", "QCheckBox" }, { "maxContributionSpinBox", "RealControl" }, { "numHaltTime", "QSpinBox" },
		{ "haltTimeOverriddenByQueue", "QLabel" }, { "numHaltSpp", "QSpinBox" }, { "haltSppOverriddenByQueue", "QLabel" },
		{ "haltTimeLabel", "QLabel" }, { "haltSPPLabel", "QLabel" },
		{ "GPUFrame", "QWidget" }, { "NoGPUFrame", "QWidget" }, { "resolutionLabel_2", "QLabel" }, { "gpuAccelerationCheckBox", "QCheckBox" },
		{ "OCLDevSelectionWidget", "OpenCLDeviceSelectionWidget" }, { "gpuMaxPathDepthSpinBox", "QSpinBox" }, { "gpuMaxPathDepthLabel", "QLabel" },
		{ "textureCompressionComboBox", "QComboBox" }, { "obToBakeLinkField", "LinkField" }, { "captureDirectSunIllumCheckBox", "QCheckBox" },
		{ "generateLightMapUVsCheckBox", "QCheckBox" }, { "backgroundModeCheckBox", "QCheckBox" }, { "layerScrollArea", "QScrollArea" },
		{ "layerScrollAreaWidgetContents", "QWidget" }, { "renderChannelsScrollArea", "QScrollArea" }, { "workingMasterCheckBox", "QCheckBox" },
		{ "clientTableView", "QTreeView" }, { "renderQueueWidget", "RenderQueueWidget" }, { "renderProgressPlainTextEdit", "QPlainTextEdit" },
		{ "mainBeautyChannelCheckBox", "QCheckBox" }, { "directLightingCheckBox", "QCheckBox" }, { "indirectLightingCheckBox", "QCheckBox" },
		{ "specularReflectionLightingCheckBox", "QCheckBox" }, { "refractedLightingCheckBox", "QCheckBox" }, { "transmittedLightingCheckBox", "QCheckBox" },
		{ "emissionLightingCheckBox", "QCheckBox" }, { "particMediaLightingCheckBox", "QCheckBox" }, { "sssLightingCheckBox", "QCheckBox" },
		{ "normalsChannelCheckBox", "QCheckBox" }, { "preBumpNormalsChannelCheckBox", "QCheckBox" }, { "depthChannelCheckBox", "QCheckBox" },
		{ "positionChannelCheckBox", "QCheckBox" }, { "materialIDChannelCheckBox", "QCheckBox" }, { "objectIDChannelCheckBox", "QCheckBox" },
		{ "albedoChannelCheckBox", "QCheckBox" }, { "foregroundChannelCheckBox", "QCheckBox" }, { "materialMasksChannelCheckBox", "QCheckBox" },
		{ "objectMasksChannelCheckBox", "QCheckBox" }, { "traceThroughTransMatsCheckBox", "QCheckBox" }, { "mapNormalsToZeroOneCheckBox", "QCheckBox" },
		{ "resolutionGroupFormLayout", "QFormLayout" }, { "whitepointGroupFormLayout", "QFormLayout" }, { "compositingGroupFormLayout", "QFormLayout" },
		{ "renderSettingsFormLayout", "QFormLayout" }, { "gpuOptionsLayout", "QFormLayout" }, { "verticalLayout_14", "QVBoxLayout" },
		{ "verticalLayout_17", "QVBoxLayout" },
	};
	for(const auto& o : objects)
	{
		// The search goes by QObject because layouts are in the table too, and it descends through
		// all levels of the panel.
		QObject* object = panel->findChild<QObject*>(o.first);
		// Stops the test at the first missing object, since the next line dereferences it.
		ASSERT_NE(nullptr, object) << o.first;
		EXPECT_TRUE(object->inherits(o.second)) << o.first << " is a " << object->metaObject()->className();
	}
	EXPECT_EQ("RenderSettingsWidget", panel->objectName());
	// The casts bring both sides to the same base pointer type, so the comparison is one of object
	// identity.
	EXPECT_EQ(panel->layerScrollAreaWidgetContents->layout(), (QLayout*)panel->layer_layout);
	EXPECT_EQ(panel->clientTableView->model(), (QAbstractItemModel*)panel->client_table_model);
	// isHidden reports an explicit hide, so it means something even though the panel has not been
	// shown; isVisible would be false for every child here.
	EXPECT_TRUE(panel->obToBakeLinkField->showNodeButton->isHidden());
	EXPECT_EQ(5000, panel->renderProgressPlainTextEdit->maximumBlockCount());
	EXPECT_TRUE(panel->renderProgressPlainTextEdit->isReadOnly());
	EXPECT_TRUE(panel->workingMasterCheckBox->isChecked());
	EXPECT_EQ(QSize(400, 1015), panel->size());
}


// The ranges, steps, values, suffixes and keyboard tracking of the spin boxes, and the texts of
// the fixed combo boxes.
TEST_F(RenderSettingsWidgetFormTest, ControlsStartAtTheFormsValues)
{
	// With tracking false, a QSpinBox holds back valueChanged while digits are being typed. A box
	// that changes this flag also belongs in, or drops out of, the list in
	// TypedDigitsReportOnlyWhenTheEditEnds.
	struct SpinCase
	{
		QSpinBox* box;
		int minimum, maximum, step, value;
		bool tracking;
		const char* suffix;
	};
	// SSFSpinBox is the one box that tracks the keyboard. Both halt boxes start at their minimum
	// of -1, which their tool tips describe as disabled.
	const SpinCase spins[] = {
		{ panel->rendererSettingsWidth, 8, 32768, 16, 800, false, "" },
		{ panel->rendererSettingsHeight, 8, 32768, 16, 600, false, "" },
		{ panel->SSFSpinBox, 1, 10, 1, 2, true, "" },
		{ panel->numHaltTime, -1, 1000000000, 60, -1, false, " s" },
		{ panel->numHaltSpp, -1, 64000, 10, -1, false, "" },
		{ panel->gpuMaxPathDepthSpinBox, 4, 100, 1, 8, false, "" },
	};
	for(const SpinCase& c : spins)
	{
		// Adds the object name to every failure in this pass of the loop, as the checks themselves
		// do not say which box they concern.
		SCOPED_TRACE(c.box->objectName().toStdString());
		EXPECT_EQ(c.minimum, c.box->minimum());
		EXPECT_EQ(c.maximum, c.box->maximum());
		EXPECT_EQ(c.step, c.box->singleStep());
		EXPECT_EQ(c.value, c.box->value());
		EXPECT_EQ(c.tracking, c.box->keyboardTracking());
		EXPECT_EQ(QString(c.suffix), c.box->suffix());
	}

	struct RealCase
	{
		RealControl* control;
		double minimum, maximum, step, value;
		// The slider positions fit a linear map of the range, cut down to a whole number. For
		// maxContributionSpinBox, (100 - 0.5) / (1000 - 0.5) * 100 is about 9.95, which gives 9
		// and not 10; a value at the top of its range, such as 0.5 for the white point, gives the
		// slider's maximum.
		int slider_maximum, slider_value;
	};
	// The white point and opacity sliders were narrowed after the form set their values.
	const RealCase reals[] = {
		{ panel->whitepoint_x_spin, 0.1, 0.5, 0.005, 0.5, 40, 40 },
		{ panel->whitepoint_y_spin, 0.1, 0.5, 0.005, 0.5, 40, 40 },
		{ panel->compositingOpacitySpinBox, 0, 1, 0.1, 1.0, 10, 10 },
		{ panel->maxContributionSpinBox, 0.5, 1000, 1, 100, 100, 9 },
	};
	for(const RealCase& c : reals)
	{
		SCOPED_TRACE(c.control->objectName().toStdString());
		EXPECT_DOUBLE_EQ(c.minimum, c.control->realSpin->minimum());
		EXPECT_DOUBLE_EQ(c.maximum, c.control->realSpin->maximum());
		EXPECT_DOUBLE_EQ(c.step, c.control->realSpin->singleStep());
		EXPECT_DOUBLE_EQ(c.value, c.control->value());
		EXPECT_EQ(c.slider_maximum, c.control->realSlider->maximum());
		EXPECT_EQ(c.slider_value, c.control->realSlider->value());
	}

	// Returns the texts in index order, so one list comparison covers count, wording and position
	// together.
	auto items = [](QComboBox* box) {
		QStringList texts;
		for(int i = 0; i < box->count(); ++i)
			texts << box->itemText(i);
		return texts;
	};
	// The position of an entry is the index of the page it shows, so reordering the texts without
	// the pages would open the wrong page.
	EXPECT_EQ(QStringList({ "Imaging", "Render Settings", "Light Layers", "Render Channels", "Network Rendering", "Render Queue", "Render Log" }),
		items(panel->stackSelector));
	EXPECT_EQ(QStringList({ "E", "D50", "D55", "D65", "D75", "A", "B", "C", "9300", "F2", "F7", "F11" }), items(panel->WhiteBalanceComboBox));
	EXPECT_EQ(QStringList({ "Path tracing", "Bidirectional path tracing", "Path tracing with MLT", "Bidirectional with MLT", "Shadows" }),
		items(panel->rendererSettingsMode));
	EXPECT_EQ(QStringList({ "No compression", "All except bump and normal maps", "All textures" }), items(panel->textureCompressionComboBox));
	for(QComboBox* box : { panel->stackSelector, panel->WhiteBalanceComboBox, panel->rendererSettingsMode, panel->textureCompressionComboBox })
		EXPECT_EQ(0, box->currentIndex()) << box->objectName().toStdString();
	// The combo box is empty on a bare panel, while the panel inside the main window has 18
	// entries, so it is filled after construction.
	EXPECT_EQ(0, panel->resolutionCombo->count());
	EXPECT_EQ(0, panel->stackedWidget->currentIndex());
	EXPECT_TRUE(panel->layer_controls.empty());
	EXPECT_EQ(0, panel->layer_layout->count());
	// The ratio starts at 1 although the boxes start at 800 by 600, which would be about 1.33, so
	// it is not taken from them during construction.
	EXPECT_DOUBLE_EQ(1.0, panel->aspect_ratio);
	EXPECT_FALSE(panel->opencl_devices_initialised);

	// Labels, check boxes and push buttons share no base class with a text() method, so they are
	// held as QWidget and read through the Qt property named text.
	const std::vector<std::pair<QWidget*, const char*>> texts = {
		{ panel->lockAspectCheckBox, "Lock aspect ratio" }, { panel->labelResolution, "0.7 MP" }, { panel->label_23, "Supersampling\nfactor" },
		{ panel->regionOnZeroAlphaLabel, "Zero alpha outside region" }, { panel->apertureDiffractionCheckBox, "Enable aperture diffraction" },
		{ panel->pickWhitepointPushButton, "Pick white point" }, { panel->WhiteBalanceResetButton, "Reset" }, { panel->label_10, "Background plate overlay" },
		{ panel->doubleBufferLabel, "Double buffer" }, { panel->haltTimeOverriddenByQueue, "Overridden by queue" },
		{ panel->gpuAccelerationCheckBox, "Enable OpenCL rendering" }, { panel->resolutionLabel_2, "No supported OpenCL devices found." },
		{ panel->gpuMaxPathDepthLabel, "Max path depth" }, { panel->lightMapObLabel, "Object to bake" }, { panel->backgroundModeCheckBox, "Background mode" },
		{ panel->traceThroughTransMatsCheckBox, "Trace through transparent materials" }, { panel->mapNormalsToZeroOneCheckBox, "Map normals to 0-1" },
		{ panel->workingMasterCheckBox, "Working master" }, { panel->label_21, "Connected slaves" },
	};
	for(const auto& t : texts)
	{
		// For a widget without such a property this yields an invalid variant, which turns into an
		// empty string and fails the comparison.
		const QVariant text = t.first->property("text");
		EXPECT_EQ(QString(t.second), text.toString()) << t.first->objectName().toStdString();
	}
}


TEST_F(RenderSettingsWidgetFormTest, ToolTipsAreExactlyTheConstructors)
{
	const QString denoising = "Enables albedo and normals channels, bucket rendering, and decorrelated pixel sampling for optimal denoising.";
	const QString denoise = "Enables denoising.  Works best when 'Optimise for denoising' is enabled.";
	const QString double_buffer = "Uses more memory but avoids display of partial render passes.  Only affects bucket rendering.";
	const QString depth = "Set the maximum number of ray bounces when doing OpenCL rendering.";
	const QString halt_time = "After this number of seconds the render process will halt.\nDisabled if set to a negative number.";
	const QString halt_spp = "After this number of samples per pixel, the render process will halt.\nDisabled if set to a negative number.";
	// The two bucket rendering tips differ in the final full stop, so they are spelled out
	// separately while the other pairs share a string. The comparison is exact, down to the double
	// spaces between sentences.
	const std::vector<std::pair<QWidget*, QString>> tips = {
		{ panel->optimiseForDenoisingLabel, denoising }, { panel->optimiseForDenoisingCheckBox, denoising },
		{ panel->denoiseCheckBox, denoise }, { panel->denoiseLabel, denoise },
		{ panel->bucketRenderingCheckBox, "Enables bucket rendering for CPU rendering.  Always enabled for GPU rendering." },
		{ panel->bucketRenderingLabel, "Enables bucket rendering for CPU rendering.  Always enabled for GPU rendering" },
		{ panel->doubleBufferCheckBox, double_buffer }, { panel->doubleBufferLabel, double_buffer },
		{ panel->gpuMaxPathDepthLabel, depth }, { panel->gpuMaxPathDepthSpinBox, depth },
		{ panel->haltTimeLabel, halt_time }, { panel->numHaltTime, halt_time },
		{ panel->haltSPPLabel, halt_spp }, { panel->numHaltSpp, halt_spp },
		{ panel->backgroundModeCheckBox, "Use less system resources, for when you want to run Veltra in the background." },
	};
	for(const auto& t : tips)
		EXPECT_EQ(t.second, t.first->toolTip()) << t.first->objectName().toStdString();

	// No other object carries one.
	int with_tips = 0;
	// Walks the whole widget tree to catch tips that the table does not know. Widgets that are
	// windows of their own, such as popups, and widgets without an object name are passed over.
	for(QWidget* w : panel->findChildren<QWidget*>())
		if(!w->toolTip().isEmpty() && w->window() == panel.get() && !w->objectName().isEmpty())
		{
			bool listed = false;
			for(const auto& t : tips)
				listed = listed || t.first == w;
			// The embedded controls (tone mapping, queue, device table, link field) bring their own.
			bool embedded = false;
			// isAncestorOf is false for the widget itself, so a tip set directly on one of these
			// embedded controls still counts as unlisted; only tips on their descendants are let
			// through.
			for(QWidget* owner : std::initializer_list<QWidget*>{ panel->tonemappingControls, panel->renderQueueWidget, panel->OCLDevSelectionWidget,
					panel->obToBakeLinkField, panel->compositingImagePathFileSelect, panel->curvesWidget })
				embedded = embedded || owner->isAncestorOf(w);
			// Reported without stopping, so one run names every unexpected tip.
			if(!listed && !embedded)
				ADD_FAILURE() << w->objectName().toStdString() << " has the tool tip " << w->toolTip().toStdString();
			// Adds one for a listed widget and zero otherwise.
			with_tips += listed;
		}
	// Equality with the 15 table rows shows that the walk met every listed widget, so none of them
	// was dropped by the filters for window and name.
	EXPECT_EQ((int)tips.size(), with_tips);
}


TEST_F(RenderSettingsWidgetFormTest, KeysOnThePageSelectorShowEachPage)
{
	panel->show();
	panel->stackSelector->setFocus();
	// The selector starts at 0, so six presses of Down pass through indices 1 to 6. Checking both
	// widgets after each press shows that the stack follows the selector and does not lag behind.
	for(int k = 1; k < 7; ++k)
	{
		QTest::keyClick(panel->stackSelector, Qt::Key_Down);
		EXPECT_EQ(k, panel->stackSelector->currentIndex());
		EXPECT_EQ(k, panel->stackedWidget->currentIndex());
	}
	// Equal indices alone would still pass if two pages were swapped in the stack, so the second
	// loop ties each index to a page name.
	const char* pages[] = { "ToneMappingPage", "RendererSettingsPage", "LightLayersPage", "RenderChannelsPage", "NetworkRenderingPage", "RenderQueuePage",
		"RenderProgressPage" };
	// Going downwards continues from where the keys ended and brings page 0 into the test. The
	// first pass sets the index that is already current.
	for(int k = 6; k >= 0; --k)
	{
		panel->stackSelector->setCurrentIndex(k);
		EXPECT_EQ(pages[k], panel->stackedWidget->currentWidget()->objectName());
	}
}


TEST_F(RenderSettingsWidgetFormTest, GroupHeadersFoldExactlyTheirContents)
{
	struct Case
	{
		GroupHeader* header;
		QWidget* contents;
		const char* title;
		QVBoxLayout* layout;
		int index;
	};
	// Headers stand at even positions with their group one place further on: in verticalLayout_14
	// the first header is item 0, its group item 1, the next header item 2. Inserting an item into
	// either layout shifts every index after it.
	const Case cases[] = {
		{ panel->resolution_group_header, panel->resolutionGroupContents, "Image Settings", panel->verticalLayout_14, 0 },
		{ panel->aperture_diffraction_group_header, panel->aperturediffractionGroupContents, "Aperture Diffraction", panel->verticalLayout_14, 2 },
		{ panel->tonemapping_group_header, panel->tonemappingGroupContents, "Tone Mapping", panel->verticalLayout_14, 4 },
		{ panel->whitepoint_group_header, panel->whitepointGroupContents, "White Point", panel->verticalLayout_14, 6 },
		{ panel->colour_curves_group_header, panel->curvesGroupContents, "Colour Curves", panel->verticalLayout_14, 8 },
		{ panel->histogram_group_header, panel->histogramGroupContents, "Histogram", panel->verticalLayout_14, 10 },
		{ panel->compositing_group_header, panel->compositingGroupContents, "Compositing", panel->verticalLayout_14, 12 },
		{ panel->render_group_header, panel->renderGroupContents, "Mode Configuration", panel->verticalLayout_17, 0 },
		{ panel->gpu_group_header, panel->gpuGroupContents, "OpenCL (GPU and CPU) Rendering", panel->verticalLayout_17, 2 },
		{ panel->texture_compression_group_header, panel->textureCompressionGroupContents, "Texture Compression", panel->verticalLayout_17, 4 },
		{ panel->lightmapping_group_header, panel->lightMappingGroupContents, "Light Map Baking", panel->verticalLayout_17, 6 },
	};
	// Gathered before any click, so that each header can be checked against the contents of all
	// eleven groups and not just its own.
	std::vector<QWidget*> all_contents;
	for(const Case& c : cases)
		all_contents.push_back(c.contents);
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.title);
		EXPECT_EQ(QString(c.title), c.header->checkBox->text());
		EXPECT_TRUE(c.header->checkBox->isChecked());
		EXPECT_EQ(c.header, c.layout->itemAt(c.index)->widget());
		// Directly above its group, whose only child widget is the contents.
		EXPECT_EQ(c.contents->parentWidget(), c.layout->itemAt(c.index + 1)->widget());

		// Unchecking a header must hide its own contents and leave the others as they were. The
		// test relies on the explicit hidden flag, so the panel does not have to be shown.
		QTest::mouseClick(c.header->checkBox, Qt::LeftButton);
		for(QWidget* w : all_contents)
			EXPECT_EQ(w == c.contents, w->isHidden()) << w->objectName().toStdString();
		// The header sits outside the contents it folds; if it vanished with them, the group could
		// not be opened again.
		EXPECT_FALSE(c.header->isHidden());
		// Unfolds the group again, so the next case starts with everything open.
		QTest::mouseClick(c.header->checkBox, Qt::LeftButton);
		EXPECT_FALSE(c.contents->isHidden());
	}
}


// Each relay of the constructor delivers the child's signal as the panel's own.
TEST_F(RenderSettingsWidgetFormTest, ChildSignalsArriveAsThePanelsSignals)
{
	QSignalSpy node_changed(panel.get(), &RenderSettingsWidget::nodeChanged);
	// The node's content plays no part; the reference keeps it alive while the spy's copies are
	// compared with it by address.
	const Veltra::SceneNodeRef node = new Veltra::SceneNodeRenderSettings();
	// Qt signals are public members, so the test can raise the child's signal itself instead of
	// operating the tone mapping controls.
	emit panel->tonemappingControls->nodeChanged(node);
	ASSERT_EQ(1, node_changed.count());
	EXPECT_EQ(node.getPointer(), node_changed[0][0].value<Veltra::SceneNodeRef>().getPointer());
	// Both children feed the same panel signal, so the spy's count goes on from 1 to 2 and the
	// second argument is found at index 1.
	emit panel->curvesWidget->nodeChanged(node);
	ASSERT_EQ(2, node_changed.count());
	EXPECT_EQ(node.getPointer(), node_changed[1][0].value<Veltra::SceneNodeRef>().getPointer());

	QSignalSpy picker(panel.get(), &RenderSettingsWidget::activateWhitePointPickerTool);
	QTest::mouseClick(panel->pickWhitepointPushButton, Qt::LeftButton);
	EXPECT_EQ(1, picker.count());

	QSignalSpy opacity(panel.get(), &RenderSettingsWidget::compositingOpacityValueChanged);
	// This slider has 10 positions over the range 0 to 1, so it cannot hold 0.25. Receiving
	// exactly one signal with exactly 0.25 shows that moving the slider along does not send a
	// second, rounded value back.
	panel->compositingOpacitySpinBox->setValue(0.25);
	ASSERT_EQ(1, opacity.count());
	EXPECT_DOUBLE_EQ(0.25, opacity[0][0].toDouble());

	QSignalSpy background(panel.get(), &RenderSettingsWidget::backgroundModeStateChanged);
	QTest::mouseClick(panel->backgroundModeCheckBox, Qt::LeftButton);
	ASSERT_EQ(1, background.count());
	// The argument is a Qt::CheckState, in which Checked is 2 and not 1, so a slot must not treat
	// it as a bool that equals 1.
	EXPECT_EQ((int)Qt::Checked, background[0][0].toInt());

	// Lives on the stack for the rest of the test; the relays below only have to pass on its
	// address.
	RenderQueueItem item("/scenes/a.vls", 0);
	QSignalSpy halt(panel.get(), &RenderSettingsWidget::haltConditionsChanged);
	// The child's signal carries an item but the panel's has no arguments, so this relay drops the
	// item and receivers learn only that something changed.
	emit panel->renderQueueWidget->currentItemsHaltConditionsChanged(&item);
	EXPECT_EQ(1, halt.count());

	// A functor connection receives the typed pointer directly and needs no registered meta type
	// for it. Comparing the whole vector checks the address and that it arrived once.
	std::vector<RenderQueueItem*> changed_to;
	QObject::connect(panel.get(), &RenderSettingsWidget::changeCurrentScene, [&](RenderQueueItem* i) { changed_to.push_back(i); });
	emit panel->renderQueueWidget->changeCurrentScene(&item);
	EXPECT_EQ(std::vector<RenderQueueItem*>({ &item }), changed_to);

	QSignalSpy restart(panel.get(), &RenderSettingsWidget::restartRenderProcess);
	// The relay changes the meaning on the way: a changed queue override comes out of the panel as
	// a request to restart the render.
	emit panel->renderQueueWidget->queueOverrideSettingChanged();
	EXPECT_EQ(1, restart.count());
}


// Digits typed into these boxes are reported only when the edit is finished (Return or focus
// loss); a step by key reports at once.
TEST_F(RenderSettingsWidgetFormTest, TypedDigitsReportOnlyWhenTheEditEnds)
{
	panel->show();
	// These are the five boxes whose keyboard tracking is off. The values 12 and 20 used below lie
	// within the range of each, the tightest being 8 to 32768 for width and height and 4 to 100
	// for the path depth.
	for(QSpinBox* box : { panel->numHaltTime, panel->numHaltSpp, panel->rendererSettingsWidth, panel->rendererSettingsHeight, panel->gpuMaxPathDepthSpinBox })
	{
		SCOPED_TRACE(box->objectName().toStdString());
		// The string form names the int overload, which matters where QSpinBox also has a
		// valueChanged that takes a QString.
		QSignalSpy changed(box, SIGNAL(valueChanged(int)));
		box->setFocus();
		box->selectAll();
		// With tracking on, a box such as numHaltTime would already report 1 after the first digit
		// and then 12, and a render could be restarted for a number the user never meant.
		QTest::keyClicks(box, "12");
		EXPECT_EQ(0, changed.count());
		QTest::keyClick(box, Qt::Key_Return);
		ASSERT_EQ(1, changed.count());
		EXPECT_EQ(12, box->value());

		box->selectAll();
		QTest::keyClicks(box, "20");
		EXPECT_EQ(1, changed.count());
		// Sending the event directly makes the edit end without depending on the window system to
		// move the focus.
		QFocusEvent focus_out(QEvent::FocusOut, Qt::TabFocusReason);
		QApplication::sendEvent(box, &focus_out);
		EXPECT_EQ(2, changed.count());

		// Two steps from here must add exactly two single steps: from 20, numHaltTime goes to 140
		// with its step of 60, and the width goes to 52 with its step of 16. Each key press
		// reports, which takes the count from 2 to 4.
		const int before = box->value();
		box->setFocus();
		QTest::keyClick(box, Qt::Key_Up);
		QTest::keyClick(box, Qt::Key_Up);
		ASSERT_EQ(4, changed.count());
		EXPECT_EQ(before + 2 * box->singleStep(), box->value());
		// A step made from code reports at once as well, bringing the count to 5.
		box->stepDown();
		EXPECT_EQ(5, changed.count());
	}
}


TEST_F(RenderSettingsWidgetFormTest, RegionBoxEnablesTheZeroAlphaControlsWithoutAScene)
{
	// Showing the panel runs its layout, so the height used to aim the click is the real one.
	panel->show();
	// Each entry is the state expected after one more click, starting from an unchecked box. The
	// second round shows that the controls can be enabled again after having been disabled.
	for(bool on : { true, false, true, false })
	{
		// A box without text takes clicks on its indicator only.
		QTest::mouseClick(panel->regionRenderCheckBox, Qt::LeftButton, Qt::NoModifier, QPoint(6, panel->regionRenderCheckBox->height() / 2));
		EXPECT_EQ(on, panel->regionRenderCheckBox->isChecked());
		EXPECT_EQ(on, panel->regionOnZeroAlphaCheckBox->isEnabled());
		EXPECT_EQ(on, panel->regionOnZeroAlphaLabel->isEnabled());
	}
}


TEST_F(RenderSettingsWidgetFormTest, LogKeepsTheLast5000Lines)
{
	for(int i = 0; i < 6000; ++i)
		panel->appendLogText("line " + std::to_string(i) + "\n");
	QPlainTextEdit* log = panel->renderProgressPlainTextEdit;
	ASSERT_EQ(5000, log->document()->blockCount());
	// Samples eleven blocks, from 0 to 4990 in steps of 499; the last block is checked on its own
	// afterwards.
	for(int b = 0; b < 5000; b += 499)
		EXPECT_EQ(QString("line %1").arg(1000 + b), log->document()->findBlockByNumber(b).text());
	EXPECT_EQ(QString("line 5999"), log->document()->lastBlock().text());

	// Only one trailing newline is absorbed: the first one here still ends the line abc, and an
	// empty block follows it. Dropping all trailing newlines would lose blank lines that belong to
	// the log.
	panel->appendLogText("abc\n\n");
	EXPECT_EQ(QString(""), log->document()->lastBlock().text());
	EXPECT_EQ(QString("abc"), log->document()->lastBlock().previous().text());
}


TEST_F(RenderSettingsWidgetFormTest, MetaObjectListsSignalsThenSlotsInTableOrder)
{
	// The Qt meta-object compiler numbers signals before slots and keeps the order of declaration,
	// so moving a declaration in the header moves its row here. Signatures are in normalised form,
	// where a const QString& is written QString while a non-const reference keeps its ampersand.
	// Names of the form on_object_signal follow the pattern that QMetaObject::connectSlotsByName
	// matches against object names, so they have to agree with the names in the first test.
	const std::vector<std::string> expected = {
		"restartRenderProcess()", "restartRenderWithChangedRenderBuffer()", "nodeChanged(Veltra::SceneNodeRef)", "renderRegionEnabled(bool)",
		"updateRenderRegions()", "setRealtime(bool)", "renderChannelsChanged()", "backgroundModeStateChanged(int)", "sceneModified()",
		"haltConditionsChanged()", "activatePanZoomTool()", "activateWhitePointPickerTool()", "compositingOpacityValueChanged(double)",
		"compositingImageFilenameChanged(QString)", "soloLayerChanged(int)", "updateImage()", "updateLightLayerThumbnails()",
		"changeCurrentScene(RenderQueueItem*)", "setWheelFiltering(QWidget*)",
		"on_stackedWidget_currentChanged(int)", "on_rendererSettingsWidth_valueChanged(int)", "on_rendererSettingsHeight_valueChanged(int)",
		"on_resolutionCombo_currentIndexChanged(int)", "on_SSFSpinBox_valueChanged(int)", "on_lockAspectCheckBox_stateChanged(int)",
		"on_regionRenderCheckBox_clicked()", "on_regionOnZeroAlphaCheckBox_clicked()", "on_optimiseForDenoisingCheckBox_stateChanged(int)",
		"on_denoiseCheckBox_stateChanged(int)", "onRenderChannelCheckboxChanged()", "on_bucketRenderingCheckBox_stateChanged(int)",
		"on_apertureDiffractionCheckBox_stateChanged(int)", "on_whitepoint_x_spin_valueChanged(double)", "on_whitepoint_y_spin_valueChanged(double)",
		"on_WhiteBalanceComboBox_currentIndexChanged(QString)", "on_WhiteBalanceResetButton_clicked()",
		"on_compositingImagePathFileSelect_filenameChanged(QString&)", "on_rendererSettingsMode_currentIndexChanged(int)",
		"on_doubleBufferCheckBox_stateChanged(int)", "on_renderForegroundAlphaCheckBox_stateChanged(int)", "on_clampContributionsCheckBox_stateChanged(int)",
		"on_maxContributionSpinBox_valueChanged(double)", "on_OCLDevSelectionWidget_selectionChanged()", "on_gpuAccelerationCheckBox_stateChanged(int)",
		"on_gpuMaxPathDepthSpinBox_valueChanged(int)", "on_textureCompressionComboBox_currentIndexChanged(int)",
		"on_captureDirectSunIllumCheckBox_stateChanged(int)", "on_generateLightMapUVsCheckBox_stateChanged(int)", "on_obToBakeLinkField_linkChanged()",
		"onHaltConditionsChanged()", "lightLayerChanged()", "lightLayerSoloChanged(LayerControl*,bool)",
	};
	const QMetaObject* mo = panel->metaObject();
	// Subtracting the offset leaves out the methods inherited from QWidget and QObject. The count
	// must match before the loop uses it to index, and a new signal or slot fails here until it
	// has a row.
	ASSERT_EQ((int)expected.size(), mo->methodCount() - mo->methodOffset());
	for(int i = 0; i < (int)expected.size(); ++i)
	{
		const QMetaMethod m = mo->method(mo->methodOffset() + i);
		EXPECT_EQ(expected[i], m.methodSignature().toStdString()) << i;
		// The first 19 rows are the signals, so this number has to grow with each signal added to
		// the table.
		EXPECT_EQ(i < 19 ? QMetaMethod::Signal : QMetaMethod::Slot, m.methodType()) << i;
	}
}


TEST_F(RenderSettingsWidgetFormTest, DestroyingThePanelDeletesTheClientsModelOnce)
{
	// A QPointer becomes null when its object is destroyed, so it can be asked about the model
	// after the panel has gone.
	QPointer<ClientTableModel> model = panel->client_table_model;
	ASSERT_FALSE(model.isNull());
	// Without a parent, Qt's object tree will not delete the model, and being set on a view does
	// not hand over ownership either; the panel has to delete it itself. Giving it a parent as
	// well would change who deletes it.
	EXPECT_EQ(nullptr, model->parent());
	int destroyed = 0;
	// The null pointer shows that the model was deleted; the counter adds that its destroyed
	// signal came exactly once.
	QObject::connect(model.data(), &QObject::destroyed, [&] { ++destroyed; });
	// Destroys the panel in the middle of the test and leaves the fixture's pointer empty, so
	// nothing is left to delete when the test ends.
	panel.reset();
	EXPECT_TRUE(model.isNull());
	EXPECT_EQ(1, destroyed);
}
