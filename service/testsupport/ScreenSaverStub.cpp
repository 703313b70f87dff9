// screensaver_stub <state file> <query record>: a screen saver for the service's tests. It owns
// org.freedesktop.ScreenSaver on the session bus ($DBUS_SESSION_BUS_ADDRESS) and answers GetActive
// at /org/freedesktop/ScreenSaver with whether the state file starts with '1'. Each query appends
// the monotonic clock's seconds to the query record. "<query record>.ready" appears once the name
// is owned. It runs until it is ended.

#include <QtCore/QCoreApplication>
#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace
{

class ScreenSaver : public QDBusVirtualObject
{
public:
	ScreenSaver(const std::string& state_, const std::string& queries_) : state(state_), queries(queries_) {}

	QString introspect(const QString&) const override
	{
		return QStringLiteral("<interface name=\"org.freedesktop.ScreenSaver\"><method name=\"GetActive\"><arg type=\"b\" direction=\"out\"/></method></interface>");
	}

	bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
	{
		if(message.interface() != QStringLiteral("org.freedesktop.ScreenSaver") || message.member() != QStringLiteral("GetActive"))
			return false;
		timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		char line[64];
		std::snprintf(line, sizeof(line), "%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
		std::ofstream(queries, std::ios::app) << line;
		std::ifstream in(state);
		const bool active = in.get() == '1';
		connection.send(message.createReply(QVariant(active)));
		return true;
	}

private:
	std::string state, queries;
};

} // namespace

int main(int argc, char** argv)
{
	if(argc != 3)
	{
		std::fprintf(stderr, "usage: screensaver_stub <state file> <query record>\n");
		return 2;
	}
	QCoreApplication app(argc, argv);
	QDBusConnection bus = QDBusConnection::sessionBus();
	ScreenSaver saver(argv[1], argv[2]);
	if(!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver) ||
		!bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")))
	{
		std::fprintf(stderr, "screensaver_stub: cannot serve on the session bus\n");
		return 1;
	}
	std::ofstream(std::string(argv[2]) + ".ready") << "ready\n";
	return app.exec();
}
