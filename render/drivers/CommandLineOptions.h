#pragma once

#include "core/ArgumentParser.h"

#include <string>
#include <vector>

// The one option syntax of every program that takes a render command line (console, GUI,
// renderer interface object, network node).

// The option table: name -> types of the values that follow the name.
ArgumentParser::SyntaxMap commandLineOptionSyntax();

// Parses args (program name first) against the option table. Throws ArgumentParserExcep for a
// parse error, "-n value must be one of 's', 'm', 'wm'." for another "-n" value, and
// "Unknown option '...'" for a word starting with '-' that is no option (never a scene path).
ArgumentParser buildCommandLineOptionSyntax(const std::vector<std::string>& args);

// "--help" or "-help" / "-v" or "--version" given.
bool helpRequested(const ArgumentParser& options);
bool versionRequested(const ArgumentParser& options);

// The image format that the extension of path's file name names ("PNG", "JPEG", "EXR", ...), or
// empty when the extension names none (or there is none).
std::string imageFormatOfPath(const std::string& path);

// The message for the first output option (-o, -vlio, -uexro, -texro, -channels, the output of
// --tonemap) whose path's extension names a format the option does not write, or no format at
// all; empty when none does. A path without an extension gets the option's own format.
std::string outputPathFormatError(const ArgumentParser& options);

// The usage text, every line ended by '\n'.
std::string usageText();

// Writes usageText() to standard output.
void printUsage();
