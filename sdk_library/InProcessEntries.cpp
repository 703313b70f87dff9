#include "sdk_library/InProcessEntries.h"

#include "sdk_client/VeltraContext.h"
#include "render/drivers/CoreMain.h"
#include "render/drivers/GlobalLibrary.h"

#include "core/Exception.h"

namespace Veltra
{

// The in-process road: the context's entries are this library's own functions, so a program that
// links the renderer (the GUI, the console, tests) renders without loading the shared library.
int32_t VeltraContext::initInProcess(const String& base_path, const String& app_data_path, String& error_out)
{
	error_out = String();
	basePath = base_path;
	appDataPath = app_data_path;
	createInstanceFunc = createInstanceInProcess;
	globalInitFunc = globalLibraryInitInProcess;
	globalShutdownFunc = globalLibraryShutdownInProcess;
	return SDKResult_OK;
}

int32_t globalLibraryInitInProcess(const String& base_path, String& error_out)
{
	try
	{
		globalLibraryInit(base_path.str());
	}
	catch(Veltra::Exception& e)
	{
		error_out = String(e.what());
		return SDKResult_Failed;
	}
	return SDKResult_OK;
}

int32_t globalLibraryShutdownInProcess()
{
	globalLibraryShutdown();
	return SDKResult_OK;
}

int makeInProcessCoreContext(CoreEnvironment& env, std::string& error_out)
{
	env.context = new VeltraContext();
	String error;
	const int32_t code = env.context->initInProcess(String(env.baseDir), String(env.appDataDir), error);
	error_out = error.str();
	return code;
}

} // namespace Veltra
