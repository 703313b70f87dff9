#pragma once

#include "sdk/Spectrum.h"
#include "core/Reference.h"

#include <QGraphicsView>
#include <QPen>

#include <cstddef>
#include <vector>

class QGraphicsEllipseItem;
class QGraphicsPathItem;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsTextItem;

// The spectrum editor's reading of a tabulated spectrum: with fewer than two values (its sample
// positions divide by the count minus one) it counts as two equal values, 0 when empty.
namespace RegularSpectrumValues
{

size_t count(const Veltra::RegularSpectrum& spectrum);
double value(const Veltra::RegularSpectrum& spectrum, size_t i);
// Gives a spectrum with fewer than two values the two values it counts as.
void makeAtLeastTwo(Veltra::RegularSpectrum& spectrum);

// The spectrum as the renderer sees it (convertSpectrum), sampled at n points from start_nm to
// end_nm, point i at start_nm + (end_nm - start_nm) i / (n - 1), in single precision. Throws
// Veltra::Exception for an unknown kind.
std::vector<float> sample(const Veltra::Spectrum& spectrum, float start_nm, float end_nm, int n);

} // namespace RegularSpectrumValues

// The values of a tabulated spectrum as a curve over wavelength, which the user redraws with the
// mouse: pressing or dragging sets the sample nearest the pointer to the value under it. The
// spectrum is edited in place. While dragging, the value scale stays put; it follows the new
// maximum on release, which reports the edit.
//
// A spectrum with fewer than two values is shown as two equal values (0 when empty), and
// becomes two such values when the user edits it.
class RegularSpectrumGraphicsView : public QGraphicsView
{
	Q_OBJECT
public:
	explicit RegularSpectrumGraphicsView(QWidget* parent = nullptr);

	// Builds the scene on the first call.
	void setSpectrum(Reference<Veltra::RegularSpectrum> spectrum);

	// Redraw steps; each does nothing before a spectrum is set.
	void updateMaxValue();
	void updateLayout();
	void updateCurve();
	void updateWavelengthColours();

	void editValueAt(const QPoint& widget_point);
	void updateHoverMarker(const QPoint& widget_point);

	// The top of the value scale: max(1, ceil(maximum)).
	double top() const;
	// Scene x of a wavelength in nm.
	double wavelengthX(double lambda_nm) const;

	int viewWidth, viewHeight;
	int plotWidth, plotHeight;
	double maximum; // the largest value as last computed

	QGraphicsPathItem* curve;
	QGraphicsPathItem* sampleDots;
	QGraphicsRectItem* wavelengthAxis;
	QGraphicsRectItem* valueAxis;
	QGraphicsTextItem* maxLabel;
	QGraphicsTextItem* startLabel;
	QGraphicsTextItem* endLabel;
	QGraphicsTextItem* axisTitle;
	QGraphicsPixmapItem* colourBand;
	QGraphicsEllipseItem* hoverMarker;

signals:
	void valueChanged();

protected:
	void drawBackground(QPainter* painter, const QRectF& rect) override;
	void resizeEvent(QResizeEvent* event) override;
	void mousePressEvent(QMouseEvent* event) override;
	void mouseMoveEvent(QMouseEvent* event) override;
	void mouseReleaseEvent(QMouseEvent* event) override;
	void leaveEvent(QEvent* event) override;

private:
	// The sample nearest the scene x, or -1 when there is no plot to hit.
	int sampleIndexAt(double scene_x) const;
	QPointF samplePoint(int i) const;

	Reference<Veltra::RegularSpectrum> spectrum;
	QGraphicsScene* graph_scene;
	QPen grid_pen;
	QPen limit_pen;
};
