/*
 * Moves a document to its current time and lets callers walk or search the result. Evaluation
 * takes local matrices from the motions, rebuilds caches, runs the document's callback and only
 * then derives global matrices, so changes by the earlier steps are placed in the same call.
 * Hierarchy runs hand out the global matrices as last computed and evaluate nothing themselves.
 * Their arguments and counts go to one process-wide record.
 */
#include "exporters/cveltra/fakehost/Evaluation.h"

#include "exporters/cveltra/fakehost/ObjectPlugins.h"

#include <cmath>
#include <ctime>
#include <mutex>
#include <numeric>

namespace fakehost
{

Time timeOfFrame(int32_t frame, double fps)
{
	int64_t num = frame, den = 1;
	if(fps == std::floor(fps) && fps > 0)
		den = (int64_t)fps;
	else
	{
		// At 29.97 fps frame 10 becomes 10000/29970, which reduces to 1000/2997. The lower bound
		// of 1 keeps a rate that rounds to zero, or is negative, from giving a useless
		// denominator.
		num = (int64_t)frame * 1000;
		den = std::max<int64_t>(1, std::llround(fps * 1000));
	}
	// std::gcd ignores signs, so a negative frame keeps its sign in the numerator; frame 0 at 30
	// fps reduces to 0/1.
	const int64_t g = std::gcd(num, den);
	if(g > 1)
	{
		num /= g;
		den /= g;
	}
	return Time{ num, den };
}

int32_t frameOfTime(const Time& time, double fps)
{
	double x = (double)time.numerator * fps;
	// A product that should be whole but lands a rounding step below it still counts as whole.
	const double nearest = std::nearbyint(x);
	// For 1000/2997 at 29.97 fps the product should be 29970; a hair less would floor to 29969 and
	// give frame 9 instead of 10. The tolerance grows with the product because rounding steps do.
	if(std::fabs(x - nearest) <= 1e-9 * std::fmax(1.0, std::fabs(x)))
		x = nearest;
	const int64_t den = time.denominator > 0 ? time.denominator : 1;
	return (int32_t)((int64_t)std::floor(x) / den);
}

double toSeconds(const Time& time)
{
	return time.denominator > 0 ? (double)time.numerator / (double)time.denominator : 0.0;
}

bool Thread::testBreak()
{
	++tests;
	if(stop.load())
		return true;
	return breakTest && breakTest();
}

void setDocumentTime(Document& document, const Time& time)
{
	document.time = time;
}

namespace
{

// Every object of a list, its children, cache and deform cache, parents first.
void forEachObject(BaseObject* first, const std::function<void(BaseObject&)>& f)
{
	for(BaseObject* o = first; o; o = o->next())
	{
		// f runs before the links are read, so a cache or child it attaches to this object is
		// visited too.
		f(*o);
		if(o->cache)
			forEachObject(o->cache.get(), f);
		if(o->deformCache)
			forEachObject(o->deformCache.get(), f);
		forEachObject(o->down(), f);
	}
}

void placeObjects(BaseObject* first, const Matrix& parent_global)
{
	for(BaseObject* o = first; o; o = o->next())
	{
		// The object's own matrix must be final before its children and caches are placed, as they
		// build on it.
		o->globalMatrix = parent_global * o->localMatrix;
		placeObjects(o->down(), o->globalMatrix);
		if(o->cache)
			placeObjects(o->cache.get(), o->globalMatrix);
		if(o->deformCache)
			placeObjects(o->deformCache.get(), o->globalMatrix);
	}
}

} // namespace

void evaluateDocument(Document& document, Thread* thread, bool animation, bool expressions, bool caches, int32_t build_flags)
{
	(void)thread;
	const double seconds = toSeconds(document.time);
	if(animation)
		forEachObject(document.firstObject(), [&](BaseObject& o) {
			if(o.motion)
				o.localMatrix = o.motion(seconds);
		});
	if(animation && document.viewCamera == nullptr && document.editorCamera && document.editorCamera->motion)
		document.editorCamera->localMatrix = document.editorCamera->motion(seconds);
	if(caches)
		buildGeneratorCaches(document, build_flags);
	// Runs before placement, so local matrices changed by the callback still reach the global ones
	// of this evaluation.
	if(caches && document.onEvaluate)
		document.onEvaluate(document, seconds);
	placeObjects(document.firstObject(), Matrix());
	// The editor camera is in no object list, so placeObjects does not reach it; having no parent,
	// its local matrix is its global one.
	if(document.editorCamera)
		document.editorCamera->globalMatrix = document.editorCamera->localMatrix;
	document.evaluations.push_back({ document.time, build_flags, animation, expressions, caches });
}

HierarchyRunRecord& hierarchyRuns()
{
	static HierarchyRunRecord record;
	return record;
}

namespace
{

// Hands each object of the list and those below it to the walker; false once Do said stop.
bool walkList(HierarchyWalker& walker, BaseObject* first, void* start_data, int& visits)
{
	for(BaseObject* o = first; o; o = o->next())
	{
		void* data = walker.allocData();
		if(start_data)
			walker.copyData(start_data, data);
		++visits;
		const bool go_on = walker.Do(data, o, o->globalMatrix, (o->bits & OBJECT_BIT_CONTROL) != 0);
		// Freed before the result is looked at, so a stopped run leaves no data behind. Children
		// start from start_data again, not from what Do wrote here.
		walker.freeData(data);
		if(!go_on || !walkList(walker, o->down(), start_data, visits))
			return false;
	}
	return true;
}

} // namespace

bool runHierarchy(HierarchyWalker& walker, Document* document, bool spline, double lod, bool use_lod, int32_t build_flags, void* start_data,
	Thread* thread)
{
	// Runs may come from several threads at once (each export its own document): the record is
	// shared, the walks are not.
	static std::mutex record_mutex;
	{
		std::lock_guard<std::mutex> lock(record_mutex);
		HierarchyRunRecord& record = hierarchyRuns();
		++record.runs;
		record.spline = spline;
		record.lod = lod;
		record.useLod = use_lod;
		record.buildFlags = build_flags;
		record.thread = thread;
	}
	if(!document)
		return false;
	// Counted locally and added at the end, so the lock is not held while the walker's code runs.
	int visits = 0;
	walkList(walker, document->firstObject(), start_data, visits);
	std::lock_guard<std::mutex> lock(record_mutex);
	hierarchyRuns().visits += visits;
	return true;
}

BaseObject* activeViewCamera(Document& document)
{
	if(!document.hasActiveView)
		return nullptr;
	if(document.viewCamera)
		return document.viewCamera;
	if(!document.editorCamera)
		document.editorCamera = makeObject(OBJECT_CAMERA, "Editor Camera");
	return document.editorCamera.get();
}

BaseObject* findObject(const Document& document, const Link& link)
{
	if(link.marker == 0)
		return nullptr;
	BaseObject* found = nullptr;
	forEachObject(document.firstObject(), [&](BaseObject& o) {
		// Parents-first order decides between objects sharing a marker: the first one met is kept.
		if(!found && o.marker == link.marker)
			found = &o;
	});
	return found;
}

Link linkTo(const BaseObject* object)
{
	return Link{ object ? object->marker : 0 };
}

BaseObject* setDeformCache(BaseObject& owner, const std::shared_ptr<BaseObject>& object)
{
	owner.deformCache = object;
	// Without parent and siblings, next() of a cache root is null, so a walk over the cache ends
	// at this object.
	object->parent = nullptr;
	object->cacheParent = &owner;
	object->siblings = nullptr;
	return object.get();
}

std::array<int32_t, 6> currentDateTime()
{
	if(state().fixedDateTime)
		return *state().fixedDateTime;
	const std::time_t now = std::time(nullptr);
	std::tm t{};
	localtime_r(&now, &t);
	return { t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec };
}

} // namespace fakehost
