/*
 * Writes messages to the console streams, holding printMutex around each direct write so that
 * texts from several threads do not mix.
 */
#include "core/PrintOutput.h"

#include "core/ConPrint.h"
#include "core/GlobalData.h"
#include "core/Mutex.h"

#include <cstdio>

void StandardPrintOutput::print(const std::string& s)
{
	conPrint(s);
}

void StandardPrintOutput::printStr(const std::string& s)
{
	Lock lock(printMutex);
	std::fwrite(s.data(), 1, s.size(), stdout);
}

void StandardErrorPrintOutput::print(const std::string& s)
{
	// Joined first, so the text and its line end go out under one lock.
	printStr(s + "\n");
}

void StandardErrorPrintOutput::printStr(const std::string& s)
{
	Lock lock(printMutex);
	std::fwrite(s.data(), 1, s.size(), stderr);
	std::fflush(stderr);
}
