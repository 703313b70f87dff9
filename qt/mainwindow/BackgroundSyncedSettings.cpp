#include "qt/mainwindow/BackgroundSyncedSettings.h"

#include <QEvent>
#include <chrono>
#include <memory>

BackgroundSyncedSettings::BackgroundSyncedSettings(const QString& organisation, const QString& application, QObject* parent)
:	QSettings(organisation, application, parent),
	write_requested(false),
	quit(false)
{
	writer = std::thread([this, f = format(), s = scope(), o = organizationName(), a = applicationName()] { writerLoop(f, s, o, a); });
}

BackgroundSyncedSettings::~BackgroundSyncedSettings()
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		quit = true;
	}
	wake.notify_one();
	writer.join();
}

void BackgroundSyncedSettings::setBeforeWriteHook(std::function<void()> hook)
{
	std::lock_guard<std::mutex> lock(mutex);
	before_write = std::move(hook);
}

bool BackgroundSyncedSettings::event(QEvent* e)
{
	// QSettings posts this to itself after a change and writes the file when it arrives.
	if(e->type() == QEvent::UpdateRequest)
	{
		{
			std::lock_guard<std::mutex> lock(mutex);
			write_requested = true;
		}
		wake.notify_one();
		return true;
	}
	return QSettings::event(e);
}

void BackgroundSyncedSettings::writerLoop(QSettings::Format format, QSettings::Scope scope, const QString& organisation, const QString& application)
{
	// QSettings asks for a write only while it has none pending, and only a sync on its own
	// thread clears that; this object never syncs, so after the first request the writer
	// looks for changes once a second (a sync with nothing to write only reads the file's
	// size and time).
	std::unique_ptr<QSettings> file_settings;
	std::unique_lock<std::mutex> lock(mutex);
	while(true)
	{
		if(file_settings)
			wake.wait_for(lock, std::chrono::seconds(1), [this] { return write_requested || quit; });
		else
			wake.wait(lock, [this] { return write_requested || quit; });
		if(quit)
			return;
		write_requested = false;
		const std::function<void()> hook = before_write;
		lock.unlock();
		if(hook)
			hook();
		if(!file_settings) // made here: a QSettings belongs to the thread that uses it
			file_settings = std::make_unique<QSettings>(format, scope, organisation, application);
		file_settings->sync();
		lock.lock();
	}
}
