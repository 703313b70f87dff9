#include "qt/controls/HistogramWidget.h"

#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

const int IMAGE_WIDTH = 266;
const int WIDGET_WIDTH = 268;
const QRgb BACKGROUND = qRgb(108, 108, 108);
const QRgb LINE = qRgb(40, 40, 40);

} // namespace

HistogramImage::HistogramImage()
:	height(150), image(IMAGE_WIDTH, 150, QImage::Format_ARGB32)
{
	image.fill(BACKGROUND);
}

void HistogramImage::update(const uint8_t* data, size_t byte_count, size_t bytes_pp)
{
	if(!data || bytes_pp == 0)
		return;
	const size_t num_pixels = byte_count / bytes_pp;
	if(num_pixels == 0)
		return;

	uint32_t counts[3][256];
	std::memset(counts, 0, sizeof(counts));
	// Narrow pixels are grey: every channel reads their first byte.
	const size_t green_at = bytes_pp >= 3 ? 1 : 0;
	const size_t blue_at = bytes_pp >= 3 ? 2 : 0;
	const uint8_t* end = data + num_pixels * bytes_pp;
	for(const uint8_t* p = data; p != end; p += bytes_pp)
	{
		counts[0][p[0]]++;
		counts[1][p[green_at]]++;
		counts[2][p[blue_at]]++;
	}

	image.fill(BACKGROUND);
	const int H = height;
	const int P = H - 15; // plot rows; bars stand on row P - 1, the baseline is row P
	for(int y = 0; y < P; ++y)
	{
		QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
		row[5] = LINE;
		row[261] = LINE;
		if((y / 5) % 2 == 0)
			row[69] = row[133] = row[197] = LINE;
	}

	// Four bytes per pixel stand in for the byte count here, whatever the frame holds, so a bar
	// is the bin's share of the pixels. The single-precision product and the not-quite-third
	// give the bars their exact heights.
	const float scale = (float)(P * 256);
	const float inv_count = 1.0f / (float)(4 * num_pixels);
	for(int i = 0; i < 256; ++i)
	{
		const int x = i + 5;
		int h[3];
		for(int c = 0; c < 3; ++c)
		{
			const double v = (double)((float)counts[c][i] * scale * inv_count) * 0.3333333;
			h[c] = (int)std::max(0.0, std::min((double)(P - 1), std::trunc(v)));
		}
		const int top = P - std::max({ h[0], h[1], h[2] }) - 1;
		for(int y = P - 1; y > top; --y)
		{
			const bool r = y >= P - h[0] - 1;
			const bool g = y >= P - h[1] - 1;
			const bool b = y >= P - h[2] - 1;
			reinterpret_cast<QRgb*>(image.scanLine(y))[x] = (r && g && b) ? qRgb(220, 220, 220) : qRgb(r ? 220 : 50, g ? 240 : 50, b ? 200 : 50);
		}
		reinterpret_cast<QRgb*>(image.scanLine(P))[x] = LINE;
		for(int y = H - 10; y < H; ++y)
			reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgb(i, i, i);
	}
}

HistogramWidget::HistogramWidget(QWidget* parent)
:	QWidget(parent)
{
	resize(WIDGET_WIDTH, 150);
	show();
	label = new QLabel(this);
	label->setObjectName("histogramLabel");
	label->resize(WIDGET_WIDTH, 150);
	plot = new HistogramImage();
	label->setPixmap(QPixmap::fromImage(plot->image));
}

HistogramWidget::~HistogramWidget()
{
	delete plot;
}
