#include "exporters/max/fakehost/Materials.h"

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

MSTR IFileResolutionManager::GetFullFilePath(const MSTR& file, AssetManagement::AssetType type)
{
	namespace fs = std::filesystem;
	if(file.isNull())
		return MSTR();
	std::error_code ec;
	const fs::path given(file.str());
	if(fs::is_regular_file(given, ec))
		return MSTR(fs::absolute(given, ec).lexically_normal().string());
	if(type != AssetManagement::kBitmapAsset)
		return MSTR();
	for(const std::string& dir : bitmapSearchPaths())
		for(const fs::path& name : { given, given.filename() })
		{
			if(name.empty() || name.is_absolute())
				continue;
			const fs::path candidate = fs::path(dir) / name;
			if(fs::is_regular_file(candidate, ec))
				return MSTR(fs::absolute(candidate, ec).lexically_normal().string());
		}
	return MSTR();
}

} // namespace MaxSDK
