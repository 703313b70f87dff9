/*
 * Turns material symbol text into the mangled name shader code uses.
 */
#include "render/materials/HashedIdentifier.h"

#include "sorvel/NameMangling.h"

std::string makeHashedIdentifier(const std::string& text)
{
	return NameMangling::mangledFunctionName(text);
}
