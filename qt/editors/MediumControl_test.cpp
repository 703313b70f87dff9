// The medium panel: loading reports nothing; each edit writes its field, marks the value and
// reports the node once; the medium built afterwards differs from the one before only in the
// edit.

#include "qt/editors/MediumControl.h"

#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/GroupHeader.h"
#include "qt/controls/SpectrumDialog.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/NodeModelTestUtils.h"
#include "sdk/Medium.h"
#include "sdk/PhaseFunction.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/VolumeParam.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Veltra;

namespace
{

// Media are compared through the text written for them, so one string comparison covers the whole
// written medium and not just the field a test has in mind.
std::string xmlOf(const MediumRef& medium)
{
	return GuiTest::writtenMediumXML(medium);
}

// A macro and not a constant, because it is pasted between string literals below and the compiler
// joins adjacent literals only.
#define RGB_ABSORPTION "<absorption_coefficient><constant><rgb><rgb>0.25 0.5 0.75</rgb><gamma>1</gamma></rgb></constant></absorption_coefficient>"

// The numbers differ from one another, so a value loaded into the wrong spin box shows up.
// fast_sss starts false, so a single click in the edit test turns it on.
const char* const basic_xml = "<medium><name>glass</name><precedence>3</precedence><basic><ior>1.33</ior><cauchy_b_coeff>0.01</cauchy_b_coeff>"
	"<max_extinction_coeff>5</max_extinction_coeff><fast_sss>false</fast_sss>" RGB_ABSORPTION "</basic></medium>";
const char* const atmosphere_xml = "<medium><name>air</name><precedence>2</precedence><atmosphere><center>1 2 -6371000</center><turbidity>2.5</turbidity></atmosphere></medium>";
// A medium type without a group of its own in the panel; used where the panel has to leave alone
// what it cannot show.
const char* const dermis_xml = "<medium><name>skin</name><precedence>12</precedence><dermis><hemoglobin_fraction>0.1</hemoglobin_fraction></dermis></medium>";

// Sets up the manager that holds the editable values, a panel on top of it, and a record of the
// nodes the panel reports. Tests change or read a value through valueOf and compare the medium
// built from it with one parsed separately.
class MediumControlTest : public testing::Test
{
protected:
	MediumControlTest()
	{
		// The manager comes first and goes last, so it exists for the panel's whole life.
		UIMaterialWindowManager::createInstance();
		panel = new MediumControl();
		// The lambda writes to a member of the fixture. That holds because the destructor's body
		// deletes the panel, and the connection with it, before the members are destroyed.
		QObject::connect(panel, &BaseNodeEditor::nodeChanged, [this](SceneNodeRef n) { reported.push_back(n.getPointer()); });
	}
	~MediumControlTest() override
	{
		delete panel;
		UIMaterialWindowManager::destroyInstance();
	}

	// A medium node read from a scene-data medium element, with the given UID.
	SceneNodeRef nodeOf(const std::string& xml, uint32_t uid)
	{
		const std::vector<SceneNodeRef> nodes = GuiTest::parseSceneData(xml, dir.path());
		// Throws instead of using ASSERT, which needs a function returning void. The size is
		// tested first, so nodes[0] is not read from an empty list.
		if(nodes.size() != 1 || nodes[0]->getNodeType() != SceneNodeType_Medium)
			throw std::runtime_error("expected one medium in " + xml);
		// The UID is set by hand so that tests can use distinct, known UIDs, such as the 41 looked
		// for in the texture control.
		nodes[0]->setUID(SceneNodeUID(uid));
		return nodes[0];
	}

	MediumRef mediumOf(const std::string& xml)
	{
		// Parses the text afresh, so the result shares nothing with a node already in the panel.
		// The returned reference keeps the medium alive after its temporary node is gone.
		return nodeOf(xml, 1).downcast<SceneNodeMedium>()->medium;
	}

	// The panel's value of the node.
	UIMedium& valueOf(const SceneNodeRef& node)
	{
		// Hands out the object the manager holds, not a copy: what a test sets here is what the
		// panel loads, and the reference outlives the temporary it is taken from.
		return *UIMaterialWindowManager::getInstance()->getOrCreateUIMedium(node).downcast<UIMedium>();
	}

	GuiTest::TempDir dir;
	MediumControl* panel;
	// Plain pointers, compared by identity; the tests keep the nodes alive in their own
	// references.
	std::vector<SceneNode*> reported;
};

} // namespace


TEST_F(MediumControlTest, LoadingShowsEachValueWithTheGroupOfTheTypeAndReportsNothing)
{
	EXPECT_EQ(panel->getNodeType(), 7);
	ASSERT_EQ(panel->mediumTypeComboBox->count(), 2);
	EXPECT_EQ(panel->mediumTypeComboBox->itemText(0), "Basic");
	// The item data carries the medium type, which is not the row: Atmosphere is row 1 but type 3.
	EXPECT_EQ(panel->mediumTypeComboBox->itemData(0).toInt(), 0);
	EXPECT_EQ(panel->mediumTypeComboBox->itemText(1), "Atmosphere");
	EXPECT_EQ(panel->mediumTypeComboBox->itemData(1).toInt(), 3);
	EXPECT_EQ(panel->verticalLayout_3->indexOf(panel->absorptionScatteringHeader), 1);
	EXPECT_EQ(panel->fastSSSCheckBox->property("checkBoxToAlign"), QVariant(true));
	for(QDoubleSpinBox* spin : { panel->iorSpin, panel->cauchy_b_coeffSpin, panel->max_extinction_coeff })
		EXPECT_EQ(spin->maximumWidth(), 80);
	// The range has to take in centres far below the origin, such as the -6371000 loaded further
	// down, which a narrower spin box would clamp.
	EXPECT_EQ(panel->posSpin->spinX->minimum(), -1e9);

	const SceneNodeRef basic = nodeOf(basic_xml, 41);
	// Set on the value after parsing, against the false in the XML: the checked box below proves
	// that the panel shows the manager's value and not the node's medium.
	valueOf(basic).fastSSS = true;
	valueOf(basic).scattering->enabled = true;
	panel->setNode(basic);
	EXPECT_EQ(panel->mediumNameEdit->text(), "glass");
	EXPECT_EQ(panel->mediumTypeComboBox->currentText(), "Basic");
	EXPECT_EQ(panel->precedenceSpin->value(), 3);
	EXPECT_EQ(panel->iorSpin->value(), 1.33);
	EXPECT_EQ(panel->cauchy_b_coeffSpin->value(), 0.01);
	EXPECT_EQ(panel->max_extinction_coeff->value(), 5.0);
	EXPECT_TRUE(panel->fastSSSCheckBox->isChecked());
	// isVisibleTo asks whether the group would show if the panel did. The panel is not shown in
	// this test, so isVisible would be false for both groups.
	EXPECT_TRUE(panel->BasicControl->isVisibleTo(panel));
	EXPECT_FALSE(panel->AtmosphereControl->isVisibleTo(panel));
	EXPECT_TRUE(panel->GeneralControl->isVisibleTo(panel));
	EXPECT_EQ(panel->absorptionSpectrum->channelName->text(), "Absorption:");
	// Pointer equality: the row edits the value's own parameter, so its changes need no copying
	// back.
	EXPECT_EQ(panel->absorptionSpectrum->param.getPointer(), valueOf(basic).absorption.getPointer());
	EXPECT_EQ(panel->scatteringSpectrum->channelName->text(), "Scattering:");
	EXPECT_TRUE(panel->scatteringSpectrum->channelEnabled->isChecked());
	EXPECT_EQ(panel->absorptionSpectrum->textureShaderControl->materialUid.value(), 41u);

	const SceneNodeRef air = nodeOf(atmosphere_xml, 42);
	panel->setNode(air);
	EXPECT_EQ(panel->mediumNameEdit->text(), "air");
	EXPECT_EQ(panel->mediumTypeComboBox->currentText(), "Atmosphere");
	EXPECT_EQ(panel->precedenceSpin->value(), 2);
	EXPECT_EQ(panel->turbiditySpin->value(), 2.5);
	EXPECT_EQ(panel->posSpin->value(), Vec3d(1, 2, -6371000));
	EXPECT_FALSE(panel->BasicControl->isVisibleTo(panel));
	EXPECT_TRUE(panel->AtmosphereControl->isVisibleTo(panel));

	// A kind the panel has no group for leaves the groups as they were.
	panel->setNode(nodeOf(dermis_xml, 43));
	// The name is loaded even for this type; the Atmosphere group is still up from the node
	// before.
	EXPECT_EQ(panel->mediumNameEdit->text(), "skin");
	EXPECT_FALSE(panel->BasicControl->isVisibleTo(panel));
	EXPECT_TRUE(panel->AtmosphereControl->isVisibleTo(panel));

	// Three loads have changed many controls by now, and a control's change signal during loading
	// must not pass for a user's edit.
	EXPECT_TRUE(reported.empty());
	EXPECT_EQ(valueOf(basic).dirtyFlags, 0u);
	EXPECT_EQ(valueOf(air).dirtyFlags, 0u);
}


// The edits run in table order and build on one another: the expected media receive the same
// edits, so the comparison in each round covers the earlier edits too.
TEST_F(MediumControlTest, EachEditWritesItsFieldMarksTheValueAndReportsTheNodeOnce)
{
	const SceneNodeRef node = nodeOf(basic_xml, 44);
	// A second node with its own UID, so its flags start at 0 whatever was done to the basic one.
	const SceneNodeRef air_node = nodeOf(atmosphere_xml, 45);
	// The media expected after each edit: read again and edited by hand.
	const MediumRef expected = mediumOf(basic_xml);
	const MediumRef expected_air = mediumOf(atmosphere_xml);
	// The casts rely on the element names in the two XML texts, which decide the class that is
	// parsed.
	BasicMedium& basic = static_cast<BasicMedium&>(*expected);
	Atmosphere& air = static_cast<Atmosphere&>(*expected_air);

	struct Edit
	{
		std::string name;
		bool atmosphere;
		std::function<void()> edit_panel;
		std::function<void()> edit_expected;
		// The whole flag word after the edit, not just the bits it adds. On the basic node
		// precedence gives 1, the name adds 8, and 1 | 8 = 9 then stays. On the air node the name
		// comes first and gives 8 alone, and turbidity makes it 9.
		uint32_t flags_after;
	};
	// The lambdas capture by reference and run in the loop below, while the media and the panel
	// are still alive. The absorption entry replaces the RGB value 0.25 0.5 0.75 by a uniform
	// spectrum of 1.0, and the position entry changes z alone.
	const Edit edits[] = {
		{ "precedence", false, [&] { panel->precedenceSpin->setValue(17); }, [&] { basic.precedence = 17; }, 1 },
		{ "name", false, [&] { panel->mediumNameEdit->setText("crown glass"); }, [&] { basic.name = "crown glass"; }, 1 | 8 },
		{ "IOR", false, [&] { panel->iorSpin->setValue(1.52); }, [&] { basic.ior = 1.52; }, 1 | 8 },
		{ "Cauchy b", false, [&] { panel->cauchy_b_coeffSpin->setValue(0.004); }, [&] { basic.cauchy_b_coeff = 0.004; }, 9 },
		{ "extinction", false, [&] { panel->max_extinction_coeff->setValue(12.5); }, [&] { basic.max_extinction_coeff = 12.5; }, 9 },
		{ "fast SSS", false, [&] { panel->fastSSSCheckBox->click(); }, [&] { basic.fast_sss = true; }, 9 },
		{ "absorption kind", false, [&] { panel->absorptionSpectrum->uniformAction->trigger(); },
			[&] { basic.absorption_coefficient = new ConstantVolumeParam(new UniformSpectrum(1.0)); }, 9 },
		{ "air name only", true, [&] { panel->mediumNameEdit->setText("sky"); }, [&] { air.name = "sky"; }, 8 },
		{ "turbidity", true, [&] { panel->turbiditySpin->setValue(3.25); }, [&] { air.turbidity = 3.25; }, 9 },
		{ "position", true, [&] { panel->posSpin->spinZ->setValue(-100.0); }, [&] { air.center[2] = -100.0; }, 9 },
	};
	for(const Edit& e : edits)
	{
		SCOPED_TRACE(e.name);
		const SceneNodeRef& n = e.atmosphere ? air_node : node;
		panel->setNode(n);
		// Emptied after loading, so that what is counted comes from the edit alone.
		reported.clear();
		e.edit_panel();
		e.edit_expected();
		// Compares the whole list, so a second report of the same node fails as surely as a
		// missing one.
		EXPECT_EQ(reported, std::vector<SceneNode*>{ n.getPointer() });
		EXPECT_EQ(valueOf(n).dirtyFlags, e.flags_after) << "flags accumulate: the panel never clears them";
		EXPECT_EQ(xmlOf(valueOf(n).buildMediumNode()), xmlOf(e.atmosphere ? expected_air : expected));
	}
}


TEST_F(MediumControlTest, TheTypeSwitchesTheGroupAndBackKeepsTheBasicValues)
{
	const SceneNodeRef node = nodeOf(basic_xml, 46);
	UIMedium& value = valueOf(node);
	value.fastSSS = true;
	value.scattering->enabled = true;
	// Taken after the two changes above, so fast SSS and scattering must survive the round trip as
	// well as the values from the XML.
	const std::string before = xmlOf(value.buildMediumNode());
	panel->setNode(node);

	// Row 1 carries type 3, the number expected in the value. One switch must give one report,
	// although it also swaps the groups.
	panel->mediumTypeComboBox->setCurrentIndex(1);
	EXPECT_EQ(value.type, 3);
	EXPECT_TRUE(panel->AtmosphereControl->isVisibleTo(panel));
	EXPECT_FALSE(panel->BasicControl->isVisibleTo(panel));
	EXPECT_EQ(value.buildMediumNode()->getType(), Medium::AtmosphereType);
	EXPECT_EQ(reported.size(), 1u);
	EXPECT_EQ(value.dirtyFlags, 1u);

	panel->mediumTypeComboBox->setCurrentIndex(0);
	EXPECT_EQ(value.type, 0);
	EXPECT_TRUE(panel->BasicControl->isVisibleTo(panel));
	EXPECT_EQ(reported.size(), 2u);
	// The basic fields stay in the value while the type is Atmosphere, so switching back yields
	// the same text as before.
	EXPECT_EQ(xmlOf(value.buildMediumNode()), before);
}


TEST_F(MediumControlTest, TheSpectrumRowsReachTheBuiltMedium)
{
	const SceneNodeRef node = nodeOf(basic_xml, 47);
	UIMedium& value = valueOf(node);
	panel->setNode(node);

	// Scattering enabled in its row: the medium scatters, uniformly.
	panel->scatteringSpectrum->channelEnabled->click();
	EXPECT_EQ(reported.size(), 1u);
	const Reference<BasicMedium> scattering = value.buildMediumNode().downcast<BasicMedium>();
	// ASSERT and not EXPECT, since the next lines go through these references and would crash on
	// null.
	ASSERT_TRUE(scattering->subsurface_scattering.nonNull());
	ASSERT_TRUE(scattering->subsurface_scattering->phase_function.nonNull());
	EXPECT_EQ(scattering->subsurface_scattering->phase_function->getType(), PhaseFunction::UniformPhaseFunctionType);
	EXPECT_EQ(scattering->subsurface_scattering->scattering_coefficient->getType(), VolumeParam::ConstantVolumeParamType);

	// A shader absorption whose shader is marked wavelength dependent.
	value.absorption->shader->wavelengthDependent = true;
	panel->absorptionSpectrum->textureShaderControl->shaderAction->trigger();
	EXPECT_EQ(reported.size(), 2u);
	const Reference<BasicMedium> shaded = value.buildMediumNode().downcast<BasicMedium>();
	ASSERT_EQ(shaded->absorption_coefficient->getType(), VolumeParam::ShaderVolumeParamType);
	EXPECT_TRUE(shaded->absorption_coefficient.downcast<ShaderVolumeParam>()->wavelength_dependent);

	// Loading again does not connect the rows twice.
	panel->setNode(node);
	// If loading added a connection without dropping the old one, the single trigger below would
	// be reported more than once.
	panel->setNode(node);
	reported.clear();
	panel->absorptionSpectrum->rgbAction->trigger();
	EXPECT_EQ(reported.size(), 1u);
}


TEST_F(MediumControlTest, TheHeaderHidesBothSpectrumRowsWithoutReporting)
{
	const SceneNodeRef node = nodeOf(basic_xml, 48);
	panel->setNode(node);
	const std::string before = xmlOf(valueOf(node).buildMediumNode());
	// The header starts checked, so the first click hides the rows and the second brings them
	// back.
	panel->absorptionScatteringHeader->checkBox->click();
	EXPECT_FALSE(panel->collabsableAbsorpScatter->isVisibleTo(panel));
	EXPECT_FALSE(panel->absorptionSpectrum->isVisibleTo(panel));
	EXPECT_FALSE(panel->scatteringSpectrum->isVisibleTo(panel));
	panel->absorptionScatteringHeader->checkBox->click();
	EXPECT_TRUE(panel->absorptionSpectrum->isVisibleTo(panel));
	EXPECT_TRUE(reported.empty());
	// Folding the rows is a matter of display: the built medium and the flags stay as they were.
	EXPECT_EQ(xmlOf(valueOf(node).buildMediumNode()), before);
	EXPECT_EQ(valueOf(node).dirtyFlags, 0u);
}


TEST_F(MediumControlTest, MediaThePanelCannotShowInFullAreRenamedAndRebuiltWithTheirData)
{
	// Put in the directory the scene data is parsed against, so that the relative path smoke.vox
	// finds a file.
	GuiTest::writeFile(dir.file("smoke.vox"), "voxels");
	const char* const voxel_xml = "<medium><name>smoke</name><basic><absorption_coefficient><voxel><voxeldata_path>smoke.vox</voxeldata_path>"
		"<wavelength_dependent>true</wavelength_dependent></voxel></absorption_coefficient></basic></medium>";
	for(const char* xml : { dermis_xml, voxel_xml })
	{
		SCOPED_TRACE(xml);
		const SceneNodeRef node = nodeOf(xml, 49);
		// Parsed separately from the node, so the rename below has to be made on both sides.
		const MediumRef expected = mediumOf(xml);
		panel->setNode(node);
		panel->mediumNameEdit->setText("renamed");
		expected->name = "renamed";
		// Declared outside the macro, because ASSERT_NO_THROW runs its statement in a block of its
		// own and the result is needed after it.
		MediumRef built;
		ASSERT_NO_THROW(built = valueOf(node).buildMediumNode());
		EXPECT_EQ(xmlOf(built), xmlOf(expected));
		// Both rounds use UID 49; clearing lets the second medium start without the value left by
		// the first.
		UIMaterialWindowManager::getInstance()->clearNodes();
	}
}

// Needs neither a panel nor the manager, as the meta-object is static. The list pins the slot
// names, since Qt's connection by name matches on_object_signal and a renamed slot would merely
// stop being called.
TEST(MediumControlTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"slot private on_max_extinction_coeff_valueChanged(double)",
		"slot private on_precedenceSpin_valueChanged(int)",
		"slot private on_posSpin_valueChanged(Vec3d)",
		"slot private on_turbiditySpin_valueChanged(double)",
		"slot private on_mediumTypeComboBox_currentIndexChanged(int)",
		"slot private on_iorSpin_valueChanged(double)",
		"slot private on_cauchy_b_coeffSpin_valueChanged(double)",
		"slot private on_mediumNameEdit_textChanged(QString)",
		"slot private on_fastSSSCheckBox_toggled(bool)",
		"slot private mediumChanged(bool)",
		"slot private mediumChanged()" }),
		GuiTest::declaredMethods(MediumControl::staticMetaObject));
}
