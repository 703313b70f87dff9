#pragma once

#include <QImage>
#include <QWidget>

#include <cstddef>
#include <cstdint>

class QLabel;

// The red, green and blue histograms of the displayed 8-bit frame, drawn into a fixed picture:
// bars over 256 columns (bin i at column i + 5) with borders, dashed quarter lines, a baseline
// and a grey ramp underneath.
class HistogramImage
{
public:
	HistogramImage();

	// Redraws the picture from the frame's pixels (red, green, blue first, then anything else;
	// a 1- or 2-byte pixel counts as grey). Bars are shares of the pixel count, so the byte
	// layout does not change the picture. Null data or no whole pixel leaves the picture as it
	// is. Allocates nothing.
	void update(const uint8_t* data, size_t byte_count, size_t bytes_pp = 4);

	int height;
	QImage image;
};

// Shows a HistogramImage in its label "histogramLabel". The owner refreshes it by calling
// plot->update with the frame under the frame's lock and then setting the label's pixmap.
class HistogramWidget : public QWidget
{
	Q_OBJECT
public:
	explicit HistogramWidget(QWidget* parent = nullptr);
	~HistogramWidget() override;

	HistogramWidget(const HistogramWidget&) = delete;
	HistogramWidget& operator=(const HistogramWidget&) = delete;

	QLabel* label;
	HistogramImage* plot;
};
