/*
 * Turns a wish to stay awake into at most one held lock, although the answer to a request may come
 * much later. setAwake records the wish and asks the backend only when no lock is held or on its
 * way; lockArrived then compares the answer with the wish as it stands at that moment. The backend
 * and the alive cell are shared with the pending callback, so an answer can outlive the object
 * that asked.
 */
#include "qt/mainwindow/KeepAwake.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace
{

class LogindBackend : public KeepAwake::Backend
{
public:
	void acquire(std::function<void(int fd)> done) override
	{
		QDBusConnection bus = QDBusConnection::systemBus();
		if(!bus.isConnected())
		{
			done(-1);
			return;
		}
		QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", bus);
		if(!manager.isValid())
		{
			done(-1);
			return;
		}
		// Asynchronous: the GUI thread never waits on the bus.
		QDBusPendingCall call = manager.asyncCall("Inhibit", QString("sleep:idle"), QString("Veltra Renderer"), QString("Rendering"), QString("block"));
		// The watcher has no parent, so it outlives this call and deletes itself once the reply is
		// handled.
		QDBusPendingCallWatcher* watcher = new QDBusPendingCallWatcher(call);
		QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [done](QDBusPendingCallWatcher* w) {
			QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
			int fd = -1;
			if(!reply.isError() && reply.value().isValid())
				fd = ::dup(reply.value().fileDescriptor()); // the reply closes its own copy
			w->deleteLater();
			done(fd);
		});
	}

	void release(int fd) override
	{
		if(fd >= 0)
			::close(fd);
	}
};

} // namespace

std::unique_ptr<KeepAwake::Backend> KeepAwake::makeLogindBackend()
{
	return std::unique_ptr<Backend>(new LogindBackend());
}

KeepAwake::KeepAwake(std::unique_ptr<Backend> backend_, QObject* parent)
:	QObject(parent), backend(backend_ ? std::move(backend_) : makeLogindBackend()), alive(std::make_shared<KeepAwake*>(this)),
	want(false), pending(false), fd(-1)
{}

KeepAwake::~KeepAwake()
{
	*alive = nullptr;
	if(fd >= 0)
		backend->release(fd);
}

void KeepAwake::setAwake(bool awake)
{
	if(awake == want)
		return;
	want = awake;
	if(!want)
	{
		if(fd >= 0)
			backend->release(fd);
		fd = -1;
		return;
	}
	if(pending || fd >= 0)
		return;
	// Set before acquire, because a backend may call done inside the call; set afterwards, it
	// would stay true and block later requests.
	pending = true;
	std::shared_ptr<KeepAwake*> self = alive;
	std::shared_ptr<Backend> b = backend;
	backend->acquire([self, b](int new_fd) {
		if(*self)
			(*self)->lockArrived(new_fd);
		else if(new_fd >= 0)
			b->release(new_fd);
	});
}

void KeepAwake::lockArrived(int new_fd)
{
	pending = false;
	// Wanting, not wanting and wanting again during one request ends here with want true, so that
	// single answer is kept.
	if(!want || fd >= 0) // no longer wanted, or one is held already
	{
		if(new_fd >= 0)
			backend->release(new_fd);
		return;
	}
	// May be -1 after a failed request; want stays true, so the next attempt needs setAwake(false)
	// and then setAwake(true).
	fd = new_fd;
}
