#include "qt/GuiResources.h"

#include <QtGlobal>

void initGuiResources()
{
	Q_INIT_RESOURCE(veltra_icons);
}
