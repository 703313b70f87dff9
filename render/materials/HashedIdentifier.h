#pragma once

#include <string>

// The identifier under which a material names a per-material VSL function or constant:
// the mangled name of text (NameMangling::mangledFunctionName), 33 characters, the same
// on every run. The stored shader code and the symbol renamer use the same rule.
std::string makeHashedIdentifier(const std::string& text);
