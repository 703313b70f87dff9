/*
 * Turns clicks and menu choices into a mode, an image path and the state of a check box, and
 * reports the result to the owning row. Every change follows one order: mode and path first, then
 * the button and preview, then the check box, then the signals, because a listener reads mode and
 * box as soon as the report arrives. Opening editors is left to the material window manager. The
 * constructor also connects to that manager, so it has to exist by then if open editors are to
 * follow a newly chosen file.
 */
#include "qt/editors/TextureShaderControl.h"

#include "qt/editors/TextureControl2.h"
#include "qt/editors/ThumbnailCache.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/QtUtils.h"
#include "core/FileUtils.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSettings>
#include <QSignalBlocker>

namespace
{

const char* const last_dir_key = "mainwindow/lastFileSelectDir";

} // namespace


TextureShaderControl::TextureShaderControl(QWidget* parent)
:	QWidget(parent),
	mode(TextureShaderMode_None),
	channelType(ChannelColour)
{
	setupUi(this);

	textureAction = new QAction("Texture...", this);
	shaderAction = new QAction("Shader", this);
	noneAction = new QAction("None", this);
	menu = new QMenu(this);
	menu->addAction(noneAction);
	menu->addAction(textureAction);
	menu->addAction(shaderAction);
	textureButton->setMenu(menu);

	connect(textureAction, &QAction::triggered, this, &TextureShaderControl::textureActionTriggered);
	connect(shaderAction, &QAction::triggered, this, &TextureShaderControl::shaderActionTriggered);
	connect(noneAction, &QAction::triggered, this, &TextureShaderControl::clearActionTriggered);

	// Only the icon is set here; the button keeps the form's text until setTextureShader calls
	// updateButton.
	updatePreview();

	// Open texture editors of the same record follow a newly chosen file.
	if(UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance())
		connect(this, &TextureShaderControl::textureChanged, manager, &UIMaterialWindowManager::updateEditorWindows);
}


void TextureShaderControl::setTextureShader(UITextureRef texture_, UIShaderRef shader_, TextureShaderMode mode_, UIChannelType channelType_,
	Veltra::SceneNodeUID materialUid_, const UIParamUnits& units_)
{
	// The record is shared with the owner, so a file chosen later is written where the owner sees
	// it.
	texture = texture_;
	shader = shader_;
	mode = mode_;
	channelType = channelType_;
	materialUid = materialUid_;
	units = units_;
	updateButton();
}


void TextureShaderControl::setTextureEnabled(bool enabled)
{
	// Blocks the check box itself, so its slot doesn't run. The blockers further down sit on this
	// control instead.
	const QSignalBlocker blocker(textureEnabled);
	textureEnabled->setChecked(enabled);
}


void TextureShaderControl::updateButton()
{
	// A channel without a texture record can't take a texture, so the menu doesn't offer one.
	textureAction->setVisible(texture.nonNull());

	if(mode == TextureShaderMode_None)
	{
		textureButton->setText("None");
		textureButton->setToolTip("Click here to load a texture");
	}
	else if(mode == TextureShaderMode_Texture)
	{
		// Texture mode without a record is possible and gives an empty text.
		const QString path = texture.nonNull() ? QtUtils::toQString(texture->path) : QString();
		textureButton->setText(path);
		textureButton->setToolTip(path);
	}
	else if(mode == TextureShaderMode_Shader)
	{
		textureButton->setText("Shader");
		textureButton->setToolTip("Shader");
	}
	updatePreview();
}


void TextureShaderControl::updatePreview()
{
	if(mode == TextureShaderMode_Shader)
	{
		texturePreview->setIcon(QIcon(QPixmap(":/veltra/resources/shader_20x20.png")));
		return;
	}
	// A mode outside the three known ones leaves the icon as it is.
	if(mode != TextureShaderMode_None && mode != TextureShaderMode_Texture)
		return;

	// The last condition guards getInstance below; without a cache the checkerboard is shown.
	if(mode == TextureShaderMode_Texture && texture.nonNull() && !texture->path.empty() && ThumbnailCache::isNonNull())
	{
		const TextureThumbnail* thumbnail = ThumbnailCache::getInstance().getSizedThumbnail(texture->path, 20);
		// No thumbnail for the path, as with a file that has gone, falls through to the
		// checkerboard as well.
		if(thumbnail && thumbnail->map.nonNull())
		{
			texturePreview->setIcon(QIcon(QPixmap::fromImage(thumbnail->toQImage())));
			return;
		}
	}
	texturePreview->setIcon(QIcon(QPixmap(":/veltra/resources/checkerboard.png").scaledToWidth(24)));
}


void TextureShaderControl::openEditor()
{
	// May be null; choosing a file still works then, while the two editors stay closed.
	UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance();
	if(mode == TextureShaderMode_None)
		selectTexture();
	else if(mode == TextureShaderMode_Texture && manager)
		manager->openTextureEditor(texture, this, channelType, materialUid, units);
	else if(mode == TextureShaderMode_Shader && manager)
		manager->openShaderEditor(shader, this, channelType, materialUid);
}


void TextureShaderControl::selectTexture()
{
	if(texture.isNull())
		return;

	QSettings settings("Brusk Technologies", "Veltra Renderer");
	// Starts at the current file, otherwise in the folder used last, otherwise in the home folder.
	const QString start = !texture->path.empty() ? QtUtils::toQString(texture->path) : settings.value(last_dir_key, QDir::homePath()).toString();
	const QString chosen = QFileDialog::getOpenFileName(this, "Select a texture.", start, TextureControl2::imageFileFilter());
	// A cancelled dialog returns a null string; nothing has been changed up to here.
	if(chosen.isNull())
		return;

	const std::string path = QtUtils::toStdString(chosen);
	settings.setValue(last_dir_key, QtUtils::toQString(FileUtils::getDirectory(path)));
	texture->path = path;
	mode = TextureShaderMode_Texture;
	updateButton();
	{
		// Blocks this control's signals, not the box's: the box still updates and runs its slot,
		// but the report from that slot is swallowed. Together with the emit below there is one
		// report whether or not the box was already checked.
		const QSignalBlocker blocker(this);
		textureEnabled->setChecked(true);
	}
	// The row hears of the mode first, then the open editors refresh from the record, whose path
	// is already set.
	emit textureShaderChanged();
	emit textureChanged(texture);
}


void TextureShaderControl::on_textureEnabled_stateChanged(int)
{
	emit textureShaderChanged();
}


void TextureShaderControl::on_textureButton_clicked()
{
	openEditor();
}


void TextureShaderControl::on_texturePreview_clicked()
{
	openEditor();
}


void TextureShaderControl::clearActionTriggered(bool)
{
	// Set before the box is cleared, since clearing it sends the report and the row then reads the
	// mode. The texture and shader records are kept.
	mode = TextureShaderMode_None;
	updateButton();
	// Through the box's own slot: a report only when the box changes.
	textureEnabled->setChecked(false);
}


void TextureShaderControl::shaderActionTriggered(bool)
{
	// Without a shader record the mode and the box stay as they were.
	if(shader.isNull())
		return;
	mode = TextureShaderMode_Shader;
	updateButton();
	{
		const QSignalBlocker blocker(this);
		textureEnabled->setChecked(true);
	}
	emit textureShaderChanged();
}


void TextureShaderControl::textureActionTriggered(bool)
{
	if(texture.isNull())
		return;
	// The mode is not switched here but in selectTexture once a file is chosen, so cancelling
	// keeps the old mode.
	selectTexture();
}
