#pragma once

#include <QSettings>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A QSettings whose changes reach the disk from a thread of its own. QSettings writes a changed
// file from the event loop of the thread it lives in, and each write waits for the disk twice
// (the lock file and the settings file are both synced): on a busy disk that held the window's
// GUI thread for over 100 ms. Here the event that asks for the write hands it to the writer
// thread, which syncs a QSettings of its own on the same file (Qt shares the changes of every
// QSettings of one file within the process), at once and then each second. Values read back at
// once as with any QSettings; on disk they land within a second, and what is left is written
// when the object is destroyed.
class BackgroundSyncedSettings : public QSettings
{
public:
	BackgroundSyncedSettings(const QString& organisation, const QString& application, QObject* parent = nullptr);
	~BackgroundSyncedSettings() override; // joins the writer; QSettings writes whatever is left

	// Run on the writer thread before each look for changes to write (tests hold the writer with
	// it). Set it before the changes it is meant for.
	void setBeforeWriteHook(std::function<void()> hook);

protected:
	bool event(QEvent* event) override;

private:
	void writerLoop(QSettings::Format format, QSettings::Scope scope, const QString& organisation, const QString& application);

	std::mutex mutex;
	std::condition_variable wake;
	bool write_requested;
	bool quit;
	std::function<void()> before_write;
	std::thread writer;
};
