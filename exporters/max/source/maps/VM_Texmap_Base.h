#pragma once

// What every plug-in map shares: a host map (Texmap) that, unless it is only a viewer, also
// answers the exporter's map interface; exactly one reference and one sub-anim, its parameter
// block ("Parameters"); a validity that is empty after construction and after every change of
// the block, and the time of the last update; the host's map data saved as chunk 0x4000 (the
// block is saved as the reference); clones through the class descriptor; reset through the
// descriptor; no normal perturbation and no sub-maps. A map class derives from it, gives its
// registry index and its block description (joined to the descriptor by joinClassDescriptor,
// VM_MtlBase.h), and handles the changes of its parameters.

#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/source/plugin/ExportInterfaces.h"

namespace VeltraMax
{

class VM_Texmap_Base : public MaxSDK::Texmap, public VM_Texmap_Interface
{
public:
	// The map of registry index class_index; its block description is made by block_desc
	// before the descriptor gives a new (not loading) map its automatic block. A map that is
	// only a viewer (exported false) answers no export interface.
	VM_Texmap_Base(int class_index, MaxSDK::ParamBlockDesc2* (*block_desc)(), bool loading, bool exported = true);
	~VM_Texmap_Base() override;

	MaxSDK::ClassDesc2* descriptor() const;
	MaxSDK::Class_ID ClassID() override;
	void GetClassName(MaxSDK::MSTR& s, bool localized = true) const override;
	void* GetInterface(MaxSDK::ULONG id) override;
	using MaxSDK::Texmap::GetInterface;

	int NumRefs() override { return 1; }
	MaxSDK::RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
	void SetReference(int i, MaxSDK::RefTargetHandle target) override;
	int NumSubs() { return 1; }
	MaxSDK::Animatable* SubAnim(int i) { return i == 0 ? pblock : nullptr; }
	MaxSDK::MSTR SubAnimName(int i) { return MaxSDK::MSTR(i == 0 ? "Parameters" : ""); }
	int NumParamBlocks() { return 1; }
	MaxSDK::IParamBlock2* GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }
	MaxSDK::IParamBlock2* GetParamBlockByID(MaxSDK::BlockID id) { return pblock && pblock->ID() == id ? pblock : nullptr; }

	// Changes of the block: paramChanged with the block's last changed parameter, then the
	// validity is emptied; every other message is of no interest.
	MaxSDK::RefResult NotifyRefChanged(const MaxSDK::Interval& changeInt, MaxSDK::RefTargetHandle target, MaxSDK::PartID& part,
		MaxSDK::RefMessage message, MaxSDK::BOOL propagate) override;
	MaxSDK::IOResult Save(MaxSDK::ISave* isave) override;
	MaxSDK::IOResult Load(MaxSDK::ILoad* iload) override;
	MaxSDK::RefTargetHandle Clone(MaxSDK::RemapDir& remap) override;
	void Reset() override;

	// Records t; unless the validity holds at t, it becomes forever, refresh brings the map up
	// to date for t and the block's validity at t narrows it; then valid is narrowed to it.
	void Update(MaxSDK::TimeValue t, MaxSDK::Interval& valid) override;
	// The update, then the map's validity.
	MaxSDK::Interval Validity(MaxSDK::TimeValue t) override;
	MaxSDK::Point3 EvalNormalPerturb(MaxSDK::ShadeContext& sc) override { return MaxSDK::Point3(0.f, 0.f, 0.f); }
	int NumSubTexmaps() override { return 0; }

	MaxSDK::IParamBlock2* pblock = nullptr;
	MaxSDK::Interval ivalid;
	MaxSDK::TimeValue updateTime = 0;

protected:
	// A change of parameter id of the block (-1: all of them).
	virtual void paramChanged(MaxSDK::ParamID id) {}
	// The map's own update for t, narrowing valid by what it reads.
	virtual void refresh(MaxSDK::TimeValue t, MaxSDK::Interval& valid) {}

private:
	int classIndex;
	bool exported;
};

} // namespace VeltraMax
