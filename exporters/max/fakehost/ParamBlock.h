#pragma once

// Class descriptors and parameter blocks of the stand-in host. A class declares each block once,
// statically, with the host's variadic ParamBlockDesc2 constructor; its objects hold blocks
// (IParamBlock2) as references, read and written by parameter id; PBAccessor objects see every
// get and set.

#include "exporters/max/fakehost/Animatable.h"

#include <memory>
#include <vector>

namespace MaxSDK
{

class ClassDesc2;
class IParamBlock2;
class ParamMap2UserDlgProc;
class INode;
class ParamDlg;
class IMtlParams;
struct WindowRecord;
typedef WindowRecord* HWND; // as Window.h has it
class Texmap;
class Interface;
class ShadeContext;
class TexHandle;
class TexHandleMaker;
struct BITMAPINFO;
class AssetEnumCallback;
namespace AssetManagement
{
class AssetUser;
} // namespace AssetManagement

typedef short BlockID;
typedef short ParamID;
typedef int StringResID;

// Base of materials and texture maps.
constexpr int MTL_BEING_EDITED = 2;

class MtlBase : public ReferenceTarget
{
public:
	// The host's base data of a material or map (its name and flags), without references.
	MtlBase& operator=(const MtlBase& from);
	// The host's own save and load of that data (Texmaps.cpp).
	IOResult Save(ISave* isave) override;
	IOResult Load(ILoad* iload) override;
	// The host's file enumeration: marks the object visited (A_WORK1) when asked to skip
	// visited objects, then enumerates the sub-maps (Texmaps.cpp).
	virtual void EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags);
	MSTR GetName() const { return name; }
	void SetName(const MSTR& n) { name = n; }
	// Brings the material or map up to date for t and narrows valid to its validity
	// (Materials.cpp); Validity answers the times over which it stays as it is at t.
	virtual void Update(TimeValue t, Interval& valid);
	virtual Interval Validity(TimeValue t) { return validity; }
	// The host's material flags (MTL_BEING_EDITED: the one being edited in the material editor).
	// Sub-maps by slot (MaterialEditor.h has the editor's side): count, get, set, on flag, name.
	virtual int NumSubTexmaps() { return 0; }
	virtual Texmap* GetSubTexmap(int i) { return nullptr; }
	virtual void SetSubTexmap(int i, Texmap* m) {}
	virtual int SubTexmapOn(int i) { return 1; }
	virtual MSTR GetSubTexmapSlotName(int i) { return MSTR(); }
	// Back to the defaults; the editor's dialog of the object (null: none).
	virtual void Reset() {}
	virtual ParamDlg* CreateParamDlg(HWND editor, IMtlParams* params) { return nullptr; }
	// Viewport texture display: whether the object shows one, and display switched on or off.
	virtual BOOL SupportTexDisplay() { return FALSE; }
	virtual void ActivateTexDisplay(BOOL onoff) {}
	int TestMtlFlag(int mask) const { return mtlFlags & mask; }
	void SetMtlFlag(int mask, BOOL on = TRUE) { mtlFlags = on ? (mtlFlags | mask) : (mtlFlags & ~mask); }

	Interval validity = FOREVER;
	int mtlFlags = 0;
	int updates = 0; // calls of Update, for tests

private:
	MSTR name;
};

class Mtl : public MtlBase
{
public:
	SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
	// The diffuse colour of sub-material mtlNum, front or back face.
	virtual Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) { return diffuse; }
	// The transparency of sub-material mtlNum, front or back face (0: opaque).
	virtual float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) { return 0.f; }
	// Sub-materials (Multi/Sub-Object materials, Materials.h); a slot may be empty.
	virtual int NumSubMtls() { return 0; }
	virtual Mtl* GetSubMtl(int i) { return nullptr; }

	Color diffuse = Color(0.5f, 0.5f, 0.5f);
};

class UVGen;

class Texmap : public MtlBase
{
public:
	SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
	// The map channel the map reads (1 and up) and its coordinate generator (Materials.h).
	virtual int GetMapChannel() { return 1; }
	virtual UVGen* GetTheUVGen() { return nullptr; }
	// Evaluation at a shading context: colour, monochrome (the mean of the colour's channels)
	// and normal perturbation.
	virtual AColor EvalColor(ShadeContext& sc) { return AColor(0.f, 0.f, 0.f, 1.f); }
	virtual float EvalMono(ShadeContext& sc);
	virtual Point3 EvalNormalPerturb(ShadeContext& sc) { return Point3(0.f, 0.f, 0.f); }
	// The UV transform the viewports apply to the map.
	virtual void GetUVTransform(Matrix3& uvtrans) { uvtrans.IdentityMatrix(); }
	// The viewport texture of the map at t (null: none).
	virtual TexHandle* GetActiveTexHandle(TimeValue t, TexHandleMaker& thmaker) { return nullptr; }
	// The host renders the map into a bitmap for the viewports, natural size unless forced,
	// narrowing valid to the map's validity (Texmaps.cpp); the maker's CreateHandle takes it over.
	BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono = FALSE, int forceW = 0, int forceH = 0);
};

// Parameter types; a _TAB type holds a table of values.
enum ParamType2 : int
{
	TYPE_FLOAT = 0,
	TYPE_INT = 1,
	TYPE_RGBA = 2,
	TYPE_POINT3 = 3,
	TYPE_BOOL = 4,
	TYPE_ANGLE = 5,
	TYPE_PCNT_FRAC = 6,
	TYPE_WORLD = 7,
	TYPE_STRING = 8,
	TYPE_FILENAME = 9,
	TYPE_COLOR_CHANNEL = 10,
	TYPE_TIMEVALUE = 11,
	TYPE_MTL = 12,
	TYPE_TEXMAP = 13,
	TYPE_REFTARG = 14,
	TYPE_FRGBA = 15,
	TYPE_INODE = 17, // a scene node, held as a reference (NodeParams.h); also a published function's parameter type
	TYPE_TAB = 0x800,
	TYPE_FLOAT_TAB = TYPE_FLOAT | TYPE_TAB,
	TYPE_INT_TAB = TYPE_INT | TYPE_TAB,
	TYPE_RGBA_TAB = TYPE_RGBA | TYPE_TAB,
	TYPE_POINT3_TAB = TYPE_POINT3 | TYPE_TAB,
	TYPE_BOOL_TAB = TYPE_BOOL | TYPE_TAB,
	TYPE_WORLD_TAB = TYPE_WORLD | TYPE_TAB,
	TYPE_STRING_TAB = TYPE_STRING | TYPE_TAB,
	TYPE_FILENAME_TAB = TYPE_FILENAME | TYPE_TAB,
	TYPE_MTL_TAB = TYPE_MTL | TYPE_TAB,
	TYPE_TEXMAP_TAB = TYPE_TEXMAP | TYPE_TAB,
	TYPE_REFTARG_TAB = TYPE_REFTARG | TYPE_TAB
};

inline int baseType(int type) { return type & ~TYPE_TAB; }
inline bool isTabType(int type) { return (type & TYPE_TAB) != 0; }
// Types held as references of the block.
inline bool isReferenceType(int type) { const int b = baseType(type); return b == TYPE_MTL || b == TYPE_TEXMAP || b == TYPE_REFTARG || b == TYPE_INODE; }

// Block flags.
enum : int
{
	P_CLASS_PARAMS = 0x0001,
	P_AUTO_CONSTRUCT = 0x0002,
	P_AUTO_UI = 0x0004,
	P_USE_PARAMS = 0x0008,
	P_INCLUDE_PARAMS = 0x0010,
	P_MULTIMAP = 0x0020,
	P_VERSION = 0x0040,
	P_CALLSETS_ON_LOAD = 0x0080 // a loaded block's values pass through their accessors' Set
};

// Parameter flags.
enum : int
{
	P_ANIMATABLE = 0x0001,
	P_TRANSIENT = 0x0002, // not saved: a loaded block holds the default
	P_NO_INIT = 0x0004,
	P_RESET_DEFAULT = 0x0008,
	P_VARIABLE_SIZE = 0x0010,
	P_NO_REF = 0x0020,
	P_SUBANIM = 0x0040 // a reference parameter whose target is a track of its own
};

// Tags of a parameter's items, and the end tags.
enum : int
{
	p_end = 0x10000000,
	p_default,
	p_range,
	p_ui,
	p_accessor,
	p_submtlno,
	p_subtexno,
	p_ms_default,
	p_tooltip,
	p_enabled,
	p_classID,
	p_sclassID,
	p_enable_ctrls, // a switch's count and the ids of the parameters whose controls it enables
	p_file_types, // the file dialog's filter text
	p_assetTypeID, // an AssetManagement::AssetType
	p_prompt // a node-pick button's prompt text
};

// UI control types of the p_ui item, with what follows each: a spinner its edit type, edit id,
// spinner id and scale (double); a radio group its count and that many ids; a combo or list box
// its id, a count and that many string ids; every other control one dialog id.
enum ControlType2 : int
{
	TYPE_SPINNER = 1,
	TYPE_RADIO,
	TYPE_SINGLECHEKBOX,
	TYPE_CHECKBUTTON,
	TYPE_COLORSWATCH,
	TYPE_EDITBOX,
	TYPE_TEXMAPBUTTON,
	TYPE_MTLBUTTON,
	TYPE_FILEOPENBUTTON,
	TYPE_FILESAVEBUTTON,
	TYPE_INT_COMBOBOX,
	TYPE_INTLISTBOX,
	TYPE_BITMAPBUTTON,
	TYPE_SLIDER,
	TYPE_PICKNODEBUTTON
};
enum EditSpinnerType : int
{
	EDITTYPE_FLOAT = 1,
	EDITTYPE_INT,
	EDITTYPE_UNIVERSE,
	EDITTYPE_POS_FLOAT,
	EDITTYPE_POS_INT,
	EDITTYPE_TIME
};
constexpr double SPIN_AUTOSCALE = -1.0;

// One value of a get or set, as an accessor sees it. Colours travel in p.
struct PB2Value
{
	int i = 0;
	float f = 0.f;
	Point3 p;
	const MCHAR* s = nullptr;
	ReferenceTarget* r = nullptr;
};

// Sees the gets and sets of the parameters that name it.
class PBAccessor
{
public:
	virtual ~PBAccessor();
	// After a value is read: may change v and narrow valid.
	virtual void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) {}
	// Before a value is stored: may change v.
	virtual void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {}
};

// One parameter of a block description.
struct ParamDef
{
	ParamID id = -1;
	MSTR int_name;
	int type = TYPE_FLOAT;
	int tab_size = 0; // initial count of a table
	int flags = 0;
	StringResID local_name = 0;
	PB2Value def; // default (strings in def_string)
	MSTR def_string;
	bool has_range = false;
	PB2Value range_low, range_high;
	int ui_map = 0;
	int ui_control = 0;
	std::vector<int> ui_args; // the control's dialog ids (and edit type), in order
	double ui_scale = 0.0;
	PBAccessor* accessor = nullptr;
	int sub_no = -1; // sub-material or sub-map number
	bool has_sub_no = false;
	SClass_ID sclass = 0; // of a reference target parameter
	MSTR file_types; // of a file name parameter
	int asset_type = 0;
	MSTR init_file; // where the file dialog starts
	std::vector<ParamID> enable_ctrls; // of a switch: the parameters whose controls follow it
	MSTR prompt; // of a node-pick button
};

// One rollout of an automatic user interface.
struct RolloutDef
{
	int map_id = 0;
	int dialog_id = 0;
	StringResID title = 0;
	int flags = 0;
	int rollup_flags = 0;
	ParamMap2UserDlgProc* proc = nullptr;
};

// A block's static description, made by the variadic constructor: block id, internal name,
// local name, class descriptor, flags; then the version (P_VERSION), the reference number
// (P_AUTO_CONSTRUCT) and the rollouts (P_AUTO_UI: dialog id, title, flags, rollup flags, dialog
// procedure; with P_MULTIMAP a count first and a map id before each); then per parameter its
// id, internal name, type (a table's size after it), flags, name-string id and tagged items,
// each parameter closed by p_end; the whole closed by a second p_end. The block joins the
// descriptor's list.
class ParamBlockDesc2
{
public:
	ParamBlockDesc2(BlockID id, const MCHAR* int_name, StringResID local_name, ClassDesc2* cd, int flags, ...);

	BlockID ID = 0;
	MSTR int_name;
	StringResID local_name = 0;
	ClassDesc2* cd = nullptr;
	int flags = 0;
	int version = 0;
	int ref_no = -1;
	std::vector<RolloutDef> rollouts;
	std::vector<ParamDef> params;

	int Count() const { return (int)params.size(); }
	// The index of the parameter with that id, or -1.
	int IDtoIndex(ParamID id) const;
	const ParamDef* GetParamDef(ParamID id) const;
	// The file the parameter's file dialog starts with.
	void SetInitFile(ParamID id, const MCHAR* s);
	// Every open rollout of a block of this description shows the parameter (all: -1) again
	// (Texmaps.cpp).
	void InvalidateUI(ParamID id = -1);
	// Makes proc the dialog procedure of the rollout of map_id the editor opened last for a
	// block of this description (DialogControls.cpp); later rollouts do not get it.
	void SetUserDlgProc(int map_id, ParamMap2UserDlgProc* proc);
};

// A parameter block: the values of one block description for one owner.
class IParamBlock2 : public ReferenceTarget
{
public:
	IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
	~IParamBlock2() override;

	SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
	Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0); }

	ParamBlockDesc2* GetDesc() const { return desc; }
	BlockID ID() const { return desc->ID; }
	ReferenceMaker* GetOwner() const { return owner; }
	void SetOwner(ReferenceMaker* o) { owner = o; }
	int NumParams() const { return desc->Count(); }
	int GetParameterType(ParamID id) const;
	// The parameter whose change the block last sent to its dependents.
	ParamID LastNotifyParamID() const { return lastNotifyParamID; }

	// Values, read through the parameter's accessor. A wrong id or type, or an index outside a
	// table, returns FALSE and leaves v alone.
	BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0);
	BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0);
	BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex = 0);
	BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex = 0);
	BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex = 0);
	BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tabIndex = 0);

	BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
	BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
	BOOL SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex = 0);
	BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0);
	BOOL SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex = 0);
	BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex = 0);
	// A file name parameter as an asset of its asset type; the empty asset for an empty name
	// (Assets.cpp).
	AssetManagement::AssetUser GetAssetUser(ParamID id, TimeValue t = 0, int tabIndex = 0);
	BOOL SetValue(ParamID id, TimeValue t, const AssetManagement::AssetUser& v, int tabIndex = 0);

	int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
	float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
	Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
	Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0);
	const MCHAR* GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0);
	Mtl* GetMtl(ParamID id, TimeValue t = 0, int tabIndex = 0);
	Texmap* GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0);
	ReferenceTarget* GetReferenceTarget(ParamID id, TimeValue t = 0, int tabIndex = 0);
	INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0); // NodeParams.cpp

	// Tables: the count, a new count (new entries hold the default), removal.
	int Count(ParamID id) const;
	int SetCount(ParamID id, int n);
	int Delete(ParamID id, int start, int num);
	// Every parameter back to its default, tables to their initial size.
	void ResetAll();
	// The times around t over which no animatable value of the block changes (Texmaps.cpp).
	Interval GetValidity(TimeValue t);

	// Tracks: the animatable parameters and the sub-anim reference parameters, in parameter
	// order; a sub-anim's track is its target (null while empty), an animatable value's none;
	// each named by the parameter's label, else its internal name (Texmaps.cpp).
	int NumSubs() override;
	Animatable* SubAnim(int i) override;
	MSTR SubAnimName(int i) override;

	// References: every entry of every reference parameter, in parameter order.
	int NumRefs() override;
	RefTargetHandle GetReference(int i) override;
	void SetReference(int i, RefTargetHandle target) override;
	RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& part, RefMessage message,
		BOOL propagate) override;
	bool SaveReference(int i) override;
	void LoadFinished() override;
	RefTargetHandle Clone(RemapDir& remap) override;
	IOResult Save(ISave* isave) override;
	IOResult Load(ILoad* iload) override;

	// The stored entries of one parameter (for tests and the scene loader).
	struct Entry
	{
		PB2Value v;
		MSTR s;
	};

private:
	struct Slot
	{
		std::vector<Entry> entries;
	};

	Entry defaultEntry(const ParamDef& def) const;
	void resetSlot(int index);
	Entry* entry(ParamID id, int tabIndex, int& type, const ParamDef*& def);
	BOOL get(ParamID id, TimeValue t, int want, PB2Value& v, Interval& valid, int tabIndex);
	BOOL set(ParamID id, TimeValue t, int want, PB2Value v, int tabIndex);
	template <class T> BOOL getAs(ParamID id, TimeValue t, T& out, Interval& valid, int tabIndex);
	template <class T> BOOL setAs(ParamID id, TimeValue t, const T& value, int tabIndex);
	template <class T> T valueOr(ParamID id, TimeValue t, int tabIndex, T fallback);
	// The parameter index and table index of reference i, or false.
	bool refSlot(int i, int& index, int& tabIndex) const;

	ParamBlockDesc2* desc;
	ReferenceMaker* owner;
	std::vector<Slot> slots;
	ParamID lastNotifyParamID = -1;
};

// Makes a block of the description for owner (the owner then references it).
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);

// A class of plug-in objects, as the host lists and creates them.
class ClassDesc
{
public:
	virtual ~ClassDesc();
	virtual int IsPublic() = 0;
	// A new object (a ReferenceTarget as void*), or null. loading: being read from a file.
	virtual void* Create(BOOL loading = FALSE) = 0;
	virtual const MCHAR* ClassName() = 0;
	virtual const MCHAR* NonLocalizedClassName() { return ClassName(); }
	virtual SClass_ID SuperClassID() = 0;
	virtual Class_ID ClassID() = 0;
	virtual const MCHAR* Category() = 0;
	virtual const MCHAR* InternalName() { return nullptr; }
	virtual HINSTANCE HInstance() { return nullptr; }
	virtual BOOL OkToCreate(Interface* i) { return TRUE; }

	// Interfaces registered with the descriptor.
	void AddInterface(BaseInterface* i) { interfaces.push_back(i); }
	BaseInterface* GetInterface(Interface_ID id);

private:
	std::vector<BaseInterface*> interfaces;
};

class ClassDesc2 : public ClassDesc
{
public:
	int NumParamBlockDescs() const { return (int)pbDescs.size(); }
	ParamBlockDesc2* GetParamBlockDesc(int i) { return pbDescs[i]; }
	ParamBlockDesc2* GetParamBlockDescByID(BlockID id);
	void AddParamBlockDesc(ParamBlockDesc2* pbd) { pbDescs.push_back(pbd); }
	// Gives owner a block of every automatic description, as its reference ref_no.
	void MakeAutoParamBlocks(ReferenceMaker* owner);
	// The automatic dialog, reset and rollout refresh of the descriptor's blocks
	// (AutoParamDlg.cpp), and its module's string resources (none here).
	ParamDlg* CreateParamDlgs(HWND editor, IMtlParams* params, ReferenceTarget* owner);
	void Reset(ReferenceTarget* owner, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);
	void InvalidateUI(ParamBlockDesc2* pbd, ParamID id = -1, int tabIndex = -1);
	virtual const MCHAR* GetRsrcString(intptr_t id) { return ""; }

private:
	std::vector<ParamBlockDesc2*> pbDescs;
};

// The renderer-compatibility interface of material and map descriptors: the host offers a
// class in its browsers only while the current renderer is one it is compatible with.
inline const Interface_ID IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID(0x5537445B, 0x70A97E02);

class IMtlRender_Compatibility_MtlBase : public BaseInterface
{
public:
	Interface_ID GetID() override { return IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID; }
	const MCHAR* GetInterfaceName() { return "IMtlRender_Compability_MtlBase"; }
	// Registers this interface with the descriptor it belongs to.
	void Init(ClassDesc2& cd) { cd.AddInterface(this); }

	virtual bool IsCompatibleWithRenderer(ClassDesc& rendererClassDesc) = 0;
	virtual bool GetCustomMtlBrowserIcon(void*& imageList, int& inactiveIndex, int& activeIndex, int& disabledIndex) = 0;
};

} // namespace MaxSDK
