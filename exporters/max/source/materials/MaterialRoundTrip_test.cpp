// Every plug-in material and map through the host's scene file: each stored parameter set away
// from its default, saved and loaded, reads back the same, field by field, with the name.

#include "exporters/max/source/plugin/ClassRegistry.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/SceneFile.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace MaxSDK;
using namespace VeltraMax;

namespace
{

// A value of the parameter other than its default and inside its range; false for parameters
// the file does not keep (transient ones, references, tables).
bool setAwayFromDefault(IParamBlock2& pb, const ParamDef& def)
{
	if((def.flags & P_TRANSIENT) || isReferenceType(def.type) || isTabType(def.type))
		return false;
	// Moves a third of the way towards the upper bound, or towards the lower one when the default
	// already sits at the top. In a range of 0 to 1 a default of 0 gives about 0.333 and a default
	// of 1 about 0.667. Without a range there is no bound to respect, so a fixed 0.25 is added.
	const auto within = [&](float d, float lo, float hi) {
		if(!def.has_range)
			return d + 0.25f;
		if(hi > d)
			return d + (hi - d) / 3.f;
		return d - (d - lo) / 3.f;
	};
	switch(baseType(def.type))
	{
	case TYPE_FLOAT: case TYPE_ANGLE: case TYPE_PCNT_FRAC: case TYPE_WORLD: case TYPE_COLOR_CHANNEL:
		return pb.SetValue(def.id, 0, within(def.def.f, def.range_low.f, def.range_high.f)) != FALSE;
	case TYPE_INT: case TYPE_TIMEVALUE:
	{
		// One above the default, or one below when that would pass the upper bound: a default of 3
		// in 0 to 3 first gives 4, then 2.
		int v = def.def.i + 1;
		if(def.has_range && v > def.range_high.i)
			v = def.def.i - 1;
		return pb.SetValue(def.id, 0, v) != FALSE;
	}
	case TYPE_BOOL:
		return pb.SetValue(def.id, 0, def.def.i ? 0 : 1) != FALSE;
	case TYPE_RGBA: case TYPE_FRGBA:
		// The three channels differ from each other, so a swapped or repeated channel shows up in
		// the comparison.
		return pb.SetValue(def.id, 0, Color(0.25f, 0.5f, 0.75f)) != FALSE;
	case TYPE_POINT3:
		return pb.SetValue(def.id, 0, Point3(0.25f, 0.5f, 0.75f)) != FALSE;
	case TYPE_STRING: case TYPE_FILENAME:
		return pb.SetValue(def.id, 0, "/round/trip.dat") != FALSE;
	default:
		return false;
	}
}

// The parameter's value as text, by its type.
std::string valueOf(IParamBlock2& pb, const ParamDef& def)
{
	std::ostringstream out;
	// Nine significant digits tell any two different floats apart; the stream's usual six could
	// print two close values alike and hide a loss.
	out.precision(9);
	switch(baseType(def.type))
	{
	case TYPE_FLOAT: case TYPE_ANGLE: case TYPE_PCNT_FRAC: case TYPE_WORLD: case TYPE_COLOR_CHANNEL:
		out << pb.GetFloat(def.id);
		break;
	case TYPE_INT: case TYPE_TIMEVALUE: case TYPE_BOOL:
		out << pb.GetInt(def.id);
		break;
	case TYPE_RGBA: case TYPE_FRGBA:
	{
		const Color c = pb.GetColor(def.id);
		out << c.r << " " << c.g << " " << c.b;
		break;
	}
	case TYPE_POINT3:
	{
		const Point3 p = pb.GetPoint3(def.id);
		out << p.x << " " << p.y << " " << p.z;
		break;
	}
	case TYPE_STRING: case TYPE_FILENAME:
	{
		const MCHAR* s = pb.GetStr(def.id);
		// A null string prints as an empty one, so the comparison treats the two as equal.
		out << (s ? s : "");
		break;
	}
	// Not reached for a stored field, because setAwayFromDefault refuses the same types.
	default:
		break;
	}
	return out.str();
}

// Every block the object references.
std::vector<IParamBlock2*> blocksOf(ReferenceMaker& object)
{
	std::vector<IParamBlock2*> out;
	// Null references and those of other kinds drop out in the cast. The result keeps reference
	// order, which lets the test pair the blocks of two objects by position.
	for(int i = 0; i < object.NumRefs(); ++i)
		if(IParamBlock2* pb = dynamic_cast<IParamBlock2*>(object.GetReference(i)))
			out.push_back(pb);
	return out;
}

} // namespace

// Works class by class: change what can be changed, note the values as text, save, load, and
// compare the texts.
TEST(MaterialRoundTrip, EveryStoredFieldReadsBackAfterSaveAndLoad)
{
	state().reset();
	TestUtils::TempDir tmp("veltramax_round_trip");
	int classes = 0;
	size_t fields = 0;
	for(int i = 0; classDescriptor(i); ++i)
	{
		ClassDesc2* cd = classDescriptor(i);
		if(cd->SuperClassID() != MATERIAL_CLASS_ID && cd->SuperClassID() != TEXMAP_CLASS_ID)
			continue;
		SCOPED_TRACE(cd->ClassName());
		// The object passes through ReferenceTarget first, since the dynamic cast needs a class
		// pointer to start from.
		auto* made = static_cast<ReferenceTarget*>(cd->Create(FALSE));
		MtlBase* object = dynamic_cast<MtlBase*>(made);
		ASSERT_NE(object, nullptr);
		object->SetName(MSTR((std::string("Trip ") + cd->ClassName()).c_str()));
		// Set first, then read back: accessors may tie parameters together.
		std::vector<std::pair<const ParamDef*, int>> stored;
		const std::vector<IParamBlock2*> blocks = blocksOf(*object);
		for(size_t b = 0; b < blocks.size(); ++b)
			for(const ParamDef& def : blocks[b]->GetDesc()->params)
				if(setAwayFromDefault(*blocks[b], def))
					stored.emplace_back(&def, (int)b);
		// The expected text comes from the blocks and not from the values handed to SetValue, so a
		// value that an accessor adjusts is compared as it was really stored.
		std::vector<std::string> expected;
		for(const auto& [def, b] : stored)
			expected.push_back(def->int_name.ToUTF8() + " = " + valueOf(*blocks[b], *def));

		registerClass(cd);
		// The registry index names the file, so no two classes share one.
		const std::string path = tmp.file(std::to_string(i) + ".max");
		std::string error;
		ASSERT_TRUE(saveSceneFile(path, { object }, error)) << error;
		std::vector<ReferenceTarget*> loaded;
		ASSERT_TRUE(loadSceneFile(path, loaded, error)) << error;
		ASSERT_EQ(loaded.size(), 1u);
		MtlBase* back = dynamic_cast<MtlBase*>(loaded[0]);
		ASSERT_NE(back, nullptr);
		EXPECT_EQ(back->ClassID(), cd->ClassID());
		EXPECT_EQ(back->GetName().ToUTF8(), object->GetName().ToUTF8());
		const std::vector<IParamBlock2*> back_blocks = blocksOf(*back);
		// Must hold before the loop below, which uses block positions of the first object to index
		// the loaded one's blocks.
		ASSERT_EQ(back_blocks.size(), blocks.size());
		std::vector<std::string> read;
		for(const auto& [def, b] : stored)
		{
			// The definition is looked up by id in the loaded block's own description, so the
			// order of parameters there does not matter.
			const ParamDef* back_def = back_blocks[b]->GetDesc()->GetParamDef(def->id);
			ASSERT_NE(back_def, nullptr) << def->int_name.ToUTF8();
			read.push_back(def->int_name.ToUTF8() + " = " + valueOf(*back_blocks[b], *back_def));
		}
		EXPECT_EQ(read, expected);
		fields += read.size();
		// Both objects live until here because the stored list points at parameter definitions
		// reached through their blocks.
		back->DeleteThis();
		object->DeleteThis();
		++classes;
	}
	// Blend, coating, main, exit portal, double-sided, settings, external and the seven maps.
	EXPECT_EQ(classes, 14);
	// Guards against an empty success: if no parameter could be set, both lists would be empty and
	// still compare equal.
	EXPECT_GT(fields, 150u);
}
