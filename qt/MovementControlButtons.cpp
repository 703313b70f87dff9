#include "qt/MovementControlButtons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

MovementControlButtons::MovementControlButtons(QWidget* parent)
:	QWidget(parent)
{
	QHBoxLayout* layout = new QHBoxLayout(this);
	layout->setContentsMargins(4, 2, 4, 2);
	renderChannelLabel = new QLabel(tr("Render channel:"), this);
	renderChannelComboBox = new QComboBox(this);
	renderChannelComboBox->setObjectName("renderChannelComboBox");
	renderChannelComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
	previewSceneLabel = new QLabel(tr("Preview scene:"), this);
	previewSceneComboBox = new QComboBox(this);
	previewSceneComboBox->setObjectName("previewSceneComboBox");
	buttonRotate = new QToolButton(this);
	buttonRotate->setText(tr("Rotate"));
	buttonPan = new QToolButton(this);
	buttonPan->setText(tr("Pan"));
	buttonZoom = new QToolButton(this);
	buttonZoom->setText(tr("Zoom"));
	layout->addWidget(renderChannelLabel);
	layout->addWidget(renderChannelComboBox);
	layout->addWidget(previewSceneLabel);
	layout->addWidget(previewSceneComboBox);
	layout->addStretch(1);
	layout->addWidget(buttonRotate);
	layout->addWidget(buttonPan);
	layout->addWidget(buttonZoom);
}
