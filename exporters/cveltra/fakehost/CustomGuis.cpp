/*
 * Keeps the registered custom GUIs by id and runs one through its life in a panel. Registration
 * puts a data object in a shared map, and showCustomGui looks it up, has it make a dialog, then
 * lays out, initialises, fills and sizes that dialog. The ShownCustomGui it returns hands the
 * dialog back to the same data object when destroyed.
 */
#include "exporters/cveltra/fakehost/CustomGuis.h"

#include <algorithm>
#include <map>

namespace fakehost
{

namespace
{

std::map<int32_t, CustomGuiData*>& customGuis()
{
	static std::map<int32_t, CustomGuiData*> guis;
	return guis;
}

} // namespace

bool CustomGuiDialog::message(int32_t, const Container&)
{
	++baseMessages;
	return true;
}

void CustomGuiDialog::addUserArea(int32_t id, int32_t flags, int32_t width, int32_t height)
{
	UserAreaElement e;
	e.id = id;
	e.flags = flags;
	e.width = width;
	e.height = height;
	userAreas.push_back(e);
}

bool CustomGuiDialog::attachUserArea(UserArea& area, int32_t id)
{
	auto it = std::find_if(userAreas.begin(), userAreas.end(), [id](const UserAreaElement& e) { return e.id == id; });
	if(it == userAreas.end())
		return false;
	it->area = &area;
	// The area is linked before its init runs and stays linked when init answers false.
	return area.init();
}

bool registerCustomGui(const Registration& registration, CustomGuiData* data)
{
	// Null data is turned away before the plug-in is registered, and a refused registration leaves
	// the map as it was.
	if(!data || !registerPlugin(registration))
		return false;
	customGuis()[registration.id] = data;
	return true;
}

CustomGuiData* findCustomGui(int32_t id)
{
	auto it = customGuis().find(id);
	// A map entry alone is not enough: the id must still be registered under the custom GUI kind.
	return it == customGuis().end() || !findRegistration(KIND_CUSTOM_GUI, id) ? nullptr : it->second;
}

int32_t findCustomGuiBySymbol(const std::string& symbol)
{
	// The map is ordered by id, so the lowest id wins when two GUIs answer the same symbol.
	for(const auto& [id, data] : customGuis())
		if(data && findRegistration(KIND_CUSTOM_GUI, id) && data->resourceSymbol() == symbol)
			return id;
	return 0;
}

ShownCustomGui::~ShownCustomGui() { data.free(gui); }

UserArea* ShownCustomGui::userArea(int32_t id) const
{
	for(const CustomGuiDialog::UserAreaElement& e : gui->userAreas)
		if(e.id == id)
			return e.area;
	return nullptr;
}

void ShownCustomGui::resize(int32_t id, int32_t width, int32_t height)
{
	if(UserArea* area = userArea(id))
	{
		area->setSize(width, height);
		area->redraw();
	}
}

std::unique_ptr<ShownCustomGui> showCustomGui(int32_t id, int32_t data_type, const Container& settings, const TriStateValue& value,
	int32_t panel_width, std::string& error)
{
	CustomGuiData* data = findCustomGui(id);
	if(!data)
	{
		error = "no custom GUI " + std::to_string(id) + " is registered";
		return nullptr;
	}
	const std::vector<int32_t> types = data->resourceDataTypes();
	if(std::find(types.begin(), types.end(), data_type) == types.end())
	{
		error = "custom GUI " + std::to_string(id) + " does not take data type " + std::to_string(data_type);
		return nullptr;
	}
	CustomGuiDialog* dialog = data->alloc(settings);
	if(!dialog)
	{
		error = "custom GUI " + std::to_string(id) + " made no dialog";
		return nullptr;
	}
	// From here the dialog has an owner, so the null return below also frees it through its data
	// object.
	auto shown = std::make_unique<ShownCustomGui>(*data, dialog);
	if(!dialog->createLayout())
		error = "the layout of custom GUI " + std::to_string(id) + " failed";
	else if(!dialog->initValues())
		error = "custom GUI " + std::to_string(id) + " refused its initial values";
	else if(!dialog->setData(value))
		error = "custom GUI " + std::to_string(id) + " refused the value";
	// The error text doubles as the failure flag, so callers must pass it in empty.
	if(!error.empty())
		return nullptr;
	for(const CustomGuiDialog::UserAreaElement& e : dialog->userAreas)
	{
		if(!e.area)
			continue;
		int32_t min_w = 0, min_h = 0;
		if(!e.area->getMinSize(min_w, min_h))
			min_w = min_h = 0;
		// The fill flag spans several bits (56 is 32 + 16 + 8), so the whole mask is compared; a
		// flag of 8 alone does not fill. With a panel of 300, an element width of 100 and a
		// minimum of 150, a filling area gets 300 and another gets 150.
		const int32_t w = (e.flags & LAYOUT_FILL_HORIZONTAL) == LAYOUT_FILL_HORIZONTAL ? std::max(panel_width, min_w) : std::max(e.width, min_w);
		shown->resize(e.id, w, std::max(e.height, min_h));
	}
	return shown;
}

} // namespace fakehost
