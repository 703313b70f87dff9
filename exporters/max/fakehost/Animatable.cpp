/*
 * Keeps the registry of living objects and the two-way links between reference makers and targets.
 * Construction enters an object under a fresh handle and destruction removes it. ReplaceReference
 * changes a maker's slot and the targets' dependents lists together, and those lists then decide
 * where messages travel and when a target is deleted. CloneRefHierarchy runs a whole graph through
 * one RemapDir, so that shared targets stay shared.
 */
#include "exporters/max/fakehost/Animatable.h"

#include <algorithm>
#include <unordered_map>

namespace MaxSDK
{

namespace
{

// Starts at 1 because GetHandleByAnim answers 0 for null.
AnimHandle next_handle = 1;

std::unordered_map<AnimHandle, Animatable*>& livingObjects()
{
	static std::unordered_map<AnimHandle, Animatable*> objects;
	return objects;
}

} // namespace

BaseInterface::~BaseInterface() {}

Animatable::Animatable()
:	handle(next_handle++)
{
	livingObjects()[handle] = this;
}

Animatable::~Animatable()
{
	livingObjects().erase(handle);
}

Animatable* Animatable::GetAnimByHandle(AnimHandle handle)
{
	const auto it = livingObjects().find(handle);
	return it == livingObjects().end() ? nullptr : it->second;
}

std::vector<RenderCall>& renderCalls()
{
	static std::vector<RenderCall> calls;
	return calls;
}

ReferenceMaker::~ReferenceMaker() {}

int ReferenceMaker::RenderBegin(TimeValue t, ULONG)
{
	renderCalls().push_back({ GetHandle(), true, t });
	return 1;
}

int ReferenceMaker::RenderEnd(TimeValue t)
{
	renderCalls().push_back({ GetHandle(), false, t });
	return 1;
}

RefEnumProc::~RefEnumProc() {}

bool ReferenceMaker::EnumRefHierarchy(RefEnumProc& proc)
{
	std::vector<ReferenceMaker*> seen;
	std::vector<ReferenceMaker*> todo{ this };
	while(!todo.empty())
	{
		ReferenceMaker* m = todo.back();
		todo.pop_back();
		// A target reachable by two paths can be queued twice; the check on popping keeps it to
		// one visit and ends cycles.
		if(std::find(seen.begin(), seen.end(), m) != seen.end())
			continue;
		seen.push_back(m);
		const int r = proc.proc(m);
		if(r == RefEnumProc::DEP_ENUM_HALT)
			return false;
		if(r == RefEnumProc::DEP_ENUM_SKIP)
			continue;
		// Pushed last to first, so that reference 0 is popped and visited first.
		for(int i = m->NumRefs() - 1; i >= 0; --i)
			if(ReferenceTarget* t = m->GetReference(i))
				todo.push_back(t);
	}
	return true;
}

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle target)
{
	if(which < 0 || which >= NumRefs())
		return REF_FAIL;
	ReferenceTarget* old = GetReference(which);
	if(old == target)
		return REF_SUCCEED;
	// The new target gains its dependent before the old one is released: if the old target held
	// the only other reference to it, deleting the old one could otherwise delete the new one too.
	if(target)
		target->dependents.push_back(this);
	SetReference(which, target);
	if(old)
	{
		auto& deps = old->dependents;
		const auto it = std::find(deps.begin(), deps.end(), static_cast<ReferenceMaker*>(this));
		if(it != deps.end())
			deps.erase(it);
		old->MaybeAutoDelete();
	}
	return REF_SUCCEED;
}

void ReferenceMaker::DeleteAllRefs()
{
	for(int i = 0; i < NumRefs(); ++i)
		DeleteReference(i);
}

ReferenceTarget::~ReferenceTarget()
{
	// The makers still pointing here forget this target.
	const std::vector<ReferenceMaker*> makers = dependents;
	dependents.clear();
	for(ReferenceMaker* m : makers)
	{
		// SetReference clears the slot directly; ReplaceReference would find no dependents left
		// and call MaybeAutoDelete on a target already being destroyed.
		for(int i = 0; i < m->NumRefs(); ++i)
			if(m->GetReference(i) == this)
				m->SetReference(i, nullptr);
		PartID part = PART_ALL;
		m->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED, FALSE);
	}
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID part, RefMessage message, SClass_ID sclass,
	BOOL propagate, RefTargetHandle target)
{
	// A copy, since a handler may change the dependents while the loop runs.
	const std::vector<ReferenceMaker*> makers = dependents;
	for(ReferenceMaker* m : makers)
	{
		if(sclass != NOTIFY_ALL && m->SuperClassID() != sclass)
			continue;
		// Each maker gets its own copy of the part, so a change it makes travels only up its own
		// branch.
		PartID p = part;
		const RefResult r = m->NotifyRefChanged(changeInt, target ? target : this, p, message, propagate);
		if(r == REF_STOP)
			continue;
		if(propagate)
			if(ReferenceTarget* t = dynamic_cast<ReferenceTarget*>(m))
				t->NotifyDependents(changeInt, p, message, sclass, propagate, nullptr);
	}
	return REF_SUCCEED;
}

void ReferenceTarget::BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap)
{
	if(from && to)
		remap.AddEntry(from, to);
}

void ReferenceTarget::MaybeAutoDelete()
{
	if(dependents.empty())
		DeleteThis();
}

RefTargetHandle RemapDir::CloneRef(RefTargetHandle target)
{
	if(!target)
		return nullptr;
	if(RefTargetHandle done = FindMapping(target))
		return done;
	RefTargetHandle clone = target->Clone(*this);
	if(clone)
		clones[target] = clone;
	return clone;
}

RefTargetHandle RemapDir::FindMapping(RefTargetHandle target) const
{
	const auto it = clones.find(target);
	return it == clones.end() ? nullptr : it->second;
}

RefTargetHandle CloneRefHierarchy(RefTargetHandle target)
{
	RemapDir remap;
	return remap.CloneRef(target);
}

} // namespace MaxSDK
