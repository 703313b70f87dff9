#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class VeltraGraphicsView;

namespace Veltra { class SceneNodeRenderSettings; class UInt8Buffer; }

// The central widget of the main window: the render view with its three scenes (the rendered
// picture, the logo shown without a scene, the prompt to start a loaded scene), the render
// channel chooser, the zoom controls, the progress bar with the time left, the status line and
// the overlays that tell of an image update or an update error.
class RenderViewport : public QWidget
{
	Q_OBJECT
public:
	explicit RenderViewport(QWidget* parent = nullptr);

	// Copies the tone-mapped frame into the picture; the caller holds the buffer's mutex.
	void setImageFromBuffer(const Veltra::UInt8Buffer& buffer);
	// The picture becomes empty.
	void clearImages();
	bool hasImage() const;

	void showImageScene();
	void showLogoScene();
	void showClickToStartScene();

	// Rebuilds the channel chooser from the render settings: "beauty" first, then every
	// channel the settings turn on. The codes are the tone mapper's channel codes.
	void updateRenderChannelList(const Veltra::SceneNodeRenderSettings* settings);
	int currentRenderChannelCode() const;

	void setZoomControlsEnabled(bool enabled);
	// The status line; plain text, never markup.
	void setStatusText(const QString& text);
	// The label beside the progress bar; empty hides it.
	void setTimeLeftText(const QString& text);
	// Fits a frame to its text and shows it.
	static void showFrameWithText(QLabel* frame, const QString& text);

	VeltraGraphicsView* graphicsView;
	QGraphicsScene* image_scene;
	QGraphicsScene* logo_scene;
	QGraphicsScene* click_to_start_scene;
	QGraphicsPixmapItem* image_item;

	QComboBox* renderChannelComboBox;
	QSlider* zoomSlider;
	QComboBox* zoomCombo;
	QLabel* zoomLabel;
	QPushButton* ResetZoomButton;
	QProgressBar* progressBar;
	QLabel* timeLeftLabel;
	QLabel* statusLabel;
	QPushButton* cancelSceneBuilding;

	QLabel* updating_image_frame;
	QLabel* info_frame;
	QFrame* error_info_frame;
	QLabel* error_info_label_1;
	QLabel* error_info_label_2;

	std::vector<int> channel_codes; // by chooser index
};
