/*
 * Helpers that let a test drive real widgets without a user: they wait by running the event loop,
 * answer modal dialogs, stand in for the desktop's file opener and inspect meta-objects and
 * pixels. A modal dialog blocks its caller in a nested event loop, so both dialog classes work
 * from timers, which keep firing inside that loop; they must therefore be set up before the dialog
 * opens. What they saw is kept for the test to check afterwards. Changes to the environment and
 * temporary folders are undone by destructors.
 */
#include "qt/testsupport/GuiTestUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QErrorMessage>
#include <QImage>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>

namespace GuiTest
{

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0. At the deadline it gets one last test, as it may have come true since the previous one.
bool waitUntil(const std::function<bool()>& cond, int timeout_ms)
{
	QElapsedTimer timer;
	timer.start();
	while(!cond())
	{
		if(timer.elapsed() > timeout_ms)
			return cond();
		// Timers, queued signals and repaints only advance while events are processed; the short
		// sleep afterwards keeps the wait from spinning.
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
		QThread::msleep(2);
	}
	return true;
}

std::string configDir()
{
	const char* dir = getenv("XDG_CONFIG_HOME");
	return dir ? dir : "";
}

std::string logFilePath()
{
	return configDir() + "/Veltra Renderer/log.txt";
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

void writeFile(const std::string& path, const std::string& text)
{
	// The folder may not be there yet (the program makes its own folders with its first window):
	// a write that went nowhere would leave the test checking what it never set up.
	const std::filesystem::path parent = std::filesystem::path(path).parent_path();
	if(!parent.empty())
		std::filesystem::create_directories(parent);
	std::ofstream file(path, std::ios::binary);
	file << text;
	// Output is buffered, so a failed write may only show at the flush; a failed open is caught
	// here too.
	if(!file.flush())
		throw std::runtime_error("could not write " + path);
}

TempDir::TempDir()
{
	std::string templ = std::filesystem::temp_directory_path().string() + "/veltra_gui_test_XXXXXX";
	// mkdtemp() replaces the X's in place, so the folder's real name is known only after the call.
	if(!mkdtemp(templ.data()))
		throw std::runtime_error("mkdtemp failed for " + templ);
	dir = templ;
}

TempDir::~TempDir()
{
	// The error_code overload keeps a failed removal from throwing out of the destructor.
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
}

ModalBoxAnswerer::ModalBoxAnswerer(std::vector<QMessageBox::StandardButton> answers_, Mode mode)
:	answers(std::move(answers_)),
	timer(nullptr)
{
	// In the other case no timer runs, and a box is answered only after a call to answerNext().
	if(mode == EveryBox)
	{
		timer = new QTimer(this);
		connect(timer, &QTimer::timeout, this, &ModalBoxAnswerer::poll);
		timer->start(10);
	}
}

ModalBoxAnswerer::~ModalBoxAnswerer() {}

void ModalBoxAnswerer::answerNext(std::function<void(QWidget*)> before_answer)
{
	// Queues itself again on each pass of the event loop until a box has been answered. With this
	// object as context, the retries end when it is destroyed.
	QTimer::singleShot(0, this, [this, before_answer] {
		if(!answerOpenBox(before_answer))
			answerNext(before_answer);
	});
}

void ModalBoxAnswerer::poll()
{
	answerOpenBox(nullptr);
}

bool ModalBoxAnswerer::answerOpenBox(const std::function<void(QWidget*)>& before_answer)
{
	QWidget* modal = QApplication::activeModalWidget();
	if(!modal)
		return false;
	// The callback may close the dialog but must not delete it, since its class name, title and
	// visibility are read right afterwards.
	if(before_answer)
		before_answer(modal);
	AnsweredBox box;
	box.class_name = modal->metaObject()->className();
	box.title = modal->windowTitle();
	if(!modal->isVisible())
	{
		answered.push_back(box); // before_answer closed it (e.g. chose a file in a file dialog)
		return true;
	}
	if(QMessageBox* m = qobject_cast<QMessageBox*>(modal))
	{
		box.text = m->text();
		box.informative_text = m->informativeText();
		answered.push_back(box);
		// The answers are in order of preference, and the first one the box has a button for wins:
		// with Yes then Ok, a box offering only Ok gets Ok. If none fits, the box is left through
		// its escape button, or rejected when it has none.
		for(QMessageBox::StandardButton answer : answers)
			if(QAbstractButton* b = m->button(answer))
			{
				b->click();
				return true;
			}
		if(m->escapeButton())
			m->escapeButton()->click();
		else
			m->reject();
		return true;
	}
	// Has to come before the QDialog case: QErrorMessage is a QDialog as well and would otherwise
	// be rejected instead of accepted.
	if(QErrorMessage* e = qobject_cast<QErrorMessage*>(modal))
	{
		// The text as the user reads it: the box shows it as markup.
		if(QTextEdit* text = e->findChild<QTextEdit*>())
			box.text = text->toPlainText();
		answered.push_back(box);
		e->accept();
		return true;
	}
	if(QDialog* d = qobject_cast<QDialog*>(modal))
	{
		// The text as the user reads it: from the dialog's own "plainText" method where it has
		// one, else from its text area.
		if(d->metaObject()->indexOfMethod("plainText()") >= 0)
			QMetaObject::invokeMethod(d, "plainText", Qt::DirectConnection, Q_RETURN_ARG(QString, box.text));
		else if(QTextEdit* text = d->findChild<QTextEdit*>())
			box.text = text->toPlainText();
		answered.push_back(box);
		d->reject();
		return true;
	}
	return false;
}

std::string ModalBoxAnswerer::summary() const
{
	std::string s;
	for(const AnsweredBox& b : answered)
		s += b.title.toStdString() + ": " + b.text.toStdString() + " " + b.informative_text.toStdString() + "\n";
	return s;
}

RecordingFileBrowser::RecordingFileBrowser(bool working)
{
	const char* path = getenv("PATH");
	// Remembered separately from the value, so that the destructor can tell an unset PATH from an
	// empty one.
	had_path = path != nullptr;
	old_path = path ? path : "";
	if(working)
	{
		const std::string script = dir.file("xdg-open");
		// The temporary stream closes at the end of this statement, so the script is complete
		// before it becomes executable. It appends its first argument as one line per call.
		std::ofstream(script, std::ios::binary) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << dir.file("opened.txt") << "'\n";
		std::filesystem::permissions(script, std::filesystem::perms::owner_all);
	}
	// PATH now holds this folder alone, so without the script a lookup of xdg-open through PATH
	// finds nothing.
	setenv("PATH", dir.path().c_str(), 1);
}

RecordingFileBrowser::~RecordingFileBrowser()
{
	if(had_path)
		setenv("PATH", old_path.c_str(), 1);
	else
		unsetenv("PATH");
}

std::vector<std::string> RecordingFileBrowser::opened(size_t count) const
{
	const auto lines = [this] {
		std::vector<std::string> result;
		std::istringstream text(readFile(dir.file("opened.txt")));
		for(std::string line; std::getline(text, line);)
			result.push_back(line);
		return result;
	};
	// The script runs as a separate process and may write late. The wait's result is ignored:
	// after a timeout the caller gets the lines there are, possibly fewer than count.
	waitUntil([&] { return lines().size() >= count; });
	return lines();
}

std::vector<std::string> declaredMethods(const QMetaObject& mo)
{
	std::vector<std::string> rows;
	// Starting at methodOffset() leaves out inherited methods. A row reads like "sig public
	// clicked(bool)".
	for(int i = mo.methodOffset(); i < mo.methodCount(); ++i)
	{
		const QMetaMethod m = mo.method(i);
		const char* kind = m.methodType() == QMetaMethod::Signal ? "sig" : m.methodType() == QMetaMethod::Slot ? "slot" : "method";
		const char* access = m.access() == QMetaMethod::Public ? "public" : m.access() == QMetaMethod::Protected ? "protected" : "private";
		rows.push_back(std::string(kind) + " " + access + " " + m.methodSignature().toStdString());
	}
	return rows;
}

void invokeSlot(QObject* receiver, const char* slot, QGenericArgument a0, QGenericArgument a1, QGenericArgument a2)
{
	// The direct connection runs the slot before this returns. A name or argument mismatch is
	// noted as a test failure, and the test goes on.
	EXPECT_TRUE(QMetaObject::invokeMethod(receiver, slot, Qt::DirectConnection, a0, a1, a2))
		<< "no slot " << slot << " of " << (receiver ? receiver->metaObject()->className() : "(null)") << " takes these arguments";
}

// Pixels outside the image are skipped and don't count in the mean; if none is inside, the result
// is an invalid QColor. Means are cut to whole numbers, so reds of 10 and 11 give 10.
QColor meanColour(const QImage& image, int x0, int y0, int w, int h)
{
	double r = 0, g = 0, b = 0;
	int n = 0;
	for(int y = y0; y < y0 + h; ++y)
		for(int x = x0; x < x0 + w; ++x)
			if(x >= 0 && y >= 0 && x < image.width() && y < image.height())
			{
				const QColor c = image.pixelColor(x, y);
				r += c.red();
				g += c.green();
				b += c.blue();
				++n;
			}
	if(n == 0)
		return QColor();
	return QColor((int)(r / n), (int)(g / n), (int)(b / n));
}

void mouseMove(QWidget* widget, const QPoint& pos, Qt::MouseButtons buttons)
{
	QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
	// sendEvent() delivers before returning and does not take ownership, so the event can live on
	// the stack.
	QApplication::sendEvent(widget, &event);
}

MessageBoxClicker::MessageBoxClicker(const QString& choice_) : choice(choice_), timer(new QTimer(this))
{
	connect(timer, &QTimer::timeout, this, &MessageBoxClicker::poll);
	timer->start(10);
}

void MessageBoxClicker::poll()
{
	QWidget* modal = QApplication::activeModalWidget();
	// With no modal widget open, both casts give null and nothing happens.
	if(QErrorMessage* e = qobject_cast<QErrorMessage*>(modal))
	{
		const QTextEdit* t = e->findChild<QTextEdit*>();
		errors.push_back(t ? t->toPlainText().toStdString() : std::string());
		e->accept();
	}
	else if(QMessageBox* box = qobject_cast<QMessageBox*>(modal))
	{
		question = box;
		title = box->windowTitle();
		text = box->text();
		informative_text = box->informativeText();
		has_escape_button = box->escapeButton() != nullptr;
		buttons.clear();
		roles.clear();
		QAbstractButton* chosen = nullptr;
		for(QAbstractButton* b : box->buttons())
		{
			buttons.push_back(b->text());
			roles.push_back(box->buttonRole(b));
			// The text must match exactly, including any "&" marking a shortcut. Without a match
			// the box stays open, and the next tick reads it afresh.
			if(b->text() == choice)
				chosen = b;
		}
		// Clicked last, once all details of the box have been recorded, because the click can
		// close it.
		if(chosen)
			chosen->click();
	}
}

} // namespace GuiTest

// The meta-object code goes into this object, so that programs taking the objects alone get it.
#include "moc_GuiTestUtils.cpp"
