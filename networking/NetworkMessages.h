#pragma once

#include "core/ThreadMessage.h"

#include <cstdint>
#include <set>
#include <string>

// Reports of a network master's listener about its render nodes.

// A node connected (samplesPerSecond 0), or the master fetched a frame from it.
class ClientConnectedMessage : public ThreadMessage
{
public:
	ClientConnectedMessage(const std::string& address_, const std::string& description_, float samples_per_second)
	:	address(address_), description(description_), samplesPerSecond(samples_per_second) {}

	const std::string debugName() const override { return "ClientConnectedMessage"; }

	std::string address;
	std::string description; // as the node sent it, at most 4000 bytes
	float samplesPerSecond;  // at the node's last frame transfer
};

// A node went away.
class ClientDisconnectedMessage : public ThreadMessage
{
public:
	explicit ClientDisconnectedMessage(const std::string& address_) : address(address_) {}

	const std::string debugName() const override { return "ClientDisconnectedMessage"; }

	std::string address;
};

// A scene update for the network render nodes, as an <update> document.
class UpdateNodeXMLMsg : public ThreadMessage
{
public:
	UpdateNodeXMLMsg(const std::string& xml_, uint64_t scene_revision, const std::set<std::string>& files_)
	:	xml(xml_), sceneRevision(scene_revision), files(files_) {}

	const std::string debugName() const override { return "UpdateNodeXMLMsg"; }

	std::string xml;
	uint64_t sceneRevision;
	std::set<std::string> files; // files the update refers to
};
