#pragma once

// A stand-in for the outside scatter module: a shared library with the module's four C entry
// points over a list of proxy records a test sets, and calls to script it. The records have the
// module's layout (104 bytes apart); the transform is the host's matrix, four rows of three.

#include <cstddef>
#include <cstdint>

struct FakeScatterRecord
{
	float tm[12];
	uint32_t tmFlags = 0;
	uint32_t unused0 = 0;
	void* node = nullptr; // a host node
	void* object = nullptr; // a host object
	uint8_t unused1[8] = {};
	float colour[3] = { 0.f, 0.f, 0.f };
	uint8_t unused2[12] = {};
};

static_assert(sizeof(FakeScatterRecord) == 104, "the module's records lie 104 bytes apart");
static_assert(offsetof(FakeScatterRecord, node) == 56 && offsetof(FakeScatterRecord, object) == 64, "the module's layout");
static_assert(offsetof(FakeScatterRecord, colour) == 80, "the module's layout");

extern "C"
{
// The module's entry points.
void calculateScatterProxy(int t);
int getScatterProxyCount();
void* getScatterProxy();
void freeScatterProxy();

// Scripting: the records the next calculation lists, whether it throws, and the calls seen.
void fakeScatterSetRecords(const FakeScatterRecord* records, int count);
void fakeScatterSetThrows(int on);
// Calls of calculateScatterProxy and freeScatterProxy so far, and the last time given.
int fakeScatterCalculations();
int fakeScatterReleases();
int fakeScatterLastTime();
}
