#include "render/drivers/LocalDriverServices.h"

#include "networking/DiscoveryPacketListener.h"
#include "networking/ListenerThread.h"
#include "scene_io/Settings.h"

namespace
{

// Takes messages until its kill message: the place of a network thread not built yet.
class IdleNetworkThread : public MessageableThread
{
public:
	void doRun() override
	{
		for(;;)
		{
			ThreadMessageRef msg;
			getMessageQueue().dequeue(msg);
			if(dynamic_cast<KillThreadMessage*>(msg.getPointer()))
				return;
		}
	}
};

} // namespace


MessageableThreadRef IdleNetworkThreadFactory::makeListenerThread(const MasterListenerArgs&)
{
	return new IdleNetworkThread();
}


MessageableThreadRef IdleNetworkThreadFactory::makeDiscoveryPacketListener(int32_t, const Settings&, PrintOutput&)
{
	return new IdleNetworkThread();
}


MessageableThreadRef NetworkMasterThreadFactory::makeListenerThread(const MasterListenerArgs& args)
{
	ListenerConfig c;
	c.port = args.port;
	c.listenAddress = args.listenAddress;
	c.networkSecret = args.networkSecret;
	c.maxConnections = args.maxConnections;
	c.scenePath = args.scenePath;
	c.sceneKey = args.sceneChecksum;
	c.sceneSequenceNumber = args.sceneRevision;
	c.masterBuffer = args.masterBuffer;
	c.renderSeed = args.seed;
	c.servedFiles = args.sceneFiles;
	c.waitForLastFrame = args.waitForSlaveFramesOnStop;
	c.masterRenders = args.masterRenders;
	c.reference = args.reference;
	c.printOutput = args.printOutput;
	c.messageSink = args.messageSink;
	return new ListenerThread(c);
}


MessageableThreadRef NetworkMasterThreadFactory::makeDiscoveryPacketListener(int32_t port, const Settings& settings, PrintOutput& print_output)
{
	return new DiscoveryPacketListener(port, print_output, DiscoveryConfig::fromSettings(settings));
}
