#pragma once

// The plug-in's mesh object: it stands for a mesh stored in a .vlmesh file. The viewport shows
// a light proxy of it (a marker, its box, every n-th vertex or every n-th face), the host's own
// renderers see an empty mesh, and the export reads the file into one model.

#include "exporters/max/source/plugin/ExportInterfaces.h"

#include "exporters/max/fakehost/Creation.h"
#include "exporters/max/fakehost/Geometry.h"
#include "exporters/max/fakehost/Graphics.h"
#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/fakehost/ParamBlock.h"

#include "sdk/SceneNodeModel.h"

namespace VeltraMax
{

inline const MaxSDK::Class_ID VM_MESH_CLASS_ID(0x6D471CEE, 0x7A74049E);

enum VM_Mesh_Param : MaxSDK::ParamID
{
	mesh_file = 0,
	mesh_animated = 1,
	mesh_display_mode = 2,
	mesh_scale = 3,
	mesh_degradation_on = 4,
	mesh_degradation_level = 5,
	mesh_normal_smoothing = 7
};

enum VM_Mesh_DisplayMode : int
{
	MESH_DISPLAY_MARKER = 0,
	MESH_DISPLAY_BOX = 1,
	MESH_DISPLAY_POINTS = 2,
	MESH_DISPLAY_MESH = 3
};

// Dialog ids of the rollout.
constexpr int MESH_DIALOG = 144;
constexpr int MESH_FILE_EDIT = 649;
constexpr int MESH_FILE_BUTTON = 650;

MaxSDK::ParamBlockDesc2* meshParamBlockDesc();

class VM_Mesh : public MaxSDK::GeomObject, public VM_Object_Interface
{
public:
	explicit VM_Mesh(bool loading = false);
	~VM_Mesh() override;

	MaxSDK::Class_ID ClassID() override { return VM_MESH_CLASS_ID; }
	void GetClassName(MaxSDK::MSTR& s, bool localized = true) const override { s = "Veltra Mesh"; }
	const MaxSDK::MCHAR* GetObjectName() const { return "VM_Mesh"; }
	void* GetInterface(MaxSDK::ULONG id) override;

	MaxSDK::IParamBlock2* GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }
	MaxSDK::IParamBlock2* GetParamBlockByID(MaxSDK::BlockID id) { return pblock && pblock->ID() == id ? pblock : nullptr; }
	int NumRefs() override { return 1; }
	MaxSDK::RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
	void SetReference(int i, MaxSDK::RefTargetHandle target) override;
	MaxSDK::RefResult NotifyRefChanged(const MaxSDK::Interval& changeInt, MaxSDK::RefTargetHandle target, MaxSDK::PartID& part,
		MaxSDK::RefMessage message, MaxSDK::BOOL propagate) override;
	MaxSDK::RefTargetHandle Clone(MaxSDK::RemapDir& remap) override;

	void BeginEditParams(MaxSDK::Interface* ip, MaxSDK::ULONG flags, MaxSDK::Animatable* prev);
	void EndEditParams(MaxSDK::Interface* ip, MaxSDK::ULONG flags, MaxSDK::Animatable* next);
	MaxSDK::IParamMap2* rollout() const { return map; }
	MaxSDK::CreateMouseCallBack* GetCreateMouseCallBack() override;

	// Rebuilds the proxy when its validity interval does not hold t.
	MaxSDK::ObjectState Eval(MaxSDK::TimeValue t) override;
	MaxSDK::Interval ObjectValidity(MaxSDK::TimeValue t) override;

	int Display(MaxSDK::TimeValue t, MaxSDK::INode* inode, MaxSDK::ViewExp* vpt, int flags);
	int HitTest(MaxSDK::TimeValue t, MaxSDK::INode* inode, int type, int crossing, int flags, const MaxSDK::HitRegion* region,
		MaxSDK::ViewExp* vpt);
	void SetExtendedDisplay(int flags) { extendedDisplay = flags; }
	void GetLocalBoundBox(MaxSDK::TimeValue t, MaxSDK::INode* inode, MaxSDK::ViewExp* vpt, MaxSDK::Box3& box) { box = bounds; }
	void GetWorldBoundBox(MaxSDK::TimeValue t, MaxSDK::INode* inode, MaxSDK::ViewExp* vpt, MaxSDK::Box3& box);
	void GetDeformBBox(MaxSDK::TimeValue t, MaxSDK::Box3& box, MaxSDK::Matrix3* tm = nullptr, MaxSDK::BOOL useSel = MaxSDK::FALSE);
	// The mesh the host's own renderers see: always empty, owned by the object.
	MaxSDK::Mesh* GetRenderMesh(MaxSDK::TimeValue t, MaxSDK::INode* inode, MaxSDK::ViewExp* vpt, MaxSDK::BOOL& needDelete);

	// The object export.
	int getNodeCount() override { return 1; }
	void beginExport(VM_Scene_Interface& scene, MaxSDK::INode* node) override;
	void endExport(VM_Scene_Interface& scene) override { model = Veltra::SceneNodeModelRef(); }
	bool getNode(VM_Scene_Interface& scene, int index, Veltra::SceneNodeRef& out) override;
	bool getNodeTransforms(VM_Scene_Interface& scene, int index, std::vector<MaxSDK::Matrix3>& out) override { return false; }
	bool followsNodeTransform(int index) override { return true; }
	bool usesNodeMaterial(int index) override { return true; }
	bool isEmitter() override { return false; }

	// The full path of the file parameter; empty when none is set.
	std::string resolvedFile();

	MaxSDK::IParamBlock2* pblock = nullptr;
	MaxSDK::Mesh renderMesh;
	MaxSDK::Mesh displayMesh;
	MaxSDK::Interval validity;
	MaxSDK::Box3 bounds;
	int displayMode = MESH_DISPLAY_BOX;
	int step = 1;
	int extendedDisplay = 0;
	Veltra::SceneNodeModelRef model;

private:
	void draw(MaxSDK::GraphicsWindow& gw, MaxSDK::TimeValue t, MaxSDK::INode* inode);
	MaxSDK::IParamMap2* map = nullptr;
};

// One click creates the object where the host placed it.
class VM_Mesh_CreateCallBack : public MaxSDK::CreateMouseCallBack
{
public:
	int proc(MaxSDK::ViewExp* vpt, int msg, int point, int flags, MaxSDK::IPoint2 m, MaxSDK::Matrix3& mat) override;
};

// Keeps the file dialog's initial file on the current file, and the rollout's file box current.
class VM_Mesh_PBAccessor : public MaxSDK::PBAccessor
{
public:
	void Get(MaxSDK::PB2Value& v, MaxSDK::ReferenceMaker* owner, MaxSDK::ParamID id, int tabIndex, MaxSDK::TimeValue t,
		MaxSDK::Interval& valid) override;
	void Set(MaxSDK::PB2Value& v, MaxSDK::ReferenceMaker* owner, MaxSDK::ParamID id, int tabIndex, MaxSDK::TimeValue t) override;

	// The initial file of the next file dialog.
	std::string initialFile;
};

// Shows the chosen file (or "<none>") in the rollout's disabled file box.
class VM_Mesh_DialogProc : public MaxSDK::ParamMap2UserDlgProc
{
public:
	explicit VM_Mesh_DialogProc(VM_Mesh* mesh) : mesh(mesh) {}
	MaxSDK::INT_PTR DlgProc(MaxSDK::TimeValue t, MaxSDK::IParamMap2* map, MaxSDK::HWND hWnd, MaxSDK::UINT msg, MaxSDK::WPARAM wParam,
		MaxSDK::LPARAM lParam) override;
	// Shows the block's file, or the file given (a write not yet stored).
	void Update(MaxSDK::TimeValue t, const MaxSDK::MCHAR* file = nullptr);
	void DeleteThis() override { delete this; }

	VM_Mesh* mesh;
};

VM_Mesh_PBAccessor& meshFileAccessor();

} // namespace VeltraMax
