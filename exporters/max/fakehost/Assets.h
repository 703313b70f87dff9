#pragma once

// File assets of the stand-in host: the asset records that file parameters hold (an id per
// distinct file and type, the invalid id for none), the accessor through which an asset
// enumeration reaches an object's file parameter, the enumeration callback that collects the
// assets, the path-configuration manager's record of input assets, and the host's work flag
// that an enumeration sets on the objects it has visited.

#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/fakehost/Renderers.h"

#include <string>
#include <vector>

namespace MaxSDK
{

namespace AssetManagement
{

typedef int AssetId;
constexpr AssetId kInvalidId = -1;
// The host's kind of a linked external file (the external material's file parameter).
constexpr AssetType kExternalLink = static_cast<AssetType>(7);

// One file asset: its id (kInvalidId for none), file name and type.
class AssetUser
{
public:
	AssetUser() = default;
	AssetId GetId() const { return id; }
	const MSTR& GetFileName() const { return fileName; }
	AssetType GetType() const { return type; }
	bool operator==(const AssetUser& o) const { return id == o.id; }

private:
	friend class IAssetManager;
	AssetId id = kInvalidId;
	MSTR fileName;
	AssetType type = kOtherAsset;
};

// Hands out the asset of a file name and type: the same id every time, none for "".
class IAssetManager
{
public:
	static IAssetManager* GetInstance();
	AssetUser GetAsset(const MSTR& file, AssetType type);
};

} // namespace AssetManagement

// An object's file parameter as an asset enumeration sees it.
class IAssetAccessor
{
public:
	virtual ~IAssetAccessor() {}
	virtual AssetManagement::AssetUser GetAsset() const = 0;
	virtual bool SetAsset(const AssetManagement::AssetUser& asset) = 0;
	virtual AssetManagement::AssetType GetAssetType() const = 0;
	// The host's defaults of the other queries.
	virtual const MCHAR* GetAssetDesc() const { return nullptr; }
	virtual const MCHAR* GetAssetClientDesc() const { return nullptr; }
	virtual bool IsInputAsset() const { return true; }
	virtual int GetSubType() const { return 0; }
	virtual bool IsAssetPathWritable() const { return true; }
};

// Collects the assets an enumeration finds: declared through an accessor, or recorded.
class AssetEnumCallback
{
public:
	virtual ~AssetEnumCallback() {}
	virtual void RecordAsset(const AssetManagement::AssetUser& asset) = 0;
	virtual void DeclareAsset(IAssetAccessor& accessor) {}
};

// Asset enumeration flags.
constexpr DWORD FILE_ENUM_INACTIVE = 0x0001;
constexpr DWORD FILE_ENUM_VP = 0x0002;
constexpr DWORD FILE_ENUM_RENDER = 0x0004;
// Skip objects that carry the work flag (visited by this enumeration), and set it on each visited.
constexpr DWORD FILE_ENUM_CHECK_AWORK1 = 0x0800;
// Declare assets through accessors rather than recording them.
constexpr DWORD FILE_ENUM_ACCESSOR_INTERFACE = 0x4000;

// The host's work flag of an animatable, and its flag operations.
constexpr DWORD A_WORK1 = 0x10000000;
void SetAFlag(Animatable* anim, DWORD mask);
void ClearAFlag(Animatable* anim, DWORD mask);
bool TestAFlag(const Animatable* anim, DWORD mask);
// Clears the flags on every animatable (the host does so before an enumeration).
void ClearAFlagInAllAnimatables(DWORD mask);

// What the host's base enumeration of a material does here: marks it visited (the work flag)
// when the flags ask to skip visited objects. The stand-in's materials hold no files of their own.
void enumBaseAuxFiles(Animatable* anim, AssetEnumCallback& callback, DWORD flags);

// What a file parameter's declaration gives the host's file dialog of its file-open button:
// the file-types text (a string resource of pairs of a description and a pattern) and the
// file the next dialog starts at. One record per declared parameter.
struct FileParamDialog
{
	StringResID fileTypes = 0;
	MSTR initFile;
};
FileParamDialog& fileParamDialog(ParamBlockDesc2* desc, ParamID id);

// The path-configuration manager: records an object's file as an input asset of an enumeration.
class IPathConfigMgr
{
public:
	static IPathConfigMgr* GetPathConfigMgr();
	void RecordInputAsset(const AssetManagement::AssetUser& asset, AssetEnumCallback& callback, DWORD flags);
	// The assets recorded, in order (for tests).
	std::vector<AssetManagement::AssetUser> recorded;
};

} // namespace MaxSDK
