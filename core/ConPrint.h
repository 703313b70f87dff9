#pragma once

#include <string>

// Writes s and a line end to standard output and flushes, under printMutex, so lines from
// different threads never interleave.
void conPrint(const std::string& s);

// Writes s and a line end to standard error and flushes, without taking printMutex.
void conPrintStdErr(const std::string& s);

// Writes "Fatal Error: " + msg and a line end to standard error under printMutex, then
// ends the process with exit status 1.
[[noreturn]] void fatalError(const std::string& msg);
