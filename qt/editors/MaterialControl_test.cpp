// The material panel: each type shows exactly its rows, option groups and required channels;
// loading reports nothing; each edit writes its field, reports the node once with its dirty bits
// and clears them; links are checked before they are stored; the Nk data entries map to paths.

#include "qt/editors/MaterialControl.h"

#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/DefaultMaterialNode.h"
#include "qt/controls/SceneNodeDragData.h"
#include "qt/controls/ThemeLoader.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/NodeModelTestUtils.h"
#include "sdk/Material.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Veltra;

namespace
{

// Writes a material as XML so that two builds of it can be compared as text. The throwaway node
// gets a fixed UID, because a UID that differed from call to call would make equal materials
// compare unequal.
std::string xmlOf(const MaterialRef& material)
{
	Reference<SceneNodeMaterial> node = new SceneNodeMaterial(material);
	node->setUID(SceneNodeUID(90));
	return GuiTest::writtenXML(node);
}

// Plays a complete drag and drop onto a link field. sendEvent delivers synchronously, so the
// field's check, the store and the report, or the refusal, have all happened when this returns.
void dropOn(LinkField* field, SceneNodeUID uid)
{
	// The events keep just a pointer to the mime data, so it has to outlive both sendEvent calls.
	QMimeData mime;
	mime.setData(SceneNodeDragData::mimeType(), SceneNodeDragData::encodeUID(uid));
	mime.setText("dropped");
	// Qt hands a drop to the widget that accepted the preceding drag enter, so the enter event
	// must be sent first.
	QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(field, &enter);
	QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(field, &drop);
}

// Holds a scene root, one panel and one diffuse material named Wall, all made afresh for each
// test. The panel's reports collect in two parallel lists that oneReport() checks and empties. No
// node is loaded here: a test calls setNode() itself, often after preparing the UI value.
class MaterialControlTest : public testing::Test
{
protected:
	// The manager is created before the panel because the panel edits values that belong to it.
	MaterialControlTest() : root(new SceneNodeRoot())
	{
		UIMaterialWindowManager::createInstance();
		panel = new MaterialControl();
		// One entry goes into each list per signal, so bits[i] belongs to reported[i]. The flags
		// have to be copied here: the panel clears them once the signal returns, and a later look
		// would find 0.
		QObject::connect(panel, &BaseNodeEditor::nodeChanged, [this](SceneNodeRef n) {
			reported.push_back(n.getPointer());
			// The receiver reads the bits during the call.
			bits.push_back(valueOf(n).dirtyFlags);
		});
		edited = addMaterial("Wall", new DiffuseMaterial());
	}
	// The panel goes first, while the manager whose values it edits still exists. It has no parent
	// widget, so nothing else deletes it.
	~MaterialControlTest() override
	{
		delete panel;
		UIMaterialWindowManager::getInstance()->closeAllEditorWindows();
		UIMaterialWindowManager::destroyInstance();
	}

	// Names the material, wraps it in a node and adds that to the root. The returned node is what
	// tests drop, by its UID, on the link fields.
	SceneNodeRef addMaterial(const char* name, const MaterialRef& m)
	{
		m->name = name;
		SceneNodeRef n = new SceneNodeMaterial(m);
		root->addNode(n);
		return n;
	}

	// Builds a blend of two nodes that already exist, setting both the reference and the UID of
	// each input so that the two ways of following a link agree. Since the inputs must exist
	// first, a loop can arise only through a link made later, which is what the cycle tests rely
	// on.
	SceneNodeRef addBlend(const char* name, const SceneNodeRef& a, const SceneNodeRef& b)
	{
		Reference<BlendMaterial> m = new BlendMaterial();
		m->a_mat = a;
		m->a_mat_uid = (int32_t)a->getUID().value();
		m->b_mat = b;
		m->b_mat_uid = (int32_t)b->getUID().value();
		return addMaterial(name, m);
	}

	// Returns the very object the panel edits, not a copy, so tests can read results from it and
	// also change it behind the panel's back. The manager holds it, so the result must not be used
	// after the manager is destroyed.
	UIMaterial& valueOf(const SceneNodeRef& n)
	{
		return *UIMaterialWindowManager::getInstance()->getOrCreateUINode(n).downcast<UIMaterial>();
	}

	UIMaterial& value() { return valueOf(edited); }

	// Picks a type as a user would, through the combo. Choosing the type that is already current
	// emits no signal and so yields no report.
	void chooseType(const char* text)
	{
		// findText() gives -1 for an unknown text. The ASSERT then leaves just this helper, and
		// the calling test goes on with the old type.
		const int index = panel->materialTypeComboBox->findText(text);
		ASSERT_GE(index, 0) << text;
		panel->materialTypeComboBox->setCurrentIndex(index);
	}

	// The bits of the one report the last action made; fails when it made none or several.
	uint32_t oneReport()
	{
		// These are EXPECTs because ASSERT can't be used in a function that returns a value.
		// Checking goes on after a failure, which is why the empty lists are guarded below.
		EXPECT_EQ(1u, reported.size());
		// With no report, the result is a value that no expected bit set in these tests equals, so
		// the caller's comparison fails as well.
		const uint32_t b = bits.empty() ? 0xFFFFFFFFu : bits.back();
		if(!reported.empty())
		{
			EXPECT_EQ(edited.getPointer(), reported.back());
		}
		// The flags must be back to 0 after the signal; otherwise the bits of this edit would be
		// ORed into the next one.
		EXPECT_EQ(0u, value().dirtyFlags);
		// Both lists are emptied so that the next action is counted from zero. A test that makes
		// several edits in a row without this call has to clear them itself.
		reported.clear();
		bits.clear();
		return b;
	}

	Reference<SceneNodeRoot> root;
	MaterialControl* panel;
	SceneNodeRef edited;
	// Plain pointers, used to compare identity and not to keep nodes alive.
	std::vector<SceneNode*> reported;
	std::vector<uint32_t> bits;
};

} // namespace


TEST_F(MaterialControlTest, FormHoldsTheTypesTheNkFilesTheToolTipsAndTheStyleHooks)
{
	EXPECT_EQ(3, panel->getNodeType());
	// The codes do not follow the order of the combo, so the row number can't stand for the type:
	// row 1 is Phong with code 6. The code travels as item data and is looked up with findData().
	// Codes 10 and 11 have no entry.
	const std::vector<std::pair<std::string, int>> types = { { "Diffuse", 1 }, { "Phong", 6 }, { "Diffuse Transmitter", 2 },
		{ "Oren Nayar", 4 }, { "Fabric", 5 }, { "Specular", 7 }, { "Glossy Transparent", 8 }, { "Blend", 0 },
		{ "Double-Sided Thin", 13 }, { "Coating", 12 }, { "Null", 3 }, { "Exit Portal", 9 }, { "Measured", 14 }, { "Fast SSS", 15 } };
	ASSERT_EQ((int)types.size(), panel->materialTypeComboBox->count());
	for(int i = 0; i < (int)types.size(); ++i)
	{
		EXPECT_EQ(types[i].first, panel->materialTypeComboBox->itemText(i).toStdString());
		EXPECT_EQ(types[i].second, panel->materialTypeComboBox->itemData(i, Qt::UserRole).toInt());
	}
	EXPECT_EQ(20, panel->materialTypeComboBox->maxVisibleItems());

	QComboBox* nk = panel->nkDataComboBox;
	// One "None" row plus 203 files. The item data is the index into nkDataFileNames(), one less
	// than the row: row 1 holds 0, row 203 holds 202, and "None" holds -1.
	ASSERT_EQ(204, nk->count());
	EXPECT_EQ("None", nk->itemText(0).toStdString());
	EXPECT_EQ(-1, nk->itemData(0).toInt());
	EXPECT_EQ("ag.nk", nk->itemText(1).toStdString());
	EXPECT_EQ(0, nk->itemData(1).toInt());
	EXPECT_EQ("zrsi2.nk", nk->itemText(203).toStdString());
	EXPECT_EQ(202, nk->itemData(203).toInt());
	// The list keeps this name with an upper-case extension while the combo shows it in lower
	// case. Both lookups are case-sensitive, so they pin down that difference. The lower bound of
	// 1 rules out "not found" (-1) and "None" (0).
	EXPECT_GE(nk->findText("sin_bf5.nk", Qt::MatchFixedString | Qt::MatchCaseSensitive), 1);
	EXPECT_EQ(203, MaterialControl::nkDataFileNames().size());
	EXPECT_TRUE(MaterialControl::nkDataFileNames().contains("sin_bf5.NK"));

	EXPECT_EQ("Controls the roughness of the material.  Higher sigma = rougher,  with more back-scattering.",
		panel->sigmaChannel->toolTip().toStdString());
	EXPECT_EQ("If checked, this material will render a shade of grey based on the shadowing fraction.\nOnly works in 'Shadows' render mode.",
		panel->shadowCatcherCheckBox->toolTip().toStdString());
	EXPECT_EQ(panel->shadowCatcherCheckBox->toolTip(), panel->shadowCatcherLabel->toolTip());
	EXPECT_EQ("Name of the material.", panel->materialNameLabel->toolTip().toStdString());
	EXPECT_TRUE(panel->materialNameEdit->toolTip().isEmpty());
	EXPECT_TRUE(panel->linkMaterialFront->toolTip().isEmpty());
	EXPECT_EQ(panel->linkMaterialSubstrate->toolTip(), panel->materialSubstrateLabel->toolTip());

	// A property that was not set reads as an invalid variant, whose string is empty, so a missing
	// hook fails here instead of passing silently.
	for(QWidget* w : std::initializer_list<QWidget*>{ panel->collabsableEmission, panel->collabsableGeneral, panel->collabsableSurfaceDetail })
		EXPECT_EQ("MaterialParamGroup", w->property("class").toString().toStdString());
	for(QWidget* w : std::initializer_list<QWidget*>{ panel->transparentCheckbox, panel->rndTriColoursCheckbox, panel->shadowCatcherCheckBox })
		EXPECT_EQ(QVariant(true), w->property("checkBoxToAlign"));
	// The slots, in the order of the meta-object table, all private. The measured-BRDF slot takes
	// the file selector's QString&, or the connection by name would not be made.
	EXPECT_EQ(std::vector<std::string>({
		"slot private on_stepBlendCheckBox_toggled(bool)",
		"slot private on_phongIORSpin_valueChanged(double)",
		"slot private on_nkDataComboBox_currentIndexChanged(int)",
		"slot private on_transparentCheckbox_toggled(bool)",
		"slot private on_archglassCheckbox_toggled(bool)",
		"slot private on_singleFaceCheckBox_toggled(bool)",
		"slot private on_interferenceCheckBox_toggled(bool)",
		"slot private on_rndTriColoursCheckbox_toggled(bool)",
		"slot private on_backfaceEmitCheckBox_toggled(bool)",
		"slot private on_shadowCatcherCheckBox_toggled(bool)",
		"slot private on_materialTypeComboBox_currentIndexChanged(int)",
		"slot private on_linkMedium_linkChanged()",
		"slot private on_linkMedium_showNode()",
		"slot private on_lightLayerSpinBox_valueChanged(int)",
		"slot private on_emissionSamplingFactorDoubleSpinBox_valueChanged(double)",
		"slot private on_linkMaterialA_showNode()",
		"slot private on_linkMaterialA_linkChanged()",
		"slot private linkMaterialAWantsUIDChange(Veltra::SceneNodeUID,UIDChangeStruct&)",
		"slot private on_linkMaterialB_showNode()",
		"slot private on_linkMaterialB_linkChanged()",
		"slot private linkMaterialBWantsUIDChange(Veltra::SceneNodeUID,UIDChangeStruct&)",
		"slot private on_linkMaterialFront_showNode()",
		"slot private on_linkMaterialFront_linkChanged()",
		"slot private linkMaterialFrontWantsUIDChange(Veltra::SceneNodeUID,UIDChangeStruct&)",
		"slot private on_linkMaterialBack_showNode()",
		"slot private on_linkMaterialBack_linkChanged()",
		"slot private linkMaterialBackWantsUIDChange(Veltra::SceneNodeUID,UIDChangeStruct&)",
		"slot private on_linkMaterialSubstrate_showNode()",
		"slot private on_linkMaterialSubstrate_linkChanged()",
		"slot private linkMaterialSubstrateWantsUIDChange(Veltra::SceneNodeUID,UIDChangeStruct&)",
		"slot private on_materialNameEdit_textChanged(QString)",
		"slot private channelChanged(bool)",
		"slot private channelChanged()",
		"slot private on_measuredBrdfFile_filenameChanged(QString&)",
		"slot private on_maskNameLineEdit_editingFinished()" }),
		GuiTest::declaredMethods(MaterialControl::staticMetaObject));

	EXPECT_EQ(80, panel->phongIORSpin->maximumWidth());
	// A spin box clamps to its range, so a lower maximum would alter larger values as they are
	// shown.
	EXPECT_EQ(1000000.0, panel->phongIORSpin->maximum());
	EXPECT_EQ(99, panel->lightLayerSpinBox->maximum());
	EXPECT_EQ(100000.0, panel->emissionSamplingFactorDoubleSpinBox->maximum());
}


// For each type exactly its rows, groups and option panels show, and its required channels show
// ticked, disabled boxes. Codes the combo does not offer select nothing and show the three
// groups empty.
TEST_F(MaterialControlTest, EachTypeShowsItsRowsGroupsOptionsAndRequiredChannels)
{
	panel->setNode(edited);
	EXPECT_TRUE(reported.empty());
	// Short names for the widgets whose visibility is compared. "abs" is the absorption layer row,
	// which is a different channel from "absorption" in the required sets below. The map sorts its
	// keys, so the order of names in a case does not matter.
	const std::map<std::string, QWidget*> rows = { { "colour", panel->albedoChannel }, { "abs", panel->absorptionLayerChannel },
		{ "spec", panel->specularReflectivityChannel }, { "rough", panel->roughnessChannel }, { "sigma", panel->sigmaChannel },
		{ "fresnel", panel->fresnelScaleChannel }, { "blend", panel->blendChannel }, { "bump", panel->bumpChannel },
		{ "normal", panel->normalChannel }, { "disp", panel->displacementChannel }, { "base", panel->baseEmissionChannel },
		{ "emission", panel->emissionChannel }, { "General", panel->collabsableGeneral }, { "Surface", panel->collabsableSurfaceDetail },
		{ "Emission", panel->collabsableEmission }, { "iorOptions", panel->iorOptions }, { "phongOptions", panel->phongOptions },
		{ "diffuseOptions", panel->diffuseOptions }, { "specularOptions", panel->specularOptions }, { "mediumOptions", panel->mediumOptions },
		{ "blendOptions", panel->blendOptions }, { "doubleSidedThinOptions", panel->doubleSidedThinOptions },
		{ "doubleSidedThinChannels", panel->doubleSidedThinChannels }, { "coatingOptions", panel->coatingOptions },
		{ "coatingChannels", panel->coatingChannels }, { "measuredOptions", panel->measuredOptions }, { "fabricChannels", panel->fabricChannels } };
	// The part shared by most types: five detail and emission rows, the "disp" row among them
	// counted by name, and the three groups. Types that lack the General group, such as 13 and 14,
	// spell their rows out instead.
	const std::string detail = "bump normal disp base emission General Surface Emission ";
	struct Case
	{
		int code;
		std::string shown;
		// Keyed by the names in fourteen() below, not by those in rows.
		std::set<std::string> required; // of the 14 channels
	};
	// Type 3 shows just the emission rows and group, and type 9 shows nothing at all. Codes 10 and
	// 11 show the three groups with no rows in them.
	const Case cases[] = {
		{ 1, "colour " + detail + "diffuseOptions", {} },
		{ 2, "colour " + detail + "mediumOptions", {} },
		{ 4, "colour sigma " + detail, { "sigma" } },
		{ 5, "colour rough " + detail + "fabricChannels", { "roughness", "sheenColour", "sheenWeight" } },
		{ 6, "colour spec rough fresnel " + detail + "iorOptions phongOptions", { "roughness", "fresnelScale" } },
		{ 7, "abs " + detail + "specularOptions mediumOptions", {} },
		{ 8, "abs rough " + detail + "mediumOptions", { "roughness" } },
		{ 0, "blend " + detail + "blendOptions", { "blend" } },
		{ 12, "rough fresnel " + detail + "iorOptions coatingOptions coatingChannels", { "thickness", "roughness", "fresnelScale", "absorption" } },
		{ 15, "colour rough fresnel " + detail + "mediumOptions", { "roughness", "fresnelScale", "absorption" } },
		{ 13, "bump normal disp base emission Surface Emission iorOptions doubleSidedThinOptions doubleSidedThinChannels",
			{ "frontRoughness", "backRoughness", "frontFresnelScale", "backFresnelScale", "transmittance", "rF" } },
		{ 14, "bump normal disp base emission Surface Emission measuredOptions", {} },
		{ 3, "base emission Emission", {} },
		{ 9, "", {} },
		{ 10, "General Surface Emission", {} },
		{ 11, "General Surface Emission", {} },
	};
	UIMaterial& m = value();
	struct Fourteen
	{
		std::string name;
		bool required;
		QCheckBox* box;
	};
	// Built anew on each call because the required flag is copied into the entry; a list made once
	// would keep the flags of the first type.
	const auto fourteen = [&] {
		return std::vector<Fourteen>{ { "roughness", m.roughness->required, panel->roughnessChannel->channelEnabled },
			{ "fresnelScale", m.fresnelScale->required, panel->fresnelScaleChannel->channelEnabled },
			{ "sigma", m.sigma->required, panel->sigmaChannel->channelEnabled },
			{ "blend", m.blend->required, panel->blendChannel->channelEnabled },
			{ "frontRoughness", m.frontRoughness->required, panel->frontRoughnessChannel->channelEnabled },
			{ "backRoughness", m.backRoughness->required, panel->backRoughnessChannel->channelEnabled },
			{ "frontFresnelScale", m.frontFresnelScale->required, panel->frontFresnelScaleChannel->channelEnabled },
			{ "backFresnelScale", m.backFresnelScale->required, panel->backFresnelScaleChannel->channelEnabled },
			{ "transmittance", m.transmittance->required, panel->transmittanceChannel->channelEnabled },
			{ "rF", m.rF->required, panel->r_fChannel->channelEnabled },
			{ "thickness", m.thickness->required, panel->thicknessChannel->channelEnabled },
			{ "absorption", m.absorption->required, panel->absorptionChannel->channelEnabled },
			{ "sheenColour", m.sheenColour->required, panel->sheenColourChannel->channelEnabled },
			{ "sheenWeight", m.sheenWeight->required, panel->sheenWeightChannel->channelEnabled } };
	};
	// The first pass picks types in the combo, the second writes the code into the value and loads
	// it. Both routes must end with the same rows, whatever type was shown before.
	for(bool by_loading : { false, true })
		for(const Case& c : cases)
		{
			SCOPED_TRACE(std::to_string(c.code) + (by_loading ? " loaded" : " chosen"));
			reported.clear();
			if(by_loading)
			{
				// Writing the field directly bypasses the combo, so setNode() alone has to bring
				// the panel into line, and without a report.
				m.type = c.code;
				panel->setNode(edited);
				EXPECT_TRUE(reported.empty());
				const int index = panel->materialTypeComboBox->findData(c.code);
				EXPECT_EQ(index, panel->materialTypeComboBox->currentIndex());
				if(c.code == 10 || c.code == 11)
				{
					EXPECT_EQ(-1, index);
				}
			}
			else
			{
				// The combo has no entry for these two codes, so they can only be reached by
				// loading.
				if(c.code == 10 || c.code == 11)
					continue;
				const int index = panel->materialTypeComboBox->findData(c.code);
				// Setting the index it already has makes a combo emit nothing. The edited material
				// starts as Diffuse, so the first case, code 1, expects 0 reports.
				const bool change = index != panel->materialTypeComboBox->currentIndex();
				panel->materialTypeComboBox->setCurrentIndex(index);
				EXPECT_EQ(c.code, m.type);
				EXPECT_EQ(change ? 1u : 0u, reported.size());
			}
			std::string shown;
			// isHidden() tells whether the widget itself was hidden. The panel is never put on
			// screen here, so isVisible() would be false for every row.
			for(const auto& [name, widget] : rows)
				if(!widget->isHidden())
					shown += name + " ";
			std::string expected;
			{
				// Splits the case's names at spaces and puts them in the order of the map. The
				// added space ends the last word, and empty words from doubled spaces are skipped.
				// For type 3, "base emission Emission" becomes "Emission base emission ", since
				// upper case sorts first.
				std::set<std::string> names;
				std::string word;
				for(char ch : c.shown + " ")
				{
					if(ch == ' ')
					{
						if(!word.empty())
							names.insert(word);
						word.clear();
					}
					else
						word += ch;
				}
				for(const auto& [name, widget] : rows)
					if(names.count(name))
						expected += name + " ";
			}
			EXPECT_EQ(expected, shown);
			for(const Fourteen& f : fourteen())
			{
				SCOPED_TRACE(f.name);
				EXPECT_EQ(c.required.count(f.name) > 0, f.required);
				// A required channel can't be switched off, so its box is ticked and locked. For
				// the others the box must be free again after a type that locked it; whether it is
				// ticked is left open.
				if(f.required)
				{
					EXPECT_TRUE(f.box->isChecked());
					EXPECT_FALSE(f.box->isEnabled());
				}
				else
					EXPECT_TRUE(f.box->isEnabled());
			}
		}
}


// Each widget edit changes its field and emits one nodeChanged carrying its bits, after which the
// value's flags are 0.
TEST_F(MaterialControlTest, EachEditWritesItsFieldAndReportsItsBitsOnce)
{
	// Loaded twice: each row must still report once per edit.
	panel->setNode(edited);
	panel->setNode(edited);
	EXPECT_TRUE(reported.empty());
	UIMaterial& m = value();
	// The row works on the value's own parameter object. With a copy, edits made in the row would
	// not reach the value.
	EXPECT_EQ(m.thickness.getPointer(), panel->thicknessChannel->param.getPointer());
	EXPECT_EQ("Thickness:", panel->thicknessChannel->channelName->text().toStdString());
	EXPECT_EQ("Micrometres", panel->thicknessChannel->units.toolTip.toStdString());
	// The two escaped bytes are the UTF-8 form of the micro sign. The "m" is no hex digit, so it
	// ends the escape.
	EXPECT_EQ(" \xC2\xB5m", panel->thicknessChannel->units.suffix.toStdString());
	EXPECT_EQ(1e-6, panel->thicknessChannel->units.scale);
	EXPECT_EQ(" m", panel->bumpChannel->units.suffix.toStdString());
	EXPECT_EQ("Unitless", panel->sheenWeightChannel->units.toolTip.toStdString());
	EXPECT_EQ("Reflection Fraction:", panel->r_fChannel->channelName->text().toStdString());
	EXPECT_EQ(edited->getUID(), panel->normalChannel->textureShaderControl->materialUid);
	EXPECT_EQ(0.001, panel->displacementChannel->constantSpinBox->singleStep());
	EXPECT_EQ(0.05, panel->blendChannel->constantSpinBox->singleStep());

	// One row per control: do the edit, test the field, compare the bits. The functions capture by
	// reference and run against the state left by the rows before them, so the order of the table
	// matters.
	struct Case
	{
		const char* what;
		std::function<void()> edit;
		std::function<bool()> written;
		uint32_t bits;
	};
	// Taken beforehand because the click toggles whatever the default is.
	const bool transparent_before = m.transparent;
	// Bit 1 comes with each of these edits but the name, which sends 8 alone. Edits that bear on
	// emission send 1 | 2 = 3 and the displacement sends 1 | 4 = 5. The emission tick sends 1
	// while base emission is off and 3 once it is on, hence its two rows around the base emission
	// row; the second click turns it off again. Single face follows arch glass because a disabled
	// box ignores clicks.
	const Case cases[] = {
		{ "name", [&] { QTest::keyClicks(panel->materialNameEdit, "X"); }, [&] { return m.name == "WallX"; }, 8 },
		{ "light layer", [&] { panel->lightLayerSpinBox->setValue(4); }, [&] { return m.layer == 4; }, 3 },
		{ "sampling factor", [&] { panel->emissionSamplingFactorDoubleSpinBox->setValue(2.5); }, [&] { return m.emissionSamplingFactor == 2.5; }, 3 },
		{ "displacement", [&] { panel->displacementChannel->constantSpinBox->setValue(0.25); }, [&] { return m.displacement->enabled; }, 5 },
		{ "emission without base emission", [&] { panel->emissionChannel->channelEnabled->click(); }, [&] { return m.emission->enabled; }, 1 },
		{ "base emission", [&] { panel->baseEmissionChannel->channelEnabled->click(); }, [&] { return m.baseEmission->enabled; }, 3 },
		{ "emission with base emission", [&] { panel->emissionChannel->channelEnabled->click(); }, [&] { return !m.emission->enabled; }, 3 },
		{ "bump", [&] { panel->bumpChannel->channelEnabled->click(); }, [&] { return m.bump->enabled; }, 1 },
		{ "backface emission", [&] { panel->backfaceEmitCheckBox->click(); }, [&] { return m.backfaceEmit; }, 1 },
		{ "shadow catcher", [&] { panel->shadowCatcherCheckBox->click(); }, [&] { return m.shadowCatcher; }, 1 },
		{ "random triangle colours", [&] { panel->rndTriColoursCheckbox->click(); }, [&] { return m.randomTriangleColours; }, 1 },
		{ "IOR", [&] { panel->phongIORSpin->setValue(2.25); }, [&] { return m.ior == 2.25; }, 1 },
		{ "transparent", [&] { panel->transparentCheckbox->click(); }, [&] { return m.transparent != transparent_before; }, 1 },
		{ "arch glass", [&] { panel->archglassCheckbox->click(); }, [&] { return m.archGlass && panel->singleFaceCheckBox->isEnabled(); }, 1 },
		{ "single face", [&] { panel->singleFaceCheckBox->click(); }, [&] { return m.singleFace; }, 1 },
		{ "interference", [&] { panel->interferenceCheckBox->click(); }, [&] { return m.interference; }, 1 },
		{ "step blend", [&] { panel->stepBlendCheckBox->click(); }, [&] { return m.stepBlend; }, 1 },
		{ "BRDF path", [&] { panel->measuredBrdfFile->setFilename("brdf/steel.binary"); QString f = "brdf/steel.binary"; emit panel->measuredBrdfFile->filenameChanged(f); },
			[&] { return m.measuredPath == "brdf/steel.binary"; }, 1 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// A single typed character is a single text change, so the name row too makes one report.
		c.edit();
		EXPECT_TRUE(c.written());
		EXPECT_EQ(c.bits, oneReport());
	}

	// The mask name goes out only when a modified edit finishes.
	panel->maskNameLineEdit->setFocus();
	// Typing marks the line edit as modified but must not report yet, unlike the material name,
	// which reports on each change of its text.
	QTest::keyClicks(panel->maskNameLineEdit, "glass");
	EXPECT_TRUE(reported.empty());
	emit panel->maskNameLineEdit->editingFinished();
	EXPECT_EQ("glass", m.maskName.str());
	// 1025 is 1024 | 1.
	EXPECT_EQ(1025u, oneReport());
	// Finishing again without typing must stay silent. Qt emits editingFinished both on Return and
	// on loss of focus, so one edit can finish twice.
	emit panel->maskNameLineEdit->editingFinished();
	EXPECT_TRUE(reported.empty());

	// An edit of the roughness drops a loaded Phong exponent.
	m.exponent = new UIWavelengthIndependentParam(m.roughness->channelType);
	// The exponent is planted directly in the value. The new roughness must differ from the
	// current one, or the spin box would emit nothing.
	panel->roughnessChannel->constantSpinBox->setValue(0.75);
	EXPECT_TRUE(m.exponent.isNull());
	EXPECT_EQ(1u, oneReport());
}


// Switching to another type and back builds the first material unchanged; crossing the Blend/Null
// boundary marks emission and displacement only while they are enabled.
TEST_F(MaterialControlTest, TypeSwitchesKeepEveryValueAndMarkTheBoundaryCrossings)
{
	panel->setNode(edited);
	UIMaterial& m = value();
	chooseType("Phong");
	// The type choice and the three edits below are preparation, so their reports are dropped
	// without being counted.
	reported.clear();
	bits.clear();
	panel->roughnessChannel->constantSpinBox->setValue(0.4);
	panel->fresnelScaleChannel->constantSpinBox->setValue(0.6);
	panel->phongIORSpin->setValue(1.9);
	reported.clear();
	bits.clear();
	// The reference text is taken after the edits, so it holds values that differ from those of a
	// fresh material and a reset on switching would show.
	const std::string phong = xmlOf(m.buildMaterial(root));

	chooseType("Blend");
	EXPECT_EQ(1u, oneReport()); // neither emission nor displacement enabled
	chooseType("Phong");
	EXPECT_EQ(1u, oneReport());
	EXPECT_EQ(phong, xmlOf(m.buildMaterial(root)));

	chooseType("Specular");
	oneReport();
	const std::string specular = xmlOf(m.buildMaterial(root));
	// Set behind the panel, so this makes no report of its own. With emission on, going from
	// Specular to Null crosses the boundary and adds 2 to the 1 of the type change.
	m.baseEmission->enabled = true;
	chooseType("Null");
	EXPECT_EQ(3u, oneReport());
	chooseType("Blend"); // both sides of the boundary: no crossing
	EXPECT_EQ(1u, oneReport());
	// Now displacement alone is on, so leaving Blend for Specular gives 1 | 4 = 5 with no emission
	// bit.
	m.baseEmission->enabled = false;
	m.displacement->enabled = true;
	chooseType("Specular");
	EXPECT_EQ(5u, oneReport());
	// Both channels are back to off, as they were when the reference text was taken; otherwise the
	// two texts would differ for that reason alone.
	m.displacement->enabled = false;
	EXPECT_EQ(specular, xmlOf(m.buildMaterial(root)));
}


TEST_F(MaterialControlTest, BlendLinksRefuseOnlyCyclesAlongOnePath)
{
	const SceneNodeRef diffuse = addMaterial("Plaster", new DiffuseMaterial());
	const SceneNodeRef other = addMaterial("Paint", new DiffuseMaterial());
	// inner's B is the edited material; outer reaches it through inner.
	const SceneNodeRef inner = addBlend("Inner", diffuse, edited);
	// The chain is outer, inner, edited. Linking outer into the edited material would close a loop
	// of three, linking inner a loop of two.
	const SceneNodeRef outer = addBlend("Outer", other, inner);
	const SceneNodeRef shared = addBlend("Shared", diffuse, diffuse);
	UIMaterial& m = value();
	// Set in the UI value before loading, so the panel comes up with the blend links.
	m.type = Material::MaterialType_Blend;
	panel->setNode(edited);
	// Must exist before the first drop: a modal warning blocks inside the drop until something
	// closes it. It also records the boxes for the checks.
	GuiTest::ModalBoxAnswerer answerer;

	// One material as both inputs, and in two branches, is accepted.
	dropOn(panel->linkMaterialA, diffuse->getUID());
	EXPECT_EQ(diffuse->getUID(), m.materialAUID);
	EXPECT_EQ(1u, oneReport());
	dropOn(panel->linkMaterialB, diffuse->getUID());
	EXPECT_EQ(diffuse->getUID(), m.materialBUID);
	EXPECT_EQ(1u, oneReport());
	// Now diffuse is reached three times: through both inputs of shared and directly as B. A check
	// that took any repeated material for a cycle would refuse this; only a repeat along one path
	// counts.
	dropOn(panel->linkMaterialA, shared->getUID());
	EXPECT_EQ(shared->getUID(), m.materialAUID);
	EXPECT_EQ(1u, oneReport());
	EXPECT_TRUE(answerer.boxes().empty()) << answerer.summary();

	// A or B closing a loop through nested blends is refused with a warning.
	for(LinkField* link : { panel->linkMaterialA, panel->linkMaterialB })
		for(const SceneNodeRef& loop : { inner, outer, edited })
		{
			answerer.clear();
			// Both inputs are remembered, since a refused drop on one must leave the other alone
			// too.
			const SceneNodeUID a_before = m.materialAUID, b_before = m.materialBUID;
			dropOn(link, loop->getUID());
			// Stops the test here if there is no box, because the next lines index the first one.
			ASSERT_EQ(1u, answerer.boxes().size());
			EXPECT_EQ("Warning: Cyclic Material", answerer.boxes()[0].title.toStdString());
			EXPECT_EQ("You cannot add this material as a child, because it would create a cyclic material.", answerer.boxes()[0].text.toStdString());
			EXPECT_EQ(a_before, m.materialAUID);
			EXPECT_EQ(b_before, m.materialBUID);
			// The field must go back to showing the old target, so that it agrees with the value.
			EXPECT_EQ(link == panel->linkMaterialA ? a_before : b_before, link->uid);
			EXPECT_TRUE(reported.empty());
		}

	// A UID of the wrong node type is not stored.
	Reference<BasicMedium> water = new BasicMedium();
	SceneNodeRef medium = new SceneNodeMedium(water);
	root->addNode(medium);
	// Sets the UID on the field without a drop, so the panel's own check of the node type is what
	// keeps it out of the value.
	panel->linkMaterialB->setUID(medium->getUID());
	EXPECT_EQ(diffuse->getUID(), m.materialBUID);
	EXPECT_TRUE(reported.empty());

	// Clearing stores none.
	panel->linkMaterialB->clearButton->click();
	EXPECT_FALSE(m.materialBUID.valid());
	EXPECT_EQ(1u, oneReport());

	// The show button shows the linked node.
	std::vector<SceneNode*> shown;
	QObject::connect(panel, &BaseNodeEditor::showNode, [&](SceneNodeRef n) { shown.push_back(n.getPointer()); });
	// Emits the field's signal by hand. The steps above changed B alone, so A still links to
	// shared.
	emit panel->linkMaterialA->showNode();
	EXPECT_EQ(std::vector<SceneNode*>({ shared.getPointer() }), shown);
}


TEST_F(MaterialControlTest, FrontAndBackTakeOnlyDiffusePhongAndOrenNayar)
{
	const SceneNodeRef diffuse = addMaterial("Plaster", new DiffuseMaterial());
	const SceneNodeRef phong = addMaterial("Lacquer", new PhongMaterial());
	const SceneNodeRef oren = addMaterial("Clay", new OrenNayarMaterial());
	const SceneNodeRef specular = addMaterial("Glass", new SpecularMaterial());
	// The type is set before loading, so the links start out under the rules for front and back.
	value().type = Material::MaterialType_DoubleSidedThin;
	panel->setNode(edited);
	GuiTest::ModalBoxAnswerer answerer;
	UIMaterial& m = value();
	for(LinkField* link : { panel->linkMaterialFront, panel->linkMaterialBack })
	{
		// A reference into the value, so it follows each store made in the loop.
		SceneNodeUID& field = link == panel->linkMaterialFront ? m.frontMaterialUID : m.backMaterialUID;
		// Each drop replaces the one before. Oren Nayar comes last and is therefore the link that
		// must survive the refused drop.
		for(const SceneNodeRef& good : { diffuse, phong, oren })
		{
			dropOn(link, good->getUID());
			EXPECT_EQ(good->getUID(), field);
			EXPECT_EQ(1u, oneReport());
		}
		dropOn(link, specular->getUID());
		ASSERT_EQ(1u, answerer.boxes().size()) << answerer.summary();
		EXPECT_EQ("Warning: Material Type", answerer.boxes()[0].title.toStdString());
		EXPECT_EQ("You can only use Diffuse, Phong and Oren Nayar materials.", answerer.boxes()[0].text.toStdString());
		EXPECT_EQ(oren->getUID(), field);
		EXPECT_EQ(oren->getUID(), link->uid);
		EXPECT_TRUE(reported.empty());
		// Emptied so that the second link's refusal is counted as one box again.
		answerer.clear();
	}

	// The substrate takes any material at once.
	value().type = Material::MaterialType_Coating;
	panel->setNode(edited);
	// The same specular material that front and back refused is taken here. The check asks for at
	// least one report, not for exactly one.
	dropOn(panel->linkMaterialSubstrate, specular->getUID());
	EXPECT_EQ(specular->getUID(), m.substrateMaterialUID);
	EXPECT_FALSE(reported.empty());
	EXPECT_TRUE(answerer.boxes().empty());
}


TEST_F(MaterialControlTest, AddButtonsNameTheNewNodeAfterTheMaterial)
{
	panel->setNode(edited);
	chooseType("Fast SSS");
	reported.clear();
	bits.clear();
	std::vector<SceneNode*> added;
	QObject::connect(panel, &BaseNodeEditor::nodeAdded, [&](SceneNodeRef n) { added.push_back(n.getPointer()); });
	// Fast SSS needs a medium, so the field offers no empty link; Diffuse Transmitter below allows
	// one again. Both types share this one field, so a type switch has to update it.
	EXPECT_TRUE(panel->linkMedium->new_medium_fast_sss);
	EXPECT_FALSE(panel->linkMedium->empty_allowed);
	// One click creates the node, announces it through nodeAdded and links it, and the link makes
	// the single report.
	panel->linkMedium->nodeAddButton->click();
	ASSERT_EQ(1u, added.size());
	EXPECT_EQ("Wall Medium", added[0]->getName().str());
	EXPECT_EQ(added[0]->getUID(), value().internalMediumUID);
	EXPECT_EQ(SceneNodeType_Medium, added[0]->getNodeType());
	EXPECT_EQ(1u, oneReport());

	chooseType("Diffuse Transmitter");
	EXPECT_TRUE(panel->linkMedium->empty_allowed);
	oneReport();

	chooseType("Blend");
	oneReport();
	// The name is the edited material's name plus a suffix for the link, here "Wall" and " Child
	// B".
	panel->linkMaterialB->nodeAddButton->click();
	ASSERT_EQ(2u, added.size());
	EXPECT_EQ("Wall Child B", added[1]->getName().str());
	EXPECT_EQ(added[1]->getUID(), value().materialBUID);
}


TEST_F(MaterialControlTest, NkDataPathsSelectTheirEntriesAndDisableWhatTheyReplace)
{
	UIMaterial& m = value();
	m.type = Material::MaterialType_Phong;
	const int au = panel->nkDataComboBox->findText("au.nk");
	ASSERT_GT(au, 0);
	// The entry is found by file name, ignoring case, with either slash and with or without the
	// folder: all four paths lead to "au.nk".
	for(const char* path : { "nkdata/au.nk", "NKDATA\\Au.NK", "Au.nk", "nkdata\\aU.nk" })
	{
		SCOPED_TRACE(path);
		m.nkData = path;
		panel->setNode(edited);
		EXPECT_EQ(au, panel->nkDataComboBox->currentIndex());
	}
	// A path that matches no entry falls back to "None", and that fallback must not go out as an
	// edit.
	m.nkData = "nkdata/unknown.nk";
	panel->setNode(edited);
	EXPECT_EQ(0, panel->nkDataComboBox->currentIndex());
	EXPECT_TRUE(reported.empty());

	// The stored path is the folder, a forward slash and the name as the combo shows it, in lower
	// case.
	panel->nkDataComboBox->setCurrentIndex(panel->nkDataComboBox->findText("sin_bf5.nk"));
	EXPECT_EQ("nkdata/sin_bf5.nk", m.nkData);
	EXPECT_TRUE(m.useNKData);
	EXPECT_EQ(1u, oneReport());
	const QString nk_tip = "This control is not used when Nk data is set";
	for(QWidget* w : std::initializer_list<QWidget*>{ panel->phongIORSpin, panel->albedoChannel, panel->specularReflectivityChannel })
	{
		EXPECT_FALSE(w->isEnabled());
		EXPECT_EQ(nk_tip, w->toolTip());
	}

	// Choosing "None" clears the path and the flag together, in one report.
	panel->nkDataComboBox->setCurrentIndex(0);
	EXPECT_EQ("", m.nkData);
	EXPECT_FALSE(m.useNKData);
	EXPECT_EQ(1u, oneReport());
	for(QWidget* w : std::initializer_list<QWidget*>{ panel->phongIORSpin, panel->albedoChannel, panel->specularReflectivityChannel })
		EXPECT_TRUE(w->isEnabled());
	// Enabled again, they show the form's tool tips.
	EXPECT_EQ("Index of refraction.  A higher IOR results in more specular reflection.", panel->phongIORSpin->toolTip().toStdString());
	EXPECT_EQ("Controls the colour of the material.", panel->albedoChannel->toolTip().toStdString());
	EXPECT_EQ("Sets the colour of metallic phong materials.", panel->specularReflectivityChannel->toolTip().toStdString());

	// Specular reflectivity in use: IOR and colour are not.
	panel->specularReflectivityChannel->channelEnabled->click();
	EXPECT_TRUE(m.specularReflectivity->enabled);
	EXPECT_EQ(1u, oneReport());
	const QString spec_tip = "This control is not used when Specular reflectivity is enabled";
	EXPECT_FALSE(panel->phongIORSpin->isEnabled());
	EXPECT_FALSE(panel->albedoChannel->isEnabled());
	EXPECT_EQ(spec_tip, panel->albedoChannel->toolTip());
	EXPECT_TRUE(panel->specularReflectivityChannel->isEnabled());
	panel->specularReflectivityChannel->channelEnabled->click();
	EXPECT_TRUE(panel->phongIORSpin->isEnabled());
	EXPECT_TRUE(panel->albedoChannel->isEnabled());
	oneReport();

	// Other types never disable them.
	panel->specularReflectivityChannel->channelEnabled->click();
	oneReport();
	chooseType("Diffuse");
	EXPECT_TRUE(panel->albedoChannel->isEnabled());
	EXPECT_TRUE(panel->phongIORSpin->isEnabled());
}


TEST_F(MaterialControlTest, VisibleLabelsAreAlignedToTheWidestChannelLabel)
{
	panel->setNode(edited);
	// Called directly because the panel is never shown in the test.
	panel->editorVisibilityChanged(true);
	// The widest of three labels must also be the width of a fourth, which shows that the rows
	// share one width instead of keeping their own.
	int widest = 0;
	for(QLabel* l : { panel->albedoChannel->channelName, panel->baseEmissionChannel->channelName, panel->displacementChannel->channelName })
		widest = std::max(widest, l->minimumWidth());
	ASSERT_GT(widest, 0);
	EXPECT_EQ(widest, panel->emissionChannel->channelName->minimumWidth());
	// Labels outside the channel rows get an extra width that depends on the theme: with a widest
	// label of 100 they get 122 in the dark theme and 115 otherwise.
	const int extra = ThemeLoader::getCurrentThemeName() == "dark" ? 22 : 15;
	EXPECT_EQ(widest + extra, panel->materialNameLabel->minimumWidth());
	EXPECT_EQ(widest + extra, panel->randomTriColLabel->minimumWidth());
}


// A substrate that is the edited material, or reaches it through its own links (blend inputs, a
// coating's substrate), would make the material contain itself: refused with the cyclic-material
// warning, the link left as it was. Any other material is taken.
TEST_F(MaterialControlTest, TheSubstrateRefusesMaterialsThatContainTheEditedOne)
{
	const SceneNodeRef plain = addMaterial("Plaster", new DiffuseMaterial());
	const SceneNodeRef blend = addBlend("Mix", plain, edited);
	// Varnish has Mix as its substrate, and Mix has the edited material as an input. The search
	// must pass from a coating into a blend to find the loop.
	Reference<CoatingMaterial> varnish = new CoatingMaterial();
	varnish->substrate_material = blend;
	varnish->substrate_material_uid = (int32_t)blend->getUID().value();
	const SceneNodeRef coating = addMaterial("Varnish", varnish);
	value().type = Material::MaterialType_Coating;
	panel->setNode(edited);
	GuiTest::ModalBoxAnswerer answerer;
	UIMaterial& m = value();
	// The distance to the edited material grows: itself, one link away, two links away.
	for(const SceneNodeRef& loop : { edited, blend, coating })
	{
		SCOPED_TRACE(loop->getName().str());
		answerer.clear();
		// As each drop is refused, this is the same UID in all three rounds.
		const SceneNodeUID before = m.substrateMaterialUID;
		dropOn(panel->linkMaterialSubstrate, loop->getUID());
		ASSERT_EQ(1u, answerer.boxes().size()) << answerer.summary();
		EXPECT_EQ("Warning: Cyclic Material", answerer.boxes()[0].title.toStdString());
		EXPECT_EQ(before, m.substrateMaterialUID);
		EXPECT_EQ(before, panel->linkMaterialSubstrate->uid);
		EXPECT_TRUE(reported.empty());
	}
	answerer.clear();
	// Plaster is an input of Mix but does not itself lead back to the edited material, so it is
	// accepted.
	dropOn(panel->linkMaterialSubstrate, plain->getUID());
	EXPECT_EQ(plain->getUID(), m.substrateMaterialUID);
	EXPECT_TRUE(answerer.boxes().empty()) << answerer.summary();
	EXPECT_FALSE(reported.empty());
}
