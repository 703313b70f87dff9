/*
 * Reads variadic block descriptions into lists of parameter definitions, and holds, clones, saves
 * and loads the values of the blocks made from them. A block keeps one slot per definition, at the
 * same index, and a slot holds one entry, or a table's entries. Typed reads and writes pass
 * through small templates to get and set, which find the entry by parameter id, check the kind of
 * value and call the parameter's accessor. Entries of reference parameters also answer to
 * reference numbers counted across the slots, so resizing such a table renumbers the references
 * after it.
 */
#include "exporters/max/fakehost/ParamBlock.h"

#include "exporters/max/fakehost/SceneFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace MaxSDK
{

namespace
{

// A description the constructor cannot read is a fault of the plug-in's source: stop at once,
// naming the block and the parameter.
[[noreturn]] void badDescription(const MCHAR* block, int param, const char* what, int value)
{
	std::fprintf(stderr, "ParamBlockDesc2 '%s', parameter %d: %s %d\n", block ? block : "", param, what, value);
	std::abort();
}

// These tests expect a base type: TYPE_FLOAT_TAB is 0x800 and matches none of them, while baseType
// turns it into 0, which is TYPE_FLOAT.
bool isFloatType(int b) { return b == TYPE_FLOAT || b == TYPE_ANGLE || b == TYPE_PCNT_FRAC || b == TYPE_WORLD || b == TYPE_COLOR_CHANNEL; }
bool isIntType(int b) { return b == TYPE_INT || b == TYPE_BOOL || b == TYPE_TIMEVALUE; }
bool isStringType(int b) { return b == TYPE_STRING || b == TYPE_FILENAME; }

// Reads one value of the parameter's base type from the arguments.
void readValue(va_list& args, int base, PB2Value& v, MSTR& s, const MCHAR* block, int param)
{
	// args is a reference, so the constructor goes on after the value read here. A float passed
	// through "..." arrives as a double; a description must write 1.f or 1.0 for such a parameter,
	// since an int 1 would be read as the wrong type.
	if(isFloatType(base))
		v.f = (float)va_arg(args, double);
	else if(isIntType(base))
		v.i = va_arg(args, int);
	else if(base == TYPE_RGBA)
		v.p = (Point3)va_arg(args, Color);
	else if(base == TYPE_FRGBA)
	{
		// The alpha has no place in a Point3 and travels in f.
		const AColor c = va_arg(args, AColor);
		v.p = Point3(c.r, c.g, c.b);
		v.f = c.a;
	}
	else if(base == TYPE_POINT3)
		v.p = va_arg(args, Point3);
	else if(isStringType(base))
	{
		// The text goes into s while v.s stays null; get points v.s at the stored string when a
		// value is read.
		const MCHAR* text = va_arg(args, const MCHAR*);
		s = MSTR(text);
	}
	else if(isReferenceType(base))
		v.r = va_arg(args, ReferenceTarget*);
	else
		badDescription(block, param, "has an unknown type", base);
}

// Load passes over chunk ids it does not know, so renumbering CHUNK_PARAM would leave the
// parameters of existing files at their defaults.
enum ChunkIds : USHORT
{
	CHUNK_BLOCK_HEADER = 0x0001,
	CHUNK_PARAM = 0x0100
};

} // namespace

PBAccessor::~PBAccessor() {}

// The arguments carry no types of their own: the flags, the parameter's type and the tag just read
// decide how the next one is taken. One argument too many or too few shifts the meaning of all
// that follow, so a new tag needs a case that reads exactly its own arguments.
ParamBlockDesc2::ParamBlockDesc2(BlockID id, const MCHAR* int_name_, StringResID local_name_, ClassDesc2* cd_, int flags_, ...)
:	ID(id), int_name(int_name_), local_name(local_name_), cd(cd_), flags(flags_)
{
	va_list args;
	va_start(args, flags_);
	if(flags & P_VERSION)
		version = va_arg(args, int);
	if(flags & P_AUTO_CONSTRUCT)
		ref_no = va_arg(args, int);
	if(flags & P_AUTO_UI)
	{
		// Without P_MULTIMAP the list holds no count: one rollout is read, and its map_id stays 0.
		const int count = (flags & P_MULTIMAP) ? va_arg(args, int) : 1;
		for(int i = 0; i < count; ++i)
		{
			RolloutDef r;
			if(flags & P_MULTIMAP)
				r.map_id = va_arg(args, int);
			r.dialog_id = va_arg(args, int);
			r.title = va_arg(args, int);
			r.flags = va_arg(args, int);
			r.rollup_flags = va_arg(args, int);
			r.proc = va_arg(args, ParamMap2UserDlgProc*);
			rollouts.push_back(r);
		}
	}
	while(true)
	{
		// p_end in the place of an id closes the whole list; in the place of a tag it closes one
		// parameter. Its value, 0x10000000, does not fit a 16-bit ParamID, so no id can be
		// mistaken for it.
		const int pid = va_arg(args, int);
		if(pid == p_end)
			break;
		ParamDef p;
		p.id = (ParamID)pid;
		p.int_name = MSTR(va_arg(args, const MCHAR*));
		p.type = va_arg(args, int);
		if(isTabType(p.type))
			p.tab_size = va_arg(args, int);
		p.flags = va_arg(args, int);
		p.local_name = va_arg(args, int);
		const int base = baseType(p.type);
		while(true)
		{
			// Items may come in any order. A second p_default or p_range replaces the first, while
			// a second p_ui adds to ui_args.
			const int tag = va_arg(args, int);
			if(tag == p_end)
				break;
			switch(tag)
			{
			case p_default:
				readValue(args, base, p.def, p.def_string, int_name_, pid);
				break;
			case p_ms_default:
			{
				// The value is dropped but still has to be taken off the list, or it would be read
				// as the next tag.
				PB2Value ignored;
				MSTR ignored_text;
				readValue(args, base, ignored, ignored_text, int_name_, pid);
				break;
			}
			case p_range:
			{
				MSTR unused;
				readValue(args, base, p.range_low, unused, int_name_, pid);
				readValue(args, base, p.range_high, unused, int_name_, pid);
				// Tells a stated range from the zero limits that a definition starts with.
				p.has_range = true;
				break;
			}
			case p_ui:
			{
				if(flags & P_MULTIMAP)
					p.ui_map = va_arg(args, int);
				p.ui_control = va_arg(args, int);
				switch(p.ui_control)
				{
				case TYPE_SPINNER:
				case TYPE_SLIDER:
					p.ui_args.push_back(va_arg(args, int)); // edit type
					p.ui_args.push_back(va_arg(args, int));
					p.ui_args.push_back(va_arg(args, int));
					// Must be a double in the description: SPIN_AUTOSCALE is one, but a scale
					// written as 1 would be an int.
					p.ui_scale = va_arg(args, double);
					break;
				case TYPE_RADIO:
				{
					const int n = va_arg(args, int);
					for(int i = 0; i < n; ++i)
						p.ui_args.push_back(va_arg(args, int));
					break;
				}
				case TYPE_INT_COMBOBOX:
				case TYPE_INTLISTBOX:
				{
					// Unlike a radio group, the control's own id comes before the count, so
					// ui_args[0] is the control and the strings start at 1.
					p.ui_args.push_back(va_arg(args, int));
					const int n = va_arg(args, int);
					for(int i = 0; i < n; ++i)
						p.ui_args.push_back(va_arg(args, int));
					break;
				}
				case TYPE_SINGLECHEKBOX:
				case TYPE_CHECKBUTTON:
				case TYPE_COLORSWATCH:
				case TYPE_EDITBOX:
				case TYPE_TEXMAPBUTTON:
				case TYPE_MTLBUTTON:
				case TYPE_FILEOPENBUTTON:
				case TYPE_FILESAVEBUTTON:
				case TYPE_BITMAPBUTTON:
				case TYPE_PICKNODEBUTTON:
					p.ui_args.push_back(va_arg(args, int));
					break;
				default:
					badDescription(int_name_, pid, "has an unknown control type", p.ui_control);
				}
				break;
			}
			case p_accessor:
				p.accessor = va_arg(args, PBAccessor*);
				break;
			case p_submtlno:
			case p_subtexno:
				p.sub_no = va_arg(args, int);
				p.has_sub_no = true;
				break;
			case p_tooltip:
			case p_enabled:
				(void)va_arg(args, int);
				break;
			case p_classID:
				(void)va_arg(args, Class_ID);
				break;
			case p_sclassID:
				p.sclass = (SClass_ID)va_arg(args, int);
				break;
			case p_file_types:
			{
				const MCHAR* text = va_arg(args, const MCHAR*);
				p.file_types = MSTR(text ? text : "");
				break;
			}
			case p_prompt:
				p.prompt = MSTR(va_arg(args, const MCHAR*));
				break;
			case p_assetTypeID:
				p.asset_type = va_arg(args, int);
				break;
			case p_enable_ctrls:
			{
				const int n = va_arg(args, int);
				for(int i = 0; i < n; ++i)
					p.enable_ctrls.push_back((ParamID)va_arg(args, int));
				break;
			}
			default:
				// How many arguments belong to an unknown tag cannot be told, so there is no place
				// from which reading could go on.
				badDescription(int_name_, pid, "has an unknown tag", tag);
			}
		}
		params.push_back(p);
	}
	va_end(args);
	// The descriptor keeps this address, so it must already be constructed, and the description
	// must stay where it is for as long as the descriptor is used. A null cd leaves the
	// description in no list.
	if(cd)
		cd->AddParamBlockDesc(this);
}

int ParamBlockDesc2::IDtoIndex(ParamID id) const
{
	// If two parameters share an id, the first one answers and the second cannot be reached by id.
	for(size_t i = 0; i < params.size(); ++i)
		if(params[i].id == id)
			return (int)i;
	return -1;
}

const ParamDef* ParamBlockDesc2::GetParamDef(ParamID id) const
{
	const int i = IDtoIndex(id);
	return i < 0 ? nullptr : &params[i];
}


// desc must not be null, and is kept by pointer for the life of the block. The slots are still
// empty here, so resetSlot finds no references to release and just fills in the defaults.
IParamBlock2::IParamBlock2(ParamBlockDesc2* desc_, ReferenceMaker* owner_)
:	desc(desc_), owner(owner_), slots(desc_->params.size())
{
	for(size_t i = 0; i < slots.size(); ++i)
		resetSlot((int)i);
}

IParamBlock2::~IParamBlock2()
{
	// Done here and not left to a base destructor, where virtual calls would no longer reach this
	// class's NumRefs and SetReference and the slots would be gone.
	DeleteAllRefs();
}

IParamBlock2::Entry IParamBlock2::defaultEntry(const ParamDef& def) const
{
	Entry e;
	e.v = def.def;
	e.v.r = nullptr; // references start empty
	e.s = def.def_string;
	return e;
}

// References have to be released before assign overwrites the entries, which would merely drop the
// pointers. The number of the slot's first reference is the sum of the entries in earlier
// reference slots: after a material table of 3 and a float, a map parameter starts at 3, as the
// float does not count.
void IParamBlock2::resetSlot(int index)
{
	const ParamDef& def = desc->params[index];
	if(isReferenceType(def.type))
	{
		// Release this parameter's references, from the last.
		int first = 0;
		for(int i = 0; i < index; ++i)
			if(isReferenceType(desc->params[i].type))
				first += (int)slots[i].entries.size();
		for(int k = (int)slots[index].entries.size() - 1; k >= 0; --k)
			DeleteReference(first + k);
	}
	// A parameter that is not a table has one entry, addressed as tabIndex 0; a table may start
	// with none.
	slots[index].entries.assign(isTabType(def.type) ? (size_t)def.tab_size : 1u, defaultEntry(def));
}

void IParamBlock2::ResetAll()
{
	for(size_t i = 0; i < slots.size(); ++i)
		resetSlot((int)i);
	lastNotifyParamID = -1; // every parameter changed
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

int IParamBlock2::GetParameterType(ParamID id) const
{
	const ParamDef* def = desc->GetParamDef(id);
	return def ? def->type : -1;
}

// Returns null for an unknown id or an index outside the entries; type and def may be unset then,
// so callers test the pointer first. The pointer leads into the slot's vector and does not survive
// a resize.
IParamBlock2::Entry* IParamBlock2::entry(ParamID id, int tabIndex, int& type, const ParamDef*& def)
{
	const int index = desc->IDtoIndex(id);
	if(index < 0)
		return nullptr;
	def = &desc->params[index];
	type = baseType(def->type);
	std::vector<Entry>& entries = slots[index].entries;
	if(tabIndex < 0 || tabIndex >= (int)entries.size())
		return nullptr;
	return &entries[tabIndex];
}

namespace
{

// Whether a get or set of kind `want` fits a parameter of base type `type`.
bool fits(int want, int type)
{
	// Nothing is converted between kinds: an int fits a bool or time parameter, but setting an int
	// on a float parameter returns FALSE. Colours and points share p and fit each other.
	if(want == type)
		return true;
	if(want == TYPE_FLOAT)
		return isFloatType(type);
	if(want == TYPE_INT)
		return isIntType(type);
	if(want == TYPE_POINT3)
		return type == TYPE_POINT3 || type == TYPE_RGBA || type == TYPE_FRGBA;
	if(want == TYPE_STRING)
		return isStringType(type);
	if(want == TYPE_REFTARG)
		return isReferenceType(type);
	return false;
}

} // namespace

BOOL IParamBlock2::get(ParamID id, TimeValue t, int want, PB2Value& v, Interval& valid, int tabIndex)
{
	int type = 0;
	const ParamDef* def = nullptr;
	Entry* e = entry(id, tabIndex, type, def);
	if(!e || !fits(want, type))
		return FALSE;
	v = e->v;
	// The text lives in the entry, so a string handed out must not be kept across a later set or
	// resize of the parameter.
	v.s = e->s.data();
	// The accessor works on a copy: what it changes reaches the caller but not the stored entry.
	if(def->accessor)
		def->accessor->Get(v, owner, id, tabIndex, t, valid);
	return TRUE;
}

BOOL IParamBlock2::set(ParamID id, TimeValue t, int want, PB2Value v, int tabIndex)
{
	int type = 0;
	const ParamDef* def = nullptr;
	Entry* e = entry(id, tabIndex, type, def);
	if(!e || !fits(want, type))
		return FALSE;
	// Comes after the type check, so a refused set is not seen, and before the store, so whatever
	// the accessor leaves in v is what gets stored.
	if(def->accessor)
		def->accessor->Set(v, owner, id, tabIndex, t);
	if(isReferenceType(type))
	{
		// A target is set by its reference number through ReplaceReference, not written into the
		// entry directly, so that the block becomes its dependent.
		int ref = 0;
		for(int i = 0; i < (int)desc->params.size() && desc->params[i].id != id; ++i)
			if(isReferenceType(desc->params[i].type))
				ref += (int)slots[i].entries.size();
		ReplaceReference(ref + tabIndex, v.r);
	}
	else
	{
		// v replaces the entry's whole value, so two members are put right afterwards: s is
		// cleared, because the caller's pointer may not outlive this call and the text is already
		// in e->s, and r keeps what the entry held.
		const ReferenceTarget* keep = e->v.r;
		e->s = MSTR(v.s);
		e->v = v;
		e->v.s = nullptr;
		e->v.r = const_cast<ReferenceTarget*>(keep);
	}
	// Set before the message goes out, so that a dependent asking LastNotifyParamID while handling
	// it gets this id. An unchanged value is announced too.
	lastNotifyParamID = id;
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return TRUE;
}

namespace
{

// How each value type travels in a PB2Value, and the kind of parameter it fits.
int kindOf(const float*) { return TYPE_FLOAT; }
// The pointer serves to choose the overload and is not read. BOOL values take this one, being
// ints.
int kindOf(const int*) { return TYPE_INT; }
int kindOf(const Color*) { return TYPE_POINT3; }
int kindOf(const Point3*) { return TYPE_POINT3; }
int kindOf(const MCHAR* const*) { return TYPE_STRING; }
int kindOf(ReferenceTarget* const*) { return TYPE_REFTARG; }
void unpack(const PB2Value& v, float& out) { out = v.f; }
void unpack(const PB2Value& v, int& out) { out = v.i; }
void unpack(const PB2Value& v, Color& out) { out = Color(v.p); }
void unpack(const PB2Value& v, Point3& out) { out = v.p; }
void unpack(const PB2Value& v, const MCHAR*& out) { out = v.s; }
void unpack(const PB2Value& v, ReferenceTarget*& out) { out = v.r; }
void pack(PB2Value& v, float x) { v.f = x; }
void pack(PB2Value& v, int x) { v.i = x; }
void pack(PB2Value& v, const Color& x) { v.p = (Point3)x; }
void pack(PB2Value& v, const Point3& x) { v.p = x; }
void pack(PB2Value& v, const MCHAR* x) { v.s = x; }
void pack(PB2Value& v, ReferenceTarget* x) { v.r = x; }

} // namespace

template <class T>
BOOL IParamBlock2::getAs(ParamID id, TimeValue t, T& out, Interval& valid, int tabIndex)
{
	PB2Value v;
	// out is written after get has succeeded, so a failed read leaves the caller's variable as it
	// was; valueOr relies on this.
	if(!get(id, t, kindOf(&out), v, valid, tabIndex))
		return FALSE;
	unpack(v, out);
	return TRUE;
}

template <class T>
BOOL IParamBlock2::setAs(ParamID id, TimeValue t, const T& value, int tabIndex)
{
	PB2Value v;
	pack(v, value);
	return set(id, t, kindOf(&value), v, tabIndex);
}

// fallback is also the output variable. GetInt gives 0 both for an unknown id and for a stored 0;
// a caller that must tell them apart uses GetValue.
template <class T>
T IParamBlock2::valueOr(ParamID id, TimeValue t, int tabIndex, T fallback)
{
	Interval valid = FOREVER;
	getAs(id, t, fallback, valid, tabIndex);
	return fallback;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex) { return getAs(id, t, v, valid, tabIndex); }
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex) { return getAs(id, t, v, valid, tabIndex); }
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex) { return getAs(id, t, v, valid, tabIndex); }
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex) { return getAs(id, t, v, valid, tabIndex); }
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex) { return getAs(id, t, v, valid, tabIndex); }
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tabIndex) { return getAs(id, t, v, valid, tabIndex); }

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) { return setAs(id, t, v, tabIndex); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex) { return setAs(id, t, v, tabIndex); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex) { return setAs(id, t, v, tabIndex); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex) { return setAs(id, t, v, tabIndex); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex) { return setAs(id, t, v, tabIndex); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex) { return setAs(id, t, v, tabIndex); }

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) { return valueOr(id, t, tabIndex, 0); }
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) { return valueOr(id, t, tabIndex, 0.f); }
Color IParamBlock2::GetColor(ParamID id, TimeValue t, int tabIndex) { return valueOr(id, t, tabIndex, Color()); }
Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tabIndex) { return valueOr(id, t, tabIndex, Point3()); }
// The type is spelled out because nullptr would not match the deduced one.
const MCHAR* IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex) { return valueOr<const MCHAR*>(id, t, tabIndex, nullptr); }
ReferenceTarget* IParamBlock2::GetReferenceTarget(ParamID id, TimeValue t, int tabIndex) { return valueOr<ReferenceTarget*>(id, t, tabIndex, nullptr); }

Mtl* IParamBlock2::GetMtl(ParamID id, TimeValue t, int tabIndex)
{
	// Null for an empty parameter and also for a target that is not a material.
	return dynamic_cast<Mtl*>(GetReferenceTarget(id, t, tabIndex));
}

Texmap* IParamBlock2::GetTexmap(ParamID id, TimeValue t, int tabIndex)
{
	return dynamic_cast<Texmap*>(GetReferenceTarget(id, t, tabIndex));
}

int IParamBlock2::Count(ParamID id) const
{
	const int index = desc->IDtoIndex(id);
	return index < 0 ? 0 : (int)slots[index].entries.size();
}

// Shrinking goes through Delete, which releases references: from 5 entries to 2 it is Delete(id,
// 2, 3). An unknown id, a parameter that is not a table or a negative count changes nothing and
// returns the present count.
int IParamBlock2::SetCount(ParamID id, int n)
{
	const int index = desc->IDtoIndex(id);
	if(index < 0 || !isTabType(desc->params[index].type) || n < 0)
		return Count(id);
	const int count = Count(id);
	if(n < count)
		return Delete(id, n, count - n);
	slots[index].entries.resize((size_t)n, defaultEntry(desc->params[index]));
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return n;
}

int IParamBlock2::Delete(ParamID id, int start, int num)
{
	const int index = desc->IDtoIndex(id);
	if(index < 0 || !isTabType(desc->params[index].type))
		return Count(id);
	std::vector<Entry>& entries = slots[index].entries;
	if(start < 0 || start >= (int)entries.size() || num <= 0)
		return (int)entries.size();
	// Cuts the range at the table's end: with 5 entries, start 3 and num 10, 2 are removed and 3
	// remain.
	num = std::min(num, (int)entries.size() - start);
	if(isReferenceType(desc->params[index].type))
	{
		// The references are released while the entries are still in place, since erasing them
		// first would make these numbers point at other entries.
		int first = 0;
		for(int i = 0; i < index; ++i)
			if(isReferenceType(desc->params[i].type))
				first += (int)slots[i].entries.size();
		for(int k = num - 1; k >= 0; --k)
			DeleteReference(first + start + k);
	}
	entries.erase(entries.begin() + start, entries.begin() + start + num);
	NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
	return (int)entries.size();
}

// Walks the reference parameters, taking each one's count off i until i falls inside one. With
// tables of 3 and 2, reference 4 skips the first (4 - 3 = 1) and is entry 1 of the second;
// reference 5 belongs to none.
bool IParamBlock2::refSlot(int i, int& index, int& tabIndex) const
{
	if(i < 0)
		return false;
	for(size_t p = 0; p < desc->params.size(); ++p)
	{
		if(!isReferenceType(desc->params[p].type))
			continue;
		const int n = (int)slots[p].entries.size();
		if(i < n)
		{
			index = (int)p;
			tabIndex = i;
			return true;
		}
		i -= n;
	}
	return false;
}

// Empty entries count as well, so setting or clearing a target does not renumber the others.
int IParamBlock2::NumRefs()
{
	int n = 0;
	for(size_t p = 0; p < desc->params.size(); ++p)
		if(isReferenceType(desc->params[p].type))
			n += (int)slots[p].entries.size();
	return n;
}

RefTargetHandle IParamBlock2::GetReference(int i)
{
	int index = 0, tab = 0;
	return refSlot(i, index, tab) ? slots[index].entries[tab].v.r : nullptr;
}

// Stores the bare pointer: no accessor is called, no message sent and no dependency made.
void IParamBlock2::SetReference(int i, RefTargetHandle target)
{
	int index = 0, tab = 0;
	if(refSlot(i, index, tab))
		slots[index].entries[tab].v.r = target;
}

bool IParamBlock2::SaveReference(int i)
{
	int index = 0, tab = 0;
	return refSlot(i, index, tab) && !(desc->params[index].flags & P_TRANSIENT);
}

void IParamBlock2::LoadFinished()
{
	// Returning a transient table to its initial size can renumber the references after it, so the
	// numbers in the file hold just until this loop.
	for(size_t p = 0; p < desc->params.size(); ++p)
		if(desc->params[p].flags & P_TRANSIENT)
			resetSlot((int)p);
	if(!(desc->flags & P_CALLSETS_ON_LOAD))
		return;
	for(size_t p = 0; p < desc->params.size(); ++p)
	{
		const ParamDef& def = desc->params[p];
		if(!def.accessor || isTabType(def.type) || slots[p].entries.empty())
			continue;
		PB2Value v = slots[p].entries[0].v;
		v.s = slots[p].entries[0].s.data();
		// The value a read gives, as the host passes it: a parameter that is a view of another
		// (transient, its accessor answering the other's value) must not write its default back.
		Interval valid = FOREVER;
		def.accessor->Get(v, owner, def.id, 0, 0, valid);
		// What Set changes in v is dropped here; an accessor acts on loading through its side
		// effects, not through the stored value.
		def.accessor->Set(v, owner, def.id, 0, 0);
	}
}

RefResult IParamBlock2::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL)
{
	return REF_SUCCEED;
}

RefTargetHandle IParamBlock2::Clone(RemapDir& remap)
{
	// The entries are copied first, to give the copy the same table sizes and thus the same
	// reference numbers as the original.
	IParamBlock2* copy = new IParamBlock2(desc, nullptr);
	for(size_t p = 0; p < slots.size(); ++p)
		copy->slots[p].entries = slots[p].entries;
	// The copy's references start empty and are then set to the clones, so that it is their
	// dependent; the owner's clone sets the copy's owner.
	std::vector<RefTargetHandle> targets;
	for(int i = 0; i < NumRefs(); ++i)
	{
		targets.push_back(GetReference(i));
		// SetReference and not DeleteReference: the copied pointer was never registered as a
		// reference of the copy, so there is nothing to release.
		copy->SetReference(i, nullptr);
	}
	BaseClone(this, copy, remap);
	for(int i = 0; i < (int)targets.size(); ++i)
		copy->ReplaceReference(i, remap.CloneRef(targets[i]));
	return copy;
}

IOResult IParamBlock2::Save(ISave* isave)
{
	ULONG written = 0;
	isave->BeginChunk(CHUNK_BLOCK_HEADER);
	// Load closes this chunk without reading it; parameters are matched by id and type, not by
	// version.
	const int32_t header[2] = { desc->ID, desc->version };
	isave->Write(header, sizeof(header), &written);
	isave->EndChunk();
	for(size_t p = 0; p < desc->params.size(); ++p)
	{
		const ParamDef& def = desc->params[p];
		// A transient reference table keeps its count, so that the references after it keep
		// their numbers; its entries load empty.
		if((def.flags & P_TRANSIENT) && !isReferenceType(def.type))
			continue;
		isave->BeginChunk(CHUNK_PARAM);
		const int32_t head[3] = { def.id, def.type, (int32_t)slots[p].entries.size() };
		isave->Write(head, sizeof(head), &written);
		for(const Entry& e : slots[p].entries)
		{
			// An entry is an int, five floats, a text length and the text without a terminator:
			// "abc" makes 4 + 20 + 4 + 3 = 31 bytes. Load reads the fifth float and ignores it.
			// Target pointers are not written.
			const float values[5] = { e.v.f, e.v.p.x, e.v.p.y, e.v.p.z, 0.f };
			isave->Write(&e.v.i, sizeof(e.v.i), &written);
			isave->Write(values, sizeof(values), &written);
			const uint32_t length = (uint32_t)e.s.Length();
			isave->Write(&length, sizeof(length), &written);
			isave->Write(e.s.data(), length, &written);
		}
		isave->EndChunk();
	}
	return IO_OK;
}

IOResult IParamBlock2::Load(ILoad* iload)
{
	ULONG read = 0;
	while(iload->OpenChunk() == IO_OK)
	{
		if(iload->CurChunkID() == CHUNK_PARAM)
		{
			int32_t head[3];
			if(iload->Read(head, sizeof(head), &read) != IO_OK || head[2] < 0)
				return IO_ERROR;
			const int index = desc->IDtoIndex((ParamID)head[0]);
			// A parameter this version does not have, or of another type, keeps its default.
			if(index >= 0 && desc->params[index].type == head[1])
			{
				// The count in the file replaces the default one, so that reference numbers match
				// those at saving. The type compared above includes the table bit, so a parameter
				// that has become a table keeps its default.
				std::vector<Entry>& entries = slots[index].entries;
				entries.assign((size_t)head[2], defaultEntry(desc->params[index]));
				for(Entry& e : entries)
				{
					float values[5];
					uint32_t length = 0;
					// The length is held against the chunk's before a string of that size is
					// allocated.
					if(iload->Read(&e.v.i, sizeof(e.v.i), &read) != IO_OK || iload->Read(values, sizeof(values), &read) != IO_OK ||
						iload->Read(&length, sizeof(length), &read) != IO_OK || length > iload->CurChunkLength())
						return IO_ERROR;
					std::string text(length, '\0');
					if(length && iload->Read(text.data(), length, &read) != IO_OK)
						return IO_ERROR;
					e.v.f = values[0];
					e.v.p = Point3(values[1], values[2], values[3]);
					e.s = MSTR(text);
					e.v.r = nullptr;
				}
			}
		}
		iload->CloseChunk();
	}
	return IO_OK;
}

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner)
{
	return desc ? new IParamBlock2(desc, owner) : nullptr;
}


ClassDesc::~ClassDesc() {}

BaseInterface* ClassDesc::GetInterface(Interface_ID id)
{
	// If two registered interfaces share an id, the one added first is found.
	for(BaseInterface* i : interfaces)
		if(i->GetID() == id)
			return i;
	return nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id)
{
	for(ParamBlockDesc2* d : pbDescs)
		if(d->ID == id)
			return d;
	return nullptr;
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner)
{
	// Descriptions without P_AUTO_CONSTRUCT have no reference number (ref_no stays -1) and are
	// left to the owner. The owner must accept a reference at each ref_no used here.
	for(ParamBlockDesc2* d : pbDescs)
		if(d->flags & P_AUTO_CONSTRUCT)
			owner->ReplaceReference(d->ref_no, CreateParameterBlock2(d, owner));
}

} // namespace MaxSDK
