#pragma once

#include "core/Reference.h"

#include <ostream>
#include <string>
#include <vector>

namespace Veltra { class VeltraContext; }
class ArgumentParser;
class RenderQueue;

// What the caller of coreMain hands it: created with two empty strings and no context;
// coreMain fills all three. The caller releases the context after coreMain returns.
struct CoreEnvironment
{
	std::string baseDir; // program directory, UTF-8
	std::string appDataDir; // the user's application-data directory of the renderer, UTF-8
	Reference<Veltra::VeltraContext> context; // the in-process SDK context
};

// The entry shared by the console program and the GUI program's "--noninteractive" mode:
// finds the directories, makes the SDK context, opens "log.txt" (append) with a start banner,
// starts the process-wide libraries, parses args (UTF-8, program name first) and then renders
// the scene or render queue named on the command line item by item, runs a network render
// node, or runs one command. Returns the process exit status: 0 success, 1 failure, 128 + the
// signal number after SIGINT or SIGTERM (the current item stops, later ones are skipped).
// Nothing escapes it: every failure ends in a message on standard error and status 1 ("--test"
// ends the process itself).
int coreMain(CoreEnvironment& env, const std::vector<std::string>& args);

// Services of the libraries above the render drivers that the core entry calls; a program
// lends them before calling coreMain.
struct CoreEntryHooks
{
	// Puts a new in-process SDK context for env.baseDir and env.appDataDir into env.context
	// (releasing any previous one). Returns the SDK result code (0 success) and on failure
	// leaves the reason in error_out. Without it coreMain fails with code 1.
	int (*makeContext)(CoreEnvironment& env, std::string& error_out) = nullptr;

	// Renders the queue's current item (the command-line render run). Returns the item's
	// status (0 success); a Veltra::Exception fails the item. Without it a scene item fails.
	int (*renderItem)(CoreEnvironment& env, const ArgumentParser& options, RenderQueue& queue, std::ostream& log) = nullptr;

	// Runs the network render node ("-n s") with the "-h" master (may be empty) and the "-t"
	// thread count (0: the settings') until it ends or a stop signal arrives; returns the exit
	// status. Without it the node mode fails.
	int (*runNetworkNode)(CoreEnvironment& env, const std::string& master_host, int32_t num_threads, std::ostream& log) = nullptr;
};

void setCoreEntryHooks(const CoreEntryHooks& hooks);

// The console program marks the process as such before calling coreMain; the render driver's
// console-only output (the periodic progress summary) reads it.
void markConsoleProcess();
bool isConsoleProcess();
