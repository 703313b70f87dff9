/*
 * Turns the host's calls into messages for a MainThread and hands messages for the host back
 * through a queue that the host empties. setPaths has to come before initialise, and commands have
 * an effect only once initialise or initialiseWithScene has started a thread, as messages posted
 * earlier are dropped. Commands return without waiting for their effect; the statistics instead
 * read the render buffer directly, under its locks, and give 0 when there is none.
 */
#include "sdk_client/VeltraInterfaceImpl.h"

#include "sdk_client/DataManager.h"
#include "sdk_client/DataManagerDLLAPI.h"
#include "sdk_library/DriverMessageConverter.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverMessages.h"
#include "render/drivers/GlobalLibrary.h"
#include "render/drivers/LocalDriverServices.h"
#include "render/drivers/MainThread.h"
#include "render/drivers/NonNetworkDriverMessages.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/spectral/SharedDataCache.h"
#include "sdk/RenderSettingChecks.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "core/ArgumentParser.h"

namespace Veltra
{

// The render driver's view of the host's tone mapper.
class ToneMapperLink : public DriverToneMapper
{
public:
	explicit ToneMapperLink(ToneMapperDLLAPI* api_) : api(api_) {}

	void updateAsync() override { api->updateAsync(); }
	void updateAndWait() override { api->updateAndWait(); }

	ToneMapperDLLAPI* api; // kept alive by the interface's tone mapper reference
};


VeltraInterfaceImpl::VeltraInterfaceImpl()
:	sceneInitialised(false),
	versionDescription(getVersionDescription()),
	renderBuffer(nullptr)
{
	messageConverter.reset(new DriverMessageConverter(this));
}


VeltraInterfaceImpl::~VeltraInterfaceImpl()
{
	// Comes first because the threads were given raw pointers to the converter, the tone mapper
	// links and the render buffer.
	threadManager.killThreadsBlocking();
	messageConverter.reset();

	Lock lock(messageQueue.getMutex());
	InterfaceBase* message = nullptr;
	while(!messageQueue.unlockedEmpty())
	{
		messageQueue.unlockedDequeue(message);
		// The queue owns the messages the host did not fetch, so without this they would leak.
		destroyInterfaceObject(message);
	}

	sceneRoot = Reference<SceneNodeRoot>();
	// The links point to the tone mapper's api without owning it, so they go before the reference
	// that keeps it alive.
	toneMapperLinks.clear();
	toneMapper = Reference<ToneMapper>();
}


DriverToneMapper* VeltraInterfaceImpl::currentToneMapperLink()
{
	if(toneMapper.isNull() || toneMapper->api.isNull())
		return nullptr;
	// Links handed to earlier threads stay until destruction: those threads may still use them.
	if(toneMapperLinks.empty() || toneMapperLinks.back()->api != toneMapper->api.getPointer())
		toneMapperLinks.emplace_back(new ToneMapperLink(toneMapper->api.getPointer()));
	return toneMapperLinks.back().get();
}


int32_t VeltraInterfaceImpl::setPaths(const String& base_path, const String& app_data_path)
{
	// The paths can be set once; an empty base path does not count as set, so a later call may
	// still replace it.
	if(!basePath.empty())
		return SDKResult_PathsAlreadySet;
	basePath = base_path;
	appDataPath = app_data_path;
	return SDKResult_OK;
}


void VeltraInterfaceImpl::shutdown()
{
	// Waits until the threads have ended; messages already queued for the host can still be
	// fetched afterwards.
	threadManager.killThreadsBlocking();
}


int32_t VeltraInterfaceImpl::reservedQuery()
{
	return 1;
}


std::unique_ptr<ArgumentParser> VeltraInterfaceImpl::parseArgs(const Vector<String>& args)
{
	std::vector<std::string> words = { "veltra" };
	for(size_t i = 0; i < args.size(); ++i)
		words.push_back(args[i].str());
	try
	{
		return std::unique_ptr<ArgumentParser>(new ArgumentParser(buildCommandLineOptionSyntax(words)));
	}
	catch(ArgumentParserExcep& e)
	{
		lastError = "ArgumentParserExcep: " + e.what();
		return nullptr;
	}
}


int32_t VeltraInterfaceImpl::initialise(const Vector<String>& args)
{
	if(basePath.empty())
	{
		lastError = "Veltra not initialised.";
		return SDKResult_NotInitialised;
	}
	const std::unique_ptr<ArgumentParser> options = parseArgs(args);
	if(!options)
		return SDKResult_Failed;

	// This form passes no render buffer and sets none, so by itself it leaves the statistics at 0.
	threadManager.addThread(new MainThread(basePath.str(), appDataPath.str(), *options, nullptr, Reference<SharedDataCache>(),
		messageConverter.get(), currentToneMapperLink()));
	return SDKResult_OK;
}


// The statistics read the master buffer under its two locks: the driver changes the counts and
// timers under them after each pass.

MasterBuffer* VeltraInterfaceImpl::masterBuffer() const
{
	return renderBuffer ? renderBuffer->masterBuffer.get() : nullptr;
}

double VeltraInterfaceImpl::getSamplesPerPixel()
{
	if(!masterBuffer())
		return 0;
	MasterBuffer& mb = *masterBuffer();
	BufferLock lock(mb);
	// Converted before multiplying, so large sizes cannot overflow an integer. 80,000 samples over
	// 200 x 100 pixels give 4.
	const double pixels = (double)mb.imageWidth * (double)mb.imageHeight;
	// A front kept on show after a restart holds none of the restarted render's samples.
	return pixels == 0 || mb.frontBeforeRestart ? 0 : mb.frontSamples / pixels;
}


double VeltraInterfaceImpl::getRegionSamplesPerPixel()
{
	if(!masterBuffer())
		return 0;
	MasterBuffer& mb = *masterBuffer();
	BufferLock lock(mb);
	const double region_pixels = (double)mb.countRegionPixels();
	const double pixels = (double)mb.imageWidth * (double)mb.imageHeight;
	// A bucketed render's samples are scaled by the regions' share of the image. With 400,000
	// samples, 100,000 image pixels and 25,000 of them in regions, f is 0.25 and the result 4;
	// without buckets f is 1 and the result 16.
	const double f = mb.bucketed ? (pixels == 0 ? 0 : region_pixels / pixels) : 1.0;
	const double s = f * mb.regionSamples;
	// Region samples with no region pixel left (regions outside the image) give 0, not infinity.
	return (s == 0 || region_pixels == 0) ? 0 : s / region_pixels;
}


double VeltraInterfaceImpl::getRenderTimeElapsed()
{
	if(!masterBuffer())
		return 0;
	MasterBuffer& mb = *masterBuffer();
	BufferLock lock(mb);
	return mb.getRenderTimeElapsed();
}


uint64_t VeltraInterfaceImpl::getNumSamples()
{
	if(!masterBuffer())
		return 0;
	MasterBuffer& mb = *masterBuffer();
	BufferLock lock(mb);
	return mb.frontBeforeRestart ? 0 : (uint64_t)mb.frontSamples;
}


double VeltraInterfaceImpl::getSamplesPerSecond()
{
	if(!masterBuffer())
		return 0;
	MasterBuffer& mb = *masterBuffer();
	BufferLock lock(mb);
	return mb.getSamplesPerSecond();
}


int32_t VeltraInterfaceImpl::initialiseWithScene(const Reference<SceneNodeRoot>& root, RenderBuffer* render_buffer,
	const Vector<String>& args, const Reference<DataManager>& data_manager, const Reference<ToneMapper>& tone_mapper)
{
	// sceneInitialised is set only at the end, so after a failed call the host may correct its
	// input and try again.
	if(sceneInitialised)
	{
		lastError = "initialise with scene already called.";
		return SDKResult_SceneAlreadyGiven;
	}

	// Stored ahead of the checks, so both stay held even when the call fails;
	// currentToneMapperLink below needs toneMapper in place.
	toneMapper = tone_mapper;
	sceneRoot = root;

	if(sceneRoot.isNull() || !sceneRoot->isFinalised())
	{
		lastError = "Scene graph not finalised.";
		return SDKResult_SceneNotFinalised;
	}

	// The checks the console makes of a scene file's settings, for a scene a host built.
	if(const SceneNodeRenderSettings* settings = sceneRoot->getRenderSettingsPtr())
	{
		const std::string error = renderSettingsError(*settings);
		if(!error.empty())
		{
			lastError = error;
			return SDKResult_Failed;
		}
	}

	// Borrowed: the host must keep the buffer alive while threads run or statistics are asked for.
	renderBuffer = render_buffer;

	const std::unique_ptr<ArgumentParser> options = parseArgs(args);
	if(!options)
		return SDKResult_Failed;

	Reference<SharedDataCache> data_cache;
	if(data_manager.nonNull() && data_manager->api.nonNull())
		data_cache = data_manager->api->sharedDataCache;

	threadManager.addThread(new MainThread(basePath.str(), appDataPath.str(), *options, renderBuffer, data_cache,
		messageConverter.get(), currentToneMapperLink()));

	// Has to follow addThread, since a message posted with no thread running is lost. sceneRoot
	// keeps the scene alive behind the raw pointer.
	post(new BuildSceneMessage(sceneRoot.getPointer()));

	sceneInitialised = true;
	return SDKResult_OK;
}


void VeltraInterfaceImpl::post(ThreadMessage* msg)
{
	// Takes hold of the new message, so that one that is dropped is freed as well.
	const ThreadMessageRef ref(msg);
	threadManager.enqueueMessage(ref); // dropped when no thread runs
}


void VeltraInterfaceImpl::cancelBuildScene() { post(new CancelBuildSceneMessage()); }
void VeltraInterfaceImpl::startRendering() { post(new StartRenderingMessage()); }
void VeltraInterfaceImpl::pauseRendering() { post(new RenderControlMessage(RenderControlMessage::Pause)); }
void VeltraInterfaceImpl::resumeRendering() { post(new RenderControlMessage(RenderControlMessage::Resume)); }

void VeltraInterfaceImpl::stopRendering()
{
	// Sent first, so that a scene build still under way is given up as well as the rendering.
	post(new CancelBuildSceneMessage());
	post(new RenderControlMessage(RenderControlMessage::Stop));
}

void VeltraInterfaceImpl::updateScene() { post(new UpdateNodeMessage()); }

// The driver puts the render settings' super-sample factor in before passing it on.
void VeltraInterfaceImpl::setRealtime(bool realtime) { post(new SetRealtimeMessage(realtime, 1)); }

void VeltraInterfaceImpl::traceRayThroughPixel(float x, float y) { post(new TraceRayThroughPixelMessage(x, y)); }

void VeltraInterfaceImpl::traceRay(const double origin[3], const double direction[3])
{
	TraceRayMessage* msg = new TraceRayMessage();
	// Owns the message from the start; the fields are filled before enqueueing because another
	// thread may read them from then on.
	const ThreadMessageRef ref(msg);
	for(int i = 0; i < 3; ++i)
	{
		msg->origin[i] = origin[i];
		msg->direction[i] = direction[i];
	}
	threadManager.enqueueMessage(ref);
}

void VeltraInterfaceImpl::enableNetworkRendering() { post(new EnableNetworkRenderingMessage()); }
void VeltraInterfaceImpl::disableNetworkRendering() { post(new DisableNetworkRenderingMessage()); }
void VeltraInterfaceImpl::settingsChanged() { post(new SettingsFileChanged()); }


void VeltraInterfaceImpl::lockMessageQueue()
{
	// Held by the host around isMessageQueueEmpty and popMessage, so that the answer still holds
	// at the pop; the same thread must call unlockMessageQueue.
	messageQueue.getMutex().acquire();
}


int32_t VeltraInterfaceImpl::isMessageQueueEmpty()
{
	Lock lock(messageQueue.getMutex());
	return messageQueue.unlockedEmpty() ? 1 : 0;
}


InterfaceBase* VeltraInterfaceImpl::popMessage()
{
	// The lock is re-entrant: a host holding it, as it should, loses nothing by this.
	Lock lock(messageQueue.getMutex());
	if(messageQueue.unlockedEmpty())
		return nullptr;
	InterfaceBase* message = nullptr;
	messageQueue.unlockedDequeue(message);
	return message;
}


void VeltraInterfaceImpl::unlockMessageQueue()
{
	messageQueue.getMutex().release();
}


const String& VeltraInterfaceImpl::getLastErrorString()
{
	// Successful calls do not clear the text, and setPaths and setPriority fail without setting
	// it, so it tells something only after a failed initialise or initialiseWithScene.
	return lastError;
}


const String& VeltraInterfaceImpl::getVersionString()
{
	return versionDescription;
}


int32_t VeltraInterfaceImpl::setPriority(int32_t priority)
{
	// Values outside -3 to 0 are refused and nothing is posted; -2 is sent as 2.
	if(priority < -3 || priority > 0)
		return SDKResult_InvalidPriority;
	post(new SetPriorityMessage(-priority)); // 0 normal, 1 below normal, 2 lowest, 3 idle
	return SDKResult_OK;
}


void VeltraInterfaceImpl::invalidateResource(const String& path)
{
	post(new InvalidateResourceMessage(path.str()));
}


void VeltraInterfaceImpl::pushMessage(InterfaceBase* message)
{
	// The queue owns the message until popMessage hands it to the host or the destructor destroys
	// it.
	messageQueue.enqueue(message);
}

} // namespace Veltra
