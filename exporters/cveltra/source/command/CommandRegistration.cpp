/*
 * Fills the host's registration record for a command and hands it over with the command object,
 * unless the menu name loads empty.
 */
#include "exporters/cveltra/source/command/CommandRegistration.h"

bool registerPluginCommand(int32_t id, int32_t name_id, const char* icon, const char* help, int64_t info, fakehost::CommandData* command)
{
	fakehost::Registration r;
	r.kind = fakehost::KIND_COMMAND;
	r.id = id;
	r.name = fakehost::loadString(name_id);
	if(r.name.empty())
		return true;
	r.icon = icon;
	r.description = help;
	r.info = info;
	return fakehost::registerCommandPlugin(r, command);
}
