/*
 * Keeps each service as small text records in a state directory and starts, signals and watches
 * service processes through them. The .config record holds what was installed, .status what the
 * service last reported, and .process which process runs it. A start writes a fresh token into
 * .status and passes it in the environment; the dispatcher in the new process compares the two,
 * runs the service's main function on a thread of its own and turns signals into handler calls. A
 * controller sends a signal, then polls .status until its count of handled controls rises.
 * Functions taking a name return an error code, while those taking a handle set errno.
 */
#include "service/scm/ServiceControl.h"

#include "service/scm/OwnerOnlyPath.h"

#include "core/DetachedProcess.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <cerrno>
#include <dirent.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <pthread.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ServiceControl
{

namespace
{

// Carries the path of the .status record to the started process; startServiceCtrlDispatcher reads
// it and removes it from the environment.
const char* const RECORD_VARIABLE = "VELTRA_SCM_RECORD";
// How long a delete waits for a service that has reported stopped to end.
constexpr int STOPPED_EXIT_WAIT_S = 10;
// Carries the token that must equal the one in the .status record, so that a leftover path alone
// does not make a process the service.
const char* const TOKEN_VARIABLE = "VELTRA_SCM_TOKEN";

// Guards state_directory. Readers get a copy through stateDirectory, so a later change cannot
// alter a path while it is being built.
std::mutex directory_mutex;
std::string state_directory = "/var/lib/Brusk Technologies/services";

typedef std::map<std::string, std::string> Record;

// A record that someone else could have written is refused (errno ERROR_ACCESS_DENIED): what it
// names (a program, a process to signal) would be theirs to choose. The file opened is the one
// checked.
bool readRecord(const std::string& path, Record& record)
{
	// Cleared first, so that a failed read leaves an empty record and not the caller's old
	// entries.
	record.clear();
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if(fd < 0)
	{
		// With O_NOFOLLOW a symbolic link in the record's place fails with ELOOP, which is
		// reported like any other record that is refused.
		if(errno == ELOOP)
			errno = ERROR_ACCESS_DENIED;
		return false;
	}
	struct stat st;
	// Mode 0600, as writeRecord creates it, passes; 0664 is refused because the group could write
	// it.
	if(::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)))
	{
		::close(fd);
		errno = ERROR_ACCESS_DENIED;
		return false;
	}
	std::string text;
	char buffer[4096];
	while(true)
	{
		const ssize_t n = ::read(fd, buffer, sizeof(buffer));
		if(n < 0 && errno == EINTR)
			continue;
		if(n <= 0)
			break;
		text.append(buffer, (size_t)n);
	}
	::close(fd);
	std::istringstream in(text);
	std::string line;
	while(std::getline(in, line))
	{
		// Split at the first '=' only, so values may hold more of them: "binary_path=/x --a=b"
		// gives the value "/x --a=b". Lines without '=' are dropped.
		const size_t eq = line.find('=');
		if(eq != std::string::npos)
			record[line.substr(0, eq)] = line.substr(eq + 1);
	}
	return true;
}

// Written to a file of its own and renamed over the record: readers never see half of one.
bool writeRecord(const std::string& path, const Record& record)
{
	std::string text;
	// A line break in a value would start a new entry when read back. That is why putStatus blanks
	// them and createService and changeConfig refuse them.
	for(const auto& item : record)
		text += item.first + "=" + item.second + "\n";
	// Process and thread id keep two writers from sharing a part file. It lies beside the record
	// because rename only works within one file system.
	const std::string temp = path + ".part" + std::to_string(::getpid()) + "_" + std::to_string((unsigned long)pthread_self());
	const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if(fd < 0)
		return false;
	size_t done = 0;
	while(done < text.size())
	{
		// write may take only part of the text, so the loop goes on from what was done.
		const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
		if(n < 0 && errno == EINTR)
			continue;
		if(n <= 0)
			break;
		done += (size_t)n;
	}
	// Taken before close, which could overwrite errno. The rename below is reached only when both
	// the writing and the close succeeded.
	const int write_error = done == text.size() ? 0 : errno;
	if(::close(fd) != 0 || write_error != 0 || ::rename(temp.c_str(), path.c_str()) != 0)
	{
		// Kept across the unlink, which may set errno itself; callers return errno as the reason.
		const int error = write_error ? write_error : errno;
		::unlink(temp.c_str());
		errno = error;
		return false;
	}
	return true;
}

// A missing entry counts as 0, and so does text that does not begin with a number.
uint32_t number(const Record& record, const char* key)
{
	const auto it = record.find(key);
	return it == record.end() ? 0 : (uint32_t)std::strtoul(it->second.c_str(), nullptr, 10);
}

// A name that makes records of its own in the state directory, and never names a path elsewhere.
bool validName(const std::string& name) { return !name.empty() && name.find_first_of("/\\\r\n") == std::string::npos && name[0] != '.'; }

std::string recordPath(const std::string& name, const char* kind) { return FileUtils::join(stateDirectory(), name + kind); }

// The start time of a process (clock ticks since boot) and whether it still runs (an ended
// process not yet waited for does not run); empty when it is gone.
std::string processStartTime(pid_t pid, bool& running)
{
	// Set before anything can fail, so a caller that gets an empty text also finds false here.
	running = false;
	std::ifstream in("/proc/" + std::to_string(pid) + "/stat", std::ios::binary);
	std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// The second field is the program's name in parentheses, which may itself hold blanks and
	// parentheses. Only the last ')' ends it: in "42 (a b) c) S 1" the fields go on at "S 1".
	const size_t name_end = stat.rfind(')');
	if(name_end == std::string::npos || name_end + 2 >= stat.size())
		return std::string();
	std::istringstream fields(stat.substr(name_end + 2));
	std::string field;
	std::string state;
	// Field 3 is the state; field 22 the start time.
	for(int i = 3; i <= 22 && (fields >> field); ++i)
	{
		if(i == 3)
			state = field;
		if(i == 22)
		{
			// A process that has ended but was not waited for still has a start time to return, so
			// only this flag tells that it is over.
			running = state != "Z" && state != "X";
			return field;
		}
	}
	return std::string();
}

// The process recorded as running the service, 0 when it has ended (or there is none).
pid_t runningProcess(const std::string& name)
{
	Record process;
	if(!readRecord(recordPath(name, ".process"), process))
		return 0;
	const pid_t pid = (pid_t)number(process, "process");
	if(pid <= 0)
		return 0;
	bool running;
	const std::string start = processStartTime(pid, running);
	// The system reuses process ids. A matching start time proves this is still the recorded
	// process, and not a later one that would otherwise receive the service's signals.
	return running && !start.empty() && start == process["process_start"] ? pid : 0;
}

ServiceStatus statusOf(const Record& record)
{
	ServiceStatus s;
	// Records without a type are taken as a service with a process of its own, not as type 0.
	s.service_type = record.count("service_type") ? number(record, "service_type") : SERVICE_WIN32_OWN_PROCESS;
	s.current_state = number(record, "current_state");
	s.controls_accepted = number(record, "controls_accepted");
	s.win32_exit_code = number(record, "win32_exit_code");
	s.service_specific_exit_code = number(record, "service_specific_exit_code");
	s.check_point = number(record, "check_point");
	s.wait_hint = number(record, "wait_hint");
	const auto message = record.find("message");
	if(message != record.end())
		s.message = message->second;
	return s;
}

// Replaces only the status entries. The name, the token and controls_handled in the same record
// must survive, since the dispatcher and waiting controllers depend on them.
void putStatus(Record& record, const ServiceStatus& s)
{
	record["service_type"] = std::to_string(s.service_type);
	record["current_state"] = std::to_string(s.current_state);
	record["controls_accepted"] = std::to_string(s.controls_accepted);
	record["win32_exit_code"] = std::to_string(s.win32_exit_code);
	record["service_specific_exit_code"] = std::to_string(s.service_specific_exit_code);
	record["check_point"] = std::to_string(s.check_point);
	record["wait_hint"] = std::to_string(s.wait_hint);
	// Line breaks become blanks, as the record holds one entry per line: "a\nb" is stored as "a
	// b".
	std::string message = s.message;
	for(char& c : message)
		if(c == '\n' || c == '\r')
			c = ' ';
	record["message"] = message;
}

// Four 32-bit values as eight hexadecimal digits each, 32 characters in all; the buffer's ninth
// character is the terminating zero.
std::string newToken()
{
	std::random_device device;
	std::string token;
	for(int i = 0; i < 4; ++i)
	{
		char part[9];
		std::snprintf(part, sizeof(part), "%08x", (unsigned)device());
		token += part;
	}
	return token;
}

// A real-time signal carries a value, here the control code, and is queued, so two controls sent
// in quick succession do not merge into one. Manager and service must agree on the number.
int controlSignal() { return SIGRTMIN; }
// Sent by the service thread to the dispatcher thread of the same process when the service's main
// function has returned.
int serviceEndedSignal() { return SIGRTMIN + 1; }

// ---- The dispatched service's own state ----

struct Dispatch
{
	// Guards the members below, which are shared by the dispatcher thread and the threads of the
	// service that report status.
	std::mutex mutex;
	bool active = false;
	std::string record_path;
	Record record; // the status record as last written, with the token and the controls handled
	std::string service_name;
	HandlerFunction handler = nullptr;
};

// One instance per process, living until the process ends; its address doubles as the status
// handle.
Dispatch& dispatch()
{
	static Dispatch d;
	return d;
}

} // namespace

// Covers only this module's own codes. An empty text sends getErrorStringForCode on to the
// system's messages.
std::string messageForCode(int code)
{
	switch(code)
	{
		case ERROR_ACCESS_DENIED: return "Access is denied.";
		case ERROR_INVALID_HANDLE: return "The handle is invalid.";
		case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
		case ERROR_INVALID_SERVICE_CONTROL: return "The requested control is not valid for this service.";
		case ERROR_SERVICE_REQUEST_TIMEOUT: return "The service did not respond to the start or control request in a timely fashion.";
		case ERROR_SERVICE_ALREADY_RUNNING: return "An instance of the service is already running.";
		case ERROR_SERVICE_DOES_NOT_EXIST: return "The specified service does not exist as an installed service.";
		case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: return "The service cannot accept control messages at this time.";
		case ERROR_SERVICE_NOT_ACTIVE: return "The service has not been started.";
		case ERROR_FAILED_SERVICE_CONTROLLER_CONNECT: return "The service process could not connect to the service controller.";
		case ERROR_SERVICE_EXISTS: return "The specified service already exists.";
		default: return std::string();
	}
}

std::string getErrorStringForCode(int code)
{
	const std::string message = messageForCode(code);
	if(message.empty())
		return PlatformUtils::getErrorStringForCode(code);
	return message + " (code " + StringUtils::toString((int32_t)code) + ")";
}

// Reads errno as it stands, so it must be called before anything else can change it.
std::string getLastErrorString() { return getErrorStringForCode(errno); }

void setStateDirectory(const std::string& path)
{
	std::lock_guard<std::mutex> lock(directory_mutex);
	state_directory = path;
}

std::string stateDirectory()
{
	std::lock_guard<std::mutex> lock(directory_mutex);
	return state_directory;
}

namespace
{

// startService's work; detached: the service's process is started by a short-lived intermediate
// process, reaped here at once, so that it is no child of the caller's.
int startServiceProcess(const std::string& name, const std::vector<std::string>& args, pid_t* process_out, bool detached)
{
	if(!validName(name) || args.empty() || args[0].empty())
		return ERROR_INVALID_PARAMETER;
	// Two processes for one name would share the same records, so a second start is refused while
	// the recorded process runs.
	if(runningProcess(name) != 0)
		return ERROR_SERVICE_ALREADY_RUNNING;
	try
	{
		FileUtils::createDirsForPath(recordPath(name, ".status"));
	}
	catch(...)
	{
		return errno ? errno : EACCES;
	}

	// The configuration the service was created with stays; only the arguments are new.
	Record config;
	// The result is not needed: without a configuration the record starts empty and ends up with
	// the arguments only. Such a record has no binary_path, so openService does not take it for an
	// installed service.
	readRecord(recordPath(name, ".config"), config);
	// The prefix covers arg0, arg1 and so on as well as the count "args". Without this, a start
	// with two arguments after one with three would leave the old arg2 behind.
	for(auto it = config.begin(); it != config.end();)
		it = it->first.rfind("arg", 0) == 0 ? config.erase(it) : std::next(it);
	for(size_t i = 0; i < args.size(); ++i)
		config["arg" + std::to_string(i)] = args[i];
	config["args"] = std::to_string(args.size());
	const std::string token = newToken();
	Record status;
	status["name"] = name;
	status["token"] = token;
	// Counts from 0 again with each start; controlService compares it before and after its signal.
	status["controls_handled"] = "0";
	ServiceStatus pending;
	pending.current_state = SERVICE_START_PENDING;
	putStatus(status, pending);
	::unlink(recordPath(name, ".process").c_str());
	// Both records must be in place before the process exists, because its dispatcher reads
	// .status and compares the token as soon as it runs.
	if(!writeRecord(recordPath(name, ".config"), config) || !writeRecord(recordPath(name, ".status"), status))
		return errno;

	// The caller's environment, with the record named for the dispatcher.
	std::vector<std::string> env_texts;
	// Inherited values of the two variables are left out. With duplicates in the environment, the
	// new process might find the old one first.
	for(char** e = environ; *e; ++e)
		if(std::strncmp(*e, RECORD_VARIABLE, std::strlen(RECORD_VARIABLE)) != 0 && std::strncmp(*e, TOKEN_VARIABLE, std::strlen(TOKEN_VARIABLE)) != 0)
			env_texts.push_back(*e);
	env_texts.push_back(std::string(RECORD_VARIABLE) + "=" + recordPath(name, ".status"));
	env_texts.push_back(std::string(TOKEN_VARIABLE) + "=" + token);
	// Filled only once env_texts is complete: the pointers lead into its strings, which a growing
	// vector would move.
	std::vector<char*> envp;
	for(std::string& e : env_texts)
		envp.push_back(e.data());
	envp.push_back(nullptr);
	std::vector<char*> argv;
	for(const std::string& a : args)
		argv.push_back(const_cast<char*>(a.c_str()));
	argv.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// The service gets /dev/null as its three standard streams and, by the closing from 3 on, none
	// of the caller's other open files or sockets.
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addclosefrom_np(&actions, 3);
	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	// Ignored and blocked signals would otherwise pass from the caller to the service, which could
	// then miss SIGTERM.
	sigset_t all_signals, empty_mask;
	sigfillset(&all_signals);
	sigemptyset(&empty_mask);
	posix_spawnattr_setsigdefault(&attr, &all_signals);
	posix_spawnattr_setsigmask(&attr, &empty_mask);
	// With SETSID the process leads a session whose id is its own process id.
	// processesLeftInServiceSession relies on that to find what the service started.
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
	pid_t pid = -1;
	int error = 0;
	// Here the process is the caller's child and has to be waited for. Until then it remains as an
	// ended process, which processStartTime already reports as not running.
	if(!detached)
		error = ::posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
	else
	{
		error = spawnOrphan(args[0].c_str(), &actions, &attr, argv.data(), envp.data(), false, pid);
		if(error == SPAWN_NO_REPORT)
			error = EIO;
	}
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&actions);
	if(error != 0)
		return error;

	bool running;
	Record process;
	// Id and start time are stored together, as runningProcess needs both to recognise the process
	// later.
	process["process"] = std::to_string(pid);
	process["process_start"] = processStartTime(pid, running);
	if(!writeRecord(recordPath(name, ".process"), process))
		return errno;
	if(process_out)
		*process_out = pid;
	return NO_ERROR;
}

} // namespace

int startService(const std::string& name, const std::vector<std::string>& args, pid_t* process_out)
{
	return startServiceProcess(name, args, process_out, false);
}

int queryServiceStatus(const std::string& name, ServiceStatus& status_out)
{
	Record record;
	if(!readRecord(recordPath(name, ".status"), record))
		return ERROR_SERVICE_DOES_NOT_EXIST;
	status_out = statusOf(record);
	status_out.process_id = runningProcess(name);
	// The status record outlives the process. After a crash it may still say running, so a missing
	// process overrides the state, while the reported exit codes are kept.
	if(status_out.process_id == 0)
	{
		status_out.current_state = SERVICE_STOPPED;
		status_out.controls_accepted = 0;
		status_out.message.clear();
	}
	return NO_ERROR;
}

int controlService(const std::string& name, uint32_t control, ServiceStatus& status_out, double timeout_s)
{
	if(control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE && control != SERVICE_CONTROL_SHUTDOWN)
		return ERROR_INVALID_SERVICE_CONTROL;
	Record record;
	if(!readRecord(recordPath(name, ".status"), record))
		return ERROR_SERVICE_DOES_NOT_EXIST;
	const pid_t pid = runningProcess(name);
	if(pid == 0)
		return ERROR_SERVICE_NOT_ACTIVE;
	const ServiceStatus now = statusOf(record);
	// Interrogating changes nothing in the service, so it is allowed in any state as long as the
	// process runs.
	if(control != SERVICE_CONTROL_INTERROGATE)
	{
		if(now.current_state == SERVICE_START_PENDING || now.current_state == SERVICE_STOP_PENDING)
			return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
		// Each control needs its own bit: a service that accepts only shutdown refuses a stop with
		// ERROR_INVALID_SERVICE_CONTROL.
		const uint32_t needed = control == SERVICE_CONTROL_STOP ? SERVICE_ACCEPT_STOP : SERVICE_ACCEPT_SHUTDOWN;
		if(now.current_state == SERVICE_STOPPED || !(now.controls_accepted & needed))
			return ERROR_INVALID_SERVICE_CONTROL;
	}

	// Taken from the record read before the signal goes out. A count read afterwards might already
	// include this control, and the wait would then run into its timeout.
	const uint32_t handled_before = number(record, "controls_handled");
	union sigval value;
	value.sival_int = (int)control;
	if(::sigqueue(pid, controlSignal(), value) != 0)
		return errno;
	const auto start = std::chrono::steady_clock::now();
	while(true)
	{
		Record latest;
		// The count rises once the handler has returned: from 3 to 4, say, for this control. By
		// then a status set by the handler is in the record.
		if(readRecord(recordPath(name, ".status"), latest) && number(latest, "controls_handled") > handled_before)
			break;
		// A service may end while it handles a stop and never raise the count. That is an answer
		// too, and the query below then reports it as stopped.
		if(runningProcess(name) == 0)
			break;
		// Giving up does not take the signal back; the service may still act on the control later.
		if(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeout_s)
			return ERROR_SERVICE_REQUEST_TIMEOUT;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return queryServiceStatus(name, status_out);
}

// Runs the first entry of the table and returns only when its main function has returned. It fails
// at once when the process was not started through startServiceProcess.
bool startServiceCtrlDispatcher(const ServiceTableEntry* table)
{
	Dispatch& d = dispatch();
	const char* record_env = std::getenv(RECORD_VARIABLE);
	const char* token_env = std::getenv(TOKEN_VARIABLE);
	Record record;
	if(!table || !table[0].service_name || !table[0].service_main || !record_env || !token_env || !readRecord(record_env, record) ||
		record["token"].empty() || record["token"] != token_env)
	{
		errno = ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
		return false;
	}
	// Copied before the variables are removed, because record_env points into the environment.
	const std::string record_path = record_env;
	// The service's own children are no services of the manager's.
	::unsetenv(RECORD_VARIABLE);
	::unsetenv(TOKEN_VARIABLE);
	{
		std::lock_guard<std::mutex> lock(d.mutex);
		if(d.active)
		{
			errno = ERROR_SERVICE_ALREADY_RUNNING;
			return false;
		}
		d.active = true;
		d.record_path = record_path;
		// The whole record is kept, so every later write carries the token and the count along
		// with the new status.
		d.record = record;
		d.service_name = table[0].service_name;
		d.handler = nullptr;
	}

	// Controls and SIGTERM are taken here only: every thread the service starts inherits the mask.
	sigset_t controls, old_mask;
	// The mask must be set before the thread is created. A thread without it could be given
	// SIGTERM and end the process without the handler being called.
	sigemptyset(&controls);
	sigaddset(&controls, SIGTERM);
	sigaddset(&controls, controlSignal());
	sigaddset(&controls, serviceEndedSignal());
	pthread_sigmask(SIG_BLOCK, &controls, &old_mask);

	const pthread_t dispatcher = pthread_self();
	std::string name = table[0].service_name;
	const ServiceMainFunction service_main = table[0].service_main;
	// The name may be captured by reference because the thread is joined before this function
	// returns.
	std::thread service_thread([&name, service_main, dispatcher] {
		char* argv[] = { name.data(), nullptr };
		service_main(1, argv);
		// Wakes the dispatcher from its wait. The signal is blocked there, so it stays pending if
		// a handler is still running.
		pthread_kill(dispatcher, serviceEndedSignal());
	});

	while(true)
	{
		siginfo_t info;
		const int sig = ::sigwaitinfo(&controls, &info);
		if(sig < 0)
			continue; // EINTR
		if(sig == serviceEndedSignal())
			break;
		// SIGTERM carries no control code and is treated as a shutdown; other signals reaching
		// this line bring theirs as the value given to sigqueue.
		const uint32_t control = sig == SIGTERM ? (uint32_t)SERVICE_CONTROL_SHUTDOWN : (uint32_t)info.si_value.sival_int;
		HandlerFunction handler;
		{
			// The handler is copied under the lock and called without it. A handler that calls
			// setServiceStatus takes the same mutex and would otherwise wait for itself.
			std::lock_guard<std::mutex> lock(d.mutex);
			handler = d.handler;
		}
		if(handler)
			handler(control);
		// Counted also when no handler is registered yet, so the sender does not wait in vain.
		// SIGTERM is left out, as its sender does not watch the count.
		if(sig != SIGTERM)
		{
			std::lock_guard<std::mutex> lock(d.mutex);
			d.record["controls_handled"] = std::to_string(number(d.record, "controls_handled") + 1);
			writeRecord(d.record_path, d.record);
		}
	}
	service_thread.join();
	{
		std::lock_guard<std::mutex> lock(d.mutex);
		d.active = false;
		d.handler = nullptr;
	}
	pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

	// A service deleted while it ran left its status records to its end, which is now.
	const std::string status_suffix = ".status";
	if(record_path.size() > status_suffix.size() && record_path.compare(record_path.size() - status_suffix.size(), status_suffix.size(), status_suffix) == 0)
	{
		// From "nodeserv.status" this leaves "nodeserv", to which the other two endings are added.
		const std::string base = record_path.substr(0, record_path.size() - status_suffix.size());
		struct stat st;
		// Only ENOENT proves that the service was deleted. After any other failure the records
		// stay.
		if(::lstat((base + ".config").c_str(), &st) != 0 && errno == ENOENT)
		{
			::unlink(record_path.c_str());
			::unlink((base + ".process").c_str());
		}
	}
	return true;
}

StatusHandle registerServiceCtrlHandler(const char* service_name, HandlerFunction handler)
{
	Dispatch& d = dispatch();
	std::lock_guard<std::mutex> lock(d.mutex);
	// A handler is accepted only while the dispatcher runs, and only under the service name given
	// in its table.
	if(!d.active || !service_name || d.service_name != service_name || !handler)
	{
		errno = ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
		return nullptr;
	}
	d.handler = handler;
	return reinterpret_cast<StatusHandle>(&d);
}

bool setServiceStatus(StatusHandle handle, const ServiceStatus& status)
{
	Dispatch& d = dispatch();
	std::lock_guard<std::mutex> lock(d.mutex);
	// The one valid handle is the address registerServiceCtrlHandler returned, and it works only
	// until the dispatcher has finished.
	if(!handle || handle != reinterpret_cast<StatusHandle>(&d) || !d.active)
	{
		errno = EINVAL;
		return false;
	}
	putStatus(d.record, status);
	return writeRecord(d.record_path, d.record);
}

// ---- The manager's side, by handles ----

struct HandleRecord
{
	// Tells the two kinds of handle apart, so that a manager handle passed where a service is
	// expected is refused, and the other way round.
	bool is_manager;
	std::string name; // the service's
};

namespace
{

std::atomic<bool> manager_access_refused{ false };
std::mutex version_mutex;
OSVersionInfo reported_version;
std::mutex starter_mutex;
std::string autostart_starter;

// Lets a function set errno and return false in one statement.
bool fail(int code)
{
	errno = code;
	return false;
}

// Null for a missing handle as well as for the manager's; callers turn both into
// ERROR_INVALID_HANDLE.
HandleRecord* serviceRecord(Handle handle) { return handle && !handle->is_manager ? handle : nullptr; }

bool holdsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// The argument vector of a binary path: a leading double-quoted program path, or words separated
// by blanks. Empty when the text has no program or an unterminated quote.
std::vector<std::string> splitBinaryPath(const std::string& binary_path)
{
	std::vector<std::string> args;
	size_t at = 0;
	if(!binary_path.empty() && binary_path[0] == '"')
	{
		// The quotes allow blanks in the program's path: "/a b/prog" in quotes followed by --x
		// gives two arguments, /a b/prog and --x. Quotes further on are ordinary characters.
		const size_t end = binary_path.find('"', 1);
		if(end == std::string::npos)
			return {};
		args.push_back(binary_path.substr(1, end - 1));
		at = end + 1;
		// The closing quote must end the word, so a quoted path with more text directly behind it
		// is refused.
		if(at < binary_path.size() && binary_path[at] != ' ')
			return {};
	}
	std::istringstream words(binary_path.substr(at));
	for(std::string word; words >> word;)
		args.push_back(word);
	// Also catches an empty pair of quotes, so callers may rely on args[0] having a first
	// character.
	if(args.empty() || args[0].empty())
		return {};
	return args;
}

// A quoted argument of the entry's Exec line; false when the text holds a character the format
// would take for something else (a line break or other control character, " ` $ \ %).
bool quoteExecArgument(const std::string& text, std::string& out)
{
	// Read as unsigned, or the bytes of UTF-8 letters would be negative and count as control
	// characters.
	for(const unsigned char c : text)
		if(c < 0x20 || c == 0x7f || c == '"' || c == '`' || c == '$' || c == '\\' || c == '%')
			return false;
	out += "\"" + text + "\"";
	return true;
}

std::string starterProgram()
{
	{
		std::lock_guard<std::mutex> lock(starter_mutex);
		// A program set by setAutostartStarter comes first; otherwise the running executable is
		// used, which must then understand --start-service.
		if(!autostart_starter.empty())
			return autostart_starter;
	}
	try
	{
		return PlatformUtils::getExecutablePath();
	}
	catch(Veltra::Exception&)
	{
		return std::string();
	}
}

// The autostart entry's text, empty when a part is refused.
std::string autostartEntry(const std::string& name, const std::string& display_name)
{
	const std::string starter = starterProgram();
	if(starter.empty() || starter[0] != '/' || holdsLineBreak(display_name))
		return std::string();
	// The directory as the entry will find it at every login: its canonical form.
	const std::string state = canonicalPath(stateDirectory());
	if(state.empty())
		return std::string();
	std::string exec;
	// The order is the one nodeserv_manager's main expects: the program and four arguments, five
	// in all.
	for(const std::string& arg : { starter, std::string("--start-service"), name, std::string("--state-directory"), state })
	{
		if(!exec.empty())
			exec += ' ';
		if(!quoteExecArgument(arg, exec))
			return std::string();
	}
	// In a plain string of the format a backslash starts an escape.
	std::string shown_name;
	for(const char c : display_name)
		shown_name += c == '\\' ? std::string("\\\\") : std::string(1, c);
	return "[Desktop Entry]\nType=Application\nName=" + shown_name + "\nExec=" + exec + "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
}

} // namespace

void setManagerAccessRefused(bool refused) { manager_access_refused = refused; }

// Empty when the directory may be used, otherwise a sentence that can be shown to the user.
std::string stateDirectoryProblem()
{
	const std::string dir = stateDirectory();
	if(dir.empty())
		return "No state directory is set.";
	return checkOwnerOnlyPath(dir, "the state directory").problem;
}

Handle openSCManager()
{
	const std::string dir = stateDirectory();
	if(manager_access_refused.load() || dir.empty() || dir[0] != '/')
	{
		errno = ERROR_ACCESS_DENIED;
		return nullptr;
	}
	// Missing folders are made writable by their owner only, whatever the process's mask allows.
	for(size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1))
	{
		const std::string at = slash == std::string::npos ? dir : dir.substr(0, slash);
		if(!at.empty() && ::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST)
		{
			errno = ERROR_ACCESS_DENIED;
			return nullptr;
		}
		if(slash == std::string::npos)
			break;
	}
	// Checked after the creation, so that folders found on the way are judged as well as the new
	// ones.
	if(!stateDirectoryProblem().empty() || ::access(dir.c_str(), W_OK | X_OK) != 0)
	{
		errno = ERROR_ACCESS_DENIED;
		return nullptr;
	}
	// The caller owns the handle and gives it back with closeServiceHandle.
	return new HandleRecord{ true, std::string() };
}

Handle openService(Handle manager, const std::string& name)
{
	if(!manager || !manager->is_manager)
	{
		errno = ERROR_INVALID_HANDLE;
		return nullptr;
	}
	Record config;
	if(!validName(name) || !readRecord(recordPath(name, ".config"), config) || !config.count("binary_path"))
	{
		errno = errno == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_SERVICE_DOES_NOT_EXIST;
		return nullptr;
	}
	return new HandleRecord{ false, name };
}

Handle createService(Handle manager, const std::string& name, const std::string& display_name, uint32_t service_type, uint32_t start_type,
	uint32_t error_control, const std::string& binary_path, const std::string& account, const std::string& password)
{
	if(!manager || !manager->is_manager)
	{
		errno = ERROR_INVALID_HANDLE;
		return nullptr;
	}
	const std::vector<std::string> args = splitBinaryPath(binary_path);
	// The first character can be looked at because splitBinaryPath returns either nothing or a
	// non-empty program.
	if(!validName(name) || holdsLineBreak(display_name) || holdsLineBreak(binary_path) || holdsLineBreak(account) || args.empty() || args[0][0] != '/')
	{
		errno = ERROR_INVALID_PARAMETER;
		return nullptr;
	}
	Record config;
	if(readRecord(recordPath(name, ".config"), config) && config.count("binary_path"))
	{
		errno = ERROR_SERVICE_EXISTS;
		return nullptr;
	}
	// The entry's text is built before anything is written, so a name or path it cannot hold
	// leaves no half-installed service.
	std::string entry;
	if(start_type == SERVICE_AUTO_START)
	{
		entry = autostartEntry(name, display_name);
		if(entry.empty())
		{
			errno = ERROR_INVALID_PARAMETER;
			return nullptr;
		}
	}
	// Drops arguments left by a start by name without an installation.
	config.clear();
	config["display_name"] = display_name;
	config["binary_path"] = binary_path;
	config["service_type"] = std::to_string(service_type);
	config["start_type"] = std::to_string(start_type);
	config["error_control"] = std::to_string(error_control);
	config["account"] = account;
	// Only whether a password was given is recorded, never the password.
	config["password_given"] = password.empty() ? "0" : "1";
	config["description"] = std::string();
	config["delayed_auto_start"] = "0";
	if(!writeRecord(recordPath(name, ".config"), config))
		return nullptr;
	if(!entry.empty())
	{
		try
		{
			const std::string path = autostartEntryPath(name);
			FileUtils::createDirsForPath(path);
			FileUtils::writeEntireFileAtomically(path, entry.data(), entry.size());
		}
		catch(Veltra::Exception&)
		{
			// The configuration is taken back, as an automatic service without its entry would not
			// start at login. errno is saved first because unlink may change it.
			const int error = errno ? errno : EACCES;
			::unlink(recordPath(name, ".config").c_str());
			errno = error;
			return nullptr;
		}
	}
	return new HandleRecord{ false, name };
}

namespace
{

bool changeConfig(Handle service, const char* key, const std::string& value)
{
	HandleRecord* h = serviceRecord(service);
	if(!h)
		return fail(ERROR_INVALID_HANDLE);
	if(holdsLineBreak(value))
		return fail(ERROR_INVALID_PARAMETER);
	// Reads the whole record, changes one entry and writes it back, so the other settings stay.
	Record config;
	if(!readRecord(recordPath(h->name, ".config"), config) || !config.count("binary_path"))
		return fail(ERROR_SERVICE_DOES_NOT_EXIST);
	config[key] = value;
	return writeRecord(recordPath(h->name, ".config"), config);
}

} // namespace

bool changeServiceDescription(Handle service, const std::string& description) { return changeConfig(service, "description", description); }

bool changeServiceDelayedAutoStart(Handle service, bool delayed) { return changeConfig(service, "delayed_auto_start", delayed ? "1" : "0"); }

bool startService(Handle service)
{
	HandleRecord* h = serviceRecord(service);
	if(!h)
		return fail(ERROR_INVALID_HANDLE);
	Record config;
	if(!readRecord(recordPath(h->name, ".config"), config) || !config.count("binary_path"))
		return fail(errno == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_SERVICE_DOES_NOT_EXIST);
	const std::vector<std::string> args = splitBinaryPath(config["binary_path"]);
	if(args.empty())
		return fail(ERROR_INVALID_PARAMETER);
	// Looks at the records and the program before anything runs, so that a file others could
	// change does not decide what is started.
	if(!serviceStartProblem(h->name).empty())
		return fail(ERROR_ACCESS_DENIED);
	// Detached, so the service is not the caller's child and the caller has nothing to wait for.
	const int result = startServiceProcess(h->name, args, nullptr, true);
	return result == NO_ERROR ? true : fail(result);
}

// An empty result means that no path is at fault, not that the service can start: an invalid name,
// an unreadable configuration or a missing program also gives an empty text.
std::string serviceStartProblem(const std::string& name)
{
	const std::string directory = stateDirectoryProblem();
	if(!directory.empty())
		return directory;
	if(!validName(name))
		return std::string();
	for(const char* kind : { ".config", ".status", ".process" })
	{
		const std::string path = recordPath(name, kind);
		struct stat st;
		// A missing record is no problem: a service that was never started has only its .config.
		if(::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
			continue;
		const PathCheck record = checkOwnerOnlyPath(path, "the service record");
		if(!record.passed())
			return record.problem;
	}
	Record config;
	if(!readRecord(recordPath(name, ".config"), config))
		return std::string();
	const std::vector<std::string> args = splitBinaryPath(config["binary_path"]);
	if(args.empty())
		return std::string();
	return checkOwnerOnlyPath(args[0], "the service program").problem;
}

bool controlService(Handle service, uint32_t control, ServiceStatus& status_out)
{
	HandleRecord* h = serviceRecord(service);
	if(!h)
		return fail(ERROR_INVALID_HANDLE);
	const int result = controlService(h->name, control, status_out);
	return result == NO_ERROR ? true : fail(result);
}

bool queryServiceStatus(Handle service, ServiceStatus& status_out)
{
	HandleRecord* h = serviceRecord(service);
	if(!h)
		return fail(ERROR_INVALID_HANDLE);
	const int result = queryServiceStatus(h->name, status_out);
	if(result == ERROR_SERVICE_DOES_NOT_EXIST)
	{
		status_out = ServiceStatus(); // created and never started: stopped
		return true;
	}
	return result == NO_ERROR ? true : fail(result);
}

std::vector<pid_t> processesLeftInServiceSession(const std::string& name)
{
	std::vector<pid_t> left;
	Record process;
	if(!validName(name) || !readRecord(recordPath(name, ".process"), process))
		return left;
	// The service's process id is also its session id, and it stays the session's id after that
	// process has ended. A process that has opened a session of its own is therefore not found.
	const pid_t session = (pid_t)number(process, "process");
	const unsigned long long started = std::strtoull(process["process_start"].c_str(), nullptr, 10);
	if(session <= 0)
		return left;
	DIR* proc = ::opendir("/proc");
	if(!proc)
		return left;
	while(const dirent* e = ::readdir(proc))
	{
		if(e->d_name[0] < '0' || e->d_name[0] > '9')
			continue;
		const pid_t pid = (pid_t)std::atoi(e->d_name);
		if(pid == session)
			continue;
		std::ifstream in(std::string("/proc/") + e->d_name + "/stat", std::ios::binary);
		// A process may end between the listing and this read. The text is then empty, has no ')'
		// and is skipped.
		const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		const size_t name_end = stat.rfind(')');
		if(name_end == std::string::npos)
			continue;
		// From field 3 (the state) on: field 6 is the session, field 22 the start time. A process
		// that began before the service's cannot be one it started (its id was another's then).
		std::istringstream fields(stat.substr(name_end + 1));
		// Counting starts at field 3, so f[0] is the state, f[3] the session (field 6) and f[19]
		// the start time (field 22).
		std::vector<std::string> f;
		std::string field;
		while(f.size() < 20 && (fields >> field))
			f.push_back(field);
		if(f.size() == 20 && f[0] != "Z" && f[0] != "X" && (pid_t)std::atoi(f[3].c_str()) == session &&
			std::strtoull(f[19].c_str(), nullptr, 10) >= started)
			left.push_back(pid);
	}
	::closedir(proc);
	return left;
}

bool deleteService(Handle service)
{
	HandleRecord* h = serviceRecord(service);
	if(!h)
		return fail(ERROR_INVALID_HANDLE);
	const std::string config = recordPath(h->name, ".config");
	if(!FileUtils::fileExists(config))
		return fail(ERROR_SERVICE_DOES_NOT_EXIST);
	// Removed before the other records: a dispatcher that ends from now on finds no configuration
	// and clears up .status and .process itself.
	if(::unlink(config.c_str()) != 0)
		return false;
	::unlink(autostartEntryPath(h->name).c_str());
	// A service that has reported stopped ends within moments: its records go with it here, as
	// its own end may have looked for its configuration just before it went.
	Record status;
	if(runningProcess(h->name) != 0 && readRecord(recordPath(h->name, ".status"), status) && number(status, "current_state") == SERVICE_STOPPED)
	{
		const auto start = std::chrono::steady_clock::now();
		// The wait is limited, so a service that reports stopped but does not end cannot hold up
		// the delete for good.
		while(runningProcess(h->name) != 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(STOPPED_EXIT_WAIT_S))
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	// While the process still runs its records stay, because status queries and controls by name
	// need them.
	if(runningProcess(h->name) == 0)
	{
		::unlink(recordPath(h->name, ".status").c_str());
		::unlink(recordPath(h->name, ".process").c_str());
	}
	return true;
}

bool closeServiceHandle(Handle handle)
{
	if(!handle)
		return fail(ERROR_INVALID_HANDLE);
	// Frees only the handle, which must not be used again; the service goes on as it was.
	delete handle;
	return true;
}

bool queryServiceConfig(const std::string& name, std::map<std::string, std::string>& config_out)
{
	Record config;
	config_out.clear();
	if(!validName(name) || !readRecord(recordPath(name, ".config"), config) || !config.count("binary_path"))
		return false;
	// The entries beginning with "arg" belong to the last start and are not part of the installed
	// configuration.
	for(const auto& item : config)
		if(item.first.rfind("arg", 0) != 0)
			config_out[item.first] = item.second;
	return true;
}

std::string autostartEntryPath(const std::string& name)
{
	std::string base;
	try
	{
		base = PlatformUtils::getAppDataBaseDirectory();
	}
	catch(Veltra::Exception&)
	{
		// No folder for settings means no path; callers get an empty text instead of an exception.
		return std::string();
	}
	return base + "/autostart/" + name + ".desktop";
}

// An empty path brings back the default, the running executable.
void setAutostartStarter(const std::string& program_path)
{
	std::lock_guard<std::mutex> lock(starter_mutex);
	autostart_starter = program_path;
}

// Reports the stored version, which setVersionForTesting can replace, and does not fail.
bool getVersionEx(OSVersionInfo& info_out)
{
	std::lock_guard<std::mutex> lock(version_mutex);
	info_out = reported_version;
	return true;
}

void setVersionForTesting(uint32_t major_version, uint32_t minor_version)
{
	std::lock_guard<std::mutex> lock(version_mutex);
	reported_version.major_version = major_version;
	reported_version.minor_version = minor_version;
}

} // namespace ServiceControl
