/*
 * Serves records scripted by a test through C entry points and counts the calls.
 * calculateScatterProxy copies the scripted list to the listed one, which the count and pointer
 * calls read until freeScatterProxy empties it.
 */
#include "exporters/max/fakehost/scatter/FakeScatter.h"

#include <stdexcept>
#include <vector>

#define EXPORT __attribute__((visibility("default")))

namespace
{

std::vector<FakeScatterRecord> scripted, listed;
bool throws = false;
int calculations = 0, releases = 0, lastTime = 0;

} // namespace

extern "C"
{

EXPORT void calculateScatterProxy(int t)
{
	++calculations;
	lastTime = t;
	// Thrown after counting but before copying, so the earlier list stays.
	if(throws)
		throw std::runtime_error("scatter calculation failed");
	listed = scripted;
}

EXPORT int getScatterProxyCount()
{
	return (int)listed.size();
}

#ifndef FAKE_SCATTER_INCOMPLETE
EXPORT void* getScatterProxy()
{
	// Points into listed, so the next calculation or release ends its validity.
	return listed.empty() ? nullptr : listed.data();
}
#endif

EXPORT void freeScatterProxy()
{
	++releases;
	listed.clear();
}

EXPORT void fakeScatterSetRecords(const FakeScatterRecord* records, int count)
{
	scripted.assign(records, records + (count > 0 ? count : 0));
}

EXPORT void fakeScatterSetThrows(int on)
{
	throws = on != 0;
}

EXPORT int fakeScatterCalculations() { return calculations; }
EXPORT int fakeScatterReleases() { return releases; }
EXPORT int fakeScatterLastTime() { return lastTime; }

}
