#include "networking/RemoteWorkerThread.h"

#include "networking/NetworkProtocol.h"
#include "networking/NodeUpdateDocument.h"
#include "scene_io/SceneParser.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"

#include <new>

using namespace NetworkProtocol;


RemoteWorkerThread::RemoteWorkerThread(const MySocketRef& socket_, ThreadMessageSink* sink_, const std::string& first_path,
	const std::string& second_path, const std::string& third_path)
:	socket(socket_), sink(sink_), firstPath(first_path), secondPath(second_path), thirdPath(third_path)
{}


void RemoteWorkerThread::kill()
{
	socket->ungracefulShutdown();
}


void RemoteWorkerThread::postLogMessage(const std::string& text)
{
	if(sink)
		sink->handleMessage(new LogMessage(text + "\n"));
}


void RemoteWorkerThread::doRun()
{
	conPrint("RemoteWorkerThread::doRun()");
	conPrint(socket->getOtherEndIPAddress().toString());
	try
	{
		for(;;)
		{
			const int32_t code = socket->readInt32();
			if(code == NODE_UPDATES)
				readNodeUpdates();
			else if(code == RESOURCE_INVALIDATED)
			{
				const std::string path = readResourceInvalidatedBody(*socket);
				if(sink)
					sink->handleMessage(new RemoteResourceInvalidatedMessage(path));
			}
			else if(code == DISCONNECT)
				postLogMessage("Received Disconnect message.");
			// Every other code, the no-op among them, has no payload to read.
		}
	}
	catch(Veltra::Exception& e)
	{
		postLogMessage("Connection failed: " + std::string(e.what()));
	}
	catch(std::bad_alloc&)
	{
		postLogMessage("Connection failed: out of memory.");
	}
	// Nothing is ever written back, and a controller that is still connected after a failure is
	// not waited for.
	socket->ungracefulShutdown();
}


void RemoteWorkerThread::readNodeUpdates()
{
	const uint64_t count = readRemoteUpdateCount(*socket);
	const ScenePathContext path_context{ thirdPath.empty() ? std::string() : FileUtils::getDirectory(thirdPath), firstPath };
	Veltra::Vector<Veltra::SceneNodeRef> nodes;
	for(uint64_t i = 0; i < count; ++i)
	{
		// A failure to read the connection ends the worker; one to read a document ends that document.
		const std::string document = readRemoteUpdateItem(*socket);
		try
		{
			SceneParser parser;
			readNodeUpdateDocument(document, parser, path_context, nodes);
		}
		catch(Veltra::Exception& e)
		{
			conPrint(e.what());
			postLogMessage(e.what());
		}
	}
	if(sink)
		sink->handleMessage(new RemoteNodeUpdatedMessage(nodes));
}
