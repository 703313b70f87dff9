/*
 * Sets up a context that reaches the renderer within the same process, and adapts the core's
 * start-up and shutdown to result codes. initInProcess only stores paths and function pointers;
 * the library itself starts when a host calls the init entry.
 */
#include "sdk/interface/VeltraContext.h"

#include "render/drivers/CoreMain.h"
#include "render/drivers/GlobalLibrary.h"

#include "core/Exception.h"

namespace Veltra
{

VeltraContext::VeltraContext()
:	dllHandle(nullptr),
	createInstanceFunc(nullptr),
	globalInitFunc(nullptr),
	globalShutdownFunc(nullptr)
{}

VeltraContext::~VeltraContext() {}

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
	// Only Veltra::Exception is turned into a code; an exception of an unrelated type passes
	// through to the caller.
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
	// Copied on success too, which replaces any old text with an empty string.
	error_out = error.str();
	return code;
}

} // namespace Veltra
