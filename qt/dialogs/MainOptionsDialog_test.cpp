/*
 * Drives the options dialog through its real widgets: the tests prepare a settings store and
 * settings.xml, build the dialog, edit or click, and then read widgets, files and message boxes
 * back. The fixture gives each test its own directories and INI store, so nothing carries over
 * between tests. Preparation comes before makeDialog, because the constructor already fills the
 * widgets from what is stored. ModalBoxAnswerer records the message boxes and is created before
 * the dialog whose boxes it counts. The clicks act synchronously, so results are checked right
 * after them.
 */
#include "qt/dialogs/MainOptionsDialog.h"

#include "qt/controls/FileSelectWidget.h"
#include "qt/testsupport/GuiTestUtils.h"

#include "scene_io/Settings.h"

#include "core/FileUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

using GuiTest::ModalBoxAnswerer;

namespace
{

using GuiTest::writeFile;

// A user settings file in which every field differs from the shipped defaults.
const std::string user_settings_xml = R"(<?xml version="1.0" encoding="utf-8"?>
<settings>
	<do_master_search_broadcast>true</do_master_search_broadcast>
	<use_custom_cache_directory_path>true</use_custom_cache_directory_path>
	<cache_directory_path><![CDATA[/data/my cache/é & <x>]]></cache_directory_path>
	<use_custom_render_directory_path>true</use_custom_render_directory_path>
	<render_directory_path><![CDATA[/data/renders here]]></render_directory_path>
	<allow_gpu_as_slave>false</allow_gpu_as_slave>
	<network_listen_address><![CDATA[::]]></network_listen_address>
	<discovery_port>7001</discovery_port>
	<selected_opencl_devices>
		<device><device_name><![CDATA[GPU One]]></device_name><vendor_name><![CDATA[Vendor A]]></vendor_name><id>3</id></device>
		<device><device_name><![CDATA[GPU Two]]></device_name><vendor_name><![CDATA[Vendor B]]></vendor_name><id>12</id></device>
	</selected_opencl_devices>
	<png_bit_depth>16</png_bit_depth>
	<jpeg_image_quality>80</jpeg_image_quality>
	<exr_bit_depth>16</exr_bit_depth>
	<exr_compression_method><![CDATA[DWAB]]></exr_compression_method>
	<combine_layers_and_channels>false</combine_layers_and_channels>
	<normalise_depth_channel>false</normalise_depth_channel>
</settings>
)";

// Store values that differ from every fallback of the dialog.
const std::map<QString, QVariant> non_default_store = {
	{ "ask_on_quit", true },
	{ "ask_on_scene_close", true },
	{ "wheel_behaviour", true },
	{ "info_overlay", true },
	{ "watermark", true },
	{ "image_save_period", 37.25 },
	{ "save_vli", true },
	{ "save_relative_scene_paths", true },
	{ "gl_draw_textures", false },
	{ "gl_max_tex_res", 2048 },
	{ "gl_draw_wireframe", false },
	{ "mouse_sensitivity", -3 },
	{ "mouse_invert", true },
	{ "invert_sideways_movement", true },
	{ "show_fps", true },
	{ "show_cpu_devices", true },
	{ "theme", "dark" },
	{ "cur_theme", "dark" },
};

// ASSERT_EQ leaves just this helper, not the calling test: when the device counts differ, the loop
// and the remaining fields are skipped, which keeps b from being indexed past its end. A field
// added to Settings has to be added here too, or the round-trip tests will not notice its loss.
void expectSettingsEqual(const Settings& a, const Settings& b)
{
	EXPECT_EQ(a.do_master_search_broadcast, b.do_master_search_broadcast);
	EXPECT_EQ(a.use_custom_cache_directory_path, b.use_custom_cache_directory_path);
	EXPECT_EQ(a.cache_directory_path, b.cache_directory_path);
	EXPECT_EQ(a.use_custom_render_directory_path, b.use_custom_render_directory_path);
	EXPECT_EQ(a.render_directory_path, b.render_directory_path);
	EXPECT_EQ(a.allow_gpu_as_slave, b.allow_gpu_as_slave);
	EXPECT_EQ(a.network_listen_address, b.network_listen_address);
	EXPECT_EQ(a.discovery_broadcast_address, b.discovery_broadcast_address);
	EXPECT_EQ(a.discovery_port, b.discovery_port);
	EXPECT_EQ(a.discovery_reply_port, b.discovery_reply_port);
	ASSERT_EQ(a.selected_opencl_devices.size(), b.selected_opencl_devices.size());
	for(size_t i = 0; i < a.selected_opencl_devices.size(); ++i)
	{
		EXPECT_EQ(a.selected_opencl_devices[i].deviceName.str(), b.selected_opencl_devices[i].deviceName.str());
		EXPECT_EQ(a.selected_opencl_devices[i].vendorName.str(), b.selected_opencl_devices[i].vendorName.str());
		EXPECT_EQ(a.selected_opencl_devices[i].id, b.selected_opencl_devices[i].id);
	}
	EXPECT_EQ(a.png_bit_depth, b.png_bit_depth);
	EXPECT_EQ(a.jpeg_image_quality, b.jpeg_image_quality);
	EXPECT_EQ(a.exr_bit_depth, b.exr_bit_depth);
	EXPECT_EQ(a.exr_compression_method, b.exr_compression_method);
	EXPECT_EQ(a.combine_layers_and_channels, b.combine_layers_and_channels);
	EXPECT_EQ(a.normalise_depth_channel, b.normalise_depth_channel);
}

// Every key of the store with its value as text.
std::map<QString, QString> storeContents(QSettings& store)
{
	// Text makes snapshots comparable whatever type a value is held in: the int 2048 and a "2048"
	// read back from an INI file both give "2048".
	std::map<QString, QString> result;
	for(const QString& key : store.allKeys())
		result[key] = store.value(key).toString();
	return result;
}

// A program directory with the shipped defaults file, an application-data directory and a
// settings store of their own.
class MainOptionsDialogTest : public testing::Test
{
protected:
	// GoogleTest builds a new fixture for each test, so a test starts with valid defaults, an
	// empty store and no settings.xml. The defaults are a copy, which lets a test overwrite them
	// with broken text and leave the source tree alone.
	MainOptionsDialogTest()
	:	base_dir(tmp.file("program")),
		appdata_dir(tmp.file("appdata")),
		user_settings_path(appdata_dir + "/settings.xml"),
		store(QString::fromStdString(tmp.file("store.ini")), QSettings::IniFormat)
	{
		std::filesystem::create_directories(base_dir);
		std::filesystem::create_directories(appdata_dir);
		std::filesystem::copy_file(std::string(VELTRA_SOURCE_DIR) + "/scene_io/default_settings.xml", base_dir + "/default_settings.xml");
	}

	void fillStore(const std::map<QString, QVariant>& values)
	{
		for(const auto& [key, value] : values)
			store.setValue(key, value);
	}

	// Store values and settings files have to be in place before this call, since the constructor
	// reads them. The dialog keeps the address of store, so it must be destroyed before the
	// fixture.
	std::unique_ptr<MainOptionsDialog> makeDialog() { return std::make_unique<MainOptionsDialog>(&store, base_dir, appdata_dir); }

	static void clickOk(MainOptionsDialog& d) { d.buttonBox->button(QDialogButtonBox::Ok)->click(); }

	// Members are initialised in declaration order: tmp supplies the paths for the others, and
	// user_settings_path is built from appdata_dir. Destruction runs in reverse, so QSettings
	// writes its pending changes before tmp goes.
	GuiTest::TempDir tmp;
	const std::string base_dir, appdata_dir, user_settings_path;
	QSettings store;
};

// Distinctive values go from both stores through the widgets and must come back the same. Because
// they differ from the fallbacks, a widget that is not filled, or a key read under a wrong name,
// fails here instead of matching by luck.
TEST_F(MainOptionsDialogTest, StoredValuesFillEveryWidgetAndOkWritesThemBackUnchanged)
{
	fillStore(non_default_store);
	writeFile(user_settings_path, user_settings_xml);
	const std::map<QString, QString> store_before = storeContents(store);
	// Compared as loaded settings, not as text, so the layout of the XML that OK writes does not
	// matter. The user file gives no discovery_broadcast_address or discovery_reply_port, so these
	// two take part with the values that load supplies.
	const Settings settings_before = Settings::load(base_dir, appdata_dir);

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainOptionsDialog> d = makeDialog();
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();

	EXPECT_TRUE(d->askOnQuitCheckBox->isChecked());
	EXPECT_TRUE(d->askOnSceneCloseCheckBox->isChecked());
	EXPECT_TRUE(d->defaultWheelBehaviourCheckBox->isChecked());
	EXPECT_TRUE(d->infoOverlayCheckBox->isChecked());
	EXPECT_TRUE(d->watermarkCheckBox->isChecked());
	// Exact comparison works because 37.25 is 149/4, which a double holds without rounding.
	EXPECT_EQ(37.25, d->imageSavePeriodDoubleSpinBox->value());
	EXPECT_TRUE(d->saveVLICheckBox->isChecked());
	EXPECT_TRUE(d->saveRelativeScenePathsCheckBox->isChecked());
	EXPECT_FALSE(d->useGLTexturesCheckBox->isChecked());
	// Spin boxes and sliders clamp to their range, so reading back 2048 here and -3 from the
	// sensitivity slider also shows that the form's ranges admit them.
	EXPECT_EQ(2048, d->GLMaxTextureResSpinBox->value());
	EXPECT_FALSE(d->useGLWireFramesCheckBox->isChecked());
	EXPECT_EQ(-3, d->mouseSensitivitySlider->value());
	EXPECT_TRUE(d->mouseInvertCheckBox->isChecked());
	EXPECT_TRUE(d->invertSidewaysCheckBox->isChecked());
	EXPECT_TRUE(d->showFpsCheckBox->isChecked());
	EXPECT_TRUE(d->showCPUDevicesCheckBox->isChecked());
	EXPECT_EQ(QString("dark"), d->themeCombo->currentText());

	EXPECT_TRUE(d->doMasterSearchCheckBox->isChecked());
	EXPECT_TRUE(d->customCacheDirCheckBox->isChecked());
	// CDATA passes & and <x> through as plain characters, and fromUtf8 decodes the two-byte é, so
	// the path must reach the widget unescaped and intact.
	EXPECT_EQ(QString::fromUtf8("/data/my cache/é & <x>"), d->cacheDirFileSelectWidget->filename());
	// isEnabledTo ignores the state of the dialog itself but counts the containers in between, so
	// a disabled group box around the field would fail this as well.
	EXPECT_TRUE(d->cacheDirFileSelectWidget->isEnabledTo(d.get()));
	EXPECT_EQ(FileSelectWidget::Directory, d->cacheDirFileSelectWidget->mode);
	EXPECT_EQ(QString("options/cacheDirFileSelectWidget/lastFileSelectDir"), d->cacheDirFileSelectWidget->settings_key);
	EXPECT_TRUE(d->customAutoSaveRenderDirCheckbox->isChecked());
	EXPECT_EQ(QString("/data/renders here"), d->renderDirFileSelectWidget->filename());
	EXPECT_TRUE(d->renderDirFileSelectWidget->isEnabledTo(d.get()));
	EXPECT_EQ(FileSelectWidget::Directory, d->renderDirFileSelectWidget->mode);
	EXPECT_EQ(QString("options/renderDirFileSelectWidget/lastFileSelectDir"), d->renderDirFileSelectWidget->settings_key);
	// The PNG group is hidden but still carries the stored depth.
	EXPECT_TRUE(d->pngOptionsGroupBox->isHidden());
	// Hiding a group leaves the state of its radio buttons alone, so the depth of 16 is still
	// there for the round trip checked below.
	EXPECT_TRUE(d->png16BitOption->isChecked());
	EXPECT_EQ(80, d->jpegImageQualitySpin->value());
	EXPECT_EQ(80, d->jpegImageQualitySlider->value());
	EXPECT_TRUE(d->exr16BitOption->isChecked());
	// The drop-down shows a descriptive label while the file holds the bare name: DWAB in
	// settings.xml selects this entry. Other tests read the bare name through currentData().
	EXPECT_EQ(QString("DWAB (lossy, high compression)"), d->exrCompressionDropdown->currentText());
	EXPECT_FALSE(d->combineLayersAndChannelsCheckBox->isChecked());
	EXPECT_FALSE(d->normaliseDepthCheckBox->isChecked());

	clickOk(*d);
	EXPECT_EQ(QDialog::Accepted, d->result());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	// Whole maps are compared, so a key that OK adds fails this as surely as a changed value. A
	// new preference of the dialog therefore needs an entry in non_default_store; cur_theme is
	// there because OK writes it beside theme.
	EXPECT_EQ(store_before, storeContents(store));
	expectSettingsEqual(settings_before, Settings::load(base_dir, appdata_dir));
}

// The fallbacks of a store that nobody prepared, and the shipped defaults file alone.
TEST_F(MainOptionsDialogTest, AnEmptyStoreShowsTheFallbacks)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainOptionsDialog> d = makeDialog();
	// A missing settings.xml is a normal start, not an error: no box appears.
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	EXPECT_FALSE(d->askOnQuitCheckBox->isChecked());
	EXPECT_EQ(0.0, d->imageSavePeriodDoubleSpinBox->value());
	EXPECT_TRUE(d->useGLTexturesCheckBox->isChecked());
	EXPECT_EQ(512, d->GLMaxTextureResSpinBox->value());
	EXPECT_TRUE(d->useGLWireFramesCheckBox->isChecked());
	EXPECT_EQ(0, d->mouseSensitivitySlider->value());
	EXPECT_FALSE(d->showCPUDevicesCheckBox->isChecked());
	EXPECT_FALSE(d->cacheDirFileSelectWidget->isEnabledTo(d.get()));
	EXPECT_FALSE(d->renderDirFileSelectWidget->isEnabledTo(d.get()));
	EXPECT_TRUE(d->png8BitOption->isChecked());
	EXPECT_EQ(95, d->jpegImageQualitySpin->value());
	EXPECT_TRUE(d->exr32BitOption->isChecked());
	EXPECT_EQ(QString("PIZ"), d->exrCompressionDropdown->currentData().toString());
	EXPECT_TRUE(d->combineLayersAndChannelsCheckBox->isChecked());
	EXPECT_TRUE(d->normaliseDepthCheckBox->isChecked());
}

// Starting from non-default values exposes both kinds of unwanted save: one that writes the edits
// and one that writes bare fallbacks.
TEST_F(MainOptionsDialogTest, CancelAfterEditingEveryWidgetStoresNothing)
{
	fillStore(non_default_store);
	writeFile(user_settings_path, user_settings_xml);
	const std::map<QString, QString> store_before = storeContents(store);

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainOptionsDialog> d = makeDialog();
	// toggle() changes a box whatever its stored state, and findChildren also reaches boxes nested
	// in groups, so a new check box is covered without a change here. If its toggle raises a
	// message box, the count expected below changes.
	for(QCheckBox* box : d->findChildren<QCheckBox*>())
		box->toggle();
	// Both stored depths are 16, so checking these two buttons is a real edit.
	for(QRadioButton* button : { d->png8BitOption, d->exr32BitOption })
		button->setChecked(true);
	d->themeCombo->setCurrentText("default");
	d->exrCompressionDropdown->setCurrentIndex(1);
	d->imageSavePeriodDoubleSpinBox->setValue(5);
	d->GLMaxTextureResSpinBox->setValue(64);
	d->mouseSensitivitySlider->setValue(4);
	d->jpegImageQualitySlider->setValue(99);
	d->cacheDirFileSelectWidget->setFilename("/elsewhere/cache");
	d->renderDirFileSelectWidget->setFilename("/elsewhere/renders");
	d->buttonBox->button(QDialogButtonBox::Cancel)->click();

	EXPECT_EQ(QDialog::Rejected, d->result());
	// The raw text is compared, so even a rewrite with equal values but another layout would be
	// caught.
	EXPECT_EQ(user_settings_xml, GuiTest::readFile(user_settings_path));
	EXPECT_EQ(store_before, storeContents(store));
	// Only the CPU-devices box was shown (its toggle asks for a restart).
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	EXPECT_EQ(QString("OpenCL CPU devices"), boxes.boxes()[0].title);
}

TEST_F(MainOptionsDialogTest, TheThemeComboShowsTheStoredThemeAndOkStoresTheShownText)
{
	// Matching is exact and case-sensitive: "Dark" finds no entry, the combo shows "default", and
	// OK then replaces the stored "Dark" with "default" under both keys. nullptr stands for a
	// store without the key, which is a different case from an empty string.
	const struct { const char* stored; const char* shown; } cases[] = {
		{ "default", "default" }, { "dark", "dark" }, { "Dark", "default" }, { "blue", "default" }, { "", "default" }, { nullptr, "default" } };
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.stored ? c.stored : "(missing)");
		// Without this the missing-key case would read the theme stored by the previous round's OK
		// and would not test the fallback.
		store.clear();
		if(c.stored)
			store.setValue("theme", c.stored);
		std::unique_ptr<MainOptionsDialog> d = makeDialog();
		EXPECT_EQ(QString(c.shown), d->themeCombo->currentText());
		// An unknown stored name must not be added to the list as a third entry.
		EXPECT_EQ(2, d->themeCombo->count());
		clickOk(*d);
		EXPECT_EQ(QString(c.shown), store.value("theme").toString());
		EXPECT_EQ(QString(c.shown), store.value("cur_theme").toString());
	}
}

TEST_F(MainOptionsDialogTest, CpuDevicesBoxJpegControlsAndImageSavingReset)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainOptionsDialog> d = makeDialog();
	// The empty store leaves the box unchecked, so each of these calls is a real change and raises
	// one message box; setting the state it already has would emit no signal. Switching on adds a
	// warning before the restart sentence, switching off shows the restart sentence alone.
	d->showCPUDevicesCheckBox->setChecked(true);
	d->showCPUDevicesCheckBox->setChecked(false);
	const QString restart = "Please restart Veltra for this change to take effect.";
	ASSERT_EQ(2u, boxes.boxes().size()) << boxes.summary();
	EXPECT_EQ(QString("OpenCL CPU devices"), boxes.boxes()[0].title);
	EXPECT_EQ("CPU devices may not speed up rendering, and due to driver issues they may cause the rendering not to work at all.\n\n" + restart,
		boxes.boxes()[0].informative_text);
	EXPECT_EQ(QString("OpenCL CPU devices"), boxes.boxes()[1].title);
	EXPECT_EQ(restart, boxes.boxes()[1].informative_text);
	EXPECT_FALSE(store.contains("show_cpu_devices"));

	// The slider and the spin box show the same quality; the spin box's is stored.
	d->jpegImageQualitySlider->setValue(83);
	// The two-way link comes to rest because setValue emits nothing for an unchanged value: slider
	// 83 sets the spin box to 83, which finds the slider already at 83.
	EXPECT_EQ(83, d->jpegImageQualitySpin->value());
	d->jpegImageQualitySpin->setValue(77);
	EXPECT_EQ(77, d->jpegImageQualitySlider->value());

	// Moves the options off their defaults so that the reset has something to undo; the JPEG
	// quality is already at 77 from the steps above.
	d->png16BitOption->setChecked(true);
	d->exr16BitOption->setChecked(true);
	d->exrCompressionDropdown->setCurrentIndex(0);
	d->combineLayersAndChannelsCheckBox->setChecked(false);
	d->normaliseDepthCheckBox->setChecked(false);
	d->imageSavingOptionsResetButton->click();
	EXPECT_TRUE(d->png8BitOption->isChecked());
	EXPECT_EQ(95, d->jpegImageQualitySpin->value());
	EXPECT_EQ(95, d->jpegImageQualitySlider->value());
	EXPECT_TRUE(d->exr32BitOption->isChecked());
	EXPECT_EQ(QString("PIZ"), d->exrCompressionDropdown->currentData().toString());
	EXPECT_TRUE(d->combineLayersAndChannelsCheckBox->isChecked());
	EXPECT_FALSE(d->normaliseDepthCheckBox->isChecked()); // not an image-saving option
	EXPECT_FALSE(FileUtils::fileExists(user_settings_path)); // nothing stored before OK

	d->jpegImageQualitySpin->setValue(88);
	clickOk(*d);
	// Read back from disk to show that OK saves the widgets as they stand after the reset: 88 was
	// typed later, 32 replaced the 16 chosen above, and the depth normalisation stays off because
	// the reset left it alone.
	const Settings saved = Settings::load(base_dir, appdata_dir);
	EXPECT_EQ(88, saved.jpeg_image_quality);
	EXPECT_EQ(32, saved.exr_bit_depth);
	EXPECT_FALSE(saved.normalise_depth_channel);
	EXPECT_FALSE(store.value("show_cpu_devices").toBool());
}

// Each box must act on its own field alone, so the render field is checked while just the cache
// box is on. Both start disabled under the shipped defaults.
TEST_F(MainOptionsDialogTest, TheCustomDirectoryBoxesEnableTheirPathFields)
{
	std::unique_ptr<MainOptionsDialog> d = makeDialog();
	d->customCacheDirCheckBox->setChecked(true);
	EXPECT_TRUE(d->cacheDirFileSelectWidget->isEnabledTo(d.get()));
	EXPECT_FALSE(d->renderDirFileSelectWidget->isEnabledTo(d.get()));
	d->customAutoSaveRenderDirCheckbox->setChecked(true);
	EXPECT_TRUE(d->renderDirFileSelectWidget->isEnabledTo(d.get()));
	d->customCacheDirCheckBox->setChecked(false);
	EXPECT_FALSE(d->cacheDirFileSelectWidget->isEnabledTo(d.get()));
}

TEST_F(MainOptionsDialogTest, ClearCacheDeletesTheFiveCacheTreesOfTheCustomCacheFolder)
{
	// The folder lies under tmp, so the deletion works on files this test made itself.
	const std::string cache = tmp.file("my cache");
	const char* const cleared[] = { "app_diffr_cache", "client_network_cache", "server_network_cache", "tree_cache", "program_cache" };
	for(const char* name : cleared)
	{
		// A file inside a subfolder makes each tree non-empty at two levels, so the clearing has
		// to be recursive to pass.
		std::filesystem::create_directories(cache + "/" + name + "/sub");
		writeFile(cache + "/" + name + "/sub/data.bin", "x");
	}
	// Neighbours that must survive: deletion goes by the five names, not by emptying the whole
	// folder, which a user may share with other data.
	std::filesystem::create_directories(cache + "/textures");
	writeFile(cache + "/keep.txt", "keep");
	// Clear Cache works from stored settings, so the custom folder is written to the file before
	// the dialog exists.
	writeFile(user_settings_path, "<settings><use_custom_cache_directory_path>true</use_custom_cache_directory_path>"
		"<cache_directory_path><![CDATA[" + cache + "]]></cache_directory_path></settings>");

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainOptionsDialog> d = makeDialog();
	d->clearCachePushButton->click();
	for(const char* name : cleared)
		EXPECT_FALSE(std::filesystem::exists(cache + "/" + name)) << name;
	EXPECT_TRUE(std::filesystem::is_directory(cache + "/textures"));
	EXPECT_EQ("keep", GuiTest::readFile(cache + "/keep.txt"));
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	EXPECT_EQ(QString("Cleared Cache."), boxes.boxes()[0].title);
	EXPECT_EQ(QString("Cache has been cleared."), boxes.boxes()[0].text);
}

// A broken defaults file: the error shows once, when the dialog is built. OK then keeps what the
// user's own settings file holds (its devices above all) instead of writing bare defaults over it;
// Clear Cache reports the failure in the error box and no success.
TEST_F(MainOptionsDialogTest, ABrokenDefaultsFileKeepsTheUsersSettingsOnOk)
{
	writeFile(base_dir + "/default_settings.xml", "");
	writeFile(user_settings_path, user_settings_xml);
	// Parsed directly from the user's file, because Settings::load also needs the defaults file,
	// which is broken here.
	Settings expected;
	expected.parseSettingsFile(user_settings_path);

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainOptionsDialog> d = makeDialog();
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	EXPECT_EQ(QString("Error: XML doc '" + QString::fromStdString(base_dir) + "/default_settings.xml' was empty."), boxes.boxes()[0].text);
	// The stored 16 and the render path show that the widgets were filled from the user's file
	// although the normal load failed.
	EXPECT_TRUE(d->png16BitOption->isChecked());
	EXPECT_EQ(QString("/data/renders here"), d->renderDirFileSelectWidget->filename());

	d->clearCachePushButton->click();
	// The count includes the box from construction, so index 1 is the one raised by Clear Cache.
	// The ASSERT guards that index.
	ASSERT_EQ(2u, boxes.boxes().size()) << boxes.summary();
	EXPECT_TRUE(boxes.boxes()[1].text.startsWith("Error: XML doc '")) << boxes.summary();

	clickOk(*d);
	// Still two: OK succeeds without repeating the load error.
	EXPECT_EQ(2u, boxes.boxes().size()) << boxes.summary();
	Settings saved;
	saved.parseSettingsFile(user_settings_path);
	expectSettingsEqual(expected, saved);
	// The comparison above would also pass with no devices on either side, so the count is pinned
	// to the two in the XML.
	EXPECT_EQ(2u, saved.selected_opencl_devices.size());
}

// When the user's file is broken too, the dialog starts from the defaults and says so once.
TEST_F(MainOptionsDialogTest, ABrokenUserFileBesideABrokenDefaultsFileGivesTheDefaults)
{
	writeFile(base_dir + "/default_settings.xml", "");
	// The closing tag is missing, so the file fails although it names a depth of 16. The 8-bit
	// button checked below shows that no value from it is kept.
	writeFile(user_settings_path, "<settings><png_bit_depth>16</png_bit_depth>");
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainOptionsDialog> d = makeDialog();
	// Two files are broken, yet one box is expected.
	EXPECT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	EXPECT_TRUE(d->png8BitOption->isChecked());
	EXPECT_EQ(QString("PIZ"), d->exrCompressionDropdown->currentData().toString());
}

TEST_F(MainOptionsDialogTest, AFailedSaveOnOkIsShownInTheErrorBox)
{
	// Never created, so building the dialog works as with any missing settings.xml, and the
	// failure comes when OK tries to write there. The store lives elsewhere under tmp and is not
	// affected.
	const std::string missing_appdata = tmp.file("no such folder");
	ModalBoxAnswerer boxes;
	MainOptionsDialog d(&store, base_dir, missing_appdata);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	clickOk(d);
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Error: ")) << boxes.summary();
	EXPECT_TRUE(boxes.boxes()[0].text.contains(QString::fromStdString(missing_appdata + "/settings.xml"))) << boxes.summary();
	EXPECT_EQ(QString("default"), store.value("theme").toString()); // the store was still written
}

// Show Render Folder reads the settings afresh, so unsaved edits do not count; failures show nothing.
TEST_F(MainOptionsDialogTest, ShowRenderFolderOpensTheStoredRenderFolder)
{
	// The folder is not created, as the test needs just its path: "stored renders/final" must lead
	// to its parent, "stored renders".
	const std::string renders = tmp.file("stored renders/final");
	const std::string settings_text = "<settings><use_custom_render_directory_path>true</use_custom_render_directory_path>"
		"<render_directory_path><![CDATA[" + renders + "]]></render_directory_path></settings>";
	writeFile(user_settings_path, settings_text);
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainOptionsDialog> d = makeDialog();
	// An edit without OK; if the click used the widget, the recorded folder would come from this
	// path.
	d->renderDirFileSelectWidget->setFilename("/unsaved/renders");
	{
		// This recorder's scope ends before the next one is made, so the first click cannot appear
		// in the list checked below.
		GuiTest::RecordingFileBrowser no_browser(false);
		d->showRenderFolderPushButton->click();
	}
	GuiTest::RecordingFileBrowser browser;
	// A settings file that does not read: nothing is opened and nothing is said.
	writeFile(user_settings_path, "<settings>");
	d->showRenderFolderPushButton->click();
	writeFile(user_settings_path, settings_text);
	d->showRenderFolderPushButton->click();
	// The file browser shows the folder that holds the named path.
	EXPECT_EQ(std::vector<std::string>{ tmp.file("stored renders") }, browser.opened(1));
	// Holds across all three clicks, including the one made while settings.xml was malformed.
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

} // namespace
