#include "render/drivers/Commands.h"

#include "core/ConPrint.h"

#include <cstdlib>

void runTests()
{
	conPrint("BUILD_TESTS is not enabled, tests cannot be run.");
	std::exit(1);
}
