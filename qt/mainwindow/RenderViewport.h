#pragma once

#include "qt/controls/CentralInfoFrame.h"
#include "ui_RenderViewport.h"

#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

class QFrame;
class QGraphicsItemGroup;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsTextItem;
class QLabel;
class MaterialPreviewManager;
struct CurrentSceneNodes;

namespace Veltra { class SceneNodeRenderSettings; class SceneNodeRoot; class UInt8Buffer; }

// The central widget of the main window: the render view with its three scenes (the rendered
// picture, the logo shown without a scene, the prompt to start a loaded scene), the bar with
// the render-channel chooser, the zoom controls, the progress bar with the time left, the
// status line and the overlays that tell of an image update or an update error.
class RenderViewport : public QWidget, public Ui::RenderViewport
{
	Q_OBJECT
public:
	explicit RenderViewport(QWidget* parent = nullptr);

	// Builds the three scenes; the view shows the logo scene afterwards. The scene nodes (not
	// owned) give the render regions.
	void initScenes(CurrentSceneNodes* nodes, const std::string& program_dir);

	// Fills the preview-scene chooser the first time only; its signals stay blocked.
	void fillPreviewSceneList(MaterialPreviewManager* manager);

	// Copies the tone-mapped frame into the picture; the caller holds the buffer's mutex.
	void setImageFromBuffer(const Veltra::UInt8Buffer& buffer);
	// The picture becomes empty.
	void clearImages();
	bool hasImage() const;
	// Samples per pixel of the render the shown picture was made from (0 without one).
	double imageSamplesPerPixel() const { return image_samples_per_pixel; }

	void showImageScene();
	void showLogoScene();
	void showClickToStartScene();
	bool showsStartScene() const;

	// Rebuilds the channel chooser from the render settings (the root gives the mask names),
	// keeping the selected channel when it is still there. The chooser's signals stay blocked.
	void updateRenderChannelList(const Veltra::SceneNodeRenderSettings* settings, Veltra::SceneNodeRoot* root);
	int currentRenderChannelCode() const;

	void setZoomControlsEnabled(bool enabled);
	// The status line; plain text, never markup.
	void setStatusText(const QString& text);
	// The label beside the progress bar; empty hides it.
	void setTimeLeftText(const QString& text);

	// The zoom steps in percent, for slider values -8 .. 8.
	static double zoomPercent(int slider_value);

	QComboBox* renderChannelComboBox; // of the bar above the image
	QGraphicsScene* image_scene;
	QGraphicsScene* logo_scene;
	QGraphicsScene* start_scene;
	// The frame over the 8-pixel grey checkerboard, as the view shows it without the
	// compositing overlay: transparent parts show the checkerboard.
	QImage getCompositedImage() const;

	QGraphicsTextItem* logo_text_item;
	QGraphicsPixmapItem* image_item;
	QGraphicsPixmapItem* background_item;
	QGraphicsPixmapItem* compositing_item;
	QGraphicsItemGroup* crosshair_group;
	QImage image;
	double image_samples_per_pixel = 0;
	QImage compositing_image; // the overlay with the chosen opacity in its alpha
	QImage compositing_source_image; // as loaded from its file
	CurrentSceneNodes* scene_nodes;

	CentralInfoFrame* info_frame;
	CentralInfoFrame* error_info_frame;
	CentralInfoFrame* updating_image_frame;

public slots:
	// The view's region outlines become a copy of the render settings' regions (drawn on the
	// next repaint).
	void updateRenderRegions();
	// Shows the compositing overlay with this opacity (0 .. 1), scaled to the frame's width.
	// Without a loaded picture (none chosen, or its file failed to load) the overlay stays as
	// it is.
	void setCompositingOpacity(double opacity);
	// Loads the overlay's picture; it shows from the next setCompositingOpacity. An empty path
	// takes the overlay away at once.
	void setCompositingImage(const QString& path);

private slots:
	// The zoom controls and the view's zoom requests: the slider (-8 .. 8) and the list (its
	// entries in the opposite order) always show the same step as the view.
	void on_zoomSlider_valueChanged(int value);
	void on_zoomCombo_currentIndexChanged(int index);
	void on_ResetZoomButton_clicked();
	void setViewZoom(int factor);
	void onViewZoomed(int delta);
	void selectPrevRenderChannelSlot();
	void selectNextRenderChannelSlot();
	void selectRenderChannelWithIndexSlot(int index);

private:
	void centreView();
};
