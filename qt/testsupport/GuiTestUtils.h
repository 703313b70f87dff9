#pragma once

// Helpers shared by the GUI test programs (their main() is in GuiTestMain.cpp): waiting on a
// condition while the event loop runs, answering modal boxes, scripting the file dialogs and
// reading colours off a widget.

#include <QColor>
#include <QPoint>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Test failures show a QString as its text.
inline void PrintTo(const QString& s, std::ostream* os)
{
	*os << '"' << s.toStdString() << '"';
}

class QImage;
struct QMetaObject;
class QTimer;
class QWidget;

namespace GuiTest
{

// Runs the event loop until cond() holds or timeout_ms passes; returns cond(). The timeout is
// generous on purpose: it only bounds a failing test, a passing one never waits for it.
bool waitUntil(const std::function<bool()>& cond, int timeout_ms = 120000);

// The private folder that holds the test program's settings and application data
// (XDG_CONFIG_HOME); "<it>/Veltra Renderer/log.txt" is the GUI's log.
std::string configDir();
std::string logFilePath();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// A scratch folder for one test, removed with it.
class TempDir
{
public:
	TempDir();
	~TempDir();
	const std::string& path() const { return dir; }
	std::string file(const std::string& name) const { return dir + "/" + name; }

private:
	std::string dir;
};

// What an answered box showed.
struct AnsweredBox
{
	QString class_name;
	QString title;
	QString text;
	QString informative_text;
};

// Answers every modal box that opens while it lives: a QMessageBox gets the first of the given
// buttons it has (else its escape button), an error box (QErrorMessage) is accepted, any other
// dialog is closed (rejected). Each box is recorded, so a test can check what was asked or
// reported.
class ModalBoxAnswerer : public QObject
{
	Q_OBJECT
public:
	enum Mode
	{
		EveryBox, // polls while it lives
		NextBoxOnly // answers only the boxes armed by answerNext()
	};
	explicit ModalBoxAnswerer(std::vector<QMessageBox::StandardButton> answers = { QMessageBox::Ok }, Mode mode = EveryBox);
	~ModalBoxAnswerer() override;

	// Arms a zero-delay timer that answers the next modal box: it fires in the box's own event
	// loop, so a blocking call made right after this is answered. While no box is open it
	// re-arms itself. before_answer (if given) runs on the box first, e.g. to tick a check box;
	// a box it closes itself (a file dialog it accepted) is only recorded.
	void answerNext(std::function<void(QWidget*)> before_answer = nullptr);

	void setAnswers(std::vector<QMessageBox::StandardButton> answers_) { answers = std::move(answers_); }
	const std::vector<AnsweredBox>& boxes() const { return answered; }
	// The texts of all boxes, one per line, for failure messages.
	std::string summary() const;
	void clear() { answered.clear(); }

private slots:
	void poll();

private:
	// Answers and records the open modal box, if any; false when none is open.
	bool answerOpenBox(const std::function<void(QWidget*)>& before_answer);

	std::vector<QMessageBox::StandardButton> answers;
	std::vector<AnsweredBox> answered;
	QTimer* timer;
};

// Leaves other dialogs alone (unlike ModalBoxAnswerer), for work that runs in a dialog of its
// own, such as a download: while it lives, an error box is closed and its text recorded, and a
// QMessageBox gets the button of the chosen text (its texts, buttons and roles recorded).
class MessageBoxClicker : public QObject
{
	Q_OBJECT
public:
	explicit MessageBoxClicker(const QString& choice);

	QString choice;
	std::vector<std::string> errors;
	QMessageBox* question = nullptr; // the last box seen (never dereferenced after it closed)
	QString title, text, informative_text;
	bool has_escape_button = true;
	QStringList buttons;
	std::vector<QMessageBox::ButtonRole> roles;

private slots:
	void poll();

private:
	QTimer* timer;
};

// Answers the window's open and save dialogs from a script, in order; an empty answer is a
// cancelled dialog. Restores the real dialogs when it goes.
class ScriptedFileDialogs
{
public:
	ScriptedFileDialogs();
	~ScriptedFileDialogs();

	// A save answer may choose the dialog's filter too (empty: keep the proposed one).
	void queueOpen(const QString& path) { open_answers.push_back(path); }
	void queueSave(const QString& path, const QString& filter = QString()) { save_answers.push_back({ path, filter }); }
	void queueDirectory(const QString& path) { directory_answers.push_back(path); }

	struct Asked
	{
		QString caption, dir, filter, selected_filter;
	};
	std::vector<Asked> open_asked, save_asked, directory_asked; // a folder dialog has no filter

private:
	std::deque<QString> open_answers, directory_answers;
	std::deque<std::pair<QString, QString>> save_answers;
};

// Puts a recording file browser launcher ("xdg-open", looked up on PATH) in place of the
// desktop's: it writes each path it is given to a file, one per line. With working false there is
// no launcher at all, so starting one fails. PATH is restored when it goes.
class RecordingFileBrowser
{
public:
	explicit RecordingFileBrowser(bool working = true);
	~RecordingFileBrowser();

	// The paths given so far, in order, once at least `count` have arrived (the launcher runs on
	// its own; the event loop runs while waiting).
	std::vector<std::string> opened(size_t count = 0) const;

private:
	TempDir dir;
	bool had_path;
	std::string old_path;
};

// The signals, slots and invokable methods a class declares itself (those its bases declare are
// left out), in meta-object order, one line each: kind ("sig", "slot" or "method"), access
// ("public", "protected" or "private") and moc's normalised signature, e.g.
// "slot private timerFired()". A default argument gives a second, shorter line after the full one.
std::vector<std::string> declaredMethods(const QMetaObject& mo);

// Calls a slot through the meta-object, as a direct connection would (a class's private slots
// are reached so); the running test fails when the receiver has no slot of that signature. The
// arguments are given with Q_ARG under the slot's own type names, e.g.
// invokeSlot(w, "nodeChanged", Q_ARG(Veltra::SceneNodeRef, node)).
void invokeSlot(QObject* receiver, const char* slot, QGenericArgument a0 = QGenericArgument(), QGenericArgument a1 = QGenericArgument(),
	QGenericArgument a2 = QGenericArgument());

// The mean colour of a rectangle of an image (x, y, w, h in pixels).
QColor meanColour(const QImage& image, int x, int y, int w, int h);

// Sends the widget a mouse move at pos with the buttons held (QTest::mouseMove moves the
// cursor instead, which carries no buttons and needs a windowing system that follows it).
void mouseMove(QWidget* widget, const QPoint& pos, Qt::MouseButtons buttons = Qt::NoButton);

} // namespace GuiTest
