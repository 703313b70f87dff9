#pragma once

// Bitmaps of the stand-in host's maps: the description of an image file (BitmapInfo) with its
// effective gamma, the host's default bitmap map made for plug-ins (it reads the file through
// the renderer's image codecs), and the viewport's device-independent bitmaps and the maker of
// texture handles from them.

#include "exporters/max/fakehost/Assets.h"
#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/Materials.h"

#include <memory>
#include <vector>

namespace MaxSDK
{

// The bitmap info's flag of a gamma of its own.
constexpr DWORD BMM_CUSTOM_GAMMA = 1 << 2;

// The host's input gamma of image files without a gamma of their own (a preference; 2.2).
float& fileInputGamma();

class BitmapInfo
{
public:
	void SetAsset(const AssetManagement::AssetUser& a) { asset = a; }
	const AssetManagement::AssetUser& GetAsset() const { return asset; }
	const MCHAR* Name() const { return asset.GetFileName().data(); }
	void SetName(const MCHAR* name) { asset = AssetManagement::AssetUser(MSTR(name), AssetManagement::kBitmapAsset); }
	void SetCustomGamma(float g) { customGamma = g; }
	float GetCustomGamma() const { return customGamma; }
	void SetCustomFlag(DWORD flags) { customFlags = flags; }
	DWORD GetCustomFlags() const { return customFlags; }
	// The gamma the host reads the file with: its own when BMM_CUSTOM_GAMMA is set, 1 for
	// floating-point files (.exr, .hdr, .float), else the host's input gamma.
	float GetEffectiveGamma() const;

private:
	AssetManagement::AssetUser asset;
	float customGamma = 1.f;
	DWORD customFlags = 0;
};

// A new bitmap map of the host, for a plug-in to own (DeleteThis frees it).
BitmapTex* NewDefaultBitmapTex();

// A bitmap the host rendered a map into: rows from the top, colours with alpha.
struct BITMAPINFO
{
	int width = 0;
	int height = 0;
	std::vector<AColor> pixels;
};

// The viewport's handle of a rendered bitmap.
class DIBTexHandle : public TexHandle
{
public:
	std::unique_ptr<BITMAPINFO> bitmap;
};

// Makes viewport texture handles from rendered bitmaps; counts what it made.
class TexHandleMaker
{
public:
	virtual ~TexHandleMaker();
	// A handle that takes the bitmap over (null: none).
	virtual TexHandle* CreateHandle(BITMAPINFO* bmi);
	int handlesMade = 0;
};

} // namespace MaxSDK
