/*
 * Keeps the smoothings at or below the levels by moving the other value when one of them is
 * edited, and enables two settings only while their switches are on.
 */
#include "exporters/cveltra/source/tag/mysubdivision.h"

#include "exporters/cveltra/source/tag/TagRegistration.h"

bool SubdivisionTagData::init(fakehost::Tag& tag)
{
	tag.data.set(SUBDIVISION_LEVELS, (int64_t)3);
	tag.data.set(SUBDIVISION_SMOOTHINGS, (int64_t)3);
	tag.data.set(SUBDIVISION_CURVATURE_THRESHOLD, 0.1);
	tag.data.set(SUBDIVISION_DISPLACEMENT_ERROR, 0.0);
	return true;
}

bool SubdivisionTagData::getDescription(fakehost::Tag&, fakehost::Description& description, int64_t& flags)
{
	return loadTagDescription(SUBDIVISION_TAG_ID, description, flags);
}

bool SubdivisionTagData::setParameter(fakehost::Tag& tag, int32_t id, const fakehost::Value& value, int64_t&)
{
	const int64_t* v = std::get_if<int64_t>(&value);
	if(!v)
		return true;
	// With both at 3, setting levels to 2 pulls smoothings down to 2, while setting smoothings to
	// 5 raises levels to 5. The edited value itself is not stored here.
	if(id == SUBDIVISION_LEVELS && *v < tag.data.getInt(SUBDIVISION_SMOOTHINGS))
		tag.data.set(SUBDIVISION_SMOOTHINGS, *v);
	else if(id == SUBDIVISION_SMOOTHINGS && *v > tag.data.getInt(SUBDIVISION_LEVELS))
		tag.data.set(SUBDIVISION_LEVELS, *v);
	return true;
}

bool SubdivisionTagData::getEnabling(fakehost::Tag& tag, int32_t id)
{
	if(id == SUBDIVISION_PIXEL_THRESHOLD)
		return tag.data.getBool(SUBDIVISION_VIEW_DEPENDENT);
	// The names differ by one letter: SUBDIVISION_SMOOTHING is the switch, SUBDIVISION_SMOOTHINGS
	// the count.
	if(id == SUBDIVISION_SMOOTHINGS)
		return tag.data.getBool(SUBDIVISION_SMOOTHING);
	return true;
}

bool registerSubdivisionTag()
{
	return registerTagPlugin(SUBDIVISION_TAG_ID, 10016, "tSubdivision", "subdivtag.tif", SubdivisionTagData::alloc);
}
