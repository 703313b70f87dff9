#pragma once

#include "ui_ServiceManager.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <string>

class QMessageBox;
class QThread;
class QTimer;

// The render-node service's manager window: installs the service (nodeserv beside this program),
// removes it, and shows its state, refreshed every second, with the service's last failed node
// start in the status bar and, when it is new, in a box of its own. Install and uninstall run on a worker
// thread so that the window stays responsive while the service is waited for; their outcome is
// shown in a message box when they are done, and the buttons wait until then.
//
// The operations below are the window's work; each throws Veltra::Exception with the step that
// failed and the manager's or the registry's reason.
class ServiceManager : public QMainWindow, public Ui_ServiceManager
{
	Q_OBJECT
public:
	explicit ServiceManager(QWidget* parent = nullptr);
	~ServiceManager() override;

	// The service's state text ("Running", ...), "Not installed." when it does not exist.
	// message (when given) gets the service's own words on why it cannot do its work (its last
	// failed node start), empty when there are none.
	static std::string getServiceStatusText(std::string* message = nullptr);
	// Creates, describes, configures and starts the service with the program.
	static void installService(const std::string& program_path);
	// Stops the service when needed (waiting up to 30 s) and deletes it; nothing when absent.
	static void uninstallService();
	// The current user's InstallDirectory value.
	static std::string readUserInstallDirectory();
	// Checks the current user's installation and writes its directory, in canonical form, into the
	// machine's key.
	static void copyInstallDirectoryToMachine();

	// The program installed as the service: nodeserv in this program's directory.
	static std::string serviceProgramPath();

	// The autostart entry's start: opens the manager on the state directory and starts the service.
	// Empty when started, else the reason. The directory must exist, and it, the service's records
	// and its program must pass ServiceControl::serviceStartProblem.
	static std::string startServiceAtLogin(const std::string& name, const std::string& state_directory);

	// Milliseconds of a steady clock, read by the stop wait; null restores the system's.
	static void setTickCountFunction(std::function<uint64_t()> tick_count);

	QTimer* refreshTimer() const { return timer; }
	// Whether an install or uninstall is under way.
	bool isBusy() const { return worker != nullptr; }

private slots:
	void on_installServicePushButton_clicked();
	void on_uninstallServicePushButton_clicked();
	void onTimer();

private:
	// Runs work on a worker thread, then shows the success text or the error box with the prefix.
	void runInBackground(std::function<void()> work, const QString& success_text, const QString& error_prefix);
	// The error box: title "Error", the error icon, the text whole.
	void showErrorBox(const QString& text);
	// Shows a new reason of the service's for starting no node in a box that waits for no answer
	// (the same reason once only); an empty reason hides it.
	void showRefusal(const QString& reason);

	QTimer* timer;
	QThread* worker;
	QMessageBox* refusal_box;
	QString shown_refusal;
};
