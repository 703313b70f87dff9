#include "qt/controls/VeltraDoubleSpinBox.h"

#include <cmath>

VeltraDoubleSpinBox::VeltraDoubleSpinBox(QWidget* parent)
:	QDoubleSpinBox(parent)
{
	setDecimals(12);
}

QString VeltraDoubleSpinBox::textFromValue(double value) const
{
	const QLocale loc = locale();
	QString s = loc.toString(value, 'f', decimals());
	if(std::fabs(value) >= 1000.0)
		s.remove(loc.groupSeparator());
	if(!s.isEmpty())
	{
		int i = s.size() - 1;
		while(i > 0 && s[i] == QChar('0'))
			--i;
		if(s[i] == loc.decimalPoint())
			s.truncate(i + 2);
		else
			s.truncate(i + 1);
	}
	return s;
}
