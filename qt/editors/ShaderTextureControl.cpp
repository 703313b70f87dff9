/*
 * Keeps one texture row's path field, preview icon and own copy of the description in step. A new
 * path, typed or picked through the preview, reaches onFilenameChanged, which redraws the icon,
 * stores the path and then emits the whole description. A delete click is only passed on as a
 * signal.
 */
#include "qt/editors/ShaderTextureControl.h"

#include "qt/editors/ThumbnailCache.h"
#include "qt/controls/QtUtils.h"

#include <QIcon>
#include <QPixmap>

ShaderTextureControl::ShaderTextureControl(QWidget*, int index, const Veltra::Texture& texture_)
:	QWidget(nullptr),
	texture_index(index),
	texture(texture_)
{
	setupUi(this);
	label->setText("Tex " + QString::number(index));

	texFileSelector->filter = imageFileFilter();
	texFileSelector->setFilename(QtUtils::toQString(texture.path.str()));
	updatePreview();

	// Connected after the first path is in the field, so filling the row cannot report a change.
	connect(texFileSelector, SIGNAL(filenameChanged(QString&)), this, SLOT(onFilenameChanged(QString&)));
	connect(deleteButton, SIGNAL(clicked()), this, SIGNAL(textureDeleted()));
}


QString ShaderTextureControl::imageFileFilter()
{
	// The tab runs are part of the filter text as it has always been written.
	return "Images (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.exr *.hdr);;\t\t\t\t   "
		"Portable Network Graphics (*.png);;Jpeg (*.jpg *.jpeg);;Truevision Targa (*.tga);;\t\t\t\t   "
		"Graphics Interchange Format (*.gif);;Tagged Image File Format (*.tiff *.tif);;\t\t\t\t   "
		"OpenEXR (*.exr);;RGBE (*.hdr)";
}


void ShaderTextureControl::updatePreview()
{
	const QString& path = texFileSelector->filename();
	if(!path.isEmpty() && ThumbnailCache::isNonNull())
	{
		// A null thumbnail or one without a map falls through to the checkerboard.
		const TextureThumbnail* thumbnail = ThumbnailCache::getInstance().getSizedThumbnail(QtUtils::toStdString(path), 20);
		if(thumbnail && thumbnail->map.nonNull())
		{
			texturePreview->setIcon(QIcon(QPixmap::fromImage(thumbnail->toQImage())));
			return;
		}
	}
	texturePreview->setIcon(QIcon(QPixmap(":/veltra/resources/checkerboard.png").scaledToWidth(20, Qt::FastTransformation)));
}


void ShaderTextureControl::onFilenameChanged(QString&)
{
	updatePreview();
	// Stored before the emit, because listeners receive this very object.
	texture.path = QtUtils::toStdString(texFileSelector->filename());
	emit textureChanged(texture);
}


// Bound by its name in setupUi, so renaming it would silently cut the preview's click.
void ShaderTextureControl::on_texturePreview_clicked()
{
	texFileSelector->openFileDialog();
}
