/*
 * Resolves and records asset files and lets filename parameters be read and written as AssetUser
 * values. A write passes on just the file name; on a read the kind comes from the parameter's
 * definition. The asset and path managers are single shared instances.
 */
#include "exporters/max/fakehost/Assets.h"

namespace MaxSDK
{

namespace AssetManagement
{

bool AssetUser::GetFullFilePath(MSTR& path) const
{
	// path is overwritten even on failure, with the null string that makes the result false.
	path = IFileResolutionManager::GetInstance()->GetFullFilePath(file, type);
	return !path.isNull();
}

IAssetManager* IAssetManager::GetInstance()
{
	static IAssetManager manager;
	return &manager;
}

} // namespace AssetManagement

IAssetAccessor::~IAssetAccessor() {}
AssetEnumCallback::~AssetEnumCallback() {}

void DeclareBitmapAsset(IEnumAuxAssetsCallback& callback, IAssetAccessor& accessor, BitmapInfo&, int)
{
	callback.DeclareAsset(accessor);
}

IPathConfigMgr* IPathConfigMgr::GetPathConfigMgr()
{
	static IPathConfigMgr manager;
	return &manager;
}

void IPathConfigMgr::RecordInputAsset(const AssetManagement::AssetUser& asset, AssetEnumCallback& callback, DWORD)
{
	if(!asset.IsEmpty())
		callback.RecordAsset(asset);
}

AssetManagement::AssetUser IParamBlock2::GetAssetUser(ParamID id, TimeValue t, int tabIndex)
{
	const ParamDef* def = desc->GetParamDef(id);
	const MCHAR* file = nullptr;
	Interval valid = FOREVER;
	// The order matters: the definition is tested before its type is read, and the file pointer
	// before its first character.
	if(!def || baseType(def->type) != TYPE_FILENAME || !GetValue(id, t, file, valid, tabIndex) || !file || !*file)
		return AssetManagement::AssetUser();
	return AssetManagement::AssetUser(MSTR(file), (AssetManagement::AssetType)def->asset_type);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const AssetManagement::AssetUser& v, int tabIndex)
{
	const ParamDef* def = desc->GetParamDef(id);
	if(!def || baseType(def->type) != TYPE_FILENAME)
		return FALSE;
	return SetValue(id, t, v.GetFileName().data(), tabIndex);
}

} // namespace MaxSDK
