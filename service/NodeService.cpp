/*
 * Polls the screen saver from serviceMain's loop and keeps at most one child process running while
 * the saver is active. Each check goes from the D-Bus query to the held process, then to the
 * registry and path checks if a start is due. The node's pid and the status record change under
 * service_mutex, which the loop's thread and the control handler share. That mutex is locked again
 * by functions called with it held, so it has to be recursive. Failures travel as exceptions up to
 * checkScreenSaver, serviceMain or the handler, which log them.
 */
#include "service/NodeService.h"

#include "service/scm/OwnerOnlyPath.h"
#include "service/scm/ServiceControl.h"

#include "core/Clock.h"
#include "core/DetachedProcess.h"
#include "core/Exception.h"
#include "core/Mutex.h"
#include "core/Registry.h"
#include "core/StringUtils.h"

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ServiceControl;

namespace NodeService
{

const char* const SERVICE_NAME = "VeltraNetworkClientService";
const char* const APP_DATA_FOLDER = "Veltra Renderer";
const char* const LOG_FILE_NAME = "nodeserv_log.txt";
const char* const PRODUCT_KEY = "SOFTWARE\\Brusk Technologies\\Veltra Renderer";
const char* const INSTALL_DIRECTORY_VALUE = "InstallDirectory";

namespace
{

// The registry reader's buffer, in bytes with the terminator.
constexpr size_t INSTALL_DIRECTORY_BUFFER_BYTES = 4096;
// How long a screen-saver query may take before it counts as no answer.
constexpr int SCREEN_SAVER_QUERY_TIMEOUT_MS = 2000;

// Separate from service_mutex because lines are logged while that one is held. Nothing locks
// service_mutex while holding this one, so the two cannot deadlock.
std::mutex log_mutex;
std::string log_file_path = LOG_FILE_NAME;

// Start, end, the held node and the service status, together (see the header).
Mutex service_mutex;
// Written with service_mutex held, so a check of it under the mutex stays true until the mutex is
// released. It begins as stopped, so no node can start before serviceMain sets it to running.
std::atomic<uint32_t> current_state{ SERVICE_STOPPED }; // read by the loop without the mutex
ServiceStatus service_status;
StatusHandle status_handle = nullptr;
// 0 means no node. A nonzero pid is kept until the child has been waited for, since until then the
// system cannot give that id to another process.
pid_t render_node = 0;

// Callers change current_state alone; it is copied into the status record here, so the two agree
// whenever a report goes out.
bool reportStatus()
{
	Lock lock(service_mutex);
	service_status.current_state = current_state.load();
	return setServiceStatus(status_handle, service_status);
}

// With the mutex held: a node that has ended by itself is waited for and no longer held.
void forgetEndedNode()
{
	// Needed before the wait: waitpid with pid 0 would wait for any child in the process group.
	if(render_node == 0)
		return;
	int status = 0;
	const pid_t r = ::waitpid(render_node, &status, WNOHANG);
	// 0 means the node is still running. An error other than ECHILD says nothing about the node's
	// end, so it stays held.
	if(r == 0 || (r < 0 && errno != ECHILD))
		return;
	if(r < 0)
		logInfo("Veltra process has already been waited for by another.");
	else if(WIFEXITED(status))
		logInfo("Veltra process ended by itself with exit code " + StringUtils::toString((int32_t)WEXITSTATUS(status)) + ".");
	else
		logInfo("Veltra process ended by itself on signal " + StringUtils::toString((int32_t)WTERMSIG(status)) + ".");
	render_node = 0;
}

// The session bus's address: the session's own variable, else the per-user bus of the runtime
// directory. Empty when there is none (the bus is never started from here).
std::string sessionBusAddress()
{
	const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
	if(address && address[0])
		return address;
	const char* runtime = std::getenv("XDG_RUNTIME_DIR");
	if(runtime && runtime[0] == '/')
	{
		// With XDG_RUNTIME_DIR=/run/user/1000 the result is "unix:path=/run/user/1000/bus",
		// provided a socket exists there.
		const std::string socket = std::string(runtime) + "/bus";
		struct stat st;
		if(::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
			return "unix:path=" + socket;
	}
	return std::string();
}

// The screen saver's answer, or nothing with the reason.
std::optional<bool> askScreenSaver(std::string& why)
{
	// Qt keeps connections by name: while this one is registered, connectToBus hands back the same
	// connection, so successive checks share it.
	static const QString connection_name = QStringLiteral("nodeserv_session_bus");
	const std::string address = sessionBusAddress();
	if(address.empty())
	{
		why = "no session bus";
		return std::nullopt;
	}
	QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), connection_name);
	if(!bus.isConnected())
	{
		why = "cannot connect to the session bus: " + bus.lastError().message().toStdString();
		QDBusConnection::disconnectFromBus(connection_name); // so that the next check connects anew
		return std::nullopt;
	}
	const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
		QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetActive"));
	const QDBusMessage reply = bus.call(call, QDBus::Block, SCREEN_SAVER_QUERY_TIMEOUT_MS);
	// Error replies and the timeout both end here. A connection that still works is kept, as the
	// screen saver may answer on it later; a broken one is dropped so that its name can be used
	// afresh.
	if(reply.type() != QDBusMessage::ReplyMessage)
	{
		why = (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
		if(!bus.isConnected())
			QDBusConnection::disconnectFromBus(connection_name);
		return std::nullopt;
	}
	const QList<QVariant> arguments = reply.arguments();
	if(arguments.size() != 1 || arguments[0].userType() != QMetaType::Bool)
	{
		why = "the screen saver's answer is not a boolean";
		return std::nullopt;
	}
	return arguments[0].toBool();
}

} // namespace

void checkOwnerOnlyWritable(const std::string& path, const std::string& what, const std::string& unreadable_prefix)
{
	const PathCheck check = checkOwnerOnlyPath(path, what);
	if(check.outcome == PathCheck::Unreadable)
	{
		// lastErrorText reads errno, so the code kept in the result is put back first.
		errno = check.error;
		throw Veltra::Exception(unreadable_prefix + lastErrorText());
	}
	if(check.outcome == PathCheck::Refused)
		throw Veltra::Exception(check.problem);
}

void setLogFilePath(const std::string& path)
{
	std::lock_guard<std::mutex> lock(log_mutex);
	log_file_path = path;
}

void appendLogLine(const std::string& line)
{
	std::lock_guard<std::mutex> lock(log_mutex);
	// "a" appends and "e" closes the descriptor on exec, so a started node does not inherit the
	// log. Opening it for every line lets a new path take effect at once.
	FILE* f = std::fopen(log_file_path.c_str(), "ae");
	if(!f)
		return;
	const std::string text = line + "\n";
	std::fwrite(text.data(), 1, text.size(), f);
	std::fclose(f);
}

void logInfo(const std::string& message)
{
	appendLogLine(Clock::currentTimeString() + ": " + message);
	std::cout << message << std::endl;
}

void logError(const std::string& message)
{
	appendLogLine(Clock::currentTimeString() + ": ERROR: " + message);
	std::cerr << "ERROR: " << message << std::endl;
}

std::string lastErrorText()
{
	// Saved first, because the calls below may change errno.
	const int code = errno;
	const char* system_message = ::strerrordesc_np(code);
	// strerrordesc_np returns null for codes the C library does not know; messageForCode then
	// supplies the text. Code 2 gives "No such file or directory", a line break and " (error
	// code=2)".
	const std::string message = system_message ? std::string(system_message) : messageForCode(code);
	if(message.empty())
		return "[Unknown (error code=" + StringUtils::toString((int32_t)code) + ")]";
	return message + "\n (error code=" + StringUtils::toString((int32_t)code) + ")";
}

bool isScreenSaverRunning()
{
	// Covers the flag below and the shared bus connection, so that two callers cannot query or
	// drop it at the same time.
	static std::mutex query_mutex;
	static bool no_answer_logged = false;
	std::lock_guard<std::mutex> lock(query_mutex);
	std::string why;
	const std::optional<bool> answer = askScreenSaver(why);
	if(!answer)
	{
		if(!no_answer_logged)
			logError("The screen saver did not answer (" + StringUtils::stripTailWhitespace(why) + "); it counts as not running.");
		no_answer_logged = true;
		return false;
	}
	no_answer_logged = false;
	return *answer;
}

std::string getInstallDirectory()
{
	// The registry's status first, then which key or value and what to do: the manager's window
	// shows this line as the reason the service starts no node.
	const std::string key = std::string("HKEY_LOCAL_MACHINE\\") + PRODUCT_KEY;
	const std::string hive = Registry::hiveFilePath(Registry::LocalMachine);
	const std::string reinstall = "; install the service again from its manager window, which writes it.";
	const Registry::Status opened = Registry::openKey(Registry::LocalMachine, PRODUCT_KEY);
	if(opened == Registry::FileNotFound)
		throw Veltra::Exception("RegOpenKeyEx failed: 2: the key '" + key + "' does not exist in '" + hive + "'" + reinstall);
	if(opened != Registry::Success)
		throw Veltra::Exception("RegOpenKeyEx failed: " + StringUtils::toString((int32_t)opened) + ": the file '" + hive + "' cannot be read.");
	std::string directory;
	const Registry::Status read = Registry::queryString(Registry::LocalMachine, PRODUCT_KEY, INSTALL_DIRECTORY_VALUE, INSTALL_DIRECTORY_BUFFER_BYTES, directory);
	if(read == Registry::FileNotFound)
		throw Veltra::Exception("RegGetValue failed: 2: the key '" + key + "' has no value '" + INSTALL_DIRECTORY_VALUE + "'" + reinstall);
	// The limit counts the terminator, so a buffer of 4096 bytes holds a value of at most 4095,
	// the number the message gives.
	if(read == Registry::MoreData)
		throw Veltra::Exception("RegGetValue failed: 234: the value '" + std::string(INSTALL_DIRECTORY_VALUE) + "' of the key '" + key + "' is longer than " +
			std::to_string(INSTALL_DIRECTORY_BUFFER_BYTES - 1) + " bytes.");
	if(read != Registry::Success)
		throw Veltra::Exception("RegGetValue failed: " + StringUtils::toString((int32_t)read) + ": the value '" + std::string(INSTALL_DIRECTORY_VALUE) +
			"' of the key '" + key + "' cannot be read.");
	return directory;
}

void startRenderNodeProcess(const std::string& install_directory)
{
	Lock lock(service_mutex);
	// Tested under the mutex that the stop handler also takes, so a stop cannot slip in between
	// this test and the start.
	if(current_state.load() != SERVICE_RUNNING || render_node != 0)
		return;
	const std::string program = install_directory + "/veltra_console";
	logInfo("Attempting to start Veltra Process '" + program + "'...");
	if(install_directory.empty() || install_directory[0] != '/')
		throw Veltra::Exception("The install directory '" + install_directory + "' is not an absolute path.");
	checkOwnerOnlyWritable(install_directory, "the install directory", "CreateProcess failed: ");
	checkOwnerOnlyWritable(program, "the program", "CreateProcess failed: ");

	const HeldProcessStart started = startHeldProcess(program, { program, "-n", "s" }, RENDER_NODE_NICE);
	if(started.outcome != HeldProcessStart::Started)
	{
		errno = started.error;
		throw Veltra::Exception(std::string(started.outcome == HeldProcessStart::PriorityFailed ? "SetPriorityClass failed: " : "CreateProcess failed: ") +
			lastErrorText());
	}
	logInfo("Veltra process started.");
	// Set only after a successful start; every throw above leaves it 0, and the next check can try
	// again.
	render_node = started.pid;
}

void terminateVeltraProcess()
{
	Lock lock(service_mutex);
	if(render_node == 0)
		return;
	// A node that has already ended but was not waited for passes through here too: kill still
	// succeeds on it, and the wait below collects it.
	logInfo("Attempting to terminate Veltra Process...");
	// The node is this process's child and not yet waited for, so its id is still its own.
	if(::kill(render_node, SIGKILL) != 0)
		throw Veltra::Exception("TerminateProcess failed: " + lastErrorText());
	pid_t r;
	do
		r = ::waitpid(render_node, nullptr, 0);
	while(r < 0 && errno == EINTR);
	if(r < 0)
	{
		const int error = errno;
		// Keeping the pid here would let a later kill hit an unrelated process that was given the
		// same id. After other errors it stays held, so that a later call can try again.
		if(error == ECHILD)
			render_node = 0; // waited for elsewhere: it is no node of ours any more
		errno = error;
		throw Veltra::Exception("CloseHandle failed: " + lastErrorText());
	}
	render_node = 0;
	logInfo("Veltra process terminated.");
}

void checkScreenSaver()
{
	bool screen_saver_running;
	try
	{
		screen_saver_running = isScreenSaverRunning(); // not under the mutex: a stop need not wait for the bus
	}
	catch(Veltra::Exception& e)
	{
		logError(e.what());
		return;
	}

	Lock lock(service_mutex);
	// Done before the choice below, so that a node which ended while the screen saver is still
	// active is replaced in this same check.
	forgetEndedNode();
	// The service may have been stopped during the query, which ran without the mutex.
	if(current_state.load() != SERVICE_RUNNING)
		return;
	if(screen_saver_running && render_node == 0)
	{
		// The last refusal goes into the service's status as well as its log, so that the
		// manager's window shows why a running service runs no node.
		try
		{
			startRenderNodeProcess(getInstallDirectory());
			// The start can return without starting anything, so the old message is cleared only
			// when a node is really held.
			if(render_node != 0 && !service_status.message.empty())
			{
				service_status.message.clear();
				reportStatus();
			}
		}
		catch(Veltra::Exception& e)
		{
			const std::string message = std::string("Starting Veltra Process failed: ") + e.what();
			logError(message);
			service_status.message = message;
			reportStatus();
		}
	}
	else if(!screen_saver_running && render_node != 0)
	{
		try
		{
			terminateVeltraProcess();
		}
		catch(Veltra::Exception& e)
		{
			logError(e.what());
		}
	}
}

void serviceMain(uint32_t /*argc*/, char** /*argv*/)
{
	logInfo(std::string(26, '=') + "Veltra Network Client Service Started" + std::string(26, '='));
	{
		Lock lock(service_mutex);
		service_status = ServiceStatus();
		service_status.service_type = SERVICE_WIN32_OWN_PROCESS;
		service_status.controls_accepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
		current_state = SERVICE_START_PENDING;
		service_status.current_state = SERVICE_START_PENDING;
		// Registered with the mutex held: a stop arriving now waits in the handler until running
		// has been reported, so running cannot overwrite stopped.
		status_handle = registerServiceCtrlHandler(SERVICE_NAME, serviceControlHandler);
		if(!status_handle)
			return;
		current_state = SERVICE_RUNNING;
		if(!reportStatus())
			logInfo("SetServiceStatus Failed when trying to set status to running.");
	}

	double started = Clock::getCurTimeRealSec();
	while(true)
	{
		bool stopped = false;
		while(true)
		{
			if(current_state.load() != SERVICE_RUNNING)
			{
				stopped = true;
				break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(STOP_POLL_MS));
			// Ten sleeps of 500 ms make about 5 s; the check follows once the measured time
			// exceeds that. The first check therefore also comes a full period after the start.
			if(Clock::getCurTimeRealSec() - started > CHECK_PERIOD_S)
				break;
		}
		if(stopped)
			break;
		checkScreenSaver();
		// Taken after the check, so a slow screen-saver query does not shorten the next pause.
		started = Clock::getCurTimeRealSec();
	}

	try
	{
		// After a normal stop the handler has already ended the node and this does nothing; if its
		// attempt failed, this is a second one.
		terminateVeltraProcess();
	}
	catch(Veltra::Exception& e)
	{
		logError(std::string("terminateVeltraProcess failed: ") + e.what());
	}
}

void serviceControlHandler(uint32_t control)
{
	if(control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN)
	{
		logInfo("Stopping service...");
		// Held over both the ending and the change of state, so that no new node can start between
		// them.
		Lock lock(service_mutex);
		try
		{
			terminateVeltraProcess();
		}
		catch(Veltra::Exception& e)
		{
			logError(std::string("terminateVeltraProcess failed: ") + e.what());
		}
		current_state = SERVICE_STOPPED;
		service_status.win32_exit_code = 0;
		reportStatus();
	}
	else
		reportStatus();
}

int heldRenderNode()
{
	// Waits for a start or end in progress. A node that ended by itself is still returned until
	// the next check forgets it.
	Lock lock(service_mutex);
	return (int)render_node;
}

uint32_t currentState() { return current_state.load(); }

void enterRunningStateForTesting()
{
	Lock lock(service_mutex);
	current_state = SERVICE_RUNNING;
}

} // namespace NodeService
