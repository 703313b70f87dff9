// Draws the GUI's icons and logo into the given folder (resources/*.png and the themes' own
// resources/<theme>/*.png), so that no picture file is kept in the sources.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include "spectrum_icons.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace
{

const int S = 32;

bool draw(const QString& path, int width, int height, const std::function<void(QPainter&)>& paint)
{
	QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
	image.fill(Qt::transparent);
	{
		QPainter p(&image);
		p.setRenderHint(QPainter::Antialiasing);
		paint(p);
	}
	if(!image.save(path, "PNG"))
	{
		std::fprintf(stderr, "make_icons: cannot write %s\n", path.toLocal8Bit().constData());
		return false;
	}
	return true;
}

bool draw(const QString& path, int size, const std::function<void(QPainter&)>& paint)
{
	return draw(path, size, size, paint);
}

// The word "VELTRA" in strokes, each letter in a 44 x 80 box, 56 apart, from the painter's origin.
void drawName(QPainter& p, const QColor& colour)
{
	QPainterPath path;
	const auto letter = [&](int i, const std::function<void(QPainterPath&)>& strokes) {
		QPainterPath l;
		strokes(l);
		path.addPath(l.translated(56.0 * i, 0));
	};
	letter(0, [](QPainterPath& l) { // V
		l.moveTo(0, 0);
		l.lineTo(22, 80);
		l.lineTo(44, 0);
	});
	letter(1, [](QPainterPath& l) { // E
		l.moveTo(42, 0);
		l.lineTo(0, 0);
		l.lineTo(0, 80);
		l.lineTo(42, 80);
		l.moveTo(0, 40);
		l.lineTo(34, 40);
	});
	letter(2, [](QPainterPath& l) { // L
		l.moveTo(0, 0);
		l.lineTo(0, 80);
		l.lineTo(42, 80);
	});
	letter(3, [](QPainterPath& l) { // T
		l.moveTo(0, 0);
		l.lineTo(44, 0);
		l.moveTo(22, 0);
		l.lineTo(22, 80);
	});
	letter(4, [](QPainterPath& l) { // R
		l.moveTo(0, 80);
		l.lineTo(0, 0);
		l.lineTo(24, 0);
		l.cubicTo(QPointF(46, 0), QPointF(46, 44), QPointF(24, 44));
		l.lineTo(0, 44);
		l.moveTo(20, 44);
		l.lineTo(44, 80);
	});
	letter(5, [](QPainterPath& l) { // A
		l.moveTo(0, 80);
		l.lineTo(22, 0);
		l.lineTo(44, 80);
		l.moveTo(9, 52);
		l.lineTo(35, 52);
	});
	p.setPen(QPen(colour, 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
	p.setBrush(Qt::NoBrush);
	p.drawPath(path);
}

void roundRect(QPainter& p, const QRectF& r, const QColor& fill)
{
	p.setPen(QPen(fill.darker(160), 1.5));
	p.setBrush(fill);
	p.drawRoundedRect(r, 3, 3);
}

void triangle(QPainter& p, const QColor& c)
{
	p.setPen(QPen(c.darker(160), 1.5));
	p.setBrush(c);
	p.drawPolygon(QPolygonF({ QPointF(9, 6), QPointF(26, 16), QPointF(9, 26) }));
}

void crosshair(QPainter& p, const QColor& c)
{
	p.setPen(QPen(c, 2.5));
	p.setBrush(Qt::NoBrush);
	p.drawEllipse(QPointF(16, 16), 9, 9);
	p.drawLine(QPointF(16, 2), QPointF(16, 10));
	p.drawLine(QPointF(16, 22), QPointF(16, 30));
	p.drawLine(QPointF(2, 16), QPointF(10, 16));
	p.drawLine(QPointF(22, 16), QPointF(30, 16));
}

void sphere(QPainter& p, const QColor& c)
{
	QRadialGradient g(QPointF(12, 12), 14);
	g.setColorAt(0, c.lighter(170));
	g.setColorAt(1, c.darker(150));
	p.setPen(Qt::NoPen);
	p.setBrush(g);
	p.drawEllipse(QPointF(16, 16), 12, 12);
}

void plus(QPainter& p, const QColor& c = QColor(40, 160, 60))
{
	p.setPen(QPen(c, 3));
	p.drawLine(QPointF(24, 18), QPointF(24, 30));
	p.drawLine(QPointF(18, 24), QPointF(30, 24));
}

// The add buttons of the node link field, one set per theme.
bool drawAddIcons(const QString& theme_dir, const QColor& plus_colour)
{
	bool ok = true;
	ok &= draw(theme_dir + "new_mat.png", S, [&](QPainter& p) {
		sphere(p, QColor(200, 80, 60));
		plus(p, plus_colour);
	});
	ok &= draw(theme_dir + "new_med.png", S, [&](QPainter& p) {
		sphere(p, QColor(120, 170, 220));
		plus(p, plus_colour);
	});
	ok &= draw(theme_dir + "add_icon.png", S, [&](QPainter& p) {
		p.setPen(QPen(plus_colour, 5, Qt::SolidLine, Qt::RoundCap));
		p.drawLine(QPointF(16, 5), QPointF(16, 27));
		p.drawLine(QPointF(5, 16), QPointF(27, 16));
	});
	return ok;
}

// The tool-bar icons of one theme, with every colour passed through ink.
bool drawThemeIcons(const QString& d, const std::function<QColor(const QColor&)>& ink)
{
	bool ok = true;
	ok &= draw(d + "open.png", S, [&](QPainter& p) {
		roundRect(p, QRectF(3, 9, 26, 18), ink(QColor(230, 190, 80)));
		roundRect(p, QRectF(3, 6, 11, 6), ink(QColor(230, 190, 80)));
	});
	ok &= draw(d + "close.png", S, [&](QPainter& p) {
		p.setPen(QPen(ink(QColor(190, 50, 50)), 4, Qt::SolidLine, Qt::RoundCap));
		p.drawLine(QPointF(8, 8), QPointF(24, 24));
		p.drawLine(QPointF(24, 8), QPointF(8, 24));
	});
	ok &= draw(d + "render.png", S, [&](QPainter& p) { triangle(p, ink(QColor(60, 180, 80))); });
	ok &= draw(d + "pause.png", S, [&](QPainter& p) {
		roundRect(p, QRectF(8, 6, 6, 20), ink(QColor(230, 170, 40)));
		roundRect(p, QRectF(18, 6, 6, 20), ink(QColor(230, 170, 40)));
	});
	ok &= draw(d + "stop.png", S, [&](QPainter& p) { roundRect(p, QRectF(7, 7, 18, 18), ink(QColor(200, 60, 60))); });
	ok &= draw(d + "save.png", S, [&](QPainter& p) {
		roundRect(p, QRectF(5, 5, 22, 22), ink(QColor(70, 110, 190)));
		roundRect(p, QRectF(10, 5, 12, 8), ink(QColor(230, 230, 235)));
		roundRect(p, QRectF(9, 17, 14, 10), ink(QColor(230, 230, 235)));
	});
	ok &= draw(d + "options.png", S, [&](QPainter& p) {
		p.setPen(QPen(ink(QColor(120, 120, 130)), 5, Qt::SolidLine, Qt::RoundCap));
		for(int i = 0; i < 4; ++i)
		{
			p.save();
			p.translate(16, 16);
			p.rotate(45.0 * i);
			p.drawLine(QPointF(-12, 0), QPointF(12, 0));
			p.restore();
		}
		p.setPen(Qt::NoPen);
		p.setBrush(ink(QColor(120, 120, 130)));
		p.drawEllipse(QPointF(16, 16), 8, 8);
		p.setBrush(ink(QColor(240, 240, 240)));
		p.drawEllipse(QPointF(16, 16), 3.5, 3.5);
	});
	ok &= draw(d + "network.png", S, [&](QPainter& p) {
		p.setPen(QPen(ink(QColor(90, 90, 100)), 2));
		p.drawLine(QPointF(16, 9), QPointF(7, 23));
		p.drawLine(QPointF(16, 9), QPointF(25, 23));
		p.drawLine(QPointF(7, 23), QPointF(25, 23));
		for(const QPointF c : { QPointF(16, 8), QPointF(7, 24), QPointF(25, 24) })
			roundRect(p, QRectF(c.x() - 5, c.y() - 4, 10, 8), ink(QColor(80, 150, 210)));
	});
	ok &= draw(d + "pick_mat.png", S, [&](QPainter& p) { crosshair(p, ink(QColor(200, 90, 40))); });
	ok &= draw(d + "pick_obj.png", S, [&](QPainter& p) { crosshair(p, ink(QColor(60, 120, 200))); });
	ok &= draw(d + "local_material_database.png", S, [&](QPainter& p) {
		for(int i = 0; i < 3; ++i)
			roundRect(p, QRectF(6, 6 + 7 * i, 20, 6), ink(QColor(150, 110, 70)));
	});
	ok &= draw(d + "material_database.png", S, [&](QPainter& p) {
		sphere(p, ink(QColor(80, 160, 120)));
		p.setPen(QPen(ink(QColor(255, 255, 255, 160)), 1.2));
		p.setBrush(Qt::NoBrush);
		p.drawEllipse(QPointF(16, 16), 6, 12);
		p.drawLine(QPointF(4, 16), QPointF(28, 16));
	});
	ok &= draw(d + "upload_mat.png", S, [&](QPainter& p) {
		sphere(p, ink(QColor(200, 80, 60)));
		p.setPen(QPen(ink(QColor(40, 160, 60)), 3, Qt::SolidLine, Qt::RoundCap));
		p.drawLine(QPointF(25, 30), QPointF(25, 17));
		p.drawLine(QPointF(25, 17), QPointF(20, 22));
		p.drawLine(QPointF(25, 17), QPointF(30, 22));
	});
	ok &= draw(d + "assign_material.png", S, [&](QPainter& p) {
		roundRect(p, QRectF(5, 4, 20, 9), ink(QColor(200, 80, 60)));
		p.setPen(QPen(ink(QColor(110, 80, 50)), 4, Qt::SolidLine, Qt::RoundCap));
		p.drawLine(QPointF(15, 13), QPointF(15, 28));
	});
	ok &= draw(d + "region.png", S, [&](QPainter& p) {
		p.setPen(QPen(ink(QColor(60, 120, 200)), 2, Qt::DashLine));
		p.setBrush(ink(QColor(60, 120, 200, 50)));
		p.drawRect(QRectF(6, 8, 20, 16));
	});
	// Pick Info: a crosshair over one pixel.
	ok &= draw(d + "pick_pixel.png", S, [&](QPainter& p) {
		crosshair(p, ink(QColor(90, 150, 90)));
		p.setPen(Qt::NoPen);
		p.setBrush(ink(QColor(90, 150, 90)));
		p.drawRect(QRectF(14, 14, 4, 4));
	});
	// The attribute panel's Back and Forward buttons (shown at 14 pixels): an arrow each way.
	for(const bool left : { true, false })
		for(const bool disabled : { false, true })
		{
			const QColor arrow = disabled ? ink(QColor(110, 110, 120, 90)) : ink(QColor(110, 110, 120));
			const QString name = QString(left ? "history_arrow_left" : "history_arrow_right") + (disabled ? "_disabled.png" : ".png");
			ok &= draw(d + name, S, [&](QPainter& p) {
				if(left)
				{
					p.translate(S, 0);
					p.scale(-1, 1);
				}
				p.setPen(QPen(arrow, 4, Qt::SolidLine, Qt::RoundCap));
				p.drawLine(QPointF(6, 16), QPointF(20, 16));
				p.setPen(Qt::NoPen);
				p.setBrush(arrow);
				p.drawPolygon(QPolygonF({ QPointF(17, 6), QPointF(28, 16), QPointF(17, 26) }));
			});
		}
	return ok;
}

// The dark theme's colouring: greys turn light, so that they stand out on a dark tool bar;
// colours brighten a little.
QColor darkInk(const QColor& c)
{
	if(c.hslSaturation() < 40)
		return QColor::fromHsl(c.hslHue(), c.hslSaturation(), std::min(255, 300 - c.lightness()), c.alpha());
	return c.lighter(125);
}

} // namespace

int main(int argc, char** argv)
{
	if(argc != 2)
	{
		std::fprintf(stderr, "usage: make_icons <output folder>\n");
		return 2;
	}
	const QString dir = QString::fromLocal8Bit(argv[1]);
	QDir().mkpath(dir + "/resources/default");
	const QString d = dir + "/resources/default/";
	bool ok = true;

	// A circular arrow; lighter on the dark theme (the render view's "Updating Image..." notice).
	const auto update_icon = [](const QColor& colour) {
		return [colour](QPainter& p) {
			p.setPen(QPen(colour, 3.5, Qt::SolidLine, Qt::RoundCap));
			p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 280 * 16);
			p.setBrush(colour);
			p.drawPolygon(QPolygonF({ QPointF(20, 2), QPointF(27, 8), QPointF(19, 11) }));
		};
	};
	ok &= draw(d + "update.png", S, update_icon(QColor(60, 140, 200)));
	ok &= drawAddIcons(d, QColor(40, 160, 60));
	ok &= drawThemeIcons(d, [](const QColor& c) { return c; });

	// The view's movement buttons (shown at 12 pixels): a circling arrow, four arrows, a dolly's
	// arrow into the picture and out of it.
	const QString m = dir + "/resources/";
	const QColor movement_grey(110, 110, 120);
	ok &= draw(m + "rotate.png", S, [&](QPainter& p) {
		p.setPen(QPen(movement_grey, 3.5, Qt::SolidLine, Qt::RoundCap));
		p.drawArc(QRectF(5, 5, 22, 22), 100 * 16, 290 * 16);
		p.setPen(Qt::NoPen);
		p.setBrush(movement_grey);
		p.drawPolygon(QPolygonF({ QPointF(9, 1), QPointF(17, 6), QPointF(9, 11) }));
	});
	ok &= draw(m + "pan.png", S, [&](QPainter& p) {
		p.setPen(QPen(movement_grey, 3, Qt::SolidLine, Qt::RoundCap));
		p.drawLine(QPointF(16, 6), QPointF(16, 26));
		p.drawLine(QPointF(6, 16), QPointF(26, 16));
		p.setPen(Qt::NoPen);
		p.setBrush(movement_grey);
		for(int i = 0; i < 4; ++i)
		{
			p.save();
			p.translate(16, 16);
			p.rotate(90.0 * i);
			p.drawPolygon(QPolygonF({ QPointF(-6, -9), QPointF(6, -9), QPointF(0, -15) }));
			p.restore();
		}
	});
	ok &= draw(m + "zoom.png", S, [&](QPainter& p) {
		p.setPen(QPen(movement_grey, 3, Qt::SolidLine, Qt::RoundCap));
		p.drawLine(QPointF(16, 8), QPointF(16, 24));
		p.setPen(Qt::NoPen);
		p.setBrush(movement_grey);
		p.drawPolygon(QPolygonF({ QPointF(8, 10), QPointF(24, 10), QPointF(16, 1) }));
		p.drawPolygon(QPolygonF({ QPointF(8, 22), QPointF(24, 22), QPointF(16, 31) }));
	});

	// The scene-graph panel's buttons and search box, shared by every theme.
	const QString r = dir + "/resources/";
	ok &= draw(r + "arrow-down.png", 16, [](QPainter& p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(120, 120, 130));
		p.drawPolygon(QPolygonF({ QPointF(2, 5), QPointF(14, 5), QPointF(8, 12) }));
	});
	ok &= draw(r + "arrow-up.png", 16, [](QPainter& p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(120, 120, 130));
		p.drawPolygon(QPolygonF({ QPointF(2, 11), QPointF(14, 11), QPointF(8, 4) }));
	});
	// The render queue's status icons and its current-item marker.
	ok &= draw(r + "rendering.png", S, [](QPainter& p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(60, 170, 80));
		p.drawPolygon(QPolygonF({ QPointF(9, 5), QPointF(27, 16), QPointF(9, 27) }));
	});
	ok &= draw(r + "paused.png", S, [](QPainter& p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(220, 160, 40));
		p.drawRect(QRectF(8, 6, 6, 20));
		p.drawRect(QRectF(18, 6, 6, 20));
	});
	ok &= draw(r + "stopped.png", S, [](QPainter& p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(120, 120, 130));
		p.drawRect(QRectF(7, 7, 18, 18));
	});
	ok &= draw(r + "success.png", S, [](QPainter& p) {
		p.setPen(QPen(QColor(50, 170, 70), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
		p.drawPolyline(QPolygonF({ QPointF(6, 17), QPointF(13, 24), QPointF(26, 8) }));
	});
	ok &= draw(r + "failure.png", S, [](QPainter& p) {
		p.setPen(QPen(QColor(210, 50, 50), 5, Qt::SolidLine, Qt::RoundCap));
		p.drawLine(QPointF(8, 8), QPointF(24, 24));
		p.drawLine(QPointF(24, 8), QPointF(8, 24));
	});
	ok &= draw(r + "queue-current.png", S, [](QPainter& p) {
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(60, 120, 200));
		p.drawEllipse(QPointF(16, 16), 8, 8);
	});
	ok &= draw(r + "filter_material.png", S, [](QPainter& p) { sphere(p, QColor(200, 80, 60)); });
	ok &= draw(r + "filter_medium.png", S, [](QPainter& p) {
		// A drop of a clear medium.
		QPainterPath drop;
		drop.moveTo(16, 3);
		drop.cubicTo(QPointF(22, 12), QPointF(27, 17), QPointF(27, 21));
		drop.arcTo(QRectF(5, 10, 22, 22), 0, -180);
		drop.cubicTo(QPointF(5, 17), QPointF(10, 12), QPointF(16, 3));
		p.setPen(QPen(QColor(60, 120, 190), 1.5));
		p.setBrush(QColor(120, 180, 235, 170));
		p.drawPath(drop);
	});
	ok &= draw(r + "filter_geometry.png", S, [](QPainter& p) {
		// A cube seen from above one corner.
		const QPointF top(16, 4), left(5, 10), right(27, 10), mid(16, 16), bottom(16, 29), bottom_left(5, 23), bottom_right(27, 23);
		p.setPen(QPen(QColor(70, 80, 110), 1.5));
		p.setBrush(QColor(150, 170, 210));
		p.drawPolygon(QPolygonF({ top, right, mid, left }));
		p.setBrush(QColor(110, 130, 180));
		p.drawPolygon(QPolygonF({ left, mid, bottom, bottom_left }));
		p.setBrush(QColor(80, 100, 150));
		p.drawPolygon(QPolygonF({ mid, right, bottom_right, bottom }));
	});
	ok &= draw(r + "magnifier.png", S, [](QPainter& p) {
		p.setPen(QPen(QColor(110, 110, 120), 3.5, Qt::SolidLine, Qt::RoundCap));
		p.setBrush(QColor(200, 220, 240, 90));
		p.drawEllipse(QPointF(13, 13), 8, 8);
		p.setPen(QPen(QColor(110, 110, 120), 5, Qt::SolidLine, Qt::RoundCap));
		p.drawLine(QPointF(19.5, 19.5), QPointF(27, 27));
	});
	ok &= draw(r + "paint_bucket.png", S, [](QPainter& p) {
		// A tipped bucket pouring paint; the cursor's hot spot (8, 21) is the drop's tip.
		p.setPen(QPen(QColor(60, 60, 70), 1.5));
		p.setBrush(QColor(200, 200, 210));
		p.drawPolygon(QPolygonF({ QPointF(12, 6), QPointF(27, 14), QPointF(21, 26), QPointF(7, 16) }));
		p.setPen(Qt::NoPen);
		p.setBrush(QColor(40, 110, 220));
		QPainterPath drop;
		drop.moveTo(9, 10);
		drop.cubicTo(QPointF(4, 13), QPointF(6, 18), QPointF(8, 21));
		drop.cubicTo(QPointF(10, 18), QPointF(11, 13), QPointF(9, 10));
		p.drawPath(drop);
	});
	ok &= draw(r + "close_x_icon.png", S, [](QPainter& p) {
		p.setPen(QPen(QColor(120, 120, 130), 4, Qt::SolidLine, Qt::RoundCap));
		p.drawLine(QPointF(9, 9), QPointF(23, 23));
		p.drawLine(QPointF(23, 9), QPointF(9, 23));
	});
	ok &= draw(r + "shader_20x20.png", 20, [](QPainter& p) {
		// A channel driven by a shader: a shaded ball on a dark tile.
		p.fillRect(QRectF(0, 0, 20, 20), QColor(50, 55, 70));
		QRadialGradient g(QPointF(7, 7), 11);
		g.setColorAt(0, QColor(255, 230, 160));
		g.setColorAt(1, QColor(200, 90, 30));
		p.setPen(Qt::NoPen);
		p.setBrush(g);
		p.drawEllipse(QRectF(2, 2, 16, 16));
	});
	ok &= draw(r + "checkerboard.png", S, [](QPainter& p) {
		// Stands in for a texture whose image cannot be shown.
		for(int y = 0; y < 4; ++y)
			for(int x = 0; x < 4; ++x)
				p.fillRect(QRectF(x * 8, y * 8, 8, 8), (x + y) % 2 ? QColor(153, 153, 153) : QColor(255, 255, 255));
	});

	// Diagonal stripes that tile seamlessly, shown behind a list that filters left empty.
	const auto stripes = [](const QColor& background, const QColor& stripe) {
		return [=](QPainter& p) {
			p.fillRect(QRectF(0, 0, 16, 16), background);
			p.setPen(QPen(stripe, 3));
			for(int c = -16; c <= 16; c += 8)
				p.drawLine(QPointF(c - 8, 24), QPointF(c + 24, -8));
		};
	};
	QDir().mkpath(r + "dark");
	ok &= drawAddIcons(r + "dark/", QColor(110, 220, 130));
	ok &= draw(r + "dark/update.png", S, update_icon(QColor(130, 190, 240)));
	ok &= drawThemeIcons(r + "dark/", darkInk);
	ok &= draw(r + "link.png", S, [](QPainter& p) {
		// Two chain links.
		p.setPen(QPen(QColor(110, 110, 120), 3.5));
		p.setBrush(Qt::NoBrush);
		p.save();
		p.translate(16, 16);
		p.rotate(-45);
		p.drawRoundedRect(QRectF(-14, -5, 16, 10), 5, 5);
		p.drawRoundedRect(QRectF(-2, -5, 16, 10), 5, 5);
		p.restore();
	});
	ok &= draw(r + "default/link_stripes.png", 16, stripes(QColor(236, 236, 236), QColor(214, 214, 214)));
	ok &= draw(r + "dark/link_stripes.png", 16, stripes(QColor(45, 45, 45), QColor(60, 60, 60)));

	ok &= drawSpectrumIcons(r, static_cast<bool (*)(const QString&, int, const std::function<void(QPainter&)>&)>(draw));

	// The logo: a lens-like disc with a bright "V" of light through it.
	const auto logo = [](QPainter& p, int size) {
		const double s = size / 256.0;
		p.scale(s, s);
		QRadialGradient g(QPointF(100, 90), 150);
		g.setColorAt(0, QColor(90, 170, 255));
		g.setColorAt(1, QColor(20, 40, 110));
		p.setPen(Qt::NoPen);
		p.setBrush(g);
		p.drawEllipse(QPointF(128, 128), 120, 120);
		QLinearGradient v(QPointF(60, 60), QPointF(196, 200));
		v.setColorAt(0, QColor(255, 250, 220));
		v.setColorAt(1, QColor(255, 190, 80));
		p.setBrush(v);
		p.drawPolygon(QPolygonF({ QPointF(62, 66), QPointF(98, 66), QPointF(128, 160), QPointF(158, 66), QPointF(194, 66), QPointF(142, 200),
			QPointF(114, 200) }));
	};
	ok &= draw(dir + "/resources/veltra_renderer_logo.png", 256, [&](QPainter& p) { logo(p, 256); });
	ok &= draw(dir + "/resources/VeltraLogo.png", 64, [&](QPainter& p) { logo(p, 64); });

	// The about box's logos: the disc and the name, light lettering for the dark theme and dark
	// lettering for light backgrounds.
	const auto logoWithName = [&](const QColor& lettering) {
		return [=](QPainter& p) {
			p.save();
			p.translate(10, 10);
			logo(p, 120);
			p.restore();
			p.translate(160, 30);
			drawName(p, lettering);
		};
	};
	ok &= draw(dir + "/resources/veltra.png", 500, 140, logoWithName(QColor(235, 235, 240)));
	ok &= draw(dir + "/resources/Veltra_500_light_background.png", 500, 140, logoWithName(QColor(40, 45, 60)));
	return ok ? 0 : 1;
}
