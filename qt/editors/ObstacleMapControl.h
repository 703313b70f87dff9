#pragma once

#include <QWidget>

#include "ui_ObstacleMapControl.h"

// The camera's obstacle-map image: a path field with a small grey preview under it. Holds no
// record: on changed the camera panel reads the path from obstacleImagePath.
class ObstacleMapControl : public QWidget, public Ui_ObstacleMapControl
{
	Q_OBJECT
public:
	explicit ObstacleMapControl(QWidget* parent = nullptr);

	// Shows the 100-pixel thumbnail of the image at the current path in grey, or hides the
	// preview when there is none (no path, or a file that cannot be loaded).
	void updatePreview();

signals:
	void changed();

private slots:
	void settingsChanged();
};
