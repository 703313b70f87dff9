/*
 * Carries a material's host-side life around its parameter block: the constructor has the class
 * descriptor make it, SetReference stores it in pblock, and the helpers at the end read from it. A
 * change reported to NotifyRefChanged empties ivalid, and the next Update asks the block for a
 * fresh interval, which Validity then reports. hasBlock, fixed at construction, makes materials
 * without a block skip this.
 */
#include "exporters/max/source/materials/VM_MtlBase.h"

#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"
#include "exporters/max/source/plugin/VM_Strings.h"

namespace VeltraMax
{

using namespace MaxSDK;

VM_MtlBase::VM_MtlBase(int classIndex, ParamBlockDesc2* blockDesc, bool loading)
:	classIndex(classIndex), hasBlock(blockDesc != nullptr)
{
	ivalid.SetEmpty();
	// While loading no block is made here, so pblock stays null until SetReference installs one.
	if(blockDesc && !loading)
		descriptor()->MakeAutoParamBlocks(this);
}

VM_MtlBase::~VM_MtlBase()
{
	// Has to run in this destructor: once the base destructor starts, virtual calls no longer
	// reach this class's SetReference.
	DeleteAllRefs();
}

ClassDesc2* VM_MtlBase::descriptor() const
{
	return classDescriptor(classIndex);
}

void VM_MtlBase::GetClassName(MSTR& s, bool) const
{
	s = MSTR(descriptor()->ClassName());
}

Class_ID VM_MtlBase::ClassID()
{
	return descriptor()->ClassID();
}

void* VM_MtlBase::GetInterface(ULONG id)
{
	// The cast adjusts the pointer to the second base, because callers cast the void pointer
	// straight back to VM_Material_Interface.
	if(id == VM_MATERIAL_INTERFACE_ID)
		return static_cast<VM_Material_Interface*>(this);
	return Mtl::GetInterface(id);
}

RefTargetHandle VM_MtlBase::GetReference(int i)
{
	return i == 0 ? pblock : nullptr;
}

void VM_MtlBase::SetReference(int i, RefTargetHandle target)
{
	if(i != 0 || !hasBlock)
		return;
	pblock = dynamic_cast<IParamBlock2*>(target);
	// A cloned block arrives without an owner; its accessors need this material.
	if(pblock && !pblock->GetOwner())
		pblock->SetOwner(this);
}

RefResult VM_MtlBase::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL)
{
	if(message != REFMSG_CHANGE)
		return REF_DONTCARE;
	SetMtlFlag(MTL_CHANGED_FLAG);
	if(!pblock || target != pblock)
		return REF_SUCCEED;
	const ParamID id = pblock->LastNotifyParamID();
	descriptor()->InvalidateUI(pblock->GetDesc(), id);
	paramChanged(id);
	// Emptied last, so paramChanged still sees the old interval; a change from another target
	// returns earlier and leaves ivalid alone.
	ivalid.SetEmpty();
	return REF_SUCCEED;
}

IOResult VM_MtlBase::Save(ISave* isave)
{
	// The base material's data (its name); the block is saved as reference 0.
	isave->BeginChunk(MTL_HDR_CHUNK);
	const IOResult r = isave->WriteWString(GetName());
	isave->EndChunk();
	return r;
}

IOResult VM_MtlBase::Load(ILoad* iload)
{
	IOResult result = IO_OK;
	while(iload->OpenChunk() == IO_OK)
	{
		if(iload->CurChunkID() == MTL_HDR_CHUNK)
		{
			MSTR name;
			result = iload->ReadWStringChunk(name);
			if(result == IO_OK)
				SetName(name);
		}
		iload->CloseChunk();
	}
	return result;
}

RefTargetHandle VM_MtlBase::Clone(RemapDir& remap)
{
	// The void pointer from Create has to be cast back to the type it was made from,
	// ReferenceTarget, before stepping down.
	VM_MtlBase* copy = static_cast<VM_MtlBase*>(static_cast<ReferenceTarget*>(descriptor()->Create(FALSE)));
	copy->SetName(GetName());
	copy->mtlFlags = mtlFlags;
	BaseClone(this, copy, remap);
	// Create(FALSE) has the constructor make a block for the copy; the remapped clone takes its
	// place as reference 0.
	if(hasBlock)
		copy->ReplaceReference(0, remap.CloneRef(pblock));
	return copy;
}

void VM_MtlBase::Update(TimeValue t, Interval& valid)
{
	++updates;
	updateTime = t;
	if(!hasBlock)
		return;
	// Asks again only outside the known interval: with ivalid 0 to 10, t = 5 keeps it and t = 12
	// fetches a new one.
	if(!ivalid.InInterval(t) && pblock)
		ivalid = pblock->GetValidity(t);
	valid &= ivalid;
}

Interval VM_MtlBase::Validity(TimeValue)
{
	return hasBlock ? ivalid : FOREVER;
}

void VM_MtlBase::Reset()
{
	if(!hasBlock)
		return;
	descriptor()->Reset(this, TRUE, TRUE);
	ivalid.SetEmpty();
}

ParamDlg* VM_MtlBase::CreateParamDlg(HWND editor, IMtlParams* params)
{
	return hasBlock ? descriptor()->CreateParamDlgs(editor, params, this) : nullptr;
}

Mtl* VM_MtlBase::mtlParam(ParamID id)
{
	return pblock ? pblock->GetMtl(id, 0) : nullptr;
}

Texmap* VM_MtlBase::mapParam(ParamID id)
{
	return pblock ? pblock->GetTexmap(id, 0) : nullptr;
}

Texmap* VM_MtlBase::mapIfOn(ParamID id, ParamID on)
{
	return pblock && pblock->GetInt(on, 0) ? mapParam(id) : nullptr;
}

Veltra::SceneNodeMaterialRef VM_MtlBase::subMaterialNode(VM_Scene_Interface& scene, Mtl* m)
{
	Veltra::SceneNodeMaterialRef node = m ? scene.getMaterial(m) : Veltra::SceneNodeMaterialRef();
	return node.isNull() ? scene.getInvalidMaterial() : node;
}

MSTR VM_MtlBase::localName(ParamID id)
{
	const ParamDef* def = pblock ? pblock->GetDesc()->GetParamDef(id) : nullptr;
	return MSTR(def && def->local_name ? GetString(def->local_name) : "");
}

} // namespace VeltraMax
