#pragma once

#include <string>

namespace Veltra
{

// Thrown by long-running work (scene building, BVH builds, light-map baking, auto-focus)
// when it is asked to stop. Caught by its own type.
class CancelledException
{
public:
	CancelledException() : msg("Cancelled") {}

	const std::string& what() const { return msg; }

	std::string msg;
};

} // namespace Veltra
