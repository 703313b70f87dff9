#include "console/ConsoleEntry.h"
#include "qt/GuiMain.h"

int main(int argc, char** argv)
{
	return guiMain(argc, argv, installConsoleCoreHooks);
}
