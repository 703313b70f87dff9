/*
 * Connects objects to their plug-ins: registers allocators, creates and clones objects, and sends
 * description, enabling, bounding box and drawing calls to the plug-in or to a default.
 * Registration has to come first, since creating and cloning both look up the registry and the
 * allocator table. buildGeneratorCaches then fills the caches in two passes, plug-in generators
 * before plain instances, because an instance copies the caches of what it links. Counters, the
 * request log and the switch that refuses clones are shared through objectHost().
 */
#include "exporters/cveltra/fakehost/ObjectPlugins.h"

#include "exporters/cveltra/fakehost/Evaluation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <variant>

namespace fakehost
{

bool ObjectData::init(BaseObject&) { return true; }
bool ObjectData::getDescription(BaseObject&, Description&, int64_t&) { return true; }
bool ObjectData::getEnabling(BaseObject&, int32_t) { return true; }
void ObjectData::getDimension(BaseObject&, const Document&, Vector& centre, Vector& radius)
{
	centre = Vector();
	radius = Vector();
}
bool ObjectData::draw(BaseObject&, int32_t, View&, DrawHelp&) { return true; }
std::shared_ptr<BaseObject> ObjectData::getVirtualObjects(BaseObject&, const Document&, int32_t) { return nullptr; }

namespace
{

std::map<int32_t, ObjectData* (*)()>& allocators()
{
	static std::map<int32_t, ObjectData* (*)()> table;
	return table;
}

// Needs both a registration and a non-null allocator, else gives null. The caller takes ownership
// of the raw pointer.
ObjectData* allocate(int32_t type)
{
	const Registration* r = findRegistration(KIND_OBJECT, type);
	auto it = allocators().find(type);
	return r && it != allocators().end() && it->second ? it->second() : nullptr;
}

// Lists parents before their children, siblings by the loop and children by recursion. Caches are
// not entered.
void collect(BaseObject* first, std::vector<BaseObject*>& out)
{
	for(BaseObject* o = first; o; o = o->next())
	{
		out.push_back(o);
		collect(o->down(), out);
	}
}

} // namespace

ObjectHostState& objectHost()
{
	static ObjectHostState s;
	return s;
}

bool registerObjectPlugin(const Registration& registration, ObjectData* (*alloc)())
{
	// Goes first so that a refused registration leaves the allocator table as it was.
	if(!registerPlugin(registration))
		return false;
	allocators()[registration.id] = alloc;
	return true;
}

std::shared_ptr<BaseObject> makePluginObject(int32_t type, const std::string& name)
{
	std::shared_ptr<ObjectData> plugin(allocate(type));
	if(!plugin)
		return nullptr;
	// The registration cannot be null here, because allocate found it. Name, info and plug-in are
	// all set before init, which may look at them; if init refuses, the object is dropped.
	std::shared_ptr<BaseObject> o = makeObject(type, name.empty() ? findRegistration(KIND_OBJECT, type)->name : name);
	o->info = findRegistration(KIND_OBJECT, type)->info;
	o->plugin = plugin;
	if(!plugin->init(*o))
		return nullptr;
	return o;
}

bool describeObject(BaseObject& object, Description& description)
{
	int64_t flags = 0;
	if(object.plugin && !object.plugin->getDescription(object, description, flags))
		return false;
	// A plug-in that set DESCFLAGS_LOADED has filled the description itself. Otherwise the
	// registered one is loaded, and an object with no registration or no description name answers
	// false.
	if(flags & DESCFLAGS_LOADED)
		return true;
	const Registration* r = findRegistration(KIND_OBJECT, object.type);
	return r && !r->description.empty() && loadDescription(r->description, description);
}

bool isObjectParameterEnabled(BaseObject& object, int32_t id)
{
	return object.plugin ? object.plugin->getEnabling(object, id) : true;
}

// The first source present decides: plug-in, deform cache, cache, then the object's points. No
// matrix is applied and children are not counted. Points (0, 0, 0) and (10, 4, 2) give centre (5,
// 2, 1) and radius (5, 2, 1), half the extent; no points give zeros.
void boundingBox(const Document& document, const BaseObject& object, Vector& centre, Vector& radius)
{
	centre = Vector();
	radius = Vector();
	if(object.plugin)
	{
		object.plugin->getDimension(const_cast<BaseObject&>(object), document, centre, radius);
		return;
	}
	if(object.deformCache)
		return boundingBox(document, *object.deformCache, centre, radius);
	if(object.cache)
		return boundingBox(document, *object.cache, centre, radius);
	if(object.points.empty())
		return;
	Vector lo = object.points.front(), hi = lo;
	for(const Vector& p : object.points)
	{
		lo = { std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z) };
		hi = { std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z) };
	}
	centre = { (lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2 };
	radius = { (hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2 };
}

bool drawObject(BaseObject& object, int32_t pass, View& view, DrawHelp& help)
{
	const bool drawn = object.plugin ? object.plugin->draw(object, pass, view, help) : true;
	// Counts plug-in objects as well, whatever their draw answered.
	++objectHost().defaultDraws;
	return drawn;
}

std::shared_ptr<BaseObject> cloneObject(const BaseObject& object, int32_t copy_flags)
{
	// Counted before the refusal, so refused attempts show up too, and once more for each child
	// cloned below.
	++objectHost().clones;
	if(objectHost().refuseClones)
		return nullptr;
	std::shared_ptr<BaseObject> copy = makeObject(object.type, object.name);
	copy->data = object.data;
	copy->points = object.points;
	copy->polygons = object.polygons;
	copy->localMatrix = object.localMatrix;
	copy->globalMatrix = object.globalMatrix;
	copy->motion = object.motion;
	copy->bits = (copy_flags & COPYFLAGS_NO_BITS) ? 0 : object.bits;
	copy->info = object.info;
	copy->uniqueIndex = object.uniqueIndex;
	copy->enabled = object.enabled;
	copy->renderMode = object.renderMode;
	copy->editorMode = object.editorMode;
	copy->layer = object.layer;
	if(object.plugin)
	{
		// Plug-in objects keep their state in the container: the copy gets data of its own.
		copy->plugin.reset(allocate(object.type));
		if(!copy->plugin)
			return nullptr;
	}
	for(const std::shared_ptr<Tag>& tag : object.tags)
	{
		auto t = std::make_shared<Tag>(*tag);
		// The copied tag still points at the original object until this is set.
		t->object = copy.get();
		copy->tags.push_back(t);
	}
	if(!(copy_flags & COPYFLAGS_NO_HIERARCHY))
		for(BaseObject* child = object.down(); child; child = child->next())
		{
			// One child that cannot be cloned makes the whole clone fail. Caches are not copied
			// here; InstanceCacheBuilder adds them itself.
			std::shared_ptr<BaseObject> c = cloneObject(*child, copy_flags);
			if(!c)
				return nullptr;
			copy->addChild(c);
		}
	return copy;
}

namespace
{

bool isPlainInstance(const BaseObject& o)
{
	return o.type == OBJECT_INSTANCE && !o.data.getBool(INSTANCE_RENDER);
}

bool isSelfOrAncestor(const BaseObject* object, const BaseObject* candidate)
{
	// At the root of a cache there is no parent, so the walk goes on to the object that owns the
	// cache.
	for(const BaseObject* o = object; o; o = o->parent ? o->parent : o->cacheParent)
		if(o == candidate)
			return true;
	return false;
}

// Builds the caches of plain instances, each once per build: an instance met again while its
// own cache is under way (instances linking each other) is copied without one.
class InstanceCacheBuilder
{
public:
	explicit InstanceCacheBuilder(const Document& document_) : document(document_) {}

	// A plain instance's cache is a copy of the object it links, with that object's children and
	// caches, placed at the instance. None for an empty link, a link to the instance or one of
	// its ancestors, or one that leads back to an instance under way.
	void build(BaseObject& instance)
	{
		// Marked before any work, which ends cycles. If A links B and B links A, building A copies
		// B, which builds B, which copies A; the build of A asked for there returns at once, and
		// that inner A is copied with no cache.
		if(!done.insert(&instance).second)
			return;
		// Cleared before the checks below, so an instance that is now disabled or unlinked does
		// not keep its old cache.
		instance.cache.reset();
		const Value* value = instance.data.find(INSTANCE_LINK);
		const Link* link = value ? std::get_if<Link>(value) : nullptr;
		BaseObject* target = link ? findObject(document, *link) : nullptr;
		if(!target || isSelfOrAncestor(&instance, target) || !instance.enabled)
			return;
		std::shared_ptr<BaseObject> copy = copyWithCaches(*target, !insideCache(*target));
		if(!copy)
			return;
		// The copy sits at the instance's origin rather than where the original stands, and
		// without a motion of its own.
		copy->localMatrix = Matrix();
		copy->motion = nullptr;
		instance.setCache(copy);
	}

private:
	static bool insideCache(const BaseObject& object)
	{
		for(const BaseObject* o = &object; o; o = o->parent ? o->parent : o->cacheParent)
			if(o->cacheParent)
				return true;
		return false;
	}

	// A copy of the object with its children and caches. A plain instance of the document's
	// hierarchy gets its own cache first; those inside caches are copied as they stand.
	std::shared_ptr<BaseObject> copyWithCaches(BaseObject& original, bool in_hierarchy)
	{
		// Cloned without children, because the loop below adds them with their caches, which
		// cloneObject would leave out.
		std::shared_ptr<BaseObject> copy = cloneObject(original, COPYFLAGS_NO_HIERARCHY);
		if(!copy)
			return nullptr;
		// Has to run before original.cache is read, or the copy would get the cache of an earlier
		// build or none.
		if(in_hierarchy && isPlainInstance(original))
			build(original);
		if(original.cache)
			if(std::shared_ptr<BaseObject> cache = copyWithCaches(*original.cache, false))
				copy->setCache(cache);
		// A child that cannot be copied is left out and the rest are kept, unlike in cloneObject.
		for(BaseObject* child = original.down(); child; child = child->next())
			if(std::shared_ptr<BaseObject> c = copyWithCaches(*child, in_hierarchy))
				copy->addChild(c);
		return copy;
	}

	const Document& document;
	// Pointers serve only as identities, for the length of one buildGeneratorCaches call.
	std::set<const BaseObject*> done;
};

} // namespace

void buildGeneratorCaches(Document& document, int32_t build_flags)
{
	std::vector<BaseObject*> objects;
	collect(document.firstObject(), objects);
	for(BaseObject* o : objects)
	{
		if(!o->plugin || !(o->info & OBJECT_INFO_GENERATOR))
			continue;
		// Logged before the call, so a request that yields nothing is recorded too; a null result
		// then drops the object's previous cache.
		objectHost().virtualObjectRequests.emplace_back(o, build_flags);
		std::shared_ptr<BaseObject> made = o->plugin->getVirtualObjects(*o, document, build_flags);
		if(made)
			o->setCache(made);
		else
			o->cache.reset();
	}
	// A plain instance (its render-instance switch off) is a generator of the host's own.
	InstanceCacheBuilder instances(document);
	// Runs after the loop above so that a linked plug-in generator is copied with its new cache.
	// An instance already built through another's link is skipped by build.
	for(BaseObject* o : objects)
		if(isPlainInstance(*o))
			instances.build(*o);
}

} // namespace fakehost
