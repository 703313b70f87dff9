// The real programs: the offscreen manager window installs the real nodeserv through the
// service-control stand-in, from the user's installation (the build's own program folder); with
// the private bus's screen saver on, the service's console node joins a console master on
// loopback; uninstalling ends the service and its node.

#include "service/manager/ServiceManager.h"

#include "service/testsupport/LoopbackMaster.h"

#include "qt/testsupport/GuiTestUtils.h"

#include <QLineEdit>
#include <QPushButton>

using namespace ServiceTest;
using namespace ServiceControl;

TEST(ServiceManagerLoopback, InstallRunsTheNodeAndUninstallEndsIt)
{
	TestUtils::TempDir tmp{ "veltra_manager" };
	ServiceSandbox sandbox(tmp.file("service"));
	const std::string bin = FileUtils::getDirectory(VELTRA_CONSOLE);
	ASSERT_EQ(bin, FileUtils::getDirectory(ServiceManager::serviceProgramPath()));
	std::filesystem::remove(sandbox.hive()); // the manager writes it

	// The service started through the stand-in has this process's environment: its log, the
	// node's settings and the user's hive are the sandbox's.
	const TestUtils::ScopedEnv config("XDG_CONFIG_HOME", sandbox.configHome().c_str());
	const TestUtils::ScopedEnv home("HOME", (sandbox.root + "/home").c_str());
	const TestUtils::ScopedEnv machine("VELTRA_LOCAL_MACHINE_HIVE", sandbox.hive().c_str());
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, NodeService::PRODUCT_KEY, NodeService::INSTALL_DIRECTORY_VALUE, bin));
	sandbox.useStateDirectory();

	LoopbackMaster master(tmp.file("master"), sandbox.configHome(), tmp.path());
	ASSERT_TRUE(master.started()) << "no free loopback ports";
	sandbox.startBus();
	ASSERT_FALSE(testing::Test::HasFatalFailure());
	const TestUtils::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", sandbox.busAddress().c_str());
	sandbox.setScreenSaver(true);

	GuiTest::ModalBoxAnswerer boxes;
	ServiceManager window;
	const auto click = [&](QPushButton* button) {
		const size_t before = boxes.boxes().size();
		button->click();
		EXPECT_TRUE(GuiTest::waitUntil([&] { return boxes.boxes().size() > before && !window.isBusy(); })) << boxes.summary();
		return boxes.boxes().size() > before ? boxes.boxes().back().text.toStdString() : std::string();
	};
	const auto statusReads = [&](const QString& text) { return GuiTest::waitUntil([&] { return window.statusLineEdit->text() == text; }); };

	EXPECT_TRUE(statusReads("Not installed.")) << window.statusLineEdit->text().toStdString();
	ASSERT_EQ("Service installed successfully.", click(window.installServicePushButton));
	sandbox.service_pid = sandbox.query().process_id; // the sandbox ends it should the test fail
	ASSERT_GT(sandbox.service_pid, 0);
	EXPECT_TRUE(statusReads("Running")) << window.statusLineEdit->text().toStdString();
	EXPECT_EQ(commandLine(sandbox.service_pid), std::vector<std::string>{ VELTRA_NODESERV });

	const pid_t node = waitForJoinedNode(sandbox, master, bin);

	EXPECT_EQ("Service uninstalled successfully.", click(window.uninstallServicePushButton));
	// The service's process has ended; it ran outside the window's process, which has no zombie.
	const pid_t service = sandbox.service_pid;
	EXPECT_TRUE(TestUtils::waitUntil([&] {
		const std::vector<std::string> fields = statFields("/proc/" + std::to_string(service) + "/stat");
		return fields.empty() || fields[0] == "Z";
	}, EVENT_BOUND_S));
	for(const pid_t child : childrenOf(::getpid()))
		EXPECT_NE(service, child);
	if(node > 0)
	{
		EXPECT_FALSE(processExists(node));
	}
	EXPECT_TRUE(statusReads("Not installed.")) << window.statusLineEdit->text().toStdString();
	EXPECT_TRUE(sandbox.waitForLog({ "Veltra process started.", ": Stopping service...\n", ": Veltra process terminated.\n" })) << sandbox.log();
	EXPECT_EQ(0u, count(sandbox.log(), "ERROR")) << sandbox.log();
	EXPECT_TRUE(master.running()) << "the master has ended";
	EXPECT_EQ(128 + SIGTERM, master.stop()) << master.out << master.err;
}
