/*
 * Draws five 32-pixel icons by handing a file name, the size and a painting function to the
 * caller's draw function, once for each icon. Two small helpers give the four curve icons the same
 * frame and line style; the rgb icon uses neither. The result is true only if each draw call
 * returned true.
 */
#pragma once

// The icons of the spectrum kinds (the spectrum dialog's tabs and the channel rows' kind
// button), drawn by make_icons into resources/.

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <functional>

// r goes straight in front of the file names, so a folder has to end with its separator. Some
// painting functions hold references to locals of this function, so draw must run them before it
// returns and not keep them for later.
inline bool drawSpectrumIcons(const QString& r, const std::function<bool(const QString&, int, const std::function<void(QPainter&)>&)>& draw)
{
	const int S = 32;
	// A frame with a baseline, shared by the curve-like icons.
	const auto axes = [](QPainter& p) {
		p.setPen(QPen(QColor(110, 110, 120), 1.5));
		p.drawLine(QPointF(4, 4), QPointF(4, 28));
		p.drawLine(QPointF(4, 28), QPointF(28, 28));
	};
	// Clears the brush because drawPath would otherwise fill the area that the open path encloses.
	const auto curve = [](QPainter& p, const QPainterPath& path, const QColor& c) {
		p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
		p.setBrush(Qt::NoBrush);
		p.drawPath(path);
	};
	bool ok = true;
	// The &= does not short-circuit: after a failed icon the remaining ones are still drawn, and
	// the result stays false.
	ok &= draw(r + "spectrum_rgb.png", S, [](QPainter& p) {
		p.setPen(Qt::NoPen);
		// Plus adds the channels and clips them at 255. Where red and green overlap, (230, 40, 40)
		// and (40, 200, 40) give (255, 240, 80), a yellow; where all three overlap, each channel
		// sums to 310 and shows as white.
		p.setCompositionMode(QPainter::CompositionMode_Plus);
		p.setBrush(QColor(230, 40, 40));
		p.drawEllipse(QPointF(12, 12), 8, 8);
		p.setBrush(QColor(40, 200, 40));
		p.drawEllipse(QPointF(20, 12), 8, 8);
		p.setBrush(QColor(40, 70, 230));
		p.drawEllipse(QPointF(16, 20), 8, 8);
	});
	ok &= draw(r + "spectrum_blackbody.png", S, [&](QPainter& p) {
		axes(p);
		QPainterPath path(QPointF(5, 27));
		path.cubicTo(QPointF(10, 26), QPointF(12, 5), QPointF(16, 6));
		path.cubicTo(QPointF(20, 7), QPointF(23, 20), QPointF(28, 22));
		curve(p, path, QColor(230, 120, 30));
	});
	ok &= draw(r + "spectrum_uniform.png", S, [&](QPainter& p) {
		axes(p);
		QPainterPath path(QPointF(5, 14));
		path.lineTo(QPointF(28, 14));
		curve(p, path, QColor(120, 120, 220));
	});
	ok &= draw(r + "spectrum_peak.png", S, [&](QPainter& p) {
		axes(p);
		// y grows downwards, so the line runs low at 24 and the box from x 12 to 20 rises to 7.
		QPainterPath path(QPointF(5, 24));
		path.lineTo(QPointF(12, 24));
		path.lineTo(QPointF(12, 7));
		path.lineTo(QPointF(20, 7));
		path.lineTo(QPointF(20, 24));
		path.lineTo(QPointF(28, 24));
		curve(p, path, QColor(60, 170, 90));
	});
	ok &= draw(r + "spectrum_regtab.png", S, [&](QPainter& p) {
		axes(p);
		const QPointF points[] = { QPointF(6, 20), QPointF(11, 12), QPointF(16, 17), QPointF(21, 8), QPointF(26, 14) };
		QPainterPath path(points[0]);
		// The path already starts at the first point, so the first lineTo adds no length.
		for(const QPointF& q : points)
			path.lineTo(q);
		curve(p, path, QColor(180, 180, 190));
		// The dots come after the curve so that they lie on top of it, and they need their own pen
		// and brush because curve leaves a wide pen and no brush.
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(230, 60, 60));
		for(const QPointF& q : points)
			p.drawEllipse(q, 2.2, 2.2);
	});
	return ok;
}
