#include "exporters/max/fakehost/Materials.h"

#include "exporters/max/fakehost/Core.h"

#include <filesystem>

namespace MaxSDK
{

void MtlBase::Update(TimeValue t, Interval& valid)
{
	++updates;
	valid &= Validity(t);
}

MultiMtl::~MultiMtl()
{
	DeleteAllRefs();
}

void MultiMtl::SetNumSubMtls(int n)
{
	n = std::max(n, 0);
	for(int i = n; i < (int)slots.size(); ++i)
		DeleteReference(i);
	slots.resize(n, nullptr);
}

void MultiMtl::SetSubMtl(int i, Mtl* m)
{
	if(i >= (int)slots.size())
		SetNumSubMtls(i + 1);
	ReplaceReference(i, m);
}

void MultiMtl::SetReference(int i, RefTargetHandle t)
{
	if(i >= 0 && i < (int)slots.size())
		slots[i] = dynamic_cast<Mtl*>(t);
}

std::vector<std::string>& bitmapSearchPaths()
{
	static std::vector<std::string> paths;
	return paths;
}

std::vector<std::string>& externalFileSearchPaths()
{
	static std::vector<std::string> paths;
	return paths;
}

MSTR IFileResolutionManager::GetFullFilePath(const MSTR& file, AssetManagement::AssetType type)
{
	namespace fs = std::filesystem;
	if(file.isNull())
		return MSTR();
	std::string slashed = file.str();
	for(char& c : slashed)
		if(c == '\\')
			c = '/';
	std::error_code ec;
	const fs::path given(slashed);
	if(fs::is_regular_file(given, ec))
		return MSTR(fs::absolute(given, ec).lexically_normal().string());
	// The folder of the open scene file first, then the search paths of the asset's kind; each
	// with the name as given (when relative) and with its file name alone.
	std::vector<std::string> dirs;
	if(!state().sceneFilePath.empty())
		dirs.push_back(fs::path(state().sceneFilePath).parent_path().string());
	const std::vector<std::string>& kind = type == AssetManagement::kBitmapAsset ? bitmapSearchPaths() : externalFileSearchPaths();
	dirs.insert(dirs.end(), kind.begin(), kind.end());
	for(const std::string& dir : dirs)
		for(const fs::path& name : { given, given.filename() })
		{
			if(dir.empty() || name.empty() || name.is_absolute())
				continue;
			const fs::path candidate = fs::path(dir) / name;
			if(fs::is_regular_file(candidate, ec))
				return MSTR(fs::absolute(candidate, ec).lexically_normal().string());
		}
	return MSTR();
}

} // namespace MaxSDK
