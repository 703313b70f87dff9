#pragma once

#include "core/Exception.h"

namespace Veltra
{

// Thrown by long-running work (scene building, BVH builds, light-map baking, auto-focus)
// when it is asked to stop. Handlers that turn errors into messages must let it pass.
class CancelledException : public Exception
{
public:
	CancelledException() : Exception("Cancelled") {}
};

} // namespace Veltra
