// make_icons: draws the plug-in's icons, the pictures its registrations name and the realtime
// preview's buttons, with the painter the GUI draws its own icons with, and writes them as
// 32 x 32 TIFF files with alpha into the given folder (the plug-in's res/), so that no picture
// file is kept in the sources.
//
// Usage: make_icons OUTPUT_DIRECTORY

#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMap.h"
#include "graphics/TIFFCodec.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace
{

// Side of the square canvas in pixels. The paint functions use literal coordinates from 0 to 32, y
// down, and nothing scales them, so another value here would crop the icons or leave an empty
// margin.
const int S = 32;

// Paints one icon on its own canvas and writes it to path. An ImFormatExcep is reported and
// becomes false, so the caller can go on with the other icons; other exceptions pass through.
bool draw(const std::string& path, const std::function<void(QPainter&)>& paint)
{
	QImage image(S, S, QImage::Format_ARGB32_Premultiplied);
	// A new QImage holds uninitialised pixels, so without this the unpainted parts would be noise.
	image.fill(Qt::transparent);
	{
		// The inner block ends the painter, and with it the painting, before the image is read
		// below.
		QPainter p(&image);
		p.setRenderHint(QPainter::Antialiasing);
		paint(p);
	}
	// TIFF alpha here is unassociated: the colours are stored as they show over nothing.
	const QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
	ImageMapUInt8 map(S, S, 4);
	for(int y = 0; y < S; ++y)
	{
		// RGBA8888 fixes the byte order as R, G, B, A on any machine, so the bytes go over one by
		// one. A half covered white pixel, 128 in all four bytes while premultiplied, arrives here
		// as 255, 255, 255, 128.
		const uchar* row = straight.constScanLine(y);
		for(int x = 0; x < S; ++x)
			for(int c = 0; c < 4; ++c)
				map.getPixel(x, y)[c] = row[4 * x + c];
	}
	try
	{
		TIFFCodec::write(map, path);
	}
	catch(ImFormatExcep& e)
	{
		std::fprintf(stderr, "make_icons: %s\n", e.what().c_str());
		return false;
	}
	return true;
}

void roundRect(QPainter& p, const QRectF& r, const QColor& fill)
{
	// The pen is centred on the edge, so the outline reaches 0.75 pixel outside r.
	p.setPen(QPen(fill.darker(160), 1.5));
	p.setBrush(fill);
	p.drawRoundedRect(r, 3, 3);
}

// Shades a disc as a ball lit from the upper left. The gradient starts a third of the radius up
// and left of the centre and ends after 1.2 radii, while the far rim is about 1.47 radii away, so
// the lower right edge keeps the darkest colour.
void sphere(QPainter& p, const QPointF& centre, double radius, const QColor& c)
{
	QRadialGradient g(centre - QPointF(radius / 3, radius / 3), radius * 1.2);
	g.setColorAt(0, c.lighter(170));
	g.setColorAt(1, c.darker(150));
	p.setPen(Qt::NoPen);
	p.setBrush(g);
	p.drawEllipse(centre, radius, radius);
}

void arrow(QPainter& p, const QPointF& from, const QPointF& to, const QColor& c)
{
	p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
	p.drawLine(from, to);
	// Unit direction of the shaft. The lower bound avoids a division by zero when both ends
	// coincide; the head then shrinks to a point.
	const QPointF d = (to - from) / std::max(1e-6, std::hypot((to - from).x(), (to - from).y()));
	const QPointF n(-d.y(), d.x());
	p.setBrush(c);
	// The tip goes 3 pixels beyond to. From (16, 2) to (16, 17) the tip is (16, 20) and the base
	// corners are (11, 12) and (21, 12).
	p.drawPolygon(QPolygonF({ to + d * 3, to - d * 5 + n * 5, to - d * 5 - n * 5 }));
}

void play(QPainter& p, const QColor& c)
{
	p.setPen(QPen(c.darker(160), 1.5));
	p.setBrush(c);
	p.drawPolygon(QPolygonF({ QPointF(9, 6), QPointF(26, 16), QPointF(9, 26) }));
}

// Here at is the top left of the whole drawing, not of the front face, which starts d lower. The
// drawing takes 1.35 times size each way: size 16 at (5, 9) reaches (26.6, 30.6).
void cube(QPainter& p, const QPointF& at, double size, const QColor& c)
{
	const double d = size * 0.35;
	p.setPen(QPen(c.darker(170), 1.2));
	p.setBrush(c);
	p.drawRect(QRectF(at.x(), at.y() + d, size, size));
	p.setBrush(c.lighter(130));
	p.drawPolygon(QPolygonF({ at + QPointF(0, d), at + QPointF(d, 0), at + QPointF(size + d, 0), at + QPointF(size, d) }));
	p.setBrush(c.darker(120));
	p.drawPolygon(QPolygonF({ at + QPointF(size, d), at + QPointF(size + d, 0), at + QPointF(size + d, size), at + QPointF(size, size + d) }));
}

struct Icon
{
	const char* file;
	std::function<void(QPainter&)> paint;
};

// At namespace scope, so the icon lambdas can use them without a capture.
const QColor green(60, 180, 80), amber(230, 170, 40), red(200, 60, 60), blue(70, 110, 190), gold(220, 180, 60), grey(120, 120, 130);

} // namespace

int main(int argc, char** argv)
{
	if(argc != 2)
	{
		std::fprintf(stderr, "usage: make_icons OUTPUT_DIRECTORY\n");
		return 2;
	}
	const std::string dir = argv[1];
	const Icon icons[] = {
		{ "LightTag.tif", [](QPainter& p) { // a bulb
			sphere(p, QPointF(16, 13), 10, QColor(250, 220, 80));
			roundRect(p, QRectF(11, 23, 10, 6), grey);
		} },
		{ "ExitPortal.tif", [](QPainter& p) { // a window with light coming in
			roundRect(p, QRectF(4, 4, 16, 16), QColor(170, 210, 250));
			p.setPen(QPen(QColor(250, 210, 60), 2.5, Qt::SolidLine, Qt::RoundCap));
			for(int i = 0; i < 3; ++i)
				p.drawLine(QPointF(14 + 5 * i, 18), QPointF(20 + 5 * i, 28));
		} },
		{ "CameraTag.tif", [](QPainter& p) { // a camera
			roundRect(p, QRectF(3, 10, 20, 14), grey);
			p.setPen(QPen(grey.darker(160), 1.5));
			p.setBrush(grey);
			p.drawPolygon(QPolygonF({ QPointF(23, 14), QPointF(29, 10), QPointF(29, 24), QPointF(23, 20) }));
			sphere(p, QPointF(13, 17), 4.5, blue);
		} },
		{ "subdivtag.tif", [](QPainter& p) { // a subdivided square
			roundRect(p, QRectF(4, 4, 24, 24), QColor(120, 180, 220));
			p.setPen(QPen(QColor(30, 60, 100), 1.2));
			for(int i = 1; i < 4; ++i)
			{
				p.drawLine(QPointF(4 + 6 * i, 4), QPointF(4 + 6 * i, 28));
				p.drawLine(QPointF(4, 4 + 6 * i), QPointF(28, 4 + 6 * i));
			}
		} },
		{ "animationtag.tif", [](QPainter& p) { // stacked layers
			// Back to front: the layer at (12, 4) comes first and the one at (4, 12) ends on top.
			for(int i = 2; i >= 0; --i)
				roundRect(p, QRectF(4 + 4 * i, 12 - 4 * i, 18, 14), QColor::fromHsv(30 + 90 * i, 150, 230));
		} },
		{ "bakeuv.tif", [](QPainter& p) { // a sphere baked onto a checked square
			for(int y = 0; y < 4; ++y)
				for(int x = 0; x < 4; ++x)
				{
					p.setPen(Qt::NoPen);
					p.setBrush((x + y) % 2 ? QColor(60, 60, 60) : QColor(230, 230, 230));
					p.drawRect(QRectF(12 + 4.5 * x, 12 + 4.5 * y, 4.5, 4.5));
				}
			sphere(p, QPointF(10, 10), 7, QColor(200, 80, 60));
		} },
		{ "about.tif", [](QPainter& p) { // i in a circle
			p.setPen(Qt::NoPen);
			p.setBrush(blue);
			p.drawEllipse(QPointF(16, 16), 13, 13);
			p.setBrush(Qt::white);
			p.drawEllipse(QPointF(16, 9.5), 2.3, 2.3);
			p.drawRoundedRect(QRectF(14, 14, 4, 11), 1.5, 1.5);
		} },
		{ "ConvertMats.tif", [](QPainter& p) { // one material into another
			sphere(p, QPointF(8, 9), 6, grey);
			sphere(p, QPointF(23, 23), 7, QColor(200, 80, 60));
			// Drawn last because its tip, near (19, 21), lies on the second sphere.
			arrow(p, QPointF(12, 14), QPointF(17, 19), green);
		} },
		{ "import.tif", [](QPainter& p) { // into a folder
			roundRect(p, QRectF(3, 14, 26, 15), QColor(230, 190, 80));
			arrow(p, QPointF(16, 2), QPointF(16, 17), blue);
		} },
		{ "export.tif", [](QPainter& p) { play(p, green); } },
		{ "instance.tif", [](QPainter& p) { // a cube and its copy
			cube(p, QPointF(3, 12), 12, QColor(150, 190, 230));
			cube(p, QPointF(15, 4), 12, QColor(150, 190, 230));
		} },
		{ "materialhelper.tif", [](QPainter& p) { // a new material
			sphere(p, QPointF(14, 14), 11, QColor(200, 80, 60));
			// The default square cap adds 1.75 pixels to each end, so the plus sign spans 16.25 to
			// 31.75, just inside the canvas.
			p.setPen(QPen(green, 3.5));
			p.drawLine(QPointF(24, 18), QPointF(24, 30));
			p.drawLine(QPointF(18, 24), QPointF(30, 24));
		} },
		{ "resume.tif", [](QPainter& p) { play(p, green); } },
		{ "pause.tif", [](QPainter& p) {
			roundRect(p, QRectF(8, 6, 6, 20), amber);
			roundRect(p, QRectF(18, 6, 6, 20), amber);
		} },
		{ "stop.tif", [](QPainter& p) { roundRect(p, QRectF(7, 7, 18, 18), red); } },
		{ "imageupdate.tif", [](QPainter& p) { // a picture with a turning arrow
			roundRect(p, QRectF(3, 3, 20, 16), QColor(170, 210, 250));
			p.setPen(QPen(green, 3, Qt::SolidLine, Qt::RoundCap));
			p.setBrush(Qt::NoBrush);
			// Angles are in sixteenths of a degree, counterclockwise from three o'clock. The arc
			// runs from the top round the left to the right side, leaving the upper right quarter
			// open for the arrowhead.
			p.drawArc(QRectF(14, 14, 14, 14), 90 * 16, 270 * 16);
			p.setBrush(green);
			p.setPen(Qt::NoPen);
			p.drawPolygon(QPolygonF({ QPointF(21, 10), QPointF(26, 14), QPointF(21, 18) }));
		} },
		{ "tonemapping.tif", [](QPainter& p) { // a response curve over a dark-to-light ramp
			QLinearGradient g(0, 0, 32, 0);
			g.setColorAt(0, Qt::black);
			g.setColorAt(1, Qt::white);
			p.setPen(QPen(grey.darker(160), 1.2));
			// A gradient brush can't go through roundRect, which takes a plain colour.
			p.setBrush(g);
			p.drawRoundedRect(QRectF(3, 3, 26, 26), 3, 3);
			QPainterPath curve;
			curve.moveTo(5, 27);
			curve.cubicTo(QPointF(14, 27), QPointF(14, 5), QPointF(27, 5));
			p.setPen(QPen(gold, 2.5));
			// drawPath also fills, so the gradient brush must be cleared or it would paint the
			// area under the curve.
			p.setBrush(Qt::NoBrush);
			p.drawPath(curve);
		} },
		{ "realtimepreview.tif", [](QPainter& p) { // a screen that plays
			roundRect(p, QRectF(2, 4, 28, 20), QColor(50, 60, 80));
			p.setPen(Qt::NoPen);
			p.setBrush(green);
			p.drawPolygon(QPolygonF({ QPointF(12, 8), QPointF(22, 14), QPointF(12, 20) }));
			roundRect(p, QRectF(10, 25, 12, 4), grey);
		} },
		{ "sectionplane.tif", [](QPainter& p) { // a cube cut by a plane
			cube(p, QPointF(5, 9), 16, QColor(150, 190, 230));
			p.setPen(QPen(red.darker(140), 1.2));
			// Partly transparent, so the cube painted before it shows through the plane.
			p.setBrush(QColor(230, 80, 80, 170));
			p.drawPolygon(QPolygonF({ QPointF(2, 14), QPointF(10, 6), QPointF(30, 6), QPointF(22, 14) }));
		} },
	};
	bool ok = true;
	// draw stands before ok in the condition, so a failed icon doesn't stop the later ones from
	// being written; one failure still makes the exit code 1.
	for(const Icon& icon : icons)
		ok = draw(dir + "/" + icon.file, icon.paint) && ok;
	return ok ? 0 : 1;
}
