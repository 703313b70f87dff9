#pragma once

#include <QWidget>

#include "ui_InfoDisplay.h"

#include "core/Reference.h"
#include "core/Vec3d.h"

#include <string>
#include <vector>

class QLabel;
struct RenderChannel;
namespace Veltra { class UInt8Buffer; }

// A new label showing the UTF-8 text, selectable with the mouse so it can be copied.
QLabel* makeSelectableLabel(const std::string& text);

// The pixel information panel: what lies under a picked pixel (position, colour or channel
// values, a swatch of the displayed colour) and, once the renderer has traced it, what the ray
// through it hit. Each half is rebuilt on its own update.
class InfoDisplay : public QWidget, public Ui_InfoDisplay
{
	Q_OBJECT
public:
	explicit InfoDisplay(QWidget* parent = nullptr);

	// x, y in image pixels (truncated). frame may be null; it is read under its own lock.
	// channel is the render channel on show, null for the main image: its kind decides the rows
	// (colour, spectral values, or a value of one or three components in hdr_xyz).
	void setPixelInfo(double x, double y, const Reference<Veltra::UInt8Buffer>& frame, const Vec3d& hdr_srgb, float alpha,
		const Vec3d& hdr_xyz, const std::vector<float>& spectral_values, const RenderChannel* channel);

	// Lines of "label: value" (UTF-8); the value is everything after the first colon. Lines
	// without a colon are left out.
	void setRayInfo(const std::string& text);

	int label_width; // minimum width of the row labels; 100 until the first pixel pick
};
