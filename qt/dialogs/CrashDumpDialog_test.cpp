/*
 * Checks the text and the two kinds of link in the crash dump dialog: the mail link, which the
 * label opens itself, and the "#" link, which is handled by a slot. Test helpers stand in for the
 * file browser and answer message boxes, so nothing waits for a person.
 */
#include "qt/dialogs/CrashDumpDialog.h"

#include "qt/dialogs/ProductInfo.h"
#include "qt/testsupport/GuiTestUtils.h"

#include <QLabel>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace
{

TEST(CrashDumpDialog, TheTextNamesTheDumpFile)
{
	// The path has blanks, '<', '>' and '&' in it, so that both the cutting of the folders and the
	// escaping are put to the test.
	const CrashDumpInfo dump{ "/home/u/.config/Veltra Renderer/crash dumps/veltra <2> & co.dmp", 1234 };
	CrashDumpDialog d(nullptr, dump);
	EXPECT_EQ(dump.path, d.crash_dump_path);
	EXPECT_EQ(1234u, d.crash_dump_created_time);
	EXPECT_EQ(QString("Veltra crashed the last time it ran"), d.windowTitle());

	// As the user reads it: the file name alone, its markup characters shown literally.
	QTextDocument shown;
	shown.setHtml(d.label->text());
	EXPECT_TRUE(shown.toPlainText().contains("Please also attach the most recently created .dmp file (veltra <2> & co.dmp).")) << shown.toPlainText().toStdString();
	EXPECT_TRUE(d.label->text().contains(QString("<a href=\"mailto:") + SUPPORT_EMAIL + "?subject=Crash%20Dump%20Report\">")) << d.label->text().toStdString();
	EXPECT_TRUE(d.label->openExternalLinks());
	// If this label opened links itself, the click would go to the desktop and not to the slot.
	EXPECT_FALSE(d.linkLabel->openExternalLinks());
	EXPECT_EQ(QString("<p><a href=\"#\">Click here to show the location of the .dmp report in explorer.</a></p>"), d.linkLabel->text());
}

TEST(CrashDumpDialog, TheLinkShowsTheDumpInTheFileBrowserOrSaysWhyNot)
{
	GuiTest::TempDir tmp;
	const CrashDumpInfo dump{ tmp.file("crash dumps/veltra_1.dmp"), 1 };
	CrashDumpDialog d(nullptr, dump);
	{
		// Both helpers are set up before the click, because the slot runs during the emit.
		GuiTest::ModalBoxAnswerer boxes;
		GuiTest::RecordingFileBrowser browser;
		emit d.linkLabel->linkActivated("#");
		// The folder that holds the dump is opened, not the dump file itself.
		EXPECT_EQ(std::vector<std::string>{ tmp.file("crash dumps") }, browser.opened(1));
		EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	}
	{
		GuiTest::ModalBoxAnswerer boxes;
		GuiTest::RecordingFileBrowser no_browser(false);
		emit d.linkLabel->linkActivated("#");
		// The failure must show as exactly one box; the ASSERT also guards the access to element
		// 0.
		ASSERT_EQ(1u, boxes.boxes().size());
		EXPECT_EQ(QString("Error: openFileBrowserWindowAtLocation Failed: error code: 2"), boxes.boxes()[0].text);
	}
}

} // namespace
