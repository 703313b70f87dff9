/*
 * Shows the facts about a picked pixel and its ray as two form layouts of label and value rows.
 * Each setter throws away its half's old layout, builds a new one and stores the pointer in the
 * form's member, because setRayInfo later reads the image half's labels through it. The halves
 * share label_width, which setPixelInfo measures and both apply, so their columns line up.
 */
#include "qt/panels/InfoDisplay.h"

#include "qt/controls/QtUtils.h"
#include "sdk/UInt8Buffer.h"
#include "graphics/RenderChannels.h"
#include "core/StringUtils.h"

#include <QFormLayout>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

std::string num(double v)
{
	return StringUtils::floatToString((float)v);
}

// Truncated towards zero; huge values are held where they still lie outside any frame, NaN too.
int64_t truncated(double v)
{
	// NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
	// is caught first.
	if(std::isnan(v))
		return INT64_MIN;
	// Truncation makes -0.5 pixel 0, while -1.0 stays -1 and falls outside.
	return (int64_t)std::trunc(std::clamp(v, -1e15, 1e15));
}

std::string posText(int64_t v)
{
	// The clamp is for display only: 1e15 reads 2147483647, while the bounds test uses the full
	// 64-bit value.
	return StringUtils::toString((int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

QFormLayout* newFormLayout(QWidget* widget)
{
	// A QWidget does not accept a second layout while it has one, so the old one must go first.
	QtUtils::clearAndDeleteLayout(widget);
	return new QFormLayout(widget);
}

void addRow(QFormLayout* layout, const std::string& label, const std::string& value)
{
	layout->addRow(QtUtils::toQString(label), makeSelectableLabel(value));
}

void addColourRows(QFormLayout* layout, const Vec3d& hdr_xyz, const Vec3d& hdr_srgb, float alpha)
{
	addRow(layout, "HDR XYZ pixel colour:", "r=" + num(hdr_xyz.x) + ", g=" + num(hdr_xyz.y) + ", b=" + num(hdr_xyz.z));
	addRow(layout, "HDR sRGB pixel colour:", "r=" + num(hdr_srgb.x) + ", g=" + num(hdr_srgb.y) + ", b=" + num(hdr_srgb.z) + ", a=" + num(alpha));
}

void addSpectralRows(QFormLayout* layout, const std::vector<float>& values)
{
	for(size_t i = 0; i < values.size(); ++i)
		addRow(layout, "Spectral value " + StringUtils::uint64ToDecimal(i), num(values[i]));
}

std::string byteText(uint8_t b)
{
	return StringUtils::toString((int32_t)b);
}

} // namespace

// The label has no parent yet; adding it to a layout that is installed on a widget gives it one.
QLabel* makeSelectableLabel(const std::string& text)
{
	QLabel* label = new QLabel(QtUtils::toQString(text));
	label->setTextInteractionFlags(Qt::TextSelectableByMouse);
	return label;
}

InfoDisplay::InfoDisplay(QWidget* parent)
:	QWidget(parent), label_width(100)
{
	setupUi(this);
}

void InfoDisplay::setPixelInfo(double x, double y, const Reference<Veltra::UInt8Buffer>& frame, const Vec3d& hdr_srgb, float alpha,
	const Vec3d& hdr_xyz, const std::vector<float>& spectral_values, const RenderChannel* channel)
{
	QFormLayout* layout = newFormLayout(imageInfoWidget);
	imageInfoLayout = layout;

	const int64_t ix = truncated(x);
	const int64_t iy = truncated(y);
	addRow(layout, "Pixel position:", "x=" + posText(ix) + ", y=" + posText(iy));

	// -1 stands for the main image, which is shown like a colour channel.
	const int kind = channel ? (int)channel->type : -1;
	const bool colour = kind == -1 || kind == RenderChannelType_Layer || kind == RenderChannelType_Lighting;
	const bool spectral = kind == RenderChannelType_Spectral;

	if(frame.nonNull())
	{
		bool inside = false;
		uint8_t rgba[4] = { 0, 0, 0, 255 };
		{
			// The bytes are copied out under the lock, which is released before any row is built.
			Lock lock(frame->mutex);
			const Bitmap& image = frame->image;
			const size_t bytes_pp = image.getBytesPP();
			// The sign tests come before the unsigned casts, where -1 would become a huge number.
			// An image without bytes per pixel has no inside.
			inside = bytes_pp > 0 && ix >= 0 && iy >= 0 && (uint64_t)ix < image.getWidth() && (uint64_t)iy < image.getHeight();
			if(inside)
			{
				// Only the pixel's own bytes: a one-byte pixel is grey, a missing alpha is opaque.
				const uint8_t* p = image.getPixel((size_t)ix, (size_t)iy);
				// With one or two bytes per pixel, all three colours come from byte 0.
				for(int c = 0; c < 3; ++c)
					rgba[c] = p[bytes_pp >= 3 ? (size_t)c : 0];
				if(bytes_pp >= 4)
					rgba[3] = p[3];
			}
		}
		if(inside)
		{
			// A null channel always takes the colour branch, so the later branches can read
			// channel->numComponents.
			if(colour)
			{
				addColourRows(layout, hdr_xyz, hdr_srgb, alpha);
				addRow(layout, "LDR sRGB pixel colour:", "r=" + byteText(rgba[0]) + ", g=" + byteText(rgba[1]) + ", b=" + byteText(rgba[2]) + ", a=" + byteText(rgba[3]));
			}
			else if(spectral)
				addSpectralRows(layout, spectral_values);
			else if(channel->numComponents == 1)
				addRow(layout, "Pixel value:", num(hdr_xyz.x));
			else
				addRow(layout, "Pixel value:", "x=" + num(hdr_xyz.x) + ", y=" + num(hdr_xyz.y) + ", z=" + num(hdr_xyz.z));

			QPixmap swatch(32, 32);
			swatch.fill(QColor(rgba[0], rgba[1], rgba[2], rgba[3]));
			QLabel* swatch_label = new QLabel();
			swatch_label->setPixmap(swatch);
			layout->addRow(swatch_label);
		}
		else
		{
			layout->addRow("LDR pixel colour:", new QLabel());
			layout->addRow("HDR pixel colour:", new QLabel());
		}
	}
	else if(spectral)
		addSpectralRows(layout, spectral_values);
	else
		addColourRows(layout, hdr_xyz, hdr_srgb, alpha);

	const QList<QLabel*> labels = QtUtils::getFormLayoutLabels(layout);
	// Two fixed texts set the width, whichever rows are present, so the columns do not move from
	// one kind of channel to another.
	label_width = labels.isEmpty() ? 0 : std::max(QtUtils::maxTextLineWidth(labels, "HDR sRGB pixel colour:"), QtUtils::maxTextLineWidth(labels, "Geometric Normal:"));
	QtUtils::setAllMinimumWidths(labels, label_width);
}

void InfoDisplay::setRayInfo(const std::string& text)
{
	QFormLayout* layout = newFormLayout(rayInfoWidget);
	rayInfoLayout = layout;

	for(const std::string& line : StringUtils::split(text, '\n'))
	{
		std::vector<std::string> pieces = StringUtils::split(line, ':');
		// Without a colon the split gives a single piece.
		if(pieces.size() < 2)
			continue;
		// The split removes the colons. "Time: 12:30:05" becomes "Time", " 12", "30", "05"; the
		// label gets its colon back and the join restores " 12:30:05", leading space included.
		const std::string label = pieces[0] + ":";
		pieces.erase(pieces.begin());
		// Object and material names come from the scene: shown as written, never as markup.
		QLabel* label_cell = new QLabel(QtUtils::toQString(label));
		label_cell->setTextFormat(Qt::PlainText);
		QLabel* value_cell = new QLabel(QtUtils::toQString(StringUtils::join(pieces, ":")));
		value_cell->setTextFormat(Qt::PlainText);
		layout->addRow(label_cell, value_cell);
	}

	// The image half's labels get the width again together with the new ray labels; before any
	// pick that width is 100.
	QList<QLabel*> labels = QtUtils::getFormLayoutLabels(imageInfoLayout);
	labels.append(QtUtils::getFormLayoutLabels(layout));
	QtUtils::setAllMinimumWidths(labels, label_width);
}
