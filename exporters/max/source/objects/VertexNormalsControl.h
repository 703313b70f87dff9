#pragma once

#include "exporters/max/fakehost/MaxTypes.h"

class VertexNormalsCallback;

// Exported for other modules that link against it: a flag, true after construction, and a table
// of callbacks, empty after construction. Only the constructor is exported.
class __attribute__((visibility("default"))) VertexNormalsControl
{
public:
	VertexNormalsControl();

	bool enabled;
	MaxSDK::Tab<VertexNormalsCallback*> callbacks;
};
