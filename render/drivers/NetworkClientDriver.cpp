/*
 * Sits between a render node's threads and their owner: control messages go down from the incoming
 * queue, and the threads' messages go up through handleMessage to the outer sink. run blocks its
 * caller until a kill arrives and ends the threads before it returns, so the sink and queue must
 * stay alive until then.
 */
#include "render/drivers/NetworkClientDriver.h"

#include "render/drivers/CacheDirectories.h"
#include "render/drivers/ClientRenderThread.h"
#include "render/drivers/GlobalLibrary.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/spectral/SharedDataCache.h"
#include "networking/ClientDiscoveryPacketSender.h"
#include "networking/MasterDiscovery.h"
#include "scene_io/Settings.h"


NetworkClientDriver::NetworkClientDriver(const std::string& program_dir, const std::string& app_data_dir, const ArgumentParser& args_,
	ThreadSafeQueue<ThreadMessageRef>* incoming_queue, ThreadMessageSink* outer_sink, const Reference<SharedDataCache>& data_cache)
:	programDir(program_dir), appDataDir(app_data_dir), args(args_), dataCache(data_cache), incomingQueue(incoming_queue), outerSink(outer_sink)
{}


NetworkClientDriver::~NetworkClientDriver()
{
	// After a normal end run has already emptied the manager; this covers a run left by an
	// exception once threads were started.
	renderThreadManager.killThreadsBlocking();
}


void NetworkClientDriver::handleMessage(const ThreadMessageRef& msg)
{
	// With discovery on, more than one thread may post here, so the outer sink has to take
	// concurrent calls.
	outerSink->handleMessage(msg);
}


int NetworkClientDriver::run()
{
	outerSink->handleMessage(new LogMessage(getVersionDescription() + "\n"));

	Settings settings;
	try
	{
		settings = Settings::load(programDir, appDataDir);
	}
	catch(Veltra::Exception& e)
	{
		outerSink->handleMessage(new LogMessage("Error parsing settings: " + e.what() + "\n"));
		return 1;
	}

	// A directory that cannot be made shows up when the node first writes there.
	createCacheDirectories(settings.getCacheDirectory(appDataDir), nullptr);

	renderThreadManager.addThread(new ClientRenderThread(programDir, appDataDir, args, this, dataCache));
	// A master named on the command line is the only one: no discovery then.
	if(!args.isArgPresent("-h") && settings.do_master_search_broadcast)
		renderThreadManager.addThread(new ClientDiscoveryPacketSender(*this, DiscoveryConfig::fromSettings(settings)));

	for(;;)
	{
		ThreadMessageRef msg;
		incomingQueue->dequeue(msg);
		// The kill is not relayed: it ends the loop, and killThreadsBlocking below ends the
		// threads.
		if(dynamic_cast<const KillThreadMessage*>(msg.getPointer()))
			break;
		// Messages of other types are dropped here.
		if(dynamic_cast<const RenderControlMessage*>(msg.getPointer()))
			renderThreadManager.enqueueMessage(msg);
	}

	renderThreadManager.killThreadsBlocking();
	return 0;
}
