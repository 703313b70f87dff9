#include "core/ConPrint.h"

#include "core/GlobalData.h"
#include "core/Mutex.h"

#include <cstdio>
#include <cstdlib>

void conPrint(const std::string& s)
{
	Lock lock(printMutex);
	// One write per line keeps the line whole even for readers of a shared pipe.
	std::string line;
	line.reserve(s.size() + 1);
	line += s;
	line += '\n';
	std::fwrite(line.data(), 1, line.size(), stdout);
	std::fflush(stdout);
}

void conPrintStdErr(const std::string& s)
{
	std::string line;
	line.reserve(s.size() + 1);
	line += s;
	line += '\n';
	std::fwrite(line.data(), 1, line.size(), stderr);
	std::fflush(stderr);
}

void fatalError(const std::string& msg)
{
	{
		Lock lock(printMutex);
		const std::string line = "Fatal Error: " + msg + "\n";
		std::fwrite(line.data(), 1, line.size(), stderr);
		std::fflush(stderr);
	}
	std::exit(1);
}
