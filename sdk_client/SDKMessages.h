/*
 * Pairs an abstract interface, which holds the accessors a reader calls, with a concrete class
 * that stores the values given by the sender; only AutofocusDoneMessage does without the pair. A
 * reader gets a MessageInterface, asks getType, and casts to the interface that belongs to the
 * code before it reads anything else. The kinds that carry just one text share the TextMessage
 * template. Accessors that return a reference point into the message, so the reader must keep its
 * Handle while it uses the result.
 */
#pragma once

#include "sdk/InterfaceBase.h"
#include "sdk/SDKMemory.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"

#include <cstdint>

namespace Veltra
{

// What the renderer tells a host: the messages a host pops from the renderer interface
// object's queue. Each lives on the SDK heap, has plain fields and SDK strings, and is read by
// its getType code; the host's last Handle destroys it. The operations are called by position:
// their order in each class is part of the interface.

enum MessageType : int32_t
{
	// The numbers are what a host compares getType with, so a new kind needs a new number and the
	// present ones must stay.
	MessageType_Log = 0,
	MessageType_Error = 1,
	// 2 and 3 belong to no message.
	MessageType_ClientConnected = 4,
	MessageType_ClientDisconnected = 5,
	MessageType_Status = 6,
	MessageType_Progress = 7,
	MessageType_TraceRayDone = 8,
	MessageType_SceneInfo = 9,
	MessageType_RealtimeError = 10,
	MessageType_UpdateDone = 11,
	MessageType_AssetsMissing = 12,
	MessageType_PassDone = 13,
	MessageType_AutofocusDone = 14
};

// StatusMessage codes.
enum RenderStatus : int32_t
{
	RenderStatus_LoadingScene = 0,
	RenderStatus_BuildCancelled = 1,
	RenderStatus_SceneBuilt = 2,
	RenderStatus_RenderingStarted = 3
};

// getType is declared here, ahead of what the derived interfaces add, so it can be called before
// the kind is known.
class MessageInterface : public InterfaceBase, public SDKHeapAllocated
{
public:
	virtual int32_t getType() const = 0;
};


// A message that carries one text.
class TextMessageInterface : public MessageInterface
{
public:
	virtual const String& getMessage() const = 0;
};

// Implements a text message on top of the interface passed in, which must declare getType and
// getMessage as virtual. TextMessage<LogMessageInterface, MessageType_Log>, for example, derives
// from LogMessageInterface and returns 0 as its type.
template <class Interface, int32_t TYPE>
class TextMessage : public Interface
{
public:
	explicit TextMessage(const String& message_) : message(message_) {}
	int32_t getType() const override { return TYPE; }
	const String& getMessage() const override { return message; }

	String message;
};

// Adds no operation: it gives log messages a type of their own, apart from the error kinds that
// share the same layout of calls.
class LogMessageInterface : public TextMessageInterface {};
class LogMessage : public TextMessage<LogMessageInterface, MessageType_Log>
{
public:
	using TextMessage::TextMessage;
};

class ErrorMessageInterface : public TextMessageInterface {};
class ErrorMessage : public TextMessage<ErrorMessageInterface, MessageType_Error>
{
public:
	using TextMessage::TextMessage;
};


class ClientConnectedMessageInterface : public MessageInterface
{
public:
	virtual const String& getAddress() const = 0;
	virtual const String& getDescription() const = 0;
	virtual float getSamplesPerSecond() const = 0;
};

class ClientConnectedMessage : public ClientConnectedMessageInterface
{
public:
	ClientConnectedMessage(const String& address_, const String& description_, float samples_per_second)
	:	address(address_), description(description_), samplesPerSecond(samples_per_second) {}
	int32_t getType() const override { return MessageType_ClientConnected; }
	const String& getAddress() const override { return address; }
	const String& getDescription() const override { return description; }
	float getSamplesPerSecond() const override { return samplesPerSecond; }

	String address;
	String description;
	float samplesPerSecond;
};


class ClientDisconnectedMessageInterface : public MessageInterface
{
public:
	virtual const String& getAddress() const = 0;
};

class ClientDisconnectedMessage : public ClientDisconnectedMessageInterface
{
public:
	explicit ClientDisconnectedMessage(const String& address_) : address(address_) {}
	int32_t getType() const override { return MessageType_ClientDisconnected; }
	const String& getAddress() const override { return address; }

	String address;
};


class StatusMessageInterface : public MessageInterface
{
public:
	// A plain int32_t and not the enum, so a reader should be ready for a value that RenderStatus
	// does not list.
	virtual int32_t getStatus() const = 0;
};

class StatusMessage : public StatusMessageInterface
{
public:
	explicit StatusMessage(int32_t status_) : status(status_) {}
	int32_t getType() const override { return MessageType_Status; }
	int32_t getStatus() const override { return status; }

	int32_t status; // a RenderStatus
};


// Has a getMessage but does not derive from TextMessageInterface, so a progress message must not
// be cast to that type.
class ProgressMessageInterface : public MessageInterface
{
public:
	virtual const String& getMessage() const = 0;
	virtual double getFraction() const = 0;
};

class ProgressMessage : public ProgressMessageInterface
{
public:
	ProgressMessage(const String& message_, double fraction_) : message(message_), fraction(fraction_) {}
	int32_t getType() const override { return MessageType_Progress; }
	const String& getMessage() const override { return message; }
	double getFraction() const override { return fraction; }

	String message;
	double fraction; // of the scene build done, 0 to 1
};


// Wraps the three coordinates in a struct because a C++ function cannot return an array by value.
struct HitPos
{
	double x[3];
};

class TraceRayDoneMessageInterface : public MessageInterface
{
public:
	virtual double getDistance() const = 0;
	virtual HitPos getHitPos() const = 0;
	virtual SceneNodeUID getHitId() const = 0;
	virtual SceneNodeUID getObjectUID() const = 0;
	virtual int32_t getTriangleIndex() const = 0;
	virtual int32_t getMaterialIndex() const = 0;
	// Returned by value, unlike getMessage, so the result does not depend on the message staying
	// alive. Changing it to a reference would change how the call is made, and with it the
	// interface.
	virtual String getDescription() const = 0;
};

class TraceRayDoneMessage : public TraceRayDoneMessageInterface
{
public:
	// Until the sender fills it in, both ids are -1 and all numbers are 0, so a distance of 0 does
	// not by itself tell of a hit.
	TraceRayDoneMessage() : distance(0), hitId(-1), objectUID(-1), triangleIndex(0), materialIndex(0) { hitPos[0] = hitPos[1] = hitPos[2] = 0; }
	int32_t getType() const override { return MessageType_TraceRayDone; }
	double getDistance() const override { return distance; }
	HitPos getHitPos() const override { return HitPos{ { hitPos[0], hitPos[1], hitPos[2] } }; }
	// The stored -1 becomes 4294967295 in the cast, so a reader sees "none" as that UID and not as
	// a negative number.
	SceneNodeUID getHitId() const override { return SceneNodeUID((uint32_t)hitId); }
	SceneNodeUID getObjectUID() const override { return SceneNodeUID((uint32_t)objectUID); }
	// Stored unsigned but reported signed: indices up to 2147483647 come through unchanged.
	int32_t getTriangleIndex() const override { return (int32_t)triangleIndex; }
	int32_t getMaterialIndex() const override { return (int32_t)materialIndex; }
	String getDescription() const override { return description; }

	double distance;
	double hitPos[3];
	int32_t hitId;     // UID of the material at the hit; -1 when none
	int32_t objectUID;
	uint32_t triangleIndex;
	uint32_t materialIndex;
	String description;
};


class SceneInfoMessageInterface : public MessageInterface
{
public:
	virtual uint64_t getNumDynamicObjects() const = 0;
	virtual uint64_t getNumEmittingObjects() const = 0;
	virtual uint64_t getMaxNumTexCoordSets() const = 0;
	virtual uint64_t getNumObjects() const = 0;
	virtual uint64_t getNumUniqueTriangles() const = 0;
	virtual uint64_t getNumInstancedTriangles() const = 0;
	virtual uint64_t getNumMaterials() const = 0;
	// Both reports are returned by value, as TraceRayDoneMessageInterface does with its
	// description.
	virtual String getMemoryReport() const = 0;
	virtual String getBuildReport() const = 0;
};

// The fields keep their stored order, which is not the accessors' order.
class SceneInfoMessage : public SceneInfoMessageInterface
{
public:
	// The initialisers follow the field order, which is the order C++ initialises them in; the two
	// reports are default constructed.
	SceneInfoMessage()
	:	numDynamicObjects(0), maxNumTexCoordSets(0), numObjects(0), numEmittingObjects(0), numUniqueTriangles(0),
		numInstancedTriangles(0), numMaterials(0) {}
	int32_t getType() const override { return MessageType_SceneInfo; }
	uint64_t getNumDynamicObjects() const override { return numDynamicObjects; }
	uint64_t getNumEmittingObjects() const override { return numEmittingObjects; }
	uint64_t getMaxNumTexCoordSets() const override { return maxNumTexCoordSets; }
	uint64_t getNumObjects() const override { return numObjects; }
	uint64_t getNumUniqueTriangles() const override { return numUniqueTriangles; }
	uint64_t getNumInstancedTriangles() const override { return numInstancedTriangles; }
	uint64_t getNumMaterials() const override { return numMaterials; }
	String getMemoryReport() const override { return memoryReport; }
	String getBuildReport() const override { return buildReport; }

	uint64_t numDynamicObjects;
	uint64_t maxNumTexCoordSets;
	uint64_t numObjects;
	// Fourth among the fields while its accessor is second, so neither list can be used to work
	// out positions in the other.
	uint64_t numEmittingObjects;
	uint64_t numUniqueTriangles;
	uint64_t numInstancedTriangles;
	uint64_t numMaterials;
	String memoryReport;
	String buildReport;
};


class RealtimeErrorMessageInterface : public TextMessageInterface {};
class RealtimeErrorMessage : public TextMessage<RealtimeErrorMessageInterface, MessageType_RealtimeError>
{
public:
	using TextMessage::TextMessage;
};


class UpdateDoneMessageInterface : public MessageInterface
{
public:
	virtual bool getApplied() const = 0;
	// The full 64 bits, whereas the accessor of the same name in PassDoneMessageInterface gives
	// only 32.
	virtual uint64_t getChangeCounter() const = 0;
};

class UpdateDoneMessage : public UpdateDoneMessageInterface
{
public:
	UpdateDoneMessage(bool applied_, uint64_t change_counter) : applied(applied_), changeCounter(change_counter) {}
	int32_t getType() const override { return MessageType_UpdateDone; }
	bool getApplied() const override { return applied; }
	uint64_t getChangeCounter() const override { return changeCounter; }

	bool applied;
	uint64_t changeCounter;
};


class AssetsMissingMessageInterface : public MessageInterface
{
public:
	// The list belongs to the message; a reader that needs it after releasing the Handle has to
	// copy it.
	virtual const Vector<String>& getMissingPaths() const = 0;
};

class AssetsMissingMessage : public AssetsMissingMessageInterface
{
public:
	explicit AssetsMissingMessage(const Vector<String>& missing_paths) : missingPaths(missing_paths) {}
	int32_t getType() const override { return MessageType_AssetsMissing; }
	const Vector<String>& getMissingPaths() const override { return missingPaths; }

	Vector<String> missingPaths;
};


class PassDoneMessageInterface : public MessageInterface
{
public:
	virtual int32_t getPassIndex() const = 0;
	// Wraps after 4294967295: a stored counter of 4294967297 reads as 1. Cut a 64-bit counter to
	// its low 32 bits before comparing it with this one.
	virtual uint32_t getChangeCounter() const = 0;
};

class PassDoneMessage : public PassDoneMessageInterface
{
public:
	PassDoneMessage(int32_t pass_index, uint64_t change_counter) : passIndex(pass_index), changeCounter(change_counter) {}
	int32_t getType() const override { return MessageType_PassDone; }
	int32_t getPassIndex() const override { return passIndex; }
	// The low 32 bits of the counter.
	uint32_t getChangeCounter() const override { return (uint32_t)changeCounter; }

	int32_t passIndex;
	uint64_t changeCounter; // the master buffer's scene change counter
};


// Has no separate interface: a host casts to this class itself, so its virtual operations are the
// ones bound by position. getFocusDistance comes after the inherited getType, and further
// operations belong behind it.
class AutofocusDoneMessage : public MessageInterface
{
public:
	explicit AutofocusDoneMessage(double focus_distance) : focusDistance(focus_distance) {}
	int32_t getType() const override { return MessageType_AutofocusDone; }
	virtual double getFocusDistance() const { return focusDistance; }

	double focusDistance; // metres
};

} // namespace Veltra
