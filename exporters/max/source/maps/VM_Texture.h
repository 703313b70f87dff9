#pragma once

// The plug-in's image texture: a map that names an image file, applies the renderer's colour
// transform to it (an exponent, then a quadratic a d^2 + b d + c) and chooses how texture
// coordinates are made (the object's UVs, a spherical environment probe or a spherical
// latitude-longitude mapping). In the host it previews through an internal host bitmap map,
// shows in the viewports, takes part in asset tracking and relinking; at export it becomes the
// SDK's texture description inside the parameter kind a material asks for.

#include "exporters/max/fakehost/Assets.h"
#include "exporters/max/fakehost/Bitmaps.h"
#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/source/maps/VM_Texmap_Base.h"

#include "sdk/Texture.h"

namespace VeltraMax
{

inline const MaxSDK::Class_ID VM_TEXTURE_CLASS_ID(0x22984629, 0x2C2D0C6D);
constexpr int TEXTURE_CLASS_INDEX = 10;

// The texture's parameter ids (block 0).
enum VM_Texture_Param : MaxSDK::ParamID
{
	tex_source_file = 1,
	tex_coords = 2,
	tex_a = 10,
	tex_b = 11,
	tex_c = 12,
	tex_gamma = 13,
	tex_smooth = 14,
	tex_uv_channel = 20,
	tex_uv_scale_u = 21,
	tex_uv_scale_v = 22,
	tex_uv_rotation = 23,
	tex_uv_offset_u = 24,
	tex_uv_offset_v = 25,
	tex_angle_x = 26,
	tex_angle_y = 27,
	tex_angle_z = 28,
	tex_scale_x = 29,
	tex_scale_y = 30,
	tex_scale_z = 31
};

// Values of "tex_coords".
enum VM_Texture_Coords : int
{
	TEX_COORDS_UV = 0,
	TEX_COORDS_SPHERICAL_ENV = 1,
	TEX_COORDS_SPHERICAL = 2
};

// The parameter maps and their dialog templates: the main rollout, the UV settings and the
// matrix of the spherical generators.
enum VM_Texture_ParamMap : int
{
	TEX_MAP_MAIN = 0,
	TEX_MAP_UV = 1,
	TEX_MAP_MATRIX = 2
};
constexpr int TEX_DIALOG_MAIN = 177;
constexpr int TEX_DIALOG_UV = 176;
constexpr int TEX_DIALOG_MATRIX = 175;
// The read-only edit of the main rollout that shows the file name.
constexpr int IDC_TEX_FILENAME = 864;

// The source file's dialog filter and the texts of the coordinates' combo box.
extern const char* const textureFileTypes;
extern const char* const textureCoordNames[3];
// Degrees to radians, as the map converts its angles.
constexpr float TEX_DEG_TO_RAD = 0.017453292f;

MaxSDK::ParamBlockDesc2* textureParamBlockDesc();

class VM_Texture_Dialog;

class VM_Texture : public VM_Texmap_Base
{
public:
	explicit VM_Texture(bool loading);
	~VM_Texture() override;

	void Reset() override;
	MaxSDK::ParamDlg* CreateParamDlg(MaxSDK::HWND editor, MaxSDK::IMtlParams* params) override;

	// Preview: the preview colour without a bitmap, else the powered quadratic of the internal
	// bitmap map's colour, channel by channel, alpha passed through.
	MaxSDK::AColor EvalColor(MaxSDK::ShadeContext& sc) override;
	// The viewports' UV transform, from the parameters at time 0.
	void GetUVTransform(MaxSDK::Matrix3& uvtrans) override;
	void EnumAuxFiles(MaxSDK::AssetEnumCallback& assetEnum, MaxSDK::DWORD flags) override;

	// Viewport texture display.
	MaxSDK::BOOL SupportTexDisplay() override { return MaxSDK::TRUE; }
	void ActivateTexDisplay(MaxSDK::BOOL onoff) override;
	MaxSDK::TexHandle* GetActiveTexHandle(MaxSDK::TimeValue t, MaxSDK::TexHandleMaker& thmaker) override;

	// Export: the texture of the asked kind, or null without a file that resolves.
	Veltra::Vec3ParamRef makeVec3Param(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) override;
	Veltra::DisplacementParamRef makeDisplacementParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) override;
	Veltra::WavelengthDependentParamRef makeWavelengthDependentParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) override;
	Veltra::WavelengthIndependentParamRef makeWavelengthIndependentParam(Veltra::MaterialRef& owner, VM_Scene_Interface& scene) override;
	// The stored "source_file" (not resolved), UTF-8.
	std::string getFileName() override;

	// The texture description at the scene's time; false when the file resolves to nothing.
	bool describe(VM_Scene_Interface& scene, Veltra::Texture& out);

	MaxSDK::Color previewColour{ 0.6f, 0.5f, 0.4f };
	MaxSDK::BitmapTex* bitmapTex = nullptr;
	MaxSDK::BitmapInfo bitmapInfo;
	float A = 0.f, B = 1.f, C = 0.f;
	float power = 1.f;
	VM_Texture_Dialog* dialog = nullptr;
	MaxSDK::TexHandle* texHandle = nullptr;
	MaxSDK::Interval texHandleValid;

protected:
	void paramChanged(MaxSDK::ParamID id) override;
	void refresh(MaxSDK::TimeValue t, MaxSDK::Interval& valid) override;

private:
	void deleteBitmapTex();
	void deleteTexHandle();
};

// The texture's editor dialog: the main rollout and the rollout of the chosen coordinates.
class VM_Texture_Dialog : public MaxSDK::ParamDlg
{
public:
	VM_Texture_Dialog(VM_Texture* map, MaxSDK::HWND editor, MaxSDK::IMtlParams* params);
	~VM_Texture_Dialog() override;

	MaxSDK::Class_ID ClassID() override { return VM_TEXTURE_CLASS_ID; }
	// Switches to another texture: the rollouts are made again on its block.
	void SetThing(MaxSDK::ReferenceTarget* m) override;
	MaxSDK::ReferenceTarget* GetThing() override { return map; }
	void SetTime(MaxSDK::TimeValue t) override {}
	// The file name edit and the coordinate rollout, from the block.
	void ReloadDialog() override;
	void DeleteThis() override;
	void ActivateDlg(MaxSDK::BOOL onOff) override {}
	int FindSubTexFromHWND(MaxSDK::HWND hwnd) { return -1; }
	int FindSubMtlFromHWND(MaxSDK::HWND hwnd) { return -1; }

	// Writes the stored file name into the read-only edit.
	void updateFileName();

	VM_Texture* map;
	MaxSDK::IMtlParams* params;
	MaxSDK::HWND parent;
	MaxSDK::IParamBlock2* pblock;
	MaxSDK::IParamMap2* mainMap = nullptr;
	MaxSDK::IParamMap2* coordMap = nullptr;

private:
	void makeMainMap();
	void destroyMaps();
};

// The host's asset tracking reads and relinks the texture's "source_file" through it.
class Veltra_Texture_Source_File_Accessor : public MaxSDK::IAssetAccessor
{
public:
	explicit Veltra_Texture_Source_File_Accessor(VM_Texture* map) : map(map) {}
	MaxSDK::AssetManagement::AssetUser GetAsset() const override;
	bool SetAsset(const MaxSDK::AssetManagement::AssetUser& asset) override;
	bool IsInputAsset() const override { return true; }

	VM_Texture* map;
};

} // namespace VeltraMax
