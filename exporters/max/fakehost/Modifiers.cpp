/*
 * Keeps one process-wide table from each edited object to the parameter maps opened for it, which
 * beginning an edit fills from the descriptor's blocks and ending it destroys and removes.
 */
#include "exporters/max/fakehost/Modifiers.h"

#include "exporters/max/fakehost/ParamMaps.h"

#include <algorithm>
#include <map>

namespace MaxSDK
{

namespace
{

// The rollouts each edited object has open in the command panel.
std::map<ReferenceTarget*, std::vector<IParamMap2*>>& openPanels()
{
	static std::map<ReferenceTarget*, std::vector<IParamMap2*>> panels;
	return panels;
}

} // namespace

void beginAutoEditParams(ClassDesc2* cd, ReferenceTarget* owner, Interface*)
{
	// An owner already in the table is left alone, so a second begin before the end opens no
	// duplicate rollouts.
	if(!cd || !owner || openPanels().count(owner))
		return;
	std::vector<IParamMap2*>& maps = openPanels()[owner];
	for(int i = 0; i < cd->NumParamBlockDescs(); ++i)
	{
		ParamBlockDesc2* d = cd->GetParamBlockDesc(i);
		if(!(d->flags & P_AUTO_CONSTRUCT) || !(d->flags & P_AUTO_UI) || d->ref_no < 0 || d->ref_no >= owner->NumRefs())
			continue;
		IParamBlock2* pb = dynamic_cast<IParamBlock2*>(owner->GetReference(d->ref_no));
		// The reference slot may be empty or hold a block of another descriptor; neither gets
		// rollouts.
		if(!pb || pb->GetDesc() != d)
			continue;
		for(const RolloutDef& r : d->rollouts)
			maps.push_back(CreateCPParamMap2(r.map_id, pb, nullptr, cd->HInstance(), r.dialog_id, cd->GetRsrcString(r.title), r.flags));
	}
}

void endAutoEditParams(ClassDesc2*, ReferenceTarget* owner, Interface*)
{
	const auto it = openPanels().find(owner);
	if(it == openPanels().end())
		return;
	for(IParamMap2* map : it->second)
		DestroyCPParamMap2(map);
	// Removing the entry is what lets the same owner be opened again.
	openPanels().erase(it);
}

} // namespace MaxSDK
