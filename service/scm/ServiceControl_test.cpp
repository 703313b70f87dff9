// The service-control stand-in's manager side with a plain program as the service (the real
// service's controls are tested through nodeserv).

#include "service/scm/ServiceControl.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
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
