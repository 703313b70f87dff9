/*
 * Checks the error dialog's text, its buttons, its remembered size and the wrapping of long lines.
 * The dialog reads its geometry from QSettings when it is built and writes it when it is
 * destroyed, so the tests share that stored value. Tests that depend on the starting size remove
 * the key first.
 */
#include "qt/dialogs/ErrorDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QScrollBar>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <memory>

namespace
{

TEST(ErrorDialog, ShowsTheTitleAndTheHtmlReport)
{
	ErrorDialog d("Warning", "<p>Texture <b>missing</b>: <a href=\"https://example.org/help\">help</a></p>");
	EXPECT_EQ(QString("Warning"), d.windowTitle());
	// toPlainText drops the markup, so this shows that the report was parsed as HTML.
	EXPECT_EQ(QString("Texture missing: help"), d.textBrowser->toPlainText());
	EXPECT_TRUE(d.textBrowser->openExternalLinks());
	EXPECT_EQ(nullptr, d.parentWidget());
	ASSERT_NE(nullptr, d.buttonBox->button(QDialogButtonBox::Ok));
	d.buttonBox->button(QDialogButtonBox::Ok)->click();
	EXPECT_EQ(QDialog::Accepted, d.result());
}

// The size a dialog had when it was destroyed is the next one's.
TEST(ErrorDialog, OpensAtTheSizeTheLastOneHad)
{
	// Without a stored geometry the first dialog opens at the size of its form.
	QSettings("Brusk Technologies", "Veltra Renderer").remove("errordialog/geometry");
	QSize form_size;
	{
		ErrorDialog first("A problem occurred with the scene", "<p>one</p>");
		first.show();
		form_size = first.size();
		// The dialog is destroyed at the end of this block, and its destructor stores this size
		// for the second one.
		first.resize(731, 517);
	}
	EXPECT_TRUE(QSettings("Brusk Technologies", "Veltra Renderer").contains("errordialog/geometry"));
	ErrorDialog second("Warning", "<p>two</p>");
	second.show();
	EXPECT_EQ(QSize(731, 517), second.size());
	// Rules out that the form just happens to have the expected size.
	EXPECT_NE(form_size, second.size());
}

} // namespace

// A long preformatted line (a path with its line number) wraps: it is read without scrolling
// sideways.
TEST(ErrorDialog, PreformattedTextWrapsAtTheDialogsEdge)
{
	QSettings("Brusk Technologies", "Veltra Renderer").remove("errordialog/geometry");
	// One line far wider than the dialog, with its only important part at the end.
	const QString line = "Scene parsing error: Failed to open file '/a/rather/long/folder/name/that/goes/on/and/on/beyond/any/dialog/width/"
						 "scene_with_a_long_name.vls', line 1234, column 56: unexpected end of element 'material'";
	ErrorDialog d("Error", "<p>A problem occurred with the scene:</p><pre>" + line.toHtmlEscaped() + "</pre>");
	// Narrow on purpose, so that the line cannot fit without wrapping.
	d.resize(417, 305);
	d.show();
	QCoreApplication::processEvents();
	// Without the style sheet's pre-wrap the pre block would keep its one long line and give the
	// bar a range.
	EXPECT_EQ(0, d.textBrowser->horizontalScrollBar()->maximum());
	EXPECT_TRUE(d.textBrowser->toPlainText().contains("line 1234, column 56"));
	QSettings("Brusk Technologies", "Veltra Renderer").remove("errordialog/geometry");
}
