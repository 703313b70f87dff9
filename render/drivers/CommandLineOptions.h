#pragma once

#include "core/ArgumentParser.h"

#include <string>
#include <vector>

// The one option syntax of every program that takes a render command line (console, GUI,
// renderer interface object, network node).

// The option table: name -> types of the values that follow the name.
ArgumentParser::SyntaxMap commandLineOptionSyntax();

// Parses args (program name first) against the option table. Throws ArgumentParserExcep for a
// parse error, and "-n value must be one of 's', 'm', 'wm'." for another "-n" value.
ArgumentParser buildCommandLineOptionSyntax(const std::vector<std::string>& args);

// The usage text, every line ended by '\n'.
std::string usageText();

// Writes usageText() to standard output.
void printUsage();
