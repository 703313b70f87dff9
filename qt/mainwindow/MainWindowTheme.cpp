// The main window's theme: the style sheet, the palette and the themed icons.
#include "qt/mainwindow/MainWindow.h"

#include "qt/controls/QtUtils.h"
#include "qt/controls/ThemeLoader.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSettings>

// Resolves the stored theme name, then applies it in turn to the application's style sheet, its
// palette, the actions' icons and the history buttons. The name doubles as the resource folder, so
// a theme supplies its pictures under the same file names as the others. Sheet and palette belong
// to the whole application, the icons to this window. It can run again on a live window to switch
// themes.
void MainWindow::loadCurrentTheme()
{
	// "theme" is the older key: it chooses the first theme once.
	if(settings_store->value("cur_theme").toString().isEmpty())
	{
		// An absent key and an empty one both get here. A stored "purple" becomes "default", and
		// saving the result makes later calls skip this block.
		const QString older = settings_store->value("theme").toString();
		settings_store->setValue("cur_theme", (older == "default" || older == "dark") ? older : QString("default"));
	}
	// A name already in "cur_theme" is not checked against a list, so a third theme passes through
	// as it stands.
	const std::string cur = QtUtils::toStdString(settings_store->value("cur_theme").toString());
	const QString prefix = QtUtils::toQString(":/veltra/resources/" + cur);

	ThemeLoader::applyStyleSheet(qApp, program_dir, cur);

	// Both branches start from the start-up palette, not the current one, so repeated switches do
	// not build on each other. Another name leaves the palette as it was.
	if(cur == "dark")
		QApplication::setPalette(ThemeLoader::darkPalette(ThemeLoader::startupPalette()));
	else if(cur == "default")
		QApplication::setPalette(ThemeLoader::startupPalette());

	const struct
	{
		QAction* action;
		const char* file;
	} icons[] = {
		{ actionOpen, "/open.png" },
		{ actionClose, "/close.png" },
		{ actionRender, "/render.png" },
		{ actionPause, "/pause.png" },
		{ actionStop, "/stop.png" },
		{ actionSaveImage, "/save.png" },
		{ actionSaveUntonemappedImage, "/save.png" },
		{ actionSaveLayersAndChannels, "/save.png" },
		{ actionSave_VLI_for_resuming, "/save.png" },
		{ actionProperties, "/options.png" },
		{ actionUpdate_Image, "/update.png" },
		{ actionNetwork_Render, "/network.png" },
		{ actionShowOptionsDialog, "/options.png" },
		{ actionSave_Scene, "/save.png" },
		{ actionPick_Material, "/pick_mat.png" },
		{ actionPick_Object, "/pick_obj.png" },
		{ actionNew_Material, "/new_mat.png" },
		{ actionNew_Medium, "/new_med.png" },
		{ actionLocal_Material_Database, "/local_material_database.png" },
		{ actionSave_As, "/save.png" },
		{ actionOnline_Material_Database, "/material_database.png" },
		{ actionUpload_Material, "/upload_mat.png" },
		{ actionPaint_Material, "/assign_material.png" },
		{ actionPickInfo, "/pick_pixel.png" },
		{ actionRegion_Render, "/region.png" },
	};
	// With "dark" the first path is ":/veltra/resources/dark/open.png". A picture that does not
	// exist raises no error: its icon just yields null pixmaps.
	for(const auto& icon : icons)
		icon.action->setIcon(QIcon(prefix + icon.file));

	// The property editor's history buttons show their disabled state with pictures of their own.
	const struct
	{
		const char* button;
		const char* active;
		const char* disabled;
	} history_buttons[] = {
		{ "historyForward", "/history_arrow_right.png", "/history_arrow_right_disabled.png" },
		{ "historyBack", "/history_arrow_left.png", "/history_arrow_left_disabled.png" },
	};
	// The lookup is by object name among all descendants; a button that is not there is skipped.
	for(const auto& b : history_buttons)
		if(QAbstractButton* button = propertyEditor->findChild<QAbstractButton*>(b.button))
		{
			QIcon icon;
			icon.addPixmap(QPixmap(prefix + b.active), QIcon::Active, QIcon::Off);
			icon.addPixmap(QPixmap(prefix + b.disabled), QIcon::Disabled, QIcon::Off);
			button->setIcon(icon);
		}
}
