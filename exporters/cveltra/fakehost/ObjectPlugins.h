#pragma once

// Object plug-ins in the stand-in host: the interface an object plug-in implements, and the
// host's side of it (making a plug-in object, its description and enabling, its size, drawing
// it in a view, asking a generator for its virtual objects when a build makes caches), with the
// host's bounding boxes, editor visibility and the cloning of objects.

#include "exporters/cveltra/fakehost/DrawContext.h"
#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <memory>

namespace fakehost
{

// The object plug-in's info flag: a generator, whose virtual objects the host keeps as its cache.
constexpr int64_t OBJECT_INFO_GENERATOR = 4;

// An object's editor visibility (BaseObject::editorMode).
enum EditorMode : int32_t
{
	EDITOR_MODE_ON = 0,
	EDITOR_MODE_OFF = 1,
	EDITOR_MODE_DEFAULT = 2
};

// Copy flags: without the children; without the object bits.
constexpr int32_t COPYFLAGS_NO_HIERARCHY = 4;
constexpr int32_t COPYFLAGS_NO_BITS = 16;

// What an object plug-in implements, in the order of the host interface's slots. Every slot
// has the host's default behaviour. The document is the one holding the object.
class ObjectData
{
public:
	virtual ~ObjectData() = default;
	// A new object: true to keep it.
	virtual bool init(BaseObject& object);
	// The object's description; flags gets DESCFLAGS_LOADED when the plug-in gave one.
	virtual bool getDescription(BaseObject& object, Description& description, int64_t& flags);
	virtual bool getEnabling(BaseObject& object, int32_t id);
	// The object's size: its box's centre and half extents along its axes (default: none).
	virtual void getDimension(BaseObject& object, const Document& document, Vector& centre, Vector& radius);
	// Draws the object in a pass; false when drawing failed.
	virtual bool draw(BaseObject& object, int32_t pass, View& view, DrawHelp& help);
	// A generator's objects for a build with those flags; null: none.
	virtual std::shared_ptr<BaseObject> getVirtualObjects(BaseObject& object, const Document& document, int32_t build_flags);
};

// Accepts or refuses (as scripted) a registration of an object plug-in, with the function that
// allocates its data.
bool registerObjectPlugin(const Registration& registration, ObjectData* (*alloc)());
// A new object of a registered object plug-in, allocated and initialised; null when no such
// plug-in is registered or its initialisation refuses.
std::shared_ptr<BaseObject> makePluginObject(int32_t type, const std::string& name = std::string());

// The description the host shows for the object: the plug-in's, else the registered one.
bool describeObject(BaseObject& object, Description& description);
bool isObjectParameterEnabled(BaseObject& object, int32_t id);

// The host's bounding box of an object, along its axes: a plug-in object's dimension, else its
// deform cache's or cache's box, else the box of its points (none: zero centre and radius).
void boundingBox(const Document& document, const BaseObject& object, Vector& centre, Vector& radius);

// The host's drawing of an object in a pass: its plug-in draws, then the host's default drawing
// (counted in defaultDraws). False when the plug-in's drawing failed.
bool drawObject(BaseObject& object, int32_t pass, View& view, DrawHelp& help);

// A copy of the object (its data, points, polygons, tags, plug-in data, matrices and, unless
// COPYFLAGS_NO_HIERARCHY, its children; without COPYFLAGS_NO_BITS its bits) under new node
// markers; caches are not copied. Null when the host refuses (ObjectHostState::refuseClones).
std::shared_ptr<BaseObject> cloneObject(const BaseObject& object, int32_t copy_flags);

// A build's caches: every plug-in generator of the document's hierarchy is asked for its
// virtual objects, which become its cache (none: the cache is emptied). Done by the document's
// evaluation with caches, before its scene step.
void buildGeneratorCaches(Document& document, int32_t build_flags);

// What the host records and is scripted with for objects.
struct ObjectHostState
{
	int defaultDraws = 0;
	int clones = 0; // clones asked for
	bool refuseClones = false;
	// Every virtual-object request: the object and the build flags.
	std::vector<std::pair<const BaseObject*, int32_t>> virtualObjectRequests;

	void reset() { *this = ObjectHostState(); }
};
ObjectHostState& objectHost();

} // namespace fakehost
