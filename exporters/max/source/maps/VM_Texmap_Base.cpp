/*
 * Gives plug-in maps their shared host plumbing, with class data looked up through the descriptor
 * that classIndex selects. A change of the block reaches NotifyRefChanged, which calls
 * paramChanged and empties ivalid; the next Update then runs refresh and narrows ivalid again.
 * Save and Load wrap the host's own map data in one chunk.
 */
#include "exporters/max/source/maps/VM_Texmap_Base.h"

#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/materials/VM_MtlBase.h"

namespace VeltraMax
{

using namespace MaxSDK;

VM_Texmap_Base::VM_Texmap_Base(int class_index, ParamBlockDesc2* (*block_desc)(), bool loading, bool exported)
:	classIndex(class_index), exported(exported)
{
	ivalid.SetEmpty();
	block_desc();
	if(!loading)
		descriptor()->MakeAutoParamBlocks(this);
}

VM_Texmap_Base::~VM_Texmap_Base()
{
	DeleteAllRefs();
}

ClassDesc2* VM_Texmap_Base::descriptor() const
{
	return classDescriptor(classIndex);
}

Class_ID VM_Texmap_Base::ClassID()
{
	return descriptor()->ClassID();
}

void VM_Texmap_Base::GetClassName(MSTR& s, bool) const
{
	s = MSTR(descriptor()->ClassName());
}

void* VM_Texmap_Base::GetInterface(ULONG id)
{
	// The cast comes before the conversion to void* because the interface is a second base, whose
	// address can differ from this.
	if(exported && id == VM_TEXMAP_INTERFACE_ID)
		return static_cast<VM_Texmap_Interface*>(this);
	return Texmap::GetInterface(id);
}

void VM_Texmap_Base::SetReference(int i, RefTargetHandle target)
{
	if(i == 0)
		pblock = dynamic_cast<IParamBlock2*>(target);
}

RefResult VM_Texmap_Base::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL)
{
	if(message != REFMSG_CHANGE || !pblock || target != pblock)
		return REF_DONTCARE;
	paramChanged(pblock->LastNotifyParamID());
	ivalid.SetEmpty();
	return REF_SUCCEED;
}

IOResult VM_Texmap_Base::Save(ISave* isave)
{
	isave->BeginChunk(MTL_HDR_CHUNK);
	const IOResult r = MtlBase::Save(isave);
	isave->EndChunk();
	return r;
}

IOResult VM_Texmap_Base::Load(ILoad* iload)
{
	IOResult result = IO_OK;
	while(iload->OpenChunk() == IO_OK)
	{
		if(iload->CurChunkID() == MTL_HDR_CHUNK)
			result = MtlBase::Load(iload);
		// Closed before the error test, so that a failed read does not leave the chunk open.
		iload->CloseChunk();
		if(result != IO_OK)
			break;
	}
	return result;
}

RefTargetHandle VM_Texmap_Base::Clone(RemapDir& remap)
{
	VM_Texmap_Base* copy = dynamic_cast<VM_Texmap_Base*>(static_cast<ReferenceTarget*>(descriptor()->Create(FALSE)));
	if(!copy)
		return nullptr;
	*static_cast<MtlBase*>(copy) = *this;
	BaseClone(this, copy, remap);
	// Create(FALSE) already gave the copy a default block; this replaces it with the clone of this
	// map's block.
	copy->ReplaceReference(0, remap.CloneRef(pblock));
	return copy;
}

void VM_Texmap_Base::Reset()
{
	descriptor()->Reset(this, TRUE, TRUE);
	ivalid.SetEmpty();
}

void VM_Texmap_Base::Update(TimeValue t, Interval& valid)
{
	++updates;
	updateTime = t;
	if(!ivalid.InInterval(t))
	{
		// Starts from forever because narrowing an empty interval leaves it empty, which would
		// force a refresh on every call.
		ivalid = FOREVER;
		refresh(t, ivalid);
		if(pblock)
			ivalid &= pblock->GetValidity(t);
	}
	valid &= ivalid;
}

Interval VM_Texmap_Base::Validity(TimeValue t)
{
	Interval valid = FOREVER;
	Update(t, valid);
	return ivalid;
}

} // namespace VeltraMax
