// nodeserv started by hand, not by the service-control manager, and without a usable
// application-data folder.

#include "service/testsupport/ServiceSandbox.h"

using namespace ServiceTest;

namespace
{

struct HandRun
{
	int status;
	std::string out, err;
};

HandRun runByHand()
{
	ChildProcess child(VELTRA_NODESERV, { VELTRA_NODESERV });
	child.closeStdIn();
	HandRun r;
	child.readAllRemainingOutput(r.out, r.err);
	r.status = child.waitForExitCode();
	return r;
}

class NodeServiceByHand : public testing::Test
{
protected:
	TestUtils::TempDir tmp{ "veltra_nodeserv" };
	TestUtils::ScopedEnv config{ "XDG_CONFIG_HOME", tmp.file("config").c_str() };
	const std::string log_path = tmp.file("config/Veltra Renderer/nodeserv_log.txt");
};

} // namespace

// Without the manager (and with its variables forged) the dispatcher fails at once: the error on
// standard error and in the log, exit status 1, no service started.
TEST_F(NodeServiceByHand, TheDispatcherFailsOutsideTheManager)
{
	const std::string forged_record = tmp.file("forged.status");
	std::ofstream(forged_record) << "token=abc\ncurrent_state=4\n";
	const std::string message = "StartServiceCtrlDispatcher failed: The service process could not connect to the service controller.\n (error code=1063)";
	for(const bool forged : { false, true })
	{
		SCOPED_TRACE(forged ? "forged" : "plain");
		const TestUtils::ScopedEnv record("VELTRA_SCM_RECORD", forged ? forged_record.c_str() : nullptr);
		const TestUtils::ScopedEnv token("VELTRA_SCM_TOKEN", forged ? "not the token" : nullptr);
		std::filesystem::remove(log_path);
		const HandRun r = runByHand();
		EXPECT_EQ(1, r.status);
		EXPECT_EQ("ERROR: " + message + "\n", r.err);
		EXPECT_EQ("", r.out);
		const std::string log = readFile(log_path);
		EXPECT_EQ(1u, count(log, ": ERROR: " + message + "\n")) << log;
		EXPECT_EQ(0u, count(log, "Service Started")) << log;
	}
}

// An application-data folder that cannot be made: its message on standard error only, exit 1.
TEST_F(NodeServiceByHand, AnApplicationDataFolderThatCannotBeMadeEndsAtOnce)
{
	std::ofstream(tmp.file("plain file")) << "not a folder\n";
	const TestUtils::ScopedEnv blocked("XDG_CONFIG_HOME", tmp.file("plain file/config").c_str());
	const HandRun r = runByHand();
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("", r.out);
	ASSERT_FALSE(r.err.empty());
	EXPECT_EQ('\n', r.err.back());
	EXPECT_EQ(1u, count(r.err, "\n")) << r.err;
	EXPECT_EQ(0u, count(r.err, "ERROR")) << r.err;
	EXPECT_EQ(0u, count(r.err, "StartServiceCtrlDispatcher")) << r.err;
	EXPECT_FALSE(std::filesystem::exists(tmp.file("plain file/config")));
}
