#include "service/manager/ServiceManager.h"

#include "service/NodeService.h"
#include "service/scm/OwnerOnlyPath.h"
#include "service/scm/ServiceControl.h"

#include "qt/controls/QtUtils.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/Registry.h"
#include "core/StringUtils.h"

#include <QMessageBox>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

using namespace ServiceControl;

namespace
{

const char* const DISPLAY_NAME = "Veltra Network Client Service";
const char* const DESCRIPTION = "Veltra Renderer Network Client Service";
const char* const ACCOUNT = "NT AUTHORITY\\localservice";
const char* const SERVICE_PROGRAM = "nodeserv";
constexpr int REFRESH_PERIOD_MS = 1000;
constexpr uint64_t STOP_WAIT_LIMIT_MS = 30000;
// The registry reader's buffer, in bytes with the terminator.
constexpr size_t INSTALL_DIRECTORY_BUFFER_BYTES = 4096;

std::mutex tick_mutex;
std::function<uint64_t()> tick_count_function;

uint64_t tickCount()
{
	{
		std::lock_guard<std::mutex> lock(tick_mutex);
		if(tick_count_function)
			return tick_count_function();
	}
	return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Closes the manager's handle when it goes.
struct ScopedHandle
{
	explicit ScopedHandle(Handle h_) : h(h_) {}
	~ScopedHandle()
	{
		if(h)
			closeServiceHandle(h);
	}
	ScopedHandle(const ScopedHandle&) = delete;
	ScopedHandle& operator=(const ScopedHandle&) = delete;
	Handle h;
};

// The manager's last error as the exception of the failed step.
[[noreturn]] void throwLastError(const char* step) { throw Veltra::Exception(std::string(step) + " failed: " + getLastErrorString()); }

// Whether the process has ended: gone, or ended and not yet waited for by its new parent.
bool processEnded(pid_t pid)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/stat", std::ios::binary);
	const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const size_t name_end = stat.rfind(')');
	return name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] == 'Z' || stat[name_end + 2] == 'X';
}

// A service killed outright ends nothing: its render node (and whatever that started) goes on in
// the service's session, long after the service is gone. They are ended here, and waited for.
void endProcessesLeftBehind()
{
	const std::vector<pid_t> left = processesLeftInServiceSession(NodeService::SERVICE_NAME);
	for(const pid_t pid : left)
		if(::kill(pid, SIGKILL) != 0 && errno != ESRCH)
			throw Veltra::Exception("The render node (process " + std::to_string(pid) + ") that the service left running could not be ended: " +
				getLastErrorString());
	const auto start = std::chrono::steady_clock::now();
	for(const pid_t pid : left)
		while(!processEnded(pid))
		{
			if(std::chrono::steady_clock::now() - start > std::chrono::milliseconds(STOP_WAIT_LIMIT_MS))
				throw Veltra::Exception("The render node (process " + std::to_string(pid) + ") that the service left running did not end.");
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
}

// A refused manager says why when the state directory is the reason.
Handle openManager()
{
	const Handle manager = openSCManager();
	if(!manager)
	{
		const int error = errno;
		// A directory that could not be made is a lack of rights, told as such.
		const std::string problem = error == ERROR_ACCESS_DENIED && FileUtils::fileExists(stateDirectory()) ? stateDirectoryProblem() : std::string();
		if(!problem.empty())
			throw Veltra::Exception("OpenSCManager failed: " + problem);
		errno = error;
		throwLastError("OpenSCManager");
	}
	return manager;
}

// The current user's product key as the registry names it, and how to set its value by hand.
std::string userKeyName() { return std::string("HKEY_CURRENT_USER\\") + NodeService::PRODUCT_KEY; }
std::string howToSetUserValue()
{
	return std::string("Set '") + NodeService::INSTALL_DIRECTORY_VALUE + "' to the folder that holds veltra_console: in the file '" +
		Registry::hiveFilePath(Registry::CurrentUser) + "' write the line '[" + NodeService::PRODUCT_KEY + "]' followed by '" +
		NodeService::INSTALL_DIRECTORY_VALUE + "=<folder>'.";
}

std::string stateText(uint32_t state)
{
	switch(state)
	{
		case 1: return "Stopped";
		case 2: return "Start pending";
		case 3: return "Stop pending";
		case 4: return "Running";
		case 5: return "Continue pending";
		case 6: return "Pause pending";
		case 7: return "Paused";
		default: return "Unknown";
	}
}

} // namespace

ServiceManager::ServiceManager(QWidget* parent) : QMainWindow(parent), worker(nullptr), refusal_box(nullptr)
{
	setupUi(this);
	timer = new QTimer(this);
	connect(timer, &QTimer::timeout, this, &ServiceManager::onTimer);
	timer->start(REFRESH_PERIOD_MS);
}

ServiceManager::~ServiceManager()
{
	// The worker reports to this window: it ends first.
	if(worker)
	{
		worker->wait();
		delete worker;
	}
}

void ServiceManager::onTimer()
{
	try
	{
		std::string message;
		const std::string state = getServiceStatusText(&message);
		// A running service that cannot start its node says so here, not only in its log.
		const QString reason = QtUtils::toQString(message);
		statusLineEdit->setText(QtUtils::toQString(state) + (message.empty() ? QString() : tr(", node start failed")));
		statusLineEdit->setToolTip(reason);
		statusbar->setToolTip(reason);
		if(reason.isEmpty())
			statusbar->clearMessage();
		else if(statusbar->currentMessage() != reason)
			statusbar->showMessage(reason);
		showRefusal(reason);
	}
	catch(Veltra::Exception&)
	{} // the field keeps its previous text
}

void ServiceManager::on_installServicePushButton_clicked()
{
	const std::string program_path = serviceProgramPath();
	runInBackground(
		[program_path] {
			copyInstallDirectoryToMachine();
			installService(program_path);
		},
		tr("Service installed successfully."), tr("Error while trying to install service '") + QtUtils::toQString(program_path) + tr("': "));
}

void ServiceManager::on_uninstallServicePushButton_clicked()
{
	runInBackground([] { uninstallService(); }, tr("Service uninstalled successfully."), tr("Error while trying to uninstall service: "));
}

void ServiceManager::runInBackground(std::function<void()> work, const QString& success_text, const QString& error_prefix)
{
	if(worker)
		return;
	auto error = std::make_shared<std::string>();
	auto failed = std::make_shared<bool>(false);
	worker = QThread::create([work, error, failed] {
		try
		{
			work();
		}
		catch(Veltra::Exception& e)
		{
			*error = e.what();
			*failed = true;
		}
	});
	installServicePushButton->setEnabled(false);
	uninstallServicePushButton->setEnabled(false);
	connect(worker, &QThread::finished, this, [this, error, failed, success_text, error_prefix] {
		worker->wait();
		delete worker;
		worker = nullptr;
		installServicePushButton->setEnabled(true);
		uninstallServicePushButton->setEnabled(true);
		if(*failed)
			showErrorBox(error_prefix + QtUtils::toQString(*error));
		else
		{
			QMessageBox box(this);
			box.setText(success_text);
			box.exec();
		}
	});
	worker->start();
}

void ServiceManager::showRefusal(const QString& reason)
{
	if(reason == shown_refusal)
		return;
	shown_refusal = reason;
	if(reason.isEmpty())
	{
		if(refusal_box)
			refusal_box->hide();
		return;
	}
	// The status bar is one short line: the whole reason is shown once in a box of its own, which
	// waits for no answer, so the refresh goes on.
	if(!refusal_box)
	{
		refusal_box = new QMessageBox(QMessageBox::Warning, tr("Veltra Network Client Service"), QString(), QMessageBox::Ok, this);
		refusal_box->setObjectName(QStringLiteral("refusalBox"));
		refusal_box->setTextFormat(Qt::PlainText);
		refusal_box->setModal(false);
	}
	refusal_box->setText(tr("The service is running but starts no render node.\n\n") + reason);
	refusal_box->show();
}

void ServiceManager::showErrorBox(const QString& text)
{
	// The reason is shown whole, as plain text (a path may hold '<'), under the error's own icon.
	QMessageBox box(QMessageBox::Critical, tr("Error"), text, QMessageBox::Ok, this);
	box.setTextFormat(Qt::PlainText);
	box.exec();
}

std::string ServiceManager::serviceProgramPath()
{
	return FileUtils::join(FileUtils::getDirectory(PlatformUtils::getExecutablePath()), SERVICE_PROGRAM);
}

std::string ServiceManager::getServiceStatusText(std::string* message)
{
	if(message)
		message->clear();
	const ScopedHandle manager(openManager());
	const ScopedHandle service(openService(manager.h, NodeService::SERVICE_NAME));
	if(!service.h)
	{
		if(errno == ERROR_SERVICE_DOES_NOT_EXIST)
			return "Not installed.";
		throwLastError("OpenService");
	}
	ServiceStatus status;
	if(!queryServiceStatus(service.h, status))
		throwLastError("QueryServiceStatusEx");
	if(message)
		*message = status.message;
	return stateText(status.current_state);
}

void ServiceManager::installService(const std::string& program_path)
{
	// What the service will run on every login is checked as the service checks its node.
	NodeService::checkOwnerOnlyWritable(program_path, "the service program", "The service program '" + program_path + "' cannot be used: ");
	const ScopedHandle manager(openManager());
	const ScopedHandle service(createService(manager.h, NodeService::SERVICE_NAME, DISPLAY_NAME, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
		SERVICE_ERROR_NORMAL, "\"" + program_path + "\"", ACCOUNT, std::string()));
	if(!service.h)
		throwLastError("CreateService");
	changeServiceDescription(service.h, DESCRIPTION); // as the system's manager does, the result is not needed

	OSVersionInfo version;
	if(!getVersionEx(version))
		throwLastError("GetVersionEx");
	if(version.major_version >= 6)
		changeServiceDelayedAutoStart(service.h, true);

	if(!startService(service.h))
	{
		const int error = errno;
		const std::string problem = error == ERROR_ACCESS_DENIED ? serviceStartProblem(NodeService::SERVICE_NAME) : std::string();
		if(!problem.empty())
			throw Veltra::Exception("StartService failed: " + problem);
		errno = error;
		throwLastError("StartService");
	}
}

void ServiceManager::uninstallService()
{
	const ScopedHandle manager(openManager());
	const ScopedHandle service(openService(manager.h, NodeService::SERVICE_NAME));
	if(!service.h)
	{
		if(errno == ERROR_SERVICE_DOES_NOT_EXIST)
			return;
		throwLastError("OpenService");
	}
	ServiceStatus status;
	if(!queryServiceStatus(service.h, status))
		throwLastError("QueryServiceStatusEx");
	if(status.current_state != SERVICE_STOPPED)
	{
		if(!controlService(service.h, SERVICE_CONTROL_STOP, status))
			throwLastError("ControlService");
		const uint64_t started = tickCount();
		while(status.current_state != SERVICE_STOPPED)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(status.wait_hint));
			if(!queryServiceStatus(service.h, status))
				throwLastError("QueryServiceStatusEx");
			if(status.current_state == SERVICE_STOPPED)
				break;
			if(tickCount() - started > STOP_WAIT_LIMIT_MS)
				throw Veltra::Exception("Wait timed out.");
		}
	}
	endProcessesLeftBehind();
	if(!deleteService(service.h))
		throwLastError("DeleteService");
}

std::string ServiceManager::readUserInstallDirectory()
{
	const Registry::Status opened = Registry::openKey(Registry::CurrentUser, NodeService::PRODUCT_KEY);
	if(opened == Registry::FileNotFound)
		throw Veltra::Exception("RegOpenKeyEx failed: 2: the key '" + userKeyName() + "' does not exist. " + howToSetUserValue());
	if(opened != Registry::Success)
		throw Veltra::Exception("RegOpenKeyEx failed: " + StringUtils::toString((int32_t)opened) + ": the key '" + userKeyName() +
			"' cannot be read from the file '" + Registry::hiveFilePath(Registry::CurrentUser) + "'.");
	std::string directory;
	const Registry::Status read = Registry::queryString(Registry::CurrentUser, NodeService::PRODUCT_KEY, NodeService::INSTALL_DIRECTORY_VALUE,
		INSTALL_DIRECTORY_BUFFER_BYTES, directory);
	if(read == Registry::FileNotFound)
		throw Veltra::Exception(std::string("RegGetValue failed: 2: the key '") + userKeyName() + "' has no value '" + NodeService::INSTALL_DIRECTORY_VALUE +
			"'. " + howToSetUserValue());
	if(read != Registry::Success)
		throw Veltra::Exception("RegGetValue failed: " + StringUtils::toString((int32_t)read) + std::string(": the value '") +
			NodeService::INSTALL_DIRECTORY_VALUE + "' of the key '" + userKeyName() + "' cannot be read" +
			(read == Registry::MoreData ? " (it is longer than " + std::to_string(INSTALL_DIRECTORY_BUFFER_BYTES - 1) + " bytes)." : std::string(".")));
	return directory;
}

void ServiceManager::copyInstallDirectoryToMachine()
{
	const std::string given = readUserInstallDirectory();

	// The service will run the console program of this directory: one that is not absolute, or
	// that someone else could change (itself, the program or a folder above them), is refused
	// before anything is written. The machine's key holds the directory's canonical form, the
	// one checked.
	if(given.empty() || given[0] != '/')
		throw Veltra::Exception("The install directory '" + given + "' is not an absolute path.");
	const std::string directory = canonicalPath(given);
	if(directory.empty())
		throw Veltra::Exception("The install directory '" + given + "' cannot be used: " + NodeService::lastErrorText());
	NodeService::checkOwnerOnlyWritable(directory, "the install directory", "The install directory '" + directory + "' cannot be used: ");
	const std::string console = FileUtils::join(directory, "veltra_console");
	NodeService::checkOwnerOnlyWritable(console, "the program", "The program '" + console + "' cannot be used: ");

	// The hive is written whole: making the key and setting the value are one write here. A
	// hive that cannot be written refuses the key, a value the file cannot hold the value.
	const Registry::Status written = Registry::setString(Registry::LocalMachine, NodeService::PRODUCT_KEY, NodeService::INSTALL_DIRECTORY_VALUE, directory);
	if(written == Registry::InvalidParameter)
		throw Veltra::Exception("RegSetValueEx failed: " + StringUtils::toString((int32_t)written));
	if(written != Registry::Success)
		throw Veltra::Exception("RegCreateKeyEx failed: " + StringUtils::toString((int32_t)written));
}

std::string ServiceManager::startServiceAtLogin(const std::string& name, const std::string& state_directory)
{
	if(state_directory.empty() || state_directory[0] != '/')
		return "The state directory '" + state_directory + "' is not an absolute path.";
	setStateDirectory(state_directory);
	// Run at every login from an entry on disk: the directory, the service's records and its
	// program must all be its user's own; a missing directory is not made here.
	const std::string problem = serviceStartProblem(name);
	if(!problem.empty())
		return problem;
	try
	{
		const ScopedHandle manager(openManager());
		const ScopedHandle service(openService(manager.h, name));
		if(!service.h)
			throwLastError("OpenService");
		if(!startService(service.h))
			throwLastError("StartService");
	}
	catch(Veltra::Exception& e)
	{
		return e.what();
	}
	return std::string();
}

void ServiceManager::setTickCountFunction(std::function<uint64_t()> tick_count)
{
	std::lock_guard<std::mutex> lock(tick_mutex);
	tick_count_function = std::move(tick_count);
}
