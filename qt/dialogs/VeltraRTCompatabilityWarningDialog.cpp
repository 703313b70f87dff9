/*
 * Builds the dialog from its generated form, with no parent widget.
 */
#include "qt/dialogs/VeltraRTCompatabilityWarningDialog.h"

VeltraRTCompatabilityWarningDialog::VeltraRTCompatabilityWarningDialog()
:	QDialog(nullptr)
{
	setupUi(this);
}
