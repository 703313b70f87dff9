#pragma once

#include "sorvel/FunctionSignature.h"
#include "sorvel/SourceBuffer.h"
#include <string>
#include <vector>

// Entry points for the command-line tools, chosen by text before the program is loaded.
namespace SorvelTools
{

// The signatures of the top-level, non-generic function definitions of the buffers that
// match one of the patterns: a bare name matches every definition of that name, a text with
// parentheses the one whose signature reads the same (spaces ignored); "*" matches every
// definition. Patterns that match nothing are appended to unmatched. Parses with the given
// literal and real settings and with structure checking on, as the virtual machine does;
// throws Sorvel::BaseException on a parse error.
std::vector<Sorvel::FunctionSignature> findEntryPoints(const std::vector<Sorvel::SourceBufferRef>& buffers, bool floating_point_literals_default_to_double,
	bool real_is_double, const std::vector<std::string>& patterns, std::vector<std::string>& unmatched);

} // namespace SorvelTools
