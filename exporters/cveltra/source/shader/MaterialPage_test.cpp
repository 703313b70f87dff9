// The material's attribute-page rules: parameter enabling over every channel, the sub-material
// link tests on generated graphs (loops included), and the legacy exponent upgrade.

#include "exporters/cveltra/source/shader/MaterialPage.h"

#include "exporters/cveltra/fakehost/HostImages.h"
#include "exporters/cveltra/fakehost/HostUndo.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace
{

// The three slot contents the rules tell apart: nothing, a VSL shader, and any other shader, which
// counts as a texture.
enum class Slot
{
	Empty,
	VSL,
	Other
};

class MaterialPageTest : public ShaderHostTest
{
protected:
	// An unchecked cast, so the material passed must be one of the plug-in's own.
	CustomVeltraMaterial& plugin(fakehost::Material* m) { return static_cast<CustomVeltraMaterial&>(*m->object); }

	// Fills (or empties) a slot with a shader of the state asked for.
	void fill(int32_t slot_id, Slot state)
	{
		// Stays null for Empty, which then stores an empty link and does not remove the entry.
		fakehost::Shader* s = nullptr;
		if(state == Slot::VSL)
			s = addShader(VSL_NOISE_SHADER_ID);
		else if(state == Slot::Other)
			s = material->insertShader(fakehost::makeShader(fakehost::SHADER_CHECKERBOARD));
		material->data.set(slot_id, s ? fakehost::linkTo(s) : fakehost::Link());
	}
	// Reads the same container that fill writes, so a changed slot shows in the next query.
	bool enabled(int32_t id) { return plugin(material).isParameterEnabled(material, id, &material->data); }
};

// Written out apart from the list in MaterialPage.cpp, so an id dropped there makes a test fail.
std::vector<int32_t> textureIds(const ChannelTextureIds& r)
{
	return { r.texExponentId, r.texAId, r.texBId, r.texCId, r.texSmoothId, r.texExponentEnableId };
}

// The 14 constants of a spectral channel, again listed independently of the rule under test.
std::vector<int32_t> constantIds(const ChannelParamIds& r)
{
	return { r.spectrumKindId, r.rgbColourId, r.rgbGainId, r.rgbGammaId, r.blackbodyTemperatureId, r.blackbodyGainId, r.peakMinId,
		r.peakWidthId, r.peakValueId, r.peakBaseValueId, r.uniformValueId, r.tabulatedStartId, r.tabulatedEndId, r.tabulatedValuesId };
}

} // namespace

TEST_F(MaterialPageTest, ChannelParametersFollowTheirSlot)
{
	material->data.setBool(MATERIAL_USE_ROUGHNESS_ID, false); // the legacy channel counts too
	// An empty slot enables the constants, another shader enables the texture settings, and a VSL
	// shader enables neither.
	for(Slot state : { Slot::Empty, Slot::VSL, Slot::Other })
	{
		SCOPED_TRACE((int)state);
		// The base emission is left out because its constants do not depend on the slot. It has
		// its own test below.
		for(int32_t base : { CHANNEL_ALBEDO, CHANNEL_ABSORPTION_LAYER, CHANNEL_COATING_ABSORPTION, CHANNEL_TRANSMITTANCE, CHANNEL_EMISSION })
		{
			const ChannelParamIds r = spectralChannelIds(base);
			fill(r.shaderLinkId, state);
			for(int32_t id : textureIds(r))
				EXPECT_EQ(enabled(id), state == Slot::Other) << base << " " << id;
			for(int32_t id : constantIds(r))
				EXPECT_EQ(enabled(id), state == Slot::Empty) << base << " " << id;
		}
		for(int32_t base : { CHANNEL_EXPONENT, CHANNEL_SIGMA, CHANNEL_COATING_THICKNESS, CHANNEL_ROUGHNESS, CHANNEL_BACK_ROUGHNESS,
				CHANNEL_FRESNEL_SCALE, CHANNEL_BACK_FRESNEL_SCALE, CHANNEL_R_F, CHANNEL_DISPLACEMENT, CHANNEL_BLEND, CHANNEL_BUMP,
				CHANNEL_NORMAL_MAP })
		{
			// The slot is filled before the ids are asked for, and each channel has its own, so
			// the channels do not disturb one another.
			const ScalarChannelParamIds r = scalarChannelIds(base);
			fill(r.shaderLinkId, state);
			for(int32_t id : textureIds(r))
				EXPECT_EQ(enabled(id), state == Slot::Other) << base << " " << id;
			// Bump and normal map have no constant; their value id is left to the other rules.
			const bool constant = base != CHANNEL_BUMP && base != CHANNEL_NORMAL_MAP;
			// The normal map's value id is not asked for at all, while the bump's is expected to
			// be enabled in every state.
			if(base != CHANNEL_NORMAL_MAP)
			{
				// For a channel with a constant this is the empty-slot rule. For the bump the
				// first half is true, so the slot does not matter.
				EXPECT_EQ(enabled(r.valueId), !constant || state == Slot::Empty) << base;
			}
		}
	}
}

TEST_F(MaterialPageTest, BaseEmissionConstantsAreAlwaysEnabled)
{
	const ChannelParamIds r = spectralChannelIds(CHANNEL_BASE_EMISSION);
	for(Slot state : { Slot::Empty, Slot::VSL, Slot::Other })
	{
		// The link is set even though this channel's constants ignore it, to show that a stored
		// shader does not lock them.
		fill(r.shaderLinkId, state);
		for(int32_t id : constantIds(r))
			EXPECT_TRUE(enabled(id)) << id;
	}
}

TEST_F(MaterialPageTest, LegacyChannelOnlyWithoutRoughness)
{
	const ScalarChannelParamIds legacy = scalarChannelIds(CHANNEL_EXPONENT);
	fill(legacy.shaderLinkId, Slot::Empty);
	material->data.setBool(MATERIAL_USE_ROUGHNESS_ID, false);
	// With an empty slot the texture setting is off and the constant on, so the legacy rule is the
	// one answering.
	EXPECT_FALSE(enabled(legacy.texAId));
	EXPECT_TRUE(enabled(legacy.valueId));
	fill(legacy.shaderLinkId, Slot::VSL);
	// A VSL shader locks the constant. The slot keeps it for the checks that follow, where the
	// same id becomes editable only because its rule no longer applies.
	EXPECT_FALSE(enabled(legacy.valueId));
	// With the roughness channel in place the legacy ids are no channel's: always enabled.
	material->data.setBool(MATERIAL_USE_ROUGHNESS_ID, true);
	EXPECT_TRUE(enabled(legacy.texAId));
	EXPECT_TRUE(enabled(legacy.valueId));
}

TEST_F(MaterialPageTest, SpecialIdsFollowTypeAndSwitches)
{
	struct Case
	{
		int32_t type;
		bool enabled;
	};
	// The two medium ids are locked for the diffuse transmitter alone among these types.
	for(const Case& c : { Case{ MATERIAL_DIFFUSE_TRANSMITTER, false }, Case{ MATERIAL_SPECULAR, true }, Case{ MATERIAL_DIFFUSE, true } })
	{
		material->data.set(MATERIAL_TYPE_ID, (int64_t)c.type);
		EXPECT_EQ(enabled(6046), c.enabled) << c.type;
		EXPECT_EQ(enabled(6047), c.enabled) << c.type;
	}
	const int32_t blend_slot = scalarChannelIds(CHANNEL_BLEND).shaderLinkId;
	for(Slot state : { Slot::Empty, Slot::VSL, Slot::Other })
	{
		fill(blend_slot, state);
		// A VSL shader is enough here, unlike for texture settings, because the rule asks only
		// whether the slot is filled.
		EXPECT_EQ(enabled(6261), state != Slot::Empty);
	}
	// 6341 simply follows switch 6335, so both states are tried.
	material->data.setBool(6335, false);
	EXPECT_FALSE(enabled(6341));
	material->data.setBool(6335, true);
	EXPECT_TRUE(enabled(6341));
	// No rule claims 6024, so it gets the default answer, yes. A missing material turns even that
	// into no.
	EXPECT_TRUE(enabled(6024));
	EXPECT_FALSE(plugin(material).isParameterEnabled(nullptr, 6024, &material->data));
}

TEST_F(MaterialPageTest, MissingSettingsOrDocumentCountAsTexture)
{
	const ChannelParamIds r = spectralChannelIds(CHANNEL_ALBEDO);
	// First the settings are missing, then the document. Either one alone is enough for the answer
	// true.
	EXPECT_TRUE(linksTextureShader(nullptr, &document, r.shaderLinkId));
	EXPECT_TRUE(linksTextureShader(&material->data, nullptr, r.shaderLinkId));
	fill(r.shaderLinkId, Slot::Empty);
	// With both given, the same empty slot is no texture.
	EXPECT_FALSE(linksTextureShader(&material->data, &document, r.shaderLinkId));
	// Without settings a texture setting and a constant of the same channel are both enabled,
	// which no real slot content allows.
	EXPECT_TRUE(plugin(material).isParameterEnabled(material, r.texAId, nullptr));
	EXPECT_TRUE(plugin(material).isParameterEnabled(material, r.rgbColourId, nullptr));
}

// Random material graphs: every link of every kind, some closing loops.
TEST_F(MaterialPageTest, ReferenceTestsMatchReachabilityOnGeneratedGraphs)
{
	// All six links. materialReferences follows each of them whatever the type.
	const std::vector<int32_t> link_ids = { 6259, 6269, 6306, 6325, 6326, 6330 };
	// Diffuse and Phong have no links of their own, so they can only follow 6259 through the blend
	// switch.
	const std::vector<int32_t> types = { MATERIAL_DIFFUSE, MATERIAL_BLEND, MATERIAL_COATING, MATERIAL_DOUBLE_SIDED_THIN, MATERIAL_SPECULAR,
		MATERIAL_GLOSSY_TRANSPARENT, MATERIAL_FAST_SSS, MATERIAL_DIFFUSE_TRANSMITTER, MATERIAL_PHONG };
	// The links each type follows, written out from the rules; the implicit blend adds 6259.
	auto followed = [](const fakehost::Material& m) {
		const int64_t type = m.data.getInt(MATERIAL_TYPE_ID);
		std::set<int32_t> s;
		// Returns early, since a blend follows its two inputs with the switch on or off.
		if(type == MATERIAL_BLEND)
			return std::set<int32_t>{ 6259, 6269 };
		if(type == MATERIAL_COATING)
			s = { 6306 };
		if(type == MATERIAL_DOUBLE_SIDED_THIN)
			s = { 6325, 6326 };
		// The diffuse transmitter follows its medium only with switch 6010 on. The other three
		// types do so without it.
		if(type == MATERIAL_SPECULAR || type == MATERIAL_GLOSSY_TRANSPARENT || type == MATERIAL_FAST_SSS
			|| (type == MATERIAL_DIFFUSE_TRANSMITTER && m.data.getBool(6010)))
			s = { 6330 };
		if(m.data.getBool(6002))
			s.insert(6259);
		return s;
	};
	// The fixed seed gives the same graphs on each run, so the graph number in a failure is enough
	// to find it again.
	std::mt19937 rng(224);
	for(int graph = 0; graph < 40; ++graph)
	{
		fakehost::Document doc;
		// Between 3 and 8 materials: small enough for loops to be common, large enough for chains.
		const int n = 3 + graph % 6;
		std::vector<fakehost::Material*> ms;
		for(int k = 0; k < n; ++k)
			ms.push_back(doc.createMaterial(VELTRA_MATERIAL_ID, "M" + std::to_string(k)));
		for(fakehost::Material* m : ms)
		{
			m->data.set(MATERIAL_TYPE_ID, (int64_t)types[rng() % types.size()]);
			// Both switches are set at random for all types, including those that should ignore
			// them.
			m->data.setBool(6002, rng() % 2);
			m->data.setBool(6010, rng() % 2);
			// About a third of the links are set, and a target may be the material itself. The
			// others get an empty link and are not left out, because targets below expects a Link
			// under every id.
			for(int32_t id : link_ids)
				m->data.set(id, rng() % 3 == 0 ? fakehost::Link{ ms[rng() % n]->marker } : fakehost::Link());
		}
		// Reachability computed breadth first over the given edges: reach[i] holds j when a path
		// of one edge or more leads from i to j.
		auto closure = [&](auto edges) {
			std::vector<std::set<int>> reach(n);
			for(int i = 0; i < n; ++i)
			{
				// Starts from the neighbours of i and not from i, so i is in its own set only if a
				// loop leads back to it.
				std::vector<int> queue = edges(i);
				while(!queue.empty())
				{
					const int j = queue.back();
					queue.pop_back();
					// A node is expanded on its first arrival only, which ends the loop on cyclic
					// graphs. The order of visits does not affect the resulting set.
					if(reach[i].insert(j).second)
						for(int k : edges(j))
							queue.push_back(k);
				}
			}
			return reach;
		};
		// Turns the links of material i into indices in ms. An empty link finds no material and
		// adds no edge.
		auto targets = [&](int i, const std::set<int32_t>& ids) {
			std::vector<int> out;
			for(int32_t id : ids)
				if(const fakehost::Material* t = doc.findMaterial(std::get<fakehost::Link>(*ms[i]->data.find(id))))
					out.push_back((int)(std::find(ms.begin(), ms.end(), t) - ms.begin()));
			return out;
		};
		// The same closure over two sets of edges: all stored links for materialReferences, and
		// those in use for referencesMaterial.
		const auto any = closure([&](int i) { return targets(i, std::set<int32_t>(link_ids.begin(), link_ids.end())); });
		const auto typed = closure([&](int i) { return targets(i, followed(*ms[i])); });
		for(int i = 0; i < n; ++i)
			for(int j = 0; j < n; ++j)
			{
				// A material counts as referencing itself here even without a loop, which the
				// closure does not include.
				EXPECT_EQ(materialReferences(ms[i], ms[j]), i == j || any[i].count(j) > 0) << graph << ": " << i << " -> " << j;
				// Here the diagonal is true only when a loop of followed links returns to the
				// material.
				EXPECT_EQ(plugin(ms[i]).referencesMaterial(ms[j]), typed[i].count(j) > 0) << graph << ": " << i << " -> " << j;
			}
		EXPECT_FALSE(materialReferences(nullptr, ms[0]));
	}
}

TEST_F(MaterialPageTest, ReferenceTestsOfThePartsExamples)
{
	fakehost::Material* m = document.createMaterial(VELTRA_MATERIAL_ID, "M");
	fakehost::Material* coating = document.createMaterial(VELTRA_MATERIAL_ID, "Coating");
	coating->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_COATING);
	// Builds the chain from the blend over the coating to M. Both links suit their owner's type,
	// so both tests must find M.
	coating->data.set(6306, fakehost::Link{ m->marker });
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_BLEND);
	material->data.set(6259, fakehost::Link{ coating->marker });
	EXPECT_TRUE(materialReferences(material, m));
	EXPECT_TRUE(plugin(material).referencesMaterial(m));

	fakehost::Material* diffuse = document.createMaterial(VELTRA_MATERIAL_ID, "Diffuse");
	diffuse->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_DIFFUSE);
	// A diffuse material does not follow the medium link, so only the test over all links sees M.
	diffuse->data.set(6330, fakehost::Link{ m->marker });
	diffuse->data.setBool(6002, false);
	EXPECT_FALSE(plugin(diffuse).referencesMaterial(m));
	EXPECT_TRUE(materialReferences(diffuse, m)); // every link, whatever the type
	diffuse->data.set(6259, fakehost::Link{ m->marker });
	// The blend link is now stored, but its switch is off, so it still does not count.
	EXPECT_FALSE(plugin(diffuse).referencesMaterial(m));
	diffuse->data.setBool(6002, true);
	// The switch alone turns the stored link into one that is followed.
	EXPECT_TRUE(plugin(diffuse).referencesMaterial(m));
}

namespace
{

// A Phong material with its legacy exponent channel set up.
void setLegacy(fakehost::Container& d, double exponent, double texture_exponent, double texture_b)
{
	d.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_PHONG);
	// The upgrade sets this switch and does nothing while it is on, so it has to be cleared for
	// the helper to prepare a material again.
	d.setBool(MATERIAL_USE_ROUGHNESS_ID, false);
	d.setBool(6008, true);
	d.set(6040, exponent);
	d.set(6201, texture_exponent);
	d.set(6203, texture_b);
	// The legacy smoothing flag, which the upgrade should carry over to 12022.
	d.setBool(6289, true);
}

} // namespace

TEST_F(MaterialPageTest, UpgradeTurnsTheExponentIntoRoughness)
{
	// -5 must be clamped to give the same roughness as 0, which is 1. The largest value checks
	// that the formula holds at an extreme, where the result is nearly 0.
	for(double e : { -5.0, 0.0, 1.0, 100.0, 1e6, 1e300 })
	{
		// Each round starts from a legacy state again, since the round before left the material
		// upgraded.
		setLegacy(material->data, e, 2.0, 1.0);
		plugin(material).upgradeLegacyExponent(&material->data, &document);
		const double expected = std::pow(2.0 / (std::max(e, 0.0) + 2.0), 1.0 / 6.0);
		EXPECT_NEAR(material->data.getReal(12021), expected, 1e-12) << e;
		EXPECT_TRUE(material->data.getBool(MATERIAL_USE_ROUGHNESS_ID));
		EXPECT_FALSE(material->data.getBool(6008));
	}
	// A fixed number, independent of the formula repeated above: the sixth root of 2/102.
	EXPECT_NEAR(roughnessFromLegacyExponent(100), 0.5193, 1e-4);
}

TEST_F(MaterialPageTest, UpgradeSetsTextureCoefficients)
{
	struct Case
	{
		double textureExponent, textureB;
		double exponent, b, c;
	};
	// A texture exponent of 0 is read as 1 rather than divided by.
	for(const Case& c : { Case{ 4.0, 1.0, 0.25, -0.6, 0.8 }, Case{ 0.5, 0.0, 2.0, 0.6, 0.2 }, Case{ 0.0, -1.0, 1.0, 0.6, 0.2 } })
	{
		setLegacy(material->data, 10, c.textureExponent, c.textureB);
		// A leftover value that the upgrade must overwrite with 0.
		material->data.set(12018, 7.0);
		plugin(material).upgradeLegacyExponent(&material->data, &document);
		EXPECT_DOUBLE_EQ(material->data.getReal(12017), c.exponent);
		EXPECT_DOUBLE_EQ(material->data.getReal(12018), 0.0);
		EXPECT_DOUBLE_EQ(material->data.getReal(12019), c.b);
		EXPECT_DOUBLE_EQ(material->data.getReal(12020), c.c);
		// The flag set in setLegacy has to arrive at the roughness channel.
		EXPECT_TRUE(material->data.getBool(12022));
		EXPECT_TRUE(std::isfinite(material->data.getReal(12017)));
	}
}

TEST_F(MaterialPageTest, UpgradeMovesTheShaderOnceAndUndoesInOneStep)
{
	setLegacy(material->data, 50, 2.0, 1.0);
	fill(6200, Slot::Other);
	const fakehost::Value legacy_link = *material->data.find(6200);
	// The roughness slot is filled beforehand, so the test also shows that the moved link replaces
	// what was there.
	fill(12016, Slot::VSL);
	// Taken after the slots are filled, because this is the state the undo has to bring back.
	const fakehost::Container before = material->data;

	plugin(material).upgradeLegacyExponent(&material->data, &document);
	// The very same link is expected, so the shader is moved and not copied. The old slot must
	// then be empty.
	EXPECT_EQ(std::get<fakehost::Link>(*material->data.find(12016)), std::get<fakehost::Link>(legacy_link));
	EXPECT_EQ(std::get<fakehost::Link>(*material->data.find(6200)), fakehost::Link());
	// All the writes of the upgrade together form one step.
	ASSERT_EQ(fakehost::history(document).steps.size(), 1u);

	// The second call has to leave the settings exactly as the first one left them.
	const fakehost::Container after = material->data;
	plugin(material).upgradeLegacyExponent(&material->data, &document);
	EXPECT_TRUE(material->data.sameContents(after));
	EXPECT_EQ(fakehost::history(document).steps.size(), 1u); // nothing to undo the second time

	ASSERT_TRUE(fakehost::doUndo(document));
	// Compares all settings, so the slots, coefficients and both switches must return together.
	EXPECT_TRUE(material->data.sameContents(before));
	EXPECT_EQ(document.materials.size(), 1u); // the material itself stays

	// An empty legacy slot empties the roughness slot.
	setLegacy(material->data, 50, 2.0, 1.0);
	fill(6200, Slot::Empty);
	// Filled on purpose: with no legacy shader to move, the upgrade must clear this link and not
	// leave the old shader in use.
	fill(12016, Slot::Other);
	plugin(material).upgradeLegacyExponent(&material->data, &document);
	EXPECT_EQ(std::get<fakehost::Link>(*material->data.find(12016)), fakehost::Link());
}

TEST_F(MaterialPageTest, RenderInfoFlagsAreFixed)
{
	// The whole value is compared, so an additional bit fails the test as well as a lost one. The
	// call needs no material.
	EXPECT_EQ(CustomVeltraMaterial::renderInfoFlags(), (1 << 1) | (1 << 2) | (1 << 25) | (1 << 26));
}

TEST_F(MaterialPageTest, UpgradedMaterialExportsItsRoughness)
{
	// No shader is linked to the slot, so the upgraded roughness should be exported as a constant.
	setLegacy(material->data, 100, 1.0, 0.0);
	plugin(material).upgradeLegacyExponent(&material->data, &document);
	TestUtils::TempDir dir;
	ExportFrame frame(&document, dir.file("scene.vls"), 0, 0, 8, 8, -1.0, false, false);
	makeDefaultMaterials(frame);
	Veltra::SceneNodeMaterialRef node = getMaterialNode(material, frame);
	// Asserted and not merely expected, because the next lines dereference the node. The same
	// holds for the two casts.
	ASSERT_TRUE(node.nonNull());
	auto* phong = dynamic_cast<Veltra::PhongMaterial*>(node->material.getPointer());
	ASSERT_TRUE(phong);
	auto* roughness = dynamic_cast<const Veltra::ConstantWavelengthIndependentParam*>(phong->roughness.getPointer());
	ASSERT_TRUE(roughness);
	// The export must pass the stored number on unchanged, so it is compared more strictly than
	// the formula below.
	EXPECT_DOUBLE_EQ(roughness->value, material->data.getReal(12021));
	// Ties the exported value to the exponent of 100 that the material started with, about 0.519.
	EXPECT_NEAR(roughness->value, std::pow(2.0 / 102.0, 1.0 / 6.0), 1e-12);
}
