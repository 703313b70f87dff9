// The service-control stand-in's manager side with a plain program as the service (the real
// service's controls are tested through nodeserv).

#include "service/scm/ServiceControl.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ServiceControl;

namespace
{

std::string readFile(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

class ServiceControlTest : public testing::Test
{
protected:
	ServiceControlTest() { setStateDirectory(tmp.file("state")); }
	~ServiceControlTest() override
	{
		if(pid > 0)
		{
			::kill(pid, SIGKILL);
			::waitpid(pid, nullptr, 0);
		}
	}

	TestUtils::TempDir tmp{ "veltra_scm" };
	pid_t pid = -1;
};

} // namespace

// A started program runs in a session of its own with the caller's environment and its record
// named; while it has not reported, it reads start-pending and takes no stop; once it has ended it
// reads stopped and takes no control at all.
TEST_F(ServiceControlTest, StartQueryAndAnEndedProcess)
{
	const TestUtils::ScopedEnv kept("VELTRA_SCM_TEST_VARIABLE", "kept");
	ASSERT_EQ(NO_ERROR, startService("Test", { "/bin/sleep", "60" }, &pid));
	ASSERT_GT(pid, 0);
	EXPECT_EQ(ERROR_SERVICE_ALREADY_RUNNING, startService("Test", { "/bin/sleep", "60" }));

	ServiceStatus status;
	ASSERT_EQ(NO_ERROR, queryServiceStatus("Test", status));
	EXPECT_EQ(SERVICE_START_PENDING, status.current_state);
	EXPECT_EQ(pid, status.process_id);
	EXPECT_EQ(SERVICE_WIN32_OWN_PROCESS, status.service_type);
	EXPECT_EQ(ERROR_SERVICE_CANNOT_ACCEPT_CTRL, controlService("Test", SERVICE_CONTROL_STOP, status));
	EXPECT_EQ(ERROR_INVALID_SERVICE_CONTROL, controlService("Test", 2, status)); // pause: not offered

	ASSERT_TRUE(TestUtils::waitUntil([&] { return readFile("/proc/" + std::to_string(pid) + "/cmdline").rfind("/bin/sleep", 0) == 0; }));
	const std::string environment = readFile("/proc/" + std::to_string(pid) + "/environ");
	EXPECT_NE(std::string::npos, environment.find(std::string("VELTRA_SCM_RECORD=") + tmp.file("state/Test.status") + '\0'));
	EXPECT_NE(std::string::npos, environment.find(std::string("VELTRA_SCM_TEST_VARIABLE=kept") + '\0'));
	EXPECT_EQ(pid, ::getsid(pid));

	::kill(pid, SIGKILL);
	// Ended but not yet waited for: it no longer runs.
	ASSERT_TRUE(TestUtils::waitUntil([&] { return queryServiceStatus("Test", status) == NO_ERROR && status.current_state == SERVICE_STOPPED; }));
	::waitpid(pid, nullptr, 0);
	pid = -1;
	ASSERT_EQ(NO_ERROR, queryServiceStatus("Test", status));
	EXPECT_EQ(SERVICE_STOPPED, status.current_state);
	EXPECT_EQ(0, status.process_id);
	EXPECT_EQ(ERROR_SERVICE_NOT_ACTIVE, controlService("Test", SERVICE_CONTROL_INTERROGATE, status));
}

TEST_F(ServiceControlTest, UnknownServicesAndBadStarts)
{
	ServiceStatus status;
	EXPECT_EQ(ERROR_SERVICE_DOES_NOT_EXIST, queryServiceStatus("Nobody", status));
	EXPECT_EQ(ERROR_SERVICE_DOES_NOT_EXIST, controlService("Nobody", SERVICE_CONTROL_STOP, status));
	EXPECT_EQ(ERROR_INVALID_PARAMETER, startService("../escape", { "/bin/true" }));
	EXPECT_EQ(ERROR_INVALID_PARAMETER, startService("Test", {}));
	EXPECT_EQ(ENOENT, startService("Test", { tmp.file("absent") }));
	EXPECT_EQ("The service process could not connect to the service controller.", messageForCode(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
	EXPECT_EQ("", messageForCode(2));
}

// The dispatcher refuses a process the manager did not start, at once.
TEST_F(ServiceControlTest, TheDispatcherRefusesAProcessItDidNotStart)
{
	static bool ran = false;
	const ServiceTableEntry table[] = { { "Test", [](uint32_t, char**) { ran = true; } }, { nullptr, nullptr } };
	errno = 0;
	EXPECT_FALSE(startServiceCtrlDispatcher(table));
	EXPECT_EQ(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, errno);
	EXPECT_FALSE(ran);
	EXPECT_EQ(nullptr, registerServiceCtrlHandler("Test", [](uint32_t) {}));
}

namespace
{

class ServiceHandles : public ServiceControlTest
{
protected:
	ServiceHandles() : manager(openSCManager()) {}
	~ServiceHandles() override
	{
		closeServiceHandle(manager);
		setAutostartStarter(std::string());
	}

	Handle create(const std::string& name, const std::string& binary_path, uint32_t start_type = SERVICE_DEMAND_START)
	{
		return createService(manager, name, "Test Service", SERVICE_WIN32_OWN_PROCESS, start_type, SERVICE_ERROR_NORMAL, binary_path, "someone", "secret");
	}

	std::string entryPath() const { return tmp.file("config/autostart/Test.desktop"); }

	const TestUtils::ScopedEnv config_home{ "XDG_CONFIG_HOME", tmp.file("config").c_str() };
	Handle manager;
};

} // namespace

// Create records the configuration (the password only as given or not), a second create of the
// name is refused, start runs the recorded program with its arguments (no shell), and delete
// removes the service for the next open.
TEST_F(ServiceHandles, CreateStartAndDelete)
{
	ASSERT_NE(nullptr, manager);
	errno = 0;
	EXPECT_EQ(nullptr, openService(manager, "Test"));
	EXPECT_EQ(ERROR_SERVICE_DOES_NOT_EXIST, errno);

	const Handle service = create("Test", "\"/bin/touch\" " + tmp.file("a;b"));
	ASSERT_NE(nullptr, service) << getLastErrorString();
	std::map<std::string, std::string> config;
	ASSERT_TRUE(queryServiceConfig("Test", config));
	EXPECT_EQ("\"/bin/touch\" " + tmp.file("a;b"), config["binary_path"]);
	EXPECT_EQ("someone", config["account"]);
	EXPECT_EQ("1", config["password_given"]);
	EXPECT_EQ(std::string::npos, readFile(tmp.file("state/Test.config")).find("secret"));
	EXPECT_TRUE(changeServiceDescription(service, "About it"));
	EXPECT_TRUE(changeServiceDelayedAutoStart(service, true));
	ASSERT_TRUE(queryServiceConfig("Test", config));
	EXPECT_EQ("About it", config["description"]);
	EXPECT_EQ("1", config["delayed_auto_start"]);
	EXPECT_FALSE(FileUtils::fileExists(entryPath())); // started on demand only

	errno = 0;
	EXPECT_EQ(nullptr, create("Test", "/bin/true"));
	EXPECT_EQ(ERROR_SERVICE_EXISTS, errno);
	EXPECT_EQ("The specified service already exists. (code 1073)", getLastErrorString());

	ServiceStatus status;
	ASSERT_TRUE(queryServiceStatus(service, status));
	EXPECT_EQ(SERVICE_STOPPED, status.current_state); // never started
	ASSERT_TRUE(startService(service)) << getLastErrorString();
	EXPECT_TRUE(TestUtils::waitUntil([&] { return FileUtils::fileExists(tmp.file("a;b")); }));
	EXPECT_TRUE(TestUtils::waitUntil([&] { return queryServiceStatus(service, status) && status.process_id == 0; }));
	ASSERT_TRUE(queryServiceConfig("Test", config));
	EXPECT_EQ("About it", config["description"]); // a start keeps the configuration

	EXPECT_TRUE(deleteService(service));
	EXPECT_FALSE(queryServiceConfig("Test", config));
	EXPECT_EQ(nullptr, openService(manager, "Test"));
	EXPECT_FALSE(deleteService(service));
	EXPECT_EQ(ERROR_SERVICE_DOES_NOT_EXIST, errno);
	EXPECT_TRUE(closeServiceHandle(service));

	setManagerAccessRefused(true);
	EXPECT_EQ(nullptr, openSCManager());
	EXPECT_EQ("Access is denied. (code 5)", getLastErrorString());
	setManagerAccessRefused(false);
	EXPECT_EQ("[Unknown (error code=1234567)]", getErrorStringForCode(1234567));
	EXPECT_EQ("No such file or directory (code 2)", getErrorStringForCode(2));
}

// A service of automatic start gets an autostart entry with every argument quoted, which delete
// removes; a path, name or text the entry or the record would take for something else is refused
// and nothing is created.
TEST_F(ServiceHandles, TheAutostartEntry)
{
	setAutostartStarter("/opt/veltra/nodeserv_manager");
	const Handle service = create("Test", "\"/opt/veltra/nodeserv\"", SERVICE_AUTO_START);
	ASSERT_NE(nullptr, service) << getLastErrorString();
	EXPECT_EQ("[Desktop Entry]\nType=Application\nName=Test Service\nExec=\"/opt/veltra/nodeserv_manager\" \"--start-service\" \"Test\" "
		"\"--state-directory\" \"" + tmp.file("state") + "\"\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n", readFile(entryPath()));
	EXPECT_TRUE(deleteService(service));
	EXPECT_FALSE(FileUtils::fileExists(entryPath()));
	closeServiceHandle(service);

	struct Case
	{
		const char* what;
		std::string starter, binary_path;
	};
	const std::vector<Case> cases = { { "starter with a line break", "/opt/v\neltra/m", "\"/opt/n\"" },
		{ "starter with a quote", "/opt/\"v/m", "\"/opt/n\"" }, { "starter with a dollar", "/opt/$HOME/m", "\"/opt/n\"" },
		{ "starter with a percent", "/opt/%f/m", "\"/opt/n\"" }, { "starter with a backslash", "/opt/a\\b/m", "\"/opt/n\"" },
		{ "starter with a back-quote", "/opt/`x`/m", "\"/opt/n\"" }, { "starter with a tab", "/opt/a\tb/m", "\"/opt/n\"" },
		{ "relative starter", "nodeserv_manager", "\"/opt/n\"" }, { "program with a line break", "/opt/m", "\"/opt/n\nx\"" },
		{ "relative program", "/opt/m", "\"nodeserv\"" }, { "unterminated quote", "/opt/m", "\"/opt/n" } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		setAutostartStarter(c.starter);
		errno = 0;
		EXPECT_EQ(nullptr, create("Test", c.binary_path, SERVICE_AUTO_START));
		EXPECT_EQ(ERROR_INVALID_PARAMETER, errno);
		std::map<std::string, std::string> config;
		EXPECT_FALSE(queryServiceConfig("Test", config));
		EXPECT_FALSE(FileUtils::fileExists(entryPath()));
	}
}

// The state directory: a missing one is made writable by its owner only whatever the mask allows;
// one that others may write, or that lies in a folder others may write (not sticky), is refused,
// and stateDirectoryProblem says which and why.
TEST_F(ServiceControlTest, TheManagerOpensOnlyAnOwnerOnlyStateDirectory)
{
	const mode_t old_mask = ::umask(0);
	setStateDirectory(tmp.file("made/state"));
	const Handle made = openSCManager();
	::umask(old_mask);
	ASSERT_NE(nullptr, made) << getLastErrorString();
	closeServiceHandle(made);
	for(const char* dir : { "made", "made/state" })
	{
		struct stat st;
		ASSERT_EQ(0, ::stat(tmp.file(dir).c_str(), &st));
		EXPECT_EQ(0755u, st.st_mode & 07777) << dir;
	}
	EXPECT_EQ("", stateDirectoryProblem());

	struct Case
	{
		const char* what;
		std::string dir, chmod_path;
		mode_t mode;
		std::string problem;
	};
	const std::vector<Case> cases = {
		{ "written by all", tmp.file("open"), tmp.file("open"), 0777,
			"The state directory '" + tmp.file("open") + "' may be written by others than its owner; make it writable by its owner only (chmod go-w '" +
				tmp.file("open") + "')." },
		{ "in a folder written by the group", tmp.file("group/state"), tmp.file("group"), 0770,
			"The folder '" + tmp.file("group") + "' on the way to the state directory '" + tmp.file("group/state") +
				"' may be written by others than its owner; make it writable by its owner only (chmod go-w '" + tmp.file("group") + "') or move it out of there." },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::filesystem::create_directories(c.dir);
		::chmod(c.chmod_path.c_str(), c.mode);
		setStateDirectory(c.dir);
		errno = 0;
		EXPECT_EQ(nullptr, openSCManager());
		EXPECT_EQ(ERROR_ACCESS_DENIED, errno);
		EXPECT_EQ(c.problem, stateDirectoryProblem());
	}
	setStateDirectory(tmp.file("absent"));
	EXPECT_EQ("The state directory '" + tmp.file("absent") + "' cannot be used: No such file or directory.", stateDirectoryProblem());
	EXPECT_FALSE(FileUtils::fileExists(tmp.file("absent"))); // only looked at
}

// A record that someone else could have written is never read: a configuration naming another
// program is no service, a process record naming another process gets no control, and a start
// is refused with the reason. Only root can hand a record to another user.
TEST_F(ServiceHandles, RecordsOthersCouldWriteAreNeverRead)
{
	ASSERT_NE(nullptr, manager);
	const Handle service = create("Test", "\"/bin/sleep\" 60");
	ASSERT_NE(nullptr, service) << getLastErrorString();
	const std::string config = tmp.file("state/Test.config");
	EXPECT_EQ("", serviceStartProblem("Test"));

	std::vector<std::pair<std::string, std::function<void()>>> arrangements = {
		{ "written by the group", [&] { ::chmod(config.c_str(), 0660); } },
		{ "written by all", [&] { ::chmod(config.c_str(), 0606); } },
	};
	if(::geteuid() == 0)
		arrangements.push_back({ "another user's", [&] { ASSERT_EQ(0, ::chown(config.c_str(), 65534, 65534)); } });
	for(const auto& [what, arrange] : arrangements)
	{
		SCOPED_TRACE(what);
		arrange();
		errno = 0;
		EXPECT_EQ(nullptr, openService(manager, "Test"));
		EXPECT_EQ(ERROR_ACCESS_DENIED, errno);
		std::map<std::string, std::string> read;
		EXPECT_FALSE(queryServiceConfig("Test", read));
		EXPECT_FALSE(startService(service));
		EXPECT_EQ(ERROR_ACCESS_DENIED, errno);
		const std::string problem = serviceStartProblem("Test");
		EXPECT_EQ(0u, problem.rfind("The service record '" + config + "' ", 0)) << problem;
		::chmod(config.c_str(), 0600);
		ASSERT_EQ(0, ::chown(config.c_str(), ::geteuid(), ::getegid()));
	}

	// A process record others may write: its process is not the service's.
	ASSERT_TRUE(startService(service)) << getLastErrorString();
	ServiceStatus status;
	ASSERT_TRUE(queryServiceStatus(service, status));
	pid = status.process_id;
	ASSERT_GT(pid, 0);
	const std::string process = tmp.file("state/Test.process");
	::chmod(process.c_str(), 0666);
	ASSERT_TRUE(queryServiceStatus(service, status));
	EXPECT_EQ(0, status.process_id);
	EXPECT_EQ(SERVICE_STOPPED, status.current_state);
	EXPECT_EQ(ERROR_SERVICE_NOT_ACTIVE, controlService("Test", SERVICE_CONTROL_INTERROGATE, status));
	EXPECT_EQ("The service record '" + process + "' may be written by others than its owner; make it writable by its owner only (chmod go-w '" + process +
		"').", serviceStartProblem("Test"));
	::chmod(process.c_str(), 0600);
	closeServiceHandle(service);
}

// A start through a handle runs the service outside the caller (no child of its, so no zombie
// when it ends), and only a program that no one else could change.
TEST_F(ServiceHandles, HandleStartsRunOutsideTheCallerAndOnlyAnOwnerOnlyProgram)
{
	ASSERT_NE(nullptr, manager);
	std::filesystem::create_directories(tmp.file("bin"));
	::chmod(tmp.file("bin").c_str(), 0755);
	const std::string program = tmp.file("bin/sleeper");
	std::ofstream(program) << "#!/bin/sh\nexec /bin/sleep 60\n";
	::chmod(program.c_str(), 0755);
	const Handle service = create("Test", "\"" + program + "\"");
	ASSERT_NE(nullptr, service) << getLastErrorString();

	struct Case
	{
		const char* what;
		std::string path;
		mode_t mode;
		std::string problem;
	};
	const std::vector<Case> cases = {
		{ "program written by the group", program, 0775,
			"The service program '" + program + "' may be written by others than its owner; make it writable by its owner only (chmod go-w '" + program + "')." },
		{ "its folder written by all", tmp.file("bin"), 0777,
			"The folder '" + tmp.file("bin") + "' on the way to the service program '" + program +
				"' may be written by others than its owner; make it writable by its owner only (chmod go-w '" + tmp.file("bin") + "') or move it out of there." },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		::chmod(c.path.c_str(), c.mode);
		errno = 0;
		EXPECT_FALSE(startService(service));
		EXPECT_EQ(ERROR_ACCESS_DENIED, errno);
		EXPECT_EQ(c.problem, serviceStartProblem("Test"));
		::chmod(c.path.c_str(), 0755);
	}

	ASSERT_TRUE(startService(service)) << getLastErrorString();
	ServiceStatus status;
	ASSERT_TRUE(queryServiceStatus(service, status));
	const pid_t started = status.process_id;
	ASSERT_GT(started, 0);
	std::ifstream stat_file("/proc/" + std::to_string(started) + "/stat");
	std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
	std::istringstream fields(stat.substr(stat.rfind(')') + 2));
	std::string state;
	pid_t parent = 0;
	fields >> state >> parent;
	EXPECT_NE(::getpid(), parent);
	EXPECT_EQ(-1, ::waitpid(started, nullptr, WNOHANG)); // not ours to wait for
	EXPECT_EQ(ECHILD, errno);
	::kill(started, SIGKILL);
	EXPECT_TRUE(TestUtils::waitUntil([&] { return queryServiceStatus(service, status) && status.process_id == 0; }));
	closeServiceHandle(service);
}

// The autostart entry names the state directory in its canonical form, the one that is checked.
TEST_F(ServiceHandles, TheAutostartEntryNamesTheCanonicalStateDirectory)
{
	ASSERT_NE(nullptr, manager);
	setAutostartStarter("/opt/veltra/nodeserv_manager");
	std::filesystem::create_directories(tmp.file("other"));
	setStateDirectory(tmp.file("other/../state/."));
	const Handle service = create("Test", "\"/opt/veltra/nodeserv\"", SERVICE_AUTO_START);
	ASSERT_NE(nullptr, service) << getLastErrorString();
	const std::string entry = readFile(entryPath());
	EXPECT_NE(std::string::npos, entry.find("\"--state-directory\" \"" + tmp.file("state") + "\"\n")) << entry;
	closeServiceHandle(service);
}
