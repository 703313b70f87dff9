#include "qt/VeltraRTCompatabilityWarningDialog.h"

VeltraRTCompatabilityWarningDialog::VeltraRTCompatabilityWarningDialog()
:	QDialog(nullptr)
{
	setupUi(this);
}
