/*
 * Appends each report of missing textures to a text log that lasts until the user clears it, and
 * stores the window geometry on destruction.
 */
#include "qt/dialogs/MissingAssetsDialog.h"

#include "qt/controls/QtUtils.h"

#include "sdk_client/SDKMessages.h"

#include <QSettings>

MissingAssetsDialog::MissingAssetsDialog(QWidget* parent)
:	QDialog(parent),
	shown_for_scene(false)
{
	// Also connects on_clearLogBtn_clicked to clearLogBtn by name, so renaming one without the
	// other breaks the button.
	setupUi(this);
}

MissingAssetsDialog::~MissingAssetsDialog()
{
	QSettings("Brusk Technologies", "Veltra Renderer").setValue("missing_assets_dialog/geometry", saveGeometry());
}

void MissingAssetsDialog::addMissingAssets(const Veltra::AssetsMissingMessageInterface& message, const std::string& scene_path)
{
	missingAssetsLog->appendPlainText("The scene \"" + QtUtils::toQString(scene_path) + "\" is missing textures:");
	const Veltra::Vector<Veltra::String>& paths = message.getMissingPaths();
	for(size_t i = 0; i < paths.size(); ++i)
		missingAssetsLog->appendPlainText("\t" + QtUtils::toQString(paths[i].str()));
}

void MissingAssetsDialog::on_clearLogBtn_clicked()
{
	missingAssetsLog->clear();
}
