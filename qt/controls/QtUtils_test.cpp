/*
 * Runs the QtUtils functions on real Qt objects and compares the results with values worked out
 * separately here: a hand-written UTF-8 encoder, a percent-decoder, the kernel's nice value and
 * font metrics. The error listener and the priority setter are process-wide, so a test that
 * installs one sets it back to null before the locals it captured go away. showErrorMessage blocks
 * until its box is closed, so the answer is always arranged before the call. Widgets are created
 * throughout, so a QApplication must exist before these tests run.
 */
#include "qt/controls/QtUtils.h"

#include "qt/testsupport/GuiTestUtils.h"

#include "core/ArgumentParser.h"
#include "core/PCG32.h"
#include "core/PlatformUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QErrorMessage>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace
{

using GuiTest::ModalBoxAnswerer;

// Random UTF-8 of 1- to 4-byte characters, with NUL bytes among them.
std::string randomUtf8(PCG32& rng, int length)
{
	// The length counts characters, not bytes: the result holds between length and 4 * length
	// bytes, and is empty for 0.
	std::string s;
	for(int i = 0; i < length; ++i)
	{
		// Picking the byte length first gives each encoded size an equal share; a code point drawn
		// evenly from the whole range would nearly always take 4 bytes.
		const uint32_t kind = rng.nextUInt() % 5;
		uint32_t cp;
		if(kind == 0)
			cp = 0;
		else if(kind == 1)
			cp = 1 + rng.nextUInt() % 0x7F;
		else if(kind == 2)
			cp = 0x80 + rng.nextUInt() % (0x800 - 0x80);
		else if(kind == 3)
		{
			do
				cp = 0x800 + rng.nextUInt() % (0x10000 - 0x800);
			while(cp >= 0xD800 && cp <= 0xDFFF); // surrogates are not characters
		}
		else
			cp = 0x10000 + rng.nextUInt() % (0x110000 - 0x10000);

		// Encoded by hand, so that the conversions under test are not checked against themselves.
		if(cp < 0x80)
			s += (char)cp;
		else if(cp < 0x800)
		{
			s += (char)(0xC0 | (cp >> 6));
			s += (char)(0x80 | (cp & 0x3F));
		}
		else if(cp < 0x10000)
		{
			// For example U+20AC: 0x20AC >> 12 is 2, giving E2; the middle six bits are 2, giving
			// 82; the low six are 0x2C, giving AC.
			s += (char)(0xE0 | (cp >> 12));
			s += (char)(0x80 | ((cp >> 6) & 0x3F));
			s += (char)(0x80 | (cp & 0x3F));
		}
		else
		{
			// These characters take two UTF-16 units in a QString, so they also exercise surrogate
			// pairs. U+10000 becomes F0 90 80 80.
			s += (char)(0xF0 | (cp >> 18));
			s += (char)(0x80 | ((cp >> 12) & 0x3F));
			s += (char)(0x80 | ((cp >> 6) & 0x3F));
			s += (char)(0x80 | (cp & 0x3F));
		}
	}
	return s;
}

bool isUnreserved(unsigned char c)
{
	// Plain ASCII ranges, independent of the locale; the unsigned parameter keeps bytes from 0x80
	// up outside all of them.
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

// Checks the encoding byte by byte against the input and returns the decoded text.
std::string checkAndDecode(const std::string& input, const std::string& encoded)
{
	std::string decoded;
	size_t i = 0;
	while(i < encoded.size())
	{
		const unsigned char c = (unsigned char)encoded[i];
		if(c == '%')
		{
			EXPECT_LE(i + 3, encoded.size());
			// EXPECT_LE only records the failure and goes on, so the loop has to stop by itself;
			// std::stoi would throw on an escape with no digits.
			if(i + 3 > encoded.size())
				break;
			const std::string hex = encoded.substr(i + 1, 2);
			for(char h : hex)
				EXPECT_TRUE((h >= '0' && h <= '9') || (h >= 'A' && h <= 'F')) << "lower-case or bad hex in " << encoded;
			// "C3" gives 195, the byte 0xC3. Decoding works on bytes, so a multi-byte character is
			// put together again from several escapes.
			const unsigned char byte = (unsigned char)std::stoi(hex, nullptr, 16);
			EXPECT_FALSE(isUnreserved(byte)) << "unreserved byte encoded: " << hex;
			decoded += (char)byte;
			i += 3;
		}
		else
		{
			EXPECT_TRUE(isUnreserved(c)) << "byte " << (int)c << " left unencoded";
			decoded += (char)c;
			++i;
		}
	}
	return decoded;
}

} // namespace

// The error box shows the message literally after "Error: ", whatever markup or ampersands it
// holds, and the call returns only once the box is closed.
TEST(QtUtilsErrorBox, ShowsTheMessageLiterallyAndReturnsWhenClosed)
{
	const struct
	{
		std::string message;
	} cases[] = {
		{ "<b>not bold</b> & <i>not italic</i>" },
		{ "a && b &amp; c" },
		{ "" },
		{ "C:\\scenes\\<new>\\scene.vls" },
		{ "caf\xC3\xA9 \xE2\x82\xAC" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.message);
		ModalBoxAnswerer answerer({ QMessageBox::Ok }, ModalBoxAnswerer::NextBoxOnly);
		std::vector<std::string> heard;
		QtUtils::setErrorListener([&](const std::string& s) { heard.push_back(s); });

		// Must come before the call below, which does not return while its box is open.
		answerer.answerNext();
		QtUtils::showErrorMessage(c.message, nullptr);
		// Returned: the box was answered and is gone.
		ASSERT_EQ(1u, answerer.boxes().size());
		EXPECT_EQ(nullptr, QApplication::activeModalWidget());
		EXPECT_EQ(QString("QErrorMessage"), answerer.boxes()[0].class_name);
		EXPECT_EQ(QString("Error"), answerer.boxes()[0].title);
		EXPECT_EQ("Error: " + c.message, QtUtils::toStdString(answerer.boxes()[0].text));

		// The QString overload shows the same.
		answerer.answerNext();
		QWidget parent;
		QtUtils::showErrorMessage(QtUtils::toQString(c.message), &parent);
		ASSERT_EQ(2u, answerer.boxes().size());
		EXPECT_EQ(answerer.boxes()[0].text, answerer.boxes()[1].text);

		// The listener gets the bare message, without the "Error: " prefix, and once per call: the
		// std::string overload only forwards to the QString one, so two calls give two entries.
		EXPECT_EQ(std::vector<std::string>({ c.message, c.message }), heard);
		// The listener captures `heard` by reference and would outlive it, as it is kept in a
		// static.
		QtUtils::setErrorListener(nullptr);
	}
}

// The box's own "show this message again" choice belongs to that box only.
TEST(QtUtilsErrorBox, NotShowingAgainHasNoEffectOnTheNextCall)
{
	ModalBoxAnswerer answerer({ QMessageBox::Ok }, ModalBoxAnswerer::NextBoxOnly);
	int unticked = 0;
	const auto untickShowAgain = [&](QWidget* box) {
		// Looked up by type, as the check box is a private child of QErrorMessage.
		for(QCheckBox* check : box->findChildren<QCheckBox*>())
		{
			check->setChecked(false);
			++unticked;
		}
	};
	answerer.answerNext(untickShowAgain);
	QtUtils::showErrorMessage(std::string("The same error"), nullptr);
	// Proves that the choice was really made; without it the second half would pass even if no
	// check box had been found.
	ASSERT_EQ(1, unticked);

	answerer.answerNext();
	// The text has to be the same: a QErrorMessage suppresses by message, so a box reused between
	// calls would stay closed here.
	QtUtils::showErrorMessage(std::string("The same error"), nullptr);
	ASSERT_EQ(2u, answerer.boxes().size());
	EXPECT_EQ(QString("Error: The same error"), answerer.boxes()[1].text);
}

TEST(QtUtilsModels, DataChangedNamesEveryCellOrNone)
{
	QStandardItemModel model(3, 4);
	QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
	QtUtils::emitModelDataChanged(&model);
	ASSERT_EQ(1, spy.count());
	EXPECT_EQ(model.index(0, 0), spy[0][0].value<QModelIndex>());
	// The last cell of 3 rows and 4 columns is (2, 3), as indices count from 0.
	EXPECT_EQ(model.index(2, 3), spy[0][1].value<QModelIndex>());
	// An empty role list means that any role may have changed.
	EXPECT_TRUE(spy[0][2].value<QVector<int>>().isEmpty());

	// An empty model: the last cell's index is invalid, so no cell is named.
	QStandardItemModel empty(0, 4);
	QSignalSpy empty_spy(&empty, &QAbstractItemModel::dataChanged);
	QtUtils::emitModelDataChanged(&empty);
	// With 0 rows the last cell is asked for at row -1, which gives an invalid index. The loop
	// also accepts that no signal is sent at all.
	for(const QList<QVariant>& args : empty_spy)
		EXPECT_FALSE(args[1].value<QModelIndex>().isValid());
}

TEST(QtUtilsStrings, RandomUtf8WithNulBytesRoundTrips)
{
	// A fixed seed makes a failing string come up again on the next run.
	PCG32 rng(1234);
	for(int i = 0; i < 500; ++i)
	{
		const std::string s = randomUtf8(rng, (int)(rng.nextUInt() % 40));
		const QString q = QtUtils::toQString(s);
		ASSERT_EQ(s, QtUtils::toStdString(q));
	}
	// The explicit count is needed: built from the pointer alone, the string would end at the NUL
	// and hold just "a".
	const std::string with_nul("a\0b", 3);
	const QString q = QtUtils::toQString(with_nul);
	ASSERT_EQ(3, q.size());
	EXPECT_EQ(QChar(0), q[1]);
	EXPECT_EQ(with_nul, QtUtils::toStdString(q));
}

TEST(QtUtilsUrlEncode, EveryAsciiCharacter)
{
	for(int c = 0; c < 128; ++c)
	{
		// Built by count and character, so that c = 0 gives a string of one NUL byte, expected as
		// "%00".
		const std::string in(1, (char)c);
		const std::string out = QtUtils::urlEncode(in);
		if(isUnreserved((unsigned char)c))
			EXPECT_EQ(in, out) << c;
		else
		{
			char expected[4];
			// "%%" prints one percent sign and "%02X" two digits, so a blank (32) gives "%20";
			// with the closing NUL this fills the 4 chars.
			snprintf(expected, sizeof(expected), "%%%02X", c);
			EXPECT_EQ(std::string(expected), out) << c;
		}
	}
	// The accented letter is two bytes in UTF-8, and each gets its own escape.
	EXPECT_EQ("a%20b%2Fc%C3%A9", QtUtils::urlEncode("a b/c\xC3\xA9"));
}

TEST(QtUtilsUrlEncode, RandomUtf8KeepsOnlyUnreservedAndDecodesBack)
{
	PCG32 rng(99);
	for(int i = 0; i < 300; ++i)
	{
		const std::string s = randomUtf8(rng, (int)(rng.nextUInt() % 30));
		const std::string encoded = QtUtils::urlEncode(s);
		ASSERT_EQ(s, checkAndDecode(s, encoded)) << encoded;
	}
}

TEST(QtUtilsLayout, ANewLayoutInstallsAtOnceAndOldChildrenGoWithDeferredDeletion)
{
	QWidget widget;
	QtUtils::clearAndDeleteLayout(&widget); // no layout: nothing happens
	EXPECT_EQ(nullptr, widget.layout());

	// A QPointer turns null when its object is destroyed, which shows the deletion without
	// touching freed memory.
	QPointer<QVBoxLayout> empty = new QVBoxLayout(&widget);
	QtUtils::clearAndDeleteLayout(&widget);
	EXPECT_TRUE(empty.isNull());
	EXPECT_EQ(nullptr, widget.layout());

	auto* layout = new QVBoxLayout(&widget);
	QPointer<QLabel> a = new QLabel("a", &widget), b = new QLabel("b", &widget);
	layout->addWidget(a);
	layout->addWidget(b);
	// A nested layout is an item without a widget, so it takes the path where only the item itself
	// is deleted.
	auto* inner = new QHBoxLayout();
	layout->addLayout(inner);

	QtUtils::clearAndDeleteLayout(&widget);
	EXPECT_EQ(nullptr, widget.layout());
	// Qt refuses a second layout on a widget that still has one, so this succeeds only if the old
	// layout is already gone.
	auto* fresh = new QVBoxLayout(&widget);
	EXPECT_EQ(fresh, widget.layout());
	// Still there until deferred deletions run.
	EXPECT_FALSE(a.isNull());
	EXPECT_FALSE(b.isNull());
	// No event loop runs in this test, so the deletions posted by deleteLater are delivered by
	// hand.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_TRUE(a.isNull());
	EXPECT_TRUE(b.isNull());
}

namespace
{

// The nice value of the calling (main) thread, field 19 of /proc/self/stat.
int niceValue()
{
	std::ifstream f("/proc/self/stat");
	std::string line;
	std::getline(f, line);
	// The line starts "pid (name) state ...". Searching for the last ')' copes with a name that
	// holds brackets itself; skipping it and the blank leads to field 3, where the loop starts
	// counting.
	std::istringstream rest(line.substr(line.rfind(')') + 2)); // the command name may hold blanks
	std::string field;
	for(int i = 3; i <= 19; ++i)
		rest >> field;
	return std::stoi(field);
}

} // namespace

TEST(QtUtilsPriority, TheOptionSetsThePriorityAndTheBackgroundBox)
{
	// Untouched differs from Unchecked in the box alone: the priority stays in both, but Untouched
	// also keeps the box as it was.
	enum Outcome { Lowered, Unchecked, Untouched, Failed };
	const struct
	{
		const char* name;
		std::vector<std::string> args;
		bool fail;
		Outcome outcome;
	} cases[] = {
		{ "option absent", {}, false, Lowered },
		{ "belownormal", { "--thread_priority", "belownormal" }, false, Lowered },
		{ "normal", { "--thread_priority", "normal" }, false, Unchecked },
		{ "other case", { "--thread_priority", "Normal" }, false, Untouched },
		{ "unknown word", { "--thread_priority", "idle" }, false, Untouched },
		{ "failed change", {}, true, Failed },
		{ "failed change, belownormal", { "--thread_priority", "belownormal" }, true, Failed },
	};
	ArgumentParser::SyntaxMap syntax;
	syntax["--thread_priority"] = { ArgumentType_string };
	for(const auto& c : cases)
		for(const bool initially_checked : { false, true })
		{
			SCOPED_TRACE(std::string(c.name) + (initially_checked ? ", box checked" : ", box unchecked"));
			std::vector<std::string> args = { "veltra" };
			args.insert(args.end(), c.args.begin(), c.args.end());
			const ArgumentParser parser(args, syntax);

			QCheckBox box;
			box.setChecked(initially_checked);
			int calls = 0;
			// The replacement throws instead of changing anything, so a refused change can be
			// tested whatever rights the process has.
			if(c.fail)
				QtUtils::setProcessPrioritySetter([&](int) {
					++calls;
					throw PlatformUtils::PlatformUtilsExcep("SetPriorityClass failed: Permission denied");
				});
			// Read anew in each round, because a priority lowered by an earlier round stays
			// lowered: nothing here raises it again.
			const int nice_before = niceValue();
			QtUtils::setProcessPriorityFromArgs(parser, &box);
			QtUtils::setProcessPriorityFromArgs(parser, nullptr); // no button: the same, quietly
			QtUtils::setProcessPrioritySetter(nullptr);

			switch(c.outcome)
			{
			case Lowered:
				// Holds after two calls in this round and more in earlier ones, so the value is
				// set outright and not added to the previous one.
				EXPECT_EQ(10, niceValue());
				EXPECT_TRUE(box.isChecked());
				break;
			case Unchecked:
				EXPECT_EQ(nice_before, niceValue());
				EXPECT_FALSE(box.isChecked());
				break;
			case Untouched:
				EXPECT_EQ(nice_before, niceValue());
				// Running each case from both starting states tells a box left alone from one that
				// was set to a fixed state.
				EXPECT_EQ(initially_checked, box.isChecked());
				break;
			case Failed:
				// One call with the box and one without; both exceptions were caught inside
				// setProcessPriorityFromArgs, or the test would not have got here.
				EXPECT_EQ(2, calls);
				EXPECT_EQ(nice_before, niceValue());
				EXPECT_FALSE(box.isChecked());
				break;
			}
		}
}

namespace
{

// A form whose rows are a label and a line edit.
struct LabelForm
{
	LabelForm() : layout(new QFormLayout(&form)) {}
	QLabel* add(const QString& text)
	{
		// Created without a parent; addRow hands the label and the line edit to `form`, which
		// deletes them with itself.
		auto* label = new QLabel(text);
		layout->addRow(label, new QLineEdit());
		return label;
	}
	QList<QLabel*> labels() const { return QtUtils::getFormLayoutLabels(layout); }

	// Has to stay declared before `layout`: members are initialised in this order, and the layout
	// is constructed on the form.
	QWidget form;
	QFormLayout* layout;
};

// The width a label's line is measured at: its advance, rounded up.
int advance(const QLabel* label, const QString& line)
{
	// Has to round as QtUtils does, since the tests compare for equality: an advance of 41.2
	// counts as 42.
	return (int)std::ceil(QFontMetricsF(label->font()).horizontalAdvance(line));
}

} // namespace

TEST(QtUtilsLabelWidths, TheFormLabelsInRowOrder)
{
	QWidget form;
	auto* layout = new QFormLayout(&form);
	auto* first = new QLabel("First");
	auto* second = new QLabel("Second");
	layout->addRow(first, new QLineEdit());
	layout->addRow(new QLineEdit()); // no label
	// The label column is filled here, but not by a QLabel, so the cast in getFormLayoutLabels
	// gives null and the row is skipped.
	layout->addRow(new QCheckBox("not a label"), new QLineEdit());
	layout->addRow(second, new QLineEdit());
	EXPECT_EQ(QList<QLabel*>({ first, second }), QtUtils::getFormLayoutLabels(layout));
}

TEST(QtUtilsLabelWidths, WidestLinesOfVisibleLabels)
{
	LabelForm f;
	QLabel* two_lines = f.add("Short\nA much longer second line");
	QLabel* plain = f.add("Medium text");
	QLabel* hidden = f.add("A hidden label wider than every other one here");
	// The form itself is never shown. The other labels still count as visible, because visibility
	// is asked relative to their window; only an explicit hide() takes a label out.
	hidden->hide();
	const QList<QLabel*> labels = f.labels();
	QLabel big("Big");
	QFont big_font = big.font();
	big_font.setPointSize(big_font.pointSize() * 3);
	big.setFont(big_font);

	const int widest_visible = std::max(advance(two_lines, "A much longer second line"), advance(plain, "Medium text"));
	EXPECT_EQ(widest_visible, QtUtils::maxLabelWidth(labels));
	// Makes sure the hidden label would have won, so the result above shows that it was really
	// left out.
	EXPECT_LT(widest_visible, advance(hidden, hidden->text()));
	EXPECT_EQ(0, QtUtils::maxLabelWidth({ hidden }));
	EXPECT_EQ(0, QtUtils::maxLabelWidth({}));

	// The given text in the first label's font.
	EXPECT_EQ(0, QtUtils::maxTextLineWidth({}, "text"));
	// The second line is the wider one, and it is measured in the font of `big`, the first in the
	// list, not in that of `plain`.
	EXPECT_EQ(advance(&big, "lines of text"), QtUtils::maxTextLineWidth({ &big, plain }, "two\nlines of text"));
	EXPECT_GT(QtUtils::maxTextLineWidth({ &big }, "Medium text"), QtUtils::maxTextLineWidth({ plain }, "Medium text"));
}

TEST(QtUtilsLabelWidths, SettersSkipHiddenLabelsExceptTheAllVariants)
{
	LabelForm f;
	QLabel* a = f.add("a");
	QLabel* b = f.add("a rather longer label");
	QLabel* hidden = f.add("the hidden label is the widest of all three");
	hidden->hide();
	const QList<QLabel*> labels = f.labels();
	// 7 marks a label as untouched: it is narrower than the longer texts and differs from the
	// widths set below.
	const auto reset = [&] {
		for(QLabel* l : labels)
			l->setMinimumWidth(7);
	};
	const auto widths = [&] { return std::vector<int>({ a->minimumWidth(), b->minimumWidth(), hidden->minimumWidth() }); };

	reset();
	QtUtils::equaliseLabelWidths(labels);
	const int wb = advance(b, b->text());
	EXPECT_EQ(std::vector<int>({ wb, wb, 7 }), widths());

	reset();
	QtUtils::equaliseAllLabelWidths(labels);
	const int wh = advance(hidden, hidden->text());
	EXPECT_EQ(std::vector<int>({ wh, wh, wh }), widths());

	reset();
	QtUtils::setMinimumWidths(labels, 55);
	EXPECT_EQ(std::vector<int>({ 55, 55, 7 }), widths());
	// No reset in between: the call has to replace both the 55 of the visible labels and the 7 of
	// the hidden one.
	QtUtils::setAllMinimumWidths(labels, 66);
	EXPECT_EQ(std::vector<int>({ 66, 66, 66 }), widths());

	// Nothing to do: empty lists, widths of 0 or less, only hidden labels.
	reset();
	QtUtils::equaliseLabelWidths({});
	QtUtils::equaliseAllLabelWidths({});
	QtUtils::setMinimumWidths(labels, 0);
	QtUtils::setAllMinimumWidths(labels, -3);
	// With no visible label the widest width is 0, which setWidths ignores, so the minimum is not
	// reset to 0.
	QtUtils::equaliseLabelWidths({ hidden });
	EXPECT_EQ(std::vector<int>({ 7, 7, 7 }), widths());
}

TEST(QtUtilsLabelWidths, TwoFormsGivenTheSameListLineUpTheirValueColumns)
{
	QWidget window;
	auto* column = new QVBoxLayout(&window);
	QWidget* forms[2];
	QLineEdit* fields[2];
	const char* texts[2] = { "X", "A far longer label than the other" };
	// Labels of both forms go into one list, so they share one widest width even though each form
	// has its own layout.
	QList<QLabel*> labels;
	for(int i = 0; i < 2; ++i)
	{
		forms[i] = new QWidget();
		auto* layout = new QFormLayout(forms[i]);
		fields[i] = new QLineEdit();
		layout->addRow(new QLabel(texts[i]), fields[i]);
		column->addWidget(forms[i]);
		labels += QtUtils::getFormLayoutLabels(layout);
	}
	window.show();
	QCoreApplication::processEvents();
	// The columns must differ at first, or the equality at the end would prove nothing.
	ASSERT_NE(fields[0]->mapTo(&window, QPoint()).x(), fields[1]->mapTo(&window, QPoint()).x());

	QtUtils::equaliseLabelWidths(labels);
	QCoreApplication::processEvents();
	// The new minimum widths only mark the layouts as outdated; activating them moves the fields
	// before their positions are read.
	for(QWidget* f : forms)
		f->layout()->activate();
	// Mapped to the window because each field's own position is relative to its form.
	EXPECT_EQ(fields[0]->mapTo(&window, QPoint()).x(), fields[1]->mapTo(&window, QPoint()).x());
}
