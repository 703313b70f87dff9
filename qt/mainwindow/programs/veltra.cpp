/*
 * Starts the GUI program with the console's core hooks installed.
 */
#include "console/ConsoleEntry.h"
#include "qt/mainwindow/GuiMain.h"

int main(int argc, char** argv)
{
	return guiMain(argc, argv, installConsoleCoreHooks);
}
