#pragma once

// What every material of the plug-in does on the host's side: the export interface answered by
// the interface query, the parameter block as reference 0 (the exit portal has none), creation
// with the host's loading flag, the block's validity kept by Update, change notification (the
// host's material flag and the refresh of the changed parameter's rollout controls), the base
// material's data saved and loaded in one chunk, cloning through the remap, reset and the
// automatic rollouts through the class descriptor, and the plain viewport and scanline colours.
// Each material adds its block, sub-materials, sub-maps, viewport colour and export.

#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/source/plugin/ExportInterfaces.h"

namespace VeltraMax
{

// The host's material flag set on every change of a reference.
constexpr int MTL_CHANGED_FLAG = (int)0x80000000;
// The chunk of the base material's data in a saved scene.
constexpr MaxSDK::USHORT MTL_HDR_CHUNK = 0x4000;

class VM_MtlBase : public MaxSDK::Mtl, public VM_Material_Interface
{
public:
	// classIndex: the registry index of the class's descriptor; blockDesc: the class's block
	// declaration (null: the class has no block). Unless loading, the descriptor makes the block.
	VM_MtlBase(int classIndex, MaxSDK::ParamBlockDesc2* blockDesc, bool loading);
	~VM_MtlBase() override;

	MaxSDK::ClassDesc2* descriptor() const;
	void GetClassName(MaxSDK::MSTR& s, bool localized = true) const override;
	MaxSDK::Class_ID ClassID() override;
	void* GetInterface(MaxSDK::ULONG id) override;
	using MaxSDK::Mtl::GetInterface;

	int NumRefs() override { return hasBlock ? 1 : 0; }
	MaxSDK::RefTargetHandle GetReference(int i) override;
	void SetReference(int i, MaxSDK::RefTargetHandle target) override;
	int NumSubs() override { return hasBlock ? 1 : 0; }
	MaxSDK::Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
	MaxSDK::MSTR SubAnimName(int i) override { return MaxSDK::MSTR(i == 0 && hasBlock ? "Parameters" : ""); }
	int NumParamBlocks() { return hasBlock ? 1 : 0; }
	MaxSDK::IParamBlock2* GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }
	MaxSDK::IParamBlock2* GetParamBlockByID(MaxSDK::BlockID id) { return pblock && pblock->ID() == id ? pblock : nullptr; }
	MaxSDK::IParamBlock2* getParamBlock() { return pblock; }

	MaxSDK::RefResult NotifyRefChanged(const MaxSDK::Interval& changeInt, MaxSDK::RefTargetHandle target, MaxSDK::PartID& part,
		MaxSDK::RefMessage message, MaxSDK::BOOL propagate) override;
	MaxSDK::IOResult Save(MaxSDK::ISave* isave) override;
	MaxSDK::IOResult Load(MaxSDK::ILoad* iload) override;
	MaxSDK::RefTargetHandle Clone(MaxSDK::RemapDir& remap) override;

	void Update(MaxSDK::TimeValue t, MaxSDK::Interval& valid) override;
	MaxSDK::Interval Validity(MaxSDK::TimeValue t) override;
	void Reset() override;
	MaxSDK::ParamDlg* CreateParamDlg(MaxSDK::HWND editor, MaxSDK::IMtlParams* params) override;

	// Viewport and scanline colours: black, no shininess; the shade is the viewport diffuse colour.
	virtual MaxSDK::Color GetAmbient(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) { return MaxSDK::Color(0.f, 0.f, 0.f); }
	virtual MaxSDK::Color GetSpecular(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) { return MaxSDK::Color(0.f, 0.f, 0.f); }
	virtual float GetShininess(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) { return 0.f; }
	virtual float GetShinStr(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) { return 0.f; }
	virtual void Shade(MaxSDK::ShadeContext& sc) { sc.out.c = GetDiffuse(); }

	// Sub-materials beyond the host's count and get: set, and the slot's name.
	virtual void SetSubMtl(int i, MaxSDK::Mtl* m) {}
	virtual MaxSDK::MSTR GetSubMtlSlotName(int i) { return MaxSDK::MSTR(); }

	// The plug-in's composite and layered materials do not count as emitters.
	bool isEmitter() override { return false; }

	MaxSDK::IParamBlock2* pblock = nullptr;
	// The block's values hold over ivalid; updateTime is the time of the last Update.
	MaxSDK::Interval ivalid;
	MaxSDK::TimeValue updateTime = 0;

protected:
	// A change of the block's parameter id (-1: all) reached the material, after its rollout
	// controls were refreshed and before the validity empties.
	virtual void paramChanged(MaxSDK::ParamID id) {}
	// Block parameters as the export and the host queries read them.
	MaxSDK::Mtl* mtlParam(MaxSDK::ParamID id);
	MaxSDK::Texmap* mapParam(MaxSDK::ParamID id);
	// The map of parameter id when the on switch (read at time 0) is set, else none.
	MaxSDK::Texmap* mapIfOn(MaxSDK::ParamID id, MaxSDK::ParamID on);
	// The scene's material node of a sub-material; none present, or none made, gives the
	// scene's fallback material.
	static Veltra::SceneNodeMaterialRef subMaterialNode(VM_Scene_Interface& scene, MaxSDK::Mtl* m);
	// The local name of block parameter id, from the plug-in's strings.
	MaxSDK::MSTR localName(MaxSDK::ParamID id);

private:
	int classIndex;
	bool hasBlock;
};

} // namespace VeltraMax
