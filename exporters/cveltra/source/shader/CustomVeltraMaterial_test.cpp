// The plug-in's material in the stand-in host: its registration, a new material's container,
// saving and loading with the disk level, the migration of materials saved before level 1, and
// the channel toggles of every type.

#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"

#include "exporters/cveltra/source/PluginStart.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using fakehost::Container;
using fakehost::Link;
using fakehost::Value;
using fakehost::Vector;

namespace
{

// A switch is stored as the 64-bit integer 0 or 1, the same kind of value that i() gives, so
// b(true) and i(1) compare equal. Passing the bool through this helper keeps the expected tables
// in the form the container holds.
Value b(bool v) { return (int64_t)(v ? 1 : 0); }
Value i(int64_t v) { return v; }

// A host with the material registered, as the plug-in start leaves it.
class MaterialTest : public testing::Test
{
protected:
	// The reset comes first, because the host's state is global and would otherwise carry
	// registrations, strings and refusals over from the test before. The name has to be in place
	// before registering: with an empty one registerVeltraMaterial() returns true but registers
	// nothing, and the tests that create materials would have no plug-in to create them from.
	void SetUp() override
	{
		fakehost::state().reset();
		fakehost::state().strings[VELTRA_MATERIAL_NAME_STRING] = "Veltra Material";
		ASSERT_TRUE(registerVeltraMaterial());
	}

	// Changes the level in the host's record of the plug-in instead of registering a second time.
	// A document saved after this call carries the given level, which is how a test produces a
	// file of an older level; it has to put the current level back before it loads.
	void setRegisteredDiskLevel(int32_t level)
	{
		for(fakehost::Registration& r : fakehost::state().registrations)
			if(r.id == VELTRA_MATERIAL_ID)
				r.diskLevel = level;
	}

	// Writes the document to a file and reads it into a new, separate document. The file name is
	// fixed, so a second call in one test replaces the first file. On a failed load the result is
	// null, and callers assert on it before using it.
	std::unique_ptr<fakehost::Document> saveAndLoad(const fakehost::Document& document)
	{
		const std::string path = tmp.file("document.c4dsim");
		std::string error;
		// EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
		// in a function that returns one.
		EXPECT_TRUE(fakehost::saveDocument(document, path, error)) << error;
		std::unique_ptr<fakehost::Document> loaded = fakehost::loadDocument(path, error);
		EXPECT_TRUE(loaded) << error;
		return loaded;
	}

	// googletest builds a new fixture object for each test, so files of one test are not seen by
	// the next.
	TestUtils::TempDir tmp;
};

// The initial values of a new material, from the tables: every parameter with one, the
// spectral channels, the scalar, displacement and vector channels, and the diffuse type's
// toggles (the preview is checked on its own).
std::map<int32_t, Value> initialValues()
{
	// The ids stand as plain numbers, the ones a saved document carries. If the plug-in renumbers
	// a parameter, the comparison reports both a missing and an unexpected id.
	std::map<int32_t, Value> v = {
		{ 6024, i(6025) }, { 6032, i(6034) }, { 6333, b(false) }, { 6334, b(false) }, { 6345, b(true) }, { 6090, i(0) }, { 6348, 1.0 },
		{ 6080, b(false) }, { 6083, i(6084) }, { 6088, 100.0 }, { 6038, 1.6 }, { 6039, b(false) }, { 6144, b(false) }, { 6299, i(1) },
		{ 6049, b(true) }, { 6329, std::string() }, { 6259, Link() }, { 6269, Link() }, { 6261, b(false) }, { 6306, Link() }, { 6304, 1.5 },
		{ 6305, b(false) }, { 6325, Link() }, { 6326, Link() }, { 6327, 1.5 }, { 6330, Link() }, { 6265, i(1024) }, { 6266, i(1024) },
		{ 6352, i(6354) },
		// Medium page.
		{ 6041, i(6042) }, { 6045, i(10) }, { 6046, 1.6 }, { 6047, 0.0 }, { 6048, b(false) }, { 6284, 2.0 }, { 6285, Vector{ 0, 0, 0 } },
		{ 6126, 0.05 }, { 6127, 0.25 }, { 6128, 0.5 }, { 6210, i(6104) }, { 6129, Vector{ 1, 1, 1 } }, { 6130, 1.0 }, { 6216, 1.0 },
		{ 6224, 6500.0 }, { 6225, 1.0 }, { 6228, 0.0 }, { 6230, i(400) }, { 6231, i(700) }, { 6232, std::string("0.1 0.1") }, { 6246, 100.0 },
		{ 6247, 600.0 }, { 6248, 1.0 }, { 6249, 1.0 }, { 6217, i(6107) }, { 6133, Vector{ 0, 0, 0 } }, { 6134, 1.0 }, { 6223, 1.0 },
		{ 6226, 6500.0 }, { 6227, 1.0 }, { 6229, 0.0 }, { 6234, i(400) }, { 6235, i(700) }, { 6236, std::string("0.1 0.1") }, { 6250, 100.0 },
		{ 6251, 600.0 }, { 6252, 1.0 }, { 6253, 1.0 }, { 6136, i(6137) }, { 6141, Vector{ 0.9, 0.9, 0.9 } }, { 6142, 2.2 },
		// Toggles of the diffuse type.
		{ 6003, b(true) },
	};
	for(int32_t off : { 6004, 6010, 6008, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 })
		v[off] = b(false);
	// Adds the six texture entries of one channel. They are expected whether or not a texture is
	// assigned, and between channels only the exponent differs: 2.2 for the spectral ones, 1.0 for
	// the scalar and other ones below.
	auto texture = [&](const ChannelTextureIds& r, double exponent) {
		v[r.texExponentId] = exponent;
		v[r.texAId] = 0.0;
		v[r.texBId] = 1.0;
		v[r.texCId] = 0.0;
		v[r.texSmoothId] = b(false);
		v[r.texExponentEnableId] = b(false);
	};
	// Each base number stands for one spectral channel, and spectralChannelIds() derives the ids
	// of its parameters from it. The values of all spectrum kinds are expected in each channel,
	// not just those of the kind selected, so switching the kind later finds its values already
	// there.
	for(int32_t base : { 18000, 19000, 10000, 16000, 26000, 27000 })
	{
		const ChannelParamIds r = spectralChannelIds(base);
		// The channels at 10000 and 16000 start with kind 6107, the other four with 6104.
		const bool uniform = base == 10000 || base == 16000;
		v[r.spectrumKindId] = i(uniform ? 6107 : 6104);
		v[r.rgbColourId] = Vector{ 1, 1, 1 };
		v[r.rgbGainId] = 0.8;
		v[r.rgbGammaId] = 2.2;
		v[r.blackbodyTemperatureId] = 6500.0;
		v[r.blackbodyGainId] = 1.0;
		v[r.peakMinId] = 450.0;
		v[r.peakWidthId] = 200.0;
		v[r.peakValueId] = 1.0;
		v[r.peakBaseValueId] = 0.0;
		// By base: 10000 gives 0.0, 16000 gives 0.5, and the remaining four give 1.0 although
		// another kind is selected in them.
		v[r.uniformValueId] = base == 10000 ? 0.0 : base == 16000 ? 0.5 : 1.0;
		v[r.tabulatedStartId] = 400.0;
		v[r.tabulatedEndId] = 700.0;
		v[r.tabulatedValuesId] = std::string("1.0 1.0");
		// The channel at 26000 has no texture entries. Expecting them here would make the test
		// report six missing ids.
		if(base != 26000)
			texture(r, 2.2);
	}
	// Base and initial value of the scalar channels. 22000 and 24000 are left out on purpose: they
	// get texture entries after the loop but no value, and a value written for them would be
	// reported as unexpected.
	const std::pair<int32_t, double> values[] = { { 20000, 0.2 }, { 11000, 1000 }, { 12000, 0.5 }, { 15000, 0.5 }, { 13000, 1 }, { 14000, 1 },
		{ 17000, 0.5 }, { 23000, 0 }, { 25000, 0.5 } };
	for(const auto& [base, value] : values)
	{
		v[scalarChannelIds(base).valueId] = value;
		texture(scalarChannelIds(base), 1.0);
	}
	texture(scalarChannelIds(22000), 1.0);
	texture(scalarChannelIds(24000), 1.0);
	return v;
}

} // namespace

TEST_F(MaterialTest, Registration)
{
	// This is a reference to the host's own list, not a copy, so the checks on r[0] have to come
	// before the list is cleared further down.
	const std::vector<fakehost::Registration>& r = fakehost::state().registrations;
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].describe(), "kind 2, id 1024337, name \"Veltra Material\", description \"Mveltramaterial\", info 536870913, disk level 1");
	EXPECT_EQ(r[0].allocMaterial, &CustomVeltraMaterial::alloc);

	// An empty name registers nothing and counts as done.
	fakehost::state().registrations.clear();
	// Without an entry in the string table the name comes back empty. The list was cleared just
	// before, so whatever it holds after the call comes from that call.
	fakehost::state().strings.erase(VELTRA_MATERIAL_NAME_STRING);
	EXPECT_TRUE(registerVeltraMaterial());
	EXPECT_TRUE(fakehost::state().registrations.empty());
	// A refusal is the host's answer.
	fakehost::state().strings[VELTRA_MATERIAL_NAME_STRING] = "Veltra Material";
	// The name has to be restored before this step. With an empty name the function returns true
	// before the host can refuse, and the refusal would go untested.
	fakehost::state().rejectIds = { VELTRA_MATERIAL_ID };
	EXPECT_FALSE(registerVeltraMaterial());

	// The object is made directly, without a document, so no host material is attached yet and
	// node has to be null. alloc() hands over a raw pointer, which the unique_ptr takes so that
	// the object is freed at the end of the test.
	std::unique_ptr<fakehost::MaterialData> data(CustomVeltraMaterial::alloc());
	const auto* m = dynamic_cast<CustomVeltraMaterial*>(data.get());
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->node, nullptr);
	EXPECT_FALSE(m->updating);
	for(int k = 0; k < 3; ++k)
		EXPECT_TRUE(m->diffuseColour[k] == 0 && m->emissionColour[k] == 0);
}

// Exactly the tables' values, each once, and the preview scene; the object's own fields reset.
TEST_F(MaterialTest, NewMaterialHoldsTheInitialValues)
{
	fakehost::Document document;
	fakehost::Material* material = document.createMaterial(VELTRA_MATERIAL_ID);
	ASSERT_NE(material, nullptr);
	const Container& c = material->data;

	// The comparison runs both ways. The loop over the container finds duplicates, unexpected ids
	// and wrong values; the loop over the expected map then finds ids that were not written at
	// all.
	const std::map<int32_t, Value> expected = initialValues();
	std::set<int32_t> seen;
	for(const Container::Entry& e : c.entries)
	{
		// insert() reports false in its second member when the id was already in the set, which is
		// how an entry written twice is noticed. A lookup by id could not show that.
		EXPECT_TRUE(seen.insert(e.id).second) << "written twice: " << e.id;
		if(e.id == MATERIAL_PREVIEW_ID)
			continue;
		const auto it = expected.find(e.id);
		if(it == expected.end())
			ADD_FAILURE() << "not an initial value: " << e.id;
		else
			EXPECT_TRUE(e.value == it->second) << "id " << e.id;
	}
	for(const auto& [id, value] : expected)
		EXPECT_TRUE(seen.count(id)) << "missing: " << id;

	const auto* preview_value = c.find(MATERIAL_PREVIEW_ID);
	ASSERT_NE(preview_value, nullptr);
	// get_if gives null when the entry holds another kind of value, and the second half of the
	// check below rejects an empty shared pointer. Both have to pass before the data is cast and
	// read.
	const auto* data = std::get_if<std::shared_ptr<fakehost::CustomData>>(preview_value);
	ASSERT_TRUE(data && *data);
	const auto* preview = dynamic_cast<const fakehost::MaterialPreviewData*>(data->get());
	ASSERT_NE(preview, nullptr);
	EXPECT_EQ(preview->type(), 1011153);
	EXPECT_EQ(preview->previewType, 1050);
	EXPECT_EQ(preview->sceneName, "Veltra Sphere");

	const auto* object = dynamic_cast<CustomVeltraMaterial*>(material->object.get());
	ASSERT_NE(object, nullptr);
	// The plug-in object points back to the host material that owns it. The loaded materials are
	// checked for the same link, since there the object belongs to the new material and not to the
	// saved one.
	EXPECT_EQ(object->node, material);
	EXPECT_EQ(object->colourShader, nullptr);
	EXPECT_FALSE(object->transparent);
	EXPECT_EQ(object->previewUpdateCounter, 0);
}

// Without the preview data the host gets no material.
TEST_F(MaterialTest, NoPreviewDataNoMaterial)
{
	// With this data type refused, the preview scene cannot be made and the new material's
	// initialisation fails. The host then has to return null and must not leave a half-filled
	// material in the document's list.
	fakehost::state().refuseCustomData = { fakehost::CUSTOMDATATYPE_MATPREVIEW };
	fakehost::Document document;
	EXPECT_EQ(document.createMaterial(VELTRA_MATERIAL_ID), nullptr);
	EXPECT_TRUE(document.materials.empty());
}

// Saved and loaded at the current disk level, materials come back as they were.
TEST_F(MaterialTest, SaveAndLoadKeepsMaterials)
{
	fakehost::Document document;
	ASSERT_NE(document.createMaterial(VELTRA_MATERIAL_ID, "Default"), nullptr);
	// The name holds a two-byte UTF-8 letter and a line break. The document file is read line by
	// line, so an unescaped break would split the material's line and the rest would be taken for
	// an entry.
	fakehost::Material* edited = document.createMaterial(VELTRA_MATERIAL_ID, "Glas-Kugel \xC3\xBC\nzwei");
	ASSERT_NE(edited, nullptr);
	edited->data.setBool(6007, true); // emission on, roughness still on: a level-1 material keeps both
	// The link refers to the other material by its marker, not by address, so it can be resolved
	// again in the loaded document.
	edited->data.set(6259, Link{ document.materials[0]->marker });
	edited->data.set(6351, std::string("mask \\ name"));
	// 0.1 has no exact binary form. It comes back equal only if the file keeps enough digits.
	edited->data.set(6348, 0.1);

	const std::unique_ptr<fakehost::Document> loaded = saveAndLoad(document);
	ASSERT_TRUE(loaded);
	ASSERT_EQ(loaded->materials.size(), 2u);
	for(size_t k = 0; k < 2; ++k)
	{
		const fakehost::Material& a = *document.materials[k];
		const fakehost::Material& l = *loaded->materials[k];
		EXPECT_EQ(l.type, a.type);
		EXPECT_EQ(l.name, a.name);
		EXPECT_EQ(l.marker, a.marker);
		EXPECT_TRUE(l.data.sameContents(a.data)) << l.data.describe();
		const auto* object = dynamic_cast<CustomVeltraMaterial*>(l.object.get());
		ASSERT_NE(object, nullptr);
		EXPECT_EQ(object->node, &l);
	}
	// The link is looked up in the loaded document and has to lead to that document's own first
	// material, not to the one it was saved from.
	EXPECT_EQ(loaded->findMaterial(std::get<Link>(*loaded->materials[1]->data.find(6259))), loaded->materials[0].get());
	// The migration of older materials would have added 6347 here, because 6007 is on. Its absence
	// shows that a level-1 material is loaded without being migrated.
	EXPECT_FALSE(loaded->materials[1]->data.find(6347));
}

// A plug-in material's container keeps file names, vectors, sub-containers and custom data
// through a save and load.
TEST_F(MaterialTest, SaveAndLoadKeepsEveryKindOfValue)
{
	fakehost::Document document;
	fakehost::Material* material = document.createMaterial(VELTRA_MATERIAL_ID);
	ASSERT_NE(material, nullptr);
	// A space and a backslash in the path test the escaping. The 1e300 in the vector below lies
	// far beyond the range of a float, so it survives only if the components are kept as doubles.
	material->data.set(7001, fakehost::Filename{ "/textures/a map\\b.ppm" });
	material->data.set(7002, Vector{ -0.5, 1e300, 3 });
	// The nested container holds an empty file name and an entry without a value. Both have to
	// come back as entries and not be dropped.
	auto sub = std::make_shared<Container>();
	sub->set(1, fakehost::Filename{ "" });
	sub->set(2, Value());
	material->data.set(7003, sub);

	const std::unique_ptr<fakehost::Document> loaded = saveAndLoad(document);
	ASSERT_TRUE(loaded);
	ASSERT_EQ(loaded->materials.size(), 1u);
	EXPECT_TRUE(loaded->materials[0]->data.sameContents(material->data)) << loaded->materials[0]->data.describe();
	ASSERT_NE(loaded->materials[0]->data.getFilename(7001), nullptr);
	EXPECT_EQ(loaded->materials[0]->data.getFilename(7001)->path, "/textures/a map\\b.ppm");
}

// One document holds objects, render data, the host's materials and plug-in materials; a plug-in
// material takes shaders and texture tags like the host's. The document file keeps plug-in
// materials only, so a document with more is not saved rather than saved in part.
TEST_F(MaterialTest, DocumentsWithMoreThanPluginMaterials)
{
	// The document is given several things the file cannot hold, and they are removed one at a
	// time. Each save names the next obstacle: first the render data, then the object, then the
	// shaders, then the foreign material. The order of these steps therefore follows the order of
	// the host's checks.
	fakehost::Document document;
	fakehost::Material* material = document.createMaterial(VELTRA_MATERIAL_ID);
	ASSERT_NE(material, nullptr);
	fakehost::Shader* colour = material->insertShader(fakehost::makeShader(fakehost::SHADER_COLOR));
	material->links[fakehost::MATERIAL_COLOR_SHADER] = colour;
	EXPECT_EQ(material->link(fakehost::MATERIAL_COLOR_SHADER), colour);
	fakehost::BaseObject* plane = document.addObject(fakehost::makePlanePrimitive());
	fakehost::Tag* tag = plane->addTag(fakehost::TAG_TEXTURE, "Texture");
	// The tag gets its material through a lookup by marker, the same way a stored link is
	// resolved.
	tag->material = document.findMaterial(Link{ material->marker });
	EXPECT_EQ(tag->material, material);
	document.renderData.emplace_back();
	ASSERT_NE(document.getActiveRenderData(), nullptr);

	const std::string path = tmp.file("more.c4dsim");
	std::string error;
	EXPECT_FALSE(fakehost::saveDocument(document, path, error));
	EXPECT_EQ(error, path + ": the file keeps materials and objects, not the document's render data");
	document.renderData.clear();
	EXPECT_FALSE(fakehost::saveDocument(document, path, error));
	EXPECT_EQ(error, path + ": object 'Plane' holds children, caches, geometry, a motion, a layer or tag links, which the file does not keep");

	document.objects.clear();
	document.renderData.clear();
	EXPECT_FALSE(fakehost::saveDocument(document, path, error));
	EXPECT_EQ(error, path + ": material 'Mat' holds shaders, which the file does not keep");

	material->shaders.clear();
	// The link table still refers to the shader that was just removed, so it is emptied along with
	// the shader list.
	material->links.clear();
	// The material is put into the list directly, since createMaterial() is used for registered
	// plug-ins and this type belongs to none.
	auto standard = std::make_shared<fakehost::Material>();
	standard->type = fakehost::MATERIAL_STANDARD;
	standard->name = "Standard";
	document.materials.push_back(standard);
	EXPECT_FALSE(fakehost::saveDocument(document, path, error));
	EXPECT_EQ(error, path + ": material 'Standard' is of no registered material plug-in");
	// None of the four refused saves may leave a file behind, not even a partial one: the document
	// is checked before anything is written.
	EXPECT_FALSE(FileUtils::fileExists(path));

	document.materials.pop_back();
	const std::unique_ptr<fakehost::Document> loaded = saveAndLoad(document);
	ASSERT_TRUE(loaded);
	EXPECT_EQ(loaded->materials.size(), 1u);
}

// A material saved before disk level 1: the roughness switch goes off, and the base emission
// comes on with the emission; nothing else changes.
TEST_F(MaterialTest, LevelZeroMaterialsMigrate)
{
	fakehost::Document document;
	fakehost::Material* with_emission = document.createMaterial(VELTRA_MATERIAL_ID, "lit");
	fakehost::Material* without = document.createMaterial(VELTRA_MATERIAL_ID, "unlit");
	ASSERT_TRUE(with_emission && without);
	// Only this material has its emission on. It has no 6347 entry yet, so the migration has to
	// add one, while the other material stores 6347 as false and has to keep it that way.
	with_emission->data.setBool(6007, true);
	without->data.setBool(6347, false);
	// Both must start with 6345 on, otherwise finding it off after loading would prove nothing.
	ASSERT_TRUE(with_emission->data.getBool(6345) && without->data.getBool(6345));

	// saveAndLoad() cannot be used here, because the level has to change between the two steps: 0
	// while saving, the current one while loading. The difference between the stored and the
	// registered level is what starts the migration.
	setRegisteredDiskLevel(0);
	const std::string path = tmp.file("old.c4dsim");
	std::string error;
	ASSERT_TRUE(fakehost::saveDocument(document, path, error)) << error;
	setRegisteredDiskLevel(VELTRA_MATERIAL_DISK_LEVEL);
	const std::unique_ptr<fakehost::Document> loaded = fakehost::loadDocument(path, error);
	ASSERT_TRUE(loaded) << error;
	ASSERT_EQ(loaded->materials.size(), 2u);

	// The expected contents are copies of the originals with just the migrated switches changed,
	// so any other difference in the loaded container fails the comparison.
	Container lit = with_emission->data;
	lit.setBool(6345, false);
	lit.setBool(6347, true);
	EXPECT_TRUE(loaded->materials[0]->data.sameContents(lit)) << loaded->materials[0]->data.describe();
	Container unlit = without->data;
	unlit.setBool(6345, false);
	EXPECT_TRUE(loaded->materials[1]->data.sameContents(unlit)) << loaded->materials[1]->data.describe();

	// Saved again at level 1, the migrated materials load as they are.
	const std::unique_ptr<fakehost::Document> again = saveAndLoad(*loaded);
	ASSERT_TRUE(again);
	EXPECT_TRUE(again->materials[0]->data.sameContents(lit));
	EXPECT_TRUE(again->materials[1]->data.sameContents(unlit));
}

// Every type, from random toggle states, in both roughness modes (and with none stored): the
// toggles the type names take its values, every other entry stays as it was.
TEST_F(MaterialTest, TogglesForEveryType)
{
	// One row per type. A toggle in neither list has to keep its random state, or stay absent if
	// it was not stored: 6280 for type 6029, for example, or 6003 for type 6342.
	struct Row
	{
		int32_t type;
		std::vector<int32_t> on, off;
		// Where this is set, 6008 and 6311 appear in neither list, because their values depend on
		// the roughness switch.
		bool roughness_choice; // 6008 := not r, 6311 := r
	};
	const Row rows[] = {
		{ 6025, { 6003 }, { 6004, 6010, 6008, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false },
		{ 6026, { 6003, 6009 }, { 6004, 6010, 6008, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false },
		{ 6027, { 6003, 6004, 6315 }, { 6010, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6317, 6316, 6318, 6319 }, true },
		{ 6028, { 6003 }, { 6004, 6008, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false },
		{ 6029, { 6010, 6011 }, { 6003, 6004, 6008, 6009, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false },
		{ 6030, { 6002 }, { 6003, 6004, 6010, 6008, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false },
		{ 6031, { 6010 }, { 6003, 6004, 6009, 6011, 6303, 6313, 6307, 6310, 6317, 6315, 6316, 6318, 6319 }, true },
		{ 6262, {}, { 6003, 6004, 6010, 6008, 6009, 6005, 6292, 6006, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false },
		{ 6300, { 6303, 6307, 6310, 6311, 6315 }, { 6003, 6004, 6010, 6008, 6009, 6011, 6280, 6313, 6317, 6316, 6318, 6319 }, false },
		{ 6301, { 6313, 6311, 6317, 6315, 6316, 6318, 6319 }, { 6003, 6004, 6010, 6008, 6009, 6011, 6280, 6303, 6307, 6310 }, false },
		{ 6337, { 6338 }, {}, false },
		{ 6342, { 6010, 6311, 6315 }, { 6004, 6008, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6317, 6316, 6318, 6319 }, false },
		{ 6999, {}, {}, false }, // not a type: nothing changes
		{ 0, { 6003 }, { 6004, 6010, 6008, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false }, // none stored: diffuse
	};
	// These are added by hand to the toggles of the channel table. An id that occurs twice does no
	// harm: its state is drawn again, and the expected container is copied only afterwards.
	std::vector<int32_t> toggles = { 6004, 6010, 6011, 6303, 6313, 6338 };
	for(const MaterialChannel& c : materialChannels())
		toggles.push_back(c.toggleId);

	// The seed is fixed, so a failure named by type, roughness mode and trial comes back on the
	// next run. The 14 rows, 3 modes and 8 trials make 336 containers.
	std::mt19937 rng(217);
	for(const Row& row : rows)
		for(int roughness_mode = 0; roughness_mode < 3; ++roughness_mode) // off, on, not stored
			for(int trial = 0; trial < 8; ++trial)
			{
				SCOPED_TRACE("type " + std::to_string(row.type) + ", roughness " + std::to_string(roughness_mode) + ", trial " + std::to_string(trial));
				Container c;
				// Type 0 stands for a container without a type entry. Its row equals that of 6025,
				// the type such a container is treated as.
				if(row.type != 0)
					c.set(MATERIAL_TYPE_ID, (int64_t)row.type);
				if(roughness_mode < 2)
					c.setBool(MATERIAL_USE_ROUGHNESS_ID, roughness_mode == 1);
				c.set(6351, std::string("kept"));
				for(int32_t t : toggles)
				{
					// Three states: 0 stores the toggle as off, 1 stores it as on, and 2 leaves it
					// out, so the function also has to add entries that are not there yet.
					const int state = std::uniform_int_distribution<int>(0, 2)(rng);
					if(state < 2)
						c.setBool(t, state == 1);
				}
				// The copy is taken before the call and then changed by the row's lists, so it
				// holds the random start state wherever the row says nothing.
				Container expected = c;
				for(int32_t t : row.on)
					expected.setBool(t, true);
				for(int32_t t : row.off)
					expected.setBool(t, false);
				if(row.roughness_choice)
				{
					// A roughness switch that is not stored counts as off: modes 0 and 2 both give
					// 6008 on and 6311 off, and mode 1 gives the reverse.
					expected.setBool(6008, roughness_mode != 1);
					expected.setBool(6311, roughness_mode == 1);
				}
				setChannelTogglesForType(c);
				// Same values by id (a toggle set for the first time goes at the end).
				ASSERT_EQ(c.entries.size(), expected.entries.size());
				// The sizes are equal at this point, so finding each expected id with its value
				// also shows that the function added nothing else. The order of the entries is
				// left out of the comparison.
				for(const Container::Entry& e : expected.entries)
				{
					const Value* got = c.find(e.id);
					ASSERT_NE(got, nullptr) << e.id;
					EXPECT_TRUE(*got == e.value) << e.id;
				}
			}
}

// What the host reads from a document it cannot use is named by file and line.
TEST_F(MaterialTest, MalformedDocumentsSayWhere)
{
	struct Case
	{
		const char* text;
		const char* error; // after "<path>:"
	};
	const Case cases[] = {
		{ "something else\n", "1: not a document (expected 'c4dsim document 1')" },
		{ "c4dsim document 1\nmaterial 999 1 5 Mat\nend\n", "2: no material plug-in 999 is registered" },
		{ "c4dsim document 1\nmaterial 1024337 1 5 Mat\n6024 q 1\nend\n", "3: unknown value kind 'q'" },
		{ "c4dsim document 1\nmaterial 1024337 1 5 Mat\n6024 i 1\n", "3: the file ends before 'end'" },
		{ "c4dsim document 1\nmaterial 1024337 1 5 Mat\n6000 x 1011153 nonsense\nend\n", "3: malformed data of custom data type 1011153" },
	};
	const std::string path = tmp.file("bad.c4dsim");
	for(const Case& c : cases)
	{
		// Each text replaces the one before under the same path, so the expected message differs
		// only after the path.
		FileUtils::writeEntireFile(path, c.text);
		std::string error;
		EXPECT_FALSE(fakehost::loadDocument(path, error));
		EXPECT_EQ(error, path + ":" + c.error);
	}
}
