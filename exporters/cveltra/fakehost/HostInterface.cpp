/*
 * Runs host threads and modal dialogs, keeps the command plug-ins and clones documents. Threads,
 * waits and status calls append to one event list behind a mutex, since they may come from
 * different threads. openModal is the dialog's whole message loop: it feeds scripted user actions
 * to the callbacks, moves the clock on, calls the timer and keeps the texts after each tick. The
 * event list, the command map, the user script and the dialog records are shared by the whole
 * process and last until changed.
 */
#include "exporters/cveltra/fakehost/HostInterface.h"

#include "exporters/cveltra/fakehost/ObjectPlugins.h"

#include <chrono>

namespace fakehost
{

namespace
{

std::mutex& eventLock()
{
	static std::mutex m;
	return m;
}

std::vector<std::string>& eventList()
{
	static std::vector<std::string> events;
	return events;
}

void recordEvent(const std::string& event)
{
	std::lock_guard<std::mutex> lock(eventLock());
	eventList().push_back(event);
}

std::map<int32_t, CommandData*>& commands()
{
	static std::map<int32_t, CommandData*> map;
	return map;
}

// The object's copy (ObjectPlugins.h) under its own marker, with its children, caches and their
// copies recorded; null when the host refuses a copy.
std::shared_ptr<BaseObject> cloneKeepingMarkers(const BaseObject& source, std::map<const BaseObject*, BaseObject*>& copies)
{
	// The hierarchy is left out because the loops below clone children and caches themselves,
	// which gives each its marker and its entry in copies.
	std::shared_ptr<BaseObject> copy = cloneObject(source, COPYFLAGS_NO_HIERARCHY);
	if(!copy)
		return nullptr;
	copy->marker = source.marker;
	copies[&source] = copy.get();
	for(const std::shared_ptr<BaseObject>& child : source.children)
	{
		std::shared_ptr<BaseObject> c = cloneKeepingMarkers(*child, copies);
		if(!c)
			return nullptr;
		copy->addChild(c);
	}
	for(const std::shared_ptr<BaseObject>* cache : { &source.cache, &source.deformCache })
	{
		if(!*cache)
			continue;
		std::shared_ptr<BaseObject> c = cloneKeepingMarkers(**cache, copies);
		if(!c)
			return nullptr;
		if(cache == &source.cache)
			copy->setCache(c);
		else
			setDeformCache(*copy, c);
	}
	return copy;
}

} // namespace

HostThread::~HostThread()
{
	end(true);
}

bool HostThread::start(int32_t start_priority)
{
	if(running.load())
		return false;
	// A run that has finished leaves its std::thread joinable, and assigning a new thread over a
	// joinable one would terminate the program.
	if(worker.joinable())
		worker.join();
	stop = false;
	priority = start_priority;
	recordEvent("thread \"" + name() + "\" started at priority " + std::to_string(start_priority));
	// Set before the thread exists, so isRunning is true as soon as start returns unless main has
	// already ended, and a quick main cannot have its false overwritten.
	running = true;
	worker = std::thread([this] {
		main();
		running = false;
	});
	return true;
}

void HostThread::end(bool wait)
{
	// Without wait this is only a request: main has to notice it, and the thread is joined by a
	// later start, end(true) or the destructor.
	stop = true;
	if(wait && worker.joinable())
		worker.join();
}

void stopAllHostThreads()
{
	recordEvent("threads stopped");
}

void hostSleep(uint32_t milliseconds)
{
	recordEvent("wait " + std::to_string(milliseconds));
	// With a fixed timer no real time passes here: a wait of 250 just adds 250 to the timer.
	if(state().fixedTimer)
		*state().fixedTimer += milliseconds;
	else
		std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::vector<std::string> interfaceEvents()
{
	// The list is copied under the lock, so the caller can read the result while other threads go
	// on recording.
	std::lock_guard<std::mutex> lock(eventLock());
	return eventList();
}

void clearInterfaceEvents()
{
	std::lock_guard<std::mutex> lock(eventLock());
	eventList().clear();
}

void statusBarSpinner()
{
	recordEvent("spinner on");
}

void statusBarClear()
{
	recordEvent("status cleared");
}

void statusSetText(const std::string& text)
{
	recordEvent("status " + text);
}

void setBusyCursor(bool busy)
{
	recordEvent(busy ? "cursor busy" : "cursor normal");
}

bool ModalDialog::message(int32_t, const Container&)
{
	return true;
}

void ModalDialog::addStaticText(int32_t id, int32_t width, int32_t height, const std::string& text)
{
	texts.push_back({ id, width, height, text });
}

void ModalDialog::setString(int32_t id, const std::string& text)
{
	// Changes every text with the id, while getString answers with the first; an unknown id
	// changes nothing.
	for(StaticText& t : texts)
		if(t.id == id)
			t.text = text;
}

std::string ModalDialog::getString(int32_t id) const
{
	for(const StaticText& t : texts)
		if(t.id == id)
			return t.text;
	return std::string();
}

std::vector<DialogUserAction>& dialogUserScript()
{
	static std::vector<DialogUserAction> script;
	return script;
}

std::function<bool()>& dialogUserReady()
{
	static std::function<bool()> ready;
	return ready;
}

std::vector<DialogRecord>& dialogRecords()
{
	static std::vector<DialogRecord> records;
	return records;
}

bool ModalDialog::openModal(int32_t x, int32_t y)
{
	positionX = x;
	positionY = y;
	// Reset before the callbacks, so a close() made in createLayout or initValues ends the loop
	// before the first tick.
	closed = false;
	if(!createLayout() || !initValues())
		return false;
	if(userActions.empty() && !dialogUserScript().empty())
	{
		// The swap empties the shared script, so the next dialog does not play the same actions
		// again.
		userActions.swap(dialogUserScript());
		if(!readyForUser)
			readyForUser = dialogUserReady();
	}
	size_t next_action = 0;
	bool user_ready = false;
	while(!closed)
	{
		// The number of the tick about to run: with ticks at 0, an action for tick 1 is played
		// before the first timer call.
		const int tick = ticks + 1;
		if(!user_ready && readyForUser)
			user_ready = readyForUser();
		while(next_action < userActions.size() && !closed)
		{
			const DialogUserAction& action = userActions[next_action];
			// Actions run strictly in list order, so one that is not yet due holds back those
			// after it, even if their own tick has come.
			if(action.tick == 0 ? !user_ready : action.tick > tick)
				break;
			++next_action;
			// A button press takes precedence over a close request, and a close request over typed
			// text.
			if(action.press != 0)
				command(action.press);
			else if(action.close)
			{
				if(askClose())
					closed = true;
				else
					++closeRefusals;
			}
			else
			{
				Container input;
				input.set(INPUT_DEVICE, INPUT_KEYBOARD);
				input.set(INPUT_TEXT, action.text);
				message(MSG_DIALOG_INPUT, input);
			}
		}
		if(closed)
			break;
		// In the branch below, closed is or-ed in after askClose so that a close() made inside the
		// callback counts even when it answers false.
		if(timerInterval == 0)
		{
			// Without a timer only the user can close the dialog: one without anything left to do
			// is closed as the user would.
			if(next_action >= userActions.size())
				closed = askClose() || closed;
			continue;
		}
		// The host clock moves on by the timer's interval; with a fixed timer the other threads
		// get a moment of real time.
		if(state().fixedTimer)
		{
			*state().fixedTimer += timerInterval;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		else
			std::this_thread::sleep_for(std::chrono::milliseconds(timerInterval));
		++ticks;
		// The count is already raised when the callback runs, and the texts are copied after it,
		// so each snapshot shows that tick's changes, including the tick that closes the dialog.
		timer();
		std::map<int32_t, std::string> snapshot;
		for(const StaticText& t : texts)
			snapshot[t.id] = t.text;
		tickTexts.push_back(snapshot);
	}
	dialogRecords().push_back({ title, ticks, closeRefusals, tickTexts });
	return true;
}

bool registerCommandPlugin(const Registration& registration, CommandData* command)
{
	if(!registerPlugin(registration))
		return false;
	commands()[registration.id] = command;
	return true;
}

CommandData* findCommand(int32_t id)
{
	auto it = commands().find(id);
	// The map entry alone is not enough: the id must still be registered as a command, otherwise
	// the answer is null.
	return it == commands().end() || !findRegistration(KIND_COMMAND, id) ? nullptr : it->second;
}

std::unique_ptr<Document> cloneDocument(const Document& document)
{
	auto copy = std::make_unique<Document>();
	copy->path = document.path;
	copy->fileName = document.fileName;
	// Maps each original object to its copy, so that the view camera can be pointed at the clone's
	// own object further down.
	std::map<const BaseObject*, BaseObject*> copies;
	for(const std::shared_ptr<BaseObject>& object : document.objects)
	{
		std::shared_ptr<BaseObject> c = cloneKeepingMarkers(*object, copies);
		if(!c)
			return nullptr;
		copy->addObject(c);
	}
	copy->renderData = document.renderData;
	copy->activeRenderData = document.activeRenderData;
	copy->materials = document.materials;
	copy->time = document.time;
	copy->fps = document.fps;
	copy->minTime = document.minTime;
	copy->maxTime = document.maxTime;
	copy->hasActiveView = document.hasActiveView;
	if(document.viewCamera)
	{
		auto it = copies.find(document.viewCamera);
		// A camera that is not among the cloned objects becomes null instead of pointing into the
		// original document.
		copy->viewCamera = it == copies.end() ? nullptr : it->second;
	}
	copy->onEvaluate = document.onEvaluate;
	return copy;
}

} // namespace fakehost
