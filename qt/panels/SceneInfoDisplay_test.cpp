/*
 * Checks the panel by what its text edit ends up holding, not by the HTML string. shownRows walks
 * the table in the parsed document and turns each row back into a plain string, so escaping,
 * blanks, row order and title rows are compared as a reader would see them. The tests fill the
 * groups by index, call setInfo and compare the resulting lists.
 */
#include "qt/panels/SceneInfoDisplay.h"

#include "qt/testsupport/GuiTestUtils.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

namespace
{

// The table the panel shows, a row per entry: its cells' texts, joined by " | " ; a title row
// (one cell spanning both columns) reads "[title]".
std::vector<QString> shownRows(const SceneInfoDisplay& d)
{
	std::vector<QString> rows;
	QTextTable* table = nullptr;
	for(QTextFrame* f : d.infoTextEdit->document()->rootFrame()->childFrames())
		if(QTextTable* t = qobject_cast<QTextTable*>(f))
		{
			EXPECT_EQ(nullptr, table) << "one table";
			table = t;
		}
	// Without a table the list stays empty, and the column check below is never reached.
	if(!table)
		return rows;
	auto cellText = [&](int r, int c) {
		const QTextTableCell cell = table->cellAt(r, c);
		QTextCursor cursor = cell.firstCursorPosition();
		// Moving to the cell's last position with the anchor kept selects the whole cell, so the
		// text comes back without markup.
		cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
		return cursor.selectedText();
	};
	EXPECT_EQ(2, table->columns());
	for(int r = 0; r < table->rows(); ++r)
	{
		// Title cells are written with a colspan of 2, which tells them apart from entries.
		if(table->cellAt(r, 0).columnSpan() == 2)
			rows.push_back("[" + cellText(r, 0) + "]");
		else
			rows.push_back(cellText(r, 0) + " | " + cellText(r, 1));
	}
	return rows;
}

// A &nbsp; in the HTML becomes this character in the document; an ordinary blank would not compare
// equal to it.
const QChar NBSP(0x00a0);

} // namespace

TEST(SceneInfoDisplay, BuildsItsFormAndTheFourGroups)
{
	SceneInfoDisplay d;
	EXPECT_EQ(QString("SceneInfoDisplay"), d.objectName());
	EXPECT_EQ(QString("Form"), d.windowTitle());
	EXPECT_EQ(d.verticalLayout, d.layout());
	EXPECT_EQ(0, d.verticalLayout->spacing());
	EXPECT_EQ(QMargins(0, 0, 0, 0), d.verticalLayout->contentsMargins());
	EXPECT_TRUE(d.infoTextEdit->isReadOnly());
	EXPECT_EQ(QFrame::NoFrame, d.infoTextEdit->frameShape());
	ASSERT_EQ(4u, d.groups.size());
	EXPECT_EQ("", d.groups[0].title);
	EXPECT_EQ("OpenCL Build Info", d.groups[1].title);
	EXPECT_EQ("Metadata", d.groups[2].title);
	EXPECT_EQ("OpenGL preview", d.groups[3].title);
	for(const SceneInfoDisplay::Group& g : d.groups)
		EXPECT_TRUE(g.rows.empty());
}

TEST(SceneInfoDisplay, NoEntriesGiveAnEmptyTable)
{
	SceneInfoDisplay d;
	d.setInfo();
	EXPECT_TRUE(shownRows(d).empty());
	EXPECT_TRUE(d.infoTextEdit->toPlainText().trimmed().isEmpty());
}

TEST(SceneInfoDisplay, GroupsShowTheirEntriesInOrderUnderTheirTitles)
{
	SceneInfoDisplay d;
	d.groups[0].rows = { { "Scene span", "1.00m x 2.00m x 3.00m" }, { "Unique Triangles", "1 024" }, { "Objects", "3" } };
	// Markup characters stand in both names and values: an unescaped <b> would turn into
	// formatting and vanish from the text read back.
	d.groups[2].rows = { { "Author", "<b>Ann</b> & \"Bo\" 'C' >" }, { "A<B & C>\"D\"", "x" } };
	// Group 1 stays empty: no title row. Group 3 has one entry.
	d.groups[3].rows = { { "GL", "4.6" } };
	d.setInfo();
	const std::vector<QString> expected = {
		"Scene" + QString(NBSP) + "span:" + NBSP + " | 1.00m x 2.00m x 3.00m",
		"Unique" + QString(NBSP) + "Triangles:" + NBSP + " | 1 024",
		"Objects:" + QString(NBSP) + " | 3",
		"[Metadata]",
		"Author:" + QString(NBSP) + " | <b>Ann</b> & \"Bo\" 'C' >",
		"A<B" + QString(NBSP) + "&" + NBSP + "C>\"D\":" + NBSP + " | x",
		"[OpenGL preview]",
		"GL:" + QString(NBSP) + " | 4.6",
	};
	EXPECT_EQ(expected, shownRows(d));

	// Showing again after the main window appended keeps the earlier rows first.
	d.groups[0].rows.push_back({ "Materials", "2" });
	d.groups[2].rows.clear();
	d.setInfo();
	// Emptying group 2 drops expected[3] to expected[5], its title row along with its two entries.
	const std::vector<QString> again = {
		expected[0], expected[1], expected[2], "Materials:" + QString(NBSP) + " | 2", expected[6], expected[7]
	};
	EXPECT_EQ(again, shownRows(d));

	d.clearAll();
	EXPECT_TRUE(d.infoTextEdit->toPlainText().isEmpty());
	for(const SceneInfoDisplay::Group& g : d.groups)
		EXPECT_TRUE(g.rows.empty());
	EXPECT_EQ("Metadata", d.groups[2].title);
}

TEST(SceneInfoDisplay, TextsAreReadAsUtf8)
{
	SceneInfoDisplay d;
	// The bytes c3 a9 decode to U+00E9 and e2 82 ac to U+20AC, so five bytes show as two
	// characters.
	d.groups[2].rows = { { "Note", "caf\xc3\xa9 \xe2\x82\xac" } };
	d.setInfo();
	// One title row plus one entry; the entry is therefore at index 1.
	ASSERT_EQ(2u, shownRows(d).size());
	EXPECT_EQ("Note:" + QString(NBSP) + " | caf" + QChar(0xe9) + " " + QChar(0x20ac), shownRows(d)[1]);
}
