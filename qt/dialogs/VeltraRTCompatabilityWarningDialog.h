#pragma once

#include <QDialog>

#include "ui_VeltraRTCompatabilityWarningDialog.h"

// A warning dialog about realtime-mode compatibility; it has no text of its own yet.
class VeltraRTCompatabilityWarningDialog : public QDialog, public Ui_VeltraRTCompatabilityWarningDialog
{
	Q_OBJECT
public:
	VeltraRTCompatabilityWarningDialog();
};
