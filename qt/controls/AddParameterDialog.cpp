/*
 * Wires the three type radios to one slot that derives the visible range fields from the checked
 * radio, so the form needs no state of its own.
 */
#include "qt/controls/AddParameterDialog.h"

AddParameterDialog::AddParameterDialog(QWidget* parent)
:	QDialog(parent)
{
	setupUi(this);

	for(QRadioButton* radio : { intRadio, realRadio, colourRadio })
		connect(radio, SIGNAL(released()), this, SLOT(selectedTypeChanged()));

	intRadio->setChecked(true);
	nameEdit->setText("Default");

	// setChecked() does not emit released(), so the first layout has to be requested by hand.
	selectedTypeChanged();
}


void AddParameterDialog::selectedTypeChanged()
{
	for(QWidget* w : std::initializer_list<QWidget*>{ intMax, intMaxLabel, intMin, intMinLabel, realMax, realMaxLabel, realMin, realMinLabel })
		w->hide();

	if(intRadio->isChecked())
	{
		for(QWidget* w : std::initializer_list<QWidget*>{ intMax, intMaxLabel, intMin, intMinLabel })
			w->show();
	}
	else if(realRadio->isChecked())
	{
		for(QWidget* w : std::initializer_list<QWidget*>{ realMax, realMaxLabel, realMin, realMinLabel })
			w->show();
	}
}
