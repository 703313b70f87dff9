#include "exporters/max/fakehost/Assets.h"

#include <map>
#include <utility>

namespace MaxSDK
{

namespace AssetManagement
{

IAssetManager* IAssetManager::GetInstance()
{
	static IAssetManager manager;
	return &manager;
}

AssetUser IAssetManager::GetAsset(const MSTR& file, AssetType type)
{
	static std::map<std::pair<std::string, int>, AssetId> ids;
	AssetUser asset;
	if(file.ToUTF8().empty())
		return asset;
	const auto key = std::make_pair(file.ToUTF8(), (int)type);
	auto it = ids.find(key);
	if(it == ids.end())
		it = ids.emplace(key, (AssetId)ids.size() + 1).first;
	asset.id = it->second;
	asset.fileName = file;
	asset.type = type;
	return asset;
}

} // namespace AssetManagement

namespace
{

std::map<AnimHandle, DWORD>& flagsByHandle()
{
	static std::map<AnimHandle, DWORD> flags;
	return flags;
}

} // namespace

void SetAFlag(Animatable* anim, DWORD mask)
{
	if(anim)
		flagsByHandle()[anim->GetHandle()] |= mask;
}

void ClearAFlag(Animatable* anim, DWORD mask)
{
	if(anim)
		flagsByHandle()[anim->GetHandle()] &= ~mask;
}

bool TestAFlag(const Animatable* anim, DWORD mask)
{
	if(!anim)
		return false;
	const auto it = flagsByHandle().find(anim->GetHandle());
	return it != flagsByHandle().end() && (it->second & mask) != 0;
}

void ClearAFlagInAllAnimatables(DWORD mask)
{
	for(auto& entry : flagsByHandle())
		entry.second &= ~mask;
}

void enumBaseAuxFiles(Animatable* anim, AssetEnumCallback&, DWORD flags)
{
	if(flags & FILE_ENUM_CHECK_AWORK1)
		SetAFlag(anim, A_WORK1);
}

FileParamDialog& fileParamDialog(ParamBlockDesc2* desc, ParamID id)
{
	static std::map<std::pair<ParamBlockDesc2*, ParamID>, FileParamDialog> dialogs;
	return dialogs[std::make_pair(desc, id)];
}

IPathConfigMgr* IPathConfigMgr::GetPathConfigMgr()
{
	static IPathConfigMgr manager;
	return &manager;
}

void IPathConfigMgr::RecordInputAsset(const AssetManagement::AssetUser& asset, AssetEnumCallback& callback, DWORD)
{
	recorded.push_back(asset);
	callback.RecordAsset(asset);
}

} // namespace MaxSDK
