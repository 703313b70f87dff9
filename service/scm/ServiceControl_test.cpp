// The service-control stand-in's manager side with a plain program as the service (the real
// service's controls are tested through nodeserv).

#include "service/scm/ServiceControl.h"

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
