#pragma once

#include <cstdint>
#include <string>

// The render-node service: while the session's screen saver is active it keeps one console render
// node running (veltra_console of the installation, as a network slave, at a lowered priority),
// and ends it when the screen saver ends. It checks every five seconds; it runs under the
// service-control manager (service/scm), which starts it and sends it its controls.
//
// Two threads meet here: the dispatcher's, which runs serviceControlHandler, and the service's
// own, which runs serviceMain and its polling loop. One mutex covers starting, ending and holding
// the node and the service state, so that a node is never ended twice and none starts once the
// service has stopped. Every failure inside these operations is a Veltra::Exception.
namespace NodeService
{

extern const char* const SERVICE_NAME; // "VeltraNetworkClientService"
extern const char* const APP_DATA_FOLDER; // "Veltra Renderer"
extern const char* const LOG_FILE_NAME; // "nodeserv_log.txt"
// The machine-wide product key and its value naming the installation.
extern const char* const PRODUCT_KEY; // "SOFTWARE\Brusk Technologies\Veltra Renderer"
extern const char* const INSTALL_DIRECTORY_VALUE; // "InstallDirectory"
// Checks are more than this far apart; a stop is seen within one sleep of STOP_POLL_MS.
constexpr double CHECK_PERIOD_S = 5.0;
constexpr int STOP_POLL_MS = 500;
// The node's nice value (a below-normal priority).
constexpr int RENDER_NODE_NICE = 10;

// Where logInfo and logError append their lines; "nodeserv_log.txt" until set.
void setLogFilePath(const std::string& path);

// The service's main function, run by the dispatcher on a thread of its own: registers the control
// handler, reports running, checks the screen saver until the service is stopped, then ends the
// node. The arguments are not used.
void serviceMain(uint32_t argc, char** argv);

// Stop and shutdown end the node and report the service stopped; any other control reports the
// status unchanged.
void serviceControlHandler(uint32_t control);

// One check of the polling loop: starts a node while the screen saver runs and none is held, ends
// the held one when it does not. A node that has ended by itself counts as none. Failures are
// logged; the next check runs as usual. A failed start is also reported as the status's message
// (cleared by the next start that succeeds).
void checkScreenSaver();

// Whether the session's screen saver is active (org.freedesktop.ScreenSaver GetActive on the
// session bus). No answer counts as not active; that is logged once until an answer comes again.
bool isScreenSaverRunning();

// The installation directory from the machine-wide product key, read anew for every start.
// Throws "RegOpenKeyEx failed: " or "RegGetValue failed: " with the registry's status, followed by
// ": ", the key or value at fault and what to do.
std::string getInstallDirectory();

// Starts "<install_directory>/veltra_console -n s" at the node's nice value and holds it. The
// directory must be absolute and canonical, and it, the program and every folder above them may
// be written only by their owner, who is root or the service's user (checkOwnerOnlyWritable).
// Does nothing while a node is held or once the service has stopped.
// Throws "CreateProcess failed: " or "SetPriorityClass failed: " with the error text, or a
// sentence naming the directory or program that is refused; no node is held then.
void startRenderNodeProcess(const std::string& install_directory);

// The service runs the node as root or as its own user: a directory or program that someone else
// could change, or replace through a folder above it, would let them choose what it runs. Throws
// the sentence of ServiceControl::checkOwnerOnlyPath naming it (what: "the program", ...) when it
// is refused, and unreadable_prefix with the error text when it cannot be looked at.
void checkOwnerOnlyWritable(const std::string& path, const std::string& what, const std::string& unreadable_prefix);

// Ends the held node, if any (SIGKILL, then waits for it), and clears it. Throws "TerminateProcess
// failed: " or "CloseHandle failed: " with the error text.
void terminateVeltraProcess();

// The text of the calling thread's last error (errno): the system's message, a line break,
// " (error code=", the code and ")"; "[Unknown (error code=N)]" for a code without a message.
std::string lastErrorText();

void logInfo(const std::string& message); // "<time>: <message>" to the log, the message to standard output
void logError(const std::string& message); // "<time>: ERROR: <message>" to the log, "ERROR: <message>" to standard error
void appendLogLine(const std::string& line); // a log that cannot be opened is skipped

// The process id of the held node, 0 when none is held.
int heldRenderNode();

// The current state the service last set (ServiceControl's SERVICE_RUNNING, SERVICE_STOPPED ...).
uint32_t currentState();
// Puts the service in the running state without a dispatcher, for driving the operations above
// in a test's own process.
void enterRunningStateForTesting();

} // namespace NodeService
