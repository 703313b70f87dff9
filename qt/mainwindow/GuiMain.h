#pragma once

// The GUI program's entry: makes the application object, parses the command line and runs one
// of the tool commands, the console-style core entry ("--noninteractive"), the network-node
// window ("-n s") or the main window with its event loop. Returns the exit status.
// install_core_hooks lends the core entry the console's services; it is called only on the
// "--noninteractive" road.
int guiMain(int argc, char** argv, void (*install_core_hooks)());
