#include "exporters/cveltra/fakehost/Host.h"

#include "exporters/cveltra/fakehost/Material.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fakehost
{

const Value* Container::find(int32_t id) const
{
	for(const Entry& e : entries)
		if(e.id == id)
			return &e.value;
	return nullptr;
}

Container* Container::findContainer(int32_t id) const
{
	for(const Entry& e : entries)
		if(e.id == id)
			if(const auto* c = std::get_if<std::shared_ptr<Container>>(&e.value))
				return c->get();
	return nullptr;
}

std::string Container::getString(int32_t id, const std::string& fallback) const
{
	const Value* v = find(id);
	if(const auto* s = v ? std::get_if<std::string>(v) : nullptr)
		return *s;
	return fallback;
}

int64_t Container::getInt(int32_t id, int64_t fallback) const
{
	const Value* v = find(id);
	if(const auto* i = v ? std::get_if<int64_t>(v) : nullptr)
		return *i;
	return fallback;
}

bool Container::getBool(int32_t id, bool fallback) const
{
	const Value* v = find(id);
	if(const auto* i = v ? std::get_if<int64_t>(v) : nullptr)
		return *i != 0;
	return fallback;
}

void Container::set(int32_t id, const Value& value)
{
	for(Entry& e : entries)
		if(e.id == id)
		{
			e.value = value;
			return;
		}
	append(id, value);
}

std::string Container::describe(int depth) const
{
	std::string out;
	for(const Entry& e : entries)
	{
		out += std::string(2 * depth, ' ') + std::to_string(e.id) + ":";
		if(const auto* s = std::get_if<std::string>(&e.value))
			out += " " + *s + "\n";
		else if(const auto* i = std::get_if<int64_t>(&e.value))
			out += " " + std::to_string(*i) + "\n";
		else if(const auto* d = std::get_if<double>(&e.value))
		{
			std::ostringstream s;
			s << *d;
			out += " " + s.str() + "\n";
		}
		else if(const auto* c = std::get_if<std::shared_ptr<Container>>(&e.value))
			out += "\n" + (*c)->describe(depth + 1);
		else if(const auto* v = std::get_if<Vector>(&e.value))
		{
			std::ostringstream s;
			s << " (" << v->x << ", " << v->y << ", " << v->z << ")";
			out += s.str() + "\n";
		}
		else if(const auto* l = std::get_if<Link>(&e.value))
			out += " link " + std::to_string(l->marker) + "\n";
		else if(const auto* d = std::get_if<std::shared_ptr<CustomData>>(&e.value))
			out += *d ? " data " + std::to_string((*d)->type()) + " " + (*d)->write() + "\n" : std::string(" data none\n");
		else
			out += "\n";
	}
	return out;
}

bool Container::sameContents(const Container& other) const
{
	if(entries.size() != other.entries.size())
		return false;
	for(size_t i = 0; i < entries.size(); ++i)
	{
		const Entry& a = entries[i];
		const Entry& b = other.entries[i];
		if(a.id != b.id || a.value.index() != b.value.index())
			return false;
		if(const auto* c = std::get_if<std::shared_ptr<Container>>(&a.value))
		{
			const auto& d = std::get<std::shared_ptr<Container>>(b.value);
			if(!*c != !d || (*c && !(*c)->sameContents(*d)))
				return false;
		}
		else if(const auto* c = std::get_if<std::shared_ptr<CustomData>>(&a.value))
		{
			const auto& d = std::get<std::shared_ptr<CustomData>>(b.value);
			if(!*c != !d || (*c && !(*c)->equals(*d)))
				return false;
		}
		else if(!(a.value == b.value))
			return false;
	}
	return true;
}

std::string Registration::describe() const
{
	std::string out = "kind " + std::to_string(kind) + ", id " + std::to_string(id) + ", name \"" + name + "\"";
	if(!description.empty())
		out += ", " + std::string(kind == KIND_COMMAND ? "help" : "description") + " \"" + description + "\"";
	if(!icon.empty())
		out += ", icon \"" + icon + "\"";
	out += ", info " + std::to_string(info);
	if(diskLevel >= 0)
		out += ", disk level " + std::to_string(diskLevel);
	if(priority >= 0)
		out += ", priority " + std::to_string(priority);
	if(parent >= 0)
		out += ", parent " + std::to_string(parent);
	if(sortOrder >= 0)
		out += ", sort order " + std::to_string(sortOrder);
	if(!suffix.empty())
		out += ", suffix \"" + suffix + "\"";
	return out;
}

namespace
{

std::shared_ptr<Container> subMenu(const std::string& title, const std::vector<std::string>& commands)
{
	auto c = std::make_shared<Container>();
	c->append(MENU_TITLE, title);
	for(const std::string& command : commands)
		c->append(MENU_COMMAND, command);
	return c;
}

} // namespace

void HostState::resetMenus()
{
	menus.clear();
	Container& mm = menus["M_MATERIAL_MANAGER"];
	std::shared_ptr<Container> file = subMenu("IDS_MM_FILE", {});
	file->append(MENU_SUBMENU, subMenu("IDS_MM_NEW", { "IDM_NEW_MATERIAL", "IDM_NEW_SHADER" }));
	file->append(MENU_COMMAND, std::string("IDM_LOAD"));
	file->append(MENU_COMMAND, std::string("IDM_SAVE"));
	mm.append(MENU_SUBMENU, file);
	mm.append(MENU_SUBMENU, subMenu("IDS_MM_EDIT", { "IDM_UNDO" }));
	Container& pv = menus["M_PV"];
	pv.append(MENU_SUBMENU_ALT, subMenu("IDS_PV_M_FILE", { "IDM_PV_OPEN" }));
	pv.append(MENU_SUBMENU_ALT, subMenu("IDS_PV_M_RAMPLAYER", { "IDM_PV_PLAY" }));
	pv.append(MENU_SUBMENU_ALT, subMenu("IDS_PV_M_HELP", { "IDM_PV_HELP" }));
}

void HostState::reset()
{
	*this = HostState();
	resetMenus();
}

HostState& state()
{
	static HostState* s = [] {
		HostState* h = new HostState();
		h->resetMenus();
		return h;
	}();
	return *s;
}

void printConsole(const std::string& line)
{
	state().console.push_back(line);
	if(state().echoConsole)
		std::cout << line << std::endl;
}

std::string pluginDirectory() { return state().pluginDirectory; }
int32_t apiVersion() { return API_VERSION; }
int32_t applicationType() { return state().applicationType; }

bool initResources()
{
	HostState& s = state();
	s.strings.clear();
	std::ifstream in(s.pluginDirectory + "/res/strings.txt");
	if(!in)
		return false;
	std::string line;
	while(std::getline(in, line))
	{
		if(line.empty() || line[0] == '#')
			continue;
		const size_t space = line.find(' ');
		if(space == std::string::npos)
			continue;
		const int32_t id = (int32_t)std::stol(line.substr(0, space));
		if(!s.emptyStringTable && !s.droppedStrings.count(id))
			s.strings[id] = line.substr(space + 1);
	}
	s.resourcesInitialised = true;
	return true;
}

std::string loadString(int32_t id)
{
	const auto it = state().strings.find(id);
	return it == state().strings.end() ? std::string() : it->second;
}

bool registerPlugin(const Registration& registration)
{
	HostState& s = state();
	++s.registrationAttempts;
	if(s.rejectAttempts.count(s.registrationAttempts) || s.rejectIds.count(registration.id))
		return false;
	s.registrations.push_back(registration);
	return true;
}

bool installLibrary(int32_t id, int32_t version, int32_t size)
{
	if(state().refuseLibraries)
		return false;
	state().libraries.push_back({ id, version, size });
	return true;
}

bool addPreviewScene(const std::string& path, int32_t material_id, int32_t flags)
{
	const std::string name = path.substr(path.find_last_of('/') + 1);
	struct stat st;
	if(state().rejectPreviewScenes.count(name) || ::stat(path.c_str(), &st) != 0)
		return false;
	state().previewScenes.push_back({ material_id, path });
	return true;
}

Container* menuResource(const std::string& name)
{
	const auto it = state().menus.find(name);
	return it == state().menus.end() ? nullptr : &it->second;
}

bool menuHoldsCommand(const Container& menu, const std::string& command)
{
	for(const Container::Entry& e : menu.entries)
	{
		if(e.id == MENU_COMMAND)
		{
			if(const auto* s = std::get_if<std::string>(&e.value); s && *s == command)
				return true;
		}
		else if(e.id == MENU_SUBMENU || e.id == MENU_SUBMENU_ALT)
		{
			if(const auto* c = std::get_if<std::shared_ptr<Container>>(&e.value); c && menuHoldsCommand(**c, command))
				return true;
		}
	}
	return false;
}

Container::Entry* findSubMenu(Container& menu, const std::string& title)
{
	for(Container::Entry& e : menu.entries)
		if(e.id == MENU_SUBMENU || e.id == MENU_SUBMENU_ALT)
			if(const auto* c = std::get_if<std::shared_ptr<Container>>(&e.value); c && (*c)->getString(MENU_TITLE) == title)
				return &e;
	return nullptr;
}

Container& worldPreferences(int32_t id)
{
	return state().worldPreferences[id];
}

int32_t messageBox(const std::string& text)
{
	HostState& s = state();
	s.messageBoxes.push_back(text);
	if(s.boxAnswers.empty())
		return 1;
	const int32_t answer = s.boxAnswers.front();
	s.boxAnswers.pop_front();
	return answer;
}


Plugin::~Plugin()
{
	if(handle)
		::dlclose(handle);
}

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string& error)
{
	// A name without a directory would make the loader search for it.
	if(path.empty() || path[0] != '/')
	{
		error = "Plug-in path is not absolute: '" + path + "'";
		return nullptr;
	}
	::dlerror();
	void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if(!handle)
	{
		const char* e = ::dlerror();
		error = e ? e : "unknown error";
		return nullptr;
	}
	void* main = ::dlsym(handle, PLUGIN_MAIN_NAME);
	if(!main)
	{
		::dlclose(handle);
		error = "'" + path + "' has no entry '" + PLUGIN_MAIN_NAME + "'";
		return nullptr;
	}
	std::unique_ptr<Plugin> plugin(new Plugin());
	plugin->handle = handle;
	plugin->main = (PluginMainFunc)main;
	plugin->file = path;
	state().pluginDirectory = path.substr(0, path.find_last_of('/'));
	return plugin;
}

bool Plugin::start() { return main(ACTION_START, nullptr, nullptr) == 1; }
void Plugin::end() { main(ACTION_END, nullptr, nullptr); }
int32_t Plugin::message(int32_t id, void* data) { return main(ACTION_MESSAGE, (void*)(intptr_t)id, data); }

} // namespace fakehost
