#include "core/ConPrint.h"

#include "core/GlobalData.h"
#include "core/Mutex.h"

#include <cstdio>
#include <cstdlib>

namespace
{

// Writes s and a line end with one write, then flushes: one write per line keeps the line
// whole even for readers of a shared pipe.
void writeLine(std::FILE* stream, const std::string& s)
{
	std::string line;
	line.reserve(s.size() + 1);
	line += s;
	line += '\n';
	std::fwrite(line.data(), 1, line.size(), stream);
	std::fflush(stream);
}

} // namespace

void conPrint(const std::string& s)
{
	Lock lock(printMutex);
	writeLine(stdout, s);
}

void conPrintStdErr(const std::string& s)
{
	writeLine(stderr, s);
}

void fatalError(const std::string& msg)
{
	{
		Lock lock(printMutex);
		writeLine(stderr, "Fatal Error: " + msg);
	}
	std::exit(1);
}
