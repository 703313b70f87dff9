#pragma once

// The automatic material-editor dialog a class descriptor builds for an object: one rollout per
// rollout declaration of each of the object's automatic blocks, titled by the descriptor's
// string resources. ClassDesc2::CreateParamDlgs makes it; ClassDesc2::InvalidateUI refreshes
// the open rollouts of a block description; ClassDesc2::Reset puts an object's blocks back to
// their defaults.

#include "exporters/max/fakehost/MaterialEditor.h"

#include <vector>

namespace MaxSDK
{

class IAutoMParamDlg : public ParamDlg
{
public:
	IAutoMParamDlg(ClassDesc2* cd, ReferenceTarget* thing, HWND editor, IMtlParams* params);
	~IAutoMParamDlg() override;

	Class_ID ClassID() override { return cd->ClassID(); }
	// Shows another object of the class: the rollouts are made again for its blocks.
	void SetThing(ReferenceTarget* m) override;
	ReferenceTarget* GetThing() override { return thing; }
	void SetTime(TimeValue t) override {}
	void ReloadDialog() override;
	void DeleteThis() override;
	void ActivateDlg(BOOL onOff) override {}

	ClassDesc2* GetDesc() const { return cd; }
	// The open rollouts, in declaration order.
	const std::vector<IParamMap2*>& GetMaps() const { return maps; }
	// The rollout of that map id of block description pbd, or null.
	IParamMap2* GetMap(ParamBlockDesc2* pbd, int map_id) const;

private:
	void makeMaps();
	void destroyMaps();

	ClassDesc2* cd;
	ReferenceTarget* thing;
	HWND editor;
	IMtlParams* params;
	std::vector<IParamMap2*> maps;
};

// The open automatic dialogs (for tests and the descriptor's refresh).
const std::vector<IAutoMParamDlg*>& autoParamDlgs();

} // namespace MaxSDK
