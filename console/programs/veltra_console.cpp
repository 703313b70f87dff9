#include "console/SceneCheck.h"

#include "core/Exception.h"
#include "core/PrintOutput.h"

#include <new>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
	StandardPrintOutput out;
	StandardErrorPrintOutput err;
	try
	{
		return runConsole(std::vector<std::string>(argv, argv + argc), out, err);
	}
	catch(Veltra::Exception& e)
	{
		err.print("Error: " + e.what());
	}
	catch(std::bad_alloc&)
	{
		err.print("Error: out of memory.");
	}
	return 1;
}
