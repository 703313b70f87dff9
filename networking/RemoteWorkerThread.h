#pragma once

#include "networking/MySocket.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraVector.h"
#include "core/MessageableThread.h"
#include "core/ThreadMessage.h"

#include <string>


// The scene nodes of one remote node-updates message, in document order, each with the dirty
// flags its document gave it.
class RemoteNodeUpdatedMessage : public ThreadMessage
{
public:
	explicit RemoteNodeUpdatedMessage(const Veltra::Vector<Veltra::SceneNodeRef>& nodes_) : nodes(nodes_) {}

	const std::string debugName() const override { return "RemoteNodeUpdatedMessage"; }

	Veltra::Vector<Veltra::SceneNodeRef> nodes;
};

// A remote controller says that a resource file changed.
class RemoteResourceInvalidatedMessage : public ThreadMessage
{
public:
	explicit RemoteResourceInvalidatedMessage(const std::string& path_) : path(path_) {}

	const std::string debugName() const override { return "RemoteResourceInvalidatedMessage"; }

	std::string path;
};


// Reads the messages of one remote controller's connection and posts what they say, with its
// log lines, to the sink. It never writes to the connection.
class RemoteWorkerThread : public MessageableThread
{
public:
	// first_path is the second place relative file paths of the nodes resolve against (after the
	// directory of third_path, the scene being shown; empty when there is none); second_path is
	// kept but not used.
	RemoteWorkerThread(const MySocketRef& socket, ThreadMessageSink* sink, const std::string& first_path, const std::string& second_path,
		const std::string& third_path);

	void doRun() override;
	// Closes the connection, which ends a blocked read.
	void kill() override;

	// Reads one node-updates message (after its code) and posts its nodes. A document that cannot
	// be read loses its own nodes only.
	void readNodeUpdates();
	// Posts text and a line end as a LogMessage.
	void postLogMessage(const std::string& text);

private:
	MySocketRef socket;
	ThreadMessageSink* sink;
	std::string firstPath, secondPath, thirdPath;
};
