#include "render/drivers/LocalDriverServices.h"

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


MessageableThreadRef IdleNetworkThreadFactory::makeDiscoveryPacketListener(int32_t, PrintOutput&)
{
	return new IdleNetworkThread();
}
