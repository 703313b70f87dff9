#pragma once

// The plug-in's area light: an emitting cylinder, disk, sphere, quad or the mesh of another
// node, with a diffuse material whose base emission is the light's colour and intensity and,
// optionally, an IES profile. The host treats it as one of its lights; the scene export asks it
// for one model and one material.

#include "exporters/max/source/plugin/ExportInterfaces.h"

#include "exporters/max/fakehost/Creation.h"
#include "exporters/max/fakehost/Graphics.h"
#include "exporters/max/fakehost/LightState.h"
#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/fakehost/ParamBlock.h"

#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeModel.h"

namespace VeltraMax
{

inline const MaxSDK::Class_ID VM_LIGHT_CLASS_ID(0x713D5CD9, 0x6AAB69F0);

// The light's parameter ids (block 0).
enum VM_Light_Param : MaxSDK::ParamID
{
	light_on = 0,
	light_type = 1,
	light_targeted = 2,
	light_target_distance = 3,
	light_color = 4,
	light_emission = 5,
	light_exposure = 6,
	light_emission_unit = 7,
	light_display_mode = 8,
	light_emission_texmap = 9,
	light_emission_texmap_on = 10,
	light_base_texmap = 11,
	light_base_texmap_on = 12,
	light_visible_to_camera = 13,
	light_ies = 14,
	light_radius = 32,
	light_width = 33,
	light_height = 34,
	light_ies_profile = 35,
	light_mesh_node = 36,
	light_segments = 37
};

enum VM_Light_Type : int
{
	LIGHT_CYLINDER = 0,
	LIGHT_DISK = 1,
	LIGHT_SPHERE = 2,
	LIGHT_QUAD = 3,
	LIGHT_MESH = 4
};

enum VM_Light_Display : int
{
	LIGHT_DISPLAY_ICON_AND_SHAPE = 0,
	LIGHT_DISPLAY_ICON = 1,
	LIGHT_DISPLAY_SHAPE = 2
};

MaxSDK::ParamBlockDesc2* lightParamBlockDesc();

class VM_Light : public MaxSDK::GenLight, public VM_Object_Interface
{
public:
	explicit VM_Light(bool loading = false);
	~VM_Light() override;

	MaxSDK::Class_ID ClassID() override { return VM_LIGHT_CLASS_ID; }
	void GetClassName(MaxSDK::MSTR& s, bool localized = true) const override;
	void* GetInterface(MaxSDK::ULONG id) override;
	using GenLight::GetInterface;

	MaxSDK::IParamBlock2* GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }
	MaxSDK::IParamBlock2* GetParamBlockByID(MaxSDK::BlockID id) { return pblock && pblock->ID() == id ? pblock : nullptr; }
	int NumRefs() override { return 1; }
	MaxSDK::RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
	void SetReference(int i, MaxSDK::RefTargetHandle target) override;
	MaxSDK::RefResult NotifyRefChanged(const MaxSDK::Interval& changeInt, MaxSDK::RefTargetHandle target, MaxSDK::PartID& part,
		MaxSDK::RefMessage message, MaxSDK::BOOL propagate) override;
	// A new light with a clone of the parameter block.
	MaxSDK::RefTargetHandle Clone(MaxSDK::RemapDir& remap) override;

	// The host's light requests.
	MaxSDK::RefResult EvalLightState(MaxSDK::TimeValue t, MaxSDK::Interval& valid, MaxSDK::LightState* ls);
	MaxSDK::ObjLightDesc* CreateLightDesc(MaxSDK::INode* node, MaxSDK::BOOL forceShadowBuf = MaxSDK::FALSE);
	int GetUseLight() override;
	void SetUseLight(int use) override;
	void Enable(int enable) { SetUseLight(enable); }
	void SetTDist(MaxSDK::TimeValue t, float f);
	float GetTDist(MaxSDK::TimeValue t);
	MaxSDK::Point3 GetRGBColor(MaxSDK::TimeValue t, MaxSDK::Interval& valid) override;
	using GenLight::GetRGBColor;
	void SetRGBColor(MaxSDK::TimeValue t, const MaxSDK::Point3& c) override;
	// "emission" x 2 ^ "exposure".
	float GetIntensity(MaxSDK::TimeValue t, MaxSDK::Interval& valid) override;
	using GenLight::GetIntensity;
	void SetIntensity(MaxSDK::TimeValue t, float f) override;
	MaxSDK::ExclList& GetExclList() { return exclusions; }
	int GetMapSize(MaxSDK::TimeValue) { return 512; }
	// The host's kind: a free spot for disks and quads, else an omni light.
	int Type();
	// The spot's shape: 0 (rectangle) for a quad, 1 (circle) otherwise.
	int GetSpotShape();

	MaxSDK::ObjectState Eval(MaxSDK::TimeValue t) override { return MaxSDK::ObjectState(this); }
	MaxSDK::CreateMouseCallBack* GetCreateMouseCallBack() override;
	// Drawing in the node's object transform: the icon marker (display modes 0 and 1), the
	// shape mesh's triangles (modes 0 and 2) and the line towards a target; picking draws the
	// same and answers whether any part was hit.
	int Display(MaxSDK::TimeValue t, MaxSDK::INode* inode, MaxSDK::ViewExp* vpt, int flags);
	int HitTest(MaxSDK::TimeValue t, MaxSDK::INode* inode, int type, int crossing, int flags, const MaxSDK::HitRegion* region,
		MaxSDK::ViewExp* vpt);
	// The local box: the icon (display modes 0 and 1), the shape (modes 0 and 2), the target.
	void GetLocalBoundBox(MaxSDK::TimeValue t, MaxSDK::INode* inode, MaxSDK::ViewExp* vpt, MaxSDK::Box3& box);
	void GetWorldBoundBox(MaxSDK::TimeValue t, MaxSDK::INode* inode, MaxSDK::ViewExp* vpt, MaxSDK::Box3& box);

	// Brings the shape mesh up to date for t.
	void buildShapeMesh(MaxSDK::TimeValue t);
	// The same with the mesh type's node given (the accessor's new "mesh_node").
	void buildShapeMesh(MaxSDK::TimeValue t, MaxSDK::INode* meshNode);
	MaxSDK::Mesh& shapeMesh() { return mesh; }
	int cachedType() const { return lightKind; }
	int cachedDisplayMode() const { return displayMode; }
	void invalidateShape() { meshValidity.SetEmpty(); }

	// The panel's rollouts: main, common, the shape of the type and, while "ies" is on, IES.
	void BeginEditParams(MaxSDK::Interface* ip, MaxSDK::ULONG flags, MaxSDK::Animatable* prev);
	void EndEditParams(MaxSDK::Interface* ip, MaxSDK::ULONG flags, MaxSDK::Animatable* next);
	MaxSDK::IParamMap2* rollout(int i) const { return i >= 0 && i < 4 ? maps[i] : nullptr; }
	// The shape rollout of the type (the accessor passes the value being set).
	void rebuildShapeRollout(int type);
	void showIESRollout(bool on);
	// Shows the shape mesh's vertex and face counts in the mesh rollout ("N/A" without a node).
	void refreshMeshCounts(MaxSDK::INode* meshNode, bool meshType);
	void refreshIESRollout(const MaxSDK::MCHAR* path);

	// VM_Object_Interface.
	int getNodeCount() override { return 2; }
	void beginExport(VM_Scene_Interface& scene, MaxSDK::INode* node) override;
	void endExport(VM_Scene_Interface& scene) override;
	bool getNode(VM_Scene_Interface& scene, int index, Veltra::SceneNodeRef& out) override;
	bool getNodeTransforms(VM_Scene_Interface&, int, std::vector<MaxSDK::Matrix3>&) override { return false; }
	bool followsNodeTransform(int) override { return true; }
	bool usesNodeMaterial(int) override { return false; }
	bool isEmitter() override { return true; }

	MaxSDK::IParamBlock2* pblock = nullptr;
	int lightKind = LIGHT_QUAD;
	int displayMode = LIGHT_DISPLAY_ICON_AND_SHAPE;

private:
	MaxSDK::Mesh mesh;
	MaxSDK::Interval meshValidity;
	bool meshOn = true;
	MaxSDK::ExclList exclusions;
	void draw(MaxSDK::GraphicsWindow& gw, MaxSDK::TimeValue t, MaxSDK::INode* inode);
	MaxSDK::IParamMap2* maps[4] = {};
	MaxSDK::Interface* editInterface = nullptr;
	Veltra::SceneNodeModelRef exportModel;
	Veltra::SceneNodeMaterialRef exportMaterial;
};

// The IES rollout's procedure: its edit box shows "ies_profile" ("<none>" when empty), and the
// enter key in it sets the parameter to its text.
class VM_Light_DialogProc : public MaxSDK::ParamMap2UserDlgProc
{
public:
	explicit VM_Light_DialogProc(VM_Light* light) : light(light) {}
	MaxSDK::LRESULT DlgProc(MaxSDK::TimeValue t, MaxSDK::IParamMap2* map, MaxSDK::HWND hWnd, MaxSDK::UINT msg, MaxSDK::WPARAM wParam,
		MaxSDK::LPARAM lParam) override;
	void DeleteThis() override { delete this; }
	static void showPath(MaxSDK::IParamMap2* map, const MaxSDK::MCHAR* path);
	VM_Light* light;
};

// The host's own renderer's view of the light: its exclusion list.
class VM_Light_LightDesc : public MaxSDK::ObjLightDesc
{
public:
	VM_Light_LightDesc(MaxSDK::INode* node, VM_Light* light) : ObjLightDesc(node), light(light) {}
	MaxSDK::ExclList* GetExclList() override { return light ? &light->GetExclList() : nullptr; }
	VM_Light* light;
};

// Creates a light by a drag: the first click places it, the drag sizes the quad around it.
class VM_Light_CreateCallBack : public MaxSDK::CreateMouseCallBack
{
public:
	int proc(MaxSDK::ViewExp* vpt, int msg, int point, int flags, MaxSDK::IPoint2 m, MaxSDK::Matrix3& mat) override;

	VM_Light* light = nullptr;
	MaxSDK::IPoint2 firstMouse;
	MaxSDK::Point3 firstPoint;
};

} // namespace VeltraMax
