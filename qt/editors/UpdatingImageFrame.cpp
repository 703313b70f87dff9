/*
 * Builds the notice from its form, preparing the GUI resources before setupUi() needs them.
 */
#include "qt/editors/UpdatingImageFrame.h"

#include "qt/GuiResources.h"

UpdatingImageFrame::UpdatingImageFrame(QWidget* parent)
:	QFrame(parent)
{
	initGuiResources(); // the form's icon
	setupUi(this);
}
