#include "qt/editors/ObstacleMapControl.h"

#include "qt/editors/ThumbnailCache.h"
#include "qt/controls/QtUtils.h"

#include <QImage>
#include <QPixmap>

ObstacleMapControl::ObstacleMapControl(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
	previewImage->hide();
	connect(obstacleImagePath, SIGNAL(filenameChanged(QString&)), this, SLOT(settingsChanged()));
}


void ObstacleMapControl::settingsChanged()
{
	// The camera takes the new path first; a file that turns out unreadable only hides the preview.
	emit changed();
	updatePreview();
}


void ObstacleMapControl::updatePreview()
{
	const TextureThumbnail* thumbnail =
		ThumbnailCache::isNull() ? nullptr : ThumbnailCache::getInstance().getThumbnail(QtUtils::toStdString(obstacleImagePath->filename()));
	if(!thumbnail)
	{
		previewImage->hide();
		return;
	}
	previewImage->show();
	previewImage->setPixmap(QPixmap::fromImage(thumbnail->toQImage().convertToFormat(QImage::Format_Grayscale8)));
}
