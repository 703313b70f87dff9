#pragma once

#include <string>
#include <vector>

// Destination of log lines and messages: the console, an in-memory list, or (elsewhere)
// the GUI's log panel, a driver or a host application.
class PrintOutput
{
public:
	virtual ~PrintOutput() {}

	// Prints s as one line; the implementation adds the line end.
	virtual void print(const std::string& s) = 0;
	// Prints s unchanged, without a line end.
	virtual void printStr(const std::string& s) = 0;
};

// Prints to standard output under printMutex.
class StandardPrintOutput : public PrintOutput
{
public:
	void print(const std::string& s) override;
	// Not flushed: a following print() completes and flushes the line.
	void printStr(const std::string& s) override;
};

// Prints to standard error under printMutex, each line flushed: for errors and warnings.
class StandardErrorPrintOutput : public PrintOutput
{
public:
	void print(const std::string& s) override;
	void printStr(const std::string& s) override;
};

// Collects one element per call of either operation, in call order, with no line ends
// added. Not thread-safe: one thread fills it, or its owner guards it.
class BufferedPrintOutput : public PrintOutput
{
public:
	void print(const std::string& s) override { lines.push_back(s); }
	void printStr(const std::string& s) override { lines.push_back(s); }

	std::vector<std::string> lines;
};
