// What the render settings panel does with a scene: the signals each control sends with and
// without a render-settings node, loading a scene into the controls, the settings each edit
// writes, resolution presets, white points, regions, modes and GPU devices, light layers, the
// saved group states and the OpenCL device table.

#include "qt/panels/RenderSettingsWidget.h"

#include "qt/nodemodel/CurrentSceneNodes.h"
#include "qt/panels/RenderQueueModel.h"
#include "qt/panels/RenderQueueWidget.h"
#include "qt/controls/GroupHeader.h"
#include "qt/controls/LayerControl.h"
#include "qt/controls/OpenCLDeviceSelectionWidget.h"
#include "qt/testsupport/GuiTestUtils.h"

#include "opencl/OpenCL.h"
#include "scene_io/RenderQueue.h"
#include "scene_io/SceneParser.h"
#include "scene_io/Settings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/SceneParserExcep.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/HardwareInfoDLLAPI.h"
#include "sdk_client/TextureManagerDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"
#include "graphics/Map2D.h"
#include "core/FileUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The hardware query the panel makes through the context: the devices a test chose.
std::vector<Veltra::OpenCLDeviceInfo> fake_devices;

// Reads fake_devices at the moment of the call, so a test fills the list after SetUp() has emptied
// it and before the panel first asks for its devices.
class FakeHardwareInfo : public Veltra::HardwareInfoDLLAPI
{
public:
	Veltra::Handle<Veltra::OpenCLDeviceList> getOpenCLDevices() override
	{
		// The list is built anew for each call and holds copies of the entries, so a later change
		// to fake_devices does not reach a list already handed out.
		Veltra::Handle<Veltra::OpenCLDeviceList> list(new Veltra::OpenCLDeviceList());
		for(const Veltra::OpenCLDeviceInfo& d : fake_devices)
			list->devices.push_back(d);
		return list;
	}
};

// Takes the place of the context's createInstanceFunc. It answers for the hardware query alone,
// writing a new object to out and returning 0, and passes each other name on to the in-process
// factory, so textures and the rest keep their real implementations. No pointer to the new object
// is kept here.
int32_t createInstanceWithFakeHardware(const Veltra::String& name, Veltra::InterfaceBase** out)
{
	if(name == Veltra::String("HardwareInfoDLLAPI"))
	{
		*out = new FakeHardwareInfo();
		return 0;
	}
	return Veltra::createInstanceInProcess(name, out);
}

Veltra::OpenCLDeviceInfo device(const char* name, const char* vendor, uint64_t id, bool cpu)
{
	Veltra::OpenCLDeviceInfo d;
	d.deviceName = Veltra::String(name);
	d.vendorName = Veltra::String(vendor);
	d.id = id;
	d.isCPU = cpu;
	// The unit count follows from the id, 7 for id 0 and 8 for id 1. It is no argument of this
	// function, so finding 7 in a stored device shows that the record was copied whole and not
	// rebuilt from its name, vendor and id.
	d.computeUnits = 7 + id;
	return d;
}

// Every setting's set flag and value, to see what an operation wrote.
std::vector<std::string> settingsState(const Veltra::SceneNodeRenderSettings& rs)
{
	// Walks the descriptor table and reads each setting through its member pointer. An unset
	// setting gives "-", so writing a value equal to the default still shows: "metropolis=-"
	// becomes "metropolis=0". Members that are no settings of these four types, such as
	// white_point, render_regions and layer_settings, do not appear and need their own checks.
	std::vector<std::string> state;
	for(const Veltra::RenderSettingDescriptor& d : Veltra::SceneNodeRenderSettings::getSettingDescriptors())
	{
		std::string v;
		switch(d.type)
		{
		case Veltra::RenderSettingDescriptor::Type_Bool: v = (rs.*d.bool_member).is_set ? std::to_string((rs.*d.bool_member).value) : "-"; break;
		case Veltra::RenderSettingDescriptor::Type_Int: v = (rs.*d.int_member).is_set ? std::to_string((rs.*d.int_member).value) : "-"; break;
		// std::to_string prints six decimals, so two doubles that differ only beyond the sixth
		// give the same text and count as unchanged.
		case Veltra::RenderSettingDescriptor::Type_Double: v = (rs.*d.double_member).is_set ? std::to_string((rs.*d.double_member).value) : "-"; break;
		// For a vector only the flag is recorded; a new value in a vector that was already set
		// leaves the text as it was.
		case Veltra::RenderSettingDescriptor::Type_Vec3: v = (rs.*d.vec3_member).is_set ? "set" : "-"; break;
		}
		state.push_back(std::string(d.name) + "=" + v);
	}
	return state;
}

// The names of the entries that differ.
std::vector<std::string> changedSettings(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
	// Entries are compared by position, which works because both lists come from settingsState()
	// and so follow the same table. The result keeps the table's order, and each name is the part
	// before the equals sign: "denoise=1" gives "denoise".
	std::vector<std::string> changed;
	for(size_t i = 0; i < before.size() && i < after.size(); ++i)
		if(before[i] != after[i])
			changed.push_back(after[i].substr(0, after[i].find('=')));
	return changed;
}

// Sends a real mouse press and release, 6 pixels from the left edge and halfway down, so the box
// toggles as it does for a user and sends clicked as well as stateChanged. A disabled box ignores
// it, which is why some cases enable their box first.
void clickBox(QAbstractButton* box)
{
	// A box without text takes clicks on its indicator only.
	QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

// Gives each test a small scene, a context with fake hardware, an empty settings store and a shown
// panel whose signals are logged in events. Tests that run a table of cases call SetUp() again for
// each case, so whatever a case can change must be reset there. The scene is attached but not
// loaded: a test calls loadFromScene() itself when it wants the controls filled.
class RenderSettingsWidgetTest : public testing::Test
{
protected:
	// The order matters. The store is emptied before init() restores group states and page from
	// it, the context gets its fake factory before the panel exists, and record() comes last so
	// that signals sent during construction and init() stay out of the log.
	void SetUp() override
	{
		qRegisterMetaType<Veltra::SceneNodeRef>();
		// These three outlive a single case where a test calls SetUp() in a loop, so leftovers
		// from the case before would be counted in the next one.
		fake_devices.clear();
		events.clear();
		changed_nodes.clear();
		// Stored keys persist beyond the process. Without this, a page or group state saved by an
		// earlier test would be restored by init() and change what the panel shows.
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
		store.reset(new QSettings("Brusk Technologies", "Veltra Renderer"));

		// The program folder's default settings, which the device table reads with the user's.
		if(!FileUtils::fileExists(dirs.file("default_settings.xml")))
			FileUtils::copyFile(std::string(VELTRA_SOURCE_DIR) + "/scene_io/default_settings.xml", dirs.file("default_settings.xml"));
		context = new Veltra::VeltraContext();
		Veltra::String error;
		// The temporary folder serves as both directories, so settings the panel saves land beside
		// the defaults, and a test can read them back with Settings::load() on the same path given
		// twice.
		context->initInProcess(Veltra::String(dirs.path()), Veltra::String(dirs.path()), error);
		// Set after the context is initialised and before the panel gets it, so a device query
		// made through the context reaches FakeHardwareInfo.
		context->createInstanceFunc = createInstanceWithFakeHardware;

		root = new Veltra::SceneNodeRoot();
		rs = new Veltra::SceneNodeRenderSettings();
		// 640x480 is the first size in the preset box, so after loading the box stands at entry 1,
		// and 640 * 480 * 1e-6 = 0.3072 reads as 0.31 MP.
		rs->width.set(640);
		rs->height.set(480);
		rs->super_sample_factor.set(2);
		// One third in both coordinates is the white point named E, the name that the combo box
		// shows once the scene is loaded.
		rs->white_point = new Veltra::WhitePoint(1.0 / 3.0, 1.0 / 3.0);
		root->addNode(rs);
		tone_mapping = new Veltra::SceneNodeTonemapping();
		root->addNode(tone_mapping);
		nodes.setScene(root);
		// Adding nodes and attaching the scene may mark them as changed; clearing the set here
		// lets timesInChangedSet() speak for later edits only.
		root->clearChangedNodes();

		panel.reset(new RenderSettingsWidget());
		panel->fillResolutionPresets();
		// No data manager is given here; the texture test calls init() again with a real one. The
		// panel receives plain pointers to queue, nodes and store, so these members have to
		// outlive it.
		panel->init(&queue, &nodes, context, nullptr, QStringList(), store.get(), 0);
		panel->resize(400, 1015);
		// A hidden widget cannot take the keyboard focus, so the panel is shown before a test
		// calls setFocus() on its controls. The fixed size gives them a layout with room to be
		// clicked.
		panel->show();
		record();
	}
	// The panel goes first because its connections write to events and changed_nodes. Both are
	// declared after panel, so plain member destruction would end them before it.
	void TearDown() override { panel.reset(); }

	// Connects each signal the panel declares to an entry in events. Tests compare whole lists, so
	// an extra signal or another order shows up as a difference; a signal added to the panel needs
	// a line here to be noticed. The connections end with the panel, so a test that builds a new
	// one must call this again.
	void record()
	{
		RenderSettingsWidget* p = panel.get();
		// Makes a handler that logs a fixed name and drops the signal's arguments. The handler
		// keeps only the name pointer, which is fine for string literals, as they live as long as
		// the program.
		auto on = [&](const char* name) { return [this, name] { events.push_back(name); }; };
		QObject::connect(p, &RenderSettingsWidget::restartRenderProcess, on("restartRenderProcess"));
		QObject::connect(p, &RenderSettingsWidget::restartRenderWithChangedRenderBuffer, on("restartRenderWithChangedRenderBuffer"));
		QObject::connect(p, &RenderSettingsWidget::nodeChanged, [this](Veltra::SceneNodeRef n) {
			events.push_back("nodeChanged");
			changed_nodes.push_back(n);
		});
		// The argument goes into the text here, as it does for setRealtime and soloLayerChanged,
		// so that the tests can tell on from off and one layer index from another.
		QObject::connect(p, &RenderSettingsWidget::renderRegionEnabled, [this](bool e) { events.push_back(e ? "renderRegionEnabled(true)" : "renderRegionEnabled(false)"); });
		QObject::connect(p, &RenderSettingsWidget::updateRenderRegions, on("updateRenderRegions"));
		QObject::connect(p, &RenderSettingsWidget::setRealtime, [this](bool r) { events.push_back(r ? "setRealtime(true)" : "setRealtime(false)"); });
		QObject::connect(p, &RenderSettingsWidget::renderChannelsChanged, on("renderChannelsChanged"));
		QObject::connect(p, &RenderSettingsWidget::backgroundModeStateChanged, on("backgroundModeStateChanged"));
		QObject::connect(p, &RenderSettingsWidget::sceneModified, on("sceneModified"));
		QObject::connect(p, &RenderSettingsWidget::haltConditionsChanged, on("haltConditionsChanged"));
		QObject::connect(p, &RenderSettingsWidget::activatePanZoomTool, on("activatePanZoomTool"));
		QObject::connect(p, &RenderSettingsWidget::activateWhitePointPickerTool, on("activateWhitePointPickerTool"));
		QObject::connect(p, &RenderSettingsWidget::compositingOpacityValueChanged, on("compositingOpacityValueChanged"));
		QObject::connect(p, &RenderSettingsWidget::compositingImageFilenameChanged, on("compositingImageFilenameChanged"));
		QObject::connect(p, &RenderSettingsWidget::soloLayerChanged, [this](int i) { events.push_back("soloLayerChanged(" + std::to_string(i) + ")"); });
		QObject::connect(p, &RenderSettingsWidget::updateImage, on("updateImage"));
		QObject::connect(p, &RenderSettingsWidget::updateLightLayerThumbnails, on("updateLightLayerThumbnails"));
		QObject::connect(p, &RenderSettingsWidget::changeCurrentScene, on("changeCurrentScene"));
		QObject::connect(p, &RenderSettingsWidget::setWheelFiltering, on("setWheelFiltering"));
	}

	// Asks whether the node is in the scene's set of changed nodes, so the result is 1 or 0
	// however many times the node was marked.
	size_t timesInChangedSet(const Veltra::SceneNodeRef& node) const { return root->changed_nodes.contains(node) ? 1 : 0; }

	GuiTest::TempDir dirs;
	std::unique_ptr<QSettings> store;
	Reference<Veltra::VeltraContext> context;
	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeRenderSettings> rs;
	Reference<Veltra::SceneNodeTonemapping> tone_mapping;
	CurrentSceneNodes nodes;
	RenderQueue queue;
	std::unique_ptr<RenderSettingsWidget> panel;
	std::vector<std::string> events;
	std::vector<Veltra::SceneNodeRef> changed_nodes;
};

typedef std::vector<std::string> Events;

} // namespace


// For each slot, the signals it sends with a render-settings node and without one.
TEST_F(RenderSettingsWidgetTest, EachSlotSendsItsSignalsWithAndWithoutANode)
{
	// One row per slot: act drives the control, and the two lists hold the exact signals in order,
	// with the scene loaded and with no scene. The slot text serves only to label a failure.
	struct Case
	{
		const char* slot;
		std::function<void(RenderSettingsWidget&)> act;
		Events with_node;
		Events without_node;
	};
	// Sequences shared by many rows. Order counts in them: a channel edit sends
	// renderChannelsChanged before nodeChanged, and a white point edit sends nodeChanged before
	// updateImage.
	const Events buffer = { "restartRenderWithChangedRenderBuffer" };
	const Events restart = { "restartRenderProcess" };
	const Events node = { "nodeChanged" };
	const Events channels = { "renderChannelsChanged", "nodeChanged" };
	const Events white = { "nodeChanged", "updateImage" };
	// An empty second list means that the slot does nothing without a node. Width, height, size
	// preset, double buffer and foreground alpha are different: they ask for their restart even
	// then. The halt row expects sceneModified where other edits send nodeChanged.
	const Case cases[] = {
		{ "19 page", [](RenderSettingsWidget& p) { p.stackSelector->setCurrentIndex(2); }, { "updateLightLayerThumbnails" }, { "updateLightLayerThumbnails" } },
		{ "20 width", [](RenderSettingsWidget& p) { p.rendererSettingsWidth->setValue(1000); }, buffer, buffer },
		{ "21 height", [](RenderSettingsWidget& p) { p.rendererSettingsHeight->setValue(700); }, buffer, buffer },
		{ "22 preset", [](RenderSettingsWidget& p) { p.resolutionCombo->setCurrentIndex(10); }, buffer, buffer },
		{ "23 supersampling", [](RenderSettingsWidget& p) { p.SSFSpinBox->setValue(3); }, buffer, {} },
		{ "24 lock", [](RenderSettingsWidget& p) { clickBox(p.lockAspectCheckBox); }, {}, {} },
		{ "25 region", [](RenderSettingsWidget& p) { clickBox(p.regionRenderCheckBox); }, { "updateRenderRegions", "renderRegionEnabled(true)" }, {} },
		{ "26 zero alpha", [](RenderSettingsWidget& p) {
			 // The box is disabled while the scene has no region, and click() on a disabled button
			 // does nothing, so the case enables it by hand.
			 p.regionOnZeroAlphaCheckBox->setEnabled(true);
			 p.regionOnZeroAlphaCheckBox->click();
		 }, node, {} },
		{ "27 optimise", [](RenderSettingsWidget& p) { clickBox(p.optimiseForDenoisingCheckBox); }, channels, {} },
		{ "28 denoise", [](RenderSettingsWidget& p) { clickBox(p.denoiseCheckBox); }, node, {} },
		{ "29 channel", [](RenderSettingsWidget& p) { p.depthChannelCheckBox->click(); }, channels, {} },
		{ "30 bucket", [](RenderSettingsWidget& p) { p.bucketRenderingCheckBox->click(); }, restart, {} },
		{ "31 aperture", [](RenderSettingsWidget& p) { p.apertureDiffractionCheckBox->click(); }, node, {} },
		{ "32 x", [](RenderSettingsWidget& p) { p.whitepoint_x_spin->setValue(0.3); }, white, { "updateImage" } },
		{ "33 y", [](RenderSettingsWidget& p) { p.whitepoint_y_spin->setValue(0.3); }, white, { "updateImage" } },
		{ "34 preset", [](RenderSettingsWidget& p) { p.WhiteBalanceComboBox->setCurrentIndex(3); }, white, { "updateImage" } },
		{ "35 reset", [](RenderSettingsWidget& p) { p.WhiteBalanceResetButton->click(); }, white, { "updateImage" } },
		{ "36 image", [](RenderSettingsWidget& p) {
			 // The signal takes its path by non-const reference, so it needs a named variable.
			 // Emitting it directly stands in for picking a file in a dialog.
			 QString path = "/images/plate.png";
			 emit p.compositingImagePathFileSelect->filenameChanged(path);
		 }, { "compositingImageFilenameChanged", "compositingOpacityValueChanged" }, { "compositingImageFilenameChanged", "compositingOpacityValueChanged" } },
		{ "37 mode", [](RenderSettingsWidget& p) { p.rendererSettingsMode->setCurrentIndex(1); }, restart, {} },
		{ "38 double buffer", [](RenderSettingsWidget& p) {
			 p.doubleBufferCheckBox->setEnabled(true); // enabled with bucket rendering only
			 p.doubleBufferCheckBox->click();
		 }, restart, restart },
		{ "39 foreground alpha", [](RenderSettingsWidget& p) { p.renderForegroundAlphaCheckBox->click(); }, buffer, buffer },
		{ "40 clamp", [](RenderSettingsWidget& p) { p.clampContributionsCheckBox->click(); }, node, {} },
		{ "41 max contribution", [](RenderSettingsWidget& p) { p.maxContributionSpinBox->setValue(50); }, node, {} },
		{ "42 devices", [](RenderSettingsWidget& p) { emit p.OCLDevSelectionWidget->selectionChanged(); }, {}, {} },
		{ "43 gpu", [](RenderSettingsWidget& p) { p.gpuAccelerationCheckBox->click(); }, restart, {} },
		{ "44 gpu depth", [](RenderSettingsWidget& p) { p.gpuMaxPathDepthSpinBox->setValue(9); }, node, {} },
		{ "45 compression", [](RenderSettingsWidget& p) { p.textureCompressionComboBox->setCurrentIndex(2); }, restart, {} },
		{ "46 sun", [](RenderSettingsWidget& p) { p.captureDirectSunIllumCheckBox->click(); }, restart, {} },
		{ "47 uvs", [](RenderSettingsWidget& p) { p.generateLightMapUVsCheckBox->click(); }, restart, {} },
		{ "48 bake object", [](RenderSettingsWidget& p) { emit p.obToBakeLinkField->linkChanged(); }, restart, {} },
		{ "49 halt", [](RenderSettingsWidget& p) { p.numHaltSpp->setValue(30); }, { "sceneModified", "haltConditionsChanged" }, {} },
		{ "50 layer", [](RenderSettingsWidget& p) { QMetaObject::invokeMethod(&p, "lightLayerChanged"); },
			{ "nodeChanged", "updateImage", "updateLightLayerThumbnails" }, { "updateImage", "updateLightLayerThumbnails" } },
		{ "51 solo", [](RenderSettingsWidget& p) { QMetaObject::invokeMethod(&p, "lightLayerSoloChanged", Q_ARG(LayerControl*, nullptr), Q_ARG(bool, true)); },
			{ "soloLayerChanged(-1)" }, {} },
	};
	for(bool with_node : { true, false })
		for(const Case& c : cases)
		{
			SCOPED_TRACE(std::string(c.slot) + (with_node ? " with a node" : " without a node"));
			// The framework has already run SetUp() once for the test, so this call replaces that
			// first panel and scene too. A fresh start per case matters because most controls
			// signal only when their value really changes.
			SetUp(); // a fresh panel for each case
			// Without a node the scene is detached and nothing is loaded, so the panel still has
			// its starting values. With a node it is loaded first, and the signals of loading are
			// cleared from the log before the control is touched.
			if(!with_node)
				nodes.clear();
			else
				panel->loadFromScene();
			events.clear();
			c.act(*panel);
			EXPECT_EQ(with_node ? c.with_node : c.without_node, events);
			// Each reported node must be the render-settings node itself, not the tone mapping
			// node or the root. For rows that report none the loop has nothing to do.
			for(const Veltra::SceneNodeRef& n : changed_nodes)
				EXPECT_EQ(rs.getPointer(), n.getPointer());
			panel.reset();
		}
}


// Loading sets the controls from the node and writes nothing but the size.
TEST_F(RenderSettingsWidgetTest, LoadingASceneShowsItsSettings)
{
	// set prepares the node before the load and check reads the controls after it. A row names
	// only what it is about; the common rules on writes and signals are checked for all rows in
	// the loop below.
	struct Case
	{
		const char* name;
		std::function<void(Veltra::SceneNodeRenderSettings&)> set;
		std::function<void(RenderSettingsWidget&)> check;
	};
	const Case cases[] = {
		{ "plain", [](Veltra::SceneNodeRenderSettings&) {}, [](RenderSettingsWidget& p) {
			 EXPECT_EQ(0, p.rendererSettingsMode->currentIndex());
			 EXPECT_EQ(640, p.rendererSettingsWidth->value());
			 EXPECT_EQ(480, p.rendererSettingsHeight->value());
			 EXPECT_EQ(1, p.resolutionCombo->currentIndex());
			 EXPECT_EQ(QString("0.31 MP"), p.labelResolution->text());
			 EXPECT_EQ(2, p.SSFSpinBox->value());
			 EXPECT_FALSE(p.regionRenderCheckBox->isChecked());
			 EXPECT_FALSE(p.regionOnZeroAlphaCheckBox->isEnabled());
			 EXPECT_FALSE(p.regionOnZeroAlphaLabel->isEnabled());
			 EXPECT_EQ(QString("E"), p.WhiteBalanceComboBox->currentText());
			 EXPECT_TRUE(p.bucketRenderingCheckBox->isEnabled());
			 EXPECT_FALSE(p.maxContributionSpinBox->isEnabled());
			 // SetUp() gives the node no layer settings, yet one row appears: layer indices start
			 // at 0, so a scene without further layers still has one.
			 EXPECT_EQ(1u, p.layer_controls.size());
		 } },
		{ "bidirectional MLT", [](Veltra::SceneNodeRenderSettings& s) { s.bidirectional.set(true); s.metropolis.set(true); },
			[](RenderSettingsWidget& p) { EXPECT_EQ(3, p.rendererSettingsMode->currentIndex()); } },
		{ "bidirectional", [](Veltra::SceneNodeRenderSettings& s) { s.bidirectional.set(true); }, [](RenderSettingsWidget& p) { EXPECT_EQ(1, p.rendererSettingsMode->currentIndex()); } },
		{ "MLT", [](Veltra::SceneNodeRenderSettings& s) { s.metropolis.set(true); }, [](RenderSettingsWidget& p) { EXPECT_EQ(2, p.rendererSettingsMode->currentIndex()); } },
		{ "shadows", [](Veltra::SceneNodeRenderSettings& s) { s.shadow_pass.set(true); s.bidirectional.set(true); },
			[](RenderSettingsWidget& p) { EXPECT_EQ(4, p.rendererSettingsMode->currentIndex()); } },
		{ "gpu", [](Veltra::SceneNodeRenderSettings& s) { s.gpu.set(true); s.bidirectional.set(true); s.metropolis.set(true); }, [](RenderSettingsWidget& p) {
			 // The node asks for bidirectional and Metropolis too, which alone would give entry 3.
			 // With GPU rendering on, the panel shows path tracing instead, and bucket rendering
			 // appears checked and locked.
			 EXPECT_EQ(QString("Path tracing"), p.rendererSettingsMode->currentText());
			 EXPECT_TRUE(p.gpuAccelerationCheckBox->isChecked());
			 EXPECT_TRUE(p.bucketRenderingCheckBox->isChecked());
			 EXPECT_FALSE(p.bucketRenderingCheckBox->isEnabled());
		 } },
		{ "regions", [](Veltra::SceneNodeRenderSettings& s) {
			 // The first two values are x1 and x2, so the check below expects x2 to be 5.
			 s.render_regions.push_back(Veltra::RenderRegion{ 1, 5, 2, 6 });
			 s.zero_alpha_outside_region.set(true);
		 }, [](RenderSettingsWidget& p) {
			 EXPECT_TRUE(p.regionRenderCheckBox->isChecked());
			 EXPECT_TRUE(p.regionOnZeroAlphaCheckBox->isChecked());
			 EXPECT_TRUE(p.regionOnZeroAlphaCheckBox->isEnabled());
			 EXPECT_TRUE(p.regionOnZeroAlphaLabel->isEnabled());
			 ASSERT_EQ(1u, p.render_regions.size());
			 EXPECT_EQ(5, p.render_regions[0].x2);
		 } },
		{ "channels", [](Veltra::SceneNodeRenderSettings& s) { s.depth_channel.set(true); s.sss_lighting_channel.set(true); s.map_normals_to_zero_one.set(true); },
			[](RenderSettingsWidget& p) {
				// Counting the checked boxes on the whole page proves that no other channel was
				// switched on. The three named checks alone would miss a box wired to the wrong
				// setting.
				int checked = 0;
				for(QCheckBox* b : p.RenderChannelsPage->findChildren<QCheckBox*>())
					checked += b->isChecked();
				EXPECT_EQ(3, checked);
				EXPECT_TRUE(p.depthChannelCheckBox->isChecked());
				EXPECT_TRUE(p.sssLightingCheckBox->isChecked());
				EXPECT_TRUE(p.mapNormalsToZeroOneCheckBox->isChecked());
			} },
		{ "optimise for denoising", [](Veltra::SceneNodeRenderSettings& s) { s.optimise_for_denoising.set(true); s.light_map_baking_ob_uid.set(-1); },
			[](RenderSettingsWidget& p) {
				for(QCheckBox* b : { p.albedoChannelCheckBox, p.normalsChannelCheckBox })
				{
					// The forced channels are display only: the comparison in the loop below finds
					// no change to albedo_channel or normals_channel in the node.
					EXPECT_TRUE(b->isChecked());
					EXPECT_FALSE(b->isEnabled());
					EXPECT_EQ(QString("Enabled by Optimise-for-denoising option"), b->toolTip());
				}
				EXPECT_TRUE(p.bucketRenderingCheckBox->isChecked());
				EXPECT_FALSE(p.bucketRenderingCheckBox->isEnabled());
				EXPECT_EQ(QString("Forced on due to optimise-for-denoising."), p.bucketRenderingCheckBox->toolTip());
				EXPECT_EQ(QString("Forced on due to optimise-for-denoising."), p.bucketRenderingLabel->toolTip());
				EXPECT_TRUE(p.doubleBufferCheckBox->isEnabled());
			} },
		{ "optimise with a bake object", [](Veltra::SceneNodeRenderSettings& s) { s.optimise_for_denoising.set(true); s.light_map_baking_ob_uid.set(5); },
			[](RenderSettingsWidget& p) {
				// With a bake object set, uid 5 here against -1 in the row above, the option no
				// longer forces the two channels, so their own unset values show and the boxes
				// stay editable.
				for(QCheckBox* b : { p.albedoChannelCheckBox, p.normalsChannelCheckBox })
				{
					EXPECT_FALSE(b->isChecked());
					EXPECT_TRUE(b->isEnabled());
					EXPECT_EQ(QString(), b->toolTip());
				}
			} },
		{ "clamped", [](Veltra::SceneNodeRenderSettings& s) { s.clamp_contributions.set(true); s.max_contribution.set(7.5); s.compress_textures.set(2); },
			[](RenderSettingsWidget& p) {
				EXPECT_TRUE(p.maxContributionSpinBox->isEnabled());
				EXPECT_DOUBLE_EQ(7.5, p.maxContributionSpinBox->value());
				EXPECT_EQ(2, p.textureCompressionComboBox->currentIndex());
			} },
		{ "halts", [](Veltra::SceneNodeRenderSettings& s) { s.halt_time.set(99.9); s.halt_samples_per_pixel.set(-7.5); },
			[](RenderSettingsWidget& p) {
				// The fraction is cut off, not rounded: 99.9 would otherwise show as 100.
				EXPECT_EQ(99, p.numHaltTime->value());
				EXPECT_EQ(-1, p.numHaltSpp->value()); // -7 lies below the box's range
			} },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		SetUp();
		c.set(*rs);
		// Taken after set() has run, so the comparison holds only what loading itself wrote to the
		// node.
		const std::vector<std::string> before = settingsState(*rs);
		events.clear();
		panel->loadFromScene();
		c.check(*panel);
		std::vector<std::string> changed = changedSettings(before, settingsState(*rs));
		// Loading may write the size back to the node. SetUp() already set both sides to the
		// values shown, so this normally leaves no difference; the two orders are listed so that
		// the check does not depend on the table's.
		EXPECT_TRUE(changed.empty() || changed == std::vector<std::string>({ "width", "height" }) || changed == std::vector<std::string>({ "height", "width" }));
		// Filling the controls must not look like an edit, so no nodeChanged or restart may
		// appear. setWheelFiltering comes once per light layer row, and these scenes have one.
		EXPECT_EQ(Events({ "updateRenderRegions", "setWheelFiltering" }), events);
		EXPECT_TRUE(rs->width.is_set && rs->height.is_set);
		panel.reset();
	}
}


// An edit through the control writes its setting (value and flag) and marks the node once.
TEST_F(RenderSettingsWidgetTest, EachEditWritesExactlyItsSetting)
{
	// settings lists what one action may write, in any order. marked tells whether the node has to
	// be in the changed set, which is false for the halts, and page is the stack page holding the
	// control, brought to the front so that it can take focus and clicks.
	struct Case
	{
		std::vector<std::string> settings;
		std::function<void(RenderSettingsWidget&)> act;
		bool marked;
		int page = 0;
	};
	const Case cases[] = {
		{ { "super_sample_factor" }, [](RenderSettingsWidget& p) { p.SSFSpinBox->setFocus(); QTest::keyClick(p.SSFSpinBox, Qt::Key_Up); }, true },
		{ { "zero_alpha_outside_region" }, [](RenderSettingsWidget& p) {
			 // Without regions the box is disabled and would ignore the click. The double buffer
			 // and maximum contribution rows enable their controls for the same reason.
			 p.regionOnZeroAlphaCheckBox->setEnabled(true);
			 clickBox(p.regionOnZeroAlphaCheckBox);
		 }, true },
		{ { "denoise" }, [](RenderSettingsWidget& p) { clickBox(p.denoiseCheckBox); }, true },
		{ { "aperture_diffraction" }, [](RenderSettingsWidget& p) { clickBox(p.apertureDiffractionCheckBox); }, true },
		{ { "optimise_for_denoising" }, [](RenderSettingsWidget& p) { clickBox(p.optimiseForDenoisingCheckBox); }, true },
		{ { "cpu_bucketed_rendering" }, [](RenderSettingsWidget& p) { clickBox(p.bucketRenderingCheckBox); }, true, 1 },
		{ { "use_double_buffering" }, [](RenderSettingsWidget& p) {
			 p.doubleBufferCheckBox->setEnabled(true);
			 clickBox(p.doubleBufferCheckBox);
		 }, true, 1 },
		{ { "render_foreground_alpha" }, [](RenderSettingsWidget& p) { clickBox(p.renderForegroundAlphaCheckBox); }, true, 1 },
		{ { "clamp_contributions" }, [](RenderSettingsWidget& p) { clickBox(p.clampContributionsCheckBox); }, true, 1 },
		{ { "max_contribution" }, [](RenderSettingsWidget& p) {
			 p.maxContributionSpinBox->setEnabled(true);
			 // The control wraps a spin box of its own, and that inner box is the one that handles
			 // key presses.
			 p.maxContributionSpinBox->realSpin->setFocus();
			 QTest::keyClick(p.maxContributionSpinBox->realSpin, Qt::Key_Up);
		 }, true, 1 },
		{ { "gpu" }, [](RenderSettingsWidget& p) { clickBox(p.gpuAccelerationCheckBox); }, true, 1 },
		{ { "gpu_max_depth" }, [](RenderSettingsWidget& p) { p.gpuMaxPathDepthSpinBox->setFocus(); QTest::keyClick(p.gpuMaxPathDepthSpinBox, Qt::Key_Up); }, true, 1 },
		{ { "capture_direct_sun_illum" }, [](RenderSettingsWidget& p) { p.captureDirectSunIllumCheckBox->click(); }, true, 1 },
		{ { "generate_lightmap_uvs" }, [](RenderSettingsWidget& p) { p.generateLightMapUVsCheckBox->click(); }, true, 1 },
		{ { "bidirectional", "metropolis", "shadow_pass" }, [](RenderSettingsWidget& p) { p.rendererSettingsMode->setFocus(); QTest::keyClick(p.rendererSettingsMode, Qt::Key_Down); }, true, 1 },
		{ { "compress_textures" }, [](RenderSettingsWidget& p) { p.textureCompressionComboBox->setFocus(); QTest::keyClick(p.textureCompressionComboBox, Qt::Key_Down); }, true, 1 },
		{ { "main_beauty_channel", "normals_channel", "normals_pre_bump_channel", "position_channel", "depth_channel", "material_id_channel", "object_id_channel",
			  "albedo_channel", "foreground_channel", "material_masks", "object_masks", "direct_lighting_channel", "indirect_lighting_channel",
			  "specular_reflection_lighting_channel", "refraction_lighting_channel", "transmission_lighting_channel", "emission_lighting_channel",
			  "participating_media_lighting_channel", "sss_lighting_channel", "trace_through_trans_mats_for_channels", "map_normals_to_zero_one" },
			[](RenderSettingsWidget& p) { p.positionChannelCheckBox->click(); }, true, 3 },
		{ { "halt_time", "halt_samples_per_pixel" }, [](RenderSettingsWidget& p) { p.numHaltTime->setFocus(); QTest::keyClick(p.numHaltTime, Qt::Key_Up); }, false, 1 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.settings[0]);
		SetUp();
		// A node with nothing set but what loading shows.
		panel->loadFromScene();
		// Loading may already have marked the node; clearing here leaves only the mark that the
		// edit makes.
		root->clearChangedNodes();
		const std::vector<std::string> before = settingsState(*rs);
		panel->stackSelector->setCurrentIndex(c.page);
		c.act(*panel);
		// A setting counts as changed when only its flag changes. Stepping the mode from entry 0
		// to 1 turns bidirectional on and writes false to metropolis and shadow_pass, so "-"
		// becomes "0" and all three are listed. In the same way, one click on a channel box lists
		// the whole page's settings.
		std::vector<std::string> changed = changedSettings(before, settingsState(*rs));
		// changedSettings() returns names in table order, so the expected names are sorted the
		// same way by walking the table on the outside.
		std::vector<std::string> expected;
		for(const Veltra::RenderSettingDescriptor& d : Veltra::SceneNodeRenderSettings::getSettingDescriptors())
			for(const std::string& s : c.settings)
				if(s == d.name)
					expected.push_back(s);
		EXPECT_EQ(expected, changed);
		EXPECT_EQ(c.marked ? 1u : 0u, timesInChangedSet(rs));
		panel.reset();
	}
}


TEST_F(RenderSettingsWidgetTest, ACompressionChangeDropsTheLoadedTextures)
{
	Reference<Veltra::DataManager> data_manager = new Veltra::DataManager(*context);
	// SetUp() passed no data manager, and dropping textures needs one, so the panel is initialised
	// again with the manager whose texture memory is measured below.
	panel->init(&queue, &nodes, context, data_manager, QStringList(), store.get(), 0);
	panel->loadFromScene();
	QImage image(8, 8, QImage::Format_RGB32);
	image.fill(Qt::red);
	const std::string path = dirs.file("red.png");
	ASSERT_TRUE(image.save(QString::fromStdString(path)));
	data_manager->textureManager->api->getTexture(Veltra::String(path));
	// Makes sure that a texture is really held. Without it, the zero after the compression change
	// would prove nothing.
	ASSERT_GT(data_manager->textureManager->api->getTotalTextureMemory(), 0u);
	panel->textureCompressionComboBox->setCurrentIndex(1);
	EXPECT_EQ(0u, data_manager->textureManager->api->getTotalTextureMemory());
	EXPECT_EQ(1, rs->compress_textures.value);
}


TEST_F(RenderSettingsWidgetTest, PresetsSetBothBoxesTheNodeAndTheMegapixels)
{
	panel->loadFromScene();
	// Three headers at 0, 7 and 14 and fifteen sizes between them. Code that uses a fixed index,
	// such as 10 for 1920x1080, depends on this layout.
	ASSERT_EQ(18, panel->resolutionCombo->count());
	QStandardItemModel* model = qobject_cast<QStandardItemModel*>(panel->resolutionCombo->model());
	ASSERT_NE(nullptr, model);
	for(int i = 0; i < 18; ++i)
	{
		const QVariant data = panel->resolutionCombo->itemData(i);
		// Headers carry no size data and are disabled in the model, which stops the user and the
		// keyboard from choosing them.
		if(i == 0 || i == 7 || i == 14)
		{
			EXPECT_FALSE(data.isValid()) << i;
			EXPECT_FALSE(model->item(i)->isEnabled()) << i;
			continue;
		}
		const QSize size = data.toSize();
		SCOPED_TRACE(size.width());
		EXPECT_EQ(QString("  %1x%2").arg(size.width()).arg(size.height()), panel->resolutionCombo->itemText(i));
		// Entry 1 is already current after loading, so choosing it sends nothing; the checks hold
		// because the scene itself is 640x480. From entry 2 on, each step goes through the
		// preset's slot.
		panel->resolutionCombo->setCurrentIndex(i);
		EXPECT_EQ(size.width(), panel->rendererSettingsWidth->value());
		EXPECT_EQ(size.height(), panel->rendererSettingsHeight->value());
		EXPECT_EQ(size.width(), rs->width.value);
		EXPECT_EQ(size.height(), rs->height.value);
		// For 1920x1080 the product is 2,073,600 pixels, or 2.0736 after scaling, which reads as
		// 2.07 MP.
		EXPECT_EQ(QString::asprintf("%0.2f MP", size.width() * size.height() * 1e-6), panel->labelResolution->text());
	}
	panel->resolutionCombo->setCurrentIndex(10);
	EXPECT_EQ(QString("2.07 MP"), panel->labelResolution->text());

	// Keys step over the headers.
	panel->resolutionCombo->setCurrentIndex(6);
	panel->resolutionCombo->setFocus();
	QTest::keyClick(panel->resolutionCombo, Qt::Key_Down);
	// Entry 7 is a header, so one key press moves from 6 to 8, and back again. Home lands on 1, as
	// entry 0 is a header too.
	EXPECT_EQ(8, panel->resolutionCombo->currentIndex());
	QTest::keyClick(panel->resolutionCombo, Qt::Key_Up);
	EXPECT_EQ(6, panel->resolutionCombo->currentIndex());
	QTest::keyClick(panel->resolutionCombo, Qt::Key_Home);
	EXPECT_EQ(1, panel->resolutionCombo->currentIndex());
}


TEST_F(RenderSettingsWidgetTest, LockedAspectKeepsTheRatioWhenTyping)
{
	panel->loadFromScene();
	panel->resolutionCombo->setCurrentIndex(10); // 1920x1080
	clickBox(panel->lockAspectCheckBox);
	ASSERT_TRUE(panel->lockAspectCheckBox->isChecked());
	EXPECT_DOUBLE_EQ(1920.0 / 1080.0, panel->aspect_ratio);

	panel->rendererSettingsWidth->setFocus();
	// Selecting all first makes the typed digits replace the old number instead of joining it. The
	// checks wait for Return, when the entry is complete.
	panel->rendererSettingsWidth->selectAll();
	QTest::keyClicks(panel->rendererSettingsWidth, "1000");
	QTest::keyClick(panel->rendererSettingsWidth, Qt::Key_Return);
	EXPECT_EQ(1000, rs->width.value);
	// 1000 / (1920 / 1080) is 562.5, and the fraction is dropped. The pair 1000x562 matches no
	// preset, so the combo box below goes to -1.
	EXPECT_EQ(562, rs->height.value);
	EXPECT_EQ(562, panel->rendererSettingsHeight->value());
	EXPECT_EQ(-1, panel->resolutionCombo->currentIndex());

	panel->rendererSettingsHeight->setFocus();
	panel->rendererSettingsHeight->selectAll();
	QTest::keyClicks(panel->rendererSettingsHeight, "720");
	QTest::keyClick(panel->rendererSettingsHeight, Qt::Key_Return);
	// 720 * 1920 / 1080 gives exactly 1280. Had the ratio been taken again from the cut pair
	// 1000x562, the width would come to about 1281, so this shows that aspect_ratio keeps the
	// value from when the lock was set.
	EXPECT_EQ(1280, rs->width.value);
	EXPECT_EQ(720, rs->height.value);
	EXPECT_EQ(9, panel->resolutionCombo->currentIndex());

	// A preset chosen with the lock on takes the preset's ratio.
	panel->resolutionCombo->setCurrentIndex(2); // 800x600
	// With the lock on, a preset sets the ratio instead of being bent to the old one. The next
	// edit uses it: 300 * 800 / 600 = 400.
	EXPECT_DOUBLE_EQ(800.0 / 600.0, panel->aspect_ratio);
	panel->rendererSettingsHeight->setValue(300);
	EXPECT_EQ(400, rs->width.value);
}


TEST_F(RenderSettingsWidgetTest, WhiteBalanceNamesSetTheirPoints)
{
	panel->loadFromScene();
	// E is shown after loading; it comes last.
	for(int i : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0 })
	{
		const QString name = panel->WhiteBalanceComboBox->itemText(i);
		SCOPED_TRACE(name.toStdString());
		double px, py;
		Veltra::SceneNodeRenderSettings::getWhitePointForWhiteBalance(Veltra::String(name.toStdString()), px, py);
		panel->WhiteBalanceComboBox->setCurrentIndex(i);
		ASSERT_TRUE(rs->white_point.nonNull());
		// The spin boxes keep 12 decimals, so a value that passed through one is off by up to
		// 5e-13. The tolerance of 1e-12 accepts that and little more.
		EXPECT_NEAR(px, rs->white_point->x, 1e-12);
		EXPECT_NEAR(py, rs->white_point->y, 1e-12);
		EXPECT_EQ(name, panel->WhiteBalanceComboBox->currentText());
	}
	// A typed point that matches no name.
	panel->whitepoint_x_spin->setValue(0.2);
	// With x at 0.2 no named point lies within 0.00001 in both coordinates, so the combo box shows
	// no entry while the typed value still reaches the node.
	EXPECT_EQ(-1, panel->WhiteBalanceComboBox->currentIndex());
	EXPECT_NEAR(0.2, rs->white_point->x, 1e-12);
}


// A preset whose y the box already shows still writes its x.
TEST_F(RenderSettingsWidgetTest, APresetWithTheShownYStillWritesItsX)
{
	panel->loadFromScene();
	double px, py;
	Veltra::SceneNodeRenderSettings::getWhitePointForWhiteBalance(Veltra::String("D65"), px, py);
	// Moves y alone to the D65 value while x stays at one third, so the y box already holds what
	// the preset will ask for.
	panel->whitepoint_y_spin->setValue(py);
	// If the panel had picked D65 here already, choosing entry 3 below would be no change and
	// would send nothing.
	ASSERT_NE(3, panel->WhiteBalanceComboBox->currentIndex());
	events.clear();
	// Setting the y box to the value it holds sends no valueChanged, so the preset cannot rely on
	// that signal to store the point. Exactly one nodeChanged and one updateImage are expected for
	// the pair.
	panel->WhiteBalanceComboBox->setCurrentIndex(3);
	EXPECT_NEAR(px, rs->white_point->x, 1e-12);
	EXPECT_NEAR(py, rs->white_point->y, 1e-12);
	EXPECT_EQ(Events({ "nodeChanged", "updateImage" }), events);
}


TEST_F(RenderSettingsWidgetTest, ResetRestoresTheLoadedWhitePoint)
{
	// Before any load: E's point and name.
	panel->whitepoint_x_spin->setValue(0.4);
	panel->WhiteBalanceResetButton->click();
	EXPECT_NEAR(1.0 / 3.0, panel->whitepoint_x_spin->value(), 1e-11); // the box keeps 12 decimals
	EXPECT_EQ(QString("E"), panel->WhiteBalanceComboBox->currentText());

	double px, py;
	Veltra::SceneNodeRenderSettings::getWhitePointForWhiteBalance(Veltra::String("D65"), px, py);
	// Both offsets are 0.000005, half the matching tolerance of 0.00001, so the point is still
	// named D65 although it is not D65's exact point.
	rs->white_point = new Veltra::WhitePoint(px + 0.000005, py - 0.000005);
	panel->loadFromScene();
	EXPECT_EQ(QString("D65"), panel->WhiteBalanceComboBox->currentText());
	panel->WhiteBalanceComboBox->setCurrentIndex(5);
	panel->whitepoint_x_spin->setValue(0.3);
	panel->whitepoint_y_spin->setValue(0.25);
	EXPECT_EQ(-1, panel->WhiteBalanceComboBox->currentIndex());
	panel->WhiteBalanceResetButton->click();
	EXPECT_EQ(QString("D65"), panel->WhiteBalanceComboBox->currentText());
	// Compares almost to the last bit. The node has to get the loaded point back, neither the
	// exact D65 point that belongs to the shown name nor the box's value rounded to 12 decimals.
	EXPECT_DOUBLE_EQ(px + 0.000005, rs->white_point->x);
	EXPECT_DOUBLE_EQ(py - 0.000005, rs->white_point->y);
	EXPECT_NEAR(px + 0.000005, panel->whitepoint_x_spin->value(), 1e-11);
}


TEST_F(RenderSettingsWidgetTest, RegionRenderingRestoresTheLastRegions)
{
	// Added before the load, because the panel copies the scene's regions into its own
	// render_regions then. That copy is what survives when switching off empties the node's list.
	rs->render_regions.push_back(Veltra::RenderRegion{ 1, 9, 2, 8 });
	panel->loadFromScene();
	root->clearChangedNodes();
	events.clear();
	clickBox(panel->regionRenderCheckBox); // off
	EXPECT_TRUE(rs->render_regions.empty());
	EXPECT_EQ(Events({ "updateRenderRegions", "activatePanZoomTool", "renderRegionEnabled(false)", "nodeChanged", "setRealtime(true)" }), events);
	EXPECT_EQ(1u, timesInChangedSet(rs));

	events.clear();
	clickBox(panel->regionRenderCheckBox); // on again: the loaded region
	ASSERT_EQ(1u, rs->render_regions.size());
	EXPECT_EQ(9, rs->render_regions[0].x2);
	EXPECT_EQ(Events({ "updateRenderRegions", "renderRegionEnabled(true)", "nodeChanged", "setRealtime(true)" }), events);

	// Regions the user drew replace them.
	panel->render_regions.clear();
	// Writes the panel's list directly, as the main window does after the user draws regions. The
	// node keeps the old region until the box is clicked off and on again.
	panel->render_regions.push_back(Veltra::RenderRegion{ 3, 4, 5, 6 });
	clickBox(panel->regionRenderCheckBox);
	clickBox(panel->regionRenderCheckBox);
	ASSERT_EQ(1u, rs->render_regions.size());
	EXPECT_EQ(3, rs->render_regions[0].x1);

	// Nothing saved: no node change.
	panel->render_regions.clear();
	clickBox(panel->regionRenderCheckBox);
	events.clear();
	clickBox(panel->regionRenderCheckBox);
	// With no region to restore, the node stays as it is, so neither nodeChanged nor setRealtime
	// follows; the overlay signals still come.
	EXPECT_EQ(Events({ "updateRenderRegions", "renderRegionEnabled(true)" }), events);
}


TEST_F(RenderSettingsWidgetTest, ModeAndGpuInterplay)
{
	// The CPU comes first on purpose: choosing simply the first device instead of the first GPU
	// would pick the wrong one.
	fake_devices = { device("Cpu", "Some CPU vendor", 0, true), device("Big GPU", "NVIDIA Corporation", 0, false), device("Other GPU", "AMD", 0, false) };
	panel->initOpenCLDevices();
	panel->loadFromScene();
	// isHidden() asks about the frame's own state. isVisible() would also be false while another
	// page is in front, whatever the frame's state.
	ASSERT_FALSE(panel->GPUFrame->isHidden());
	EXPECT_TRUE(panel->NoGPUFrame->isHidden());

	// Shadows: foreground alpha off and disabled; GPU off.
	rs->render_foreground_alpha.set(true);
	// The node was edited behind the panel's back, so it has to be loaded again before the
	// foreground alpha box shows the setting.
	panel->loadFromScene();
	panel->gpuAccelerationCheckBox->setChecked(true);
	ASSERT_TRUE(rs->gpu.value);
	// GPU on with no device chose the first GPU, and the mode went to path tracing.
	std::vector<Veltra::OpenCLDeviceInfo> chosen = panel->OCLDevSelectionWidget->getSelectedDevices();
	ASSERT_EQ(1u, chosen.size());
	EXPECT_EQ(std::string("Big GPU"), chosen[0].deviceName.str());
	EXPECT_EQ(0, panel->rendererSettingsMode->currentIndex());

	events.clear();
	// Entry 4 is the shadow pass, which excludes both foreground alpha and GPU rendering. Checking
	// the boxes and the node shows that controls and scene stay in step.
	panel->rendererSettingsMode->setCurrentIndex(4);
	EXPECT_FALSE(panel->renderForegroundAlphaCheckBox->isChecked());
	EXPECT_FALSE(panel->renderForegroundAlphaCheckBox->isEnabled());
	EXPECT_FALSE(rs->render_foreground_alpha.value);
	EXPECT_FALSE(panel->gpuAccelerationCheckBox->isChecked());
	EXPECT_FALSE(rs->gpu.value);
	EXPECT_TRUE(rs->shadow_pass.value);
	EXPECT_EQ(Events({ "restartRenderProcess" }), events); // the nested slots' signals are held back

	panel->rendererSettingsMode->setCurrentIndex(0);
	EXPECT_TRUE(panel->renderForegroundAlphaCheckBox->isEnabled());
	// Leaving the shadow pass makes the box usable again but does not bring back the old tick; the
	// setting was really switched off.
	EXPECT_FALSE(panel->renderForegroundAlphaCheckBox->isChecked());
	EXPECT_FALSE(rs->shadow_pass.value);

	// GPU on from "Bidirectional": back to path tracing.
	panel->rendererSettingsMode->setCurrentIndex(1);
	panel->gpuAccelerationCheckBox->setChecked(true);
	EXPECT_EQ(0, panel->rendererSettingsMode->currentIndex());
	EXPECT_FALSE(rs->bidirectional.value);
	EXPECT_TRUE(rs->gpu.value);

	// Unchecking the last chosen device turns GPU rendering off.
	events.clear();
	// Row 0 is the single checked device, the first GPU; the CPU takes no row ahead of it here.
	// Once it is unchecked nothing is left to render on, so GPU rendering ends, and bucket
	// rendering becomes a free choice again.
	panel->OCLDevSelectionWidget->deviceTableWidget->item(0, 0)->setCheckState(Qt::Unchecked);
	EXPECT_FALSE(panel->gpuAccelerationCheckBox->isChecked());
	EXPECT_FALSE(rs->gpu.value);
	EXPECT_EQ(Events({ "restartRenderProcess" }), events);
	EXPECT_TRUE(panel->bucketRenderingCheckBox->isEnabled());
}


TEST_F(RenderSettingsWidgetTest, QueueOverridesShowOnTheHaltControls)
{
	panel->loadFromScene();
	// An empty queue leaves both as they are.
	panel->numHaltSpp->setValue(40);
	EXPECT_TRUE(panel->numHaltTime->isEnabled());

	queue.addItem("/scenes/a.vls", 0);
	struct Case
	{
		double time, spp;
	};
	// A negative value means that the queue item sets no halt of its own, while 0 already counts
	// as an override. The four rows cover time only, samples only, both and neither, and show that
	// each control follows its own value.
	for(const Case& c : { Case{ 0, -1 }, Case{ -1, 10 }, Case{ 100, 5 }, Case{ -1, -1 } })
	{
		// Written straight into the item, which tells the panel nothing, so the load that follows
		// is what brings the labels and boxes up to date.
		queue.getCurrentItem()->halt_time = c.time;
		queue.getCurrentItem()->halt_spp = c.spp;
		panel->loadFromScene();
		EXPECT_EQ(c.time >= 0, !panel->haltTimeOverriddenByQueue->isHidden());
		EXPECT_EQ(c.time < 0, panel->numHaltTime->isEnabled());
		EXPECT_EQ(c.spp >= 0, !panel->haltSppOverriddenByQueue->isHidden());
		EXPECT_EQ(c.spp < 0, panel->numHaltSpp->isEnabled());
	}
}


TEST_F(RenderSettingsWidgetTest, RenderStartChoosesTheNonIntelGpus)
{
	struct Case
	{
		std::vector<Veltra::OpenCLDeviceInfo> devices;
		bool show_cpu;
		std::vector<std::string> expected;
	};
	// The first row mixes the rules: a CPU that shares its vendor with a wanted GPU, the same
	// vendor in two spellings and letter cases, and two equal GPUs told apart only by id. Listing
	// CPUs must not select one. The last row has nothing suitable and expects an empty choice, not
	// a fallback.
	const Case cases[] = {
		{ { device("Cpu", "Advanced Micro Devices", 0, true), device("Iris", "Intel(R) Corporation", 0, false), device("RTX", "NVIDIA Corporation", 0, false),
			  device("RTX", "NVIDIA Corporation", 1, false), device("HD", "intel", 0, false), device("Radeon", "Advanced Micro Devices", 0, false) },
			true, { "RTX", "RTX", "Radeon" } },
		{ { device("Iris", "Intel(R) Corporation", 0, false), device("RTX", "NVIDIA Corporation", 0, false) }, false, { "RTX" } },
		{ { device("Iris", "Intel(R) Corporation", 0, false) }, false, {} },
	};
	for(const Case& c : cases)
	{
		SetUp();
		// Has to follow SetUp(), which empties the list, and come before prepareForRender(), which
		// fills the device table from it.
		fake_devices = c.devices;
		store->setValue("show_cpu_devices", c.show_cpu);
		rs->gpu.set(true);
		panel->loadFromScene();
		QSignalSpy selection(panel->OCLDevSelectionWidget, &OpenCLDeviceSelectionWidget::selectionChanged);
		panel->prepareForRender();
		EXPECT_TRUE(panel->opencl_devices_initialised);
		// The choice made at render start is stored without selectionChanged, since that signal
		// would run the slot for a user's edit, which can switch GPU rendering and restart the
		// render.
		EXPECT_EQ(0, selection.count());
		std::vector<std::string> names;
		for(const Veltra::OpenCLDeviceInfo& d : panel->OCLDevSelectionWidget->getSelectedDevices())
			names.push_back(d.deviceName.str());
		EXPECT_EQ(c.expected, names);
		// Stops the test on a size mismatch, so the indexed reads below stay within the node's
		// device list.
		ASSERT_EQ(c.expected.size(), rs->selected_gpu_devices.size());
		for(size_t i = 0; i < names.size(); ++i)
			EXPECT_EQ(c.expected[i], rs->selected_gpu_devices[i].deviceName.str());
		if(!c.expected.empty())
		{
			EXPECT_EQ(7u, rs->selected_gpu_devices[0].computeUnits); // the whole record
			const Settings saved = Settings::load(dirs.path(), dirs.path());
			ASSERT_EQ(c.expected.size(), saved.selected_opencl_devices.size());
			EXPECT_EQ(c.expected[0], saved.selected_opencl_devices[0].deviceName.str());
		}
		panel.reset();
		// The temporary folder lives as long as the fixture, not the case. A settings file left
		// there would carry this case's chosen devices into the next one.
		std::remove(FileUtils::join(dirs.path(), "settings.xml").c_str());
	}
}


TEST_F(RenderSettingsWidgetTest, LightLayerRowsFollowTheSceneAndWriteTheirLayers)
{
	std::string path = VELTRA_SOURCE_DIR;
	path += "/qt/testdata/two_light_layers.vls";
	SceneParser parser;
	Reference<Veltra::SceneNodeRoot> scene;
	try
	{
		scene = parser.parseSceneFile(path, std::vector<std::string>{ FileUtils::getDirectory(path) }, "");
	}
	catch(Veltra::SceneParserExcep& e)
	{
		FAIL() << e.what();
	}
	// From here on the panel shows the parsed scene, so the test reads scene and settings; the
	// fixture's root and rs no longer belong to what is on screen.
	nodes.setScene(scene);
	Veltra::SceneNodeRenderSettings* settings = scene->getRenderSettingsPtr();
	ASSERT_NE(nullptr, settings);
	events.clear();
	panel->loadFromScene();
	// Layer indices count from 0, so a highest index of 1 means two layers. At least two are
	// needed below to show that an edit leaves the other layer alone and that solo moves between
	// rows.
	const size_t n = (size_t)scene->getMaxLayerIndex() + 1;
	ASSERT_EQ(n, panel->layer_controls.size());
	ASSERT_GE(n, 2u);
	EXPECT_EQ(n, settings->layer_settings.size());
	EXPECT_EQ((int)n, (int)std::count(events.begin(), events.end(), "setWheelFiltering"));
	for(size_t i = 0; i < n; ++i)
		EXPECT_EQ(QString::fromStdString(settings->layer_settings[i]->name.str()), panel->layer_controls[i]->minimizeButton->text());

	// A row edit writes its layer.
	scene->clearChangedNodes();
	events.clear();
	panel->layer_controls[1]->enabled_checkbox->click();
	EXPECT_FALSE(settings->layer_settings[1]->enabled);
	EXPECT_TRUE(settings->layer_settings[0]->enabled);
	EXPECT_TRUE(scene->changed_nodes.contains(Veltra::SceneNodeRef(settings)));
	EXPECT_EQ(Events({ "nodeChanged", "updateImage", "updateLightLayerThumbnails" }), events);

	// Solo is exclusive.
	events.clear();
	panel->layer_controls[0]->soloButton->click();
	panel->layer_controls[1]->soloButton->click();
	EXPECT_FALSE(panel->layer_controls[0]->soloButton->isChecked());
	EXPECT_TRUE(panel->layer_controls[1]->soloButton->isChecked());
	panel->layer_controls[1]->soloButton->click();
	// Moving solo from row 0 to row 1 sends just the new index, with no -1 for the row that was
	// released. Only clicking the active row again sends -1, meaning no solo layer.
	EXPECT_EQ(Events({ "soloLayerChanged(0)", "soloLayerChanged(1)", "soloLayerChanged(-1)" }), events);

	panel->clearScene();
	EXPECT_TRUE(panel->layer_controls.empty());
	EXPECT_EQ(0, panel->layer_layout->count());
	// The tone mapping controls hold counted references to nodes, so they have to let go as well
	// or they would keep nodes of the cleared scene alive.
	EXPECT_TRUE(panel->tonemappingControls->tonemapping_node.isNull());
	EXPECT_TRUE(panel->tonemappingControls->reset_node.isNull());
}


TEST_F(RenderSettingsWidgetTest, GroupStatesAndPageRoundTripThroughTheStore)
{
	panel->resolution_group_header->setExpanded(false);
	panel->compositing_group_header->setExpanded(true);
	panel->gpu_group_header->setExpanded(false);
	panel->stackSelector->setCurrentIndex(2);
	panel->saveGroupStates();
	EXPECT_FALSE(store->value("mainwindow/resolutionGroupChecked").toBool());
	EXPECT_TRUE(store->value("mainwindow/compositingGroupChecked").toBool());
	EXPECT_EQ(2, store->value("mainwindow/currentRenderSettingsPageIndex").toInt());

	panel.reset(new RenderSettingsWidget());
	// Here the log is connected before init(), the reverse of SetUp(), because the test wants to
	// see whether restoring page 2 sends anything.
	events.clear();
	record();
	panel->init(&queue, &nodes, context, nullptr, QStringList(), store.get(), 0);
	EXPECT_TRUE(events.empty()); // no thumbnails asked for on restoring the page
	EXPECT_EQ(2, panel->stackedWidget->currentIndex());
	EXPECT_EQ(2, panel->stackSelector->currentIndex());
	EXPECT_TRUE(panel->resolutionGroupContents->isHidden());
	EXPECT_FALSE(panel->compositingGroupContents->isHidden());
	EXPECT_TRUE(panel->gpuGroupContents->isHidden());
	EXPECT_TRUE(panel->lightMappingGroupContents->isHidden()); // default: folded
	EXPECT_FALSE(panel->whitepointGroupContents->isHidden());

	// Page 2 is already current, so it has to be left first for choosing it to be a change. Page 0
	// sends nothing, and the return asks for the thumbnails once.
	panel->stackSelector->setCurrentIndex(0);
	panel->stackSelector->setCurrentIndex(2);
	EXPECT_EQ(Events({ "updateLightLayerThumbnails" }), events);
}


TEST_F(RenderSettingsWidgetTest, AFailedOpenCLStartIsLoggedAndLeavesTheNoDeviceFrame)
{
	// Puts the global OpenCL state back in its destructor, so the real library names return even
	// when an assertion leaves the test early. Names are set before the shutdown so that the next
	// start already uses them.
	struct RestoreOpenCL
	{
		~RestoreOpenCL()
		{
			setGlobalOpenCLLibraryNames(OpenCL::defaultLibraryNames());
			shutdownGlobalOpenCL();
		}
	} restore;
	setGlobalOpenCLLibraryNames({ "libveltra_no_such_opencl.so" });
	// An instance started by an earlier test would still be handed out; shutting it down forces a
	// new start, which then looks for the missing library.
	shutdownGlobalOpenCL();
	EXPECT_EQ(nullptr, getGlobalOpenCL());
	const std::string message = getGlobalOpenCLErrorMessage();
	ASSERT_FALSE(message.empty());

	panel->loadFromScene();
	// Switched on first, so that the failed start has something to undo: with no device, the box
	// must end up unchecked.
	panel->gpuAccelerationCheckBox->setChecked(true);
	panel->initOpenCLDevices();
	EXPECT_TRUE(panel->logText().contains(QString::fromStdString("Error initialising OpenCL: " + message)));
	EXPECT_TRUE(panel->GPUFrame->isHidden());
	EXPECT_FALSE(panel->NoGPUFrame->isHidden());
	EXPECT_FALSE(panel->gpuAccelerationCheckBox->isChecked());

	// Only once.
	const QString log = panel->logText();
	panel->initOpenCLDevices();
	// An equal log means that the second call returned without trying again, as a new attempt
	// would add the error line a second time.
	EXPECT_EQ(log, panel->logText());
}


// After the window cleared or replaced its queue, the item editor must not keep the old items,
// also where the new item was made at an old one's address (the last item freed is the likeliest
// to be handed out again).
TEST_F(RenderSettingsWidgetTest, RefreshingTheQueueDropsAnEditorOfRemovedItems)
{
	for(const bool edit_last : { false, true })
	{
		SCOPED_TRACE(edit_last ? "editing the last item" : "editing the first item");
		// The second round starts from an empty queue, as the first one leaves an item in it.
		queue.clear();
		queue.addItem("/scenes/a.vls", 0);
		queue.addItem("/scenes/b.vls", 0);
		panel->refreshRenderQueue();
		// The editor is given plain pointers into queue.items, so it depends on those items
		// staying where they are until the queue is cleared.
		panel->renderQueueWidget->showQueueItem({ edit_last ? &queue.items.back() : &queue.items.front() });
		ASSERT_NE(nullptr, panel->renderQueueWidget->item_editor);

		// Items still held keep their editor.
		panel->refreshRenderQueue();
		EXPECT_NE(nullptr, panel->renderQueueWidget->item_editor);

		// From here until the refresh the editor's pointers name removed items, so nothing may use
		// the editor in between.
		queue.clear();
		queue.addItem("/scenes/c.vls", 0);
		panel->refreshRenderQueue();
		EXPECT_EQ(nullptr, panel->renderQueueWidget->item_editor);
		EXPECT_EQ(1, panel->renderQueueWidget->model->rowCount());
	}
}


// The white point and light-layer slots report the node while they still hold the scene lock
// (the window's receiver may take it again on this thread); the others report after letting go.
TEST_F(RenderSettingsWidgetTest, NodeChangedComesInsideTheLockOnlyWhereItMust)
{
	panel->loadFromScene();
	std::vector<bool> held;
	QObject::connect(panel.get(), &RenderSettingsWidget::nodeChanged, [&](Veltra::SceneNodeRef) {
		bool other_thread_entered = false;
		// Probes the lock from a second thread, because the thread that holds it could take it
		// again and would see no difference. The slot waits in join() meanwhile, so the answer
		// describes the moment of the signal, and the flag is read only after the thread has
		// ended.
		std::thread t([&] {
			other_thread_entered = root->mutex.tryAcquire();
			// Given back at once; otherwise the panel would block at its next edit, as the lock
			// would belong to a finished thread.
			if(other_thread_entered)
				root->mutex.release();
		});
		t.join();
		held.push_back(!other_thread_entered);
	});
	struct Case
	{
		const char* name;
		std::function<void(RenderSettingsWidget&)> act;
		bool inside;
	};
	// The cases share one panel and build on each other, so each must change a value: 0.31 and
	// 0.32 differ from the loaded third, and the reset then has something to undo.
	const Case cases[] = {
		{ "x", [](RenderSettingsWidget& p) { p.whitepoint_x_spin->setValue(0.31); }, true },
		{ "y", [](RenderSettingsWidget& p) { p.whitepoint_y_spin->setValue(0.32); }, true },
		{ "reset", [](RenderSettingsWidget& p) { p.WhiteBalanceResetButton->click(); }, true },
		{ "layer", [](RenderSettingsWidget& p) { p.layer_controls[0]->enabled_checkbox->click(); }, true },
		{ "denoise", [](RenderSettingsWidget& p) { p.denoiseCheckBox->click(); }, false },
		{ "channel", [](RenderSettingsWidget& p) { p.depthChannelCheckBox->click(); }, false },
		{ "clamp", [](RenderSettingsWidget& p) { p.clampContributionsCheckBox->click(); }, false },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		held.clear();
		c.act(*panel);
		// A list of one entry also requires that each action reports the node exactly once.
		EXPECT_EQ(std::vector<bool>({ c.inside }), held);
	}
}
