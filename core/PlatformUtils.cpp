/*
 * Answers questions about the machine and the process on Linux, using CPUID, system calls, /proc,
 * /sys and the environment, and performs a few process-wide actions. Failures mostly surface as
 * PlatformUtilsExcep, often with a text from getLastErrorString, which reads errno and so must run
 * before another call changes it. The folder functions build on each other: one finds the base
 * path, another creates the folder below it. The crypto lock code at the end stands apart: init
 * and shutdown manage one mutex array, which the installed callback locks by index.
 */
#include "core/PlatformUtils.h"

#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cpuid.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace PlatformUtils
{

void getCPUInfo(CPUInfo& out)
{
	// Cleared first, so that after a throw further down the fields not yet read are zero.
	std::memset(&out, 0, sizeof(out));

	unsigned int a, b, c, d;
	__cpuid_count(0, 0, a, b, c, d);
	const unsigned int highest_param = a;
	// The vendor text lies in the registers in the order b, d, c: "Genu", "ineI" and "ntel" make
	// "GenuineIntel".
	std::memcpy(out.vendor + 0, &b, 4);
	std::memcpy(out.vendor + 4, &d, 4);
	std::memcpy(out.vendor + 8, &c, 4);
	out.vendor[12] = 0;

	if(highest_param < 1)
		throw PlatformUtilsExcep("CPUID highest_param error.");

	__cpuid_count(1, 0, a, b, c, d);
	out.mmx = (d >> 23) & 1;
	out.sse1 = (d >> 25) & 1;
	out.sse2 = (d >> 26) & 1;
	out.sse3 = (c >> 0) & 1;
	out.sse4_1 = (c >> 19) & 1;
	out.sse4_2 = (c >> 20) & 1;
	out.stepping = (int32_t)(a & 0xF);
	out.model = (int32_t)((a >> 4) & 0xF);
	out.family = (int32_t)((a >> 8) & 0xF);
	// The shift by 12 puts the extended model straight into bits 4 to 7: a signature of 0x906EA
	// gives 0xE + 0x90 = 0x9E. This has to run before the next step, which changes out.family from
	// the base value tested here.
	if(out.family == 6 || out.family == 15)
		out.model += (int32_t)((a >> 12) & 0xF0);
	if(out.family == 15)
		out.family += (int32_t)((a >> 20) & 0xFF);

	// This leaf reports the highest extended leaf in a. The brand text needs 0x80000002 to
	// 0x80000004.
	__cpuid_count(0x80000000u, 0, a, b, c, d);
	if(a < 0x80000004u)
		throw PlatformUtilsExcep("CPUID highest_extended_param error.");

	for(unsigned int i = 0; i < 3; ++i)
	{
		unsigned int regs[4];
		// Each leaf holds 16 bytes of the brand text in a, b, c, d order, so three of them fill
		// bytes 0 to 47 and the terminator goes to 48.
		__cpuid_count(0x80000002u + i, 0, regs[0], regs[1], regs[2], regs[3]);
		std::memcpy(out.proc_brand + 16 * i, regs, 16);
	}
	out.proc_brand[48] = 0;
}

std::string getTempDirPath()
{
	const char* tmpdir = std::getenv("TMPDIR");
	std::string path = (tmpdir && tmpdir[0]) ? std::string(tmpdir) : std::string("/tmp");
	if(path.size() >= PATH_MAX)
		throw PlatformUtilsExcep("GetTempPath() failed.");
	// The size check keeps the root folder "/" from becoming an empty path.
	if(path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
		path.pop_back();
	return path;
}

std::string getPrivateTempDir(const std::string& name)
{
	const std::string path = getTempDirPath() + "/" + name;
	// An existing name is no error yet: the folder may remain from an earlier run, and the checks
	// below decide whether it can be used.
	if(::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
		throw PlatformUtilsExcep("Failed to create the temporary folder '" + path + "': " + getLastErrorString());

	// Checked through a descriptor of the folder itself, so that what is checked is what is kept.
	const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if(fd < 0)
	{
		// Saved at once, because lstat may overwrite errno.
		const int err = errno;
		struct stat st;
		// Tested before ENOTDIR, since Linux also answers ENOTDIR for a link when O_DIRECTORY and
		// O_NOFOLLOW are combined. In the other order a link would be reported as "not a
		// directory".
		if(::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
			throw PlatformUtilsExcep("Refusing to use the temporary folder '" + path + "': it is a symbolic link.");
		if(err == ENOTDIR)
			throw PlatformUtilsExcep("Refusing to use the temporary folder '" + path + "': it is not a directory.");
		throw PlatformUtilsExcep("Failed to open the temporary folder '" + path + "': " + getErrorStringForCode(err));
	}
	struct stat st;
	std::string error;
	// Failures are collected in error instead of thrown, so that fd is closed on every outcome.
	// fchmod is reached only for a folder of the effective user, and only when the mode, including
	// the set-id and sticky bits, is not exactly 0700.
	if(::fstat(fd, &st) != 0)
		error = "Failed to open the temporary folder '" + path + "': " + getLastErrorString();
	else if(st.st_uid != ::geteuid())
		error = "Refusing to use the temporary folder '" + path + "': it belongs to another user.";
	else if((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
		error = "Failed to make the temporary folder '" + path + "' private: " + getLastErrorString();
	::close(fd);
	if(!error.empty())
		throw PlatformUtilsExcep(error);
	return path;
}

std::string getCurrentDir()
{
	std::vector<char> buf(PATH_MAX);
	while(true)
	{
		if(::getcwd(buf.data(), buf.size()))
			return std::string(buf.data());
		// ERANGE means the buffer was too small, so it is doubled and tried again. Other errors
		// end the loop, as does a buffer that is already above 1 MiB.
		if(errno != ERANGE || buf.size() > (1u << 20))
			throw PlatformUtilsExcep("_wgetcwd() failed.");
		buf.resize(buf.size() * 2);
	}
}

std::string getAppDataBaseDirectory()
{
	// The per-user configuration directory of the XDG base-directory convention.
	std::string base;
	const char* xdg = std::getenv("XDG_CONFIG_HOME");
	if(xdg && xdg[0] == '/')
		base = xdg;
	else
	{
		std::string home;
		const char* home_env = std::getenv("HOME");
		if(home_env && home_env[0])
			home = home_env;
		else
		{
			// The entry lives in static storage that a later lookup may overwrite, so the path is
			// copied into home right away.
			const passwd* pw = ::getpwuid(::getuid());
			if(pw && pw->pw_dir && pw->pw_dir[0])
				home = pw->pw_dir;
		}
		if(home.empty())
			throw PlatformUtilsExcep("SHGetFolderPath() failed, Error code: " + StringUtils::toString((int32_t)ENOENT));
		base = home + "/.config";
	}
	return base;
}

std::string getAppDataDirectory(const std::string& app_name)
{
	const std::string base = getAppDataBaseDirectory();
	// File errors are rethrown as PlatformUtilsExcep, so callers have one type to catch. The base
	// lookup stays outside because it throws that type already.
	try
	{
		const std::string dir = FileUtils::join(base, app_name);
		if(!FileUtils::fileExists(dir))
			FileUtils::createDirsForPath(dir + "/");
		return dir;
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw PlatformUtilsExcep(e.what());
	}
}

std::string getExecutablePath()
{
	std::vector<char> buf(PATH_MAX);
	while(true)
	{
		const ssize_t len = ::readlink("/proc/self/exe", buf.data(), buf.size());
		if(len < 0)
			throw PlatformUtilsExcep("GetModuleFileName failed.");
		// readlink adds no terminator and does not report a cut result. A length equal to the
		// buffer size may therefore be truncated: with 4096 bytes, 4095 is accepted, while 4096
		// leads to another try with 8192.
		if((size_t)len < buf.size())
			return std::string(buf.data(), (size_t)len);
		if(buf.size() > (1u << 20))
			throw PlatformUtilsExcep("GetModuleFileName failed.");
		buf.resize(buf.size() * 2);
	}
}

void openFileBrowserWindowAtLocation(const std::string& path)
{
	std::string p = path;
	for(char& c : p)
		if(c == '\\')
			c = '/';
	std::string dir = FileUtils::getDirectory(p);
	if(dir.empty())
		dir = ".";

	// Started from an argument vector: the path is never seen by a shell.
	std::string program = "xdg-open";
	// The argument vector takes writable pointers, hence the local strings, which must outlive the
	// spawn call.
	char* argv[] = { program.data(), dir.data(), nullptr };
	pid_t pid = -1;
	const int res = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
	// posix_spawnp returns the error number rather than setting errno, so res itself goes into the
	// message.
	if(res != 0)
		throw PlatformUtilsExcep("openFileBrowserWindowAtLocation Failed: error code: " + StringUtils::toString((uint32_t)res));

	// Not waited for by the caller; reap it in the background so that it leaves no zombie.
	std::thread([pid]() { int status; while(::waitpid(pid, &status, 0) < 0 && errno == EINTR) {} }).detach();
}

std::string getErrorStringForCode(int code)
{
	// glibc answers unknown codes with "Unknown error N"; treat those as having no message.
	char buf[1024];
	buf[0] = 0;
	// The GNU form may return a constant text and leave buf untouched, so only msg is read.
	const char* msg = strerror_r(code, buf, sizeof(buf)); // GNU form
	const std::string text = StringUtils::stripTailWhitespace(msg ? msg : "");
	if(text.empty() || text.rfind("Unknown error", 0) == 0)
		return "[Unknown (error code=" + StringUtils::toString((int32_t)code) + ")]";
	return text + " (code " + StringUtils::toString((int32_t)code) + ")";
}

std::string getLastErrorString()
{
	return getErrorStringForCode(errno);
}

void setProcessPriority(int priority)
{
	int nice_value;
	if(priority == BelowNormal)
		nice_value = 10;
	else if(priority == Normal)
		nice_value = 0;
	else
		return;

	// Linux keeps a nice value per thread, so set it on every thread of the process; threads
	// started later inherit the value of the thread that starts them.
	DIR* dir = ::opendir("/proc/self/task");
	if(!dir)
		throw PlatformUtilsExcep("SetPriorityClass failed: " + getLastErrorString());
	// The ids are gathered first, so that the directory is closed before anything below can throw.
	std::vector<id_t> tids;
	while(const dirent* entry = ::readdir(dir))
		if(entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
			tids.push_back((id_t)std::strtoul(entry->d_name, nullptr, 10));
	::closedir(dir);

	for(const id_t tid : tids)
		if(::setpriority(PRIO_PROCESS, tid, nice_value) != 0 && errno != ESRCH) // ESRCH: the thread has ended
			throw PlatformUtilsExcep("SetPriorityClass failed: " + getLastErrorString());
}

std::string getEnvironmentVariable(const std::string& name)
{
	const char* value = std::getenv(name.c_str());
	// getenv sets no errno, so ENOENT is supplied for the message. An empty value counts as
	// missing.
	if(!value || !value[0])
		throw PlatformUtilsExcep("getEnvironmentVariable failed: " + getErrorStringForCode(ENOENT));
	return std::string(value);
}

namespace
{

// The first number in a small text file such as a control-group limit; 0 when absent or "max".
uint64_t readNumberFile(const char* path)
{
	FILE* f = std::fopen(path, "r");
	if(!f)
		return 0;
	unsigned long long value = 0;
	if(std::fscanf(f, "%llu", &value) != 1)
		value = 0;
	std::fclose(f);
	return (uint64_t)value;
}

} // namespace

uint64_t getAvailableMemoryBytes()
{
	uint64_t available = 0;
	if(FILE* f = std::fopen("/proc/meminfo", "r"))
	{
		char line[256];
		while(std::fgets(line, sizeof(line), f))
		{
			unsigned long long kb = 0;
			// The literal prefix lets only the MemAvailable line match. Its figure is in kB: 2048
			// becomes 2097152 bytes.
			if(std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
			{
				available = (uint64_t)kb * 1024;
				break;
			}
		}
		std::fclose(f);
	}
	// Fallback for when /proc/meminfo gave no figure: the free physical pages.
	if(available == 0)
	{
		const long pages = sysconf(_SC_AVPHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
		if(pages > 0 && page_size > 0)
			available = (uint64_t)pages * (uint64_t)page_size;
	}

	const uint64_t cgroup_limit = readNumberFile("/sys/fs/cgroup/memory.max");
	if(cgroup_limit > 0)
	{
		const uint64_t used = readNumberFile("/sys/fs/cgroup/memory.current");
		// Usage can exceed the limit, and the unsigned subtraction would then wrap to a huge
		// number.
		const uint64_t left = cgroup_limit > used ? cgroup_limit - used : 0;
		if(available == 0 || left < available)
			available = left;
	}

	struct rlimit limit;
	if(getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && (available == 0 || (uint64_t)limit.rlim_cur < available))
		available = (uint64_t)limit.rlim_cur;
	return available;
}

int execute(const std::string& command)
{
	const int status = std::system(command.c_str());
	if(status == -1)
		return -1;
	// system returns a packed wait status, from which the exit code must be extracted. An end by
	// signal maps to 128 plus its number, as shells do: 9 gives 137.
	if(WIFEXITED(status))
		return WEXITSTATUS(status);
	if(WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return status;
}

} // namespace PlatformUtils

//---------------------------------------------------------------------------------------
// Crypto library locks
//---------------------------------------------------------------------------------------

namespace CryptoLibraryLocks
{

namespace
{
int num_locks = 0;
// Doubles as the set-up flag: init returns early when it is set, shutdown when it is null.
pthread_mutex_t* locks = nullptr;

// Installed through the library's legacy interface. Libraries from OpenSSL 1.1 on lock
// internally and ignore the installation, so these may never be called.
[[maybe_unused]] void lockingCallback(int mode, int n, const char* /*file*/, int /*line*/)
{
	if(n < 0 || n >= num_locks)
		return;
	// Only the lock bit is looked at. Read and write requests are treated alike, so readers
	// exclude each other too.
	if(mode & 1) // CRYPTO_LOCK
		pthread_mutex_lock(&locks[n]);
	else
		pthread_mutex_unlock(&locks[n]);
}

[[maybe_unused]] unsigned long threadIdCallback()
{
	return (unsigned long)pthread_self();
}
}

void init()
{
	if(locks)
		return;
	const int n = CRYPTO_num_locks();
	// At least one element is requested, so that a count of 0 still yields a usable non-null flag.
	locks = (pthread_mutex_t*)std::malloc(sizeof(pthread_mutex_t) * (size_t)(n > 0 ? n : 1));
	if(!locks)
		return;
	for(int i = 0; i < n; ++i)
		pthread_mutex_init(&locks[i], nullptr);
	num_locks = n;
	// Installed last, because the library may call them from here on and they need the finished
	// mutexes and num_locks.
	CRYPTO_set_id_callback(threadIdCallback);
	CRYPTO_set_locking_callback(lockingCallback);
}

void shutdown()
{
	if(!locks)
		return;
	// Taken out before the mutexes are destroyed, so that the library no longer reaches them. No
	// thread may still hold one, as destroying a locked mutex is undefined.
	CRYPTO_set_locking_callback(nullptr);
	for(int i = 0; i < num_locks; ++i)
		pthread_mutex_destroy(&locks[i]);
	std::free(locks);
	locks = nullptr;
	num_locks = 0;
}

int getNumLocks()
{
	return num_locks;
}

} // namespace CryptoLibraryLocks
