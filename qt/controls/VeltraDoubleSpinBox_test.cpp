#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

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
	QLineEdit* edit() const { return lineEdit(); }
};

} // namespace

TEST(VeltraDoubleSpinBox, TextDropsTrailingZerosAndGroupSeparatorsAndParsesBack)
{
	const double values[] = { 0, 2, -7, 1, 0.25, -0.5, 0.1, 1.0 / 3.0, 123.456, 0.000123, 999.5, 1000, -1000, 1000.5, 1234567.125,
		-98765.4321, 1e8 };
	for(const QLocale& locale : { QLocale::c(), QLocale(QLocale::German, QLocale::Germany) })
	{
		ParsingSpinBox spin;
		spin.setLocale(locale);
		spin.setRange(-1e9, 1e9);
		EXPECT_EQ(VeltraDoubleSpinBox::unrounded_decimals, spin.decimals());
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
		{ 2, "2.0" }, { 0.25, "0.25" }, { -0.5, "-0.5" }, { 0, "0.0" }, { 1000, "1000.0" }, { 1234567.125, "1234567.125" } };
	for(const auto& cc : c_cases)
		EXPECT_EQ(QString(cc.text), c.textFromValue(cc.v));

	ParsingSpinBox german;
	german.setLocale(QLocale(QLocale::German, QLocale::Germany));
	EXPECT_EQ(QString("1000,0"), german.textFromValue(1000));
	EXPECT_EQ(QString("1234567,125"), german.textFromValue(1234567.125));
	EXPECT_EQ(QString("0,25"), german.textFromValue(0.25));
}

// Values far below what 12 decimals show are kept as they are and shown in scientific form;
// typed in that form (or any other) they are stored as typed.
TEST(VeltraDoubleSpinBox, SmallValuesShowAndTypeInScientificFormAndAreStoredExactly)
{
	const struct { double v; const char* text; } cases[] = { { 2e-12, "2e-12" }, { 4e-12, "4e-12" }, { 1e-20, "1e-20" }, { -1e-13, "-1e-13" },
		{ 1.5e-7, "1.5e-7" }, { 5e-5, "5e-5" }, { 6.02e-300, "6.02e-300" } };
	ParsingSpinBox spin;
	spin.setLocale(QLocale::c());
	spin.setRange(-1e6, 1e6);
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.text);
		spin.setValue(c.v);
		EXPECT_EQ(c.v, spin.value());
		EXPECT_EQ(QString(c.text), spin.textFromValue(c.v));
		EXPECT_EQ(QString(c.text), spin.text());
		EXPECT_EQ(c.v, spin.parse(c.text));
	}
	ParsingSpinBox german;
	german.setLocale(QLocale(QLocale::German, QLocale::Germany));
	german.setRange(-1, 1);
	EXPECT_EQ(QString("2,5e-12"), german.textFromValue(2.5e-12));
	EXPECT_EQ(2.5e-12, german.parse("2,5e-12"));

	// Typed, key by key, as a user types: every text is taken whole and stored unrounded.
	ParsingSpinBox typed;
	typed.setLocale(QLocale::c());
	typed.setRange(0, 1000000);
	typed.setValue(2e-12);
	QSignalSpy changes(&typed, SIGNAL(valueChanged(double)));
	for(const auto& c : { std::make_pair("4e-12", 4e-12), std::make_pair("1e-20", 1e-20), std::make_pair("2E-12", 2e-12),
			 std::make_pair("0.000000000004", 4e-12), std::make_pair("12.5", 12.5), std::make_pair("3.000000000000001", 3.000000000000001) })
	{
		SCOPED_TRACE(c.first);
		typed.edit()->selectAll();
		QTest::keyClicks(&typed, c.first);
		EXPECT_EQ(QString(c.first), typed.edit()->text());
		QTest::keyClick(&typed, Qt::Key_Return);
		EXPECT_EQ(c.second, typed.value());
		ASSERT_FALSE(changes.isEmpty());
		EXPECT_EQ(c.second, changes.back().at(0).toDouble());
	}
	typed.setValue(4e-12);
	EXPECT_EQ(QString("4e-12"), typed.text());

	// Letters other than the exponent are refused; values out of range are not taken.
	typed.edit()->selectAll();
	QTest::keyClicks(&typed, "7x");
	EXPECT_EQ(QString("7"), typed.edit()->text());
	typed.edit()->selectAll();
	QTest::keyClicks(&typed, "-5");
	QTest::keyClick(&typed, Qt::Key_Return);
	EXPECT_EQ(7.0, typed.value());

	// A form's own, smaller number of decimals keeps its rounding and fixed notation.
	ParsingSpinBox four;
	four.setLocale(QLocale::c());
	four.setDecimals(4);
	four.setRange(0, 10);
	four.setValue(2e-12);
	EXPECT_EQ(0.0, four.value());
	four.setValue(1.23456);
	EXPECT_EQ(1.2346, four.value());
	EXPECT_EQ(QString("1.2346"), four.text());
}

TEST(VeltraDoubleSpinBoxTable, TheMetaObjectTable)
{
	// A meta-object of its own for its class name and casts, without signals or slots.
	EXPECT_STREQ("VeltraDoubleSpinBox", VeltraDoubleSpinBox::staticMetaObject.className());
	EXPECT_EQ(std::vector<std::string>(), GuiTest::declaredMethods(VeltraDoubleSpinBox::staticMetaObject));
}
