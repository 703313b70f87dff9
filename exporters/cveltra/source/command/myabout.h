#pragma once

// The about box: a modal dialog "About" with the plug-in's version text and the OK button.

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>

constexpr int32_t ABOUT_COMMAND_ID = 1020894;
// The static text holding the version text.
constexpr int32_t ABOUT_TEXT_ID = 177162;

class AboutCommandDialog : public fakehost::ModalDialog
{
public:
	bool createLayout() override;
	bool initValues() override { return true; }
	// The OK button closes the dialog.
	bool command(int32_t id) override;
};

// Opens the about box at the host's default place; true when it opened. Always enabled.
class AboutCommand : public fakehost::CommandData
{
public:
	bool execute(fakehost::Document& document) override;
};

// Registers the command (menu name: resource string 10005; nothing registered, and true, when
// that string is empty).
bool registerAboutCommand();
