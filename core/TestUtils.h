#pragma once

// Helpers shared by the unit tests (header-only; not used by the programs).

#include "core/Mutex.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace TestUtils
{

// Polls condition until it holds or bound_s seconds pass. The bound is long enough for a loaded
// machine: it only keeps a broken run from hanging, a wait ends early when all goes well.
inline bool waitUntil(const std::function<bool()>& condition, double bound_s = 30.0)
{
	const auto start = std::chrono::steady_clock::now();
	while(!condition())
	{
		if(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > bound_s)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

// A fresh private directory under /tmp, removed with everything in it when the object ends.
class TempDir
{
public:
	explicit TempDir(const std::string& prefix = "veltra_test")
	{
		std::string templ = "/tmp/" + prefix + "_XXXXXX";
		if(!mkdtemp(templ.data()))
			throw std::runtime_error("mkdtemp failed for " + templ);
		dir = templ;
	}
	~TempDir()
	{
		std::error_code ec;
		std::filesystem::remove_all(dir, ec);
	}
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	const std::string& path() const { return dir; }
	std::string file(const std::string& relative) const { return dir + "/" + relative; }

private:
	std::string dir;
};

// What messageOf gives when nothing was thrown.
inline const std::string no_exception = "<no exception>";

// The message of the exception of type E that f() throws, or no_exception. Exceptions of
// other types pass through and fail the test.
template <class E, class F>
std::string messageOf(F&& f)
{
	try
	{
		f();
	}
	catch(E& e)
	{
		return e.what();
	}
	return no_exception;
}

// Sets (or, with a null value, removes) an environment variable for one scope and restores
// the previous state.
class ScopedEnv
{
public:
	ScopedEnv(const char* name_, const char* value) : name(name_)
	{
		const char* old = std::getenv(name);
		had_old = old != nullptr;
		if(old)
			old_value = old;
		if(value)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	~ScopedEnv()
	{
		if(had_old)
			setenv(name, old_value.c_str(), 1);
		else
			unsetenv(name);
	}
	ScopedEnv(const ScopedEnv&) = delete;
	ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
	const char* name;
	bool had_old;
	std::string old_value;
};

// Blocks the threads that wait on it until it is opened; stays open.
class Gate
{
public:
	void open() { std::lock_guard<std::mutex> l(m); is_open = true; cv.notify_all(); }
	void wait() { std::unique_lock<std::mutex> l(m); cv.wait(l, [&] { return is_open; }); }

private:
	std::mutex m;
	std::condition_variable cv;
	bool is_open = false;
};

// s with every parenthesised run of upper-case hex digits, as dumps print node addresses
// ("(7F3A10)"), replaced by "(@)", so that dumps of two runs compare equal.
inline std::string maskAddresses(const std::string& s)
{
	std::string out;
	out.reserve(s.size());
	for(size_t i = 0; i < s.size(); ++i)
	{
		if(s[i] == '(')
		{
			size_t end = i + 1;
			while(end < s.size() && ((s[end] >= '0' && s[end] <= '9') || (s[end] >= 'A' && s[end] <= 'F')))
				++end;
			if(end > i + 1 && end < s.size() && s[end] == ')')
			{
				out += "(@)";
				i = end;
				continue;
			}
		}
		out += s[i];
	}
	return out;
}

// Whether another thread can take the mutex now (it lets go again at once): false while a
// thread other than that one holds it.
inline bool freeForOtherThread(Mutex& mutex)
{
	bool taken = false;
	std::thread t([&] {
		taken = mutex.tryAcquire();
		if(taken)
			mutex.release();
	});
	t.join();
	return taken;
}

// Whether a file of that name (compared through its canonical path) is mapped into this
// process: a shared library stays mapped until its last dlclose.
inline bool isMappedIntoProcess(const std::string& path)
{
	std::error_code ec;
	const std::string canonical = std::filesystem::canonical(path, ec).string();
	std::ifstream maps("/proc/self/maps");
	std::string line;
	while(std::getline(maps, line))
	{
		const size_t at = line.find('/');
		if(at != std::string::npos && (line.compare(at, std::string::npos, canonical) == 0 || line.compare(at, std::string::npos, path) == 0))
			return true;
	}
	return false;
}

} // namespace TestUtils
