/*
 * Runs the path field and its dialogs against a scratch folder with real files, folders and links.
 * One helper answers the modal dialog that a click on the button opens, another types a path and
 * presses Return. The tests then compare the stored path, the field, the tool tip, the remembered
 * folder and the reported paths. Each dialog mode uses its own settings key, so the modes can't
 * influence each other.
 */
#include "qt/controls/FileSelectWidget.h"

#include "qt/testsupport/GuiTestUtils.h"

#include "core/FileUtils.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

using GuiTest::ModalBoxAnswerer;

// The paths a widget reported (the signal's argument is a reference, which QSignalSpy cannot keep).
struct Reported : std::vector<QString>
{
	// The lambda holds this object's address, so the object must not be moved or copied elsewhere,
	// and must live until the widget's last report.
	explicit Reported(FileSelectWidget& widget)
	{
		QObject::connect(&widget, &FileSelectWidget::filenameChanged, [this](QString& path) { push_back(path); });
	}
	// Signed, so that it compares with plain int literals in the checks.
	int count() const { return (int)size(); }
};

class FileSelectWidgetTest : public testing::Test
{
protected:
	void SetUp() override
	{
		std::filesystem::create_directories(dir.file("a/sub"));
		std::filesystem::create_directories(dir.file("b"));
		FileUtils::writeEntireFile(dir.file("a/file.txt"), "x");
		FileUtils::writeEntireFile(dir.file("b/other.txt"), "y");
	}

	QString path(const std::string& name) const { return QString::fromStdString(dir.file(name)); }

	// Runs the widget's dialog, answered from a zero-delay timer: `choice` is selected and
	// accepted, an empty choice cancels. Returns the folder the dialog started in.
	QString runDialog(FileSelectWidget& widget, const QString& choice)
	{
		// The click below blocks until the dialog closes, so the answer has to be queued before
		// it.
		ModalBoxAnswerer answerer({}, ModalBoxAnswerer::NextBoxOnly);
		QString start;
		answerer.answerNext([&](QWidget* box) {
			QFileDialog* dialog = qobject_cast<QFileDialog*>(box);
			// For some other kind of box the start folder stays empty, and the caller's comparison
			// fails.
			if(!dialog)
				return;
			start = dialog->directory().absolutePath();
			if(choice.isEmpty())
				dialog->reject();
			else
			{
				dialog->selectFile(choice);
				// QFileDialog::accept is protected but QDialog's is public. The call is virtual,
				// so the file dialog's own version still runs.
				static_cast<QDialog*>(dialog)->accept(); // the file dialog's own accept checks the choice
			}
		});
		widget.fileSelectButton->click();
		EXPECT_EQ(1u, answerer.boxes().size());
		// The check above doesn't end the test, so this guards the access to element 0.
		if(!answerer.boxes().empty())
		{
			EXPECT_EQ(QString("QFileDialog"), answerer.boxes()[0].class_name);
		}
		return start;
	}

	// Types the text into the path field and finishes the edit with Return.
	static void type(FileSelectWidget& widget, const QString& text)
	{
		widget.filePath->setText(text);
		// setText alone doesn't emit editingFinished; Return does, and that runs the slot under
		// test.
		QTest::keyClick(widget.filePath, Qt::Key_Return);
	}

	GuiTest::TempDir dir;
	// Opened with the same two names as in the widget's constructor, so both work on the same
	// store.
	QSettings settings{ "Brusk Technologies", "Veltra Renderer" };
};

} // namespace

TEST_F(FileSelectWidgetTest, TheDialogOfEachModeSetsThePathAndRemembersItsFolder)
{
	const struct
	{
		FileSelectWidget::Mode mode;
		const char* key;
		std::string choice;
		std::string remembered;
		const char* caption;
	} cases[] = {
		{ FileSelectWidget::OpenFile, "test/openKey", "a/file.txt", "a", "Select a file." },
		{ FileSelectWidget::SaveFile, "test/saveKey", "b/new.txt", "b", "Select a file." },
		{ FileSelectWidget::Directory, "test/dirKey", "a/sub", "a", "Select a directory." }, // a folder's parent
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.key);
		// A key left by an earlier run would win over default_dir and break the first check of the
		// start folder.
		settings.remove(c.key);
		FileSelectWidget widget;
		EXPECT_EQ(QString("mainwindow/lastFileSelectDir"), widget.settings_key);
		EXPECT_EQ(FileSelectWidget::OpenFile, widget.mode);
		widget.mode = c.mode;
		widget.settings_key = c.key;
		widget.default_dir = path("b");
		Reported spy(widget);
		QSignalSpy typed(widget.filePath, &QLineEdit::textChanged);

		// Nothing remembered yet: the default folder.
		EXPECT_EQ(path("b"), runDialog(widget, path(c.choice)));
		EXPECT_EQ(path(c.choice), widget.filename());
		EXPECT_EQ(path(c.choice), widget.filePath->text());
		EXPECT_EQ(path(c.choice), widget.filePath->toolTip());
		EXPECT_EQ(0, typed.count()); // set with the field's signals blocked
		ASSERT_EQ(1, spy.count());
		EXPECT_EQ(path(c.choice), spy[0]);
		// The widget wrote through its own QSettings object; sync makes sure this one sees the
		// value.
		settings.sync();
		EXPECT_EQ(path(c.remembered), settings.value(c.key).toString());

		// With the field emptied, the next dialog starts in the remembered folder; cancelling
		// changes nothing.
		widget.setFilename("");
		EXPECT_EQ(path(c.remembered), runDialog(widget, QString()));
		// The stored path is empty rather than null here; Qt's comparison treats the two as equal.
		EXPECT_EQ(QString(), widget.filename());
		EXPECT_EQ(1, spy.count());
		settings.sync();
		EXPECT_EQ(path(c.remembered), settings.value(c.key).toString());

		// Choosing the same again reports it again.
		widget.setFilename(path(c.choice));
		// The field isn't empty this time, so the dialog starts from its text and the returned
		// folder is of no interest.
		runDialog(widget, path(c.choice));
		EXPECT_EQ(2, spy.count());
	}
	// The other keys were never touched.
	EXPECT_FALSE(settings.contains("mainwindow/lastFileSelectDir"));
}

TEST_F(FileSelectWidgetTest, SetFilenameEmitsNothing)
{
	FileSelectWidget widget;
	Reported spy(widget);
	widget.setFilename(path("a/file.txt"));
	EXPECT_EQ(path("a/file.txt"), widget.filename());
	EXPECT_EQ(path("a/file.txt"), widget.filePath->text());
	EXPECT_EQ(path("a/file.txt"), widget.filePath->toolTip());
	EXPECT_EQ(0, spy.count());
}

TEST_F(FileSelectWidgetTest, TypingAnotherSpellingOfTheCurrentFileIsNoChange)
{
	// Links to the current file and folder, made outside a and b: their text shares little with
	// the target, so only resolving them shows they are the same.
	std::filesystem::create_symlink(dir.file("a/file.txt"), dir.file("link.txt"));
	std::filesystem::create_directory_symlink(dir.file("a/sub"), dir.file("sublink"));
	const struct
	{
		FileSelectWidget::Mode mode;
		std::string current;
		std::vector<std::string> same; // relative to the scratch folder
		std::vector<std::string> different;
	} cases[] = {
		{ FileSelectWidget::OpenFile, "a/file.txt", { "a/./file.txt", "a//file.txt", "a/sub/../file.txt", "link.txt" }, { "a/FILE.txt", "b/other.txt", "a/missing.txt" } },
		{ FileSelectWidget::Directory, "a/sub", { "a/sub/", "a/./sub", "sublink" }, { "a/SUB", "b", "a/none" } },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.current);
		std::vector<QString> same_texts = { path(c.current).replace('/', '\\') }; // backslashes too
		for(const std::string& same : c.same)
			same_texts.push_back(path(same));
		for(const QString& same : same_texts)
		{
			// A new widget for each spelling, so that no stored path or report carries over from
			// the one before.
			FileSelectWidget widget;
			widget.mode = c.mode;
			widget.setFilename(path(c.current));
			Reported spy(widget);
			type(widget, same);
			EXPECT_EQ(0, spy.count()) << same.toStdString();
			EXPECT_EQ(path(c.current), widget.filename());
			EXPECT_EQ(same, widget.filePath->text()); // the typed text stays
			EXPECT_EQ(path(c.current), widget.filePath->toolTip());
		}
		// The upper-case names must count as different, so this expects a file system that tells
		// case apart. Names that don't exist, such as a/missing.txt, are still accepted and
		// reported.
		for(const std::string& different : c.different)
		{
			FileSelectWidget widget;
			widget.mode = c.mode;
			widget.setFilename(path(c.current));
			Reported spy(widget);
			type(widget, path(different));
			ASSERT_EQ(1, spy.count()) << different;
			EXPECT_EQ(path(different), spy[0]);
			EXPECT_EQ(path(different), widget.filename());
			EXPECT_EQ(path(different), widget.filePath->toolTip());
			// The same text again is no change.
			type(widget, path(different));
			EXPECT_EQ(1, spy.count()) << different;
		}
	}
}

TEST_F(FileSelectWidgetTest, SaveModeComparesTheText)
{
	FileSelectWidget widget;
	widget.mode = FileSelectWidget::SaveFile;
	widget.setFilename(path("a/file.txt"));
	Reported spy(widget);
	type(widget, path("a/file.txt"));
	EXPECT_EQ(0, spy.count());
	// Names the same file, and in open mode it would pass as no change, as the test above shows.
	// Save mode compares only the text, so it is reported.
	type(widget, path("a/./file.txt"));
	ASSERT_EQ(1, spy.count());
	EXPECT_EQ(path("a/./file.txt"), widget.filename());
}

// Has a suite name of its own because gtest doesn't allow TEST and TEST_F in the same suite.
TEST(FileSelectWidgetTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"sig public filenameChanged(QString&)",
		"slot public openFileDialog()",
		"slot private on_fileSelectButton_clicked(bool)",
		"slot private on_filePath_editingFinished()" }),
		GuiTest::declaredMethods(FileSelectWidget::staticMetaObject));
}
