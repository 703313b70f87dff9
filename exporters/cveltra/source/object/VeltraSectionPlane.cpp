/*
 * Registers an editor-only marker object, sets its default parameters, greys out the dependent
 * ones when its switch is off, and draws it as a square in the object pass. Drawing uses only the
 * object's global matrix and fixed constants, so the parameters do not change the picture.
 */
#include "exporters/cveltra/source/object/VeltraSectionPlane.h"

#include "exporters/cveltra/source/object/ObjectRegistration.h"

using namespace VeltraSectionPlaneParam;

fakehost::ObjectData* VeltraSectionPlane::alloc()
{
	return new VeltraSectionPlane();
}


bool VeltraSectionPlane::init(fakehost::BaseObject& object)
{
	object.data.setBool(ENABLED, true);
	object.data.setBool(FLAG, true);
	object.data.set(MODE, (int64_t)MODE_DEFAULT);
	return true;
}


bool VeltraSectionPlane::getDescription(fakehost::BaseObject& object, fakehost::Description& description, int64_t& flags)
{
	return loadObjectDescription(object, description, flags);
}


bool VeltraSectionPlane::getEnabling(fakehost::BaseObject& object, int32_t id)
{
	// The switch itself is not listed, since it must stay editable to be turned on again.
	if(id == GROUP || id == MODE || id == FLAG)
		return object.data.getBool(ENABLED);
	return true;
}


bool VeltraSectionPlane::draw(fakehost::BaseObject& object, int32_t pass, fakehost::View& view, fakehost::DrawHelp&)
{
	if(pass != fakehost::DRAWPASS_OBJECT)
		return true;
	// Set before drawing so that the corners below can be given in the object's local space.
	view.setMatrix(&object, object.globalMatrix);
	view.setTransparency(SECTION_PLANE_TRANSPARENCY);
	const double s = SECTION_PLANE_HALF_SIZE;
	const fakehost::Vector white{ 1, 1, 1 }, normal{ 0, 0, 1 };
	// The corners run round the outline; swapping two neighbours would make the square cross
	// itself. With a half size of 1000 it spans -1000 to 1000, a side of 2000.
	view.drawPolygon({ { -s, -s, 0 }, { -s, s, 0 }, { s, s, 0 }, { s, -s, 0 } }, { white, white, white, white }, { normal, normal, normal, normal });
	return true;
}


bool registerSectionPlaneObject()
{
	return registerObjectPlugin(VELTRA_SECTION_PLANE_ID, 10026, 0, "Oveltrasectionplane", "sectionplane.tif", VeltraSectionPlane::alloc);
}
