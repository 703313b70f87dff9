// Image files in the main window: showing an opened image, the imaging requests that tone-map
// it again, and resuming a render from a saved .vli.
#include "qt/mainwindow/MainWindow.h"

#include "qt/dialogs/FileDialogs.h"
#include "qt/mainwindow/ImageView.h"
#include "qt/panels/LightLayerThumbnails.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/controls/LayerControl.h"
#include "qt/controls/QtUtils.h"

#include "scene_io/VliFile.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"

#include "core/Exception.h"
#include "core/FileUtils.h"

#include <QSettings>

namespace
{

// The folder part of a chosen path: the text before its last '\' or '/', empty without one.
QString folderOf(const QString& path)
{
	const int sep = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
	return sep < 0 ? QString() : path.left(sep);
}

} // namespace

void MainWindow::openImage(const std::string& path)
{
	// Read already when it replaced a scene; a file that cannot be shown leaves the window
	// showing what it showed.
	Reference<ImageView> view = prepared_image_view.nonNull() && prepared_image_view->prepared_path == path ? prepared_image_view : new ImageView(this);
	prepared_image_view = Reference<ImageView>();
	if(!view->open(path))
		return;
	image_view = view;
	setRenderState(ShowingImage);
}

void MainWindow::on_settingsWidget_soloLayerChanged(int solo_index)
{
	if(tone_mapper.nonNull() && tone_mapper->api.nonNull())
		tone_mapper->api->setSoloLayer(solo_index);
	startToneMappingWithoutDenoising(); // also re-tone-maps an opened image
}

void MainWindow::on_settingsWidget_updateLightLayerThumbnails()
{
	if(render_buffer_info.isNull() || !render_buffer_info->masterBuffer || settingsWidget->layer_controls.empty())
		return;
	std::vector<LightLayerThumbnailRow> rows;
	for(LayerControl* c : settingsWidget->layer_controls)
	{
		LightLayerThumbnailRow row;
		row.RGBThumbnailLabel = c->RGBThumbnailLabel;
		row.blackbodyThumbnailLabel = c->blackbodyThumbnailLabel;
		row.XYZThumbnailLabel = c->XYZThumbnailLabel;
		row.buttonRgbColor = c->buttonRgbColor;
		row.buttonBlackBodyColor = c->buttonBlackBodyColor;
		row.buttonXyzColor = c->buttonXyzColor;
		rows.push_back(row);
	}
	if(!light_layer_thumbnails)
		light_layer_thumbnails.reset(new LightLayerThumbnails());
	light_layer_thumbnails->update(*render_buffer_info->masterBuffer, current_scene_nodes.renderSettings, current_scene_nodes.toneMapping, program_dir, rows);
}

void MainWindow::updateImage()
{
	if(image_view.nonNull())
		image_view->updateToneMapping();
}

void MainWindow::on_actionResume_Render_from_VLI_triggered()
{
	const QString vli = FileDialogs::getOpenFileName(this, tr("Open Veltra Image file..."), settings_store->value("mainwindow/lastVLIOpenedDir").toString(),
		tr("Veltra Image files (*.vli)"));
	if(vli.isEmpty())
		return;
	settings_store->setValue("mainwindow/lastVLIOpenedDir", folderOf(vli));

	std::string scene_path;
	try
	{
		VliFileInfo info;
		VliFile::readInfo(QtUtils::toStdString(vli), info);
		scene_path = info.scene_path;
	}
	catch(Veltra::Exception&) // an unreadable header: the user names the scene instead
	{}

	if(scene_path.empty() || !FileUtils::fileExists(scene_path))
	{
		const QString chosen = FileDialogs::getOpenFileName(this, tr("Open Veltra Scene file..."),
			settings_store->value("mainwindow/lastVLSOpenedDir").toString(), tr("Veltra scene files (*.vls *.pvls)"));
		if(chosen.isEmpty())
			return;
		settings_store->setValue("mainwindow/lastVLSOpenedDir", folderOf(chosen));
		scene_path = QtUtils::toStdString(chosen);
	}

	// What is open closes first (its queue with it), so that the resumed scene is the only
	// queue item; the close then opens it and starts the render from the image.
	if(!confirmCloseScene())
		return;
	path_to_open = QtUtils::toQString(scene_path);
	open_resume_path = QtUtils::toStdString(vli);
	closeSceneThen(OpenPath);
}
