/*
 * Turns an image file and its parameters into a host map for display and into renderer parameters
 * for export. On the host side, refresh caches A, B, C, power and bitmapTex for EvalColor, while
 * the viewport handle keeps a validity of its own. Export bypasses that cache: each make...Param
 * method goes through describe, which reads the block at the scene's time. Map and dialog hold
 * plain pointers to each other, so the map's destructor and the dialog's DeleteThis each clear the
 * pointer the other side holds.
 */
#include "exporters/max/source/maps/VM_Texture.h"

#include "exporters/max/fakehost/Affine.h"
#include "exporters/max/fakehost/MapTransforms.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/materials/VM_MtlBase.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "sdk/MaterialParams.h"
#include "sdk/Rotation.h"
#include "sdk/TexCoordGenerator.h"

#include <cmath>

namespace VeltraMax
{

using namespace MaxSDK;

const char* const textureFileTypes =
	"All formats|*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.tga;*.bmp;*.exr;*.hdr|PNG format (*.png)|*.png|JPEG format (*.jpg)|*.jpeg;*.jpg|"
	"TIFF format (*.tif)|*.tif;*.tiff|TARGA format (*.tga)|*.tga|Bitmap Format (*.bmp)|*.bmp|Open EXR Format (*.exr)|*.exr|"
	"RGBE (*.hdr)|*.hdr|";
const char* const textureCoordNames[3] = { "UV coordinates", "Spherical environment probe", "Spherical (lat / long)" };

namespace
{

constexpr double BIG = 999999.0;

// One animatable float row with its edit box and spinner. Being animatable, these values depend on
// the time passed when they are read. Rotations and angles are stored in degrees and converted
// with TEX_DEG_TO_RAD where they are used.
#define VM_TEX_FLOAT(pid, name, def, lo, hi, map, edit, spin) \
	pid, name, TYPE_FLOAT, P_ANIMATABLE, 0, p_default, (double)(def), p_range, (double)(lo), (double)(hi), \
		p_ui, map, TYPE_SPINNER, EDITTYPE_FLOAT, edit, spin, SPIN_AUTOSCALE, p_end

// In declaration order: ids, types and internal names are the saved format.
ParamBlockDesc2* makeDesc()
{
	// The closing 2 and 0 of this line are the block's version and its reference number; the
	// latter must stay 0, the only index SetReference accepts. The TEX_MAP_ ids assign each
	// control to a dialog page, and ReloadDialog creates either the UV or the matrix page, never
	// both.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_MULTIMAP | P_VERSION, 2, 0,
		tex_source_file, "source_file", TYPE_FILENAME, 0, 0, p_default, "", p_ui, TEX_MAP_MAIN, TYPE_FILEOPENBUTTON, 865,
			p_file_types, textureFileTypes, p_assetTypeID, (int)AssetManagement::kBitmapAsset, p_end,
		tex_coords, "tex_coords", TYPE_INT, P_RESET_DEFAULT, 0, p_default, (int)TEX_COORDS_UV,
			p_ui, TEX_MAP_MAIN, TYPE_INT_COMBOBOX, 986, 3, 0, 0, 0, p_end,
		VM_TEX_FLOAT(tex_a, "texture_a", 0.0, -BIG, BIG, TEX_MAP_MAIN, 916, 917),
		VM_TEX_FLOAT(tex_b, "texture_b", 1.0, -BIG, BIG, TEX_MAP_MAIN, 918, 919),
		VM_TEX_FLOAT(tex_c, "texture_c", 0.0, -BIG, BIG, TEX_MAP_MAIN, 920, 921),
		VM_TEX_FLOAT(tex_gamma, "texture_gamma", 2.2, 0.0, 20.0, TEX_MAP_MAIN, 922, 923),
		tex_smooth, "texture_smooth", TYPE_BOOL, 0, 0, p_default, FALSE, p_ui, TEX_MAP_MAIN, TYPE_SINGLECHEKBOX, 924, p_end,
		tex_uv_channel, "uv_channel", TYPE_INT, 0, 0, p_default, 1, p_range, 1, 100,
			p_ui, TEX_MAP_MAIN, TYPE_SPINNER, EDITTYPE_INT, 984, 985, 1.0, p_end,
		VM_TEX_FLOAT(tex_uv_scale_u, "uv_scale_u", 1.0, -BIG, BIG, TEX_MAP_UV, 993, 994),
		VM_TEX_FLOAT(tex_uv_scale_v, "uv_scale_v", 1.0, -BIG, BIG, TEX_MAP_UV, 995, 996),
		VM_TEX_FLOAT(tex_uv_rotation, "uv_rotation", 0.0, -BIG, BIG, TEX_MAP_UV, 991, 992),
		VM_TEX_FLOAT(tex_uv_offset_u, "uv_offset_u", 0.0, -BIG, BIG, TEX_MAP_UV, 987, 988),
		VM_TEX_FLOAT(tex_uv_offset_v, "uv_offset_v", 0.0, -BIG, BIG, TEX_MAP_UV, 989, 990),
		VM_TEX_FLOAT(tex_angle_x, "uv_angle_x", 0.0, -BIG, BIG, TEX_MAP_MATRIX, 524, 525),
		VM_TEX_FLOAT(tex_angle_y, "uv_angle_y", 0.0, -BIG, BIG, TEX_MAP_MATRIX, 526, 527),
		VM_TEX_FLOAT(tex_angle_z, "uv_angle_z", 0.0, -BIG, BIG, TEX_MAP_MATRIX, 528, 529),
		VM_TEX_FLOAT(tex_scale_x, "uv_scale_x", 1.0, -BIG, BIG, TEX_MAP_MATRIX, 827, 828),
		VM_TEX_FLOAT(tex_scale_y, "uv_scale_y", 1.0, -BIG, BIG, TEX_MAP_MATRIX, 829, 830),
		VM_TEX_FLOAT(tex_scale_z, "uv_scale_z", 1.0, -BIG, BIG, TEX_MAP_MATRIX, 831, 832),
		p_end);
}

// Shared body of the four make...Param methods. When describe fails, the result is an empty
// reference, so callers must be ready for a map that yields no parameter.
template <class Param, class Ref> Ref textureParam(VM_Texture& map, VM_Scene_Interface& scene)
{
	Veltra::Texture texture;
	if(!map.describe(scene, texture))
		return Ref();
	return Ref(new Param(texture));
}

} // namespace

ParamBlockDesc2* textureParamBlockDesc()
{
	// The static makes the description once, on the first call; later maps share it, so it is
	// joined to the class descriptor a single time.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeDesc(), TEXTURE_CLASS_INDEX);
	return desc;
}

void* VM_Texture_ClassDesc::Create(BOOL loading)
{
	// The void* must carry the ReferenceTarget address, because VM_Texmap_Base::Clone casts it
	// back to exactly that type. Passing the VM_Texture pointer directly could give another
	// address under multiple inheritance.
	return static_cast<ReferenceTarget*>(new VM_Texture(loading != FALSE));
}

VM_Texture::VM_Texture(bool loading)
:	VM_Texmap_Base(TEXTURE_CLASS_INDEX, &textureParamBlockDesc, loading)
{
	texHandleValid.SetEmpty();
}

VM_Texture::~VM_Texture()
{
	deleteTexHandle();
	deleteBitmapTex();
	// The dialog can outlive the map, so it is detached here and not deleted; its methods test map
	// before using it.
	if(dialog)
		dialog->map = nullptr;
}

void VM_Texture::deleteBitmapTex()
{
	if(bitmapTex)
		bitmapTex->DeleteThis();
	bitmapTex = nullptr;
}

void VM_Texture::deleteTexHandle()
{
	if(texHandle)
		texHandle->DeleteThis();
	texHandle = nullptr;
	texHandleValid.SetEmpty();
}

void VM_Texture::Reset()
{
	VM_Texmap_Base::Reset();
	deleteBitmapTex();
}

ParamDlg* VM_Texture::CreateParamDlg(HWND editor, IMtlParams* params)
{
	// An open dialog is returned as it is, and editor and params are then ignored. The pointer
	// becomes null again in DeleteThis or when SetThing moves the dialog to another map, after
	// which a new dialog can be made.
	if(!dialog)
		dialog = new VM_Texture_Dialog(this, editor, params);
	return dialog;
}

void VM_Texture::refresh(TimeValue t, Interval& valid)
{
	pblock->GetValue(tex_a, t, A, valid);
	pblock->GetValue(tex_b, t, B, valid);
	pblock->GetValue(tex_c, t, C, valid);
	const AssetManagement::AssetUser asset = pblock->GetAssetUser(tex_source_file, t);
	// Without a file there is no bitmap, and EvalColor falls back to previewColour. The power
	// keeps its old value, which does no harm because it is used only with a bitmap.
	if(asset.IsEmpty())
	{
		deleteBitmapTex();
		return;
	}
	if(!bitmapTex)
		bitmapTex = NewDefaultBitmapTex();
	pblock->GetDesc()->SetInitFile(tex_source_file, asset.GetFileName());
	bitmapInfo.SetAsset(asset);
	bitmapTex->SetBitmapInfo(t, bitmapInfo);
	float gamma = 2.2f;
	pblock->GetValue(tex_gamma, t, gamma, valid);
	// The wanted exponent is divided by the gamma the bitmap already accounts for. With
	// texture_gamma 2.2, an effective gamma of 2.2 gives power 1 and one of 1.0 gives 2.2; the
	// test avoids a division by zero.
	const float effective = bitmapInfo.GetEffectiveGamma();
	power = effective > 0.f ? gamma / effective : gamma;
}

AColor VM_Texture::EvalColor(ShadeContext& sc)
{
	if(!bitmapTex)
		return AColor(previewColour.r, previewColour.g, previewColour.b, 1.f);
	const AColor c = bitmapTex->EvalColor(sc);
	// Each colour channel becomes d = v^power and then A*d*d + B*d + C, while alpha passes through
	// unchanged. With power 1, A 0.5, B 1 and C 0.1, a channel of 0.5 gives (0.25 + 1) * 0.5 + 0.1
	// = 0.725.
	const auto map = [&](float v) {
		const float d = std::pow(v, power);
		return (A * d + B) * d + C;
	};
	return AColor(map(c.r), map(c.g), map(c.b), c.a);
}

void VM_Texture::GetUVTransform(Matrix3& uvtrans)
{
	if(!pblock)
		return;
	// SetRotate overwrites what the matrix held, so it has to come before the scale and the
	// offset. All values are taken at time 0, whatever the current time is.
	uvtrans.SetRotate(AngAxis(Point3(0.f, 0.f, -1.f), pblock->GetFloat(tex_uv_rotation, 0) * TEX_DEG_TO_RAD));
	uvtrans.Scale(Point3(pblock->GetFloat(tex_uv_scale_u, 0), pblock->GetFloat(tex_uv_scale_v, 0), 0.f));
	uvtrans.Translate(Point3(pblock->GetFloat(tex_uv_offset_u, 0), pblock->GetFloat(tex_uv_offset_v, 0), 0.f));
}

void VM_Texture::paramChanged(ParamID id)
{
	switch(id)
	{
	case -1: // every parameter (a reset)
		pblock->GetDesc()->InvalidateUI();
		texHandleValid.SetEmpty();
		if(dialog)
			dialog->ReloadDialog();
		break;
	case tex_source_file:
	{
		const AssetManagement::AssetUser asset = pblock->GetAssetUser(tex_source_file, 0);
		if(!asset.IsEmpty())
			pblock->GetDesc()->SetInitFile(tex_source_file, asset.GetFileName());
		pblock->GetDesc()->InvalidateUI();
		if(dialog)
			dialog->updateFileName();
		texHandleValid.SetEmpty();
		break;
	}
	// Only the choice of the second dialog page depends on this parameter here, so the viewport
	// handle is kept.
	case tex_coords:
		if(dialog)
			dialog->ReloadDialog();
		break;
	// These change the displayed pixels or their channel, so the handle is rebuilt at its next
	// request. The UV scale, rotation and offset fall to the default case; GetUVTransform reads
	// them from the block on each call.
	case tex_a:
	case tex_b:
	case tex_c:
	case tex_gamma:
	case tex_smooth:
	case tex_uv_channel:
		texHandleValid.SetEmpty();
		break;
	default:
		break;
	}
}

void VM_Texture::EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags)
{
	// With this flag the host marks objects it has already visited, so a map shared by several
	// materials is listed once.
	if((flags & FILE_ENUM_CHECK_AWORK1) && TestAFlag(A_WORK1))
		return;
	const AssetManagement::AssetUser asset = pblock ? pblock->GetAssetUser(tex_source_file, 0) : AssetManagement::AssetUser();
	if(!asset.IsEmpty())
	{
		// The accessor interface is used only if the flag is set and the callback really
		// implements it; otherwise the asset is recorded by path alone.
		IEnumAuxAssetsCallback* declaring = (flags & FILE_ENUM_ACCESSOR_INTERFACE) ? dynamic_cast<IEnumAuxAssetsCallback*>(&assetEnum) : nullptr;
		if(declaring)
		{
			Veltra_Texture_Source_File_Accessor accessor(this);
			BitmapInfo bi;
			bi.SetAsset(asset);
			DeclareBitmapAsset(*declaring, accessor, bi, 2);
		}
		else
			IPathConfigMgr::GetPathConfigMgr()->RecordInputAsset(asset, assetEnum, flags);
	}
	VM_Texmap_Base::EnumAuxFiles(assetEnum, flags);
}

void VM_Texture::ActivateTexDisplay(BOOL onoff)
{
	if(!onoff)
		deleteTexHandle();
}

TexHandle* VM_Texture::GetActiveTexHandle(TimeValue t, TexHandleMaker& thmaker)
{
	if(texHandle && texHandleValid.InInterval(t))
		return texHandle;
	deleteTexHandle();
	// Must follow deleteTexHandle, which empties this interval. GetVPDisplayDIB receives it to
	// narrow, and a failed creation empties it again.
	texHandleValid = FOREVER;
	BITMAPINFO* bmi = GetVPDisplayDIB(t, thmaker, texHandleValid, FALSE, 0, 0);
	texHandle = thmaker.CreateHandle(bmi);
	if(!texHandle)
		texHandleValid.SetEmpty();
	return texHandle;
}

bool VM_Texture::describe(VM_Scene_Interface& scene, Veltra::Texture& out)
{
	// Clears earlier contents, but a false return can still leave the path set, so out is to be
	// used only when the result is true.
	out = Veltra::Texture();
	if(!pblock)
		return false;
	const TimeValue t = scene.getTime();
	MSTR full;
	const AssetManagement::AssetUser asset = pblock->GetAssetUser(tex_source_file, t);
	asset.GetFullFilePath(full);
	out.path = full.ToUTF8();
	// Without its file the map gives no texture: the user is told which map and file.
	const char* const outcome = "its slot renders in the flat colour instead";
	// Two failures are told apart: no file name at all, and a name for which GetFullFilePath found
	// no path.
	if(asset.IsEmpty() || asset.GetFileName().ToUTF8().empty())
	{
		scene.warnFileUse("Veltra Texture", this, "no texture file is set", outcome);
		return false;
	}
	if(out.path.empty())
	{
		scene.warnFileUse("Veltra Texture", this, "the file '" + asset.GetFileName().ToUTF8() + "' cannot be found", outcome);
		return false;
	}
	out.a = (double)pblock->GetFloat(tex_a, t);
	out.b = (double)pblock->GetFloat(tex_b, t);
	out.c = (double)pblock->GetFloat(tex_c, t);
	out.exponent = (double)pblock->GetFloat(tex_gamma, t);
	// The user's exponent is written with the scene (an exponent not given reads as the default).
	out.has_exponent = true;
	// Smoothing, channel and coordinate type are not animatable, so reading them at time 0 gives
	// the same value as reading them at t.
	out.smooth = pblock->GetInt(tex_smooth, 0) == 1;
	out.uv_set_index = uvSetIndexOfMapChannel(pblock->GetInt(tex_uv_channel, 0));
	switch(pblock->GetInt(tex_coords, 0))
	{
	case TEX_COORDS_UV:
	{
		Matrix2 m;
		m.IdentityMatrix();
		m.SetRotate(pblock->GetFloat(tex_uv_rotation, t) * TEX_DEG_TO_RAD);
		m.PreScale(Point2(pblock->GetFloat(tex_uv_scale_u, t), pblock->GetFloat(tex_uv_scale_v, t)), FALSE);
		// Only rotation and scale travel in the four matrix values; the offset is handed over
		// separately as the translation.
		const double matrix[4] = { m.data()[0], m.data()[1], m.data()[2], m.data()[3] };
		const double translation[2] = { (double)pblock->GetFloat(tex_uv_offset_u, t), (double)pblock->GetFloat(tex_uv_offset_v, t) };
		out.tex_coord_generation = new Veltra::UVTexCoordGenerator(matrix, translation);
		break;
	}
	case TEX_COORDS_SPHERICAL_ENV:
	case TEX_COORDS_SPHERICAL:
	{
		Matrix3 h;
		h.IdentityMatrix();
		// The angles are passed in the order z, x, y, unlike the scale below, which takes x, y, z.
		h.SetRotate(pblock->GetFloat(tex_angle_z, t) * TEX_DEG_TO_RAD, pblock->GetFloat(tex_angle_x, t) * TEX_DEG_TO_RAD,
			pblock->GetFloat(tex_angle_y, t) * TEX_DEG_TO_RAD);
		h.PreScale(Point3(pblock->GetFloat(tex_scale_x, t), pblock->GetFloat(tex_scale_y, t), pblock->GetFloat(tex_scale_z, t)));
		Veltra::MatrixRotation* rotation = new Veltra::MatrixRotation();
		// Copies h transposed: row j of h becomes column j of the result, so h.GetRow(0)[1] lands
		// in matrix[3]. An x scale of 2 doubles row 0 of h and therefore matrix[0], matrix[3] and
		// matrix[6].
		for(int i = 0; i < 3; ++i)
			for(int j = 0; j < 3; ++j)
				rotation->matrix[i * 3 + j] = (double)h.GetRow(j)[i];
		if(pblock->GetInt(tex_coords, 0) == TEX_COORDS_SPHERICAL_ENV)
			out.tex_coord_generation = new Veltra::SphericalEnvTexCoordGenerator(Veltra::RotationRef(rotation));
		else
			out.tex_coord_generation = new Veltra::SphericalTexCoordGenerator(Veltra::RotationRef(rotation));
		break;
	}
	default:
		out.tex_coord_generation = Veltra::TexCoordGeneratorRef();
		break;
	}
	return !out.path.empty();
}

Veltra::Vec3ParamRef VM_Texture::makeVec3Param(Veltra::MaterialRef&, VM_Scene_Interface& scene)
{
	return textureParam<Veltra::TextureVec3Param, Veltra::Vec3ParamRef>(*this, scene);
}

Veltra::DisplacementParamRef VM_Texture::makeDisplacementParam(Veltra::MaterialRef&, VM_Scene_Interface& scene)
{
	return textureParam<Veltra::TextureDisplacementParam, Veltra::DisplacementParamRef>(*this, scene);
}

Veltra::WavelengthDependentParamRef VM_Texture::makeWavelengthDependentParam(Veltra::MaterialRef&, VM_Scene_Interface& scene)
{
	return textureParam<Veltra::TextureWavelengthDependentParam, Veltra::WavelengthDependentParamRef>(*this, scene);
}

Veltra::WavelengthIndependentParamRef VM_Texture::makeWavelengthIndependentParam(Veltra::MaterialRef&, VM_Scene_Interface& scene)
{
	return textureParam<Veltra::TextureWavelengthIndependentParam, Veltra::WavelengthIndependentParamRef>(*this, scene);
}

std::string VM_Texture::getFileName()
{
	const MCHAR* file = pblock ? pblock->GetStr(tex_source_file, 0) : nullptr;
	return file ? MSTR(file).ToUTF8() : std::string();
}

VM_Texture_Dialog::VM_Texture_Dialog(VM_Texture* map, HWND editor, IMtlParams* params)
:	map(map), params(params), parent(editor), pblock(map ? map->pblock : nullptr)
{
	// The main page has to exist before ReloadDialog, whose updateFileName writes the file name
	// into it and returns early without it.
	makeMainMap();
	ReloadDialog();
}

VM_Texture_Dialog::~VM_Texture_Dialog()
{
	destroyMaps();
}

void VM_Texture_Dialog::makeMainMap()
{
	if(!pblock)
		return;
	mainMap = CreateMParamMap2(TEX_MAP_MAIN, pblock, params, hInstance, parent, nullptr, nullptr, TEX_DIALOG_MAIN, "Parameters", 0, nullptr,
		nullptr, ROLLUP_CAT_STANDARD);
	mainMap->SetItems(tex_coords, std::vector<std::string>(textureCoordNames, textureCoordNames + 3));
	mainMap->addControl(IDC_TEX_FILENAME, TYPE_EDITBOX).enabled = false;
}

void VM_Texture_Dialog::destroyMaps()
{
	DestroyMParamMap2(coordMap);
	coordMap = nullptr;
	DestroyMParamMap2(mainMap);
	mainMap = nullptr;
}

void VM_Texture_Dialog::SetThing(ReferenceTarget* m)
{
	VM_Texture* next = dynamic_cast<VM_Texture*>(m);
	// The map left behind no longer points at this dialog, which it would outlive.
	if(map && map != next && map->dialog == this)
		map->dialog = nullptr;
	map = next;
	pblock = map ? map->pblock : nullptr;
	if(map)
		map->dialog = this;
	// Both pages were built on the previous map's block, so they are rebuilt and not just
	// refreshed. With a null or foreign target no page is made and the dialog stays empty.
	destroyMaps();
	makeMainMap();
	ReloadDialog();
}

void VM_Texture_Dialog::updateFileName()
{
	if(!mainMap || !pblock)
		return;
	const MCHAR* file = pblock->GetStr(tex_source_file, 0);
	mainMap->addControl(IDC_TEX_FILENAME, TYPE_EDITBOX).text = file ? file : "";
}

void VM_Texture_Dialog::ReloadDialog()
{
	updateFileName();
	// The old page goes before the block is tested, so a dialog without a block does not keep a
	// page from earlier.
	DestroyMParamMap2(coordMap);
	coordMap = nullptr;
	if(!pblock)
		return;
	const auto make = [&](int map_id, int dialog_id, const char* title) {
		coordMap = CreateMParamMap2(map_id, pblock, params, hInstance, parent, nullptr, nullptr, dialog_id, title, 0, nullptr, nullptr,
			ROLLUP_CAT_STANDARD);
	};
	switch(pblock->GetInt(tex_coords, 0))
	{
	case TEX_COORDS_UV:
		make(TEX_MAP_UV, TEX_DIALOG_UV, "UV Coordinates Generator");
		break;
	// Both spherical types edit the same angles and scales, so they share one page and differ only
	// in its title.
	case TEX_COORDS_SPHERICAL_ENV:
		make(TEX_MAP_MATRIX, TEX_DIALOG_MATRIX, "Spherical Environment");
		break;
	case TEX_COORDS_SPHERICAL:
		make(TEX_MAP_MATRIX, TEX_DIALOG_MATRIX, "Spherical Coordinates");
		break;
	default:
		break;
	}
}

void VM_Texture_Dialog::DeleteThis()
{
	// The destructor calls destroyMaps a second time, which is why that method sets both pointers
	// to null.
	destroyMaps();
	if(map && map->dialog == this)
		map->dialog = nullptr;
	delete this;
}

AssetManagement::AssetUser Veltra_Texture_Source_File_Accessor::GetAsset() const
{
	return map && map->pblock ? map->pblock->GetAssetUser(tex_source_file, 0) : AssetManagement::AssetUser();
}

bool Veltra_Texture_Source_File_Accessor::SetAsset(const AssetManagement::AssetUser& asset)
{
	// False means that there is no map or block to write to, or that the block refused the value.
	return map && map->pblock && map->pblock->SetValue(tex_source_file, 0, asset) != FALSE;
}

} // namespace VeltraMax
