/*
 * Collects the plug-in commands of the "M_PV" menu and asks each for its current state, runs a
 * command by id, and wraps the file dialog so that the chosen name carries a suffix. Commands are
 * looked up by id on each use, so nothing about them is kept between redraws. The redraw count and
 * the list of suffixes last for the whole process; the count is atomic and the list has a mutex.
 */
#include "exporters/cveltra/fakehost/PictureViewer.h"

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace fakehost
{

namespace
{

std::atomic<int> redraws{ 0 };

std::mutex& suffixLock()
{
	static std::mutex m;
	return m;
}

std::vector<std::string>& suffixList()
{
	static std::vector<std::string> list;
	return list;
}

// Depth first: a sub-menu's ids go in at the place where the sub-menu stands, which keeps menu
// order.
void collectCommands(const Container& menu, std::vector<int32_t>& ids)
{
	static const std::string prefix = "PLUGIN_CMD_";
	for(const Container::Entry& e : menu.entries)
	{
		if(const std::string* text = std::get_if<std::string>(&e.value); text && e.id == MENU_COMMAND && text->rfind(prefix, 0) == 0)
		{
			// "PLUGIN_CMD_1001" gives 1001; "PLUGIN_CMD_" and "PLUGIN_CMD_12a" are passed over.
			const std::string digits = text->substr(prefix.size());
			if(!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit((unsigned char)c); }))
				ids.push_back((int32_t)std::stol(digits));
		}
		else if(const auto* sub = std::get_if<std::shared_ptr<Container>>(&e.value); sub && *sub)
			collectCommands(**sub, ids);
	}
}

bool endsWithSuffix(const std::string& path, const std::string& suffix)
{
	const std::string tail = "." + suffix;
	// A name that is nothing but the tail does not count as having the suffix.
	if(path.size() <= tail.size())
		return false;
	// The casts matter: tolower is undefined for negative char values, which non-ASCII path bytes
	// can be.
	for(size_t i = 0; i < tail.size(); ++i)
		if(std::tolower((unsigned char)path[path.size() - tail.size() + i]) != std::tolower((unsigned char)tail[i]))
			return false;
	return true;
}

} // namespace

std::vector<MenuCommandState> redrawPictureViewerMenu(Document& document)
{
	++redraws;
	std::vector<MenuCommandState> states;
	const Container* menu = menuResource("M_PV");
	if(!menu)
		return states;
	std::vector<int32_t> ids;
	collectCommands(*menu, ids);
	for(int32_t id : ids)
	{
		CommandData* command = findCommand(id);
		states.push_back({ id, command != nullptr, command != nullptr && command->enabled(document) });
	}
	return states;
}

int pictureViewerMenuRedraws()
{
	return redraws.load();
}

bool runMenuCommand(int32_t id, Document& document)
{
	CommandData* command = findCommand(id);
	return command && command->enabled(document) && command->execute(document);
}

bool fileSelectSave(std::string& path_out, int32_t type, const std::string& title, const std::string& suffix)
{
	{
		// The lock ends with this block, so it is not held while the dialog runs; the suffix is
		// recorded even when the user cancels.
		std::lock_guard<std::mutex> lock(suffixLock());
		suffixList().push_back(suffix);
	}
	std::string chosen;
	if(!fileSelect(chosen, type, SELECT_SAVE, title))
		return false;
	if(!suffix.empty() && !endsWithSuffix(chosen, suffix))
		chosen += "." + suffix;
	// Written only on success, so a cancelled dialog leaves the caller's path alone.
	path_out = chosen;
	return true;
}

std::vector<std::string> forcedSuffixes()
{
	std::lock_guard<std::mutex> lock(suffixLock());
	return suffixList();
}

} // namespace fakehost
