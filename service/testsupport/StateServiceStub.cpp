// A service program for the manager's tests, run by the service-control stand-in:
//   state_service_stub <state> <stop> [leaves_a_node]
// reports the given current state once started and keeps it until a stop control. <stop> says
// what a stop does: "stops" reports stopped and ends, "slowly" reports stop pending (wait hint
// 20 ms) and then, a moment later, stopped, "never" reports stop pending and stays there. With
// "leaves_a_node" it first starts a child that waits for ever and that nothing of the stub ends,
// as a render node that outlives its service.

#include "service/scm/ServiceControl.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

using namespace ServiceControl;

namespace
{

uint32_t reported_state = SERVICE_RUNNING;
std::string stop_mode = "stops";
std::mutex mutex;
bool stopped = false;
StatusHandle handle = nullptr;

void report(uint32_t state, uint32_t wait_hint)
{
	ServiceStatus status;
	status.current_state = state;
	status.wait_hint = wait_hint;
	status.controls_accepted = state == SERVICE_STOPPED || state == SERVICE_STOP_PENDING ? 0u : (uint32_t)SERVICE_ACCEPT_STOP;
	setServiceStatus(handle, status);
}

void handler(uint32_t control)
{
	std::lock_guard<std::mutex> lock(mutex);
	if(control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN)
		return;
	if(stop_mode == "stops")
	{
		report(SERVICE_STOPPED, 0);
		stopped = true;
	}
	else
		report(SERVICE_STOP_PENDING, 20);
	if(stop_mode == "slowly")
		std::thread([] {
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
			std::lock_guard<std::mutex> lock(mutex);
			report(SERVICE_STOPPED, 0);
			stopped = true;
		}).detach();
}

void serviceMain(uint32_t, char**)
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		handle = registerServiceCtrlHandler("VeltraNetworkClientService", handler);
		if(!handle)
			return;
		report(reported_state, 0);
	}
	while(true)
	{
		{
			std::lock_guard<std::mutex> lock(mutex);
			if(stopped)
				return;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
}

} // namespace

int main(int argc, char** argv)
{
	if(argc != 3 && !(argc == 4 && std::strcmp(argv[3], "leaves_a_node") == 0))
		return 2;
	if(argc == 4)
	{
		const pid_t child = ::fork();
		if(child < 0)
			return 3;
		if(child == 0)
			while(true)
				::pause();
	}
	reported_state = (uint32_t)std::atoi(argv[1]);
	stop_mode = argv[2];
	const ServiceTableEntry table[] = { { "VeltraNetworkClientService", serviceMain }, { nullptr, nullptr } };
	return startServiceCtrlDispatcher(table) ? 0 : 1;
}
