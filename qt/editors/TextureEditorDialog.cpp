/*
 * Passes the texture control's two reports on with the window's channel and material added, and
 * keeps one window geometry in the settings for all texture editors.
 */
#include "qt/editors/TextureEditorDialog.h"

#include "qt/editors/TextureControl2.h"

#include <QCloseEvent>
#include <QSettings>

namespace
{

const char* const geometry_key = "textureeditor/geometry";

} // namespace


TextureEditorDialog::TextureEditorDialog(QWidget*, UIChannelType channel_type_, Veltra::SceneNodeUID mat_uid, const UIParamUnits& units_)
:	QMainWindow(nullptr),
	channel_type(channel_type_),
	material_uid(mat_uid),
	units(units_)
{
	// Comes first: it creates textureControl for the connections below and sets the form's size,
	// which a stored geometry then replaces.
	setupUi(this);

	const QSettings settings("Brusk Technologies", "Veltra Renderer");
	const QByteArray geometry = settings.value(geometry_key).toByteArray();
	if(!geometry.isEmpty())
		restoreGeometry(geometry);

	connect(textureControl, SIGNAL(textureChanged()), this, SLOT(textureControlChanged()));
	connect(textureControl, SIGNAL(reloadTexture(const std::string&)), this, SLOT(textureControlReloadTexture(const std::string&)));
}


void TextureEditorDialog::textureControlChanged()
{
	emit textureChanged(channel_type, material_uid);
}


void TextureEditorDialog::textureControlReloadTexture(const std::string& tex_path)
{
	emit reloadTexture(channel_type, material_uid, tex_path);
}


void TextureEditorDialog::closeEvent(QCloseEvent* event)
{
	QSettings settings("Brusk Technologies", "Veltra Renderer");
	// Saved on closing only, so of several open editors the one closed last decides where the next
	// one opens.
	settings.setValue(geometry_key, saveGeometry());
	event->accept();
}
