// The manager window on the offscreen platform, against the service-control stand-in in a state
// directory of the test's own, with the user's and the machine's hives and the autostart folder
// in a temporary folder. Installing starts the real nodeserv from beside the test program;
// the other states come from a stand-in service that reports what the test asks for.

#include "service/manager/ServiceManager.h"

#include "service/NodeService.h"
#include "service/scm/OwnerOnlyPath.h"
#include "service/scm/ServiceControl.h"
#include "service/testsupport/ServiceSandbox.h"

#include "qt/testsupport/GuiTestUtils.h"

#include "core/ChildProcess.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/Registry.h"
#include "core/TestUtils.h"

#include <QLabel>
#include <QMessageBox>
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

// Gone, or ended and left to the system to reap (never as this process's zombie).
bool ended(pid_t pid)
{
	const std::vector<std::string> fields = ServiceTest::statFields("/proc/" + std::to_string(pid) + "/stat");
	return fields.empty() || (fields[0] == "Z" && std::atoi(fields[1].c_str()) != ::getpid());
}

// The processes this one started that have ended and are not waited for.
size_t zombieChildren()
{
	size_t n = 0;
	for(const pid_t child : ServiceTest::childrenOf(::getpid()))
	{
		const std::vector<std::string> fields = ServiceTest::statFields("/proc/" + std::to_string(child) + "/stat");
		n += !fields.empty() && fields[0] == "Z";
	}
	return n;
}

class ServiceManagerTest : public testing::Test
{
protected:
	ServiceManagerTest()
	{
		::chmod(root.c_str(), 0755);
		setStateDirectory(file("state"));
		Registry::setLocalMachineHivePath(file("machine.ini"));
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

	// The test's folder in canonical form, as the manager stores paths.
	std::string file(const std::string& name) const { return root + "/" + name; }
	std::string install() const { return file("install"); }

	void setUserInstallDirectory(const std::string& dir)
	{
		ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, NodeService::PRODUCT_KEY, NodeService::INSTALL_DIRECTORY_VALUE, dir));
	}

	std::string machineHive() const { return file("machine.ini"); }

	std::string machineInstallDirectory() const
	{
		std::string value;
		Registry::queryString(Registry::LocalMachine, NodeService::PRODUCT_KEY, NodeService::INSTALL_DIRECTORY_VALUE, 4096, value);
		return value;
	}

	// A service of the stand-in stub, created as the manager would and started when asked.
	void createStub(const std::string& state, const std::string& stop_mode, bool start, const std::string& program = VELTRA_STATE_SERVICE_STUB)
	{
		const Handle manager = openSCManager();
		ASSERT_NE(nullptr, manager);
		const Handle service = createService(manager, NAME, "Stub", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
			"\"" + program + "\" " + state + " " + stop_mode, "", "");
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

	// Ends the service's process, if one runs (it runs outside this process, as a system's
	// service does), and waits until it has.
	void endService()
	{
		const pid_t pid = query().process_id;
		if(pid > 0)
		{
			::kill(pid, SIGKILL);
			EXPECT_TRUE(TestUtils::waitUntil([&] { return ended(pid); }));
		}
	}

	bool recordsLeft() const
	{
		for(const char* kind : { ".config", ".status", ".process" })
			if(FileUtils::fileExists(file(std::string("state/") + NAME + kind)))
				return true;
		return false;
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

	// nodeserv_manager run with the arguments: its exit status and standard error.
	static std::pair<int, std::string> runManager(const std::vector<std::string>& args)
	{
		std::vector<std::string> argv = { VELTRA_NODESERV_MANAGER };
		argv.insert(argv.end(), args.begin(), args.end());
		ChildProcess program(VELTRA_NODESERV_MANAGER, argv);
		program.closeStdIn();
		std::string out, err;
		program.readAllRemainingOutput(out, err);
		return std::make_pair(program.waitForExitCode(), err);
	}

	void tick() { GuiTest::invokeSlot(&window, "onTimer"); }

	std::string installError(const std::string& message) const
	{
		return "Error while trying to install service '" + ServiceManager::serviceProgramPath() + "': " + message;
	}

	GuiTest::TempDir tmp;
	const std::string root = canonicalPath(tmp.path());
	const TestUtils::ScopedEnv config_home{ "XDG_CONFIG_HOME", file("config").c_str() };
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
	EXPECT_EQ("Error while trying to uninstall service: OpenSCManager failed: Access is denied. (code 5)", click(window.uninstallServicePushButton));
	EXPECT_EQ(2u, boxes.boxes().size()) << boxes.summary();
	EXPECT_EQ("Error", boxes.boxes().back().title.toStdString());
	EXPECT_EQ("QMessageBox", boxes.boxes().back().class_name.toStdString());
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
		const std::string entry = GuiTest::readFile(file("config/autostart/VeltraNetworkClientService.desktop"));
		EXPECT_NE(std::string::npos, entry.find("[Desktop Entry]\nType=Application\nName=Veltra Network Client Service\n")) << entry;
		EXPECT_NE(std::string::npos, entry.find("\nExec=\"" + PlatformUtils::getExecutablePath() + "\" \"--start-service\" \"VeltraNetworkClientService\" "
			"\"--state-directory\" \"" + file("state") + "\"\n")) << entry;

		// The service runs outside the window's process, as a system's service does.
		EXPECT_NE(::getpid(), std::atoi(ServiceTest::statFields("/proc/" + std::to_string(service_process) + "/stat").at(1).c_str()));

		std::filesystem::remove(machineHive());
		setUserInstallDirectory(install() + "/../install/.");
		EXPECT_EQ(installError("CreateService failed: The specified service already exists. (code 1073)"), click(window.installServicePushButton));
		EXPECT_EQ(install(), machineInstallDirectory()); // copied before the create failed, in canonical form
		EXPECT_EQ(service_process, query().process_id);
		setUserInstallDirectory(install());

		// Uninstalled, the stopped service leaves no zombie under the window and no record.
		EXPECT_EQ("Service uninstalled successfully.", click(window.uninstallServicePushButton));
		EXPECT_FALSE(installed());
		EXPECT_FALSE(FileUtils::fileExists(file("config/autostart/VeltraNetworkClientService.desktop")));
		EXPECT_TRUE(TestUtils::waitUntil([&] { return ended(service_process); }));
		EXPECT_EQ(0u, zombieChildren());
		EXPECT_TRUE(TestUtils::waitUntil([&] { return !recordsLeft(); })) << "records left in " << file("state");
		ASSERT_TRUE(GuiTest::waitUntil([&] { return status() == "Not installed."; })) << status();
	}
}

// What install refuses before it creates anything: a missing user key or value (the registry's
// status, which key and value, and how to set it), an installation the service could not trust
// (itself, its program or a folder on the way, however it is named), and a refused manager.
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
	const std::string key = "HKEY_CURRENT_USER\\SOFTWARE\\Brusk Technologies\\Veltra Renderer";
	const std::string how = "Set 'InstallDirectory' to the folder that holds veltra_console: in the file '" + file("config/Brusk Technologies/HKEY_CURRENT_USER.ini") +
		"' write the line '[SOFTWARE\\Brusk Technologies\\Veltra Renderer]' followed by 'InstallDirectory=<folder>'.";
	// An installation in a folder that others may write.
	const std::string open_parent = file("open"), under_open = file("open/install");
	std::filesystem::create_directories(under_open);
	::chmod(open_parent.c_str(), 0777);
	::chmod(under_open.c_str(), 0755);
	std::ofstream(under_open + "/veltra_console") << "#!/bin/sh\n";
	::chmod((under_open + "/veltra_console").c_str(), 0755);
	const std::vector<Case> cases = {
		{ "no user hive", [&] { std::filesystem::remove_all(file("config")); }, "RegOpenKeyEx failed: 2: the key '" + key + "' does not exist. " + how, false },
		{ "no value", [&] {
			 std::filesystem::remove_all(file("config"));
			 ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, NodeService::PRODUCT_KEY, "Other", "x"));
		 }, "RegGetValue failed: 2: the key '" + key + "' has no value 'InstallDirectory'. " + how, false },
		{ "relative", [&] { setUserInstallDirectory("install"); }, "The install directory 'install' is not an absolute path.", false },
		{ "missing", [&] { setUserInstallDirectory(file("absent")); },
			"The install directory '" + file("absent") + "' cannot be used: No such file or directory\n (error code=2)", false },
		{ "no console", [&] { std::filesystem::remove(console); },
			"The program '" + console + "' cannot be used: No such file or directory\n (error code=2)", false },
		{ "open directory", [&] { ::chmod(install().c_str(), 0777); },
			"The install directory '" + install() + "' may be written by others than its owner; make it writable by its owner only (chmod go-w '" +
				install() + "').", false },
		{ "open console", [&] { ::chmod(console.c_str(), 0757); },
			"The program '" + console + "' may be written by others than its owner; make it writable by its owner only (chmod go-w '" + console + "').", false },
		{ "open parent", [&] { setUserInstallDirectory(under_open); },
			"The folder '" + open_parent + "' on the way to the install directory '" + under_open + "' may be written by others than its owner; make it "
				"writable by its owner only (chmod go-w '" + open_parent + "') or move it out of there.", false },
		{ "open parent, named through '..'", [&] { setUserInstallDirectory(under_open + "/../../install/../open/install"); },
			"The folder '" + open_parent + "' on the way to the install directory '" + under_open + "' may be written by others than its owner; make it "
				"writable by its owner only (chmod go-w '" + open_parent + "') or move it out of there.", false },
		{ "refused manager", [&] { setManagerAccessRefused(true); }, "OpenSCManager failed: Access is denied. (code 5)", true },
		{ "open state directory", [&] {
			 std::filesystem::create_directories(file("state"));
			 ::chmod(file("state").c_str(), 0777);
		 }, "OpenSCManager failed: The state directory '" + file("state") + "' may be written by others than its owner; make it writable by its owner "
			 "only (chmod go-w '" + file("state") + "').", true },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::filesystem::remove(file("machine.ini"));
		c.arrange();
		EXPECT_EQ(installError(c.message), click(window.installServicePushButton));
		EXPECT_FALSE(installed());
		EXPECT_FALSE(FileUtils::fileExists(file("config/autostart/VeltraNetworkClientService.desktop")));
		EXPECT_EQ(c.machine_key_written ? install() : std::string(), machineInstallDirectory());
		// Put back for the next case.
		setManagerAccessRefused(false);
		::chmod(install().c_str(), 0755);
		::chmod(file("state").c_str(), 0755);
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
	EXPECT_TRUE(TestUtils::waitUntil([&] { return ended(slow); }));
	EXPECT_EQ(0u, zombieChildren());
	EXPECT_TRUE(TestUtils::waitUntil([&] { return !recordsLeft(); }));

	// The clock moves 10 s a reading: past 30 s after the fourth.
	std::atomic<uint64_t> now{ 0 };
	std::atomic<int> readings{ 0 };
	ServiceManager::setTickCountFunction([&] {
		++readings;
		return now += 10000;
	});
	createStub("4", "never", true);
	EXPECT_EQ("Error while trying to uninstall service: Wait timed out.", click(window.uninstallServicePushButton));
	EXPECT_EQ(5, readings.load());
	EXPECT_TRUE(installed());
	EXPECT_EQ(SERVICE_STOP_PENDING, query().current_state);
	endService();

	ASSERT_TRUE(installed());
	EXPECT_EQ("Service uninstalled successfully.", click(window.uninstallServicePushButton)); // stopped now: deleted
	EXPECT_EQ("Service uninstalled successfully.", click(window.uninstallServicePushButton)); // absent
	EXPECT_FALSE(installed());
}

// A service killed outright cannot end its render node, which goes on in the service's session;
// uninstalling ends it, and says so only once it has.
TEST_F(ServiceManagerTest, UninstallEndsTheNodeOfAServiceKilledOutright)
{
	createStub("4", "stops leaves_a_node", true);
	std::vector<pid_t> left;
	ASSERT_TRUE(TestUtils::waitUntil([&] { return (left = processesLeftInServiceSession(NAME)).size() == 1; }));
	struct EndAtLast
	{
		pid_t pid;
		~EndAtLast()
		{
			if(!ended(pid)) // nothing is left behind should the uninstall fail
				::kill(pid, SIGKILL);
		}
	} end_at_last{ left[0] };
	const pid_t service = query().process_id;
	ASSERT_GT(service, 0);
	endService();
	EXPECT_EQ(left, processesLeftInServiceSession(NAME));
	EXPECT_FALSE(ended(left[0]));
	EXPECT_EQ("Service uninstalled successfully.", click(window.uninstallServicePushButton));
	EXPECT_TRUE(ended(left[0]));
	EXPECT_FALSE(installed());
}

// The autostart entry's start: the program opens the manager on the named state directory and
// starts the installed service; a missing service or a wrong command line is an exit status of 1.
TEST_F(ServiceManagerTest, TheProgramStartsAnInstalledServiceAtLogin)
{
	const auto run = [&](const std::vector<std::string>& args) { return runManager(args); };
	const std::string state = file("state");
	// Missing, the state directory is not made.
	EXPECT_EQ(std::make_pair(1, "The state directory '" + state + "' cannot be used: No such file or directory.\n"),
		run({ "--start-service", NAME, "--state-directory", state }));
	EXPECT_FALSE(FileUtils::fileExists(state));
	closeServiceHandle(openSCManager()); // makes it
	EXPECT_EQ(std::make_pair(1, std::string("OpenService failed: The specified service does not exist as an installed service. (code 1060)\n")),
		run({ "--start-service", NAME, "--state-directory", state }));
	EXPECT_EQ(1, run({ "--start-service", NAME }).first);

	createStub("4", "stops", false);
	setStateDirectory(file("elsewhere")); // the program's own choice counts
	EXPECT_EQ(std::make_pair(0, std::string()), run({ "--start-service", NAME, "--state-directory", state }));
	setStateDirectory(state);
	EXPECT_TRUE(TestUtils::waitUntil([&] { return query().current_state == SERVICE_RUNNING; }));
	const pid_t pid = query().process_id;
	ASSERT_GT(pid, 0);
	::kill(pid, SIGKILL); // not this process's child: it is waited for by the system
	EXPECT_TRUE(TestUtils::waitUntil([&] { return query().process_id == 0; }));
}

// What the autostart entry runs at every login starts nothing that someone else could have
// chosen: a missing state directory (which is not made), one that others may write, a record or
// the service's program (or its folder) that others may write, and, with root's help, another
// user's record (in a folder that all may write, or not). Each is refused with its sentence and the
// exit status 1, and the service does not run; put right, it starts.
TEST_F(ServiceManagerTest, TheLoginStartRefusesWhatOthersCouldChange)
{
	const std::string state = file("state"), bin = file("bin"), program = file("bin/stub");
	std::filesystem::create_directories(bin);
	::chmod(bin.c_str(), 0755);
	std::filesystem::copy_file(VELTRA_STATE_SERVICE_STUB, program);
	::chmod(program.c_str(), 0755);
	createStub("4", "stops", false, program);
	const std::string config = state + "/" + NAME + ".config";

	struct Case
	{
		const char* what;
		std::function<void()> arrange;
		std::string state_directory, message;
	};
	std::vector<Case> cases = {
		{ "missing state directory", [] {}, file("absent"), "The state directory '" + file("absent") + "' cannot be used: No such file or directory." },
		{ "state directory others may write", [&] { ::chmod(state.c_str(), 0777); }, state,
			"The state directory '" + state + "' may be written by others than its owner; make it writable by its owner only (chmod go-w '" + state + "')." },
		{ "record the group may write", [&] { ::chmod(config.c_str(), 0660); }, state,
			"The service record '" + config + "' may be written by others than its owner; make it writable by its owner only (chmod go-w '" + config + "')." },
		{ "program the group may write", [&] { ::chmod(program.c_str(), 0775); }, state,
			"The service program '" + program + "' may be written by others than its owner; make it writable by its owner only (chmod go-w '" + program + "')." },
		{ "program in a folder others may write", [&] { ::chmod(bin.c_str(), 0777); }, state,
			"The folder '" + bin + "' on the way to the service program '" + program + "' may be written by others than its owner; make it writable by its "
				"owner only (chmod go-w '" + bin + "') or move it out of there." },
	};
	if(::geteuid() == 0)
	{
		// The case met: a folder that all may write holding another user's record.
		cases.push_back({ "another user's record in a folder all may write", [&] {
			::chmod(state.c_str(), 01777);
			ASSERT_EQ(0, ::chown(config.c_str(), 65534, 65534));
		}, state, "The state directory '" + state + "' may be written by others than its owner; make it writable by its owner only (chmod go-w '" + state + "')." });
		cases.push_back({ "another user's record", [&] { ASSERT_EQ(0, ::chown(config.c_str(), 65534, 65534)); }, state,
			"The service record '" + config + "' belongs to user 65534, neither root nor the service's user (0); give it to one of them (chown)." });
	}
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		c.arrange();
		EXPECT_EQ(std::make_pair(1, c.message + "\n"), runManager({ "--start-service", NAME, "--state-directory", c.state_directory }));
		EXPECT_EQ(0, query().process_id);
		EXPECT_FALSE(FileUtils::fileExists(file("absent")));
		::chmod(state.c_str(), 0755);
		::chmod(config.c_str(), 0600);
		ASSERT_EQ(0, ::chown(config.c_str(), ::geteuid(), ::getegid()));
		::chmod(program.c_str(), 0755);
		::chmod(bin.c_str(), 0755);
	}
	EXPECT_EQ(std::make_pair(0, std::string()), runManager({ "--start-service", NAME, "--state-directory", state }));
	EXPECT_TRUE(TestUtils::waitUntil([&] { return query().current_state == SERVICE_RUNNING; }));
	endService();
}

// The error box: the error's icon, the title "Error", the prefix once and the reason whole,
// shown as plain text however many lines it has.
TEST(ServiceManagerErrorBox, ShowsTheWholeReasonOnceUnderTheErrorIcon)
{
	GuiTest::TempDir tmp;
	const std::string root = canonicalPath(tmp.path());
	const TestUtils::ScopedEnv config_home{ "XDG_CONFIG_HOME", (root + "/config").c_str() };
	setStateDirectory(root + "/state");
	Registry::setLocalMachineHivePath(root + "/machine.ini");
	const std::string directory = "/<b>not</b>\nsecond\nthird\nfourth\nfifth\nsixth";
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, NodeService::PRODUCT_KEY, NodeService::INSTALL_DIRECTORY_VALUE, directory));

	GuiTest::ModalBoxAnswerer boxes({ QMessageBox::Ok }, GuiTest::ModalBoxAnswerer::NextBoxOnly);
	ServiceManager window;
	QMessageBox::Icon icon = QMessageBox::NoIcon;
	Qt::TextFormat format = Qt::AutoText;
	boxes.answerNext([&](QWidget* box) {
		if(QMessageBox* m = qobject_cast<QMessageBox*>(box))
		{
			icon = m->icon();
			format = m->textFormat();
		}
	});
	window.installServicePushButton->click();
	ASSERT_TRUE(GuiTest::waitUntil([&] { return !boxes.boxes().empty() && !window.isBusy(); }));
	EXPECT_EQ(QMessageBox::Critical, icon);
	EXPECT_EQ(Qt::PlainText, format);
	EXPECT_EQ("Error", boxes.boxes()[0].title.toStdString());
	EXPECT_EQ("Error while trying to install service '" + ServiceManager::serviceProgramPath() + "': The install directory '" + directory +
		"' cannot be used: No such file or directory\n (error code=2)", boxes.boxes()[0].text.toStdString());
}

// The window shows why a running service runs no node: installed from an installation whose
// folder others may write later, the real nodeserv refuses every node start while the screen
// saver runs; the window reads "Running, node start failed", its status bar the refusal a user
// can act on, and a box that waits for no answer shows it whole. Put right, the next start clears it.
TEST(ServiceManagerRefusal, TheWindowShowsTheServicesLastRefusal)
{
	TestUtils::TempDir tmp{ "veltra_manager" };
	ServiceTest::ServiceSandbox sandbox(tmp.file("service"));
	const TestUtils::ScopedEnv config("XDG_CONFIG_HOME", sandbox.configHome().c_str());
	const TestUtils::ScopedEnv home("HOME", (sandbox.root + "/home").c_str());
	const TestUtils::ScopedEnv machine("VELTRA_LOCAL_MACHINE_HIVE", sandbox.hive().c_str());
	const TestUtils::ScopedEnv records("LAUNCH_RECORD_DIR", (sandbox.root + "/records").c_str());
	const TestUtils::ScopedEnv wait_for("LAUNCH_WAIT_FOR", sandbox.releasePath().c_str());
	ASSERT_EQ(Registry::Success,
		Registry::setString(Registry::CurrentUser, NodeService::PRODUCT_KEY, NodeService::INSTALL_DIRECTORY_VALUE, sandbox.install()));
	sandbox.useStateDirectory();
	sandbox.startBus();
	ASSERT_FALSE(testing::Test::HasFatalFailure());
	const TestUtils::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", sandbox.busAddress().c_str());

	GuiTest::ModalBoxAnswerer boxes;
	ServiceManager window;
	const auto click = [&](QPushButton* button) {
		const size_t before = boxes.boxes().size();
		button->click();
		EXPECT_TRUE(GuiTest::waitUntil([&] { return boxes.boxes().size() > before && !window.isBusy(); })) << boxes.summary();
		return boxes.boxes().size() > before ? boxes.boxes().back().text.toStdString() : std::string();
	};
	const auto shows = [&](const std::string& field, const std::string& bar) {
		return GuiTest::waitUntil([&] {
			return window.statusLineEdit->text().toStdString() == field && window.statusbar->currentMessage().toStdString() == bar;
		});
	};

	ASSERT_EQ("Service installed successfully.", click(window.installServicePushButton));
	sandbox.service_pid = sandbox.query().process_id; // the sandbox ends it should the test fail
	ASSERT_GT(sandbox.service_pid, 0);
	ASSERT_TRUE(shows("Running", "")) << window.statusLineEdit->text().toStdString();

	::chmod(sandbox.install().c_str(), 0777);
	sandbox.setScreenSaver(true);
	const std::string refusal = "Starting Veltra Process failed: The install directory '" + sandbox.install() +
		"' may be written by others than its owner; make it writable by its owner only (chmod go-w '" + sandbox.install() + "').";
	EXPECT_TRUE(shows("Running, node start failed", refusal))
		<< window.statusLineEdit->text().toStdString() << " / " << window.statusbar->currentMessage().toStdString() << "\n" << sandbox.log();
	EXPECT_EQ(QString::fromStdString(refusal), window.statusLineEdit->toolTip());
	// The whole reason, once, in a box that waits for no answer.
	QMessageBox* box = window.findChild<QMessageBox*>("refusalBox");
	ASSERT_NE(nullptr, box);
	EXPECT_TRUE(box->isVisible());
	EXPECT_FALSE(box->isModal());
	EXPECT_EQ(QMessageBox::Warning, box->icon());
	EXPECT_EQ("The service is running but starts no render node.\n\n" + refusal, box->text().toStdString());
	EXPECT_EQ(1, window.findChildren<QMessageBox*>("refusalBox").size());
	EXPECT_TRUE(sandbox.nodes().empty());
	EXPECT_GE(ServiceTest::count(sandbox.log(), ": ERROR: " + refusal + "\n"), 1u) << sandbox.log();

	::chmod(sandbox.install().c_str(), 0755);
	EXPECT_TRUE(sandbox.waitForLog({ refusal, "Veltra process started." })) << sandbox.log();
	EXPECT_TRUE(shows("Running", "")) << window.statusbar->currentMessage().toStdString();
	EXPECT_EQ(QString(), window.statusLineEdit->toolTip());
	EXPECT_FALSE(box->isVisible());

	EXPECT_EQ("Service uninstalled successfully.", click(window.uninstallServicePushButton));
	const pid_t service = sandbox.service_pid;
	EXPECT_TRUE(TestUtils::waitUntil([&] { return ended(service); }, ServiceTest::EVENT_BOUND_S));
	EXPECT_EQ(0u, zombieChildren());
}
