#include "render/drivers/GlobalLibrary.h"

#include "core/Clock.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/GlobalData.h"
#include "core/Mutex.h"
#include "core/PlatformUtils.h"
#include "core/SobolDirectionNumbers.h"
#include "networking/Networking.h"
#include "opencl/OpenCL.h"
#include "opencl/OpenCLGPUScene.h"
#include "scene_io/models/MeshFileLoader.h"
#include "sorvel/BaseException.h"
#include "sorvel/VirtualMachine.h"

#include <ImfThreading.h>

#include <csignal>

namespace
{

int init_count = 0; // guarded by libraryInitMutex

// Socket start-up: the Networking instance, without which sockets refuse to connect, and
// SIGPIPE: a write to a socket or pipe whose reader has gone must come back as an error, not
// end the process.
bool sockets_started = false;
struct sigaction sigpipe_before_start;

void startSockets()
{
	if(sockets_started)
		return;
	struct sigaction ignore = {};
	ignore.sa_handler = SIG_IGN;
	sigemptyset(&ignore.sa_mask);
	sigaction(SIGPIPE, &ignore, &sigpipe_before_start);
	Networking::createInstance();
	sockets_started = true;
}

void stopSockets()
{
	if(!sockets_started)
		return;
	Networking::destroyInstance();
	sigaction(SIGPIPE, &sigpipe_before_start, nullptr);
	sockets_started = false;
}

// Start-up and teardown of the shading language's JIT (LLVM's fatal-error handler and the
// native target).
void initShaderJIT()
{
	Sorvel::VirtualMachine::init();
}

void shutdownShaderJIT()
{
	Sorvel::VirtualMachine::shutdown();
}

} // namespace

void globalLibraryInit(const std::string& base_dir)
{
	Lock lock(libraryInitMutex);
	if(init_count == 0)
	{
		// A failure leaves what already started in place; the next init skips it (each step
		// below does nothing when its part is up already).
		Clock::initialise();
		startSockets();
		CryptoLibraryLocks::init();
		// The DXT block compressor needs no table set-up here.
		try
		{
			initShaderJIT();
		}
		catch(Sorvel::BaseException& e)
		{
			throw Veltra::Exception(e.what());
		}
		SobolDirectionNumbers::loadGlobal(base_dir);
		installMeshFileLoader();
		installOpenCLGPUScene();
	}
	++init_count;
}

void globalLibraryShutdown()
{
	Lock lock(libraryInitMutex);
	if(init_count <= 0)
		return; // unmatched: stopping here keeps the next init a real start
	if(init_count == 1)
	{
		SobolDirectionNumbers::freeGlobal();
		try
		{
			shutdownShaderJIT();
			CryptoLibraryLocks::shutdown();
			shutdownGlobalOpenCL();
		}
		catch(Veltra::Exception& e)
		{
			conPrint("Warning: Exception thrown in globalLibraryShutdown(): " + e.what());
		}
		Imf::setGlobalThreadCount(0);
		stopSockets();
	}
	--init_count;
}

int globalLibraryInitCount()
{
	Lock lock(libraryInitMutex);
	return init_count;
}

std::string getProductNameAndVersion()
{
	return "Veltra Renderer v" + versionString;
}

std::string getBuildPlatformString()
{
	return buildPlatformText;
}

std::string getVersionDescription()
{
	return getProductNameAndVersion() + ", " + getBuildPlatformString();
}
