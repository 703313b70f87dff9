// Media read by the scene parser, turned into UI media and built again, write the same medium
// (a scattering medium scatters uniformly, and the ior table goes); media no editor shows pass
// through an edit of their name.

#include "qt/nodemodel/UIMedium.h"

#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/NodeModelTestUtils.h"
#include "sdk/Medium.h"
#include "sdk/PhaseFunction.h"
#include "sdk/SceneNodeMedium.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

using namespace Veltra;

namespace
{

// The medium as a medium node writes it.
std::string xmlOf(const MediumRef& medium)
{
	return GuiTest::writtenMediumXML(medium);
}

// Gives the message of the exception a build throws, or a fixed text when it succeeds, so that a
// test can compare one string and a build that wrongly succeeds shows up readably in the failure.
std::string buildError(const UIMedium& medium)
{
	try
	{
		medium.buildMediumNode();
	}
	catch(Veltra::Exception& e)
	{
		return e.what();
	}
	return "(no error)";
}

// Gives each test its own temporary directory, which is also the directory handed to the parser,
// so voxel files written there can be named by a bare file name in the XML.
class UIMediumTest : public testing::Test
{
protected:
	// The medium of the one medium element of a scene-data document.
	MediumRef parseMedium(const std::string& medium_elem)
	{
		const std::vector<SceneNodeRef> nodes = GuiTest::parseSceneData(medium_elem, dir.path());
		// Throws because the fatal GoogleTest assertions only work in functions returning void;
		// GoogleTest reports the exception as a failure of the running test.
		if(nodes.size() != 1 || nodes[0]->getNodeType() != SceneNodeType_Medium)
			throw std::runtime_error("expected one medium in " + medium_elem);
		return nodes[0].downcast<SceneNodeMedium>()->medium;
	}

	GuiTest::TempDir dir;
};

// Macros rather than constants, because the cases paste them between neighbouring string literals,
// which the compiler joins into one.
#define RGB_ABSORPTION "<absorption_coefficient><constant><rgb><rgb>0.25 2 0.5</rgb><gamma>1</gamma></rgb></constant></absorption_coefficient>"
#define SHADER_ABSORPTION "<absorption_coefficient><shader><param><real><name>d</name><description>density</description>" \
	"<min>0</min><max>4</max><value>1.5</value></real></param><shader><![CDATA[def eval(vec3 pos) vec3 :\n\tvec3(paramD())]]></shader>" \
	"<wavelength_dependent>true</wavelength_dependent></shader></absorption_coefficient>"

} // namespace


// Takes each case from XML to medium to UI values and back, then compares the written text, so a
// value lost at either conversion shows as a difference, provided that it is written at all.
TEST_F(UIMediumTest, ParsedMediaAreBuiltBackUnchangedButForThePhaseFunctionAndTheIORTable)
{
	std::ofstream(dir.file("smoke.vox")) << "voxels";
	const struct
	{
		const char* name;
		const char* xml;
	} cases[] = {
		{ "basic with absorption", "<medium><name>glass</name><precedence>3</precedence><basic><ior>1.33</ior><cauchy_b_coeff>0.01</cauchy_b_coeff>"
			"<max_extinction_coeff>5</max_extinction_coeff><fast_sss>true</fast_sss>" RGB_ABSORPTION "</basic></medium>" },
		{ "basic with a shader absorption", "<medium><name>ink</name><basic>" SHADER_ABSORPTION "</basic></medium>" },
		{ "subsurface scattering, Henyey-Greenstein", "<medium><name>milk</name><basic>" RGB_ABSORPTION
			"<subsurface_scattering><scattering_coefficient><constant><uniform><value>40</value></uniform></constant></scattering_coefficient>"
			"<phase_function><henyey_greenstein><g_spectrum><uniform><value>0.8</value></uniform></g_spectrum></henyey_greenstein></phase_function>"
			"</subsurface_scattering></basic></medium>" },
		{ "subsurface scattering, shader coefficient", "<medium><name>jade</name><basic>" RGB_ABSORPTION
			"<subsurface_scattering><scattering_coefficient><shader><shader><![CDATA[def eval(vec3 pos) vec3 :\n\tvec3(3.0)]]></shader>"
			"<wavelength_dependent>false</wavelength_dependent></shader></scattering_coefficient>"
			"<phase_function><uniform/></phase_function></subsurface_scattering></basic></medium>" },
		{ "ior table", "<medium><name>dispersive</name><basic>" RGB_ABSORPTION
			"<ior_table><regular_tabulated><start_wavelength>4e-7</start_wavelength><end_wavelength>7e-7</end_wavelength>"
			"<num_values>2</num_values><values>1.6 1.5</values></regular_tabulated></ior_table></basic></medium>" },
		{ "atmosphere", "<medium><name>air</name><precedence>2</precedence><atmosphere><center>1 2 -6371000</center><turbidity>2.5</turbidity></atmosphere></medium>" },
		{ "dermis", "<medium><name>skin</name><precedence>12</precedence><dermis><hemoglobin_fraction>0.1</hemoglobin_fraction></dermis></medium>" },
		{ "epidermis", "<medium><name>outer skin</name><epidermis><melanin_fraction>0.2</melanin_fraction><melanin_type_blend>0.7</melanin_type_blend></epidermis></medium>" },
		{ "voxel absorption", "<medium><name>smoke</name><basic><absorption_coefficient><voxel><voxeldata_path>smoke.vox</voxeldata_path>"
			"<wavelength_dependent>true</wavelength_dependent></voxel></absorption_coefficient></basic></medium>" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const MediumRef source = parseMedium(c.xml);
		const UIMedium ui(source);
		const MediumRef built = ui.buildMediumNode();
		// Were both the same object, the text comparison below would pass whatever the build did,
		// since the edits to the source would reach the built medium too.
		ASSERT_NE(built.getPointer(), source.getPointer());

		// What the build is meant to change, changed in the source by hand.
		if(source->getType() == Medium::BasicMediumType)
		{
			// Editing the source here is late enough not to affect the result: the UI values were
			// read and the medium was built before this point.
			BasicMedium& basic = static_cast<BasicMedium&>(*source);
			if(basic.subsurface_scattering.nonNull())
				basic.subsurface_scattering->phase_function = new UniformPhaseFunction();
			// Clearing is harmless for the cases without a table; only the "ior table" case needs
			// it, as the UI values keep the single ior and no table.
			basic.ior_table = SpectrumRef();
		}
		EXPECT_EQ(xmlOf(built), xmlOf(source));
	}
}


// The numbers and the flag in this XML differ from the editor's defaults (precedence 4 against 10,
// ior 1.4 against 1.6, and so on), so a value the constructor failed to read would be seen.
TEST_F(UIMediumTest, ReadingTakesEveryEditableValue)
{
	const MediumRef source = parseMedium("<medium><name>milk</name><precedence>4</precedence><basic><ior>1.4</ior>"
		"<cauchy_b_coeff>0.02</cauchy_b_coeff><max_extinction_coeff>3</max_extinction_coeff><fast_sss>true</fast_sss>" SHADER_ABSORPTION
		"<subsurface_scattering><phase_function><uniform/></phase_function></subsurface_scattering></basic></medium>");
	const UIMedium ui(source);
	EXPECT_EQ(ui.getType(), 1);
	EXPECT_EQ(ui.name, "milk");
	EXPECT_EQ(ui.precedence, 4);
	EXPECT_EQ(ui.type, 0);
	EXPECT_EQ(ui.ior, 1.4);
	EXPECT_EQ(ui.cauchyBCoeff, 0.02);
	EXPECT_EQ(ui.maxExtinctionCoeff, 3);
	EXPECT_TRUE(ui.fastSSS);
	// Kind 1 is the shader form, matching the shader in the XML; the scattering below stays at
	// kind 0, the constant.
	EXPECT_EQ(ui.absorption->kind, 1);
	EXPECT_TRUE(ui.absorption->shader->wavelengthDependent);
	// Subsurface scattering without a coefficient: scattering is on, with the default coefficient.
	EXPECT_TRUE(ui.scattering->enabled);
	EXPECT_EQ(ui.scattering->kind, 0);

	// The source had no scattering coefficient, but the built medium gets one, because a build
	// writes whatever the scattering values hold, here the default constant.
	const MediumRef built = ui.buildMediumNode();
	const BasicMedium& b = static_cast<const BasicMedium&>(*built);
	ASSERT_TRUE(b.subsurface_scattering.nonNull());
	ASSERT_TRUE(b.subsurface_scattering->scattering_coefficient.nonNull());
	// The types are asserted before the casts, since a static_cast to the wrong class would be
	// undefined behaviour instead of a clean failure.
	ASSERT_EQ(b.subsurface_scattering->scattering_coefficient->getType(), VolumeParam::ConstantVolumeParamType);
	const Spectrum& s = *static_cast<const ConstantVolumeParam&>(*b.subsurface_scattering->scattering_coefficient).spectrum;
	ASSERT_EQ(s.getType(), Spectrum::RGBSpectrumType);
	EXPECT_EQ(static_cast<const RGBSpectrum&>(s).rgb[0], 0.8);
}


// Covers two situations: dermis and epidermis, which are kept as whole copies, and a voxel
// absorption, which sits inside an otherwise editable basic medium and has to survive within the
// volume parameter.
TEST_F(UIMediumTest, RenamedMediaTheEditorCannotShowKeepTheirData)
{
	std::ofstream(dir.file("smoke.vox")) << "voxels";
	for(const std::string xml : {
			"<medium><name>skin</name><precedence>12</precedence><dermis><hemoglobin_fraction>0.1</hemoglobin_fraction></dermis></medium>",
			"<medium><name>skin</name><epidermis><melanin_fraction>0.2</melanin_fraction><melanin_type_blend>0.7</melanin_type_blend></epidermis></medium>",
			"<medium><name>smoke</name><basic><absorption_coefficient><voxel><voxeldata_path>smoke.vox</voxeldata_path>"
				"<wavelength_dependent>false</wavelength_dependent></voxel></absorption_coefficient></basic></medium>" })
	{
		SCOPED_TRACE(xml);
		const MediumRef source = parseMedium(xml);
		UIMedium ui(source);
		ui.name = "renamed";
		ui.precedence = 20;
		const MediumRef built = ui.buildMediumNode();

		// The same edit is made on the source by hand, which turns it into the expected result;
		// the UI medium was filled earlier and does not depend on it.
		source->name = String("renamed");
		source->precedence = 20;
		EXPECT_EQ(xmlOf(built), xmlOf(source));

		// The kept copy is not the loaded medium, nor the built one.
		if(source->getType() == Medium::DermisType)
		{
			// Three different numbers tell the objects apart: a second build giving 0.9 would mean
			// that the loaded medium is shared, 0.8 that the built one is, and 0.1 that the kept
			// copy is separate from both.
			static_cast<Dermis&>(*source).hemoglobin_fraction = 0.9;
			static_cast<Dermis&>(*built).hemoglobin_fraction = 0.8;
			EXPECT_EQ(static_cast<const Dermis&>(*ui.buildMediumNode()).hemoglobin_fraction, 0.1);
		}
	}

	// Turning a dermis into a basic medium and back keeps the dermis.
	UIMedium ui(parseMedium("<medium><name>skin</name><dermis><hemoglobin_fraction>0.1</hemoglobin_fraction></dermis></medium>"));
	// Only `type` changes here. The kept dermis stays in place while basic values are built, so
	// type 1 finds it again afterwards.
	ui.type = 0;
	EXPECT_EQ(ui.buildMediumNode()->getType(), Medium::BasicMediumType);
	ui.type = 1;
	EXPECT_EQ(static_cast<const Dermis&>(*ui.buildMediumNode()).hemoglobin_fraction, 0.1);
	// A kind that nothing loaded explains is still refused.
	ui.type = 2;
	EXPECT_EQ(buildError(ui), "Unknown medium type.");
}


// One UI medium goes through the whole test, so each step starts from what the previous one left:
// defaults, then scattering on, then atmosphere, then refused types, and finally a reset.
TEST_F(UIMediumTest, ANewMediumBuildsTheEditorsDefaults)
{
	UIMedium ui;
	EXPECT_EQ(ui.name, "Medium");
	// Filling in the defaults does not count as an edit, so no dirty flag may be set.
	EXPECT_EQ(ui.dirtyFlags, 0u);
	EXPECT_TRUE(ui.absorption->required);
	EXPECT_FALSE(ui.scattering->enabled);
	EXPECT_EQ(ui.absorption->channelType, ChannelAbsorption);
	EXPECT_EQ(ui.scattering->channelType, ChannelScattering);

	// The values are spelled out instead of relying on those a new BasicMedium starts with, which
	// would not show what the editor's defaults are.
	Reference<BasicMedium> expected = new BasicMedium();
	expected->name = String("Medium");
	expected->precedence = 10;
	expected->ior = 1.6;
	expected->cauchy_b_coeff = 0;
	expected->max_extinction_coeff = 1;
	expected->absorption_coefficient = new ConstantVolumeParam(new RGBSpectrum(0.8, 0.8, 0.8, 2.2));
	EXPECT_EQ(xmlOf(ui.buildMediumNode()), xmlOf(expected));

	// Scattering switched on scatters uniformly.
	ui.scattering->enabled = true;
	// The coefficient is the same 0.8 grey as the absorption, the constant both volume parameters
	// start with.
	expected->subsurface_scattering = new SubsurfaceScattering(new ConstantVolumeParam(new RGBSpectrum(0.8, 0.8, 0.8, 2.2)), new UniformPhaseFunction());
	EXPECT_EQ(xmlOf(ui.buildMediumNode()), xmlOf(expected));

	// An atmosphere.
	ui.type = 3;
	const double origin[3] = { 0, 0, 0 };
	Reference<Atmosphere> atmosphere = new Atmosphere(origin, 1.0);
	// Precedence is not set, so equal text also needs a new Atmosphere to be written with the same
	// precedence as the UI default of 10.
	atmosphere->name = String("Medium");
	EXPECT_EQ(xmlOf(ui.buildMediumNode()), xmlOf(atmosphere));

	// Types 1 and 2 are refused here although a build can make them after loading: this medium was
	// never loaded, so there is no kept copy. The values -1 and 4 match no kind the build handles.
	for(int type : { -1, 1, 2, 4 })
	{
		ui.type = type;
		EXPECT_EQ(buildError(ui), "Unknown medium type.") << type;
	}

	// setDefaults starts over.
	ui.name = "x";
	// By now the medium has scattering on, type 4 from the loop and a changed name. A reset that
	// missed the type would make the next build throw, and one that missed the others would change
	// the text.
	ui.setDefaults();
	EXPECT_EQ(xmlOf(ui.buildMediumNode()), xmlOf(UIMedium().buildMediumNode()));
}


// Checks separation in both directions by changing objects deep inside, a shader parameter and a
// spectrum, because a copy of the outer medium alone could still share those.
TEST_F(UIMediumTest, TheBuiltMediumSharesNothingWithTheUIMedium)
{
	const MediumRef source = parseMedium("<medium><name>milk</name><basic>" SHADER_ABSORPTION
		"<subsurface_scattering><scattering_coefficient><constant><rgb><rgb>3 1 2</rgb><gamma>1</gamma></rgb></constant></scattering_coefficient>"
		"<phase_function><uniform/></phase_function></subsurface_scattering></basic></medium>");
	// Taken as text before anything changes. The source already scatters uniformly and has no ior
	// table, so an unedited build must write exactly this.
	const std::string source_text = xmlOf(source);
	UIMedium ui(source);

	MediumRef built = ui.buildMediumNode();
	BasicMedium& b = static_cast<BasicMedium&>(*built);
	// First direction: writing 9 into the built medium must not reach the UI values, which the
	// next build would reveal.
	static_cast<RealShaderParam&>(*static_cast<ShaderVolumeParam&>(*b.absorption_coefficient).shader->params[0]).value = 9;
	static_cast<RGBSpectrum&>(*static_cast<ConstantVolumeParam&>(*b.subsurface_scattering->scattering_coefficient).spectrum).rgb[0] = 9;
	EXPECT_EQ(xmlOf(ui.buildMediumNode()), source_text);

	// Built anew because the previous medium now carries the 9s and no longer matches the source
	// text.
	built = ui.buildMediumNode();
	// Second direction: the UI values change after the build, and the finished medium must keep
	// its own.
	static_cast<RealShaderParam&>(*ui.absorption->shader->params[0]).value = 7;
	ui.scattering->spectrum->rgb->rgb[0] = 0.5;
	EXPECT_EQ(xmlOf(built), source_text);
}
