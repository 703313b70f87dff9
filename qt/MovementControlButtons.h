#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;

// The bar over a view: the render-channel chooser, the preview-scene chooser (shown while a
// material is previewed) and the camera movement buttons.
class MovementControlButtons : public QWidget
{
	Q_OBJECT
public:
	explicit MovementControlButtons(QWidget* parent = nullptr);

	QLabel* renderChannelLabel;
	QComboBox* renderChannelComboBox;
	QLabel* previewSceneLabel;
	QComboBox* previewSceneComboBox;
	QToolButton* buttonRotate;
	QToolButton* buttonPan;
	QToolButton* buttonZoom;
};
