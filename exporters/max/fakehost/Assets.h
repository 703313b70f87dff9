#pragma once

// Assets of the stand-in host: a file an object uses, with its kind (AssetUser); the accessor
// through which the host reads and relinks an object's asset; the file enumeration's
// callbacks, its flags and the visited mark; the path configuration manager that records an
// input asset with a callback.

#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/fakehost/Renderers.h"

namespace MaxSDK
{

class BitmapInfo;

namespace AssetManagement
{

class AssetUser
{
public:
	AssetUser() = default;
	AssetUser(const MSTR& file, AssetType type) : file(file), type(type) {}

	// The file name as stored (not resolved); empty for the empty asset.
	const MSTR& GetFileName() const { return file; }
	AssetType GetType() const { return type; }
	bool IsEmpty() const { return file.isNull(); }
	// The full path through the file-resolution manager; false when it resolves to nothing.
	bool GetFullFilePath(MSTR& path) const;
	bool operator==(const AssetUser& o) const { return file == o.file && type == o.type; }
	bool operator!=(const AssetUser& o) const { return !(*this == o); }

private:
	MSTR file;
	AssetType type = kOtherAsset;
};

// The host's asset table: the asset of a file name and kind (the empty asset for no name).
class IAssetManager
{
public:
	static IAssetManager* GetInstance();
	AssetUser GetAsset(const MSTR& file, AssetType type) { return AssetUser(file, type); }
};

} // namespace AssetManagement

// Flags of the file enumeration: skip objects that carry the visited mark; hand accessors to
// the callback (which is then an IEnumAuxAssetsCallback).
constexpr DWORD FILE_ENUM_CHECK_AWORK1 = 0x800;
constexpr DWORD FILE_ENUM_ACCESSOR_INTERFACE = 0x4000;
// The work flag an enumeration marks visited objects with.
constexpr DWORD A_WORK1 = 0x10000000;

// Reads and writes one asset of an object, for the host's asset tracking and relinking.
class IAssetAccessor
{
public:
	virtual ~IAssetAccessor();
	virtual AssetManagement::AssetUser GetAsset() const = 0;
	// True when the object took the asset.
	virtual bool SetAsset(const AssetManagement::AssetUser& asset) = 0;
	virtual bool IsInputAsset() const { return false; }
	virtual AssetManagement::AssetType GetAssetType() const { return GetAsset().GetType(); }
};

// What a file enumeration hands the assets it finds to.
class AssetEnumCallback
{
public:
	virtual ~AssetEnumCallback();
	virtual void RecordAsset(const AssetManagement::AssetUser& asset) = 0;
};

// The callback of enumerations that ask for accessors: an object declares its assets with an
// accessor, valid during the call.
class IEnumAuxAssetsCallback : public AssetEnumCallback
{
public:
	virtual void DeclareAsset(IAssetAccessor& accessor) = 0;
};

// Declares a bitmap asset with its accessor; the bitmap info describes the file, kind is the
// host's kind of declaration (2 for a map's own file). The callback sees the accessor.
void DeclareBitmapAsset(IEnumAuxAssetsCallback& callback, IAssetAccessor& accessor, BitmapInfo& bi, int kind);

// The host's path configuration: records an input asset with the enumeration's callback.
class IPathConfigMgr
{
public:
	static IPathConfigMgr* GetPathConfigMgr();
	void RecordInputAsset(const AssetManagement::AssetUser& asset, AssetEnumCallback& callback, DWORD flags);
};

} // namespace MaxSDK
