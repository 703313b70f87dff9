#pragma once

#include <QFrame>

#include "ui_UpdatingImageFrame.h"

// The notice "Updating Image..." with its icon, which the render view lays over the picture
// while the shown image is being updated. The view styles, places, shows and hides it.
class UpdatingImageFrame : public QFrame, public Ui_UpdatingImageFrame
{
	Q_OBJECT
public:
	explicit UpdatingImageFrame(QWidget* parent);
};
