/*
 * Keeps a dialog's gadgets in one flat list, linked to each other by id, and drives the plug-in's
 * callbacks around it. Opening clears the gadgets, then runs createLayout, which can load a
 * resource file or build groups, and initValues, which can set the values. A simulated user action
 * stores the new value first and then reports it through userCommand. Dialogs that opened
 * successfully stand in a shared list, which the periodic messages and the lookup by plug-in id
 * walk.
 */
#include "exporters/cveltra/fakehost/AsyncDialog.h"

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace fakehost
{

namespace
{

// The list holds plain pointers in opening order and owns none of them; close takes a dialog out,
// and the destructor calls close so that no dead dialog stays listed.
std::vector<AsyncDialog*>& openList()
{
	static std::vector<AsyncDialog*> list;
	return list;
}

const std::map<std::string, GadgetKind>& kindNames()
{
	static const std::map<std::string, GadgetKind> names = { { "group", GADGET_GROUP }, { "radiogroup", GADGET_RADIO_GROUP },
		{ "radio", GADGET_RADIO }, { "float", GADGET_FLOAT }, { "popup", GADGET_POPUP }, { "entry", GADGET_ENTRY },
		{ "colour", GADGET_COLOUR }, { "checkbox", GADGET_CHECKBOX }, { "text", GADGET_TEXT },
		{ "integer", GADGET_INTEGER }, { "bitmapbutton", GADGET_BITMAP_BUTTON }, { "userarea", GADGET_USER_AREA } };
	return names;
}

bool isGroup(GadgetKind kind) { return kind == GADGET_GROUP || kind == GADGET_SCROLL_GROUP; }

} // namespace


AsyncDialog::~AsyncDialog()
{
	close();
}

bool AsyncDialog::message(int32_t, const Container&)
{
	return true;
}

// The first gadget with the id decides: if its kind differs the result is null, without searching
// on. Plain and scroll groups count as the same kind here, so asking for GADGET_GROUP also finds a
// scroll group.
Gadget* AsyncDialog::find(int32_t id, GadgetKind kind)
{
	for(Gadget& g : gadgets)
		if(g.id == id)
			return g.kind == kind || (isGroup(kind) && isGroup(g.kind)) ? &g : nullptr;
	return nullptr;
}

const Gadget* AsyncDialog::find(int32_t id, GadgetKind kind) const
{
	return const_cast<AsyncDialog*>(this)->find(id, kind);
}

const Gadget* AsyncDialog::gadget(int32_t id) const
{
	for(const Gadget& g : gadgets)
		if(g.id == id)
			return &g;
	return nullptr;
}

std::vector<int32_t> AsyncDialog::childrenOf(int32_t id) const
{
	const Gadget* g = gadget(id);
	return g ? g->children : std::vector<int32_t>();
}

std::vector<std::pair<int32_t, std::string>> AsyncDialog::entriesOf(int32_t id) const
{
	const Gadget* g = find(id, GADGET_POPUP);
	return g ? g->entries : std::vector<std::pair<int32_t, std::string>>();
}

// Appends the gadget under the innermost open group, or at the top level (parent 0) when none is
// open. The returned pointer goes into the vector, so it holds only until gadgets are next added
// or removed.
Gadget* AsyncDialog::add(int32_t id, GadgetKind kind, const std::string& label)
{
	// An id names one gadget: a gadget added again replaces the old one.
	if(gadget(id))
		removeBelow(id);
	// The descendants had to go first, because their ids are reachable only through the old
	// gadget's children. The loop after this also drops the id from its former parent, or it would
	// be listed there twice.
	gadgets.erase(std::remove_if(gadgets.begin(), gadgets.end(), [&](const Gadget& g) { return g.id == id; }), gadgets.end());
	for(Gadget& g : gadgets)
		g.children.erase(std::remove(g.children.begin(), g.children.end(), id), g.children.end());
	const int32_t parent = openGroups.empty() ? 0 : openGroups.back();
	Gadget g;
	g.id = id;
	g.kind = kind;
	g.parent = parent;
	g.label = label;
	gadgets.push_back(g);
	if(parent != 0)
		for(Gadget& p : gadgets)
			if(p.id == parent)
				p.children.push_back(id);
	return &gadgets.back();
}

// Removes all descendants of the gadget but keeps the gadget itself, with an empty child list.
void AsyncDialog::removeBelow(int32_t id)
{
	// A copy, since the recursion and the erasing below move elements of the vector that holds the
	// original list.
	const std::vector<int32_t> children = childrenOf(id);
	for(int32_t child : children)
	{
		removeBelow(child);
		gadgets.erase(std::remove_if(gadgets.begin(), gadgets.end(), [&](const Gadget& g) { return g.id == child; }), gadgets.end());
	}
	for(Gadget& g : gadgets)
		if(g.id == id)
			g.children.clear();
}

bool AsyncDialog::loadDialogResource(int32_t resource_id)
{
	std::ifstream in(pluginDirectory() + "/res/dialogs/" + std::to_string(resource_id) + ".res");
	if(!in)
		return false;
	// Everything is gathered here and swapped in at the end, so a malformed file leaves the
	// dialog's present gadgets untouched.
	std::vector<Gadget> loaded;
	std::string line;
	while(std::getline(in, line))
	{
		if(line.empty() || line[0] == '#')
			continue;
		std::istringstream fields(line);
		std::string kind;
		Gadget g;
		if(!(fields >> kind >> g.id >> g.parent))
			return false;
		const auto k = kindNames().find(kind);
		if(k == kindNames().end())
			return false;
		g.kind = k->second;
		// The label is the rest of the line, spaces included: "float 12 3 Edge width" gives id 12,
		// parent 3 and label "Edge width".
		std::getline(fields >> std::ws, g.label);
		if(g.kind == GADGET_ENTRY)
		{
			// A pop-up's entry: its ids are the pop-up's own, not gadgets of the dialog.
			const auto p = std::find_if(loaded.begin(), loaded.end(), [&](const Gadget& o) { return o.id == g.parent; });
			// An entry must follow its pop-up in the file. Other gadgets may name a parent that
			// comes later, as their parents are checked only after the last line is read.
			if(p == loaded.end() || p->kind != GADGET_POPUP)
				return false;
			p->entries.push_back({ g.id, g.label });
			continue;
		}
		loaded.push_back(g);
	}
	for(const Gadget& g : loaded)
		if(g.parent != 0)
		{
			const auto p = std::find_if(loaded.begin(), loaded.end(), [&](const Gadget& o) { return o.id == g.parent; });
			if(p == loaded.end())
				return false;
		}
	for(Gadget& p : loaded)
		for(const Gadget& g : loaded)
			if(g.parent == p.id)
				p.children.push_back(g.id);
	gadgets = loaded;
	openGroups.clear();
	return true;
}

bool AsyncDialog::setFloat(int32_t id, double value, double min, double max, double step, int32_t format, double min_slider, double max_slider)
{
	Gadget* g = find(id, GADGET_FLOAT);
	if(!g)
		return false;
	g->minValue = min;
	g->maxValue = max;
	g->step = step;
	g->format = format;
	g->minSlider = min_slider;
	g->maxSlider = max_slider;
	// std::clamp needs min to be no greater than max. The slider limits are stored but do not
	// restrict the value.
	g->value = std::clamp(value, min, max);
	g->set = true;
	return true;
}

bool AsyncDialog::setFloat(int32_t id, double value)
{
	Gadget* g = find(id, GADGET_FLOAT);
	if(!g)
		return false;
	// Until a range was given, both limits are 0 and clamping would turn every value into 0, so
	// the value is taken as it is.
	g->value = g->set ? std::clamp(value, g->minValue, g->maxValue) : value;
	return true;
}

bool AsyncDialog::getFloat(int32_t id, double& value_out) const
{
	const Gadget* g = find(id, GADGET_FLOAT);
	if(!g)
		return false;
	value_out = g->value;
	return true;
}

bool AsyncDialog::setInt32(int32_t id, int32_t value)
{
	// Looked up without a kind because four kinds share this setter. A check box stores any
	// non-zero value as 1; the others store the number unchecked against their choices or range.
	const Gadget* any = gadget(id);
	if(!any || (any->kind != GADGET_RADIO_GROUP && any->kind != GADGET_POPUP && any->kind != GADGET_CHECKBOX && any->kind != GADGET_INTEGER))
		return false;
	Gadget* g = const_cast<Gadget*>(any);
	g->choice = any->kind == GADGET_CHECKBOX ? (value != 0) : value;
	g->set = true;
	return true;
}

bool AsyncDialog::getInt32(int32_t id, int32_t& value_out) const
{
	const Gadget* g = gadget(id);
	if(!g || (g->kind != GADGET_RADIO_GROUP && g->kind != GADGET_POPUP && g->kind != GADGET_CHECKBOX && g->kind != GADGET_INTEGER))
		return false;
	value_out = (int32_t)g->choice;
	return true;
}

bool AsyncDialog::setBool(int32_t id, bool value)
{
	Gadget* g = find(id, GADGET_CHECKBOX);
	if(!g)
		return false;
	g->choice = value ? 1 : 0;
	g->set = true;
	return true;
}

bool AsyncDialog::getBool(int32_t id, bool& value_out) const
{
	const Gadget* g = find(id, GADGET_CHECKBOX);
	if(!g)
		return false;
	value_out = g->choice != 0;
	return true;
}

bool AsyncDialog::setInt32(int32_t id, int32_t value, int32_t min, int32_t max, int32_t step)
{
	Gadget* g = find(id, GADGET_INTEGER);
	if(!g)
		return false;
	g->minValue = min;
	g->maxValue = max;
	g->step = step;
	g->choice = value;
	g->set = true;
	return true;
}

bool AsyncDialog::enable(int32_t id, bool enabled)
{
	Gadget* g = const_cast<Gadget*>(gadget(id));
	if(!g)
		return false;
	g->enabled = enabled;
	return true;
}

bool AsyncDialog::setButtonImage(int32_t id, const std::string& path)
{
	Gadget* g = find(id, GADGET_BITMAP_BUTTON);
	// Opening the file only proves that it can be read; its contents are not examined.
	if(!g || !std::ifstream(path))
		return false;
	g->image = path;
	return true;
}

bool AsyncDialog::setColorField(int32_t id, const Vector& colour, double brightness, double max_brightness)
{
	Gadget* g = find(id, GADGET_COLOUR);
	if(!g)
		return false;
	g->colour = colour;
	g->maxBrightness = max_brightness;
	g->brightness = std::clamp(brightness, 0.0, max_brightness);
	g->set = true;
	return true;
}

bool AsyncDialog::getColorField(int32_t id, Vector& colour_out, double& brightness_out) const
{
	const Gadget* g = find(id, GADGET_COLOUR);
	if(!g)
		return false;
	colour_out = g->colour;
	brightness_out = g->brightness;
	return true;
}

bool AsyncDialog::freeChildren(int32_t id)
{
	Gadget* g = find(id, GADGET_POPUP);
	if(!g)
		return false;
	// Only the entries go; the stored choice keeps its old id until it is set again.
	g->entries.clear();
	return true;
}

bool AsyncDialog::addChild(int32_t id, int32_t entry_id, const std::string& label)
{
	Gadget* g = find(id, GADGET_POPUP);
	if(!g)
		return false;
	g->entries.push_back({ entry_id, label });
	return true;
}

bool AsyncDialog::layoutFlushGroup(int32_t id)
{
	if(!find(id, GADGET_GROUP))
		return false;
	removeBelow(id);
	// Starts a new nesting with this group as the outermost, forgetting any groups still open from
	// before.
	openGroups.assign(1, id);
	return true;
}

bool AsyncDialog::groupBegin(int32_t id, int32_t columns, const std::string& title)
{
	// Added before it is pushed, so that its parent is the enclosing group and not itself.
	Gadget* g = add(id, GADGET_GROUP, title);
	g->columns = columns;
	g->borderTitle = title;
	openGroups.push_back(id);
	return true;
}

bool AsyncDialog::scrollGroupBegin(int32_t id, int32_t scroll_flags)
{
	Gadget* g = add(id, GADGET_SCROLL_GROUP, std::string());
	g->scrollFlags = scroll_flags;
	openGroups.push_back(id);
	return true;
}

void AsyncDialog::groupBorder(int32_t border)
{
	// Applies to the innermost open group, scroll groups included; without an open group the call
	// does nothing.
	if(!openGroups.empty())
		if(Gadget* g = find(openGroups.back(), GADGET_GROUP))
			g->border = border;
}

void AsyncDialog::groupBorderSpace(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
	if(!openGroups.empty())
		if(Gadget* g = find(openGroups.back(), GADGET_GROUP))
			g->borderSpace = { left, top, right, bottom };
}

void AsyncDialog::groupSpace(int32_t x, int32_t y)
{
	if(!openGroups.empty())
		if(Gadget* g = find(openGroups.back(), GADGET_GROUP))
			g->spacing = { x, y };
}

bool AsyncDialog::groupEnd()
{
	// The flushed group itself stays the place for new gadgets.
	if(openGroups.size() <= 1)
		return false;
	openGroups.pop_back();
	return true;
}

bool AsyncDialog::addCheckbox(int32_t id, const std::string& label)
{
	return add(id, GADGET_CHECKBOX, label) != nullptr;
}

bool AsyncDialog::addColorField(int32_t id)
{
	return add(id, GADGET_COLOUR, std::string()) != nullptr;
}

bool AsyncDialog::layoutChanged(int32_t id)
{
	if(!find(id, GADGET_GROUP))
		return false;
	relayouts.push_back(id);
	return true;
}

bool AsyncDialog::open(int32_t plugin_id, int32_t x, int32_t y, int32_t w, int32_t h)
{
	if(opened)
		return true;
	pluginId = plugin_id;
	positionX = x;
	positionY = y;
	width = w;
	height = h;
	gadgets.clear();
	openGroups.clear();
	// The dialog counts as open only after both callbacks succeed; on failure it is not listed,
	// though the id, position and size above stay recorded.
	if(!createLayout() || !initValues())
		return false;
	opened = true;
	openList().push_back(this);
	return true;
}

bool AsyncDialog::restore(int32_t plugin_id)
{
	// Counts the attempt, even when opening then fails. The position and size are those left by
	// the last open, which close does not reset.
	++restores;
	return open(plugin_id, positionX, positionY, width, height);
}

void AsyncDialog::close()
{
	if(!opened)
		return;
	opened = false;
	auto& list = openList();
	list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool AsyncDialog::userCommand(int32_t id)
{
	Container msg;
	msg.set(MESSAGE_GADGET_ID, (int64_t)id);
	// The dialog sees the change as a message first, then as a command. Only the command's answer
	// is returned.
	message(MSG_DIALOG_COMMAND, msg);
	return command(id, msg);
}

bool AsyncDialog::userSetFloat(int32_t id, double value)
{
	return setFloat(id, value) && userCommand(id);
}

bool AsyncDialog::userChoose(int32_t id, int32_t choice)
{
	const Gadget* g = gadget(id);
	if(!g || (g->kind != GADGET_RADIO_GROUP && g->kind != GADGET_POPUP))
		return false;
	// Only a choice the gadget offers.
	const bool offered = g->kind == GADGET_POPUP
		? std::any_of(g->entries.begin(), g->entries.end(), [&](const auto& e) { return e.first == choice; })
		: std::find(g->children.begin(), g->children.end(), choice) != g->children.end();
	if(!offered)
		return false;
	return setInt32(id, choice) && userCommand(id);
}

bool AsyncDialog::userSetBool(int32_t id, bool value)
{
	const Gadget* g = find(id, GADGET_CHECKBOX);
	// The value is stored before the callback runs, so it remains changed even if the callback
	// answers false.
	return g && g->enabled && setBool(id, value) && userCommand(id);
}

bool AsyncDialog::userSetColour(int32_t id, const Vector& colour, double brightness)
{
	const Gadget* g = find(id, GADGET_COLOUR);
	// Passes the field's own maximum back, so only the brightness is limited: with a maximum of 3,
	// a brightness of 5 becomes 3.
	return g && setColorField(id, colour, brightness, g->maxBrightness) && userCommand(id);
}

bool AsyncDialog::userSetInt(int32_t id, int32_t value)
{
	Gadget* g = find(id, GADGET_INTEGER);
	if(!g || !g->enabled)
		return false;
	// With a range of 0 to 10, 25 is stored as 10; a field never given a range takes the number
	// unchanged.
	g->choice = g->set ? std::clamp<int64_t>(value, (int64_t)g->minValue, (int64_t)g->maxValue) : value;
	return userCommand(id);
}

bool AsyncDialog::userClick(int32_t id)
{
	const Gadget* g = find(id, GADGET_BITMAP_BUTTON);
	return g && g->enabled && userCommand(id);
}

std::vector<AsyncDialog*> openDialogs()
{
	return openList();
}

AsyncDialog* findOpenDialog(int32_t plugin_id)
{
	for(AsyncDialog* d : openList())
		if(d->pluginId == plugin_id)
			return d;
	return nullptr;
}

int deliverDialogMessages()
{
	// Iterates over a copy, because a message handler may open or close dialogs and change the
	// list. The result counts the dialogs in this copy.
	const std::vector<AsyncDialog*> dialogs = openList();
	for(AsyncDialog* d : dialogs)
	{
		++d->messages;
		d->message(MSG_DIALOG_REDRAW, Container());
	}
	return (int)dialogs.size();
}

bool restoreCommandLayout(int32_t id)
{
	// The cast gives null both for an id without a command and for a command that does not
	// implement RestorableCommand.
	RestorableCommand* command = dynamic_cast<RestorableCommand*>(findCommand(id));
	return command && command->restoreLayout();
}

} // namespace fakehost
