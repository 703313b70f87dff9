#pragma once

// Materials and maps of the stand-in host: the Multi/Sub-Object material, whose numbered slots
// hold sub-materials (references), the host bitmap map with its file, map channel and coordinate
// generator, the generator's slot type, and the search paths that resolve a bitmap's file name
// to a full path.

#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/fakehost/Renderers.h"

#include <memory>
#include <string>
#include <vector>

namespace MaxSDK
{

inline const Class_ID MULTI_CLASS_ID(0x00000200, 0);
inline const Class_ID BMTEX_CLASS_ID(0x00000240, 0);
inline const Class_ID DMTL_CLASS_ID(0x00000002, 0); // the host's standard material

// Slot types of a map's coordinate generator: a material's map or an environment map.
enum : int
{
	MAPSLOT_TEXTURE = 0,
	MAPSLOT_ENVIRON = 1
};

class UVGen
{
public:
	int GetSlotType() const { return slotType; }
	void SetSlotType(int type) { slotType = type; }

private:
	int slotType = MAPSLOT_TEXTURE;
};

// A material with numbered slots of sub-materials; an empty slot holds none.
class MultiMtl : public Mtl
{
public:
	~MultiMtl() override;
	Class_ID ClassID() override { return MULTI_CLASS_ID; }
	int NumSubMtls() override { return (int)slots.size(); }
	Mtl* GetSubMtl(int i) override { return i >= 0 && i < (int)slots.size() ? slots[i] : nullptr; }
	// Sets the slot count (new slots are empty) and the material of slot i (null: empty).
	void SetNumSubMtls(int n);
	void SetSubMtl(int i, Mtl* m);

	int NumRefs() override { return (int)slots.size(); }
	RefTargetHandle GetReference(int i) override { return GetSubMtl(i); }
	void SetReference(int i, RefTargetHandle t) override;
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

private:
	std::vector<Mtl*> slots;
};

class BitmapInfo;
struct LoadedBitmap;

// The host's bitmap map: an image file read through one map channel.
class BitmapTex : public Texmap
{
public:
	Class_ID ClassID() override { return BMTEX_CLASS_ID; }
	// The file name as stored (not resolved).
	const MCHAR* GetMapName() const { return mapName.data(); }
	void SetMapName(const MCHAR* name) { mapName = MSTR(name); image.reset(); tried = false; }
	// The file of the bitmap info becomes the map's, read with its effective gamma (Bitmaps.cpp).
	void SetBitmapInfo(TimeValue t, BitmapInfo& bi);
	// The pixel of the file (resolved as a bitmap asset, read at the first evaluation) nearest
	// the context's UV of the map channel, tiled, v up; linear, that is raised to the effective
	// gamma; alpha 1. Black while the file cannot be read (Bitmaps.cpp).
	AColor EvalColor(ShadeContext& sc) override;
	int GetMapChannel() override { return channel; }
	void SetMapChannel(int c) { channel = c; }
	UVGen* GetTheUVGen() override { return &uvGen; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

private:
	MSTR mapName;
	int channel = 1;
	UVGen uvGen;
	float gamma = 1.f;
	std::shared_ptr<LoadedBitmap> image;
	bool tried = false;
};

// The directories the file-resolution manager searches for bitmap assets, in order (tests set
// them; IFileResolutionManager::GetFullFilePath, Renderers.h).
std::vector<std::string>& bitmapSearchPaths();
// The directories it searches for the other assets (measured data, IES profiles, meshes).
std::vector<std::string>& externalFileSearchPaths();

} // namespace MaxSDK
