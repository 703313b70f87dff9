/*
 * Draws the swatch as the background image of its own scene and puts the cross-hair above it as an
 * item. Scene units equal swatch pixels, so the marker's position alone encodes hue and
 * saturation, while the value comes from the stored colour. initScene must run first; then
 * setColour moves the marker from a colour, and the mouse handlers go the other way and emit the
 * colour read back from the marker.
 */
#include "qt/controls/ColourSwatchGraphicsView.h"

#include <QGraphicsItemGroup>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QMouseEvent>

#include <algorithm>

ColourSwatchGraphicsView::ColourSwatchGraphicsView(QWidget* parent)
:	QGraphicsView(parent),
	swatchWidth(0),
	swatchHeight(0),
	marker(nullptr),
	swatch_scene(nullptr)
{}


void ColourSwatchGraphicsView::initScene()
{
	swatchWidth = width() - 2;
	swatchHeight = height() - 2;
	// Deleting the scene also deletes its items, the previous marker among them, so the marker is
	// made anew below on a repeated call.
	delete swatch_scene;
	swatch_scene = new QGraphicsScene(0, 0, swatchWidth, swatchHeight, this);

	// A black cross-hair with a white rim, long enough to span the swatch from any position.
	marker = new QGraphicsItemGroup();
	const double w = swatchWidth, h = swatchHeight;
	const struct
	{
		QRectF rect;
		Qt::GlobalColor colour;
	} bars[] = { { QRectF(-w, -1, 2 * w, 3), Qt::white }, { QRectF(-1, -h, 3, 2 * h), Qt::white }, { QRectF(-w, 0, 2 * w, 1), Qt::black },
		{ QRectF(0, -h, 1, 2 * h), Qt::black } };
	// Order matters: the white bars are added first, so the 1 pixel black bars lie on top of the 3
	// pixel white ones.
	for(const auto& bar : bars)
	{
		QGraphicsRectItem* item = new QGraphicsRectItem(bar.rect);
		item->setPen(Qt::NoPen);
		item->setBrush(QColor(bar.colour));
		marker->addToGroup(item);
	}
	swatch_scene->addItem(marker);
	setScene(swatch_scene);
}


void ColourSwatchGraphicsView::setColour(const QColor& c)
{
	if(!swatch_scene)
		return;
	// Stored before the size check, so colourAtMarker can return it even when the swatch has no
	// area.
	colour = c;
	if(swatchWidth <= 0 || swatchHeight <= 0)
		return;
	QImage image(swatchWidth, swatchHeight, QImage::Format_RGB888);
	const qreal value = c.valueF();
	// On a 200 x 100 swatch, column 50 of row 25 gets hue 0.25 and saturation 0.75.
	for(int i = 0; i < swatchHeight; ++i)
		for(int j = 0; j < swatchWidth; ++j)
			image.setPixelColor(j, i, QColor::fromHsvF((qreal)j / swatchWidth, 1 - (qreal)i / swatchHeight, value).toRgb());
	swatch_scene->setBackgroundBrush(QBrush(image));

	// An achromatic colour (hue -1) puts the marker at the left edge.
	const int x = (int)(c.hsvHueF() * swatchWidth);
	const int y = (int)(swatchHeight * (1 - c.hsvSaturationF()));
	marker->setPos(std::clamp(x, 0, swatchWidth), std::clamp(y, 0, swatchHeight));
}


QColor ColourSwatchGraphicsView::colourAtMarker() const
{
	if(!marker || swatchWidth <= 0 || swatchHeight <= 0)
		return colour;
	// Dragging does not update the stored colour; only its value component is used here.
	return QColor::fromHsvF(marker->x() / swatchWidth, 1 - marker->y() / swatchHeight, colour.valueF(), 1.0);
}


void ColourSwatchGraphicsView::moveMarkerTo(const QPoint& widget_point)
{
	const QPointF p = mapToScene(widget_point);
	// Clamping keeps the marker on the swatch when a drag leaves the widget, which also keeps hue
	// and saturation within 0 to 1.
	marker->setPos(std::clamp(p.x(), 0.0, (double)swatchWidth), std::clamp(p.y(), 0.0, (double)swatchHeight));
}


void ColourSwatchGraphicsView::mousePressEvent(QMouseEvent* event)
{
	if(!swatch_scene)
		return;
	if(event->buttons() & Qt::LeftButton)
		moveMarkerTo(event->pos());
	QGraphicsView::mousePressEvent(event);
	// A press of another button reports the colour too, with the marker where it was.
	emit valueChanged(colourAtMarker());
}


void ColourSwatchGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
	if(!swatch_scene)
		return;
	// The view tracks the mouse: a move without a button held is only hovering, and reporting
	// it would snap the colour to the marker's pixel.
	if(event->buttons() == Qt::NoButton)
	{
		QGraphicsView::mouseMoveEvent(event);
		return;
	}
	if(event->buttons() & Qt::LeftButton)
		moveMarkerTo(event->pos());
	QGraphicsView::mouseMoveEvent(event);
	emit valueChanged(colourAtMarker());
}
