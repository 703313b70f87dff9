#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// A stand-in for the system's service control manager, enough to run a service program and
// control it as the manager would. Each service has its records in the state directory:
//   <name>.config  its configuration: what it was created with (createService) and the argument
//                  vector it was last started with;
//   <name>.status  the status it last reported;
//   <name>.process the process started to run it.
// All are small "key=value" text files, replaced whole, so a reader sees one complete record.
// They are written for their owner only; a record that belongs to neither root nor this
// process's user, or that others may write, is never read (ERROR_ACCESS_DENIED).
//
// The manager's side starts a service program (in a session of its own, with the starter's
// environment and a variable naming its record), sends it controls and queries its status.
// The service's side is the dispatcher the program hands itself to, the control handler it
// registers and the status it reports. Controls travel as a queued real-time signal carrying
// the code; SIGTERM is taken as the shutdown control. Results are the system's error codes
// (0: success).
namespace ServiceControl
{

enum : uint32_t
{
	SERVICE_WIN32_OWN_PROCESS = 0x10,

	SERVICE_STOPPED = 1,
	SERVICE_START_PENDING = 2,
	SERVICE_STOP_PENDING = 3,
	SERVICE_RUNNING = 4,

	SERVICE_CONTROL_STOP = 1,
	SERVICE_CONTROL_INTERROGATE = 4,
	SERVICE_CONTROL_SHUTDOWN = 5,

	SERVICE_ACCEPT_STOP = 1,
	SERVICE_ACCEPT_SHUTDOWN = 4,

	SERVICE_AUTO_START = 2,
	SERVICE_DEMAND_START = 3,
	SERVICE_ERROR_NORMAL = 1
};

enum ErrorCode : int
{
	NO_ERROR = 0,
	ERROR_ACCESS_DENIED = 5,
	ERROR_INVALID_HANDLE = 6,
	ERROR_INVALID_PARAMETER = 87,
	ERROR_INVALID_SERVICE_CONTROL = 1052,
	ERROR_SERVICE_REQUEST_TIMEOUT = 1053,
	ERROR_SERVICE_ALREADY_RUNNING = 1056,
	ERROR_SERVICE_DOES_NOT_EXIST = 1060,
	ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061,
	ERROR_SERVICE_NOT_ACTIVE = 1062,
	ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063,
	ERROR_SERVICE_EXISTS = 1073
};

// The text of one of the error codes above; empty for other codes.
std::string messageForCode(int code);

// The text of a result as the platform utilities give one ("<message> (code N)"): the codes
// above by their own texts, any other by the system's.
std::string getErrorStringForCode(int code);
// getErrorStringForCode of errno, where the calls below leave their result.
std::string getLastErrorString();

struct ServiceStatus
{
	uint32_t service_type = SERVICE_WIN32_OWN_PROCESS;
	uint32_t current_state = SERVICE_STOPPED;
	uint32_t controls_accepted = 0;
	uint32_t win32_exit_code = 0;
	uint32_t service_specific_exit_code = 0;
	uint32_t check_point = 0;
	uint32_t wait_hint = 0;
	pid_t process_id = 0; // the process that runs the service; 0 when none
	// The stand-in's own addition to the system's status: the service's words on why it cannot do
	// its work (the last refusal), empty when it can. Kept on one line; read as empty once the
	// service's process has ended.
	std::string message;
};

// The directory of the records; by default "/var/lib/Brusk Technologies/services". It must
// be set before a service is started: the service finds its record through its environment.
void setStateDirectory(const std::string& path);
std::string stateDirectory();

// ---- The manager's side ----

// Starts the service program: args[0] is its path (run as given, never through a shell), the
// rest its arguments. It runs in a new session with standard input, output and error on
// /dev/null, the caller's environment and VELTRA_SCM_RECORD naming its status record. The
// process is the caller's child (the caller may wait for it; it is not waited for here).
// ERROR_SERVICE_ALREADY_RUNNING when its process still runs; the system's error when it cannot
// be started. process_out is the started process.
int startService(const std::string& name, const std::vector<std::string>& args, pid_t* process_out = nullptr);

// Sends a control (stop, interrogate or shutdown) and waits until the service has handled it;
// status_out is then its status. ERROR_SERVICE_NOT_ACTIVE when it does not run,
// ERROR_INVALID_SERVICE_CONTROL for another code or one it does not accept,
// ERROR_SERVICE_REQUEST_TIMEOUT when it has not handled it within timeout_s.
int controlService(const std::string& name, uint32_t control, ServiceStatus& status_out, double timeout_s = 30.0);

// The status the service last reported. When its process has ended it reads stopped.
int queryServiceStatus(const std::string& name, ServiceStatus& status_out);

// ---- The manager's side, by handles ----
//
// The calls a manager program makes: open the manager, then a service by its name (or create
// one), and work on the service through its handle. A failed call returns null or false with
// errno set to the result. The configuration a service is created with is kept in its config
// record; a service exists while that record does.

struct HandleRecord;
typedef HandleRecord* Handle;

// Opening the manager needs write access to the state directory (made when missing, writable by
// its owner only): ERROR_ACCESS_DENIED without it, when the directory or a folder above it may
// be changed by someone else (checkOwnerOnlyPath), or while refused by setManagerAccessRefused.
Handle openSCManager();
// Why the state directory may not be used (checkOwnerOnlyPath's sentence, or that it is missing
// or cannot be looked at); empty when it may. Nothing is made.
std::string stateDirectoryProblem();
// For tests, which run with every right: refuses (or allows again) every opening of the manager.
void setManagerAccessRefused(bool refused);

// ERROR_SERVICE_DOES_NOT_EXIST when the service is not installed.
Handle openService(Handle manager, const std::string& name);

// Records a new service; ERROR_SERVICE_EXISTS when one of the name is installed. The
// binary path is the program's path, in double quotes when it holds blanks, and its arguments,
// separated by blanks; it is split so, never by a shell. The password is never kept: the record
// says only whether one was given. A service of automatic start gets an autostart entry (below).
// ERROR_INVALID_PARAMETER for a name or text a record cannot hold (a line break) or a
// program path that is not absolute; nothing is created then.
Handle createService(Handle manager, const std::string& name, const std::string& display_name, uint32_t service_type, uint32_t start_type,
	uint32_t error_control, const std::string& binary_path, const std::string& account, const std::string& password);

// The description and the delayed automatic start of the service's configuration.
bool changeServiceDescription(Handle service, const std::string& description);
bool changeServiceDelayedAutoStart(Handle service, bool delayed);

// Starts the service from its recorded binary path as startService above does, but outside the
// caller: the service's process is no child of the caller's (it is never waited for there and
// leaves no zombie behind), as a system's manager runs its services. Refused with
// ERROR_ACCESS_DENIED when serviceStartProblem names a problem.
bool startService(Handle service);
// What a start would refuse to run: a state directory, a record of the service or its program
// (with the folders above them) that someone else could change, as one sentence; empty when
// none. A service that is not installed is no problem here (its start fails as such).
std::string serviceStartProblem(const std::string& name);
bool controlService(Handle service, uint32_t control, ServiceStatus& status_out);
bool queryServiceStatus(Handle service, ServiceStatus& status_out);
// The processes still running in the session the service's recorded process was started in
// (every start makes a session of its own), that process itself left out: what the service
// started, also once the service has ended without ending it. Empty when no process is recorded.
std::vector<pid_t> processesLeftInServiceSession(const std::string& name);
// Removes the service's records and its autostart entry; the service is gone for openService
// at once. A running service goes on until it is stopped; its status records go when its
// process ends.
bool deleteService(Handle service);
bool closeServiceHandle(Handle handle);

// The recorded configuration of an installed service, key by key ("display_name",
// "binary_path", "start_type", "error_control", "service_type", "account", "password_given",
// "description", "delayed_auto_start"); false when it is not installed.
bool queryServiceConfig(const std::string& name, std::map<std::string, std::string>& config_out);

// Starting at login: a service of automatic start is started by the desktop's autostart, which
// runs the entry "<name>.desktop" in "$XDG_CONFIG_HOME/autostart" (else ~/.config/autostart).
// The entry runs the starter program (by default the running program; the path is absolute)
// with "--start-service", the name, "--state-directory" and the state directory; the program
// is expected to open the manager with that directory and start the service. The service then
// runs as the user who logs in: the recorded account is not used. A path or name that holds a
// line break, another control character or a character the entry's format would interpret
// (" ` $ \ %) is refused (ERROR_INVALID_PARAMETER).
std::string autostartEntryPath(const std::string& name);
void setAutostartStarter(const std::string& program_path);

// The Windows version the manager reports (GetVersionEx); 10.0 unless set.
struct OSVersionInfo
{
	uint32_t major_version = 10;
	uint32_t minor_version = 0;
};
bool getVersionEx(OSVersionInfo& info_out);
void setVersionForTesting(uint32_t major_version, uint32_t minor_version);

// ---- The service's side ----

typedef void (*ServiceMainFunction)(uint32_t argc, char** argv);
typedef void (*HandlerFunction)(uint32_t control);

struct ServiceTableEntry
{
	const char* service_name;
	ServiceMainFunction service_main;
};

typedef struct StatusHandleRecord* StatusHandle;

// Runs the first entry's service main on a thread of its own and delivers controls to its handler
// on the calling thread; returns true once the service main has returned. The records of a
// service that was deleted while it ran are removed then. Returns false at once,
// with errno set to ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, when this process was not started
// by startService.
bool startServiceCtrlDispatcher(const ServiceTableEntry* table);

// Registers the service's control handler; null (errno set) outside a dispatched service or for
// another name.
StatusHandle registerServiceCtrlHandler(const char* service_name, HandlerFunction handler);

// Records the service's status. False, with errno set, when it cannot be written.
bool setServiceStatus(StatusHandle handle, const ServiceStatus& status);

} // namespace ServiceControl
