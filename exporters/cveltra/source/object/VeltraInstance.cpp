/*
 * Draws, measures and clones the object that an instance's link resolves to. draw() passes the
 * instance itself to drawLinkedObject, which follows the link and recurses through nested
 * instances, caches and children until it reaches polygon objects, handled by drawPolygonObject.
 * Two thread-local lists, pushed and popped by Entered, record which instances are in progress so
 * that instances linking each other stop. linkedObject is the common lookup, and its null result
 * means no link could be resolved.
 */
#include "exporters/cveltra/source/object/VeltraInstance.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/object/ObjectRegistration.h"

#include <algorithm>
#include <array>
#include <vector>

using namespace VeltraInstanceParam;

namespace
{

// The instances whose linked object is being drawn, or whose size is being asked for, on this
// thread: two instances linking each other would otherwise follow each other for ever.
thread_local std::vector<const fakehost::BaseObject*> instances_drawn;
// Kept apart from instances_drawn because box display measures objects while instances are being
// drawn; with one shared list, getDimension would return size 0 for an instance that is merely
// being drawn.
thread_local std::vector<const fakehost::BaseObject*> instances_measured;

// Puts an object on a list for the length of a scope. The destructor also runs on an early return
// or exception, and since scopes nest, pop_back removes the entry this guard pushed. A copy would
// pop a second time, so keep it a plain local.
struct Entered
{
	Entered(std::vector<const fakehost::BaseObject*>& list_, const fakehost::BaseObject* o) : list(list_) { list.push_back(o); }
	~Entered() { list.pop_back(); }
	std::vector<const fakehost::BaseObject*>& list;
};

bool holds(const std::vector<const fakehost::BaseObject*>& list, const fakehost::BaseObject* o)
{
	return std::find(list.begin(), list.end(), o) != list.end();
}

// Transforms a point by the axes v1, v2, v3 and then the offset. With off (10, 0, 0), v1 (2, 0, 0)
// and p (3, 0, 0), x becomes 10 + 3 * 2 = 16.
fakehost::Vector place(const fakehost::Matrix& m, const fakehost::Vector& p)
{
	return { m.off.x + p.x * m.v1.x + p.y * m.v2.x + p.z * m.v3.x, m.off.y + p.x * m.v1.y + p.y * m.v2.y + p.z * m.v3.y,
		m.off.z + p.x * m.v1.z + p.y * m.v2.z + p.z * m.v3.z };
}

// Draws one polygon object without its children, which drawLinkedObject visits. A mode that is
// none of the three display values draws nothing.
void drawPolygonObject(fakehost::BaseObject& o, fakehost::View& view, fakehost::DrawHelp& help, const fakehost::Matrix& m, int32_t mode, int32_t pass)
{
	if(mode == DISPLAY_BOX)
	{
		// boundingBox takes the document by reference, so an empty one stands in when the view has
		// none.
		static const fakehost::Document no_document;
		fakehost::Vector c, r;
		fakehost::boundingBox(view.document ? *view.document : no_document, o, c, r);
		// Bits 0, 1 and 2 of the index choose the sign of x, y and z: corner 5 (binary 101) is at
		// +x, -y, +z. The edge loop below relies on this numbering, and skipping set bits gives
		// each of the 12 edges once.
		std::array<fakehost::Vector, 8> corners;
		for(int i = 0; i < 8; ++i)
			corners[(size_t)i] = place(m, { c.x + (i & 1 ? r.x : -r.x), c.y + (i & 2 ? r.y : -r.y), c.z + (i & 4 ? r.z : -r.z) });
		// Corners that differ in one bit share an edge.
		for(int i = 0; i < 8; ++i)
			for(int bit = 1; bit < 8; bit <<= 1)
				if(!(i & bit))
					view.drawLine(corners[(size_t)i], corners[(size_t)(i | bit)]);
	}
	else if(mode == DISPLAY_WIREFRAME)
	{
		// An index outside the point array falls back to a default vector at the matrix instead of
		// reading past the end.
		const auto point = [&](int32_t k) { return k >= 0 && (size_t)k < o.points.size() ? place(m, o.points[(size_t)k]) : place(m, {}); };
		for(const std::array<int32_t, 4>& p : o.polygons)
		{
			view.drawLine(point(p[0]), point(p[1]));
			view.drawLine(point(p[1]), point(p[2]));
			// A triangle repeats its third index as the fourth, so its 2-3 edge has no length and
			// is skipped; the 3-0 line then closes the outline.
			if(p[2] != p[3])
				view.drawLine(point(p[2]), point(p[3]));
			view.drawLine(point(p[3]), point(p[0]));
		}
	}
	else if(mode == DISPLAY_SHADED)
	{
		help.matrix = m;
		view.drawObject(help, &o, INSTANCE_DRAW_OBJECT_FLAGS, pass, nullptr, { 0.5, 0.5, 0.5 });
	}
}

} // namespace


// A missing entry, an entry of another type and a null document all give null, so callers need
// only one test.
fakehost::BaseObject* linkedObject(const fakehost::Document* document, const fakehost::BaseObject& instance)
{
	const fakehost::Value* value = instance.data.find(LINK);
	const fakehost::Link* link = value ? std::get_if<fakehost::Link>(value) : nullptr;
	return link && document ? fakehost::findObject(*document, *link) : nullptr;
}


fakehost::ObjectData* VeltraInstance::alloc()
{
	return new VeltraInstance();
}


bool VeltraInstance::init(fakehost::BaseObject& object)
{
	// Without one of the three display values here, drawPolygonObject would match no mode and draw
	// nothing.
	object.data.set(DISPLAY, (int64_t)DISPLAY_SHADED);
	return true;
}


bool VeltraInstance::getDescription(fakehost::BaseObject& object, fakehost::Description& description, int64_t& flags)
{
	return loadObjectDescription(object, description, flags);
}


void VeltraInstance::getDimension(fakehost::BaseObject& object, const fakehost::Document& document, fakehost::Vector& centre, fakehost::Vector& radius)
{
	// Cleared first so that the early return for a self-link or a cycle leaves size 0 and not the
	// caller's old values.
	centre = fakehost::Vector();
	radius = fakehost::Vector();
	fakehost::BaseObject* target = linkedObject(&document, object);
	if(!target)
	{
		radius = { 50, 50, 50 };
		return;
	}
	// This looks for the instance itself in the list, not its target: if A links B and B links A,
	// measuring A may come back to A through boundingBox, and that second request ends here.
	if(isSelfOrAncestor(&object, target) || holds(instances_measured, &object))
		return;
	Entered entered(instances_measured, &object);
	fakehost::boundingBox(document, *target, centre, radius);
}


bool VeltraInstance::draw(fakehost::BaseObject& object, int32_t pass, fakehost::View& view, fakehost::DrawHelp& help)
{
	if(pass != fakehost::DRAWPASS_OBJECT || !linkedObject(view.document, object) || (object.bits & fakehost::OBJECT_BIT_CONTROL) || !object.enabled)
		return true;
	// The global matrix is passed as final, so the instance's local matrix is not applied a second
	// time and its siblings are not drawn.
	drawLinkedObject(&object, view, help, object.globalMatrix, true, (int32_t)object.data.getInt(DISPLAY), fakehost::DRAWPASS_OBJECT, true);
	return true;
}


void VeltraInstance::drawLinkedObject(fakehost::BaseObject* first, fakehost::View& view, fakehost::DrawHelp& help, const fakehost::Matrix& matrix,
	bool final, int32_t display_mode, int32_t pass, bool visible)
{
	for(fakehost::BaseObject* o = first; o; o = o->next())
	{
		// A final matrix already includes the object's own placement. Otherwise matrix is the
		// parent's, and each sibling adds its own local matrix to it.
		const fakehost::Matrix m = final ? matrix : matrix * o->localMatrix;
		// The editor mode overrides the inherited visibility, and the result is handed down. A
		// hidden object is still walked, because a child set to ON must appear under a parent set
		// to OFF.
		bool shown = visible;
		if(o->editorMode == fakehost::EDITOR_MODE_ON)
			shown = true;
		else if(o->editorMode == fakehost::EDITOR_MODE_OFF)
			shown = false;

		if(o->type == VELTRA_INSTANCE_ID)
		{
			fakehost::BaseObject* target = linkedObject(view.document, *o);
			// The target is looked up, while the instance being followed is what gets pushed. With
			// A linking B and B linking A, A is on the list when B is reached, so B's link back is
			// not followed.
			if(shown && target && !isSelfOrAncestor(o, target) && !holds(instances_drawn, target))
			{
				Entered entered(instances_drawn, o);
				drawLinkedObject(target, view, help, m, true, (int32_t)o->data.getInt(DISPLAY), pass, true);
			}
		}
		else if(o->deformCache)
			drawLinkedObject(o->deformCache.get(), view, help, m, true, display_mode, pass, shown);
		else if(o->cache)
			drawLinkedObject(o->cache.get(), view, help, m, false, display_mode, pass, shown);
		else if(o->type == fakehost::OBJECT_POLYGON)
		{
			view.setPen(view.objectColor(o));
			if(shown && !(o->bits & fakehost::OBJECT_BIT_CONTROL))
				drawPolygonObject(*o, view, help, m, display_mode, pass);
		}

		if(o->down())
			drawLinkedObject(o->down(), view, help, m, false, display_mode, pass, shown);
		// With a final matrix only this one object is meant; going on would draw the linked
		// object's siblings as well, all at the same place.
		if(final)
			break;
	}
}


std::shared_ptr<fakehost::BaseObject> VeltraInstance::getVirtualObjects(fakehost::BaseObject& object, const fakehost::Document& document, int32_t build_flags)
{
	if((build_flags & fakehost::BUILDFLAGS_INTERNALRENDERER) || !(build_flags & fakehost::BUILDFLAGS_EXTERNALRENDERER) || !object.enabled)
		return nullptr;
	fakehost::BaseObject* target = linkedObject(&document, object);
	if(!target)
		return nullptr;
	std::shared_ptr<fakehost::BaseObject> copy = fakehost::cloneObject(*target, fakehost::COPYFLAGS_NO_BITS);
	// The clone carries the linked object's local matrix, which would shift it away from the
	// instance, so it is reset; a failed clone is passed on as null.
	if(copy)
		copy->localMatrix = fakehost::Matrix();
	return copy;
}


bool registerInstanceObject()
{
	// drawLinkedObject recognises nested instances by this same type id, so the two must stay
	// equal.
	return registerObjectPlugin(VELTRA_INSTANCE_ID, 10011, ((int64_t)1 << 29) + fakehost::OBJECT_INFO_GENERATOR, "Oveltrainstance", "instance.tif",
		VeltraInstance::alloc);
}
