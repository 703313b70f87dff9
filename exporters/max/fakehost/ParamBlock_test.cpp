// The stand-in host's object model: parameter blocks of every shape the plug-in declares, saved
// and loaded through the scene file and cloned; references, dependents and messages; the core
// services a plug-in calls.

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/fakehost/SceneFile.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace MaxSDK;

namespace
{

// Declared ahead because the TestObject constructor and the two block descriptions use the
// descriptors before or apart from the point where their classes are complete.
class TestDesc;
TestDesc& testDesc();
class MapDesc;
MapDesc& mapDesc();

// A texture map with a name (its saved data) and no references.
class TestMap : public Texmap
{
public:
	Class_ID ClassID() override { return Class_ID(0x7E570001, 2); }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	// The clone's name gets the suffix " copy", so describe() can tell a cloned map from its
	// source: "shared" becomes "shared copy".
	RefTargetHandle Clone(RemapDir& remap) override
	{
		TestMap* m = new TestMap();
		m->SetName(GetName() + " copy");
		BaseClone(this, m, remap);
		return m;
	}
	// The name goes into chunk 1, and Load must look for that same id. Every BeginChunk needs its
	// EndChunk, as every chunk opened in Load is closed before the next is asked for.
	IOResult Save(ISave* isave) override
	{
		isave->BeginChunk(1);
		isave->WriteWString(GetName());
		isave->EndChunk();
		return IO_OK;
	}
	IOResult Load(ILoad* iload) override
	{
		while(iload->OpenChunk() == IO_OK)
		{
			MSTR name;
			if(iload->CurChunkID() == 1)
				iload->ReadWStringChunk(name);
			SetName(name);
			iload->CloseChunk();
		}
		return IO_OK;
	}
	// Maps alive across the whole test program. SetUp does not set it back, so a map leaked by one
	// test also fails the zero checks of tests that run after it.
	static int alive;
	TestMap() { ++alive; }
	~TestMap() override { --alive; }
};
int TestMap::alive = 0;

class MapDesc : public ClassDesc2
{
public:
	int IsPublic() override { return 1; }
	// The pointer is converted to ReferenceTarget* before it becomes void*. A void* keeps no type,
	// so the receiver must cast back to the very type that went in; under multiple inheritance
	// another base could have another address.
	void* Create(BOOL) override { return static_cast<ReferenceTarget*>(new TestMap()); }
	const MCHAR* ClassName() override { return "Test Map"; }
	SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
	// Must equal TestMap::ClassID(): the scene loader finds the class to create by superclass and
	// class id.
	Class_ID ClassID() override { return Class_ID(0x7E570001, 2); }
	const MCHAR* Category() override { return TEXMAP_CAT_3D; }
};

// An object with two automatic blocks as references 0 and 1; it records the messages it gets.
class TestObject : public ReferenceTarget
{
public:
	// With loading true both blocks stay null, to be filled by whoever is building the object, as
	// Clone does. With false the object starts with its automatic blocks.
	explicit TestObject(bool loading);
	// The references are dropped here and not left to a base destructor. Virtual calls reach this
	// class's NumRefs, GetReference and SetReference only until this destructor ends.
	~TestObject() override { DeleteAllRefs(); }

	Class_ID ClassID() override { return Class_ID(0x7E570001, 1); }
	SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
	int NumRefs() override { return 2; }
	RefTargetHandle GetReference(int i) override { return blocks[i]; }
	// Only stores the pointer; callers go through ReplaceReference, which also keeps the
	// dependents up to date. The cast is unchecked, so nothing but a parameter block may be put in
	// either slot.
	void SetReference(int i, RefTargetHandle t) override { blocks[i] = static_cast<IParamBlock2*>(t); }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL) override
	{
		messages.push_back({ target, message });
		return REF_SUCCEED;
	}
	// The copy is built as if loading, so it makes no default blocks that the cloned ones would
	// have to replace. Both blocks go through the same remap, which is what keeps a map used by
	// two parameters a single map in the copy.
	RefTargetHandle Clone(RemapDir& remap) override
	{
		TestObject* copy = new TestObject(true);
		for(int i = 0; i < 2; ++i)
			copy->ReplaceReference(i, remap.CloneRef(blocks[i]));
		BaseClone(this, copy, remap);
		return copy;
	}

	IParamBlock2* blocks[2] = { nullptr, nullptr };
	// In order of arrival. The targets are plain pointers that may outlive their objects, so
	// compare them but do not follow them.
	std::vector<std::pair<RefTargetHandle, RefMessage>> messages;
};

class TestDesc : public ClassDesc2
{
public:
	int IsPublic() override { return 1; }
	void* Create(BOOL loading) override { return static_cast<ReferenceTarget*>(new TestObject(loading)); }
	const MCHAR* ClassName() override { return "Test Object"; }
	SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
	Class_ID ClassID() override { return Class_ID(0x7E570001, 1); }
	const MCHAR* Category() override { return "Test"; }
};

TestDesc& testDesc()
{
	// Built on the first call. The block descriptions below are globals that call testDesc() while
	// they are being initialised, and this way they get a finished descriptor whatever the order.
	static TestDesc d;
	return d;
}

MapDesc& mapDesc()
{
	static MapDesc d;
	return d;
}

TestObject::TestObject(bool loading)
{
	// Fills blocks[0] from main_block and blocks[1] from multi_block, by the reference numbers
	// those descriptions give. The body stands here because it needs TestDesc complete.
	if(!loading)
		testDesc().MakeAutoParamBlocks(this);
}

// Doubles the float on the way out, clamps it to 10 on the way in; records the owner.
class ScaleAccessor : public PBAccessor
{
public:
	// Changes only the value handed out; the block keeps the undoubled one. A stored 3 reads as 6
	// each time, not 6 and then 12.
	void Get(PB2Value& v, ReferenceMaker* owner, ParamID, int, TimeValue, Interval& valid) override
	{
		v.f *= 2.f;
		// Intersects with the caller's interval and does not overwrite it, so a narrower validity
		// found earlier survives. FOREVER becomes 0 to 100.
		valid &= Interval(0, 100);
		lastOwner = owner;
	}
	// Runs before the value is stored, so 25 is stored as 10 and then reads as 20. There is no
	// lower limit.
	void Set(PB2Value& v, ReferenceMaker* owner, ParamID, int, TimeValue) override
	{
		v.f = std::min(v.f, 10.f);
		lastOwner = owner;
	}
	ReferenceMaker* lastOwner = nullptr;
};
// One accessor serves the parameter in every object, so lastOwner names the owner from the latest
// get or set, whichever object that was.
ScaleAccessor scale_accessor;

// The ids run from 0 to 19 in the order main_block declares them. The enum is unscoped so that an
// id can pass as a plain integer through the variadic description.
enum Params : ParamID
{
	pb_float, pb_int, pb_bool, pb_color, pb_point, pb_world, pb_string, pb_file, pb_map, pb_mtl, pb_int_tab, pb_float_tab,
	pb_string_tab, pb_map_tab, pb_scaled, pb_transient_float, pb_transient_string, pb_transient_map, pb_combo, pb_frgba
};

// One rollout.
ParamBlockDesc2 main_block(0, "main", 101, &testDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI, 0,
	1001, 102, 0, 0, nullptr,
	pb_float, "float", TYPE_FLOAT, P_ANIMATABLE, 201, p_default, 0.5f, p_range, 0.0f, 1.0f,
		p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, 3001, 3002, 0.01f, p_end,
	pb_int, "int", TYPE_INT, 0, 202, p_default, 2, p_ui, TYPE_RADIO, 3, 3003, 3004, 3005, p_end,
	pb_bool, "bool", TYPE_BOOL, 0, 203, p_default, TRUE, p_ui, TYPE_SINGLECHEKBOX, 3006, p_end,
	pb_color, "color", TYPE_RGBA, P_ANIMATABLE, 204, p_default, Color(0.25f, 0.5f, 0.75f), p_ui, TYPE_COLORSWATCH, 3007, p_end,
	pb_point, "point", TYPE_POINT3, 0, 205, p_default, Point3(1.f, 2.f, 3.f), p_end,
	pb_world, "world", TYPE_WORLD, 0, 206, p_default, 2.5f, p_ms_default, 1.0f, p_end,
	pb_string, "string", TYPE_STRING, 0, 207, p_default, "text", p_ui, TYPE_EDITBOX, 3008, p_end,
	pb_file, "file", TYPE_FILENAME, 0, 208, p_ui, TYPE_FILEOPENBUTTON, 3009, p_end,
	pb_map, "map", TYPE_TEXMAP, 0, 209, p_subtexno, 0, p_ui, TYPE_TEXMAPBUTTON, 3010, p_end,
	pb_mtl, "mtl", TYPE_MTL, 0, 210, p_submtlno, 1, p_ui, TYPE_MTLBUTTON, 3011, p_end,
	pb_int_tab, "int_tab", TYPE_INT_TAB, 3, 0, 211, p_default, 7, p_ui, TYPE_INTLISTBOX, 3012, 2, 401, 402, p_end,
	pb_float_tab, "float_tab", TYPE_FLOAT_TAB, 0, P_VARIABLE_SIZE, 212, p_end,
	pb_string_tab, "string_tab", TYPE_STRING_TAB, 1, 0, 213, p_default, "s", p_end,
	pb_map_tab, "map_tab", TYPE_TEXMAP_TAB, 2, P_VARIABLE_SIZE, 214, p_end,
	pb_scaled, "scaled", TYPE_FLOAT, 0, 215, p_default, 1.0f, p_accessor, &scale_accessor, p_end,
	pb_transient_float, "transient_float", TYPE_FLOAT, P_TRANSIENT, 216, p_default, 4.0f, p_end,
	pb_transient_string, "transient_string", TYPE_STRING, P_TRANSIENT, 217, p_default, "none", p_end,
	pb_transient_map, "transient_map", TYPE_TEXMAP_TAB, 1, P_TRANSIENT, 218, p_end,
	pb_combo, "combo", TYPE_INT, 0, 219, p_default, 1, p_ui, TYPE_INT_COMBOBOX, 3013, 3, 501, 502, 503, p_tooltip, 601, p_end,
	pb_frgba, "frgba", TYPE_FRGBA, 0, 220, p_default, AColor(0.1f, 0.2f, 0.3f, 0.4f), p_end,
	p_end);

// Two rollouts, a version, a parameter on each map.
ParamBlockDesc2 multi_block(1, "multi", 103, &testDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP | P_VERSION, 3, 1,
	2,
	0, 1002, 104, 0, 0, nullptr,
	1, 1003, 105, 0, 1, nullptr,
	0, "first", TYPE_PCNT_FRAC, 0, 301, p_default, 0.25f, p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, 3101, 3102, SPIN_AUTOSCALE, p_end,
	1, "second", TYPE_ANGLE, 0, 302, p_default, 1.5f, p_ui, 1, TYPE_SPINNER, EDITTYPE_FLOAT, 3103, 3104, 0.1f, p_end,
	p_end);

// Every value of a block, as a text, for comparing blocks.
std::string describe(IParamBlock2* b)
{
	// One line per parameter in declaration order. Values are read through the block's getters, so
	// accessors take part: the default 1 of "scaled" is printed as 2.
	std::string out;
	for(const ParamDef& d : b->GetDesc()->params)
	{
		out += d.int_name.str() + ":";
		// A single parameter counts as one value. An empty table prints just its name, as in
		// "float_tab:".
		for(int i = 0; i < b->Count(d.id); ++i)
		{
			// The table flag is removed, so a table and a single value of the same type share a
			// branch.
			const int type = baseType(d.type);
			char buf[128];
			if(type == TYPE_INT || type == TYPE_BOOL)
				std::snprintf(buf, sizeof(buf), " %d", b->GetInt(d.id, 0, i));
			else if(type == TYPE_RGBA || type == TYPE_FRGBA || type == TYPE_POINT3)
			{
				// Colours with alpha are read as three components too, so alpha does not appear in
				// the text and two blocks differing only there compare equal.
				const Point3 p = b->GetPoint3(d.id, 0, i);
				std::snprintf(buf, sizeof(buf), " (%g %g %g)", p.x, p.y, p.z);
			}
			else if(type == TYPE_STRING || type == TYPE_FILENAME)
				std::snprintf(buf, sizeof(buf), " '%s'", b->GetStr(d.id, 0, i));
			else if(isReferenceType(type))
			{
				Texmap* m = b->GetTexmap(d.id, 0, i);
				// The temporary string lives until the end of the full expression, so its c_str()
				// is still valid while snprintf runs. Angle brackets mark a map's name, which
				// keeps a map called "none" apart from an empty slot.
				std::snprintf(buf, sizeof(buf), " %s", m ? ("<" + m->GetName().str() + ">").c_str() : "none");
			}
			else
				std::snprintf(buf, sizeof(buf), " %g", b->GetFloat(d.id, 0, i));
			out += buf;
		}
		out += "\n";
	}
	return out;
}

class HostObjects : public testing::Test
{
protected:
	void SetUp() override
	{
		// The host state is shared by the tests, and some change it: one erases a registered
		// class, another makes the tab manager refuse. Resetting and then registering gives each
		// test the same start. The order of registration shows in the material browser list.
		state().reset();
		registerClass(&testDesc());
		registerClass(&mapDesc());
	}

	// The new map has no dependents yet. Once set into a block it lives as long as something
	// references it; until then the caller must see to its deletion.
	TestMap* map(const char* name)
	{
		TestMap* m = new TestMap();
		m->SetName(name);
		return m;
	}

	// An object with every value changed from its default, two maps shared between parameters.
	TestObject* filledObject()
	{
		TestObject* o = new TestObject(false);
		IParamBlock2* b = o->blocks[0];
		EXPECT_TRUE(b->SetValue(pb_float, 0, 0.75f));
		EXPECT_TRUE(b->SetValue(pb_int, 0, 1));
		EXPECT_TRUE(b->SetValue(pb_bool, 0, FALSE));
		EXPECT_TRUE(b->SetValue(pb_color, 0, Color(1.f, 0.f, 0.5f)));
		EXPECT_TRUE(b->SetValue(pb_point, 0, Point3(-1.f, 0.f, 9.f)));
		EXPECT_TRUE(b->SetValue(pb_world, 0, 12.5f));
		// The bytes C3 A9 are one UTF-8 character, so the round trip covers text beyond ASCII. The
		// second escape ends at the "l", which is not a hex digit.
		EXPECT_TRUE(b->SetValue(pb_string, 0, "h\xC3\xA9llo"));
		EXPECT_TRUE(b->SetValue(pb_file, 0, "/maps/a b.png"));
		TestMap* shared = map("shared");
		EXPECT_TRUE(b->SetValue(pb_map, 0, static_cast<ReferenceTarget*>(shared)));
		// The last argument is the index in the table: 7 7 7 becomes 7 7 9.
		EXPECT_TRUE(b->SetValue(pb_int_tab, 0, 9, 2));
		// The table starts empty, so it must grow before index 1 exists. Element 0 is left at 0,
		// giving "0 -3".
		EXPECT_EQ(b->SetCount(pb_float_tab, 2), 2);
		EXPECT_TRUE(b->SetValue(pb_float_tab, 0, -3.f, 1));
		EXPECT_TRUE(b->SetValue(pb_string_tab, 0, "", 0));
		// Index 1 is filled before index 0, so the result cannot depend on the slots being set in
		// order. Index 0 takes the map already held by pb_map.
		EXPECT_TRUE(b->SetValue(pb_map_tab, 0, static_cast<ReferenceTarget*>(map("second")), 1));
		EXPECT_TRUE(b->SetValue(pb_map_tab, 0, static_cast<ReferenceTarget*>(shared), 0));
		EXPECT_TRUE(b->SetValue(pb_scaled, 0, 3.f));
		EXPECT_TRUE(b->SetValue(pb_transient_float, 0, 8.f));
		EXPECT_TRUE(b->SetValue(pb_transient_string, 0, "set"));
		EXPECT_TRUE(b->SetValue(pb_transient_map, 0, static_cast<ReferenceTarget*>(map("transient"))));
		EXPECT_TRUE(b->SetValue(pb_combo, 0, 2));
		EXPECT_TRUE(b->SetValue(pb_frgba, 0, Point3(0.5f, 0.6f, 0.7f)));
		// The second block gets a changed value as well, 1.5 to 0.5, to show that both blocks are
		// saved.
		EXPECT_TRUE(o->blocks[1]->SetValue(1, 0, 0.5f));
		return o;
	}

	TestUtils::TempDir tmp;
};

} // namespace

// The variadic descriptions read as written: header, rollouts, every item of every parameter.
TEST_F(HostObjects, DescriptionsReadEveryItem)
{
	EXPECT_EQ(testDesc().NumParamBlockDescs(), 2);
	EXPECT_EQ(testDesc().GetParamBlockDescByID(1), &multi_block);
	EXPECT_EQ(main_block.ref_no, 0);
	ASSERT_EQ(main_block.rollouts.size(), 1u);
	EXPECT_EQ(main_block.rollouts[0].dialog_id, 1001);
	EXPECT_EQ(main_block.Count(), 20);
	const ParamDef* f = main_block.GetParamDef(pb_float);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->def.f, 0.5f);
	EXPECT_TRUE(f->has_range);
	EXPECT_EQ(f->range_high.f, 1.f);
	// The spinner's trailing scale is kept apart in ui_scale, so only the edit type and the two
	// control ids remain here.
	EXPECT_EQ(f->ui_args, (std::vector<int>{ EDITTYPE_FLOAT, 3001, 3002 }));
	EXPECT_FLOAT_EQ((float)f->ui_scale, 0.01f);
	// The count 3 written before the ids is used up in reading the list and is not stored. The
	// list box and the combo box below keep their control id first and lose their count in the
	// same way.
	EXPECT_EQ(main_block.GetParamDef(pb_int)->ui_args, (std::vector<int>{ 3003, 3004, 3005 }));
	EXPECT_EQ(main_block.GetParamDef(pb_color)->def.p, Point3(0.25f, 0.5f, 0.75f));
	EXPECT_EQ(main_block.GetParamDef(pb_world)->def.f, 2.5f); // not the script default after it
	EXPECT_EQ(main_block.GetParamDef(pb_string)->def_string, MSTR("text"));
	EXPECT_EQ(main_block.GetParamDef(pb_mtl)->sub_no, 1);
	// A table type is followed by its size before the flags, unlike a single parameter. Reading
	// the 3 as flags would shift every item after it.
	EXPECT_EQ(main_block.GetParamDef(pb_int_tab)->tab_size, 3);
	EXPECT_EQ(main_block.GetParamDef(pb_int_tab)->ui_args, (std::vector<int>{ 3012, 401, 402 }));
	EXPECT_EQ(main_block.GetParamDef(pb_scaled)->accessor, &scale_accessor);
	EXPECT_EQ(main_block.GetParamDef(pb_combo)->ui_args, (std::vector<int>{ 3013, 501, 502, 503 }));
	// The alpha of an AColor default is kept in def.f, beside the colour.
	EXPECT_EQ(main_block.GetParamDef(pb_frgba)->def.f, 0.4f);

	// P_VERSION puts the version 3 ahead of the reference number 1 in the header. P_MULTIMAP then
	// adds a rollout count, a map id at the head of each rollout, and a map id after each p_ui.
	EXPECT_EQ(multi_block.version, 3);
	EXPECT_EQ(multi_block.ref_no, 1);
	ASSERT_EQ(multi_block.rollouts.size(), 2u);
	EXPECT_EQ(multi_block.rollouts[1].map_id, 1);
	EXPECT_EQ(multi_block.rollouts[1].rollup_flags, 1);
	EXPECT_EQ(multi_block.GetParamDef(1)->ui_map, 1);
	EXPECT_EQ(multi_block.GetParamDef(1)->ui_args, (std::vector<int>{ EDITTYPE_FLOAT, 3103, 3104 }));

	// A new object's blocks hold the defaults, tables at their sizes, references empty.
	TestObject* o = new TestObject(false);
	EXPECT_EQ(describe(o->blocks[0]), "float: 0.5\nint: 2\nbool: 1\ncolor: (0.25 0.5 0.75)\npoint: (1 2 3)\nworld: 2.5\nstring: 'text'\n"
		"file: ''\nmap: none\nmtl: none\nint_tab: 7 7 7\nfloat_tab:\nstring_tab: 's'\nmap_tab: none none\nscaled: 2\ntransient_float: 4\n"
		"transient_string: 'none'\ntransient_map: none\ncombo: 1\nfrgba: (0.1 0.2 0.3)\n");
	EXPECT_EQ(o->blocks[0]->GetOwner(), o);
	EXPECT_EQ(o->blocks[1]->GetFloat(0), 0.25f);
	o->DeleteThis();
}

// A saved scene loads with every value, shared maps shared, transient values at their
// defaults; a clone holds the same values with its own copies of the maps.
TEST_F(HostObjects, BlocksSaveReloadAndCloneUnchanged)
{
	TestObject* o = filledObject();
	const std::string saved = describe(o->blocks[0]);
	// The text after loading must again say "scaled: 6", so the file has to hold the stored 3. A
	// value saved as read, 6, would come back as 12.
	EXPECT_EQ(saved, "float: 0.75\nint: 1\nbool: 0\ncolor: (1 0 0.5)\npoint: (-1 0 9)\nworld: 12.5\nstring: 'h\xC3\xA9llo'\n"
		"file: '/maps/a b.png'\nmap: <shared>\nmtl: none\nint_tab: 7 7 9\nfloat_tab: 0 -3\nstring_tab: ''\nmap_tab: <shared> <second>\n"
		"scaled: 6\ntransient_float: 8\ntransient_string: 'set'\ntransient_map: <transient>\ncombo: 2\nfrgba: (0.5 0.6 0.7)\n");

	const std::string path = tmp.file("scene.vmx");
	std::string error;
	ASSERT_TRUE(saveSceneFile(path, { o }, error)) << error;
	std::vector<ReferenceTarget*> roots;
	ASSERT_TRUE(loadSceneFile(path, roots, error)) << error;
	ASSERT_EQ(roots.size(), 1u);
	TestObject* loaded = dynamic_cast<TestObject*>(roots[0]);
	ASSERT_NE(loaded, nullptr);
	std::string expected = saved;
	// Only the transient parameters may differ after loading. If one of the texts were missing,
	// find would give npos and replace would throw, so a stale entry cannot pass unnoticed.
	for(const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{ { "transient_float: 8", "transient_float: 4" },
			{ "transient_string: 'set'", "transient_string: 'none'" }, { "transient_map: <transient>", "transient_map: none" } })
		expected.replace(expected.find(from), from.size(), to);
	EXPECT_EQ(describe(loaded->blocks[0]), expected);
	EXPECT_EQ(loaded->blocks[1]->GetFloat(1), 0.5f);
	EXPECT_EQ(loaded->blocks[0]->GetOwner(), loaded);
	// Compares pointers, since describe() shows names and two separate maps called "shared" would
	// look the same.
	EXPECT_EQ(loaded->blocks[0]->GetTexmap(pb_map), loaded->blocks[0]->GetTexmap(pb_map_tab, 0, 0));

	RemapDir remap;
	TestObject* copy = dynamic_cast<TestObject*>(remap.CloneRef(o));
	ASSERT_NE(copy, nullptr);
	// TestObject::Clone does not set an owner on the cloned blocks, so it is set here before
	// describe() reads them and the accessor is handed the owner.
	copy->blocks[0]->SetOwner(copy);
	std::string cloned = saved;
	// Each step changes the first match and inserts " copy" before the closing bracket. "<shared>"
	// is listed twice: after the first pass pb_map reads "<shared copy>", which no longer matches,
	// so the second pass reaches the table entry. The transient map is expected too, since cloning
	// keeps what saving drops.
	for(const char* name : { "<shared>", "<shared>", "<second>", "<transient>" })
		cloned.replace(cloned.find(name), std::strlen(name), std::string(name).insert(std::strlen(name) - 1, " copy"));
	EXPECT_EQ(describe(copy->blocks[0]), cloned);
	EXPECT_NE(copy->blocks[0]->GetTexmap(pb_map), o->blocks[0]->GetTexmap(pb_map));
	EXPECT_EQ(copy->blocks[0]->GetTexmap(pb_map), copy->blocks[0]->GetTexmap(pb_map_tab, 0, 0));

	// Deleting the three objects frees every map: each was held by references only.
	o->DeleteThis();
	loaded->DeleteThis();
	copy->DeleteThis();
	EXPECT_EQ(TestMap::alive, 0);
}

// A damaged or foreign file loads nothing and says which object is wrong.
TEST_F(HostObjects, DamagedScenesLoadNothing)
{
	TestObject* o = filledObject();
	const std::string path = tmp.file("scene.vmx");
	std::string error;
	ASSERT_TRUE(saveSceneFile(path, { o }, error)) << error;
	// Deleted before any loading, so that the final count of live maps covers only what the failed
	// loads made.
	o->DeleteThis();
	std::ifstream in(path, std::ios::binary);
	const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// Makes sure the cuts below, 7 bytes off the end and 4 off the start, stay within the data.
	ASSERT_GT(bytes.size(), 40u);

	std::vector<ReferenceTarget*> roots;
	// The stream is a temporary, so it is flushed and closed at the end of the statement, before
	// the loader opens the file.
	const auto write = [&](const std::string& b) { std::ofstream(path, std::ios::binary | std::ios::trunc) << b; };
	write(bytes.substr(0, bytes.size() - 7));
	EXPECT_FALSE(loadSceneFile(path, roots, error));
	EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
	write("XXXX" + bytes.substr(4));
	EXPECT_FALSE(loadSceneFile(path, roots, error));
	EXPECT_EQ(error, "'" + path + "' is not a scene file");

	// Without the map's class the scene cannot be made.
	write(bytes);
	// SetUp has registered the class, so find succeeds; erasing at end() would be undefined.
	state().classes.erase(std::find(state().classes.begin(), state().classes.end(), &mapDesc()));
	EXPECT_FALSE(loadSceneFile(path, roots, error));
	EXPECT_NE(error.find("unknown class 0xC10 (0x7E570001, 0x00000002)"), std::string::npos) << error;
	// Checked once for all three failures: no root was added, and maps made before an error was
	// met were freed again.
	EXPECT_TRUE(roots.empty());
	EXPECT_EQ(TestMap::alive, 0);
}

// Accessors see gets and sets with the owner; wrong ids, types and indexes are refused.
TEST_F(HostObjects, AccessorsAndRefusedValues)
{
	TestObject* o = new TestObject(false);
	IParamBlock2* b = o->blocks[0];
	EXPECT_TRUE(b->SetValue(pb_scaled, 0, 25.f));
	EXPECT_EQ(scale_accessor.lastOwner, o);
	// Starts at the widest interval, so what comes back is the accessor's own range.
	Interval valid = FOREVER;
	float v = 0.f;
	EXPECT_TRUE(b->GetValue(pb_scaled, 0, v, valid));
	EXPECT_EQ(v, 20.f); // clamped to 10 when set, doubled when read
	EXPECT_EQ(valid, Interval(0, 100));

	EXPECT_FALSE(b->SetValue(99, 0, 1.f));
	EXPECT_FALSE(b->SetValue(pb_string, 0, 1.f));
	// The table has 3 elements, so index 3 is the first one past the end.
	EXPECT_FALSE(b->SetValue(pb_int_tab, 0, 1, 3));
	EXPECT_FALSE(b->SetValue(pb_int_tab, 0, 1, -1));
	int i = 5;
	EXPECT_FALSE(b->GetValue(pb_color, 0, i, valid));
	// A refused get leaves the caller's variable as it was.
	EXPECT_EQ(i, 5);
	EXPECT_EQ(b->SetCount(pb_int, 4), 1); // not a table
	o->DeleteThis();
}

// Changes reach the owner as messages; a replaced or deleted target leaves no reference behind.
TEST_F(HostObjects, ReferencesDependentsAndMessages)
{
	TestObject* o = new TestObject(false);
	IParamBlock2* b = o->blocks[0];
	TestMap* first = map("first");
	// The handle outlives the map: looking it up later shows whether the map is gone without
	// touching a dangling pointer.
	const AnimHandle handle = first->GetHandle();
	EXPECT_EQ(Animatable::GetAnimByHandle(handle), first);
	b->SetValue(pb_map, 0, static_cast<ReferenceTarget*>(first));
	ASSERT_EQ(first->Dependents().size(), 1u);
	EXPECT_EQ(first->Dependents()[0], b);
	// Building the object and setting the map may already have sent messages; clearing leaves just
	// the one from the next change.
	o->messages.clear();
	b->SetValue(pb_float, 0, 0.1f);
	ASSERT_EQ(o->messages.size(), 1u);
	// The owner is told which of its direct references changed, so the target is the block.
	EXPECT_EQ(o->messages[0], std::make_pair(static_cast<RefTargetHandle>(b), REFMSG_CHANGE));

	// Replacing the only reference deletes the old map.
	b->SetValue(pb_map, 0, static_cast<ReferenceTarget*>(map("second")));
	EXPECT_EQ(Animatable::GetAnimByHandle(handle), nullptr);
	// A deleted map leaves its slot empty, and the tables after it keep their numbering.
	TestMap* in_tab = map("in tab");
	b->SetValue(pb_map_tab, 0, static_cast<ReferenceTarget*>(in_tab), 1);
	b->GetTexmap(pb_map)->DeleteThis();
	EXPECT_EQ(b->GetTexmap(pb_map), nullptr);
	EXPECT_EQ(b->GetTexmap(pb_map_tab, 0, 1), in_tab);
	// Removes one element at index 0 and returns the new count, 2 less 1. The map at index 1 moves
	// down to 0 with its reference intact.
	EXPECT_EQ(b->Delete(pb_map_tab, 0, 1), 1);
	EXPECT_EQ(b->GetTexmap(pb_map_tab, 0, 0), in_tab);
	o->DeleteThis();
	EXPECT_EQ(TestMap::alive, 0);
}

namespace
{

// At namespace scope because the callback is a plain function pointer and cannot capture anything.
// The test clears it before use.
std::vector<std::pair<int, void*>> notified;
void onNotify(void* param, NotifyInfo* info) { notified.push_back({ info->intcode, param }); }

} // namespace

// The core services: the log formats as printf with texts as arguments, a tab manager that can
// refuse, notifications by code, the file test, the current renderer and the browser.
TEST_F(HostObjects, CoreServices)
{
	LogSys* log = GetCOREInterface()->Log();
	// The text holds conversions of its own, which must come out literally. A second pass of
	// formatting over the finished message would read them as %s and %n with no arguments behind
	// them.
	log->LogEntry(SYSLOG_ERROR, true, "Title", "%s [code: %d]", "a %s%n text", 22);
	log->LogEntry(SYSLOG_INFO, false, "Info", "plain");
	ASSERT_EQ(state().log.size(), 2u);
	EXPECT_EQ(state().log[0].describe(), "error, dialog, Title: a %s%n text [code: 22]");
	EXPECT_EQ(state().log[1].describe(), "info, Info: plain");

	ITabDialogPluginTab tab;
	auto* tabs = static_cast<ITabDialogManager*>(GetCOREInterface()->GetInterface(TAB_DIALOG_MANAGER_INTERFACE_ID));
	ASSERT_NE(tabs, nullptr);
	EXPECT_TRUE(tabs->RegisterTab(TAB_DIALOG_OBJECT_PROPERTIES_ID, &tab));
	state().refuseTabs = true;
	EXPECT_FALSE(tabs->RegisterTab(TAB_DIALOG_OBJECT_PROPERTIES_ID, &tab));
	EXPECT_EQ(state().tabs.size(), 1u);
	EXPECT_EQ(GetCOREInterface()->GetInterface(Interface_ID(1, 2)), nullptr);

	notified.clear();
	int a = 0, b = 0;
	RegisterNotification(onNotify, &a, 6);
	RegisterNotification(onNotify, &b, 143);
	BroadcastNotification(6);
	BroadcastNotification(143);
	// Removes the registration for this function, parameter and code, so the broadcast after it
	// records nothing and the list stays at two entries.
	UnRegisterNotification(onNotify, &a, 6);
	BroadcastNotification(6);
	EXPECT_EQ(notified, (std::vector<std::pair<int, void*>>{ { 6, &a }, { 143, &b } }));

	// The flag says whether a directory counts as existing; the same path gives both answers.
	EXPECT_TRUE(DoesFileExist(tmp.path().c_str(), true));
	EXPECT_FALSE(DoesFileExist(tmp.path().c_str(), false));
	EXPECT_FALSE(DoesFileExist(tmp.file("missing").c_str()));
	EXPECT_EQ(GetProcessExecutablePath().str(), std::filesystem::canonical("/proc/self/exe").string());
	state().programPath = "/opt/host/3dsmax";
	EXPECT_EQ(GetProcessExecutablePath().str(), "/opt/host/3dsmax");
	// A relative path is taken from the current directory and its ".." is folded, so
	// "host/../3dsmax" ends as "3dsmax" there.
	state().programPath = "host/../3dsmax";
	EXPECT_EQ(GetProcessExecutablePath().str(), (std::filesystem::current_path() / "3dsmax").string());

	EXPECT_EQ(GetCOREInterface()->GetCurrentRendererClass()->ClassID(), SCANLINE_RENDERER_CLASS_ID);
	// No class with this id is registered, so the change is refused.
	EXPECT_FALSE(GetCOREInterface()->SetCurrentRendererClass(Class_ID(5, 5)));
	std::vector<std::string> browser;
	for(ClassDesc* cd : materialBrowserClasses())
		browser.push_back(cd->ClassName());
	EXPECT_EQ(browser, (std::vector<std::string>{ "Standard", "Bitmap", "Test Object", "Test Map" }));
}

// Transforms compose in order and invert; intervals intersect.
TEST(HostValues, MatricesAndIntervals)
{
	Matrix3 m(Point3(0.f, 2.f, 0.f), Point3(-1.f, 0.f, 0.f), Point3(0.f, 0.f, 0.5f), Point3(3.f, 4.f, 5.f));
	const Point3 p(1.f, 2.f, 3.f);
	// Points are row vectors: 1*(0,2,0) + 2*(-1,0,0) + 3*(0,0,0.5) + (3,4,5) = (1, 6, 6.5).
	EXPECT_EQ(p * m, Point3(1.f, 6.f, 6.5f));
	const Point3 back = (p * m) * Inverse(m);
	EXPECT_NEAR((back - p).Length(), 0.f, 1e-5f);
	EXPECT_TRUE((m * Inverse(m)).GetTrans().Length() < 1e-5f);
	Matrix3 t;
	t.SetTrans(Point3(1.f, 0.f, 0.f));
	// The left matrix applies first: m gives (1, 6, 6.5), then t moves it to (2, 6, 6.5).
	EXPECT_EQ(p * (m * t), (p * m) + Point3(1.f, 0.f, 0.f));

	EXPECT_EQ(Interval(0, 10) & Interval(5, 20), Interval(5, 10));
	// The later start is 2 and the earlier end is 1, so the start lies past the end and the
	// interval is empty.
	EXPECT_TRUE((Interval(0, 1) & Interval(2, 3)).Empty());
	EXPECT_TRUE(FOREVER.InInterval(0));
	EXPECT_FALSE(NEVER.InInterval(0));
}
