/*
 * Builds the settings container for one parameter and hands it to the host description under the
 * given id and parent group. The simple helpers share one path: take the host's defaults for the
 * data type, add the name where there is one, write the settings particular to the control, then
 * add the element. The light-layer helper instead works on an element that already exists, reading
 * the document's render settings and the stored value before it replaces that element.
 */
#include "exporters/cveltra/source/DescriptionHelpers.h"

#include "exporters/cveltra/source/HostHelpers.h"

#include <memory>

using namespace fakehost;

namespace
{

// The data type given here must match the one passed to addElement, since the defaults are chosen
// by it.
Container named(int32_t data_type, const std::string& name)
{
	Container c = defaultDescriptionSettings(data_type);
	c.set(DESC_NAME, name);
	return c;
}

} // namespace

int32_t addGroupParam(Description& description, int32_t id, int32_t parent)
{
	description.addElement(id, DTYPE_GROUP, defaultDescriptionSettings(DTYPE_GROUP), parent);
	return id;
}

void addCycleParam(Description& description, int32_t id, const std::string& name, int32_t parent, const Container& choices)
{
	Container c = named(DTYPE_LONG, name);
	// The element gets its own copy of the choices, so the caller may change or drop its container
	// afterwards.
	c.set(DESC_CYCLE, std::make_shared<Container>(choices));
	description.addElement(id, DTYPE_LONG, c, parent);
}

void addColorParam(Description& description, int32_t id, const std::string& name, int32_t parent)
{
	Container c = named(DTYPE_COLOR, name);
	c.set(DESC_GUIOPEN, (int64_t)1);
	description.addElement(id, DTYPE_COLOR, c, parent);
}

void addVectorParam(Description& description, int32_t id, const std::string& name, int32_t parent)
{
	Container c = named(DTYPE_VECTOR, name);
	c.set(DESC_MIN, Vector{ 0, 0, 0 });
	c.set(DESC_MAX, Vector{ 5, 5, 5 });
	c.set(DESC_STEP, Vector{ 0.1, 0.1, 0.1 });
	c.set(DESC_UNIT, DESC_UNIT_REAL);
	description.addElement(id, DTYPE_VECTOR, c, parent);
}

void addRealParam(Description& description, int32_t id, const std::string& name, int32_t parent, double minimum, double maximum, double step)
{
	Container c = named(DTYPE_REAL, name);
	c.set(DESC_MIN, minimum);
	c.set(DESC_MAX, maximum);
	c.set(DESC_STEP, step);
	c.set(DESC_UNIT, DESC_UNIT_REAL);
	description.addElement(id, DTYPE_REAL, c, parent);
}

void addRealSliderParam(Description& description, int32_t id, const std::string& name, int32_t parent, double minimum, double maximum,
	double step, double slider_minimum, double slider_maximum, int64_t unit)
{
	Container c = named(DTYPE_REAL, name);
	c.set(DESC_MIN, minimum);
	c.set(DESC_MAX, maximum);
	c.set(DESC_STEP, step);
	c.set(DESC_UNIT, unit);
	c.set(DESC_CUSTOMGUI, CUSTOMGUI_REALSLIDER);
	// The slider's range is separate from the limits above and is passed on as given; limits of 0
	// to 100 can go with a slider from 1 to 10.
	c.set(DESC_MINSLIDER, slider_minimum);
	c.set(DESC_MAXSLIDER, slider_maximum);
	description.addElement(id, DTYPE_REAL, c, parent);
}

void addLinkParam(Description& description, int32_t id, const std::string& name, int32_t parent)
{
	Container c = named(DTYPE_LINK, name);
	c.set(DESC_CUSTOMGUI, CUSTOMGUI_TEXBOX);
	c.set(DESC_LINK_SHADER_SLOT, (int64_t)1);
	description.addElement(id, DTYPE_LINK, c, parent);
}

void addSeparatorParam(Description& description, int32_t parent)
{
	// Has no name, so it starts from the bare defaults; its control number is the separator data
	// type itself.
	Container c = defaultDescriptionSettings(DTYPE_SEPARATOR);
	c.set(DESC_CUSTOMGUI, (int64_t)DTYPE_SEPARATOR);
	c.set(DESC_SEPARATORLINE, (int64_t)1);
	description.addElement(0, DTYPE_SEPARATOR, c, parent);
}

void addBoolParam(Description& description, int32_t id, const std::string& name, int32_t parent)
{
	description.addElement(id, DTYPE_BOOL, named(DTYPE_BOOL, name), parent);
}

void addStringParam(Description& description, int32_t id, const std::string& name, int32_t parent, bool multi_line)
{
	Container c = named(DTYPE_STRING, name);
	// Without the flag the host's default control for strings is kept.
	if(multi_line)
		c.set(DESC_CUSTOMGUI, CUSTOMGUI_MULTISTRING);
	description.addElement(id, DTYPE_STRING, c, parent);
}

bool addLayerCycleParam(Description* description, Container* data, int32_t id, Document* document)
{
	if(!description || !data || !document)
		return false;
	// This pointer leads into the description, so the name is read from it before addElement
	// replaces the element.
	const Description::Element* old = description->find(id);
	if(!old)
		return true;
	const Container* rs = getRenderSettingsContainer(document);
	if(!rs)
		return true;

	// A parameter with no stored value counts as layer 0.
	int64_t value = data->getInt(id, 0);
	const int64_t count = rs->getInt(RS_LIGHT_LAYER_COUNT, 0);
	// Choice numbers start at 0 and labels at 1, so a stored 2 shows as "Layer 3: ...".
	Container choices;
	for(int32_t i = 0; i < count; ++i)
		choices.set(i, "Layer " + std::to_string(i + 1) + ": " + getLayerName(*rs, i));
	// With three layers, 0 to 2 are kept while 3, 5 and -1 become 0. With no layers the value is 0
	// and the choice is empty.
	if(value < 0 || value >= count)
		value = 0;
	// Written before the host is asked, so the corrected value stays even if the replacement is
	// refused.
	data->set(id, value);

	// Only the name is carried over; other settings of the old element go back to the type's
	// defaults.
	Container c = named(DTYPE_LONG, old->settings.getString(DESC_NAME));
	c.set(DESC_CYCLE, std::make_shared<Container>(choices));
	return description->addElement(id, DTYPE_LONG, c, LAYER_CYCLE_GROUP);
}
