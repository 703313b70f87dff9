#pragma once

// The one place where the engine asks the windowing system for GL functions. Kept apart from
// the entry-point table so that Qt's GL headers and the table's names never meet in one file.

// True when a GL context is current on the calling thread.
bool glContextIsCurrent();

// The current context's address for the named GL function, or null.
void* lookUpGLFunction(const char* name);
