#pragma once

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <string>

class HistogramWidget;
class QCheckBox;
class QPlainTextEdit;
class RenderQueue;
class RenderQueueItem;

namespace Veltra { class SceneNodeRenderSettings; }

// The render settings panel of the main window's settings dock. Holds the render log (every
// line the window logs) and the network and background-mode boxes; its other pages grow with
// the settings editors.
class RenderSettingsWidget : public QWidget
{
	Q_OBJECT
public:
	explicit RenderSettingsWidget(QWidget* parent = nullptr);

	// One line (or several) at the end of the log; one trailing line feed is dropped.
	void appendLogText(const std::string& text);
	QString logText() const;

	void clearScene();
	void prepareForRender();
	void loadFromRenderSettings(Veltra::SceneNodeRenderSettings* settings);
	void refreshRenderQueue();
	void onOpenCLInitialised();
	void saveGroupStates();
	// Redraws the histogram from the shown frame's pixels (byte_count bytes, bytes_pp per pixel).
	void updateHistogram(const uint8_t* pixels, size_t byte_count, size_t bytes_pp = 4);

	bool opencl_initialised;

	QPlainTextEdit* logTextEdit;
	QCheckBox* workingMasterCheckBox;
	QCheckBox* backgroundModeCheckBox;
	HistogramWidget* histogram_widget;

signals:
	void soloLayerChanged(int);
	void updateImage(); // an imaging setting changed
	void updateLightLayerThumbnails();
	void changeCurrentScene(RenderQueueItem*);
};
