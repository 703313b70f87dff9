#include "networking/RemoteListenerThread.h"

#include "networking/RemoteWorkerThread.h"
#include "core/ConPrint.h"
#include "core/MyThread.h"


RemoteListenerThread::RemoteListenerThread(const std::string& first_path, const std::string& second_path, const std::string& third_path,
	ThreadMessageSink* sink_, int32_t port_, const std::string& listen_address, NetworkClock* clock_)
:	firstPath(first_path), secondPath(second_path), thirdPath(third_path), sink(sink_), port(port_), listenAddress(listen_address),
	clock(NetworkClock::orReal(clock_)), socket(new MySocket()), stop(false), listeningPort(0)
{}


RemoteListenerThread::~RemoteListenerThread()
{
	workers.killThreadsBlocking();
}


void RemoteListenerThread::kill()
{
	stop = true;
	socket->ungracefulShutdown();
}


void RemoteListenerThread::doRun()
{
	conPrint("RemoteListenerThread::doRun()");
	if(socket.isNull())
		return;

	NetworkTimer retry_timer(clock);
	for(;;)
	{
		try
		{
			socket->bindAndListen(port, listenAddress);
			break;
		}
		catch(MySocketExcep&)
		{
			// Without a line: the program runs on without remote control.
			if(stop)
				return;
			ThreadMessageRef msg;
			clock.waitForMessage(getMessageQueue(), BIND_RETRY_PERIOD_S, msg); // a kill cuts it short
			if(stop || dynamic_cast<KillThreadMessage*>(msg.getPointer()) || retry_timer.elapsed() > BIND_RETRY_LIMIT_S)
				return;
		}
	}
	if(stop) // killed while binding: the bind may have made a new handle after the kill closed the old one
	{
		socket->ungracefulShutdown();
		return;
	}
	listeningPort = socket->getLocalPort();

	try
	{
		while(!stop)
		{
			MySocketRef connection = socket->acceptConnection();
			conPrint("Remote slave connected from " + IPAddress::toStringWithPort(connection->getOtherEndIPAddress(), connection->getOtherEndPort()));
			try
			{
				workers.addThread(new RemoteWorkerThread(connection, sink, firstPath, secondPath, thirdPath));
			}
			catch(MyThreadExcep& e)
			{
				// This controller goes unserved; the others keep theirs.
				conPrint("Could not start a worker for the remote controller: " + std::string(e.what()));
				connection->ungracefulShutdown();
			}
		}
	}
	catch(MySocketExcep&)
	{
		// Stopped on purpose, or the listening socket failed: either way the workers end too.
	}
	workers.killThreadsBlocking();
}
