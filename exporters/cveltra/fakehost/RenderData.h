#pragma once

// Video posts in the stand-in host: the interface a video post plug-in implements, and the
// host's side of it (adding an effect to render data, its description, setting its parameters,
// asking what is enabled, its messages); the host's render thread count; the parameters of
// light objects; the container and bits of a linked node; the host's debug output.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fakehost
{

// The node bit the host sets on materials in use while it collects them.
constexpr int64_t BIT_MATERIAL_IN_USE = 4;
// The host's message that collects the materials in use (sent without data).
constexpr int32_t MSG_COLLECT_MATERIALS = 1073741828;

// Light objects' colour (vector) and brightness (real) parameters, and the host's defaults.
constexpr int32_t LIGHT_COLOR = 90000;
constexpr int32_t LIGHT_BRIGHTNESS = 90001;

struct VideoPostCall; // VideoPostRender.h

// What a video post plug-in implements. Every slot has the host's default behaviour. The
// effect's document is passed along: links in its parameters resolve there.
class VideoPostData
{
public:
	virtual ~VideoPostData() = default;
	// A new effect: true to keep it.
	virtual bool init(Document& document, VideoPost& node);
	// A message to the effect; the default answers true.
	virtual bool message(Document& document, VideoPost& node, int32_t id, void* data);
	// The effect's description; flags gets DESCFLAGS_LOADED when the plug-in gave one.
	virtual bool getDescription(Document& document, VideoPost& node, Description& description, int64_t& flags);
	// Before the host stores a parameter's new value.
	virtual bool setParameter(Document& document, VideoPost& node, int32_t id, const Value& value, int64_t& flags);
	virtual bool getEnabling(Document& document, VideoPost& node, int32_t id);
	// The host's check whether one of its render-settings pages is shown with this renderer
	// (the page's number); the default answers true.
	virtual bool renderEngineCheck(VideoPost& node, int32_t page);
	// A renderer's callback during a render (VideoPostRender.h); the default does nothing and
	// answers 0.
	virtual int32_t execute(VideoPost& node, VideoPostCall* call);
};

// Appends an effect of that type to the render data: for a registered video post plug-in its
// object is allocated and initialised (null, nothing added, when the initialisation refuses); an
// effect of another type holds an empty container. The effect's address holds until the next
// effect is added or removed.
VideoPost* addVideoPost(Document& document, RenderData& render_data, int32_t type);
// The first effect of that type in the render data, or null.
VideoPost* findVideoPost(RenderData& render_data, int32_t type);
// Switches the effect off or on in the render settings (BIT_VIDEOPOST_DISABLED).
void setVideoPostEnabled(VideoPost& node, bool enabled);

// The host's parameter set from its interface: the plug-in is told, then the host stores the
// value. False when the plug-in refuses.
bool setVideoPostParameter(Document& document, VideoPost& node, int32_t id, const Value& value);
// The description the host shows: the plug-in's, else the one registered for it. The flags
// are the plug-in's answer.
bool describeVideoPost(Document& document, VideoPost& node, Description& description, int64_t& flags);
bool isVideoPostParameterEnabled(Document& document, VideoPost& node, int32_t id);
bool sendVideoPostMessage(Document& document, VideoPost& node, int32_t id, void* data);
bool videoPostRenderEngineCheck(VideoPost& node, int32_t page);

// The number of render threads the host would use: the scripted value when set above 0, else
// the machine's hardware threads (at least 1).
int32_t hostThreadCount();
void setHostThreadCount(int32_t count);

// An object's parameter through the host's parameter interface: the container's value, else
// the host's default for the type (lights: colour (1, 1, 1), brightness 1). False when there is
// neither.
bool getObjectParameter(const BaseObject& object, int32_t id, Value& value_out);

// The data container and the bits of the object or material a link names in the document, or
// null.
Container* linkedContainer(Document& document, const Link& link);
int64_t* linkedBits(Document& document, const Link& link);

// The host's debug output, and every text written there since the last clear.
void printDebug(const std::string& text);
std::vector<std::string>& debugOutput();

} // namespace fakehost
