#include "qt/controls/VeltraDoubleSpinBox.h"

#include <cfloat>
#include <cmath>

const int VeltraDoubleSpinBox::unrounded_decimals = DBL_MAX_10_EXP + DBL_DIG; // the base class's upper limit

namespace
{

// Below this magnitude fixed notation with 12 decimals shows too few digits, or none.
const double smallest_fixed = 1e-4;

} // namespace

VeltraDoubleSpinBox::VeltraDoubleSpinBox(QWidget* parent)
:	QDoubleSpinBox(parent)
{
	setDecimals(unrounded_decimals);
}

void VeltraDoubleSpinBox::setDecimals(int n)
{
	QDoubleSpinBox::setDecimals(n >= shown_decimals ? unrounded_decimals : n);
}

QString VeltraDoubleSpinBox::textFromValue(double value) const
{
	const QLocale loc = locale();
	if(value != 0 && std::fabs(value) < smallest_fixed && decimals() > shown_decimals)
	{
		// The shortest text that reads back as the value, without the exponent's padding zero.
		QString s = loc.toString(value, 'e', QLocale::FloatingPointShortest);
		const int e = s.indexOf(loc.exponential());
		if(e >= 0 && e + 2 < s.size() - 1 && s[e + 2] == loc.zeroDigit())
			s.remove(e + 2, 1);
		return s;
	}
	QString s = loc.toString(value, 'f', std::min(decimals(), (int)shown_decimals));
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

QString VeltraDoubleSpinBox::numberPart(const QString& text) const
{
	QString t = text;
	if(!prefix().isEmpty() && t.startsWith(prefix()))
		t.remove(0, prefix().size());
	if(!suffix().isEmpty() && t.endsWith(suffix()))
		t.chop(suffix().size());
	return t.trimmed();
}

double VeltraDoubleSpinBox::valueFromText(const QString& text) const
{
	if(!specialValueText().isEmpty() && text == specialValueText())
		return minimum();
	bool ok = false;
	const double v = locale().toDouble(numberPart(text), &ok);
	return ok ? v : QDoubleSpinBox::valueFromText(text);
}

QValidator::State VeltraDoubleSpinBox::validate(QString& text, int& pos) const
{
	if(!specialValueText().isEmpty() && text == specialValueText())
		return QValidator::Acceptable;
	const QString t = numberPart(text);
	if(t.isEmpty())
		return QValidator::Intermediate;
	const QLocale loc = locale();
	for(const QChar c : t)
		if(!c.isDigit() && c != loc.decimalPoint() && c != loc.groupSeparator() && c != loc.negativeSign() && c != loc.positiveSign() &&
			c != '-' && c != '+' && c.toLower() != loc.exponential().toLower() && c.toLower() != 'e')
			return QValidator::Invalid;
	bool ok = false;
	const double v = loc.toDouble(t, &ok);
	if(!ok || !std::isfinite(v))
		return QValidator::Intermediate; // "4e", "4e-", "-": on the way to a number
	if(v < minimum() || v > maximum())
		return QValidator::Intermediate;
	(void)pos;
	return QValidator::Acceptable;
}
