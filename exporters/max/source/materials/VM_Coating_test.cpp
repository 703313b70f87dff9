// The coating and the double-sided material: their export with sub-materials present and
// missing, read back by the parser; every map row's switch and amount; emission over
// intensities and exposures; the coating's thickness; the builders' order and failures;
// viewport colours; the host's queries and the two rollouts; saving, loading, cloning and
// resetting both blocks.

#include "exporters/max/source/materials/VM_Coating.h"

#include "exporters/max/fakehost/AutoParamDlg.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/testsupport/MaterialTestSupport.h"

#include "core/TestUtils.h"
#include "scene_io/SceneParser.h"

#include <functional>

using namespace VeltraMax;
using namespace MaxSDK;
using namespace VeltraMax::MaterialTesting;

namespace
{

// Repeated from the materials' source, where the indices are local; they select the class that
// make creates and must match the numbers used there.
constexpr int COATING = 2;
constexpr int DOUBLE_SIDED = 5;

// The SDK member a map row fills.
const void* coatingMember(const Veltra::Material& material, int row)
{
	// The cast is unchecked: the caller must pass a coating. Members are returned as bare
	// addresses because their types differ, and an address is enough to find the recorded call
	// that filled one.
	const auto& m = static_cast<const Veltra::CoatingMaterial&>(material);
	// Ordered by map id, 0 to 8, so that a row number indexes it directly; inserting a row in the
	// enum means inserting here too.
	const void* members[COATING_MAP_ROWS] = { &m.absorption, &m.thickness, &m.roughness, &m.fresnel_scale, &m.emission, &m.base_emission,
		&m.bump, &m.displacement, &m.normal_map };
	return members[row];
}

const void* doubleSidedMember(const Veltra::Material& material, int row)
{
	const auto& m = static_cast<const Veltra::DoubleSidedThinMaterial&>(material);
	const void* members[DOUBLE_SIDED_MAP_ROWS] = { &m.front_roughness, &m.front_fresnel_scale, &m.back_roughness, &m.back_fresnel_scale, &m.r_f,
		&m.transmittance, &m.emission, &m.base_emission, &m.bump, &m.displacement, &m.normal_map };
	return members[row];
}

// What a test needs to know of either class.
struct LayerClass
{
	const char* name;
	int index;
	int rows;
	std::function<const void*(const Veltra::Material&, int)> member;
	ParamID emission_on, emission_color, emission_intensity, emission_exposure, light_layer;
	int emission_map, base_emission_map, bump_map, displacement_map, normal_map;
};

// Tests pick the coating as classes[0] and the double-sided material as classes[1], so the order
// matters.
const LayerClass classes[] = {
	{ "Coating", COATING, COATING_MAP_ROWS, coatingMember, coat_emission_on, coat_emission_color, coat_emission_intensity, coat_emission_exposure,
		coat_light_layer, coat_emission_map, coat_base_emission_map, coat_bump_map, coat_displacement_map, coat_normal_map },
	{ "DoubleSided", DOUBLE_SIDED, DOUBLE_SIDED_MAP_ROWS, doubleSidedMember, ds_emission_on, ds_emission_color, ds_emission_intensity,
		ds_emission_exposure, ds_light_layer, ds_emission_map, ds_base_emission_map, ds_bump_map, ds_displacement_map, ds_normal_map },
};

// These three rows make no call when empty or off, and pass on their amount when built. The other
// rows, with emission on, are built even without a map and pass 1.
bool isGeometryRow(const LayerClass& c, int row) { return row == c.bump_map || row == c.displacement_map || row == c.normal_map; }

// Works on two levels: build and built call buildMaterial directly on a node of their own, which
// exposes its result and calls, while tests that use exported go through the scene's path, with
// its naming and failure handling.
class LayerTest : public PluginMaterialTest
{
protected:
	// A material of the class with both sub-materials (the coating: its substrate).
	VM_ThinLayer* makeLayer(const LayerClass& c, const char* name)
	{
		VM_ThinLayer* m = make<VM_ThinLayer>(c.index, name);
		m->SetSubMtl(0, red);
		// The coating must be left out: it ignores the slot, so this call would turn its substrate
		// green.
		if(c.index == DOUBLE_SIDED)
			m->SetSubMtl(1, green);
		return m;
	}
	// The material built into a new node by the recording scene, calls recorded afresh.
	Veltra::SceneNodeMaterialRef build(VM_MtlBase* m, bool& ok)
	{
		// Cleared first, so the calls recorded afterwards belong to this build alone.
		scene.calls.clear();
		Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial();
		scene.getRootNode()->addNode(node);
		// The node goes in by reference and may come back as another one, as happens for a
		// double-sided material with no sides.
		ok = m->buildMaterial(node, scene);
		return node;
	}
	Veltra::SceneNodeMaterialRef built(VM_MtlBase* m)
	{
		bool ok = false;
		Veltra::SceneNodeMaterialRef node = build(m, ok);
		EXPECT_TRUE(ok) << m->GetName().str();
		return node;
	}

	TestUtils::TempDir tmp{ "veltramax_layers" };
};

} // namespace

// Sub-materials present, on one side only or missing: the node holds the SDK class referencing
// the sub-materials' nodes, or the Parts' fallbacks; the parsed scene holds the same.
TEST_F(LayerTest, ExportTableWithSubMaterialsPresentAndMissing)
{
	struct Case
	{
		const char* name;
		int index;
		Mtl* first;
		Mtl* second;
		const char* typeName; // null: the fallback itself
		const char* firstName;
		const char* secondName;
	};
	// One side alone is expected on both faces, and a coating with nothing beneath still exports
	// as a coating over the fallback. The last row has no type name, for its node should be the
	// fallback itself.
	const Case cases[] = {
		{ "Coated", COATING, red, nullptr, "coating", "Red", nullptr },
		{ "Uncoated", COATING, nullptr, nullptr, "coating", "Invalid_Material", nullptr },
		{ "BothSides", DOUBLE_SIDED, red, green, "double_sided_thin", "Red", "Green" },
		{ "FrontOnly", DOUBLE_SIDED, red, nullptr, "double_sided_thin", "Red", "Red" },
		{ "BackOnly", DOUBLE_SIDED, nullptr, green, "double_sided_thin", "Green", "Green" },
		{ "NoSides", DOUBLE_SIDED, nullptr, nullptr, nullptr, nullptr, nullptr },
	};
	const Veltra::SceneNodeMaterialRef fallback = scene.getInvalidMaterial();
	const auto nameOf = [](const Veltra::SceneNodeRef& n) { return n.isNull() ? std::string("(none)") : n->getName().str(); };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		VM_ThinLayer* m = make<VM_ThinLayer>(c.index, c.name);
		m->SetSubMtl(0, c.first);
		if(c.index == DOUBLE_SIDED) // every slot of the coating is its substrate
			m->SetSubMtl(1, c.second);
		const Veltra::SceneNodeMaterialRef node = exported(m);
		EXPECT_FALSE(m->isEmitter());
		if(!c.typeName)
		{
			EXPECT_EQ(node, fallback);
			continue;
		}
		ASSERT_FALSE(node.isNull());
		EXPECT_EQ(node->getName().str(), c.name);
		EXPECT_EQ(node->material->getTypeName().str(), c.typeName);
		if(c.index == COATING)
			EXPECT_EQ(nameOf(static_cast<const Veltra::CoatingMaterial&>(*node->material).substrate_material), c.firstName);
		else
		{
			const auto& ds = static_cast<const Veltra::DoubleSidedThinMaterial&>(*node->material);
			EXPECT_EQ(nameOf(ds.front_material), c.firstName);
			EXPECT_EQ(nameOf(ds.back_material), c.secondName);
		}
	}
	// The export hands out the shared node for NoSides, and must not have renamed it after that
	// material.
	EXPECT_EQ(fallback->getName().str(), "Invalid_Material");

	Reference<Veltra::SceneNodeRoot> back;
	// The second half repeats the checks on what the parser read back from the written file, keyed
	// by material name.
	std::map<std::string, const Veltra::Material*> read = writeAndParse(scene, tmp.path(), tmp.file("layers.vls"), back);
	ASSERT_FALSE(back.isNull());
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		if(!c.typeName)
		{
			EXPECT_EQ(read.count(c.name), 0u);
			continue;
		}
		ASSERT_EQ(read.count(c.name), 1u);
		// Fatal on purpose, since the casts below rely on the type.
		ASSERT_EQ(read[c.name]->getTypeName().str(), c.typeName);
		if(c.index == COATING)
		{
			const auto& m = static_cast<const Veltra::CoatingMaterial&>(*read[c.name]);
			EXPECT_EQ(referencedName(*back, m.substrate_material, m.substrate_material_uid), c.firstName);
		}
		else
		{
			const auto& m = static_cast<const Veltra::DoubleSidedThinMaterial&>(*read[c.name]);
			EXPECT_EQ(referencedName(*back, m.front_material, m.front_material_uid), c.firstName);
			EXPECT_EQ(referencedName(*back, m.back_material, m.back_material_uid), c.secondName);
		}
	}
}

// Every row of both blocks: switched off, its map leaves the export and the host's sub-map
// query reports it off; switched on, the map goes out with amount 1, except the bump, normal and
// displacement maps, which take their rows' amounts. Empty geometry rows leave their members
// unset. The builders run in the Parts' order.
TEST_F(LayerTest, MapRowsSwitchesAndAmounts)
{
	for(const LayerClass& c : classes)
	{
		SCOPED_TRACE(c.name);
		VM_ThinLayer* m = makeLayer(c, c.name);
		IParamBlock2& pb = *m->pblock;
		// Without this, the two emission rows would make no calls and the checks over all rows
		// could not hold.
		pb.SetValue(c.emission_on, 0, 1);
		EXPECT_EQ(m->NumSubTexmaps(), c.rows);

		// Empty rows, switched on: no geometry member.
		Veltra::SceneNodeMaterialRef empty = built(m);
		// The rows are on by default, so it is the missing map alone that keeps these members
		// unset.
		for(const int row : { c.bump_map, c.displacement_map, c.normal_map })
		{
			EXPECT_EQ(scene.callFor(c.member(*empty->material, row)), nullptr) << row;
			EXPECT_TRUE(empty->material->bump.isNull());
			EXPECT_TRUE(empty->material->normal_map.isNull());
			EXPECT_TRUE(empty->material->displacement.isNull());
		}

		for(int row = 0; row < c.rows; ++row)
		{
			m->SetSubTexmap(row, &map);
			// A different amount for each row, so a mix-up shows: the coating's bump row 6 gets
			// 46, the double-sided material's row 8 gets 48.
			pb.SetValue((ParamID)(row + LAYER_MAP_AMOUNT_OFFSET), 0, 40.f + row);
		}
		// For the coating this is index 9, the first that is no row. A different map is used so
		// that a wrong write would be visible in the reads below.
		m->SetSubTexmap(c.rows, &second); // past the last row: ignored
		for(int row = 0; row < c.rows; ++row)
			EXPECT_EQ(m->GetSubTexmap(row), &map) << row;
		EXPECT_EQ(m->GetSubTexmap(c.rows), nullptr);

		Veltra::SceneNodeMaterialRef all = built(m);
		for(int row = 0; row < c.rows; ++row)
		{
			SCOPED_TRACE(row);
			const ParamCall* call = scene.callFor(c.member(*all->material, row));
			ASSERT_NE(call, nullptr);
			EXPECT_EQ(call->map, &map);
			// The coating's displacement, row 7, is expected with 47; its roughness, row 2, with 1
			// and not 42.
			EXPECT_FLOAT_EQ(call->amount, isGeometryRow(c, row) ? 40.f + row : 1.f);
		}
		// The order of the builders.
		std::vector<const void*> order;
		// Addresses identify the calls. They have to be compared with members of this same built
		// material, for another build makes a new object with other addresses.
		for(const ParamCall& call : scene.calls)
			order.push_back(call.param);
		const Veltra::Material& sdk = *all->material;
		// Build order and not id order: the coating begins with the Fresnel scale, row 3, and both
		// classes build the normal map before the displacement.
		const std::vector<int> rows_in_order = c.index == COATING
			? std::vector<int>{ coat_fresnel_map, coat_absorption_map, coat_roughness_map, coat_thickness_map, coat_emission_map,
				  coat_base_emission_map, coat_bump_map, coat_normal_map, coat_displacement_map }
			: std::vector<int>{ ds_front_fresnel_map, ds_front_roughness_map, ds_back_fresnel_map, ds_back_roughness_map, ds_fraction_map,
				  ds_transmittance_map, ds_emission_map, ds_base_emission_map, ds_bump_map, ds_normal_map, ds_displacement_map };
		std::vector<const void*> expected;
		for(const int row : rows_in_order)
			expected.push_back(c.member(sdk, row));
		EXPECT_EQ(order, expected);

		for(int row = 0; row < c.rows; ++row)
		{
			SCOPED_TRACE(row);
			// One row is off at a time, which ties each effect to its own switch.
			pb.SetValue((ParamID)(row + LAYER_MAP_ON_OFFSET), 0, 0);
			for(int other = 0; other < c.rows; ++other)
				EXPECT_EQ(m->SubTexmapOn(other), other == row ? 0 : 1) << other;
			Veltra::SceneNodeMaterialRef node = built(m);
			const ParamCall* call = scene.callFor(c.member(*node->material, row));
			// A geometry row that is off makes no call; the others still make theirs, with a null
			// map, to set the plain value.
			if(isGeometryRow(c, row))
				EXPECT_EQ(call, nullptr);
			else
			{
				ASSERT_NE(call, nullptr);
				EXPECT_EQ(call->map, nullptr);
			}
			// The remaining calls keep their maps, so a switch does not act on a neighbouring row.
			for(const ParamCall& other : scene.calls)
				if(other.param != c.member(*node->material, row))
				{
					EXPECT_EQ(other.map, &map);
				}
			// Back on before the next round, or the number of disabled rows would grow.
			pb.SetValue((ParamID)(row + LAYER_MAP_ON_OFFSET), 0, 1);
		}
	}
}

// The base emission is grey intensity times 2 to the exposure, the emission the colour, the
// layer the light layer; with emission off neither emission map nor the layer is read. Neither
// class counts as an emitter.
TEST_F(LayerTest, EmissionOverIntensitiesAndExposures)
{
	struct Case
	{
		float intensity, exposure, grey;
	};
	// The expected grey is intensity * 2^exposure: 100 and 2 give 400, 100 and -1 give 50, 3 and
	// 0.5 give about 4.243. Zero intensity stays zero at exposure 4.
	const Case cases[] = { { 100.f, 0.f, 100.f }, { 100.f, 2.f, 400.f }, { 100.f, -1.f, 50.f }, { 3.f, 0.5f, 3.f * std::sqrt(2.f) }, { 0.f, 4.f, 0.f } };
	for(const LayerClass& c : classes)
	{
		SCOPED_TRACE(c.name);
		VM_ThinLayer* m = makeLayer(c, c.name);
		IParamBlock2& pb = *m->pblock;
		EXPECT_FLOAT_EQ(pb.GetFloat(c.emission_intensity), 100.f);
		EXPECT_FLOAT_EQ(pb.GetFloat(c.emission_exposure), 0.f);
		pb.SetValue(c.emission_on, 0, 1);
		pb.SetValue(c.emission_color, 0, Color(0.2f, 0.4f, 0.6f));
		pb.SetValue(c.light_layer, 0, 3);
		for(const Case& e : cases)
		{
			SCOPED_TRACE(e.exposure);
			pb.SetValue(c.emission_intensity, 0, e.intensity);
			pb.SetValue(c.emission_exposure, 0, e.exposure);
			Veltra::SceneNodeMaterialRef node = built(m);
			expectRGB(rgbOf(node->material->base_emission), e.grey, e.grey, e.grey, 1e-5);
			// The colour stays the same over all cases: intensity and exposure act on the base
			// emission alone.
			expectRGB(rgbOf(node->material->emission), 0.2, 0.4, 0.6);
			EXPECT_EQ(node->material->layer, 3);
			EXPECT_FALSE(m->isEmitter());
		}
		// Two different maps, placed while their rows are on, so that only the emission switch can
		// keep them out of the calls below.
		m->SetSubTexmap(c.emission_map, &map);
		m->SetSubTexmap(c.base_emission_map, &second);
		pb.SetValue(c.emission_on, 0, 0);
		Veltra::SceneNodeMaterialRef off = built(m);
		EXPECT_TRUE(off->material->emission.isNull());
		EXPECT_TRUE(off->material->base_emission.isNull());
		// The parameter still holds 3; the member has its initial value because the branch that
		// copies it did not run.
		EXPECT_EQ(off->material->layer, 0);
		for(const ParamCall& call : scene.calls)
			EXPECT_TRUE(call.map != &map && call.map != &second);
		EXPECT_FALSE(m->isEmitter());
	}
}

// The coating's thickness reaches the SDK material times 0.001; its other values and the
// double-sided material's go out as set.
TEST_F(LayerTest, ThicknessAndConstants)
{
	VM_ThinLayer* coating = makeLayer(classes[0], "Coating");
	IParamBlock2& pb = *coating->pblock;
	EXPECT_FLOAT_EQ(pb.GetFloat(coat_thickness), 1000.f);
	// 1000 becomes 1 and 250 becomes 0.25; zero and the top of the range are included.
	for(const float thickness : { 1000.f, 0.f, 250.f, 12345.f, 999999.f })
	{
		SCOPED_TRACE(thickness);
		pb.SetValue(coat_thickness, 0, thickness);
		Veltra::SceneNodeMaterialRef node = built(coating);
		const auto& m = static_cast<const Veltra::CoatingMaterial&>(*node->material);
		// The tolerance grows with the value, 0.00025 for 250, and does not go below 0.000001.
		EXPECT_NEAR(constantOf(m.thickness), thickness * 0.001, 1e-6 * std::max(1.0, (double)thickness));
	}
	// Each value differs from its default, so one that is not exported cannot pass by chance.
	pb.SetValue(coat_absorption, 0, Color(0.1f, 0.2f, 0.3f));
	pb.SetValue(coat_roughness, 0, 0.05f);
	pb.SetValue(coat_fresnel_scale, 0, 2.f);
	pb.SetValue(coat_ior, 0, 1.33f);
	pb.SetValue(coat_interference, 0, 1);
	Veltra::SceneNodeMaterialRef node = built(coating);
	const auto& m = static_cast<const Veltra::CoatingMaterial&>(*node->material);
	expectRGB(rgbOf(m.absorption), 0.1, 0.2, 0.3);
	EXPECT_NEAR(constantOf(m.roughness), 0.05, 1e-6);
	EXPECT_NEAR(constantOf(m.fresnel_scale), 2.0, 1e-6);
	EXPECT_NEAR(m.ior, 1.33, 1e-6);
	EXPECT_TRUE(m.interference);

	VM_ThinLayer* sheet = makeLayer(classes[1], "Sheet");
	IParamBlock2& ds = *sheet->pblock;
	// Front and back get different numbers, which uncovers a swap of the sides: roughness 0.1 and
	// 0.2, Fresnel scale 1.5 and 2.5.
	ds.SetValue(ds_front_roughness, 0, 0.1f);
	ds.SetValue(ds_front_fresnel, 0, 1.5f);
	ds.SetValue(ds_back_roughness, 0, 0.2f);
	ds.SetValue(ds_back_fresnel, 0, 2.5f);
	ds.SetValue(ds_fraction, 0, 0.25f);
	ds.SetValue(ds_transmittance, 0, Color(0.9f, 0.8f, 0.7f));
	ds.SetValue(ds_ior, 0, 1.4f);
	Veltra::SceneNodeMaterialRef sheet_node = built(sheet);
	const auto& d = static_cast<const Veltra::DoubleSidedThinMaterial&>(*sheet_node->material);
	EXPECT_NEAR(constantOf(d.front_roughness), 0.1, 1e-6);
	EXPECT_NEAR(constantOf(d.front_fresnel_scale), 1.5, 1e-6);
	EXPECT_NEAR(constantOf(d.back_roughness), 0.2, 1e-6);
	EXPECT_NEAR(constantOf(d.back_fresnel_scale), 2.5, 1e-6);
	EXPECT_NEAR(constantOf(d.r_f), 0.25, 1e-6);
	expectRGB(rgbOf(d.transmittance), 0.9, 0.8, 0.7);
	EXPECT_NEAR(d.ior, 1.4, 1e-6);
}

// A builder that fails ends the build with false, and the scene gives the node the magenta
// fallback colour of its own.
TEST_F(LayerTest, FailedBuilderFailsTheMaterial)
{
	TestMap refusing(false);
	for(const LayerClass& c : classes)
	{
		SCOPED_TRACE(c.name);
		VM_ThinLayer* m = makeLayer(c, c.name);
		m->SetSubTexmap(c.normal_map, &refusing);
		// Displacement is built after the normal map, so this map would be the last one recorded
		// if the build went on.
		m->SetSubTexmap(c.displacement_map, &map);
		// Starts as true, so that the false checked below has to come from the build.
		bool ok = true;
		build(m, ok);
		EXPECT_FALSE(ok);
		EXPECT_EQ(scene.calls.back().map, &refusing) << "nothing is built after the failure";
		// The same material through the scene's own path: there the failure does not leave a gap,
		// and the node keeps the material's name with a replacement material.
		const Veltra::SceneNodeMaterialRef node = exported(m);
		ASSERT_FALSE(node.isNull());
		EXPECT_EQ(node->getName().str(), c.name);
		const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(node->material.getPointer());
		ASSERT_NE(diffuse, nullptr);
		expectRGB(rgbOf(diffuse->albedo), 1.0, 0.0, 1.0);
	}
}

// The coating shows its substrate's colour (grey without); the double-sided material the front
// and back colours (grey for a missing side) weighted by the fraction, clamped.
TEST_F(LayerTest, ViewportColours)
{
	VM_ThinLayer* coating = makeLayer(classes[0], "Coating");
	EXPECT_EQ(coating->GetDiffuse(), red->GetDiffuse());
	coating->SetSubMtl(0, nullptr);
	EXPECT_EQ(coating->GetDiffuse(), Color(0.5f, 0.5f, 0.5f));
	ShadeContext sc;
	// Shading has to agree with GetDiffuse, here on the grey of an empty slot.
	coating->Shade(sc);
	EXPECT_EQ(sc.out.c, Color(0.5f, 0.5f, 0.5f));
	EXPECT_EQ(coating->GetSpecular(), Color(0.f, 0.f, 0.f));

	VM_ThinLayer* sheet = makeLayer(classes[1], "Sheet");
	const Color f = red->GetDiffuse(), b = green->GetDiffuse(), grey(0.5f, 0.5f, 0.5f);
	struct Case
	{
		bool front, back;
		float fraction;
	};
	// Covers both sides present, each missing in turn and both missing. At fraction 1 with no
	// front, the result is plain grey although a back is set, which shows that the fraction weighs
	// the front.
	for(const Case& c : { Case{ true, true, 0.5f }, Case{ true, true, 0.2f }, Case{ true, false, 0.7f }, Case{ false, true, 1.f }, Case{ false, false, 0.f } })
	{
		sheet->SetSubMtl(0, c.front ? red : nullptr);
		sheet->SetSubMtl(1, c.back ? green : nullptr);
		sheet->pblock->SetValue(ds_fraction, 0, c.fraction);
		const Color F = c.front ? f : grey, B = c.back ? b : grey;
		const Color got = sheet->GetDiffuse();
		EXPECT_NEAR(got.r, F.r * c.fraction + B.r * (1 - c.fraction), 1e-6);
		EXPECT_NEAR(got.g, F.g * c.fraction + B.g * (1 - c.fraction), 1e-6);
		EXPECT_NEAR(got.b, F.b * c.fraction + B.b * (1 - c.fraction), 1e-6);
	}
	VM_Material* bright = static_cast<VM_Material*>(makeDiffuse("Bright", Color(3.f, 0.5f, -1.f)));
	(void)bright;
	// With the same material on both sides the mix is 3 in red and -1 in blue for whatever
	// fraction the loop left set, so the clamp is what the checks see.
	sheet->SetSubMtl(0, bright);
	sheet->SetSubMtl(1, bright);
	const Color clamped = sheet->GetDiffuse();
	EXPECT_LE(clamped.r, 1.f);
	EXPECT_GE(clamped.b, 0.f);
}

// Names, counts and slots the host asks for; the two rollouts, the emission switch enabling its
// controls.
TEST_F(LayerTest, HostQueriesAndRollouts)
{
	VM_ThinLayer* coating = makeLayer(classes[0], "Coating");
	VM_ThinLayer* sheet = makeLayer(classes[1], "Sheet");
	MSTR name;
	coating->GetClassName(name);
	EXPECT_EQ(name.str(), "Veltra Coating");
	sheet->GetClassName(name);
	EXPECT_EQ(name.str(), "Veltra DoubleSided");
	EXPECT_EQ(coating->NumSubMtls(), 1);
	EXPECT_EQ(coating->GetSubMtl(0), red);
	// The coating has no slot 4, yet it answers with its substrate, since it ignores the index.
	EXPECT_EQ(coating->GetSubMtl(4), red);
	EXPECT_EQ(coating->GetSubMtlSlotName(0).str(), "Substrate material");
	EXPECT_EQ(sheet->NumSubMtls(), 2);
	EXPECT_EQ(sheet->GetSubMtl(0), red);
	EXPECT_EQ(sheet->GetSubMtl(1), green);
	EXPECT_EQ(sheet->GetSubMtlSlotName(0).str(), "Front material");
	EXPECT_EQ(sheet->GetSubMtlSlotName(1).str(), "Back material");
	// The two emission rows share a label, so "Emission map" appears twice, for rows 4 and 5.
	const std::vector<std::string> coating_slots = { "Absorption Spectrum", "Thickness map", "Roughness map", "Fresnel scale map",
		"Emission map", "Emission map", "Bump map", "Displacement map", "Normal map" };
	for(int i = 0; i < COATING_MAP_ROWS; ++i)
		EXPECT_EQ(coating->GetSubTexmapSlotName(i).str(), coating_slots[i]) << i;
	const std::vector<std::string> sheet_slots = { "Front roughness map", "Front Fresnel map", "Back roughness map", "Back Fresnel map",
		"Fraction map", "Transmittance map", "Emission map", "Emission map", "Bump map", "Displacement map", "Normal map" };
	for(int i = 0; i < DOUBLE_SIDED_MAP_ROWS; ++i)
		EXPECT_EQ(sheet->GetSubTexmapSlotName(i).str(), sheet_slots[i]) << i;
	// Every internal name of a block is its own.
	for(VM_ThinLayer* m : { coating, sheet })
	{
		std::set<std::string> names;
		for(const ParamDef& def : m->pblock->GetDesc()->params)
			EXPECT_TRUE(names.insert(def.int_name.str()).second) << def.int_name.str();
	}
	EXPECT_STRNE(coating->pblock->GetDesc()->GetParamDef(coat_fresnel_map)->int_name.str().c_str(), "fresnel_scale");

	struct Case
	{
		VM_ThinLayer* material;
		int index, parameters_dialog, maps_dialog;
		ParamID emission_on;
	};
	for(const Case& c : { Case{ coating, COATING, 150, 151, coat_emission_on }, Case{ sheet, DOUBLE_SIDED, 153, 154, ds_emission_on } })
	{
		MaterialEditor editor;
		editor.show(c.material);
		auto* dlg = dynamic_cast<IAutoMParamDlg*>(editor.dialog);
		ASSERT_NE(dlg, nullptr);
		ASSERT_EQ(dlg->GetMaps().size(), 2u);
		EXPECT_EQ(dlg->GetMaps()[0]->GetDialogID(), c.parameters_dialog);
		EXPECT_EQ(dlg->GetMaps()[0]->GetTitle(), "Parameters");
		EXPECT_EQ(dlg->GetMaps()[1]->GetDialogID(), c.maps_dialog);
		EXPECT_EQ(dlg->GetMaps()[1]->GetTitle(), "Maps");
		IParamMap2* parameters = dlg->GetMaps()[0];
		ASSERT_NE(parameters->control(621), nullptr); // the emission colour swatch
		EXPECT_FALSE(parameters->control(621)->enabled);
		EXPECT_FALSE(parameters->control(731)->enabled);
		// Set in the block and not through the control: the open dialog has to follow the change.
		c.material->pblock->SetValue(c.emission_on, 0, 1);
		EXPECT_TRUE(parameters->control(635)->checked);
		EXPECT_TRUE(parameters->control(621)->enabled);
		EXPECT_TRUE(parameters->control(624)->enabled);
		EXPECT_TRUE(parameters->control(622)->enabled);
		EXPECT_TRUE(parameters->control(731)->enabled);
		ASSERT_NE(dlg->GetMaps()[1]->control(589), nullptr); // the bump map button
		// The dialog shows another material of the class, whose emission is off.
		VM_ThinLayer* other = make<VM_ThinLayer>(c.index, "Other");
		// The dialog is reused for a material of the same class and must take the new block's
		// values; the previous material left emission on, so stale state would show.
		editor.show(other);
		EXPECT_EQ(editor.dialog, dlg);
		ASSERT_EQ(dlg->GetMaps().size(), 2u);
		EXPECT_FALSE(dlg->GetMaps()[0]->control(635)->checked);
		EXPECT_FALSE(dlg->GetMaps()[0]->control(621)->enabled);
		EXPECT_FALSE(dlg->GetMaps()[0]->control(731)->enabled);
		editor.close();
	}
	// Closing the editor must have removed the rollouts of both classes.
	EXPECT_TRUE(materialEditorRollouts().empty());
}

// Every parameter of both blocks survives saving and loading and cloning; a reset restores the
// defaults.
TEST_F(LayerTest, SaveLoadCloneAndResetKeepTheBlocks)
{
	// Loading turns the classes stored in a file back into objects, so they are registered before
	// anything is read.
	registerClass(classDescriptor(COATING));
	registerClass(classDescriptor(DOUBLE_SIDED));
	registerClass(classDescriptor(3));
	map.SetName("Rows");
	for(const LayerClass& c : classes)
	{
		SCOPED_TRACE(c.name);
		VM_ThinLayer* m = make<VM_ThinLayer>(c.index, "Edited");
		const std::vector<std::string> defaults = blockValues(*m->pblock);
		setEveryParam(*m->pblock, green, &map);
		const std::vector<std::string> edited = blockValues(*m->pblock);
		// Each value must have moved off its default; otherwise a parameter lost in the file would
		// return as its default and go unnoticed.
		for(size_t i = 0; i < edited.size(); ++i)
			EXPECT_NE(edited[i], defaults[i]);

		const std::string path = tmp.file(std::string(c.name) + ".max");
		std::string error;
		ASSERT_TRUE(saveSceneFile(path, { m }, error)) << error;
		std::vector<ReferenceTarget*> loaded;
		ASSERT_TRUE(loadSceneFile(path, loaded, error)) << error;
		ASSERT_EQ(loaded.size(), 1u);
		auto* back = dynamic_cast<VM_ThinLayer*>(loaded[0]);
		ASSERT_NE(back, nullptr);
		keeper.keep(back);
		EXPECT_EQ(back->GetName().str(), "Edited");
		EXPECT_EQ(blockValues(*back->pblock), edited);

		RemapDir remap;
		auto* copy = keeper.keep(static_cast<VM_ThinLayer*>(back->Clone(remap)));
		// The clone needs a block of its own, or the reset below would wipe the loaded material
		// too.
		ASSERT_NE(copy->pblock, back->pblock);
		EXPECT_EQ(blockValues(*copy->pblock), edited);
		copy->Reset();
		EXPECT_EQ(blockValues(*copy->pblock), defaults);
		// The loaded material still has the edited values, so the reset reached the clone alone.
		EXPECT_EQ(blockValues(*back->pblock), edited);
	}
}
