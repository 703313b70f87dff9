/*
 * Fills the options form from two stores and writes it back on OK. QSettings holds the options of
 * the user interface; the Settings object, kept in XML files, holds the cache and render folders,
 * the image saving options and more. The constructor loads both, and accepted() is the one place
 * here that stores the form's values. The settings member lives from load to save, so that values
 * without a widget in this form are written back as they were read. The buttons for the cache and
 * the render folder act at once, without waiting for OK.
 */
#include "qt/dialogs/MainOptionsDialog.h"

#include "qt/controls/QtUtils.h"

#include "render/drivers/Commands.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <QMessageBox>
#include <QSettings>

namespace
{

// The key's value when it is stored, else the fallback.
QVariant storedOr(QSettings* store, const QString& key, const QVariant& fallback)
{
	// A key stored with an empty value counts as stored, so the fallback does not replace it.
	return store->contains(key) ? store->value(key) : fallback;
}

// Blocks until the user closes the box, since exec() runs its own event loop.
void showInformation(const QString& title, const QString& text, const QString& informative_text)
{
	QMessageBox box;
	box.setWindowTitle(title);
	box.setIcon(QMessageBox::Information);
	box.setText(text);
	box.setInformativeText(informative_text);
	box.setStandardButtons(QMessageBox::Ok);
	box.setDefaultButton(QMessageBox::Ok);
	box.exec();
}

const char* const restart_text = "Please restart Veltra for this change to take effect.";

} // namespace

// The store is used through a plain pointer and not deleted here, so it has to outlive the dialog.
MainOptionsDialog::MainOptionsDialog(QSettings* settings_store_, const std::string& base_dir_, const std::string& appdata_dir_)
:	QDialog(nullptr),
	settings_store(settings_store_),
	base_dir(base_dir_),
	appdata_dir(appdata_dir_)
{
	setupUi(this);
	// Every tab in sight: the dialog is as wide as its tab bar needs.
	OpenCLTabWidget->setUsesScrollButtons(false);
	// Hidden, but its buttons still carry the PNG bit depth from load to save.
	pngOptionsGroupBox->hide();

	// Each chooser has its own key, so the two do not overwrite each other's entry.
	cacheDirFileSelectWidget->settings_key = "options/cacheDirFileSelectWidget/lastFileSelectDir";
	cacheDirFileSelectWidget->mode = FileSelectWidget::Directory;
	renderDirFileSelectWidget->settings_key = "options/renderDirFileSelectWidget/lastFileSelectDir";
	renderDirFileSelectWidget->mode = FileSelectWidget::Directory;

	// The first text is what the user sees, the second is the value kept in the settings file. The
	// label can be reworded freely, but the second text has to stay the same or stored choices are
	// no longer found.
	exrCompressionDropdown->addItem("None", "None");
	exrCompressionDropdown->addItem("RLE (lossless)", "RLE");
	exrCompressionDropdown->addItem("ZIP (lossless)", "ZIP");
	exrCompressionDropdown->addItem("PIZ (lossless)", "PIZ");
	exrCompressionDropdown->addItem("PXR24 (lossy)", "PXR24");
	exrCompressionDropdown->addItem("B44A (lossy)", "B44A");
	exrCompressionDropdown->addItem("DWAB (lossy, high compression)", "DWAB");

	// Without a fallback a missing key gives an invalid QVariant, which reads as false.
	askOnQuitCheckBox->setChecked(settings_store->value("ask_on_quit").toBool());
	askOnSceneCloseCheckBox->setChecked(settings_store->value("ask_on_scene_close").toBool());
	defaultWheelBehaviourCheckBox->setChecked(storedOr(settings_store, "wheel_behaviour", false).toBool());
	infoOverlayCheckBox->setChecked(storedOr(settings_store, "info_overlay", false).toBool());
	watermarkCheckBox->setChecked(storedOr(settings_store, "watermark", false).toBool());
	imageSavePeriodDoubleSpinBox->setValue(settings_store->value("image_save_period").toDouble());
	saveVLICheckBox->setChecked(storedOr(settings_store, "save_vli", false).toBool());
	// This option and the wireframe one are on until the user turns them off; the other check
	// boxes start unchecked.
	useGLTexturesCheckBox->setChecked(storedOr(settings_store, "gl_draw_textures", true).toBool());
	GLMaxTextureResSpinBox->setValue(storedOr(settings_store, "gl_max_tex_res", 512).toInt());
	useGLWireFramesCheckBox->setChecked(storedOr(settings_store, "gl_draw_wireframe", true).toBool());
	mouseSensitivitySlider->setValue(storedOr(settings_store, "mouse_sensitivity", 0).toInt());
	mouseInvertCheckBox->setChecked(storedOr(settings_store, "mouse_invert", false).toBool());
	invertSidewaysCheckBox->setChecked(storedOr(settings_store, "invert_sideways_movement", false).toBool());
	showFpsCheckBox->setChecked(storedOr(settings_store, "show_fps", false).toBool());
	showCPUDevicesCheckBox->setChecked(storedOr(settings_store, "show_cpu_devices", false).toBool());

	themeCombo->addItem("default");
	themeCombo->addItem("dark");
	const QString theme = storedOr(settings_store, "theme", "default").toString();
	// The search is exact and respects case. An empty stored name is taken as "default"; a name
	// that is not in the list gives -1 and selects the first entry.
	const int theme_index = themeCombo->findText(theme.isEmpty() ? QString("default") : theme);
	themeCombo->setCurrentIndex(theme_index >= 0 ? theme_index : 0);

	try
	{
		// When load throws, the assignment does not take place and the handler below builds the
		// settings anew.
		settings = Settings::load(base_dir, appdata_dir);
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), nullptr);
		// The defaults, with the user's own file over them where that file reads alone: OK then
		// writes back the user's devices and values, not the bare defaults (a broken defaults file
		// would otherwise erase them).
		settings = Settings();
		try
		{
			settings.parseSettingsFile(FileUtils::join(appdata_dir, "settings.xml"));
		}
		catch(Veltra::Exception&)
		{
			// Starts again from the defaults, so that nothing set by a parse that failed part way
			// is left over.
			settings = Settings();
		}
	}

	doMasterSearchCheckBox->setChecked(settings.do_master_search_broadcast);
	customCacheDirCheckBox->setChecked(settings.use_custom_cache_directory_path);
	cacheDirFileSelectWidget->setFilename(QtUtils::toQString(settings.cache_directory_path));
	customAutoSaveRenderDirCheckbox->setChecked(settings.use_custom_render_directory_path);
	renderDirFileSelectWidget->setFilename(QtUtils::toQString(settings.render_directory_path));
	// With any other depth neither button is touched, and the choice made in the form stays.
	if(settings.png_bit_depth == 8)
		png8BitOption->setChecked(true);
	else if(settings.png_bit_depth == 16)
		png16BitOption->setChecked(true);
	jpegImageQualitySpin->setValue(settings.jpeg_image_quality);
	if(settings.exr_bit_depth == 16)
		exr16BitOption->setChecked(true);
	else if(settings.exr_bit_depth == 32)
		exr32BitOption->setChecked(true);
	// Looks the method up by its stored value and not by its label: "PIZ" finds the entry shown as
	// "PIZ (lossless)".
	exrCompressionDropdown->setCurrentIndex(exrCompressionDropdown->findData(QtUtils::toQString(settings.exr_compression_method)));
	combineLayersAndChannelsCheckBox->setChecked(settings.combine_layers_and_channels);
	normaliseDepthCheckBox->setChecked(settings.normalise_depth_channel);

	// Connected after filling, so that showing the stored values asks nothing.
	connect(buttonBox, SIGNAL(accepted()), this, SLOT(accepted()));
	connect(customCacheDirCheckBox, SIGNAL(toggled(bool)), this, SLOT(customCacheDirCheckBoxChanged(bool)));
	connect(customAutoSaveRenderDirCheckbox, SIGNAL(toggled(bool)), this, SLOT(customAutoSaveRenderDirCheckboxChanged(bool)));
	connect(showCPUDevicesCheckBox, SIGNAL(toggled(bool)), this, SLOT(showCPUDevicesCheckBoxChanged(bool)));

	// The slots that switch the choosers were not yet connected while the check boxes were filled,
	// so their first state is set here.
	cacheDirFileSelectWidget->setEnabled(settings.use_custom_cache_directory_path);
	renderDirFileSelectWidget->setEnabled(settings.use_custom_render_directory_path);

	saveRelativeScenePathsCheckBox->setChecked(settings_store->value("save_relative_scene_paths", false).toBool());
}

MainOptionsDialog::~MainOptionsDialog()
{}

// Copies the form into both stores. The QSettings values are set first, so they are kept even if
// writing the XML file fails afterwards.
void MainOptionsDialog::accepted()
{
	settings_store->setValue("ask_on_quit", askOnQuitCheckBox->isChecked());
	settings_store->setValue("ask_on_scene_close", askOnSceneCloseCheckBox->isChecked());
	settings_store->setValue("wheel_behaviour", defaultWheelBehaviourCheckBox->isChecked());
	settings_store->setValue("gl_draw_wireframe", useGLWireFramesCheckBox->isChecked());
	settings_store->setValue("gl_draw_textures", useGLTexturesCheckBox->isChecked());
	settings_store->setValue("gl_max_tex_res", GLMaxTextureResSpinBox->value());
	settings_store->setValue("info_overlay", infoOverlayCheckBox->isChecked());
	settings_store->setValue("watermark", watermarkCheckBox->isChecked());
	settings_store->setValue("image_save_period", imageSavePeriodDoubleSpinBox->value());
	settings_store->setValue("save_vli", saveVLICheckBox->isChecked());
	settings_store->setValue("mouse_sensitivity", mouseSensitivitySlider->value());
	settings_store->setValue("mouse_invert", mouseInvertCheckBox->isChecked());
	settings_store->setValue("invert_sideways_movement", invertSidewaysCheckBox->isChecked());
	settings_store->setValue("show_fps", showFpsCheckBox->isChecked());
	settings_store->setValue("show_cpu_devices", showCPUDevicesCheckBox->isChecked());
	settings_store->setValue("save_relative_scene_paths", saveRelativeScenePathsCheckBox->isChecked());
	const QString theme = themeCombo->currentText();
	settings_store->setValue("theme", theme);
	// cur_theme is written only for the two names known here, while "theme" takes whatever the box
	// shows.
	if(theme == "dark" || theme == "default")
		settings_store->setValue("cur_theme", theme);

	// Only the fields that have a widget are overwritten; the rest of the object keeps what the
	// constructor loaded.
	settings.do_master_search_broadcast = doMasterSearchCheckBox->isChecked();
	settings.use_custom_cache_directory_path = customCacheDirCheckBox->isChecked();
	settings.use_custom_render_directory_path = customAutoSaveRenderDirCheckbox->isChecked();
	// The folder is stored even when its check box is off, so it is still there when the user
	// turns the option on again.
	settings.cache_directory_path = QtUtils::toStdString(cacheDirFileSelectWidget->filename());
	settings.render_directory_path = QtUtils::toStdString(renderDirFileSelectWidget->filename());
	// One button decides for both: if the 8-bit one is not checked, 16 is stored. The EXR depth
	// below works the same way with 16 and 32.
	settings.png_bit_depth = png8BitOption->isChecked() ? 8 : 16;
	settings.jpeg_image_quality = jpegImageQualitySpin->value();
	settings.exr_bit_depth = exr16BitOption->isChecked() ? 16 : 32;
	settings.exr_compression_method = QtUtils::toStdString(exrCompressionDropdown->currentData().toString());
	settings.combine_layers_and_channels = combineLayersAndChannelsCheckBox->isChecked();
	settings.normalise_depth_channel = normaliseDepthCheckBox->isChecked();

	try
	{
		// Goes to the user's file in appdata_dir, the same one the constructor falls back to.
		settings.save(FileUtils::join(appdata_dir, "settings.xml"));
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), nullptr);
	}
}

void MainOptionsDialog::customCacheDirCheckBoxChanged(bool checked)
{
	// Only the chooser is switched on or off; its path stays in place.
	cacheDirFileSelectWidget->setEnabled(checked);
}

void MainOptionsDialog::customAutoSaveRenderDirCheckboxChanged(bool checked)
{
	renderDirFileSelectWidget->setEnabled(checked);
}

// Runs on each change by the user, before OK, and stores nothing itself. Both directions ask for a
// restart, but only turning the option on adds the warning.
void MainOptionsDialog::showCPUDevicesCheckBoxChanged(bool checked)
{
	const QString warning = "CPU devices may not speed up rendering, and due to driver issues they may cause the rendering not to work at all.";
	// The main text is left empty and the whole message goes into the informative text.
	showInformation("OpenCL CPU devices", QString(), checked ? warning + "\n\n" + restart_text : QString(restart_text));
}

void MainOptionsDialog::on_clearCachePushButton_clicked()
{
	try
	{
		clearCaches(base_dir, appdata_dir);
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), nullptr);
		// Leaves before the message below, which would otherwise report a cleared cache after a
		// failure.
		return;
	}
	showInformation("Cleared Cache.", "Cache has been cleared.", QString());
}

void MainOptionsDialog::on_showRenderFolderPushButton_clicked()
{
	try
	{
		// Loads the settings afresh from disk, so the folder opened is the one in force. A folder
		// chosen in this dialog does not count until OK has stored it.
		const Settings stored = Settings::load(base_dir, appdata_dir);
		PlatformUtils::openFileBrowserWindowAtLocation(stored.getRenderDirectory(appdata_dir));
	}
	catch(Veltra::Exception&)
	{}
}

// Changes only the widgets. The values reach the settings file with OK, and cancelling the dialog
// leaves the stored ones as they were.
void MainOptionsDialog::on_imageSavingOptionsResetButton_clicked()
{
	// The PNG buttons are hidden, but accepted() still reads them, so they are reset along with
	// the visible options.
	png8BitOption->setChecked(true);
	jpegImageQualitySpin->setValue(95);
	exr32BitOption->setChecked(true);
	// Searches the stored value, as the constructor does, so the position of the entry in the list
	// does not matter.
	exrCompressionDropdown->setCurrentIndex(exrCompressionDropdown->findData(QString("PIZ")));
	combineLayersAndChannelsCheckBox->setChecked(true);
}
