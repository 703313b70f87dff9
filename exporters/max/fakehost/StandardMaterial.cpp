/*
 * Keeps map, switch and amount in three parallel arrays indexed by channel; the id-based calls
 * translate through StdIDToChannel first, while SetSubTexmap takes the channel itself.
 */
#include "exporters/max/fakehost/StandardMaterial.h"

namespace MaxSDK
{

int StdMat2::GetMapState(int id)
{
	const long channel = StdIDToChannel(id);
	if(channel < 0 || !maps[channel])
		return MAP_STATE_NONE;
	return on[channel] ? MAP_STATE_ON : MAP_STATE_OFF;
}

float StdMat2::GetTexmapAmt(int id, TimeValue t)
{
	const long channel = StdIDToChannel(id);
	return channel < 0 ? 0.f : amounts[channel];
}

void StdMat2::SetSubTexmap(int i, Texmap* m)
{
	if(i < 0 || i >= NUM_CHANNELS)
		return;
	maps[i] = m;
	// Setting by slot also resets switch and amount, so values given earlier through SetStdMap are
	// lost.
	on[i] = m != nullptr;
	amounts[i] = 1.f;
}

void StdMat2::SetStdMap(int id, Texmap* map, bool map_on, float amount)
{
	const long channel = StdIDToChannel(id);
	if(channel < 0)
		return;
	maps[channel] = map;
	on[channel] = map_on;
	amounts[channel] = amount;
}

} // namespace MaxSDK
