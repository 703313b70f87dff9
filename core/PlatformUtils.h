#pragma once

#include "core/Exception.h"

#include <cstdint>
#include <string>

namespace PlatformUtils
{

class PlatformUtilsExcep : public Veltra::Exception
{
public:
	PlatformUtilsExcep(const std::string& s_) : Veltra::Exception(s_) {}
};

// Identity and instruction-set features of the processor, from CPUID.
struct CPUInfo
{
	char vendor[13]; // e.g. "GenuineIntel", zero-terminated
	bool mmx;
	bool sse1;
	bool sse2;
	bool sse3;
	bool sse4_1;
	bool sse4_2;
	int32_t stepping;
	int32_t model; // extended model merged in for families 6 and 15
	int32_t family; // extended family added for family 15
	char proc_brand[49]; // zero-terminated brand string
};

// Throws "CPUID highest_param error." / "CPUID highest_extended_param error." on processors
// without the needed leaves (the fields read so far are already set).
void getCPUInfo(CPUInfo& out);

// The user's temporary directory ($TMPDIR, else /tmp) without a trailing separator.
std::string getTempDirPath();

// getTempDirPath() + "/" + name: a folder only this user can enter (mode 0700), made when
// missing and tightened to 0700 when looser. The temporary directory is shared with other
// users, so a name that is a symbolic link, not a directory, or another user's folder is
// refused (PlatformUtilsExcep) rather than used. Files in it should still be created
// exclusively under unique names: several processes of the user may share it.
std::string getPrivateTempDir(const std::string& name);

// The process's current directory. Throws "_wgetcwd() failed.".
std::string getCurrentDir();

// The per-user application-data directory: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config. Nothing is created. Throws "SHGetFolderPath() failed, ..." without a home directory.
std::string getAppDataBaseDirectory();

// getAppDataBaseDirectory joined with app_name; created with its missing parents when it does
// not exist yet.
std::string getAppDataDirectory(const std::string& app_name);

// Full path of the running program file. Throws "GetModuleFileName failed.".
std::string getExecutablePath();

// Opens the desktop's file browser on the folder holding `path` without waiting for it.
// The program is started from an argument vector, never through a shell.
void openFileBrowserWindowAtLocation(const std::string& path);

// The system's text for an error code: "<message> (code N)", or "[Unknown (error code=N)]".
// Never fails.
std::string getErrorStringForCode(int code);

// getErrorStringForCode of the calling thread's last system error (errno). Take it
// directly after the failing call.
std::string getLastErrorString();

// Memory the system can give the process without swapping: the kernel's MemAvailable
// estimate, lowered to the process's address-space and control-group limits when those are
// set. 0 when unknown.
uint64_t getAvailableMemoryBytes();

enum ProcessPriority
{
	BelowNormal = 0,
	Normal = 1
};

// Sets the scheduling priority of every thread of the process (threads started later inherit it
// from their creator). Other values change nothing. Throws "SetPriorityClass failed: ...".
void setProcessPriority(int priority);

// Throws "getEnvironmentVariable failed: ..." when the variable is unset or empty.
std::string getEnvironmentVariable(const std::string& name);

// Runs a command line through the system shell and returns its status; blocks until it ends.
// Only for command lines the program itself composes: outside text must never reach it.
int execute(const std::string& command);

} // namespace PlatformUtils

// Thread-safety set-up of the crypto library's legacy locking interface: a process-wide array of
// mutexes that the library's locking callback enters and leaves. init does nothing when already
// set up; neither is safe against concurrent calls of itself.
namespace CryptoLibraryLocks
{
void init();
void shutdown();
int getNumLocks(); // 0 while not set up
}
