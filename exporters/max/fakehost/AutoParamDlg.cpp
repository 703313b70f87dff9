/*
 * Builds and refreshes the rollouts of automatic material dialogs and resets an object's blocks.
 * autoBlocks picks the blocks for both the dialogs and Reset. Each dialog enters itself in a
 * shared list on construction and leaves it on destruction, and InvalidateUI walks that list to
 * reach the open rollouts of a descriptor. The list holds plain pointers; a dialog made by
 * CreateParamDlgs lives until it is deleted, as DeleteThis does.
 */
#include "exporters/max/fakehost/AutoParamDlg.h"

#include <algorithm>

namespace MaxSDK
{

namespace
{

std::vector<IAutoMParamDlg*>& dialogs()
{
	static std::vector<IAutoMParamDlg*> list;
	return list;
}

// The object's blocks of the descriptor's automatic descriptions, each once.
std::vector<IParamBlock2*> autoBlocks(ClassDesc2* cd, ReferenceTarget* owner)
{
	std::vector<IParamBlock2*> blocks;
	if(!cd || !owner)
		return blocks;
	for(int i = 0; i < cd->NumParamBlockDescs(); ++i)
	{
		ParamBlockDesc2* d = cd->GetParamBlockDesc(i);
		if(!(d->flags & P_AUTO_CONSTRUCT) || d->ref_no < 0 || d->ref_no >= owner->NumRefs())
			continue;
		IParamBlock2* pb = dynamic_cast<IParamBlock2*>(owner->GetReference(d->ref_no));
		// The slot may hold nothing, another kind of target or a block of another description;
		// none of these counts.
		if(pb && pb->GetDesc() == d)
			blocks.push_back(pb);
	}
	return blocks;
}

} // namespace

const std::vector<IAutoMParamDlg*>& autoParamDlgs() { return dialogs(); }

IAutoMParamDlg::IAutoMParamDlg(ClassDesc2* cd, ReferenceTarget* thing, HWND editor, IMtlParams* params)
:	cd(cd), thing(thing), editor(editor), params(params)
{
	dialogs().push_back(this);
	makeMaps();
}

IAutoMParamDlg::~IAutoMParamDlg()
{
	destroyMaps();
	auto& list = dialogs();
	list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void IAutoMParamDlg::makeMaps()
{
	for(IParamBlock2* pb : autoBlocks(cd, thing))
	{
		ParamBlockDesc2* d = pb->GetDesc();
		if(!(d->flags & P_AUTO_UI))
			continue;
		for(const RolloutDef& r : d->rollouts)
			maps.push_back(CreateMParamMap2(r.map_id, pb, params, cd->HInstance(), editor, nullptr, nullptr, r.dialog_id,
				cd->GetRsrcString(r.title), r.flags, r.proc, nullptr, ROLLUP_CAT_STANDARD));
	}
}

void IAutoMParamDlg::destroyMaps()
{
	for(IParamMap2* map : maps)
		DestroyMParamMap2(map);
	maps.clear();
}

IParamMap2* IAutoMParamDlg::GetMap(ParamBlockDesc2* pbd, int map_id) const
{
	for(IParamMap2* map : maps)
		if(map->GetParamBlock() && map->GetParamBlock()->GetDesc() == pbd && map->GetMapID() == map_id)
			return map;
	return nullptr;
}

void IAutoMParamDlg::SetThing(ReferenceTarget* m)
{
	// The old rollouts were made for the previous object's blocks, so they are destroyed before
	// new ones are added; maps would otherwise hold both sets.
	destroyMaps();
	thing = m;
	makeMaps();
}

void IAutoMParamDlg::ReloadDialog()
{
	for(IParamMap2* map : maps)
		map->Invalidate();
}

void IAutoMParamDlg::DeleteThis() { delete this; }

ParamDlg* ClassDesc2::CreateParamDlgs(HWND editor, IMtlParams* params, ReferenceTarget* owner)
{
	return new IAutoMParamDlg(this, owner, editor, params);
}

void ClassDesc2::InvalidateUI(ParamBlockDesc2* pbd, ParamID id, int)
{
	for(IAutoMParamDlg* dlg : dialogs())
		if(dlg->GetDesc() == this)
			for(IParamMap2* map : dlg->GetMaps())
				if(map->GetParamBlock() && map->GetParamBlock()->GetDesc() == pbd)
					map->Invalidate(id);
}

void ClassDesc2::Reset(ReferenceTarget* owner, BOOL updateUI, BOOL callSetHandlers)
{
	for(IParamBlock2* pb : autoBlocks(this, owner))
	{
		pb->ResetAll();
		ParamBlockDesc2* d = pb->GetDesc();
		if(callSetHandlers)
			for(const ParamDef& def : d->params)
			{
				// One call carries one plain value at table index 0, so tables are left out, and
				// so are references.
				if(!def.accessor || isTabType(def.type) || isReferenceType(def.type))
					continue;
				// The default, as a read gives it, through the parameter's set handler.
				PB2Value v;
				Interval valid = FOREVER;
				// The type picks which member of v is filled, and the handler must read the same
				// one: a TYPE_FLOAT parameter with default 2.0 arrives as v.f = 2.
				switch(baseType(def.type))
				{
				case TYPE_RGBA:
				case TYPE_FRGBA:
				case TYPE_POINT3:
					pb->GetValue(def.id, 0, v.p, valid);
					break;
				case TYPE_STRING:
				case TYPE_FILENAME:
					pb->GetValue(def.id, 0, v.s, valid);
					break;
				default:
					if(baseType(def.type) == TYPE_FLOAT || baseType(def.type) == TYPE_WORLD || baseType(def.type) == TYPE_ANGLE ||
						baseType(def.type) == TYPE_PCNT_FRAC || baseType(def.type) == TYPE_COLOR_CHANNEL)
						pb->GetValue(def.id, 0, v.f, valid);
					else
						pb->GetValue(def.id, 0, v.i, valid);
				}
				// v is a local copy, so what a handler writes into it is not stored in the block.
				def.accessor->Set(v, owner, def.id, 0, 0);
			}
		// Comes last, so that the controls also show values a handler changed in this block.
		if(updateUI)
			InvalidateUI(d);
	}
}

} // namespace MaxSDK
