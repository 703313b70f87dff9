#pragma once

// The stand-in host's material editor: it opens the parameter dialog (ParamDlg) of the material
// it shows and switches an open dialog to another material of the same class; material-editor
// rollouts (parameter maps in the editor, with an optional user dialog procedure that gets the
// dialog's messages); the simple viewport material of a material with its texture updater; and
// the scanline shade context. Nothing is drawn: tests read the rollouts and textures back.

#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/fakehost/Window.h"

#include <map>
#include <vector>

namespace MaxSDK
{

typedef intptr_t INT_PTR;

enum : UINT
{
	CBN_SELCHANGE = 1
};
inline WPARAM MAKEWPARAM(unsigned low, unsigned high) { return (WPARAM)((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }
inline unsigned LOWORD(WPARAM w) { return (unsigned)(w & 0xFFFF); }
inline unsigned HIWORD(WPARAM w) { return (unsigned)((w >> 16) & 0xFFFF); }


// What the material editor hands to the dialogs it opens.
class IMtlParams
{
public:
	virtual ~IMtlParams() {}
};

// A material's or map's editor dialog.
class ParamDlg
{
public:
	virtual ~ParamDlg() {}
	virtual Class_ID ClassID() = 0;
	virtual void SetThing(ReferenceTarget* m) = 0;
	virtual ReferenceTarget* GetThing() = 0;
	virtual void SetTime(TimeValue t) = 0;
	virtual void ReloadDialog() = 0;
	virtual void DeleteThis() = 0;
	virtual void ActivateDlg(BOOL onOff) = 0;
};

// A rollout of the block's controls of map_id in the material editor, with its dialog
// procedure (owned by the rollout from now on, may be null). The unused window and manager
// arguments are kept for the host's form. It stays in the editor's list until destroyed.
IParamMap2* CreateMParamMap2(int map_id, IParamBlock2* pb, IMtlParams* ip, HINSTANCE inst, HWND editor, void* dad_mgr, void* dad_mgr2,
	int dialog_id, const MCHAR* title, DWORD flags, ParamMap2UserDlgProc* proc, HWND parent, int category);
void DestroyMParamMap2(IParamMap2* map);
// The editor's open rollouts, in the order they were made.
const std::vector<IParamMap2*>& materialEditorRollouts();
// Makes proc (may be null) the rollout's dialog procedure, deleting the one it had, and starts
// it with WM_INITDIALOG.
void installRolloutProc(IParamMap2* map, ParamMap2UserDlgProc* proc);
// Gives the rollout's dialog procedure a message (what a control sends); FALSE without one.
INT_PTR sendRolloutMessage(IParamMap2* map, UINT msg, WPARAM wParam, LPARAM lParam);
// The combo box's own search: the first item that begins with text, ignoring case, or -1.
int findComboItem(const UIControl& combo, const std::string& text);

// The material editor with one sample slot: showing a material opens its dialog, or switches
// the open dialog to it when it is of the same class.
class MaterialEditor : public IMtlParams
{
public:
	~MaterialEditor() override;
	void show(Mtl* material);
	void close();
	ParamDlg* dialog = nullptr;
	Mtl* shown = nullptr;
};

// The handle of a texture made for the viewports.
class TexHandle
{
public:
	virtual ~TexHandle() {}
	virtual void DeleteThis() { delete this; }
	Texmap* source = nullptr;
	TimeValue time = 0;
};

// The viewports' simple material of a host material: its textures by slot.
class ISimpleMaterial
{
public:
	enum : int
	{
		UsageDiffuse = 0
	};
	void ClearTextures() { textures.clear(); }
	void SetTexture(TexHandle* handle, int usage) { textures[usage] = handle; }
	std::map<int, TexHandle*> textures;
};
// The simple material the host keeps for material m (made at the first call).
ISimpleMaterial* simpleMaterialOf(MtlBase* m);

// Makes viewport textures from maps and sets up their mapping; counts what it made.
class DisplayTextureHelper
{
public:
	// A handle for the map's viewport bitmap at t; narrows valid to the map's validity.
	TexHandle* MakeHandle(Texmap* map, TimeValue t, Interval& valid);
	void UpdateTextureMapInfo(TimeValue t, int usage, Texmap* map) { ++mappingUpdates; }
	int handlesMade = 0;
	int mappingUpdates = 0;
};

inline const Interface_ID ITEXTURE_DISPLAY_INTERFACE_ID(0x363F6C8B, 0x14500438);

// A material that sets up its own viewport textures.
class ITextureDisplay : public BaseInterface
{
public:
	Interface_ID GetID() override { return ITEXTURE_DISPLAY_INTERFACE_ID; }
	virtual void SetupTextures(TimeValue t, DisplayTextureHelper& updater) = 0;
};

// The scanline renderer's shading context: what a material's Shade writes.
struct ShadeOutput
{
	Color c;
};
class ShadeContext
{
public:
	virtual ~ShadeContext() {}
	// The texture coordinates of map channel (1 and up) at the shaded point; zero for a
	// channel the context does not carry.
	virtual Point3 UVW(int channel = 1)
	{
		const auto it = uvw.find(channel);
		return it == uvw.end() ? Point3() : it->second;
	}
	ShadeOutput out;
	std::map<int, Point3> uvw;
};

} // namespace MaxSDK
