/*
 * Counts each requested ray before checking for a tracer, so rays answered black count too.
 */
#include "exporters/cveltra/fakehost/HostRenderSample.h"

namespace fakehost
{

Vector traceHostRay(HostRenderSample& sample, const Vector& origin, const Vector& direction, double max_distance)
{
	++sample.traces;
	return sample.trace ? sample.trace(origin, direction, max_distance) : Vector{ 0, 0, 0 };
}

} // namespace fakehost
