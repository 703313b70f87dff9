#pragma once

#include "ui_LayerControl.h"

#include "sdk/LayerSetting.h"
#include "sdk/VeltraString.h"
#include "graphics/Colour3f.h"

#include <QWidget>

// One row of the light-layer list: the layer's name (also the collapse box), its enabled box,
// a solo toggle and its scale, one tab per kind (RGB colour, blackbody temperature, XYZ colour,
// each with a gain). The row keeps no scale of its own: it shows one, builds a new one from its
// fields on request and reports every edit with layerChanged(). The thumbnail labels are filled
// by the main window.
class LayerControl : public QWidget, public Ui_LayerControl
{
	Q_OBJECT
public:
	explicit LayerControl(QWidget* parent = nullptr);
	~LayerControl() override;

	// Shows the setting: its name, its enabled flag and its scale, switching to the scale's tab.
	// Nothing is blocked, so every changed field and the tab switch emit layerChanged().
	void setLayerSetting(const Veltra::LayerSetting& layer_setting);
	// A new scale of the current tab's kind (the XYZ kind for any tab but RGB and Blackbody).
	Veltra::LayerScaleRef getLayerScale() const;

	// Repaints the current tab's swatch and the collapsed row's swatch.
	void updateColourSwatches();
	// The display colour of the temperature at gain 1 (not normalised); also paints the
	// blackbody tab's swatch.
	Colour3f blackbodySwatchColour();

	// Linear sRGB (D65) of an XYZ colour, each channel raised to 1/2.2; a negative linear
	// channel comes out as NaN, which a swatch shows as 0.
	static Colour3f xyzToDisplayRGB(const Colour3f& xyz);
	// Paints the widget with the colour by its style sheet; channels are clamped to 0..1.
	static void setSwatchColour(QWidget* widget, const Colour3f& colour);
	// The 0..255 value of a swatch channel: the integer part of c * 255, clamped; NaN gives 0.
	static int swatchChannel(float c);

	Veltra::String layer_name; // of the setting shown last

signals:
	void layerChanged();
	void layerSoloChanged(LayerControl* c, bool enabled);

public slots:
	void resetRGB();
	void resetBlackbody();
	void resetXYZ();
	void onRGBButtonClicked();
	void onLayerChanged();
	void onMinimizeClicked();
	void on_soloButton_clicked(bool clicked);
};
