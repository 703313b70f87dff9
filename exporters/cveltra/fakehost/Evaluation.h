#pragma once

// Time in the stand-in host: rational times and frames, documents evaluated at a time (objects
// moved along their paths, caches rebuilt, global matrices made), the hierarchy run that hands
// a plug-in's walker its start data, host threads with their break test, the active view's
// camera and the host's date and time.

#include "exporters/cveltra/fakehost/Host.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace fakehost
{

// Object types and bits the walk reads.
constexpr int32_t OBJECT_POLYGON = 5100;
constexpr int32_t OBJECT_LIGHT = 5102;
constexpr int32_t OBJECT_CAMERA = 5103;
constexpr int32_t OBJECT_INSTANCE = 5126; // the host's instance: link 1001, render instance switch 1002
constexpr int32_t OBJECT_SPHERE = 5160;
constexpr int32_t INSTANCE_LINK = 1001;
constexpr int32_t INSTANCE_RENDER = 1002;
constexpr int64_t OBJECT_BIT_CONTROL = 0x200; // the object is a generator's input
constexpr int64_t OBJECT_INFO_UNIQUE_INDEX = 0x100; // its cache objects carry unique indices

// Render data: the frame sequence (0 manual, 1 current frame, 2 all frames, 3 preview range),
// the first and last time of a manual range, the frame step, the frame rate.
constexpr int32_t RDATA_FRAMESEQUENCE = 5016;
constexpr int32_t RDATA_FRAMEFROM = 5017;
constexpr int32_t RDATA_FRAMETO = 5018;
constexpr int32_t RDATA_FRAMESTEP = 5019;
constexpr int32_t RDATA_FRAMERATE = 5020;

// Build flags of an evaluation or hierarchy run.
constexpr int32_t BUILDFLAGS_INTERNALRENDERER = 2;
constexpr int32_t BUILDFLAGS_EXTERNALRENDERER = 4;

// Frame at a frame rate as a reduced rational (a rate that is no whole number is kept to a
// thousandth of a frame per second).
Time timeOfFrame(int32_t frame, double fps);
// The frame of a time: floor(numerator * fps) / denominator, truncated towards zero.
int32_t frameOfTime(const Time& time, double fps);
double toSeconds(const Time& time);

// A host thread as a plug-in sees it: asked whether to stop. A break is reported once stop is
// set, or when the break test says so; tests counts the questions.
class Thread
{
public:
	bool testBreak();

	std::atomic<bool> stop{ false };
	std::function<bool()> breakTest;
	int tests = 0;
};

// The document's time; the objects move only when the document is evaluated.
void setDocumentTime(Document& document, const Time& time);
// Evaluates the document at its time: with animation on, each object with a motion takes its
// local matrix from it; then the document's scene step runs (with caches on); then every
// object's global matrix is made from its parents' (a cache root's from the object whose cache
// it is). The call is recorded in the document's evaluations.
void evaluateDocument(Document& document, Thread* thread, bool animation, bool expressions, bool caches, int32_t build_flags);

// A plug-in's walker over a document's hierarchy, in the order of the host interface's slots.
class HierarchyWalker
{
public:
	virtual ~HierarchyWalker() = default;
	virtual void* allocData() = 0;
	virtual void freeData(void* data) = 0;
	virtual void copyData(const void* source, void* destination) = 0;
	// One object, with its level's data; false ends the run.
	virtual bool Do(void* data, BaseObject* object, const Matrix& global, bool control_object) = 0;
};

// The host's hierarchy run: every object in the document's order, parents before children,
// each handed to Do with a copy of the start data, until Do returns false. Records its
// arguments (the last run's) and counts the runs. False when there is no document.
struct HierarchyRunRecord
{
	int runs = 0;
	bool spline = false;
	double lod = 0;
	bool useLod = false;
	int32_t buildFlags = 0;
	Thread* thread = nullptr;
	int visits = 0;
};
bool runHierarchy(HierarchyWalker& walker, Document* document, bool spline, double lod, bool use_lod, int32_t build_flags, void* start_data,
	Thread* thread);
HierarchyRunRecord& hierarchyRuns();

// The camera of the document's active view: its view camera, else its editor camera (made when
// first asked for; it belongs to no hierarchy). Null when the document has no active view.
BaseObject* activeViewCamera(Document& document);

// The object a link names, in the document's hierarchy and its caches; null for none.
BaseObject* findObject(const Document& document, const Link& link);
Link linkTo(const BaseObject* object);

// Makes the object the deform cache of the owner, linked back to it as its cache parent.
BaseObject* setDeformCache(BaseObject& owner, const std::shared_ptr<BaseObject>& object);

// The host's date and time: year, month (1-12), day, hour, minute, second.
std::array<int32_t, 6> currentDateTime();

} // namespace fakehost
