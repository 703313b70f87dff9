// Rollout controls a dialog procedure changes: parameter controls shown and hidden, and the
// procedure given to a rollout the editor opened.

#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/ParamMaps.h"

namespace MaxSDK
{

void IParamMap2::Show(ParamID id, BOOL on)
{
	for(auto& entry : byId)
		if(entry.second.param == id)
			entry.second.visible = on != FALSE;
}

void ParamBlockDesc2::SetUserDlgProc(int map_id, ParamMap2UserDlgProc* proc)
{
	const std::vector<IParamMap2*>& open = materialEditorRollouts();
	for(auto it = open.rbegin(); it != open.rend(); ++it)
	{
		IParamMap2* map = *it;
		if(map->GetMapID() == map_id && map->GetParamBlock() && map->GetParamBlock()->GetDesc() == this)
		{
			installRolloutProc(map, proc);
			return;
		}
	}
	// No rollout takes it: the procedure is dropped as its rollout would drop it.
	if(proc)
		proc->DeleteThis();
}

} // namespace MaxSDK
