/*
 * Shows the version text in a modal dialog that closes on OK, and registers the command that opens
 * it.
 */
#include "exporters/cveltra/source/command/myabout.h"

#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/command/CommandRegistration.h"

bool AboutCommandDialog::createLayout()
{
	setTitle("About");
	addStaticText(ABOUT_TEXT_ID, 500, 10, VELTRA_C4D_VERSION_TEXT);
	addOkGroup();
	return true;
}

bool AboutCommandDialog::command(int32_t id)
{
	if(id == fakehost::DLG_OK)
		close();
	return true;
}

bool AboutCommand::execute(fakehost::Document&)
{
	AboutCommandDialog dialog;
	// The host's default position.
	return dialog.openModal(-1, -1);
}

bool registerAboutCommand()
{
	// Static, so the address handed to the registration stays valid after this function returns.
	static AboutCommand command;
	return registerPluginCommand(ABOUT_COMMAND_ID, 10005, "about.tif", "About", 0, &command);
}
