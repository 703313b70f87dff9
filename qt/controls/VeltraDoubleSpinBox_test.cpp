#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QLocale>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// textFromValue is public; valueFromText (the base's parser) is protected.
class ParsingSpinBox : public VeltraDoubleSpinBox
{
public:
	double parse(const QString& text) const { return valueFromText(text); }
};

} // namespace

TEST(VeltraDoubleSpinBox, TextDropsTrailingZerosAndGroupSeparatorsAndParsesBack)
{
	const double values[] = { 0, 2, -7, 1, 0.25, -0.5, 0.1, 1.0 / 3.0, 123.456, 1e-13, -1e-13, 4e-13, 6e-13, 999.5, 1000, -1000, 1000.5,
		1234567.125, -98765.4321, 1e8 };
	for(const QLocale& locale : { QLocale::c(), QLocale(QLocale::German, QLocale::Germany) })
	{
		ParsingSpinBox spin;
		spin.setLocale(locale);
		spin.setRange(-1e9, 1e9);
		EXPECT_EQ(12, spin.decimals());
		const QChar point = locale.decimalPoint();
		for(double v : values)
		{
			const QString text = spin.textFromValue(v);
			SCOPED_TRACE(locale.name().toStdString() + " " + std::to_string(v) + " -> " + text.toStdString());
			const int at = text.indexOf(point);
			ASSERT_GE(at, 0);
			ASSERT_GE(text.size(), at + 2); // a digit after the mark
			EXPECT_TRUE(text.back() != '0' || text.size() == at + 2); // only "x.0" ends in zero
			if(std::fabs(v) >= 1000)
			{
				EXPECT_EQ(-1, text.indexOf(locale.groupSeparator()));
			}
			EXPECT_NEAR(std::round(v * 1e12) / 1e12, spin.parse(text), std::fabs(v) * 1e-15);
		}
	}

	ParsingSpinBox c;
	c.setLocale(QLocale::c());
	const struct { double v; const char* text; } c_cases[] = {
		{ 2, "2.0" }, { 0.25, "0.25" }, { -0.5, "-0.5" }, { 0, "0.0" }, { 1e-13, "0.0" }, { 1000, "1000.0" }, { 1234567.125, "1234567.125" } };
	for(const auto& cc : c_cases)
		EXPECT_EQ(QString(cc.text), c.textFromValue(cc.v));

	ParsingSpinBox german;
	german.setLocale(QLocale(QLocale::German, QLocale::Germany));
	EXPECT_EQ(QString("1000,0"), german.textFromValue(1000));
	EXPECT_EQ(QString("1234567,125"), german.textFromValue(1234567.125));
	EXPECT_EQ(QString("0,25"), german.textFromValue(0.25));
}

TEST(VeltraDoubleSpinBoxTable, TheMetaObjectTable)
{
	// A meta-object of its own for its class name and casts, without signals or slots.
	EXPECT_STREQ("VeltraDoubleSpinBox", VeltraDoubleSpinBox::staticMetaObject.className());
	EXPECT_EQ(std::vector<std::string>(), GuiTest::declaredMethods(VeltraDoubleSpinBox::staticMetaObject));
}
