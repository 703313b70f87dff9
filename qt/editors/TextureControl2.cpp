/*
 * Edits one shared texture record and redraws its pictures from cached thumbnails. setTexture
 * loads the boxes silently; after that each slot writes its value to the record, redraws where the
 * picture depends on it and emits textureChanged. The exponent is a special case: until it has
 * been set, updatePreviews fills it from the image's gamma through the normal slot. A newly chosen
 * file becomes either a path change or, if it is the same file, a reload.
 */
#include "qt/editors/TextureControl2.h"

#include "qt/editors/TexCoordGenControl.h"
#include "qt/editors/ThumbnailCache.h"
#include "qt/controls/FileSelectWidget.h"
#include "qt/controls/QtUtils.h"
#include "qt/controls/RotationControl.h"
#include "qt/controls/VeltraDoubleSpinBox.h"
#include "graphics/ImageCodecs.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>

#include <filesystem>

QString TextureControl2::imageFileFilter()
{
	return tr("Images (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.exr *.hdr);;Portable Network Graphics (*.png);;Jpeg (*.jpg *.jpeg);;"
		"Truevision Targa (*.tga);;Graphics Interchange Format (*.gif);;Tagged Image File Format (*.tiff *.tif);;OpenEXR (*.exr);;RGBE (*.hdr)");
}


TextureControl2::TextureControl2(QWidget* parent)
:	QWidget(parent),
	channelType(ChannelColour)
{
	setupUi(this);

	labels << label_1 << label_2 << label_3 << label_4 << label_6 << label_11;
	QtUtils::equaliseAllLabelWidths(labels);
	// Gathered from the coordinate editor and both its rotation panels, so that one call can give
	// them all the same width.
	texCoordLabels << texCoordGen->label << texCoordGen->label_2 << texCoordGen->label_3;
	for(RotationControl* rotation : { texCoordGen->SphericalSettings, texCoordGen->SphericalEnvSettings })
		texCoordLabels << rotation->label << rotation->label_2 << rotation->label_3;
	QtUtils::equaliseAllLabelWidths(texCoordLabels);

	verticalLayout_3->setAlignment(Qt::AlignTop);
	verticalLayout_4->setAlignment(Qt::AlignTop);
	for(VeltraDoubleSpinBox* spin : { spinA, spinB, spinC, spinExponent })
		spin->setSingleStep(0.1);

	textureFileSelector->filter = imageFileFilter();

	// Made once, so that it holds for every texture shown later.
	connect(texCoordGen, SIGNAL(texCoordGenChanged()), this, SIGNAL(textureChanged()));
}


void TextureControl2::setTexture(UITextureRef new_texture, UIChannelType new_channel_type, const UIParamUnits& new_units)
{
	texture = new_texture;
	channelType = new_channel_type;
	units = new_units;

	if(channelType == ChannelBump)
		spinB->setSingleStep(0.0001);
	else if(channelType == ChannelDisplacement)
		spinB->setSingleStep(0.001);

	if(texture.isNull())
		return;

	// Covers the whole load, including the exponent slot that updatePreviews may trigger and
	// signals forwarded from texCoordGen.
	const QSignalBlocker blocker(this);
	for(VeltraDoubleSpinBox* spin : { spinA, spinB, spinC })
	{
		spin->setToolTip(units.toolTip);
		spin->setSuffix(units.suffix);
	}
	// Stored values are divided by the scale for display and multiplied again in the slots: with a
	// scale of 0.001, a stored 0.005 shows as 5. The exponent has no unit and is left as it is.
	const std::pair<VeltraDoubleSpinBox*, double> values[] = {
		{ spinA, texture->a / units.scale }, { spinB, texture->b / units.scale }, { spinC, texture->c / units.scale }, { spinExponent, texture->exponent } };
	for(const auto& v : values)
	{
		// The slots must not run while loading. The exponent's slot would mark the exponent as
		// set, and the image's own gamma would then no longer be taken.
		const QSignalBlocker spin_blocker(v.first);
		v.first->setValue(v.second);
	}
	{
		const QSignalBlocker smooth_blocker(smoothCheckBox);
		smoothCheckBox->setChecked(texture->smooth);
	}
	textureFileSelector->setFilename(QtUtils::toQString(texture->path));
	// Comes after the boxes are loaded, since for an unset exponent it replaces the value just
	// shown with the image's gamma.
	updatePreviews(false);
	texCoordGen->setTexCoordGen(texture->texCoordGenerator);
}


void TextureControl2::updatePreviews(bool previewOnly)
{
	spinExponent->setEnabled(true);
	if(texture.isNull())
		return;

	TextureThumbnail* thumbnail = ThumbnailCache::isNonNull() ? ThumbnailCache::getInstance().getSizedThumbnail(texture->path, 300) : nullptr;
	if(thumbnail && thumbnail->map.nonNull())
	{
		// Passing the texture applies its curve; the call without it gives the plain image.
		texturePreview->setPixmap(QPixmap::fromImage(thumbnail->toQImage(texture)));
		if(!previewOnly)
			textureOriginal->setPixmap(QPixmap::fromImage(thumbnail->toQImage()));
		// Signals on: the slot takes the image's gamma into the texture and redraws the preview.
		if(!texture->exponentSet)
			spinExponent->setValue(thumbnail->gamma);
		showFacts(thumbnail);
	}
	else
	{
		// Clears both pictures even with previewOnly, so that no image of an earlier path stays
		// up.
		texturePreview->setPixmap(QPixmap());
		textureOriginal->setPixmap(QPixmap());
		showFacts(nullptr);
	}
}


void TextureControl2::showFacts(const TextureThumbnail* t)
{
	if(!t)
	{
		for(QLabel* label : { widthLabel, heightLabel, numChannelsLabel, bitsPerChannelLabel, ramUsageLabel })
			label->clear();
		return;
	}
	widthLabel->setText(QtUtils::toQString(StringUtils::toString(t->width)));
	heightLabel->setText(QtUtils::toQString(StringUtils::toString(t->height)));
	numChannelsLabel->setText(QtUtils::toQString(StringUtils::toString(t->num_channels)));
	bitsPerChannelLabel->setText(QtUtils::toQString(StringUtils::toString(t->bits_per_channel)));

	// 64-bit: an image of 4 GiB and more must not wrap around.
	const uint64_t uncompressed = (uint64_t)(t->bits_per_channel / 8) * (uint64_t)t->num_channels * (uint64_t)t->height * (uint64_t)t->width;
	std::string ram = StringUtils::formatByteSize(t->total_bytes);
	// An 8-bit image of 1024 x 1024 with 3 channels works out at 1 x 3 x 1024 x 1024 = 3145728
	// bytes. If total_bytes is the same, one size is shown; otherwise both are.
	if(uncompressed != t->total_bytes)
		ram += " (Compressed from " + StringUtils::formatByteSize(uncompressed) + ")";
	ramUsageLabel->setText(QtUtils::toQString(ram));
}


void TextureControl2::on_spinA_valueChanged(double v)
{
	if(texture.nonNull())
	{
		texture->a = v * units.scale;
		// The plain picture does not depend on a, b or c, so it is kept.
		updatePreviews(true);
	}
	emit textureChanged();
}

void TextureControl2::on_spinB_valueChanged(double v)
{
	if(texture.nonNull())
	{
		texture->b = v * units.scale;
		updatePreviews(true);
	}
	emit textureChanged();
}

void TextureControl2::on_spinC_valueChanged(double v)
{
	if(texture.nonNull())
	{
		texture->c = v * units.scale;
		updatePreviews(true);
	}
	emit textureChanged();
}

void TextureControl2::on_spinExponent_valueChanged(double v)
{
	if(texture.nonNull())
	{
		texture->exponent = v;
		// Has to be set before the redraw. With the flag still false, updatePreviews would put the
		// image's gamma back over the value just entered and call this slot again.
		texture->exponentSet = true;
		updatePreviews(true);
	}
	emit textureChanged();
}

void TextureControl2::on_smoothCheckBox_toggled(bool v)
{
	if(texture.nonNull())
		texture->smooth = v;
	emit textureChanged();
}


void TextureControl2::on_openImageButton_clicked(bool)
{
	if(texture.isNull())
		return;
	// A downloaded material may name anything as its texture: only an existing image file goes
	// to the desktop's default application, never a program, a launcher or a folder.
	const auto refuse = [&](const std::string& why) {
		QtUtils::showErrorMessage("Not opening the texture '" + texture->path + "': " + why, this);
	};
	std::string canonical;
	try
	{
		// The checks and the opening below all use this resolved path, not the text stored in the
		// texture.
		canonical = FileUtils::getCanonicalOSPath(texture->path);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		// refuse only shows the message and does not leave the slot, hence the return here and the
		// else chain below.
		refuse(e.what());
		return;
	}
	std::error_code ec;
	// The error_code form does not throw; a failed query gives false and ends in the first
	// refusal, as a folder does.
	if(!std::filesystem::is_regular_file(canonical, ec))
		refuse("it is not a file.");
	else if(!ImageCodecs::hasReadableImageExtension(canonical))
		refuse("it is not an image file.");
	else
		QDesktopServices::openUrl(QUrl::fromLocalFile(QtUtils::toQString(canonical)));
}


void TextureControl2::on_reloadImageButton_clicked(bool)
{
	if(texture.isNull())
		return;
	// Runs before the path is replaced, because the cached thumbnails belong to the old one. The
	// redraw below then has to fetch the image afresh.
	if(ThumbnailCache::isNonNull())
		ThumbnailCache::getInstance().removeThumbnails(texture->path);
	texture->path = QtUtils::toStdString(textureFileSelector->filename());
	updatePreviews(false);
	emit reloadTexture(texture->path);
}


void TextureControl2::on_textureFileSelector_filenameChanged(QString& filename)
{
	if(texture.isNull())
		return;
	bool same_file = false;
	try
	{
		// Resolved paths are compared, so two spellings of one file count as the same.
		same_file = FileUtils::getCanonicalOSPath(texture->path) == FileUtils::getCanonicalOSPath(QtUtils::toStdString(filename));
	}
	catch(FileUtils::FileUtilsExcep&)
	{} // either cannot be resolved: a different file

	if(same_file)
	{
		// The contents may have changed under an unchanged path, so the cached thumbnails are
		// dropped; this ends in reloadTexture.
		on_reloadImageButton_clicked(false);
		return;
	}
	// Stored before the redraw, which may itself emit textureChanged through the exponent slot;
	// listeners then already find the new path.
	texture->path = QtUtils::toStdString(textureFileSelector->filename());
	updatePreviews(false);
	emit textureChanged();
}
