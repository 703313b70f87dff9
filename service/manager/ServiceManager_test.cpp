// The manager window on the offscreen platform, against the service-control stand-in in a state
// directory of the test's own, with the user's and the machine's hives and the autostart folder
// in a temporary folder. Installing starts the real nodeserv from beside the test program;
// the other states come from a stand-in service that reports what the test asks for.

#include "service/manager/ServiceManager.h"

#include "service/NodeService.h"
#include "service/scm/ServiceControl.h"

#include "qt/testsupport/GuiTestUtils.h"

#include "core/ChildProcess.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/Registry.h"
#include "core/TestUtils.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace ServiceControl;

namespace
{

const char* const NAME = "VeltraNetworkClientService";

class ServiceManagerTest : public testing::Test
{
protected:
	ServiceManagerTest()
	{
		setStateDirectory(tmp.file("state"));
		Registry::setLocalMachineHivePath(tmp.file("machine.ini"));
		std::filesystem::create_directories(install());
		::chmod(install().c_str(), 0755);
		std::ofstream(install() + "/veltra_console") << "#!/bin/sh\n";
		::chmod((install() + "/veltra_console").c_str(), 0755);
		setUserInstallDirectory(install());
	}

	~ServiceManagerTest() override
	{
		endService();
		setManagerAccessRefused(false);
		setVersionForTesting(10, 0);
		ServiceManager::setTickCountFunction(nullptr);
	}

	std::string install() const { return tmp.file("install"); }

	void setUserInstallDirectory(const std::string& dir)
	{
		ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, NodeService::PRODUCT_KEY, NodeService::INSTALL_DIRECTORY_VALUE, dir));
	}

	std::string machineInstallDirectory() const
	{
		std::string value;
		Registry::queryString(Registry::LocalMachine, NodeService::PRODUCT_KEY, NodeService::INSTALL_DIRECTORY_VALUE, 4096, value);
		return value;
	}

	// A service of the stand-in stub, created as the manager would and started when asked.
	void createStub(const std::string& state, const std::string& stop_mode, bool start)
	{
		const Handle manager = openSCManager();
		ASSERT_NE(nullptr, manager);
		const Handle service = createService(manager, NAME, "Stub", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
			std::string("\"") + VELTRA_STATE_SERVICE_STUB + "\" " + state + " " + stop_mode, "", "");
		ASSERT_NE(nullptr, service) << getLastErrorString();
		if(start)
		{
			ASSERT_TRUE(startService(service)) << getLastErrorString();
			ServiceStatus status;
			ASSERT_TRUE(TestUtils::waitUntil([&] { return queryServiceStatus(service, status) && status.current_state == (uint32_t)std::stoi(state); }));
		}
		closeServiceHandle(service);
		closeServiceHandle(manager);
	}

	ServiceStatus query() const
	{
		ServiceStatus status;
		queryServiceStatus(NAME, status);
		return status;
	}

	// Ends the service's process, if one runs (it is this process's child).
	void endService()
	{
		const pid_t pid = query().process_id;
		if(pid > 0)
		{
			::kill(pid, SIGKILL);
			::waitpid(pid, nullptr, 0);
		}
	}

	bool installed() const
	{
		std::map<std::string, std::string> config;
		return queryServiceConfig(NAME, config);
	}

	// Clicks the button and waits until its box has been answered; the box's text.
	std::string click(QPushButton* button)
	{
		const size_t before = boxes.boxes().size();
		button->click();
		EXPECT_TRUE(GuiTest::waitUntil([&] { return boxes.boxes().size() > before && !window.isBusy(); })) << boxes.summary();
		EXPECT_TRUE(button->isEnabled());
		return boxes.boxes().size() > before ? boxes.boxes().back().text.toStdString() : std::string();
	}

	std::string status() const { return window.statusLineEdit->text().toStdString(); }

	void tick() { GuiTest::invokeSlot(&window, "onTimer"); }

	std::string installError(const std::string& message) const
	{
		return "Error: Error while trying to install service '" + ServiceManager::serviceProgramPath() + "': " + message;
	}

	GuiTest::TempDir tmp;
	const TestUtils::ScopedEnv config_home{ "XDG_CONFIG_HOME", tmp.file("config").c_str() };
	GuiTest::ModalBoxAnswerer boxes;
	ServiceManager window;
};

template <class W>
void expectWidget(const ServiceManager& window, const char* name, const QRect& geometry, const QString& text)
{
	SCOPED_TRACE(name);
	W* w = window.centralwidget->findChild<W*>(name);
	ASSERT_NE(nullptr, w);
	EXPECT_EQ(window.centralwidget, w->parentWidget());
	EXPECT_EQ(geometry, w->geometry());
	EXPECT_EQ(text, w->property("text").toString());
}

} // namespace

// The form: kinds, names, texts, places and the fixed size; the timer; the slots in their order,
// and the buttons reaching them by name.
TEST_F(ServiceManagerTest, TheWindowsFormAndItsConnections)
{
	EXPECT_EQ("ServiceManager", window.objectName());
	EXPECT_EQ("Veltra Network Client Service Manager", window.windowTitle());
	EXPECT_EQ(QSize(414, 183), window.minimumSize());
	EXPECT_EQ(QSize(414, 183), window.maximumSize());
	EXPECT_EQ(QSize(414, 183), window.size());
	EXPECT_EQ(QSizePolicy::Fixed, window.sizePolicy().horizontalPolicy());
	EXPECT_EQ(QSizePolicy::Fixed, window.sizePolicy().verticalPolicy());
	ASSERT_NE(nullptr, window.centralwidget);
	EXPECT_EQ("centralwidget", window.centralwidget->objectName());
	EXPECT_EQ(window.centralwidget, window.centralWidget());
	expectWidget<QPushButton>(window, "installServicePushButton", QRect(160, 20, 231, 31), "Install Service");
	expectWidget<QPushButton>(window, "uninstallServicePushButton", QRect(160, 60, 231, 31), "Uninstall Service");
	expectWidget<QLabel>(window, "label", QRect(30, 100, 121, 31), "Service Status:");
	expectWidget<QLineEdit>(window, "statusLineEdit", QRect(160, 100, 231, 31), "");
	EXPECT_TRUE(window.statusLineEdit->isReadOnly());
	EXPECT_EQ(4, window.centralwidget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size());
	ASSERT_NE(nullptr, window.menubar);
	EXPECT_EQ("menubar", window.menubar->objectName());
	EXPECT_EQ(window.menubar, window.menuBar());
	EXPECT_TRUE(window.menubar->actions().isEmpty());
	EXPECT_EQ(QRect(0, 0, 414, 22), window.menubar->geometry());
	ASSERT_NE(nullptr, window.statusbar);
	EXPECT_EQ("statusbar", window.statusbar->objectName());
	EXPECT_EQ(window.statusbar, window.statusBar());

	ASSERT_NE(nullptr, window.refreshTimer());
	EXPECT_EQ(&window, window.refreshTimer()->parent());
	EXPECT_EQ(1000, window.refreshTimer()->interval());
	EXPECT_TRUE(window.refreshTimer()->isActive());
	EXPECT_FALSE(window.refreshTimer()->isSingleShot());
	EXPECT_EQ((std::vector<std::string>{ "slot private on_installServicePushButton_clicked()", "slot private on_uninstallServicePushButton_clicked()",
		"slot private onTimer()" }), GuiTest::declaredMethods(ServiceManager::staticMetaObject));

	// Each button reaches its slot: the install reports a refused manager, the uninstall too.
	setManagerAccessRefused(true);
	EXPECT_EQ(installError("OpenSCManager failed: Access is denied. (code 5)"), click(window.installServicePushButton));
	EXPECT_EQ("Error: Error while trying to uninstall service: OpenSCManager failed: Access is denied. (code 5)", click(window.uninstallServicePushButton));
	EXPECT_EQ(2u, boxes.boxes().size()) << boxes.summary();
	EXPECT_EQ("Error", boxes.boxes().back().title.toStdString());
}

// Empty until the first tick, then the state of each tick: every state the stand-in reports, a
// missing service, and a refused manager, which keeps the last text.
TEST_F(ServiceManagerTest, TheStatusFollowsTheService)
{
	EXPECT_EQ("", status());
	ASSERT_TRUE(GuiTest::waitUntil([&] { return status() == "Not installed."; })) << status(); // the timer's own tick

	const std::vector<std::pair<std::string, std::string>> states = { { "1", "Stopped" }, { "2", "Start pending" }, { "3", "Stop pending" },
		{ "4", "Running" }, { "5", "Continue pending" }, { "6", "Pause pending" }, { "7", "Paused" }, { "9", "Unknown" } };
	for(const auto& [state, text] : states)
	{
		SCOPED_TRACE(text);
		createStub(state, "stops", state != "1");
		tick();
		EXPECT_EQ(text, status());
		setManagerAccessRefused(true);
		tick();
		EXPECT_EQ(text, status()); // kept
		setManagerAccessRefused(false);
		endService();
		const Handle manager = openSCManager();
		const Handle service = openService(manager, NAME);
		ASSERT_NE(nullptr, service);
		ASSERT_TRUE(deleteService(service));
		closeServiceHandle(service);
		closeServiceHandle(manager);
		tick();
		EXPECT_EQ("Not installed.", status());
	}
	// Created but never started: stopped.
	createStub("4", "stops", false);
	tick();
	EXPECT_EQ("Stopped", status());
}

// Install copies the user's directory into the machine hive, records the service as the manager
// creates it, writes its autostart entry and starts nodeserv; a second install fails at the
// create, after the copy. Uninstall then stops the running service and removes it all.
TEST_F(ServiceManagerTest, InstallRecordsAndStartsTheServiceAndUninstallRemovesIt)
{
	for(const uint32_t major : { 10u, 5u })
	{
		SCOPED_TRACE(major);
		setVersionForTesting(major, 1);
		EXPECT_EQ("Service installed successfully.", click(window.installServicePushButton));
		EXPECT_EQ(install(), machineInstallDirectory());
		std::map<std::string, std::string> config;
		ASSERT_TRUE(queryServiceConfig(NAME, config));
		EXPECT_EQ((std::map<std::string, std::string>{ { "display_name", "Veltra Network Client Service" },
			{ "description", "Veltra Renderer Network Client Service" }, { "binary_path", "\"" + std::string(VELTRA_NODESERV) + "\"" },
			{ "service_type", "16" }, { "start_type", "2" }, { "error_control", "1" }, { "account", "NT AUTHORITY\\localservice" },
			{ "password_given", "0" }, { "delayed_auto_start", major >= 6 ? "1" : "0" } }), config);
		EXPECT_EQ(ServiceManager::serviceProgramPath(), VELTRA_NODESERV);
		ASSERT_TRUE(TestUtils::waitUntil([&] { return query().current_state == SERVICE_RUNNING; })) << query().current_state;
		ASSERT_TRUE(GuiTest::waitUntil([&] { return status() == "Running"; })) << status();
		const pid_t service_process = query().process_id;

		// The entry starts the service through this program's start option, from the state directory.
		const std::string entry = GuiTest::readFile(tmp.file("config/autostart/VeltraNetworkClientService.desktop"));
		EXPECT_NE(std::string::npos, entry.find("[Desktop Entry]\nType=Application\nName=Veltra Network Client Service\n")) << entry;
		EXPECT_NE(std::string::npos, entry.find("\nExec=\"" + PlatformUtils::getExecutablePath() + "\" \"--start-service\" \"VeltraNetworkClientService\" "
			"\"--state-directory\" \"" + tmp.file("state") + "\"\n")) << entry;

		setUserInstallDirectory(install() + "/../install");
		EXPECT_EQ(installError("CreateService failed: The specified service already exists. (code 1073)"), click(window.installServicePushButton));
		EXPECT_EQ(install() + "/../install", machineInstallDirectory()); // copied before the create failed
		EXPECT_EQ(service_process, query().process_id);
		setUserInstallDirectory(install());

		EXPECT_EQ("Service uninstalled successfully.", click(window.uninstallServicePushButton));
		EXPECT_FALSE(installed());
		EXPECT_FALSE(FileUtils::fileExists(tmp.file("config/autostart/VeltraNetworkClientService.desktop")));
		int exit_status = -1;
		ASSERT_EQ(service_process, ::waitpid(service_process, &exit_status, 0));
		EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0) << exit_status;
		ASSERT_TRUE(GuiTest::waitUntil([&] { return status() == "Not installed."; })) << status();
	}
}

// What install refuses before it creates anything: a missing user key or value (the registry's
// status), an installation the service could not trust, and a refused manager.
TEST_F(ServiceManagerTest, InstallFailuresCreateNothing)
{
	struct Case
	{
		const char* what;
		std::function<void()> arrange;
		std::string message;
		bool machine_key_written;
	};
	const std::string console = install() + "/veltra_console";
	const std::vector<Case> cases = {
		{ "no user hive", [&] { std::filesystem::remove_all(tmp.file("config")); }, "RegOpenKeyEx failed: 2", false },
		{ "no value", [&] {
			 std::filesystem::remove_all(tmp.file("config"));
			 ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, NodeService::PRODUCT_KEY, "Other", "x"));
		 }, "RegGetValue failed: 2", false },
		{ "relative", [&] { setUserInstallDirectory("install"); }, "The install directory 'install' is not an absolute path.", false },
		{ "no console", [&] { std::filesystem::remove(console); },
			"The program '" + console + "' cannot be used: No such file or directory (error code=2)" /* the box shows the line break as a blank */, false },
		{ "open directory", [&] { ::chmod(install().c_str(), 0775); }, "The install directory '" + install() + "' may be written by others than its owner.",
			false },
		{ "open console", [&] { ::chmod(console.c_str(), 0757); }, "The program '" + console + "' may be written by others than its owner.", false },
		{ "refused manager", [&] { setManagerAccessRefused(true); }, "OpenSCManager failed: Access is denied. (code 5)", true },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::filesystem::remove(tmp.file("machine.ini"));
		c.arrange();
		EXPECT_EQ(installError(c.message), click(window.installServicePushButton));
		EXPECT_FALSE(installed());
		EXPECT_FALSE(FileUtils::fileExists(tmp.file("config/autostart/VeltraNetworkClientService.desktop")));
		EXPECT_EQ(c.machine_key_written ? install() : std::string(), machineInstallDirectory());
		// Put back for the next case.
		setManagerAccessRefused(false);
		::chmod(install().c_str(), 0755);
		std::ofstream(console) << "#!/bin/sh\n";
		::chmod(console.c_str(), 0755);
		setUserInstallDirectory(install());
	}
}

// A stopped service is deleted without a stop control (one would be refused: it does not run);
// a slow one is waited for; one that never stops times out on the stop wait's clock and stays;
// an absent one is a success.
TEST_F(ServiceManagerTest, UninstallStopsWaitsOrTimesOut)
{
	createStub("4", "stops", false);
	EXPECT_EQ("Service uninstalled successfully.", click(window.uninstallServicePushButton));
	EXPECT_FALSE(installed());

	createStub("4", "slowly", true);
	const pid_t slow = query().process_id;
	EXPECT_EQ("Service uninstalled successfully.", click(window.uninstallServicePushButton));
	EXPECT_FALSE(installed());
	int exit_status = -1;
	ASSERT_EQ(slow, ::waitpid(slow, &exit_status, 0));
	EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0);

	// The clock moves 10 s a reading: past 30 s after the fourth.
	std::atomic<uint64_t> now{ 0 };
	std::atomic<int> readings{ 0 };
	ServiceManager::setTickCountFunction([&] {
		++readings;
		return now += 10000;
	});
	createStub("4", "never", true);
	EXPECT_EQ("Error: Error while trying to uninstall service: Wait timed out.", click(window.uninstallServicePushButton));
	EXPECT_EQ(5, readings.load());
	EXPECT_TRUE(installed());
	EXPECT_EQ(SERVICE_STOP_PENDING, query().current_state);
	endService();

	ASSERT_TRUE(installed());
	EXPECT_EQ("Service uninstalled successfully.", click(window.uninstallServicePushButton)); // stopped now: deleted
	EXPECT_EQ("Service uninstalled successfully.", click(window.uninstallServicePushButton)); // absent
	EXPECT_FALSE(installed());
}

// The autostart entry's start: the program opens the manager on the named state directory and
// starts the installed service; a missing service or a wrong command line is an exit status of 1.
TEST_F(ServiceManagerTest, TheProgramStartsAnInstalledServiceAtLogin)
{
	const auto run = [&](const std::vector<std::string>& args) {
		std::vector<std::string> argv = { VELTRA_NODESERV_MANAGER };
		argv.insert(argv.end(), args.begin(), args.end());
		ChildProcess program(VELTRA_NODESERV_MANAGER, argv);
		program.closeStdIn();
		std::string out, err;
		program.readAllRemainingOutput(out, err);
		return std::make_pair(program.waitForExitCode(), err);
	};
	const std::string state = tmp.file("state");
	EXPECT_EQ(std::make_pair(1, std::string("OpenService failed: The specified service does not exist as an installed service. (code 1060)\n")),
		run({ "--start-service", NAME, "--state-directory", state }));
	EXPECT_EQ(1, run({ "--start-service", NAME }).first);

	createStub("4", "stops", false);
	setStateDirectory(tmp.file("elsewhere")); // the program's own choice counts
	EXPECT_EQ(std::make_pair(0, std::string()), run({ "--start-service", NAME, "--state-directory", state }));
	setStateDirectory(state);
	EXPECT_TRUE(TestUtils::waitUntil([&] { return query().current_state == SERVICE_RUNNING; }));
	const pid_t pid = query().process_id;
	ASSERT_GT(pid, 0);
	::kill(pid, SIGKILL); // not this process's child: it is waited for by the system
	EXPECT_TRUE(TestUtils::waitUntil([&] { return query().process_id == 0; }));
}
