// Every way a start of the render node can fail, each in a run of the real nodeserv of its own
// (all at once, to share the wait for the checks): its error line and status message, no node,
// and the start tried again at the next check while the screen saver runs.

#include "service/testsupport/ServiceSandbox.h"

using namespace ServiceTest;
using namespace ServiceControl;

namespace
{

// One way to break a start. The message is a function because its text holds paths of the sandbox
// it ran in, which are known only once that sandbox exists.
struct FailureCase
{
	const char* name;
	std::function<void(ServiceSandbox&)> arrange;
	std::function<std::string(const ServiceSandbox&)> message; // after "Starting Veltra Process failed: "
};

} // namespace

// Three passes over the same cases: break and start every service, then check each one, then stop
// them all. The services wait for their checks side by side, so the waits overlap instead of
// adding up.
TEST(NodeServiceStartFailure, EachFailureIsLoggedAndTriedAgainWithoutANode)
{
	const std::string key = std::string("[") + NodeService::PRODUCT_KEY + "]\n";
	// After the registry's status: the key or value at fault and what to do.
	const std::string machine_key = std::string("HKEY_LOCAL_MACHINE\\") + NodeService::PRODUCT_KEY;
	const std::string reinstall = "; install the service again from its manager window, which writes it.";
	// Shared by two cases: a hive file that is gone reads the same as a hive that lacks the key,
	// status 2 for both.
	const auto noKey = [&](const ServiceSandbox& s) { return "RegOpenKeyEx failed: 2: the key '" + machine_key + "' does not exist in '" + s.hive() + "'" + reinstall; };
	// The length case sits just past the limit: the slash and 4095 letters make 4096 bytes, one
	// more than the 4095 allowed.
	std::vector<FailureCase> cases = {
		{ "no hive", [](ServiceSandbox& s) { std::filesystem::remove(s.hive()); }, [&](const ServiceSandbox& s) { return noKey(s); } },
		{ "unreadable hive", [](ServiceSandbox& s) { std::filesystem::remove(s.hive()); std::filesystem::create_directory(s.hive()); },
			[](const ServiceSandbox& s) { return "RegOpenKeyEx failed: 5: the file '" + s.hive() + "' cannot be read."; } },
		{ "no key", [](ServiceSandbox& s) { s.writeHive("[SOFTWARE\\Brusk Technologies\\Other]\nInstallDirectory=" + s.install() + "\n"); },
			[&](const ServiceSandbox& s) { return noKey(s); } },
		{ "no value", [&](ServiceSandbox& s) { s.writeHive(key + "InstallFolder=" + s.install() + "\n"); },
			[&](const ServiceSandbox&) { return "RegGetValue failed: 2: the key '" + machine_key + "' has no value 'InstallDirectory'" + reinstall; } },
		{ "value too long", [](ServiceSandbox& s) { s.setInstallDirectory("/" + std::string(4095, 'a')); },
			[&](const ServiceSandbox&) { return "RegGetValue failed: 234: the value 'InstallDirectory' of the key '" + machine_key + "' is longer than 4095 bytes."; } },
		{ "relative directory", [](ServiceSandbox& s) { s.setInstallDirectory("install"); },
			[](const ServiceSandbox&) { return std::string("The install directory 'install' is not an absolute path."); } },
		{ "others may write the directory", [](ServiceSandbox& s) { ::chmod(s.install().c_str(), 0777); },
			[](const ServiceSandbox& s) {
				return "The install directory '" + s.install() + "' may be written by others than its owner; make it writable by its owner only (chmod go-w '" +
					s.install() + "').";
			} },
		{ "others may write a folder on the way", [](ServiceSandbox& s) { ::chmod(s.root.c_str(), 0757); },
			[](const ServiceSandbox& s) {
				// Mode 0757 opens only this folder to others; the install directory keeps its own
				// mode, so the message must name the folder above it.
				return "The folder '" + s.root + "' on the way to the install directory '" + s.install() + "' may be written by others than its owner; make "
					"it writable by its owner only (chmod go-w '" + s.root + "') or move it out of there.";
			} },
		{ "the group may write the program", [](ServiceSandbox& s) { ::chmod((s.install() + "/veltra_console").c_str(), 0775); },
			[](const ServiceSandbox& s) {
				// Mode 0775 gives write access to the group alone, which is refused just as write
				// access for everybody is.
				const std::string program = s.install() + "/veltra_console";
				return "The program '" + program + "' may be written by others than its owner; make it writable by its owner only (chmod go-w '" + program + "').";
			} },
		{ "no program", [](ServiceSandbox& s) { std::filesystem::remove(s.install() + "/veltra_console"); },
			[](const ServiceSandbox&) { return std::string("CreateProcess failed: No such file or directory\n (error code=2)"); } },
		{ "program not executable", [](ServiceSandbox& s) { ::chmod((s.install() + "/veltra_console").c_str(), 0644); },
			[](const ServiceSandbox&) { return std::string("CreateProcess failed: Permission denied\n (error code=13)"); } },
	};
	// Only root can hand a folder to another user.
	if(::geteuid() == 0)
		cases.push_back({ "another user's directory", [](ServiceSandbox& s) { ASSERT_EQ(0, ::chown(s.install().c_str(), 65534, 65534)); },
			[](const ServiceSandbox& s) {
				// The service's user is 0 here because this case is added only when the test
				// itself runs as root.
				return "The install directory '" + s.install() + "' belongs to user 65534, neither root nor the service's user (0); give it to one of them (chown).";
			} });

	// Declared before the sandboxes, so it is destroyed after them and their folders outlast them.
	TestUtils::TempDir tmp{ "veltra_nodeserv" };
	std::vector<std::unique_ptr<ServiceSandbox>> runs;
	for(size_t i = 0; i < cases.size(); ++i)
	{
		runs.emplace_back(new ServiceSandbox(tmp.file(std::to_string(i))));
		ServiceSandbox& s = *runs.back();
		// The fault must be in place before the service starts, or its first check could start a
		// node.
		cases[i].arrange(s);
		s.setScreenSaver(true);
		s.startBus();
		// A fatal assertion inside an arrange function leaves only that function, so it is caught
		// here, as is one from the bus.
		ASSERT_FALSE(testing::Test::HasFatalFailure()) << cases[i].name;
		s.startService();
	}

	for(size_t i = 0; i < cases.size(); ++i)
	{
		SCOPED_TRACE(cases[i].name);
		ServiceSandbox& s = *runs[i];
		// The CreateProcess messages hold a line break of their own, so this text can span two
		// lines of the log.
		const std::string line = ": ERROR: Starting Veltra Process failed: " + cases[i].message(s) + "\n";
		// The first occurrence is the failed start, the second proves the retry. The checks below
		// therefore look at a service that has failed twice.
		EXPECT_TRUE(s.waitForLogCount(line, 2)) << s.log(); // the retry at the next check
		EXPECT_TRUE(s.nodes().empty());
		EXPECT_EQ(0u, count(s.log(), "Veltra process started.")) << s.log();
		// A failed start does not end the service: it still reports running and carries the reason
		// in its status.
		const ServiceStatus status = s.query();
		EXPECT_EQ(SERVICE_RUNNING, status.current_state);
		// The manager's window reads the last failure from the status, on one line.
		std::string one_line = "Starting Veltra Process failed: " + cases[i].message(s);
		// Each break becomes one space, so "directory\n (error code=2)" ends up with two spaces
		// before the bracket.
		for(char& c : one_line)
			if(c == '\n')
				c = ' ';
		EXPECT_EQ(one_line, status.message);
	}
	// Failed starts must not spoil the end: each service still accepts a stop and exits with 0.
	// These are non-fatal checks, so one bad run does not keep the others from being stopped.
	for(size_t i = 0; i < cases.size(); ++i)
	{
		SCOPED_TRACE(cases[i].name);
		ServiceStatus status;
		EXPECT_EQ(0, runs[i]->control(SERVICE_CONTROL_STOP, status));
		EXPECT_EQ(0, runs[i]->waitForServiceExit());
	}
}
