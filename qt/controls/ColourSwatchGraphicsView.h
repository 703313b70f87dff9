#pragma once

#include <QColor>
#include <QGraphicsView>

class QGraphicsItemGroup;

// A hue and saturation swatch at the value of the current colour: hue runs across (x / width),
// saturation down (1 at the top, 0 at the bottom). A cross-hair marks the current colour; the
// left mouse button moves it, and every press or drag reports the colour under it.
class ColourSwatchGraphicsView : public QGraphicsView
{
	Q_OBJECT
public:
	explicit ColourSwatchGraphicsView(QWidget* parent = nullptr);

	// Makes the scene at the widget's size (minus the frame); until then the swatch ignores the
	// mouse and takes no colours.
	void initScene();
	// Redraws the swatch at c's value and moves the marker to c's hue and saturation.
	void setColour(const QColor& c);
	QColor colourAtMarker() const;

	QColor colour;
	int swatchWidth, swatchHeight;
	QGraphicsItemGroup* marker;

signals:
	void valueChanged(QColor hsv);

protected:
	void mousePressEvent(QMouseEvent* event) override;
	void mouseMoveEvent(QMouseEvent* event) override;

private:
	void moveMarkerTo(const QPoint& widget_point);

	QGraphicsScene* swatch_scene;
};
