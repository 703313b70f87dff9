#pragma once

// The external material: stands for a material kept in one of the renderer's own material
// files, a material file (.vlm) or a packed material (.pvlm). The host keeps the file as an
// asset of the scene; the export loads the file into the scene's root and uses its last node
// when that is a material.

#include "exporters/max/fakehost/Assets.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/source/materials/VM_MtlBase.h"

#include "sdk/SceneNode.h"
#include "sdk/VeltraVector.h"

namespace VeltraMax
{

// The block's parameter ids (block 0).
enum VM_External_Param : MaxSDK::ParamID
{
	external_filename = 0
};

// The host's kind of the file asset: a linked external file.
constexpr MaxSDK::AssetManagement::AssetType EXTERNAL_ASSET_TYPE = static_cast<MaxSDK::AssetManagement::AssetType>(7);

// The dialog of the rollout: the edit box showing the file and the file-open button.
constexpr int EXTERNAL_EDIT_BOX = 649;
constexpr int EXTERNAL_FILE_BUTTON = 650;

MaxSDK::ParamBlockDesc2* externalParamBlockDesc();

class VM_External : public VM_MtlBase
{
public:
	explicit VM_External(bool loading);
	~VM_External() override;

	MaxSDK::Color GetDiffuse(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) override { return MaxSDK::Color(0.f, 0.f, 0.f); }
	MaxSDK::Interval Validity(MaxSDK::TimeValue t) override { return MaxSDK::FOREVER; }
	MaxSDK::ParamDlg* CreateParamDlg(MaxSDK::HWND editor, MaxSDK::IMtlParams* params) override;

	// The block's file asset (time 0); none when no file is set.
	MaxSDK::AssetManagement::AssetUser getFileAsset();
	bool setFileAsset(const MaxSDK::AssetManagement::AssetUser& asset);

	// Declares or records the file (once per enumeration that skips visited objects), then the
	// base material's enumeration.
	void EnumAuxFiles(MaxSDK::AssetEnumCallback& callback, MaxSDK::DWORD flags) override;

	// Under the root's lock: takes the last build's nodes out of the root, loads the file into
	// it and sets node to the last loaded node when it is a material, else to the fallback (a
	// missing file too). False when the load failed; node is then left as it was.
	bool buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene) override;
	// Whether a material of the last build emits light.
	bool isEmitter() override;

	// The nodes the last build loaded, in load order.
	const Veltra::Vector<Veltra::SceneNodeRef>& loadedNodes() const { return loaded; }

protected:
	void paramChanged(MaxSDK::ParamID id) override;

private:
	Veltra::Vector<Veltra::SceneNodeRef> loaded;
};

// The file parameter as the host's asset enumeration reaches it, for one enumeration.
class VM_External_Filename_Accessor : public MaxSDK::IAssetAccessor
{
public:
	explicit VM_External_Filename_Accessor(VM_External* material) : material(material) {}
	MaxSDK::AssetManagement::AssetUser GetAsset() const override { return material->getFileAsset(); }
	bool SetAsset(const MaxSDK::AssetManagement::AssetUser& asset) override { return material->setFileAsset(asset); }
	MaxSDK::AssetManagement::AssetType GetAssetType() const override { return EXTERNAL_ASSET_TYPE; }

private:
	VM_External* material;
};

// The rollout's own procedure: keeps the edit box showing the file of the material it shows.
class VM_External_DialogProc : public MaxSDK::ParamMap2UserDlgProc
{
public:
	explicit VM_External_DialogProc(VM_External* material) : material(material) {}
	// Remembers the rollout when it is made and fills the edit box; handles no message.
	MaxSDK::LRESULT DlgProc(MaxSDK::TimeValue t, MaxSDK::IParamMap2* map, MaxSDK::HWND hWnd, MaxSDK::UINT msg, MaxSDK::WPARAM wParam,
		MaxSDK::LPARAM lParam) override;
	// The material the rollout shows now.
	void SetThing(MaxSDK::ReferenceTarget* m);
	MaxSDK::ReferenceTarget* GetThing() const { return material; }
	// Puts the file name of the material's asset into the edit box.
	void Update(MaxSDK::TimeValue t);
	void DeleteThis() override;

private:
	VM_External* material;
	MaxSDK::IParamMap2* map = nullptr;
};

} // namespace VeltraMax
