#pragma once

// The stand-in host's object model: every plug-in object is an Animatable with a handle and
// interfaces; ReferenceMakers hold numbered references to ReferenceTargets, which know their
// dependents and pass messages up to them; RemapDir clones a graph of references once per node.

#include "exporters/max/fakehost/MaxTypes.h"

#include <map>
#include <vector>

namespace MaxSDK
{

class ISave;
class ILoad;
class ReferenceTarget;
class RemapDir;
typedef ReferenceTarget* RefTargetHandle;
typedef uint64_t AnimHandle;

// What a save or load step reports.
enum IOResult
{
	IO_OK = 0,
	IO_END = 1,
	IO_ERROR = 2
};

// A reference message; which part of the target changed (PartID); the answer of a maker.
typedef uint32_t RefMessage;
typedef uint32_t PartID;
enum RefResult
{
	REF_FAIL = 0,
	REF_SUCCEED = 1,
	REF_DONTCARE = 2,
	REF_STOP = 3
};
constexpr RefMessage REFMSG_CHANGE = 0x00000FA0;
constexpr RefMessage REFMSG_TARGET_DELETED = 0x00000FA1;
constexpr RefMessage REFMSG_REF_DELETED = 0x00000FA2;
constexpr RefMessage REFMSG_SUBANIM_STRUCTURE_CHANGED = 0x00000FA3;
constexpr PartID PART_ALL = 0xFFFFFFFF;
constexpr SClass_ID NOTIFY_ALL = 0xFFFFFFF0;

// Base of every interface an object or descriptor answers by id.
class BaseInterface
{
public:
	virtual ~BaseInterface();
	virtual Interface_ID GetID() = 0;
};

class Animatable
{
public:
	Animatable();
	virtual ~Animatable();

	virtual Class_ID ClassID() { return Class_ID(0, 0); }
	virtual SClass_ID SuperClassID() = 0;
	virtual void GetClassName(MSTR& s, bool localized = true) const { s = MSTR(); }
	// The interface with that id, or null.
	virtual BaseInterface* GetInterface(Interface_ID id) { return nullptr; }
	// The older interface query by a 32-bit id: a pointer to the object's interface sub-object.
	virtual void* GetInterface(ULONG id) { return nullptr; }
	// The tracks below this one in the host's track view: their count, each (null: a track
	// without an object of its own, a value) and its name.
	virtual int NumSubs() { return 0; }
	virtual Animatable* SubAnim(int i) { return nullptr; }
	virtual MSTR SubAnimName(int i) { return MSTR(); }
	// Frees the object; the host calls it on objects it owns.
	virtual void DeleteThis() { delete this; }
	// The host's work flags of the object (A_WORK1 marks what an enumeration visited).
	void SetAFlag(DWORD mask) { aflags |= mask; }
	void ClearAFlag(DWORD mask) { aflags &= ~mask; }
	BOOL TestAFlag(DWORD mask) const { return (aflags & mask) != 0; }

	// The object's handle: unique in the process, never reused.
	AnimHandle GetHandle() const { return handle; }
	static AnimHandle GetHandleByAnim(Animatable* anim) { return anim ? anim->handle : 0; }
	// The living object with that handle, or null.
	static Animatable* GetAnimByHandle(AnimHandle handle);

private:
	AnimHandle handle;
	DWORD aflags = 0;
};

class RefEnumProc;

// What RenderBegin and RenderEnd calls the host saw: the object's handle, begin or end, time.
struct RenderCall
{
	AnimHandle handle;
	bool begin;
	TimeValue time;
	bool operator==(const RenderCall& o) const { return handle == o.handle && begin == o.begin && time == o.time; }
};
std::vector<RenderCall>& renderCalls();

class ReferenceMaker : public Animatable
{
public:
	~ReferenceMaker() override;

	// A render starts or ends; objects prepare for it. The host's versions record the call.
	virtual int RenderBegin(TimeValue t, ULONG flags = 0);
	virtual int RenderEnd(TimeValue t);
	// Calls proc on this maker and then on every target below it, each once.
	bool EnumRefHierarchy(RefEnumProc& proc);

	virtual int NumRefs() { return 0; }
	virtual RefTargetHandle GetReference(int i) { return nullptr; }

	// Points reference i at target (null: none), moving this maker from the old target's
	// dependents to the new one's. An old target left with no dependents is deleted.
	RefResult ReplaceReference(int which, RefTargetHandle target);
	RefResult DeleteReference(int which) { return ReplaceReference(which, nullptr); }
	// Drops every reference; called by the destructor of a maker that holds any.
	void DeleteAllRefs();

	// A message from a target this maker references.
	virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& part, RefMessage message,
		BOOL propagate) = 0;

	// The object's own data in a scene file; references are saved and restored by the host.
	virtual IOResult Save(ISave* isave) { return IO_OK; }
	virtual IOResult Load(ILoad* iload) { return IO_OK; }
	// Whether the scene file keeps reference i (false: it loads as none).
	virtual bool SaveReference(int i) { return true; }
	// Called once every object of a loaded scene has its references.
	virtual void LoadFinished() {}

	// Stores target as reference i without telling anyone: called only through
	// ReplaceReference and by the scene loader.
	virtual void SetReference(int i, RefTargetHandle target) {}

	friend class ReferenceTarget;
};

class ReferenceTarget : public ReferenceMaker
{
public:
	~ReferenceTarget() override;

	// The makers that reference this target, each once per reference.
	const std::vector<ReferenceMaker*>& Dependents() const { return dependents; }
	// Sends the message to every dependent; with propagate the dependents that are targets
	// pass it on to theirs.
	RefResult NotifyDependents(const Interval& changeInt, PartID part, RefMessage message, SClass_ID sclass = NOTIFY_ALL,
		BOOL propagate = TRUE, RefTargetHandle target = nullptr);

	// A copy of this target whose references are cloned through remap; the default makes none.
	virtual RefTargetHandle Clone(RemapDir& remap) { return nullptr; }
	// What every Clone ends with: records the pair in remap.
	void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap);

	// Deletes the target when nothing references it any more.
	virtual void MaybeAutoDelete();

private:
	friend class ReferenceMaker;
	std::vector<ReferenceMaker*> dependents;
};

// Visits the makers of a reference hierarchy.
class RefEnumProc
{
public:
	enum : int
	{
		DEP_ENUM_CONTINUE = 0,
		DEP_ENUM_HALT = 1,
		DEP_ENUM_SKIP = 2
	};
	virtual ~RefEnumProc();
	virtual int proc(ReferenceMaker* rm) = 0;
};

// Clones a graph of references: each target is cloned once, later references to it get the
// same clone.
class RemapDir
{
public:
	RefTargetHandle CloneRef(RefTargetHandle target);
	void AddEntry(RefTargetHandle from, RefTargetHandle to) { clones[from] = to; }
	// The clone made of target, or null.
	RefTargetHandle FindMapping(RefTargetHandle target) const;

private:
	std::map<RefTargetHandle, RefTargetHandle> clones;
};

// Clones target and everything it references.
RefTargetHandle CloneRefHierarchy(RefTargetHandle target);

} // namespace MaxSDK
