// A stand-in for a program that is started by another: it records how it was started, for the
// tests of program starts. With LAUNCH_WAIT_FOR set it first waits (at most two minutes) until
// that file exists, so that a test can hold it running. It then writes the record into the
// directory $LAUNCH_RECORD_DIR, as "<name>.record" where name is the last component of its
// argv[0], replaced only once complete (see LaunchRecord.h for the form), and exits with 0.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
	const char* dir = std::getenv("LAUNCH_RECORD_DIR");
	if(!dir || argc < 1)
		return 2;
	if(const char* wait_for = std::getenv("LAUNCH_WAIT_FOR"))
	{
		struct stat st;
		for(int i = 0; i < 24000 && ::stat(wait_for, &st) != 0; ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}

	errno = 0;
	const int nice_value = ::getpriority(PRIO_PROCESS, 0);
	// Descriptors above the standard three, without the one that lists them.
	int open_descriptors = 0;
	if(DIR* fds = ::opendir("/proc/self/fd"))
	{
		while(const dirent* e = ::readdir(fds))
			if(e->d_name[0] != '.' && std::atoi(e->d_name) > 2 && std::atoi(e->d_name) != ::dirfd(fds))
				++open_descriptors;
		::closedir(fds);
	}

	char cwd[4096];
	if(!::getcwd(cwd, sizeof(cwd)))
		cwd[0] = 0;
	std::string text = "pid " + std::to_string(::getpid()) + "\nppid " + std::to_string(::getppid()) + "\nnice " +
		std::to_string(nice_value) + "\ndescriptors " + std::to_string(open_descriptors) + "\ncwd " + cwd + "\nargs " + std::to_string(argc) + "\n";
	for(int i = 0; i < argc; ++i)
		text += std::to_string(std::string(argv[i]).size()) + ":" + argv[i] + "\n";

	std::string name = argv[0];
	name = name.substr(name.find_last_of('/') + 1);
	const std::string path = std::string(dir) + "/" + name + ".record";
	const std::string temp = path + ".part" + std::to_string(::getpid());
	FILE* f = std::fopen(temp.c_str(), "wb");
	if(!f)
		return 3;
	const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
	if(std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0)
		return 3;
	return 0;
}
