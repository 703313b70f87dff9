#pragma once

// The plug-in's log window: a list of text lines in a small window beside the host's main
// window. Every part of the plug-in logs through print; the render sessions show or hide the
// window by the renderer's console setting. Lines printed while it is not shown are dropped.

#include "exporters/max/fakehost/Window.h"

namespace VeltraMax
{

class VM_LogWindow
{
public:
	// Formats the line as printf does (cut at 255 characters) and, when the window is shown and
	// logging is enabled, appends it and scrolls it to the top of the list. Texts from the SDK,
	// the host, a file or the user go in as arguments, never as the format.
	static void print(const MaxSDK::MCHAR* format, ...) __attribute__((format(printf, 1, 2)));
	// Stores the flag; with true and no window, makes the window (a failure is logged once, in
	// the host's log with a dialog, and logging stays off).
	static void show(bool enabled);
	// Hands the window back from the host's registration, destroys it, unregisters the host
	// notifications and clears the flag.
	static void close();

	static MaxSDK::HWND window;
	static MaxSDK::HWND listBox;
	static bool enabled;
	static bool classRegistered;
};

} // namespace VeltraMax
