#pragma once

// The stand-in host's threads, modal dialogs and command plug-ins: host threads started at a
// priority with their stop request, break test and running state; dialogs laid out in code with
// static texts, a timer on the host clock, keyboard messages and close requests, run modally
// with a scripted user; command plug-ins executed on a document; the status bar's spinner and
// the mouse cursor (recorded); the host's wait on its clock; full document clones; render data
// image size.

#include "exporters/cveltra/fakehost/Evaluation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakehost
{

// Render data: the image width and height in pixels.
constexpr int32_t RDATA_XRES = 5008;
constexpr int32_t RDATA_YRES = 5009;

// Priorities a host thread starts at.
enum ThreadPriority : int32_t
{
	THREADPRIORITY_NORMAL = 0,
	THREADPRIORITY_ABOVE = 1000,
	THREADPRIORITY_BELOW = 1001,
	THREADPRIORITY_LOWEST = 1002
};

// A host thread: main runs on a thread of its own once started. The stop request (Thread::stop)
// is what the break test answers; end asks the thread to stop and, when asked to, waits for it.
// Destroying a running thread asks it to stop and waits.
class HostThread : public Thread
{
public:
	HostThread() = default;
	virtual ~HostThread();
	HostThread(const HostThread&) = delete;
	HostThread& operator=(const HostThread&) = delete;

	virtual void main() = 0;
	virtual std::string name() const = 0;

	// Starts main at the priority; false when the thread is already running.
	bool start(int32_t priority);
	bool isRunning() const { return running.load(); }
	void end(bool wait);
	int32_t startPriority() const { return priority; }

private:
	std::thread worker;
	std::atomic<bool> running{ false };
	int32_t priority = -1;
};

// The host stops its own background threads (those it started itself; counted). The plug-in's
// threads are not touched.
void stopAllHostThreads();

// Waits on the host's clock: with a fixed timer the timer moves on by the milliseconds at once,
// else the calling thread sleeps. Every wait is recorded.
void hostSleep(uint32_t milliseconds);

// What the host shows outside dialogs, in order, recorded from any thread: "spinner on",
// "status cleared", "cursor busy", "cursor normal", "threads stopped", "wait <ms>",
// "thread \"<name>\" started at priority <priority>".
std::vector<std::string> interfaceEvents();
void clearInterfaceEvents();
void statusBarSpinner();
void statusBarClear();
// The status bar's text: recorded as "status <text>".
void statusSetText(const std::string& text);
void setBusyCursor(bool busy);

// Dialog messages: keyboard input (its device INPUT_DEVICE is INPUT_KEYBOARD, its typed text
// INPUT_TEXT) and the dialog's close request.
constexpr int32_t MSG_DIALOG_INPUT = 1651076980;
constexpr int32_t INPUT_DEVICE = 1;
constexpr int32_t INPUT_TEXT = 2;
constexpr int64_t INPUT_KEYBOARD = 1801812322;
// The OK button of the host's standard button group.
constexpr int32_t DLG_OK = 1;

// What the scripted user does while a modal dialog is open: before the timer tick of that
// number (from 1), types a text or asks to close the dialog. A tick of 0 means: once the dialog's
// hook says so (see ModalDialog::readyForUser), on the next tick.
struct DialogUserAction
{
	int tick = 1;
	bool close = false; // else: typed text
	std::string text;
	int32_t press = 0; // not 0: presses the dialog's button of that id instead
};

// A modal dialog as a plug-in lays it out: the plug-in's callbacks and the host's operations.
class ModalDialog
{
public:
	virtual ~ModalDialog() = default;

	// The plug-in's callbacks.
	virtual bool createLayout() = 0;
	// False: the dialog does not open.
	virtual bool initValues() = 0;
	virtual void timer() {}
	// True when the dialog may close.
	virtual bool askClose() { return true; }
	// Every message; the default processing answers true.
	virtual bool message(int32_t id, const Container& data);
	// A button pressed (DLG_OK for the OK group's button); the default does nothing.
	virtual bool command(int32_t) { return true; }

	// The host's operations.
	void setTitle(const std::string& text) { title = text; }
	void addStaticText(int32_t id, int32_t width, int32_t height, const std::string& text);
	// The host's standard group with the OK button (command DLG_OK).
	void addOkGroup() { okGroup = true; }
	bool hasOkGroup() const { return okGroup; }
	bool isClosed() const { return closed; }
	void setString(int32_t id, const std::string& text);
	std::string getString(int32_t id) const;
	// Calls timer every so many milliseconds of the host clock (0: stops the timer).
	void setTimer(uint32_t milliseconds) { timerInterval = milliseconds; }
	uint32_t timerMilliseconds() const { return timerInterval; }
	// Closes the dialog once the current callback returns.
	void close() { closed = true; }

	// Opens the dialog modally at the screen position with the host's default size: the layout,
	// the initialisation (false: not opened), then the timer ticks and the scripted user's actions
	// until the dialog closes. False when it did not open.
	bool openModal(int32_t x, int32_t y);

	// A static text as laid out.
	struct StaticText
	{
		int32_t id, width, height;
		std::string text;
	};
	std::string title;
	std::vector<StaticText> texts;
	// What the host recorded: the screen position, the texts after each timer tick (by id), the
	// close requests declined and the ticks run.
	int32_t positionX = -1, positionY = -1;
	std::vector<std::map<int32_t, std::string>> tickTexts;
	int closeRefusals = 0;
	int ticks = 0;

	// The scripted user, in order of ticks.
	std::vector<DialogUserAction> userActions;
	// For actions at tick 0: asked before each tick; true once the user may act.
	std::function<bool()> readyForUser;

private:
	uint32_t timerInterval = 0;
	bool closed = false;
	bool okGroup = false;
};

// The scripted user of the next dialogs opened modally that have none of their own (taken by
// the first), and the hook for its actions at tick 0.
std::vector<DialogUserAction>& dialogUserScript();
std::function<bool()>& dialogUserReady();
// What the host recorded of the dialogs opened modally, in order: title, ticks, close requests
// declined and the texts after the last tick.
struct DialogRecord
{
	std::string title;
	int ticks = 0;
	int closeRefusals = 0;
	std::vector<std::map<int32_t, std::string>> tickTexts;
};
std::vector<DialogRecord>& dialogRecords();

// A command plug-in: executed on the active document.
class CommandData
{
public:
	virtual ~CommandData() = default;
	virtual bool execute(Document& document) = 0;
	// The command's state in menus: enabled (true) or greyed.
	virtual bool enabled(Document&) { return true; }
};

// Registers a command plug-in (kind KIND_COMMAND) with its object (not owned; the plug-in keeps
// it while loaded). False when the host refuses.
bool registerCommandPlugin(const Registration& registration, CommandData* command);
// The command object of a registered command plug-in, or null.
CommandData* findCommand(int32_t id);

// A full copy of the document (the host's copy mode): objects (each copied as cloneObject does)
// with their children and caches, render data, time and rates; materials are shared with the
// original. Links keep resolving: the copies keep the originals' markers. Null when the host
// refuses an object's copy.
std::unique_ptr<Document> cloneDocument(const Document& document);

} // namespace fakehost
