#pragma once

#include <QDialog>

#include "ui_AddParameterDialog.h"

// Asks for a new shader parameter: its type (integer, real or colour), name, description and,
// for the numeric types, a minimum and a maximum. It only collects the values; the caller reads
// the public form widgets after exec() returned Accepted. Nothing is checked: an empty or
// repeated name and a minimum above the maximum pass as typed.
class AddParameterDialog : public QDialog, public Ui_AddParameterDialog
{
	Q_OBJECT
public:
	explicit AddParameterDialog(QWidget* parent);

private slots:
	// Shows the minimum and maximum fields of the checked type (none for a colour). Hidden
	// fields keep their values.
	void selectedTypeChanged();
};
