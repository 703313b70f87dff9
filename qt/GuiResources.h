#pragma once

// Registers the pictures compiled into the GUI library (":/veltra/resources/..."), which a
// static library cannot do by itself. Calling it again does nothing.
void initGuiResources();
