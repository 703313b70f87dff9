// What the stand-in host does for every material and map: its base data saved and loaded, the
// file enumeration over sub-maps, the monochrome evaluation and the viewport bitmap of a map;
// a block's validity, the file dialogs' start files and the refresh of a description's
// rollouts.

#include "exporters/max/fakehost/Assets.h"
#include "exporters/max/fakehost/Bitmaps.h"
#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/fakehost/SceneFile.h"

namespace MaxSDK
{

namespace
{

constexpr USHORT MTLBASE_NAME_CHUNK = 0x4001;
// The size of a viewport bitmap the host renders a map into when no size is forced.
constexpr int NATURAL_DIB_SIZE = 64;

} // namespace

MtlBase& MtlBase::operator=(const MtlBase& from)
{
	name = from.name;
	mtlFlags = from.mtlFlags;
	return *this;
}

// The chunk is closed even when the write failed, so the chunk nesting stays balanced; the write's
// result is what the caller gets.
IOResult MtlBase::Save(ISave* isave)
{
	isave->BeginChunk(MTLBASE_NAME_CHUNK);
	const IOResult r = isave->WriteWString(name);
	isave->EndChunk();
	return r;
}

// Reads to the end of the level. Chunks with another id are skipped by CloseChunk, and without a
// name chunk the name stays as it was.
IOResult MtlBase::Load(ILoad* iload)
{
	IOResult result = IO_OK;
	while(iload->OpenChunk() == IO_OK)
	{
		if(iload->CurChunkID() == MTLBASE_NAME_CHUNK)
		{
			MSTR text;
			result = iload->ReadWStringChunk(text);
			if(result == IO_OK)
				name = text;
		}
		// Closed before the result is looked at, so a failed read does not leave the chunk open.
		iload->CloseChunk();
		if(result != IO_OK)
			break;
	}
	return result;
}

void MtlBase::EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags)
{
	if(flags & FILE_ENUM_CHECK_AWORK1)
	{
		// A map reached through several parents is walked once. The mark is not cleared here, so
		// one left from an earlier enumeration makes this object and its sub-maps be passed over.
		if(TestAFlag(A_WORK1))
			return;
		SetAFlag(A_WORK1);
	}
	for(int i = 0; i < NumSubTexmaps(); ++i)
		if(Texmap* sub = GetSubTexmap(i))
			sub->EnumAuxFiles(assetEnum, flags);
}

float Texmap::EvalMono(ShadeContext& sc)
{
	const AColor c = EvalColor(sc);
	return (c.r + c.g + c.b) / 3.f;
}

BITMAPINFO* Texmap::GetVPDisplayDIB(TimeValue t, TexHandleMaker&, Interval& valid, BOOL mono, int forceW, int forceH)
{
	// Brings the map to time t before any pixel is evaluated.
	Update(t, valid);
	BITMAPINFO* bmi = new BITMAPINFO();
	bmi->width = forceW > 0 ? forceW : NATURAL_DIB_SIZE;
	bmi->height = forceH > 0 ? forceH : NATURAL_DIB_SIZE;
	bmi->pixels.reserve((size_t)bmi->width * bmi->height);
	ShadeContext sc;
	const int channel = GetMapChannel();
	for(int y = 0; y < bmi->height; ++y)
		for(int x = 0; x < bmi->width; ++x)
		{
			// Samples at pixel centres with v running upwards, so the first row is the top: at
			// height 64, row 0 has v = 1 - 0.5 / 64, about 0.992. Only the map's own channel is
			// set.
			sc.uvw[channel] = Point3((x + 0.5f) / bmi->width, 1.f - (y + 0.5f) / bmi->height, 0.f);
			AColor c = EvalColor(sc);
			if(mono)
			{
				const float m = (c.r + c.g + c.b) / 3.f;
				// Alpha is kept; only the colour becomes grey.
				c = AColor(m, m, m, c.a);
			}
			bmi->pixels.push_back(c);
		}
	return bmi;
}

// Starts from FOREVER and hands the same interval to each GetValue, which can narrow it; the
// values read are dropped. A block without animatable float or colour parameters stays valid
// forever.
Interval IParamBlock2::GetValidity(TimeValue t)
{
	Interval valid = FOREVER;
	for(const ParamDef& def : desc->params)
	{
		if(!(def.flags & P_ANIMATABLE) || isTabType(def.type))
			continue;
		if(baseType(def.type) == TYPE_FLOAT)
		{
			float f;
			GetValue(def.id, t, f, valid);
		}
		else if(baseType(def.type) == TYPE_RGBA)
		{
			Color c;
			GetValue(def.id, t, c, valid);
		}
	}
	return valid;
}

void ParamBlockDesc2::SetInitFile(ParamID id, const MCHAR* s)
{
	// An unknown id is ignored, and a null path is stored as an empty one.
	const int i = IDtoIndex(id);
	if(i >= 0)
		params[i].init_file = MSTR(s ? s : "");
}

void ParamBlockDesc2::InvalidateUI(ParamID id)
{
	// A description can serve several blocks, so both rollout lists are searched for maps whose
	// block uses it; maps without a block are passed over.
	for(const std::vector<IParamMap2*>* list : { &materialEditorRollouts(), &commandPanelRollouts() })
		for(IParamMap2* map : *list)
			if(map->GetParamBlock() && map->GetParamBlock()->GetDesc() == this)
				map->Invalidate(id);
}

namespace
{

// The parameters of the block that are tracks.
std::vector<const ParamDef*> trackParams(const ParamBlockDesc2* desc)
{
	// The position in this list is the sub-anim index. NumSubs, SubAnim and SubAnimName all take
	// it from here, so the numbering agrees among them.
	std::vector<const ParamDef*> out;
	if(desc)
		for(const ParamDef& def : desc->params)
			if((def.flags & P_ANIMATABLE) || ((def.flags & P_SUBANIM) && isReferenceType(def.type)))
				out.push_back(&def);
	return out;
}

} // namespace

int IParamBlock2::NumSubs()
{
	return (int)trackParams(desc).size();
}

Animatable* IParamBlock2::SubAnim(int i)
{
	const std::vector<const ParamDef*> tracks = trackParams(desc);
	// An animatable plain value counts as a track but has no object to return, so a valid index
	// can still give null.
	if(i < 0 || i >= (int)tracks.size() || !(tracks[i]->flags & P_SUBANIM) || !isReferenceType(tracks[i]->type))
		return nullptr;
	return GetReferenceTarget(tracks[i]->id);
}

MSTR IParamBlock2::SubAnimName(int i)
{
	const std::vector<const ParamDef*> tracks = trackParams(desc);
	if(i < 0 || i >= (int)tracks.size())
		return MSTR();
	const ParamDef& def = *tracks[i];
	// The internal name stands in when there is no class descriptor, no resource id or an empty
	// resource string.
	const char* label = desc->cd && def.local_name ? desc->cd->GetRsrcString(def.local_name) : "";
	return MSTR(label && *label ? label : def.int_name.data());
}

} // namespace MaxSDK
