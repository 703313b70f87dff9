// The scripted SDK library of ScriptedSDK.h. Its objects are classes of the interface objects'
// own names (this library's, kept local by its version script), with their layouts as far as a
// host reaches into them: the base, then the operations in the order of the library's classes
// (called by position), and the data manager's cache reference first among its fields. A host's
// casts to those classes thus find objects of their type.

#include "exporters/cveltra/source/testsupport/ScriptedSDK.h"

#include "sdk/InterfaceBase.h"
#include "sdk/SDKMemory.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"
#include "sdk_client/SDKMessages.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace
{

using Veltra::InterfaceBase;
using Veltra::String;

// Guards script and tone_mappings, which the exported controls and the objects' operations both
// use. live_objects and render_time are atomic and are read and written without it.
std::mutex script_mutex;
ScriptedSDKScript script;
std::vector<double> tone_mappings;
std::atomic<int64_t> live_objects{ 0 };
// The render clock of the render in progress (one at a time), in seconds.
std::atomic<double> render_time{ 0 };

// Gives a copy, so the caller works on one consistent script and holds no lock while it acts on
// it. A new script takes effect at the next call.
ScriptedSDKScript currentScript()
{
	std::lock_guard<std::mutex> lock(script_mutex);
	return script;
}

// Counts itself while it lives.
struct Counted
{
	Counted() { ++live_objects; }
	// An implicit copy would not pass through the counting constructor, yet its destructor would
	// still lower the count.
	Counted(const Counted&) = delete;
	~Counted() { --live_objects; }
};

// Message is the first base, so the object begins as the message class a host casts to; Counted
// has no virtual functions and adds nothing to the table of operations.
template <class Message>
struct CountedMessage : Message, Counted
{
	using Message::Message;
};

// What a host never calls here: present so that the later operations keep their places.
struct Unused
{
	// A user-written destructor makes the type non-trivial, so the caller passes a hidden address
	// for the result. With a trivial type the calling convention would differ from that of a
	// Reference.
	~Unused() {} // returned like a Reference
};

} // namespace

namespace Veltra
{

// The order of the virtual functions is the contract: adding, removing or moving one shifts every
// later operation to a wrong position. During a render, startRendering lets the clock run, and
// each lockMessageQueue, popMessage, unlockMessageQueue round is one poll.
class VeltraInterfaceImpl : public InterfaceBase, Counted
{
public:
	// The clock is shared with the tone mapper, so making a second interface object would set the
	// first one's render back to 0 as well.
	VeltraInterfaceImpl() { render_time = 0; }
	// Messages nobody popped still belong to the queue; left alone they would stay in the live
	// object count.
	~VeltraInterfaceImpl() override
	{
		for(InterfaceBase* m : queue)
			destroyInterfaceObject(m);
	}

	virtual int32_t setPaths(const String&, const String&) { return 0; }
	virtual void shutdown() {}
	virtual int32_t reservedQuery() { return 1; }
	virtual int32_t initialise(const Veltra::Vector<String>&) { return 1; }
	// With 0.5 seconds per poll and 4 samples per pixel per second, three polls give 1.5 s and so
	// 6 samples per pixel.
	virtual double getSamplesPerPixel() { return currentScript().samplesPerPixelPerSecond * render_time; }
	virtual double getRegionSamplesPerPixel() { return getSamplesPerPixel(); }
	virtual double getRenderTimeElapsed() { return render_time; }
	virtual uint64_t getNumSamples() { return 0; }
	virtual double getSamplesPerSecond() { return 1000; }
	virtual int32_t initialiseWithScene(const void*, const void*, const Veltra::Vector<String>&, const void*, const void*)
	{
		if(currentScript().failure != SCRIPTED_RENDERER_REFUSES)
			return 0;
		lastError = String("scripted refusal");
		return 1;
	}
	virtual void cancelBuildScene() {}
	// Neither the clock nor the poll count is reset here, so a start after a stop carries on from
	// the earlier values.
	virtual void startRendering()
	{
		rendering = true;
		push(new CountedMessage<Veltra::StatusMessage>(Veltra::RenderStatus_RenderingStarted));
	}
	virtual void pauseRendering() {}
	virtual void resumeRendering() {}
	virtual void stopRendering() { rendering = false; }
	virtual void updateScene() {}
	virtual void setRealtime(bool) {}
	virtual void traceRayThroughPixel(float, float) {}
	virtual void traceRay(const double*, const double*) {}
	virtual void enableNetworkRendering() {}
	virtual void disableNetworkRendering() {}
	virtual void settingsChanged() {}
	// A poll: the clock advances while rendering, and the scripted error comes at its poll.
	virtual void lockMessageQueue()
	{
		mutex.lock();
		if(!rendering)
			return;
		const ScriptedSDKScript s = currentScript();
		render_time = render_time + s.secondsPerPoll;
		// Polls are counted only under a failure that uses them, and the equality lets the error
		// come once: with errorAtPoll 3, polls 1 and 2 add nothing, poll 3 pushes it and poll 4
		// does not. The clock has already advanced, so at 1 second per poll the error comes at
		// render time 3. The count starts at 1, so an errorAtPoll of 0 never matches.
		if(s.failure == SCRIPTED_ERROR_WHILE_RENDERING && ++polls == s.errorAtPoll)
			push(new CountedMessage<Veltra::ErrorMessage>(String("scripted render failure")));
		if(s.failure == SCRIPTED_MESSAGES_WHILE_RENDERING && ++polls == s.errorAtPoll)
		{
			push(new CountedMessage<Veltra::LogMessage>(String("scripted log")));
			push(new CountedMessage<Veltra::UpdateDoneMessage>(true, (uint64_t)1));
			push(new CountedMessage<Veltra::RealtimeErrorMessage>(String("scripted realtime failure")));
			push(new CountedMessage<Veltra::ErrorMessage>(String("scripted render failure")));
		}
	}
	virtual int32_t isMessageQueueEmpty() { return queue.empty() ? 1 : 0; }
	// Takes no lock itself: the caller holds the queue through lockMessageQueue. A popped message
	// is the caller's to destroy, as the destructor sees only what is still queued.
	virtual InterfaceBase* popMessage()
	{
		if(queue.empty())
			return nullptr;
		InterfaceBase* m = queue.front();
		queue.pop_front();
		return m;
	}
	virtual void unlockMessageQueue() { mutex.unlock(); }
	virtual const String& getLastErrorString() { return lastError; }
	virtual const String& getVersionString() { return lastError; }
	virtual int32_t setPriority(int32_t) { return 0; }
	virtual void invalidateResource(const String&) {}

private:
	void push(InterfaceBase* m)
	{
		std::lock_guard<std::recursive_mutex> lock(mutex);
		queue.push_back(m);
	}

	// Recursive because lockMessageQueue pushes scripted messages while already holding it,
	// whereas startRendering pushes without it.
	std::recursive_mutex mutex;
	std::deque<InterfaceBase*> queue;
	String lastError;
	bool rendering = false;
	int32_t polls = 0;
};

// Stands for the render buffer: a host only holds and hands it on.
class RenderBuffer : public ThreadSafeRefCounted, Counted
{};

class RenderBufferDLLAPI : public InterfaceBase, Counted
{
public:
	virtual Reference<RenderBuffer> makeRenderBuffer(const void*, bool, String&)
	{
		return Reference<RenderBuffer>(new RenderBuffer());
	}
};

class ToneMapperDLLAPI : public InterfaceBase, Counted
{
public:
	virtual void initialise(const String&, const String&, const void*, const void*, const void*, String& error_out) { error_out = String(); }
	virtual void update(const void*, const void*, const void*, String& error_out)
	{
		// Assigned in both cases, so a success also clears an error left from an earlier call.
		error_out = currentScript().failure == SCRIPTED_TONE_MAPPER_REFUSES ? String("scripted tone mapping refused") : String();
	}
	virtual void setFloatBuffer(void*) {}
	virtual void setSourceRenderChannel(int32_t) {}
	virtual void setSoloLayer(int32_t) {}
	virtual void setUpsampleSubres(bool) {}
	virtual void setRealtime(bool) {}
	// A run is done at once: the next poll finds its image.
	virtual void updateAsync()
	{
		{
			std::lock_guard<std::mutex> lock(script_mutex);
			tone_mappings.push_back(render_time);
		}
		// Set after the time is recorded, so whoever sees the new image also finds its run in
		// tone_mappings.
		imageUpdated = true;
	}
	virtual bool isIdle() { return true; }
	virtual void updateAndWait() { updateAsync(); }
	virtual void cancel() {}
	// Reads and clears in one step: an image is reported once, and several runs between two polls
	// show as one update.
	virtual bool getAndClearImageUpdated() { return imageUpdated.exchange(false); }

private:
	std::atomic<bool> imageUpdated{ false };
};

class DataManagerDLLAPI : public InterfaceBase, Counted
{
public:
	virtual void initialise(const String&) {}

	void* sharedDataCache = nullptr; // where the library's cache reference is; none here
};

class TextureManagerDLLAPI : public InterfaceBase, Counted
{
public:
	virtual void setBaseDir(const String&) {}
	virtual Unused getTexture(const String&) { return Unused(); }
	virtual uint64_t getTotalTextureMemory() { return 0; }
	virtual void clearTextureCache() {}
	virtual void bindSharedDataCache(const void*) {}
};

// Saving writes no file and counts as done at once, so a host waiting for its saves goes straight
// on.
class ImageSaverDLLAPI : public InterfaceBase, Counted
{
public:
	virtual void initialise(const String&, const String&, const String&, void*, void*, void*, void*) {}
	virtual void setFloatBuffer(void*) {}
	virtual void saveVli(const String&, const String&) {}
	virtual void saveToneMappedEXR(const String&) {}
	virtual void saveUnToneMappedEXR(const String&) {}
	virtual void saveLayersAndChannelsEXR(const String&) {}
	virtual void savePNG(const String&) {}
	virtual void saveJPEG(const String&) {}
	virtual void saveTIFF(const String&) {}
	virtual bool allTasksDone() { return true; }
	virtual void reloadSettings() {}
	virtual const String& getErrorString() { return error; }
	virtual void clearErrorString() {}
	virtual void disableErrorMessages() {}
	virtual void enableErrorMessages() {}
	virtual void getMessages(Veltra::Vector<String>& messages_out) { messages_out.clear(); }

private:
	String error;
};

} // namespace Veltra

#define SCRIPTED_EXPORT extern "C" __attribute__((visibility("default")))

// The name must match exactly; any other gives a null object and the result 3. The caller owns the
// object made.
SCRIPTED_EXPORT int32_t veltraCreateInstance(const String& name, InterfaceBase** out)
{
	const std::string n = name.str();
	InterfaceBase* ob = nullptr;
	if(n == "VeltraInterface")
		ob = new Veltra::VeltraInterfaceImpl();
	else if(n == "RenderBufferDLLAPI")
		ob = new Veltra::RenderBufferDLLAPI();
	else if(n == "ToneMapperDLLAPI")
		ob = new Veltra::ToneMapperDLLAPI();
	else if(n == "DataManagerDLLAPI")
		ob = new Veltra::DataManagerDLLAPI();
	else if(n == "TextureManagerDLLAPI")
		ob = new Veltra::TextureManagerDLLAPI();
	else if(n == "ImageSaverDLLAPI")
		ob = new Veltra::ImageSaverDLLAPI();
	*out = ob;
	return ob ? 0 : 3;
}

SCRIPTED_EXPORT int32_t veltraGlobalLibraryInit(const String&, String&) { return 0; }

SCRIPTED_EXPORT int32_t veltraGlobalLibraryShutdown() { return 0; }

SCRIPTED_EXPORT void setMemAllocFunctions(const Veltra::MemAllocFunctions* functions)
{
	if(functions)
		Veltra::installMemAllocFunctions(*functions);
}

// Copies the script, so the caller's may go afterwards; it must not be null. The live object
// count, the render clock and a renderer's poll count stay as they are.
SCRIPTED_EXPORT void scriptedSDKSetScript(const ScriptedSDKScript* s)
{
	std::lock_guard<std::mutex> lock(script_mutex);
	script = *s;
	tone_mappings.clear();
}

SCRIPTED_EXPORT int64_t scriptedSDKLiveObjects() { return live_objects; }

// The result is the full number even when max is smaller: with 5 runs and max 3, three times are
// written and 5 is returned. A max of 0 only counts.
SCRIPTED_EXPORT int32_t scriptedSDKToneMappings(double* times_out, int32_t max)
{
	std::lock_guard<std::mutex> lock(script_mutex);
	for(int32_t i = 0; i < max && i < (int32_t)tone_mappings.size(); ++i)
		times_out[i] = tone_mappings[(size_t)i];
	return (int32_t)tone_mappings.size();
}
