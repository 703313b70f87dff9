#pragma once

// One run of the real nodeserv under the service-control stand-in, with everything of its own:
// a private session bus with the test screen saver, application data, a machine hive naming an
// installation whose veltra_console is the recording stand-in (which runs until its release file
// appears), and a state directory for the service records.

#include "service/NodeService.h"
#include "service/scm/ServiceControl.h"

#include "core/ChildProcess.h"
#include "core/FileUtils.h"
#include "core/Registry.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ServiceTest
{

// Long enough for a loaded machine; waits end as soon as what they wait for happens.
constexpr double EVENT_BOUND_S = 120.0;

inline std::string readFile(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

inline void writeFileAtomically(const std::string& path, const std::string& text)
{
	const std::string temp = path + ".part";
	std::ofstream(temp, std::ios::binary) << text;
	std::filesystem::rename(temp, path);
}

inline size_t count(const std::string& text, const std::string& what)
{
	size_t n = 0;
	for(size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
		++n;
	return n;
}

// Whether text holds the pieces in this order.
inline bool inOrder(const std::string& text, const std::vector<std::string>& pieces)
{
	size_t at = 0;
	for(const std::string& piece : pieces)
	{
		at = text.find(piece, at);
		if(at == std::string::npos)
			return false;
		at += piece.size();
	}
	return true;
}

// The fields of /proc/<pid>/stat after the name, from field 3 (the state) on; empty when gone.
inline std::vector<std::string> statFields(const std::string& stat_path)
{
	const std::string stat = readFile(stat_path);
	const size_t name_end = stat.rfind(')');
	std::vector<std::string> fields;
	if(name_end == std::string::npos)
		return fields;
	std::istringstream in(stat.substr(name_end + 1));
	std::string f;
	while(in >> f)
		fields.push_back(f);
	return fields;
}

// Whether the process exists at all (an ended one not yet waited for still does).
inline bool processExists(pid_t pid) { return !statFields("/proc/" + std::to_string(pid) + "/stat").empty(); }

// The processes whose parent is pid.
inline std::vector<pid_t> childrenOf(pid_t pid)
{
	std::vector<pid_t> children;
	DIR* proc = ::opendir("/proc");
	if(!proc)
		return children;
	while(const dirent* e = ::readdir(proc))
	{
		if(e->d_name[0] < '0' || e->d_name[0] > '9')
			continue;
		const std::vector<std::string> f = statFields(std::string("/proc/") + e->d_name + "/stat");
		if(f.size() > 1 && std::atoi(f[1].c_str()) == pid)
			children.push_back((pid_t)std::atoi(e->d_name));
	}
	::closedir(proc);
	return children;
}

// The nice value of every thread of the process.
inline std::vector<int> threadNiceValues(pid_t pid)
{
	std::vector<int> values;
	const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
	DIR* dir = ::opendir(tasks.c_str());
	if(!dir)
		return values;
	while(const dirent* e = ::readdir(dir))
	{
		if(e->d_name[0] == '.')
			continue;
		const std::vector<std::string> f = statFields(tasks + "/" + e->d_name + "/stat");
		if(f.size() > 16)
			values.push_back(std::atoi(f[16].c_str())); // field 19
	}
	::closedir(dir);
	return values;
}

inline std::vector<std::string> commandLine(pid_t pid)
{
	const std::string raw = readFile("/proc/" + std::to_string(pid) + "/cmdline");
	std::vector<std::string> args;
	size_t start = 0;
	while(start < raw.size())
	{
		const size_t end = raw.find('\0', start);
		args.push_back(raw.substr(start, end - start));
		start = end == std::string::npos ? raw.size() : end + 1;
	}
	return args;
}

class ServiceSandbox
{
public:
	explicit ServiceSandbox(const std::string& root_) : root(root_)
	{
		for(const char* dir : { "state", "config", "home", "install", "records" })
			std::filesystem::create_directories(root + "/" + dir);
		::chmod(install().c_str(), 0755);
		std::filesystem::copy_file(VELTRA_LAUNCH_RECORDER, install() + "/veltra_console");
		::chmod((install() + "/veltra_console").c_str(), 0755);
		setScreenSaver(false);
		setInstallDirectory(install());
	}

	~ServiceSandbox()
	{
		// Whatever is still running is ended here: the service (and its node) first.
		if(service_pid > 0)
		{
			for(pid_t child : childrenOf(service_pid))
				::kill(child, SIGKILL);
			::kill(service_pid, SIGKILL);
			::waitpid(service_pid, nullptr, 0);
		}
		stopBus();
	}

	std::string install() const { return root + "/install"; }
	std::string hive() const { return root + "/machine.ini"; }
	std::string logPath() const { return root + "/config/Veltra Renderer/nodeserv_log.txt"; }
	std::string log() const { return readFile(logPath()); }
	std::string queriesPath() const { return root + "/queries"; }
	std::string releasePath() const { return root + "/release"; }
	std::string configHome() const { return root + "/config"; }

	// The screen saver's times of the service's queries, in seconds of the monotonic clock.
	std::vector<double> queryTimes() const
	{
		std::vector<double> times;
		std::istringstream in(readFile(queriesPath()));
		double t;
		while(in >> t)
			times.push_back(t);
		return times;
	}

	void setScreenSaver(bool active) { writeFileAtomically(root + "/screensaver", active ? "1" : "0"); }

	// The machine hive's value (written as the installer would).
	void setInstallDirectory(const std::string& dir)
	{
		Registry::setLocalMachineHivePath(hive());
		ASSERT_EQ(Registry::Success, Registry::setString(Registry::LocalMachine, NodeService::PRODUCT_KEY, NodeService::INSTALL_DIRECTORY_VALUE, dir));
	}
	void writeHive(const std::string& text) { writeFileAtomically(hive(), text); }

	// A private session bus with the test screen saver on it; false when it cannot be had.
	void startBus()
	{
		const std::string config = root + "/bus.conf";
		std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
			"\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
			"<listen>unix:path=" << root << "/bus</listen><auth>EXTERNAL</auth>"
			"<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
			"</busconfig>\n";
		bus.reset(new ChildProcess("/usr/bin/dbus-daemon", { "dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile" }));
		bus->closeStdIn();
		ASSERT_TRUE(TestUtils::waitUntil([&] { return FileUtils::fileExists(root + "/bus"); }, EVENT_BOUND_S)) << "no private bus";
		const TestUtils::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", busAddress().c_str());
		saver.reset(new ChildProcess(VELTRA_SCREENSAVER_STUB, { "screensaver_stub", root + "/screensaver", queriesPath() }));
		saver->closeStdIn();
		ASSERT_TRUE(TestUtils::waitUntil([&] { return FileUtils::fileExists(queriesPath() + ".ready"); }, EVENT_BOUND_S)) << "no screen saver";
	}

	std::string busAddress() const { return "unix:path=" + root + "/bus"; }

	void stopScreenSaver() { endChild(saver, SIGKILL); }

	void stopBus()
	{
		stopScreenSaver();
		endChild(bus, SIGTERM);
	}

	static void endChild(std::unique_ptr<ChildProcess>& child, int signal)
	{
		if(!child)
			return;
		::kill(child->process_handle, signal);
		std::string out, err;
		child->readAllRemainingOutput(out, err);
		child->waitForExitCode();
		child.reset();
	}

	// Starts nodeserv through the stand-in, with this sandbox's environment.
	void startService()
	{
		const TestUtils::ScopedEnv config("XDG_CONFIG_HOME", configHome().c_str());
		const TestUtils::ScopedEnv home("HOME", (root + "/home").c_str());
		const TestUtils::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", busAddress().c_str());
		const TestUtils::ScopedEnv records("LAUNCH_RECORD_DIR", (root + "/records").c_str());
		const TestUtils::ScopedEnv wait_for("LAUNCH_WAIT_FOR", releasePath().c_str());
		const TestUtils::ScopedEnv machine("VELTRA_LOCAL_MACHINE_HIVE", hive().c_str());
		useStateDirectory();
		ASSERT_EQ(0, ServiceControl::startService(NodeService::SERVICE_NAME, { VELTRA_NODESERV }, &service_pid));
	}

	void useStateDirectory() const { ServiceControl::setStateDirectory(root + "/state"); }

	ServiceControl::ServiceStatus query() const
	{
		useStateDirectory();
		ServiceControl::ServiceStatus status;
		EXPECT_EQ(0, ServiceControl::queryServiceStatus(NodeService::SERVICE_NAME, status));
		return status;
	}

	// The state the service itself last wrote into its record (not what its process tells).
	uint32_t recordedState() const
	{
		std::istringstream in(readFile(root + "/state/" + std::string(NodeService::SERVICE_NAME) + ".status"));
		std::string line;
		while(std::getline(in, line))
			if(line.rfind("current_state=", 0) == 0)
				return (uint32_t)std::atoi(line.c_str() + 14);
		return 0;
	}

	int control(uint32_t code, ServiceControl::ServiceStatus& status) const
	{
		useStateDirectory();
		return ServiceControl::controlService(NodeService::SERVICE_NAME, code, status, EVENT_BOUND_S);
	}

	// Waits until the log holds the pieces in order, or the piece n times.
	bool waitForLog(const std::vector<std::string>& pieces) const
	{
		return waitForLogTo([&](const std::string& text) { return inOrder(text, pieces); });
	}
	bool waitForLogCount(const std::string& piece, size_t n) const
	{
		return waitForLogTo([&](const std::string& text) { return count(text, piece) >= n; });
	}
	bool waitForLogTo(const std::function<bool(const std::string&)>& holds) const
	{
		return TestUtils::waitUntil([&] {
			if(holds(log()))
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the log is read whole each time
			return false;
		}, EVENT_BOUND_S);
	}

	// The service process's exit status once it has ended (-1 when it was not started).
	int waitForServiceExit()
	{
		if(service_pid <= 0)
			return -1;
		int status = 0;
		while(::waitpid(service_pid, &status, 0) < 0 && errno == EINTR)
		{}
		service_pid = -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

	// The render nodes the service holds now.
	std::vector<pid_t> nodes() const { return service_pid > 0 ? childrenOf(service_pid) : std::vector<pid_t>(); }

	std::string root;
	pid_t service_pid = -1;
	std::unique_ptr<ChildProcess> bus, saver;
};

} // namespace ServiceTest
