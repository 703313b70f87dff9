// The Phong converter as the renderer meets it: converted, written by the scene writer and read
// back by the parser.
#include "exporters/cveltra/source/shader/MaterialConversion.h"

#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/shader/ChannelConversion.h"
#include "exporters/cveltra/source/shader/NkDataFiles.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "scene_io/SceneParser.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

// Takes the fixture's material through conversion, file and parser, so the tests check what
// survives the written scene and not just the node in memory. Each call makes its own ExportFrame
// but uses the same scene.vls path in the temporary directory.
class PhongConverterTest : public ShaderHostTest
{
protected:
	// The material converted into a frame, written and read back.
	Reference<Veltra::PhongMaterial> writtenAndRead()
	{
		ExportFrame frame(&document, dir.file("scene.vls"), 0, 0, 8, 8, -1.0, false, false);
		makeDefaultMaterials(frame);
		Veltra::SceneNodeMaterialRef node = getMaterialNode(material, frame);
		// EXPECT and an explicit return, because the ASSERT macros return without a value and
		// would not compile in a function that returns one.
		EXPECT_TRUE(node.nonNull());
		if(node.isNull())
			return nullptr;
		frame.sceneRoot->writeToXMLFile(dir.file("scene.vls"), false, nullptr);
		SceneParser parser;
		Reference<Veltra::SceneNodeRoot> read = parser.parseSceneFile(dir.file("scene.vls"), std::vector<std::string>{ dir.path() }, "");
		// Found again by UID, so this also relies on the UID going into the file and being kept by
		// the parser. A missing node or one of another type ends as null, which the callers assert
		// against.
		Veltra::SceneNode* back = read->getNodeForUID(node->getUID());
		auto* m = back ? dynamic_cast<Veltra::SceneNodeMaterial*>(back) : nullptr;
		return m ? Reference<Veltra::PhongMaterial>(dynamic_cast<Veltra::PhongMaterial*>(m->material.getPointer())) : nullptr;
	}

	TestUtils::TempDir dir;
};

// Gives -1 for a null parameter or one that is not constant. The values expected below are all
// positive, so -1 cannot pass for one of them.
double constant(const Veltra::WavelengthIndependentParamRef& p)
{
	auto* c = dynamic_cast<const Veltra::ConstantWavelengthIndependentParam*>(p.getPointer());
	return c ? c->value : -1;
}

// A material stores its choice as an index into this table, so moving an entry would make stored
// choices name another file. The pinned positions catch that.
TEST(NkDataFiles, TableHasItsLengthAndItsOneUpperCaseSuffix)
{
	// An ASSERT, since entry 202 is read below and a shorter table would be read past its end.
	ASSERT_EQ(NK_DATA_FILE_COUNT, 203u);
	EXPECT_EQ(nkDataFileNames[0], "Ag.nk");
	EXPECT_EQ(nkDataFileNames[39], "Au.nk");
	EXPECT_EQ(nkDataFileNames[153], "sin_bf5.NK");
	EXPECT_EQ(nkDataFileNames[202], "Zrsi2.nk");
	for(size_t i = 0; i < NK_DATA_FILE_COUNT; ++i)
	{
		const std::string_view n = nkDataFileNames[i];
		// Must come before the substr: for a shorter name size() - 3 wraps around and substr
		// throws.
		ASSERT_GT(n.size(), 3u) << i;
		EXPECT_EQ(n.substr(n.size() - 3), i == 153 ? ".NK" : ".nk") << i;
		// Compares each pair once, 203 * 202 / 2 = 20503 comparisons, and tells upper from lower
		// case.
		for(size_t j = 0; j < i; ++j)
			EXPECT_NE(n, nkDataFileNames[j]) << i << " " << j;
	}
}

TEST_F(PhongConverterTest, FieldsAndNkPathOverTheSwitches)
{
	struct Case
	{
		bool specular, roughness, nk;
		int64_t index;
		std::optional<double> ior; // none: the container lacks 6038
		// The path expected in the scene, relative to the veltra_x64 directory; empty when no file
		// is to be named.
		std::string nk_data;
	};
	// The plug-in folder's SDK directory holds two of the files (Zrsi2.nk is not installed).
	fakehost::state().pluginDirectory = dir.file("plugin");
	FileUtils::createDirsForPath(dir.file("plugin/veltra_x64/nkdata/Ag.nk"));
	FileUtils::writeEntireFile(dir.file("plugin/veltra_x64/nkdata/Ag.nk"), "1 1.5 3.5 0\n0.1 3\n");
	FileUtils::writeEntireFile(dir.file("plugin/veltra_x64/nkdata/sin_bf5.NK"), "1 1.5 3.5 0\n2 0\n");
	const Case cases[] = {
		{ false, false, true, 0, 1.7, "nkdata/Ag.nk" },
		{ true, true, true, 202, 2.5, "" }, // not installed: the material's own IOR, and a warning
		{ true, false, true, 153, std::nullopt, "nkdata/sin_bf5.NK" },
		{ false, true, false, 40, 1.3, "" }, // the choice counts only with 6144 on
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.index) + (c.specular ? " specular" : " diffuse") + (c.roughness ? " roughness" : " exponent"));
		// The checks below count lines, so the warning of the case with index 202 must not still
		// be there in the next one.
		fakehost::state().console.clear();
		fakehost::Container& d = material->data;
		// A new container for each case. Otherwise the third would still hold the 2.5 that the
		// second stored under 6038 and would not test a missing value.
		d = fakehost::Container();
		d.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_PHONG);
		// Runs before the explicit switches, so that the albedo switch set to false below is what
		// the converter sees.
		setChannelTogglesForType(d);
		d.setBool(6039, c.specular);
		d.setBool(MATERIAL_USE_ROUGHNESS_ID, c.roughness);
		d.setBool(6144, c.nk);
		d.set(6299, c.index);
		if(c.ior)
			d.set(6038, *c.ior);
		// Roughness and exponent are both stored in every case, which shows that the switch
		// decides between them and not the mere presence of a value.
		d.set(scalarChannelIds(CHANNEL_ROUGHNESS).valueId, 0.3);
		d.set(scalarChannelIds(CHANNEL_EXPONENT).valueId, 250.0);
		d.set(scalarChannelIds(CHANNEL_FRESNEL_SCALE).valueId, 0.75);
		const ChannelParamIds albedo = spectralChannelIds(CHANNEL_ALBEDO);
		d.setBool(channelEnableId(CHANNEL_ALBEDO), false); // forced all the same
		d.set(albedo.spectrumKindId, (int64_t)SPECTRUM_RGB);
		d.set(albedo.rgbColourId, fakehost::Vector{ 0.2, 0.4, 0.6 });

		Reference<Veltra::PhongMaterial> p = writtenAndRead();
		ASSERT_TRUE(p.nonNull());
		EXPECT_EQ(p->name.toStdString(), "Mat");
		EXPECT_EQ(p->nk_data.toStdString(), c.nk_data);
		EXPECT_DOUBLE_EQ(p->ior, c.ior.value_or(0.0));
		EXPECT_EQ(p->specular_reflectivity.nonNull(), c.specular);
		// The albedo channel was switched off above, yet a diffuse material has its albedo; a
		// specular one has none.
		EXPECT_EQ(p->diffuse_albedo.nonNull(), !c.specular);
		if(c.roughness)
		{
			EXPECT_NEAR(constant(p->roughness), 0.3, 1e-12);
			EXPECT_EQ(constant(p->exponent), 5000.0); // the SDK default stays
		}
		else
		{
			EXPECT_NEAR(constant(p->exponent), 250.0, 1e-9);
			EXPECT_TRUE(p->roughness.isNull());
		}
		EXPECT_NEAR(constant(p->fresnel_scale), 0.75, 1e-12);
		// Index 40 has no file in the folder either, but with 6144 off that must stay silent.
		if(c.index == 202)
		{
			ASSERT_EQ(fakehost::state().console.size(), 1u);
			const std::string& line = fakehost::state().console[0];
			for(const char* part : { "'Mat'", "'Zrsi2.nk'", "not installed", "2.5" })
				EXPECT_NE(line.find(part), std::string::npos) << line;
		}
		else
			EXPECT_TRUE(fakehost::state().console.empty());
	}
}

// A stored choice outside the table names no file: no nk data, and one line naming the material.
TEST_F(PhongConverterTest, ChoiceOutsideTheTableWritesNoNkDataAndSaysSo)
{
	// -1 and 203 lie just outside the valid 0 to 202. 1 << 40 has 32 zero low bits, so narrowing
	// it to 32 bits before the range check would turn it into index 0 and pick Ag.nk.
	for(int64_t index : { (int64_t)-1, (int64_t)203, (int64_t)1 << 40 })
	{
		SCOPED_TRACE(index);
		fakehost::state().console.clear();
		material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_PHONG);
		material->data.setBool(6144, true);
		material->data.set(6299, index);
		Reference<Veltra::PhongMaterial> p = writtenAndRead();
		ASSERT_TRUE(p.nonNull());
		EXPECT_TRUE(p->nk_data.empty());
		ASSERT_EQ(fakehost::state().console.size(), 1u);
		EXPECT_NE(fakehost::state().console[0].find("'Mat'"), std::string::npos) << fakehost::state().console[0];
		// The message must carry the full 64-bit value, 1099511627776 for the last index.
		EXPECT_NE(fakehost::state().console[0].find(std::to_string(index)), std::string::npos) << fakehost::state().console[0];
	}
}

} // namespace
