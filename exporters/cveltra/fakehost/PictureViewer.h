#pragma once

// The stand-in host's picture viewer around the plug-in's commands: its menu, redrawn with each
// command's state asked anew at every redraw, commands run from it, and the save dialog with a
// forced suffix.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fakehost
{

// One command entry of the picture viewer's menu ("M_PV", sub-menus included) as drawn.
struct MenuCommandState
{
	int32_t id;
	bool registered; // a command plug-in of that id is registered
	bool enabled;
};

// Draws the picture viewer's menu: every "PLUGIN_CMD_<id>" entry, in menu order, with the state
// its command gives now. Counted.
std::vector<MenuCommandState> redrawPictureViewerMenu(Document& document);
int pictureViewerMenuRedraws();

// Runs a command of the menu on the document as the host does: only an enabled command runs.
// False when there is no such command, it is disabled or it fails.
bool runMenuCommand(int32_t id, Document& document);

// The host's save dialog for a file of the type with the title, whose chosen name always ends
// in "." + suffix: a name without it gets it appended (case is not looked at). False when
// cancelled. Recorded as the file dialogs are (Host.h), with the forced suffix beside them.
bool fileSelectSave(std::string& path_out, int32_t type, const std::string& title, const std::string& suffix);
std::vector<std::string> forcedSuffixes();

} // namespace fakehost
