#pragma once

// What a light tells the host's renderer and viewports about itself at a time: the light-state
// record, the light kinds, and the descriptor a light makes for the host's own renderer.

#include "exporters/max/fakehost/Lights.h"

namespace MaxSDK
{

class ExclList;

enum LightType : int
{
	OMNI_LGT = 0,
	SPOT_LGT = 1,
	DIRECT_LGT = 2,
	AMBIENT_LGT = 3
};

// The host light kinds its kind query answers.
enum : int
{
	OMNI_LIGHT = 0,
	TSPOT_LIGHT = 1,
	DIR_LIGHT = 2,
	FSPOT_LIGHT = 3,
	TDIR_LIGHT = 4
};

struct LightState
{
	LightType type = OMNI_LGT;
	Matrix3 tm;
	Color color;
	float intens = 0.f;
	float hotsize = 0.f;
	float fallsize = 0.f;
	int useNearAtten = 0;
	float nearAttenStart = 0.f, nearAttenEnd = 0.f;
	int useAtten = 0;
	float attenStart = 0.f, attenEnd = 0.f;
	int shape = 0;
	float aspect = 0.f;
	BOOL overshoot = FALSE;
	BOOL shadow = FALSE;
	BOOL on = FALSE;
	BOOL affectDiffuse = FALSE;
	BOOL affectSpecular = FALSE;
	BOOL ambientOnly = FALSE;
	DWORD extra = 0;
};

// A light as the host's own renderer sees it.
class ObjLightDesc
{
public:
	explicit ObjLightDesc(INode* n) : inode(n) {}
	virtual ~ObjLightDesc() {}
	virtual ExclList* GetExclList() { return nullptr; }
	INode* inode;
};

} // namespace MaxSDK
