/*
 * Shows a tabulated spectrum as an editable curve and keeps a fixed set of scene items in step
 * with it. setSpectrum builds the items once; the update methods then refill or move them, while
 * the grid is painted in drawBackground. Scene y grows downwards from the plot's lower-left
 * corner, so positive values are drawn at negative y. Mouse events are turned into a sample index,
 * write into the shared spectrum object and redraw the curve. maximum sets the scale through
 * top(), so it has to be refreshed before a layout or redraw that is meant to use it.
 */
#include "qt/controls/RegularSpectrumGraphicsView.h"

#include "render/spectral/CIEColourMatching1964.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPixmap>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace RegularSpectrumValues
{

size_t count(const Veltra::RegularSpectrum& spectrum)
{
	return std::max<size_t>(2, spectrum.values.size());
}

double value(const Veltra::RegularSpectrum& spectrum, size_t i)
{
	const size_t n = spectrum.values.size();
	// The empty case comes first because n - 1 would wrap round for an unsigned 0. With one value
	// of 7, indices 0 and 1 both read 7.
	return n == 0 ? 0.0 : spectrum.values[std::min(i, n - 1)];
}

void makeAtLeastTwo(Veltra::RegularSpectrum& spectrum)
{
	// value() is evaluated before resize changes the vector, so {3} becomes {3, 3} and an empty
	// table becomes {0, 0}.
	if(spectrum.values.size() < 2)
		spectrum.values.resize(2, value(spectrum, 0));
}

std::vector<float> sample(const Veltra::Spectrum& spectrum, float start_nm, float end_nm, int n)
{
	SpectrumRef render_spectrum;
	// The type test comes before the static_cast, which is valid only for that type. The argument
	// is const, so a short table is padded in a clone.
	if(spectrum.getType() == Veltra::Spectrum::RegularSpectrumType && static_cast<const Veltra::RegularSpectrum&>(spectrum).values.size() < 2)
	{
		Reference<Veltra::RegularSpectrum> two = spectrum.clone().downcast<Veltra::RegularSpectrum>();
		makeAtLeastTwo(*two);
		render_spectrum = convertSpectrum(*two);
	}
	else
		render_spectrum = convertSpectrum(spectrum);
	return SpectrumGraph(*render_spectrum, start_nm, end_nm, n).values;
}

} // namespace RegularSpectrumValues


namespace
{

// Where the hover marker waits while the pointer is off the plot.
const QRectF hidden_marker_rect(-400, 0, 10, 10);

} // namespace


// The null pointers matter: resize, paint and leave events can arrive before setSpectrum, and the
// handlers test for them. With maximum at minus infinity, top() gives 1.
RegularSpectrumGraphicsView::RegularSpectrumGraphicsView(QWidget* parent)
:	QGraphicsView(parent),
	viewWidth(0),
	viewHeight(0),
	plotWidth(0),
	plotHeight(0),
	maximum(-std::numeric_limits<double>::infinity()),
	curve(nullptr),
	sampleDots(nullptr),
	wavelengthAxis(nullptr),
	valueAxis(nullptr),
	maxLabel(nullptr),
	startLabel(nullptr),
	endLabel(nullptr),
	axisTitle(nullptr),
	colourBand(nullptr),
	hoverMarker(nullptr),
	graph_scene(nullptr),
	grid_pen(QColor(55, 55, 55), 1),
	limit_pen(QColor(230, 60, 60), 1)
{}


void RegularSpectrumGraphicsView::setSpectrum(Reference<Veltra::RegularSpectrum> new_spectrum)
{
	spectrum = new_spectrum;
	setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
	// The grid does not depend on the sample values, so its cached picture stays valid while a
	// drag redraws the curve. updateLayout invalidates it when the geometry changes.
	setCacheMode(QGraphicsView::CacheBackground);

	// graph_scene doubles as the mark that the items exist. Later calls reuse them, so the item
	// pointers stay the same for the life of the view.
	if(!graph_scene)
	{
		graph_scene = new QGraphicsScene(0, 0, 1, 1, this);
		curve = graph_scene->addPath(QPainterPath(), QPen(QColor(180, 180, 180), 1.5));
		sampleDots = graph_scene->addPath(QPainterPath(), QPen(QColor(230, 60, 60), 3));
		wavelengthAxis = graph_scene->addRect(QRectF(), Qt::NoPen, QColor(140, 140, 140));
		// The curve, dots and labels stay at the default z of 0, the axes lie behind them at -1
		// and the hover marker behind both at -2.
		wavelengthAxis->setZValue(-1);
		valueAxis = graph_scene->addRect(QRectF(), Qt::NoPen, QColor(140, 140, 140));
		valueAxis->setZValue(-1);
		for(QGraphicsTextItem** label : { &maxLabel, &startLabel, &endLabel, &axisTitle })
		{
			*label = graph_scene->addText(QString());
			(*label)->setDefaultTextColor(QColor(180, 180, 180));
		}
		colourBand = graph_scene->addPixmap(QPixmap());
		hoverMarker = graph_scene->addEllipse(hidden_marker_rect, QPen(QColor(140, 140, 180), 1.5));
		hoverMarker->setZValue(-2);
		setScene(graph_scene);
		graph_scene->setBackgroundBrush(QColor(35, 35, 35));
	}

	// The maximum comes first, because updateLayout redraws the curve and divides by top().
	updateMaxValue();
	updateLayout();
}


double RegularSpectrumGraphicsView::top() const
{
	// A maximum of 3.2 gives 4, and 0.4 or an all-negative table gives 1. The result is at least
	// 1, so samplePoint can divide by it.
	return std::max(1.0, std::ceil(maximum));
}


double RegularSpectrumGraphicsView::wavelengthX(double lambda_nm) const
{
	if(spectrum.isNull())
		return 0;
	// The ends are stored in metres, hence 1e9. For 380 to 780 nm on a plot 400 wide, 400 nm lands
	// at 20 / 400 * 400 = 20. The result is not clamped: a wavelength outside the range lies
	// outside the plot.
	const double start = spectrum->start_wavelength * 1e9, end = spectrum->end_wavelength * 1e9;
	return (lambda_nm - start) / (end - start) * plotWidth;
}


void RegularSpectrumGraphicsView::updateMaxValue()
{
	if(spectrum.isNull() || !graph_scene)
		return;
	// Starting afresh lets the scale shrink again after the highest sample has been pulled down.
	maximum = -std::numeric_limits<double>::infinity();
	for(size_t i = 0; i < RegularSpectrumValues::count(*spectrum); ++i)
		maximum = std::max(maximum, RegularSpectrumValues::value(*spectrum, i));
	maxLabel->setPlainText(QString::number(top(), 'g', 6));
}


void RegularSpectrumGraphicsView::updateLayout()
{
	if(spectrum.isNull() || !graph_scene)
		return;
	viewWidth = width() - 2;
	viewHeight = height() - 2;
	// A widget 442 wide gives a view width of 440 and a plot width of 400. A very small widget
	// makes the plot size zero or negative, which sampleIndexAt and drawBackground test for.
	plotWidth = viewWidth - 40;
	plotHeight = viewHeight - 40;

	// 20 pixels of margin left of and below the plot, whose origin is its lower-left corner.
	graph_scene->setSceneRect(QRectF(-20, 20 - viewHeight, viewWidth, viewHeight));

	startLabel->setPlainText(QString::number(spectrum->start_wavelength * 1e9, 'g', 6));
	endLabel->setPlainText(QString::number(spectrum->end_wavelength * 1e9, 'g', 6));
	axisTitle->setPlainText(tr("Wavelength (nm)"));
	maxLabel->setPos(-20, 20 - viewHeight);
	startLabel->setPos(-10, 0);
	endLabel->setPos(plotWidth - 10, 0);
	axisTitle->setPos(plotWidth / 2 - 45, 0);

	wavelengthAxis->setRect(QRectF(0, 0, plotWidth, 1));
	valueAxis->setRect(QRectF(0, -plotHeight, 1, plotHeight));

	// The grid and the limit lines are cached with the background.
	graph_scene->invalidate(graph_scene->sceneRect(), QGraphicsScene::AllLayers);

	// Both calls read the plot size set above. The marker is hidden afterwards because its old
	// place belongs to the previous layout.
	updateCurve();
	updateWavelengthColours();
	hoverMarker->setRect(hidden_marker_rect);
}


QPointF RegularSpectrumGraphicsView::samplePoint(int i) const
{
	const size_t n = RegularSpectrumValues::count(*spectrum);
	// With five samples, a plot of 400 by 300 and a top of 4, sample 2 with value 2 lands at (200,
	// -150). count() is at least 2, so n - 1 is not zero.
	return QPointF((double)i / (double)(n - 1) * plotWidth, -(RegularSpectrumValues::value(*spectrum, i) / top()) * plotHeight);
}


void RegularSpectrumGraphicsView::updateCurve()
{
	if(spectrum.isNull() || !graph_scene)
		return;
	QPainterPath line, dots;
	const int n = (int)RegularSpectrumValues::count(*spectrum);
	for(int i = 0; i < n; ++i)
	{
		const QPointF p = samplePoint(i);
		if(i == 0)
			line.moveTo(p);
		else
			line.lineTo(p);
		dots.addEllipse(QRectF(p.x() - 1, p.y() - 1, 2, 2));
	}
	curve->setPath(line);
	sampleDots->setPath(dots);
}


void RegularSpectrumGraphicsView::updateWavelengthColours()
{
	if(spectrum.isNull() || !graph_scene)
		return;
	const double x400 = wavelengthX(400);
	// The added 1 includes the pixel at 700 nm: ends at 20 and 320 give 301 pixels. Equal range
	// ends make this infinite or NaN; the negated test below also catches NaN, which fails both
	// comparisons.
	const double band_width = wavelengthX(700) - x400 + 1;
	// A range that puts 400..700 nm nowhere sensible (empty, reversed, or a sliver of a
	// nanometre stretched over millions of pixels) gets no band.
	if(!(band_width >= 1 && band_width <= 65536))
	{
		colourBand->setPixmap(QPixmap());
		return;
	}
	const int w = (int)band_width;
	QImage image(w, 1, QImage::Format_RGB888);
	for(int i = 0; i < w; ++i)
	{
		const float lambda = 400.f + 300.f * (float)i / (float)w;
		const Vec3f xyz = cieColourMatching1964(lambda);
		const float X = xyz.x, Y = xyz.y, Z = xyz.z;
		// The weighted sums can leave 0..1 because some weights are negative, so unit() clamps
		// each channel before fromRgbF.
		const float r = 3.1465213f * X - 1.6662115f * Y - 0.48017013f * Z;
		const float g = -0.9955167f * X + 1.9557128f * Y + 0.039769977f * Z;
		const float b = 0.063587114f * X - 0.21456394f * Y + 1.1508416f * Z;
		const auto unit = [](float c) { return std::min(1.f, std::max(0.f, c)); };
		image.setPixelColor(i, 0, QColor::fromRgbF(unit(r), unit(g), unit(b)));
	}
	colourBand->setPixmap(QPixmap::fromImage(image));
	colourBand->setOffset(x400, 0);
}


void RegularSpectrumGraphicsView::drawBackground(QPainter* painter, const QRectF& rect)
{
	// The fill precedes the early return, so the view has its background even with no spectrum or
	// no room for a plot.
	painter->fillRect(rect, graph_scene ? graph_scene->backgroundBrush() : backgroundBrush());
	if(spectrum.isNull() || !graph_scene || plotWidth <= 0 || plotHeight <= 0)
		return;

	QVarLengthArray<QLineF, 121> lines;
	// The step must be positive or the loop would not end; the size test above ensures that.
	for(double x = 0; x <= plotWidth; x += 0.1 * plotWidth)
		lines.append(QLineF(x, -plotHeight, x, 0));
	for(double y = -plotHeight; y <= 0; y += 0.1 * plotHeight)
		lines.append(QLineF(0, y, plotWidth, y));
	painter->setPen(grid_pen);
	painter->drawLines(lines.constData(), lines.size());

	painter->setPen(limit_pen);
	for(const double lambda : { 400.0, 700.0 })
	{
		const double x = wavelengthX(lambda);
		painter->drawLine(QLineF(x, -plotHeight, x, 0));
	}
}


void RegularSpectrumGraphicsView::resizeEvent(QResizeEvent* event)
{
	QGraphicsView::resizeEvent(event);
	updateLayout();
}


int RegularSpectrumGraphicsView::sampleIndexAt(double scene_x) const
{
	if(plotWidth <= 0 || plotHeight <= 0)
		return -1;
	const int n = (int)RegularSpectrumValues::count(*spectrum);
	// Adding 0.5 rounds to the nearest sample. With five samples on a width of 400, x = 240 gives
	// 2.9 and so sample 2, while 260 gives 3.1 and so sample 3. Points beside the plot take the
	// first or last sample.
	const double t = scene_x / plotWidth * (n - 1) + 0.5;
	// Clamped before the conversion, so that no out-of-range number becomes an int.
	return !(t >= 1) ? 0 : (t >= n - 1 ? n - 1 : (int)t);
}


void RegularSpectrumGraphicsView::editValueAt(const QPoint& widget_point)
{
	if(spectrum.isNull() || !graph_scene)
		return;
	const QPointF p = mapToScene(widget_point);
	const int i = sampleIndexAt(p.x());
	if(i < 0)
		return;
	// The index can be 1 while the table holds no or one value, so the table has to be padded
	// before the write.
	RegularSpectrumValues::makeAtLeastTwo(*spectrum);
	// The inverse of samplePoint: y = -150 on a height of 300 with a top of 4 gives 2. Points
	// below the axis store 0; points above the plot store values beyond top().
	const double v = -top() * (p.y() / plotHeight);
	spectrum->values[i] = v >= 0 ? v : 0;
	updateCurve();
}


void RegularSpectrumGraphicsView::updateHoverMarker(const QPoint& widget_point)
{
	if(spectrum.isNull() || !graph_scene)
		return;
	const int i = sampleIndexAt(mapToScene(widget_point).x());
	if(i < 0)
		return;
	const QPointF p = samplePoint(i);
	hoverMarker->setRect(QRectF(p.x() - 5, p.y() - 5, 10, 10));
}


void RegularSpectrumGraphicsView::mousePressEvent(QMouseEvent* event)
{
	if(event->buttons() & Qt::LeftButton)
		editValueAt(event->pos());
	// Placed after the edit, so that the marker sits on the value just written.
	updateHoverMarker(event->pos());
	QGraphicsView::mousePressEvent(event);
}


void RegularSpectrumGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
	if(event->buttons() & Qt::LeftButton)
		editValueAt(event->pos());
	updateHoverMarker(event->pos());
	QGraphicsView::mouseMoveEvent(event);
}


void RegularSpectrumGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
	if(spectrum.nonNull() && graph_scene)
	{
		// The new maximum has to be known before the curve is redrawn to the new scale.
		updateMaxValue();
		updateCurve();
		emit valueChanged();
	}
	QGraphicsView::mouseReleaseEvent(event);
}


void RegularSpectrumGraphicsView::leaveEvent(QEvent* event)
{
	if(hoverMarker)
		hoverMarker->setRect(hidden_marker_rect);
	QGraphicsView::leaveEvent(event);
}
