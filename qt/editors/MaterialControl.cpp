/*
 * Fills the material editor from a UIMaterial record and writes user edits back to it. setNode()
 * gets the record for a scene node, shows its values with signals held back, then lets the
 * material type decide which rows are visible and which channels are required. Edits arrive in
 * slots that change the record and end in channelChanged(), which marks what is dirty, emits
 * nodeChanged() and clears the marks. Link fields first ask whether a new child is acceptable, and
 * storeLink() records it after the change. The record is shared with the channel rows, which edit
 * their own parts of it in place.
 */
#include "qt/editors/MaterialControl.h"

#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/QtUtils.h"
#include "qt/controls/ThemeLoader.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeMaterial.h"

#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>

#include <exception>

namespace
{

// The position in this table is the item data in the combo box, and the item index is one higher
// because "None" comes first: "Ag.nk" has data 0 and index 1. Names are shown and stored in lower
// case, so two entries that differ only in case would become the same item text.
const char* const nk_data_files[] = {
	"Ag.nk", "Al.nk", "Al2o3p.nk", "Alas.nk", "Alas028t.nk", "Alas052t.nk", "Alas072t.nk",
	"Alas098t.nk", "Alas125t.nk", "Alas152t.nk", "Alas178t.nk", "Alas204t.nk", "Alas228t.nk",
	"Alas305t.nk", "Alas331t.nk", "Alas361t.nk", "Alas390t.nk", "Alas421t.nk", "Alas445t.nk",
	"Alas469t.nk", "Alas499t.nk", "Alas527t.nk", "Alas552t.nk", "Alas578t.nk", "Alas602t.nk",
	"Alas626t.nk", "Algaas0.nk", "Algaas1.nk", "Algaas10.nk", "Algaas2.nk", "Algaas3.nk",
	"Algaas4.nk", "Algaas5.nk", "Algaas6.nk", "Algaas7.nk", "Algaas8.nk", "Algaas9.nk", "Alon.nk",
	"Alsb.nk", "Au.nk", "Bk7.nk", "Bk7_abs.nk", "Caf2.nk", "Cdse.nk", "Cdte.nk", "Cosi2-4.nk",
	"Co_2.nk", "Cr.nk", "Cr3si.nk", "Cr5si3.nk", "Crsi2el2.nk", "Cu.nk", "Cu2o.nk", "Cuo.nk",
	"Diam.nk", "Fesi2el1.nk", "Fesi2el2.nk", "Fesi2epi.nk", "Gaas.nk", "Gaas031t.nk", "Gaas041t.nk",
	"Gaas060t.nk", "Gaas081t.nk", "Gaas103t.nk", "Gaas126t.nk", "Gaas150t.nk", "Gaas175t.nk",
	"Gaas199t.nk", "Gaas224t.nk", "Gaas249t.nk", "Gaas273t.nk", "Gaas297t.nk", "Gaas320t.nk",
	"Gaas344t.nk", "Gaas367t.nk", "Gaas391t.nk", "Gaas415t.nk", "Gaas443t.nk", "Gaas465t.nk",
	"Gaas488t.nk", "Gaas515t.nk", "Gaas546t.nk", "Gaas579t.nk", "Gaas603t.nk", "Gaas634t.nk",
	"Gaaso.nk", "Gaasox.nk", "Gan01.nk", "Gap.nk", "Gapox.nk", "Gasb.nk", "Gasbox.nk", "Ge.nk",
	"H2o.nk", "Hfsi2.nk", "Inasox.nk", "Ingaas.nk", "Inp.nk", "Inpox.nk", "Insb.nk", "Insbox.nk",
	"Ir.nk", "Ir3si5e.nk", "Ir3si5p.nk", "Kcl.nk", "Lasf9.nk", "Li.nk", "Lif.nk", "Mo.nk",
	"Mosi2-a.nk", "Mosi2-b.nk", "Nbsi-a.nk", "Nbsi-b.nk", "Ni.nk", "Ni2si.nk", "Ni3si.nk", "Nisi.nk",
	"Os.nk", "Pbs.nk", "Pbse.nk", "Pd.nk", "Pd2si-a.nk", "Pd2si-b.nk", "Pt.nk", "Resi1-75.nk",
	"Resige0.nk", "Resige1.nk", "Resige22.nk", "Resige39.nk", "Resige51.nk", "Resige64.nk",
	"Resige75.nk", "Resige83.nk", "Resige91.nk", "Rh.nk", "Ringas0.nk", "Ringas20.nk", "Ringas24.nk",
	"Sf11.nk", "Si3n4.nk", "Siam1.nk", "Siam2.nk", "Sicr-t02.nk", "Sicr-t10.nk", "Sicr-t15.nk",
	"Sicr-t20.nk", "Sicr-t25.nk", "Sicr-t30.nk", "Sicr-t35.nk", "Sicr-t40.nk", "Sicr-t45.nk",
	"Sicr.nk", "Sicrir.nk", "sin_bf5.NK", "Sio.nk", "Sio2.nk", "Sio2ir.nk", "Siop.nk", "Sipoly.nk",
	"Sipoly10.nk", "Sipoly20.nk", "Sipoly30.nk", "Sipoly40.nk", "Sipoly50.nk", "Sipoly60.nk",
	"Sipoly70.nk", "Sipoly80.nk", "Sipoly90.nk", "Sipore.nk", "Stsg0.nk", "Stsg064.nk", "Stsg123.nk",
	"Stsg169.nk", "Stsg229.nk", "Tasi2-a.nk", "Tasi2-b.nk", "Thf4.nk", "Ti.nk", "Tisi-a.nk", "V.nk",
	"Void.nk", "Vsi2-a.nk", "Vsi2-b.nk", "W.nk", "Wsi2-a.nk", "Wsi2-b.nk", "Y2o3.nk", "Zncdte0.nk",
	"Zncdte1.nk", "Zncdte10.nk", "Zncdte3.nk", "Zncdte5.nk", "Zncdte7.nk", "Zncdte9.nk", "Znse.nk",
	"Znsete0.nk", "Znsete1.nk", "Znsete10.nk", "Znsete3.nk", "Znsete5.nk", "Znsete7.nk", "Znsete9.nk",
	"Zrsi2.nk"
};

// One item of the type box. The code travels as item data and is looked up by value, so entries
// can be reordered without changing what a record means.
struct TypeEntry
{
	const char* text;
	int code;
};

const TypeEntry type_entries[] = {
	{ "Diffuse", Veltra::Material::MaterialType_Diffuse },
	{ "Phong", Veltra::Material::MaterialType_Phong },
	{ "Diffuse Transmitter", Veltra::Material::MaterialType_DiffuseTransmitter },
	{ "Oren Nayar", Veltra::Material::MaterialType_OrenNayar },
	{ "Fabric", Veltra::Material::MaterialType_Fabric },
	{ "Specular", Veltra::Material::MaterialType_Specular },
	{ "Glossy Transparent", Veltra::Material::MaterialType_GlossyTransparent },
	{ "Blend", Veltra::Material::MaterialType_Blend },
	{ "Double-Sided Thin", Veltra::Material::MaterialType_DoubleSidedThin },
	{ "Coating", Veltra::Material::MaterialType_Coating },
	{ "Null", Veltra::Material::MaterialType_Null },
	{ "Exit Portal", Veltra::Material::MaterialType_ExitPortal },
	{ "Measured", Veltra::Material::MaterialType_Measured },
	{ "Fast SSS", Veltra::Material::MaterialType_FastSSS },
};

// The scale is the size of one shown unit in base units: a row divides the stored value by it for
// display and multiplies a typed value by it.
UIParamUnits units(const char* tool_tip, const QString& suffix, double scale)
{
	UIParamUnits u;
	u.toolTip = tool_tip;
	u.suffix = suffix;
	u.scale = scale;
	return u;
}

// The second widget may be null, in which case only the first gets the tip; the first must exist.
template <class W>
void setToolTips(W* a, QWidget* b, const QString& text)
{
	a->setToolTip(text);
	if(b)
		b->setToolTip(text);
}

// Sets a value without the widget reporting it. Otherwise showing a record would run the edit
// slot, which writes the widget's value back, including whatever its range or rounding had done to
// it.
template <class W, class V>
void showQuietly(W* widget, const V& value)
{
	const QSignalBlocker blocker(widget);
	widget->setValue(value);
}

// The same for check boxes: without the blocker a changed state would emit toggled() and be taken
// for a user's edit.
void showChecked(QCheckBox* box, bool value)
{
	const QSignalBlocker blocker(box);
	box->setChecked(value);
}

// Gives a borrowed pointer to the node's material, or null for a null node or a node of another
// type. The type test has to come before the static_cast, which checks nothing itself.
const Veltra::Material* materialOf(const Veltra::SceneNode* n)
{
	if(!n || n->getNodeType() != Veltra::SceneNodeType_Material)
		return nullptr;
	return static_cast<const Veltra::SceneNodeMaterial*>(n)->material.getPointer();
}

} // namespace


// The list is built on the first call and kept in a function-local static, so the returned
// reference stays valid for later callers.
const QStringList& MaterialControl::nkDataFileNames()
{
	static const QStringList names = [] {
		QStringList l;
		for(const char* n : nk_data_files)
			l.push_back(n);
		return l;
	}();
	return names;
}


MaterialControl::MaterialControl(QWidget* parent)
:	BaseNodeEditor(parent)
{
	setupUi(this);

	{
		// setupUi() has already connected the slots by name, and the first item added to an empty
		// combo box becomes current and would be reported.
		const QSignalBlocker blocker(materialTypeComboBox);
		for(const TypeEntry& e : type_entries)
			materialTypeComboBox->addItem(e.text, e.code);
	}
	{
		const QSignalBlocker blocker(nkDataComboBox);
		// The data value -1 marks "None"; on_nkDataComboBox_currentIndexChanged() tests for it,
		// and the files count up from 0.
		nkDataComboBox->addItem("None", -1);
		int i = 0;
		for(const QString& n : nkDataFileNames())
			nkDataComboBox->addItem(n.toLower(), i++);
	}

	// Labels that alignLabels() brings to one common width. The channel labels decide that width,
	// and the option labels below follow it with an extra margin. A label missing from both lists
	// keeps its own width.
	channel_labels = { r_fChannel->channelName, transmittanceChannel->channelName, frontRoughnessChannel->channelName,
		backRoughnessChannel->channelName, frontFresnelScaleChannel->channelName, backFresnelScaleChannel->channelName,
		thicknessChannel->channelName, absorptionChannel->channelName, albedoChannel->channelName, emissionChannel->channelName,
		baseEmissionChannel->channelName, displacementChannel->channelName, bumpChannel->channelName, sigmaChannel->channelName,
		roughnessChannel->channelName, fresnelScaleChannel->channelName, absorptionLayerChannel->channelName,
		specularReflectivityChannel->channelName, blendChannel->channelName, normalChannel->channelName,
		sheenColourChannel->channelName, sheenWeightChannel->channelName };
	option_labels = { materialTypeLabel, materialNameLabel, materialALabel, materialBLabel, stepBlendLabel, mediumLabel,
		transparentLabel, archglassLabel, iorLabel, nkdataLabel, materialFrontLabel, materialBackLabel, materialSubstrateLabel,
		interferenceLabel, backfaceEmitLabel, lightLayerLabel, samplingFactorLabel, randomTriColLabel, shadowCatcherLabel,
		BRDFPathLabel };

	// These slots give their verdict by writing into the struct passed by reference, so they must
	// run before the emitting call returns. Qt's default connection does that when both objects
	// live in one thread. The medium link has no such check here.
	connect(linkMaterialA, &LinkField::wantsToChangeUID, this, &MaterialControl::linkMaterialAWantsUIDChange);
	connect(linkMaterialB, &LinkField::wantsToChangeUID, this, &MaterialControl::linkMaterialBWantsUIDChange);
	connect(linkMaterialFront, &LinkField::wantsToChangeUID, this, &MaterialControl::linkMaterialFrontWantsUIDChange);
	connect(linkMaterialBack, &LinkField::wantsToChangeUID, this, &MaterialControl::linkMaterialBackWantsUIDChange);
	connect(linkMaterialSubstrate, &LinkField::wantsToChangeUID, this, &MaterialControl::linkMaterialSubstrateWantsUIDChange);
	for(LinkField* link : { linkMedium, linkMaterialA, linkMaterialB, linkMaterialFront, linkMaterialBack, linkMaterialSubstrate })
		connect(link, &LinkField::nodeAdded, this, &BaseNodeEditor::nodeAdded);

	for(QWidget* w : std::initializer_list<QWidget*>{ collabsableEmission, collabsableGeneral, collabsableSurfaceDetail })
		w->setProperty("class", "MaterialParamGroup");
	for(QWidget* w : std::initializer_list<QWidget*>{ transparentCheckbox, rndTriColoursCheckbox, shadowCatcherCheckBox })
		w->setProperty("checkBoxToAlign", true);

	albedoChannel->setToolTip(tr("Controls the colour of the material."));
	baseEmissionChannel->setToolTip(tr("The base emission, used to make a material emit light."));
	emissionChannel->setToolTip(tr("A multiplier for the base emission.  Can be used for textured emission etc.."));
	bumpChannel->setToolTip(tr("For bump-mapping.  Adds apparent surface detail."));
	displacementChannel->setToolTip(tr("For displacement mapping.  Displaces surface along surface normals."));
	sigmaChannel->setToolTip(tr("Controls the roughness of the material.  Higher sigma = rougher,  with more back-scattering."));
	roughnessChannel->setToolTip(tr("Controls the roughness of the material.  0 = perfectly smooth, 1 = very rough"));
	fresnelScaleChannel->setToolTip(tr("A multiplier for the Fresnel specular reflection.  0 = no specular reflection, 1 = full specular reflection"));
	absorptionLayerChannel->setToolTip(tr("Applies absorption at the interface."));
	specularReflectivityChannel->setToolTip(tr("Sets the colour of metallic phong materials."));
	blendChannel->setToolTip(tr("Controls the blend between material a and b. 0 = all material a, 1 = all material b"));
	normalChannel->setToolTip(tr("For normal-mapping.  Adds apparent surface detail."));
	transmittanceChannel->setToolTip(tr("Controls the amount of light transmitted through the surface."));
	r_fChannel->setToolTip(tr("Controls the amount of light reflected back from the surface substrate."));
	frontFresnelScaleChannel->setToolTip(tr("A multiplier for the Fresnel specular reflection on the front face.  0 = no specular reflection, 1 = full specular reflection."));
	backFresnelScaleChannel->setToolTip(tr("A multiplier for the Fresnel specular reflection on the back face.  0 = no specular reflection, 1 = full specular reflection."));
	frontRoughnessChannel->setToolTip(tr("Controls the roughness of the coating on the front face.  0 = perfectly smooth, 1 = very rough."));
	backRoughnessChannel->setToolTip(tr("Controls the roughness of the coating on the back face.  0 = perfectly smooth, 1 = very rough."));
	absorptionChannel->setToolTip(tr("Controls the amount of absorption in the coating layer."));
	thicknessChannel->setToolTip(tr("Controls the thickness of the coating layer."));
	sheenColourChannel->setToolTip(tr("Controls the colour of the fabric sheen."));
	sheenWeightChannel->setToolTip(tr("Controls the intensity of the fabric sheen."));
	materialNameLabel->setToolTip(tr("Name of the material."));
	materialTypeLabel->setToolTip(tr("Type of the material."));
	setToolTips(mediumLabel, linkMedium, tr("Selects the medium contained by this material."));
	setToolTips(iorLabel, phongIORSpin, tr("Index of refraction.  A higher IOR results in more specular reflection."));
	setToolTips(backfaceEmitLabel, backfaceEmitCheckBox, tr("If checked, will emit light from the backface of a surface"));
	setToolTips(randomTriColLabel, rndTriColoursCheckbox, tr("If checked, each triangle will be given a random colour"));
	setToolTips(shadowCatcherLabel, shadowCatcherCheckBox,
		tr("If checked, this material will render a shade of grey based on the shadowing fraction.") + "\n" + tr("Only works in 'Shadows' render mode."));
	setToolTips(nkdataLabel, nkDataComboBox, tr("Measured reflection data.  Useful for making metal materials."));
	setToolTips(transparentLabel, transparentCheckbox, tr("If checked, the material transmits light, otherwise only reflects light."));
	setToolTips(archglassLabel, archglassCheckbox, tr("Enables architectural glass, allowing faster rendering for reasonably flat glass surfaces."));
	setToolTips(singleFaceLabel, singleFaceCheckBox, tr("For architectural glass applied to a single face, instead of a surface modelled with thickness and 2 faces."));
	setToolTips(stepBlendLabel, stepBlendCheckBox, tr("Forces the blend factor to be either 0 or 1."));
	setToolTips(interferenceLabel, interferenceCheckBox, tr("Enabled interference effects in the coating layer."));
	materialFrontLabel->setToolTip(tr("Sets the substrate material (material under the coating) for the front face."));
	materialBackLabel->setToolTip(tr("Sets the substrate material (material under the coating) for the back face."));
	setToolTips(materialSubstrateLabel, linkMaterialSubstrate, tr("Sets the substrate material (material under the coating)."));
	setToolTips(lightLayerLabel, lightLayerSpinBox, tr("Sets the light layer that this material's emission is recorded on"));
	setToolTips(samplingFactorLabel, emissionSamplingFactorDoubleSpinBox,
		tr("Emission Sampling Multiplier: A multiplier for the amount of sampling emission from this light material will receive."));
	setToolTips(maskNameLabel, maskNameLineEdit, tr("Material mask name.  Used by the material mask render channels."));

	// updatePhongControls() replaces these three tips while a control is disabled. The normal
	// texts are kept here to be put back, so this has to run after the tips above are set.
	ior_tool_tip = phongIORSpin->toolTip();
	albedo_tool_tip = albedoChannel->toolTip();
	specular_tool_tip = specularReflectivityChannel->toolTip();
}


MaterialControl::~MaterialControl() = default;


int MaterialControl::getNodeType()
{
	return Veltra::SceneNodeType_Material;
}


// Switches the editor to another node. With a null node or no UIMaterial for it, the material
// reference becomes null and the function stops: the widgets keep their last contents, and the
// slots that would write to a record return at once.
void MaterialControl::setNode(Veltra::SceneNodeRef new_node)
{
	node = new_node;
	// The root is held as a plain node reference. It always comes from getRoot() here, which is
	// what allows the casts back to SceneNodeRoot in nodeOfType() and showLinkedNode().
	Veltra::SceneNodeRoot* r = node.nonNull() ? node->getRoot() : nullptr;
	root = Veltra::SceneNodeRef(r);
	UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance();
	const UINodeRef value = (manager && node.nonNull()) ? manager->getOrCreateUINode(node) : UINodeRef();
	material = value.nonNull() ? value.downcast<UIMaterial>() : UIMaterialRef();
	if(node.isNull() || material.isNull())
		return;

	// Besides stopping this editor's own signals, the blocker is what channelChanged(bool) tests:
	// anything that reports while the widgets are being filled sets no dirty flags and emits no
	// nodeChanged().
	const QSignalBlocker blocker(this);
	if(root.nonNull())
		for(LinkField* link : { linkMedium, linkMaterialA, linkMaterialB, linkMaterialFront, linkMaterialBack, linkMaterialSubstrate })
			setUpLink(link);

	{
		const QSignalBlocker b(materialNameEdit);
		materialNameEdit->setText(QtUtils::toQString(material->name));
	}
	{
		const QSignalBlocker b(materialTypeComboBox);
		// findData() gives -1 for a type that is not in the table. The box then shows no
		// selection, and the slot ignores negative indices, so the record's type survives.
		materialTypeComboBox->setCurrentIndex(materialTypeComboBox->findData(material->type, Qt::UserRole));
	}
	showChecked(stepBlendCheckBox, material->stepBlend);
	showQuietly(phongIORSpin, material->ior);
	{
		const QSignalBlocker b(nkDataComboBox);
		// An unlisted path shows as "None", but the box is blocked, so the record keeps its path
		// until the user picks something.
		nkDataComboBox->setCurrentIndex(nkDataIndex(material->nkData));
	}
	showChecked(rndTriColoursCheckbox, material->randomTriangleColours);
	showChecked(shadowCatcherCheckBox, material->shadowCatcher);
	showChecked(transparentCheckbox, material->transparent);
	showChecked(archglassCheckbox, material->archGlass);
	showChecked(singleFaceCheckBox, material->singleFace);
	// The single-face option has a meaning only for architectural glass, so it can be changed only
	// while that is on. Its stored value is kept either way.
	singleFaceLabel->setEnabled(material->archGlass);
	singleFaceCheckBox->setEnabled(material->archGlass);
	showChecked(interferenceCheckBox, material->interference);
	{
		const QSignalBlocker b(measuredBrdfFile);
		measuredBrdfFile->setFilename(QtUtils::toQString(material->measuredPath));
	}
	showChecked(backfaceEmitCheckBox, material->backfaceEmit);
	showQuietly(lightLayerSpinBox, (int)material->layer);
	showQuietly(emissionSamplingFactorDoubleSpinBox, material->emissionSamplingFactor);
	{
		const QSignalBlocker b(maskNameLineEdit);
		// placeholder
		maskNameLineEdit->setText(QtUtils::toQString(material->maskName.str()));
	}

	const Veltra::SceneNodeUID uid = node->getUID();
	const UIParamUnits unitless;
	const UIParamUnits metres = units("Metres", " m", 1.0);
	// setNode() runs for each node shown while the rows stay the same objects. Without
	// UniqueConnection the connections would pile up, and one edit would be handled once per node
	// shown so far. The overload without arguments is chosen to match the rows' signal.
	const auto hook = [this](auto* row) {
		using Row = std::remove_pointer_t<decltype(row)>;
		connect(row, &Row::channelChanged, this, QOverload<>::of(&MaterialControl::channelChanged), Qt::UniqueConnection);
	};
	albedoChannel->setChannel(material->colour, "Colour:", uid); hook(albedoChannel);
	roughnessChannel->setChannel(material->roughness, "Roughness:", uid, unitless); hook(roughnessChannel);
	sigmaChannel->setChannel(material->sigma, "Sigma:", uid, unitless); hook(sigmaChannel);
	absorptionLayerChannel->setChannel(material->absorptionLayer, "Absorption Layer:", uid); hook(absorptionLayerChannel);
	specularReflectivityChannel->setChannel(material->specularReflectivity, "Specular Refl.:", uid); hook(specularReflectivityChannel);
	emissionChannel->setChannel(material->emission, "Emission Mult:", uid); hook(emissionChannel);
	baseEmissionChannel->setChannel(material->baseEmission, "Base Emission:", uid); hook(baseEmissionChannel);
	bumpChannel->setChannel(material->bump, "Bump:", uid, metres); hook(bumpChannel);
	normalChannel->setChannel(material->normalMap, "Normal Map:", uid); hook(normalChannel);
	displacementChannel->setChannel(material->displacement, "Displacement:", uid, metres); hook(displacementChannel);
	blendChannel->setChannel(material->blend, "Blend:", uid, unitless); hook(blendChannel);
	fresnelScaleChannel->setChannel(material->fresnelScale, "Fresnel Scale:", uid, unitless); hook(fresnelScaleChannel);
	// setChannel() leaves the step alone, so it is set here: 0.001 is one millimetre of
	// displacement, as that row's scale is 1 and its unit metres, and 0.05 is a twentieth of the
	// blend range.
	displacementChannel->constantSpinBox->setSingleStep(0.001);
	blendChannel->constantSpinBox->setSingleStep(0.05);
	frontRoughnessChannel->setChannel(material->frontRoughness, "Front Roughness:", uid, unitless); hook(frontRoughnessChannel);
	backRoughnessChannel->setChannel(material->backRoughness, "Back Roughness:", uid, unitless); hook(backRoughnessChannel);
	frontFresnelScaleChannel->setChannel(material->frontFresnelScale, "Front Fresnel Scale:", uid, unitless); hook(frontFresnelScaleChannel);
	backFresnelScaleChannel->setChannel(material->backFresnelScale, "Back Fresnel Scale:", uid, unitless); hook(backFresnelScaleChannel);
	transmittanceChannel->setChannel(material->transmittance, "Transmittance:", uid); hook(transmittanceChannel);
	r_fChannel->setChannel(material->rF, "Reflection Fraction:", uid, unitless); hook(r_fChannel);
	// The thickness is stored in metres and shown in micrometres: a stored 0.000002 appears as 2,
	// and a typed 5 is stored as 0.000005.
	thicknessChannel->setChannel(material->thickness, "Thickness:", uid, units("Micrometres", QString::fromUtf8(" \xC2\xB5m"), 1e-6)); hook(thicknessChannel);
	absorptionChannel->setChannel(material->absorption, "Absorption:", uid); hook(absorptionChannel);
	sheenColourChannel->setChannel(material->sheenColour, "Sheen Colour:", uid); hook(sheenColourChannel);
	sheenWeightChannel->setChannel(material->sheenWeight, "Sheen Weight:", uid, unitless); hook(sheenWeightChannel);

	// The type is applied after the rows have their records, because setRequiredOfType() refreshes
	// their enable boxes. The labels come last, since their width depends on which rows are
	// visible.
	showChannelsOfType(material->type);
	showOptionsOfType(material->type);
	setRequiredOfType(material->type);
	updatePhongControls();
	alignLabels();
}


void MaterialControl::editorVisibilityChanged(bool visible)
{
	if(visible)
		alignLabels();
}


// Decides the visibility of the shared rows and the three groups from the type alone. The rows
// that only coatings, double-sided thin materials or fabrics use sit in containers that
// showOptionsOfType() handles. An unknown type keeps the groups but shows none of these rows.
void MaterialControl::showChannelsOfType(int type)
{
	using M = Veltra::Material;
	// The rows start hidden and the groups start shown, so a case names only the rows it wants and
	// the groups it does not want.
	bool colour = false, abs_layer = false, spec_refl = false, roughness = false, sigma = false, fresnel = false, blend = false;
	bool detail = false, emission = false, general = true, surface = true, emission_group = true;
	switch(type)
	{
	case M::MaterialType_Diffuse:
	case M::MaterialType_DiffuseTransmitter: colour = detail = emission = true; break;
	case M::MaterialType_OrenNayar: colour = sigma = detail = emission = true; break;
	case M::MaterialType_Fabric: colour = roughness = detail = emission = true; break;
	case M::MaterialType_Phong: colour = spec_refl = roughness = fresnel = detail = emission = true; break;
	case M::MaterialType_Specular: abs_layer = detail = emission = true; break;
	case M::MaterialType_GlossyTransparent: abs_layer = roughness = detail = emission = true; break;
	case M::MaterialType_Blend: blend = detail = emission = true; break;
	case M::MaterialType_Coating: roughness = fresnel = detail = emission = true; break;
	case M::MaterialType_FastSSS: colour = roughness = fresnel = detail = emission = true; break;
	case M::MaterialType_DoubleSidedThin:
	case M::MaterialType_Measured: detail = emission = true; general = false; break;
	// A null material scatters nothing but can still emit, so only the emission group stays; an
	// exit portal below loses that too.
	case M::MaterialType_Null: emission = true; general = surface = false; break;
	case M::MaterialType_ExitPortal: general = surface = emission_group = false; break;
	default: break;
	}
	albedoChannel->setVisible(colour);
	absorptionLayerChannel->setVisible(abs_layer);
	specularReflectivityChannel->setVisible(spec_refl);
	roughnessChannel->setVisible(roughness);
	sigmaChannel->setVisible(sigma);
	fresnelScaleChannel->setVisible(fresnel);
	blendChannel->setVisible(blend);
	bumpChannel->setVisible(detail);
	normalChannel->setVisible(detail);
	displacementChannel->setVisible(detail);
	baseEmissionChannel->setVisible(emission);
	emissionChannel->setVisible(emission);
	collabsableGeneral->setVisible(general);
	collabsableSurfaceDetail->setVisible(surface);
	collabsableEmission->setVisible(emission_group);
}


// Picks the option containers of a type. Some are shared: the index of refraction serves Phong,
// double-sided thin and coating materials, and the medium serves four transmitting types.
void MaterialControl::showOptionsOfType(int type)
{
	using M = Veltra::Material;
	QList<QWidget*> shown;
	switch(type)
	{
	case M::MaterialType_Phong: shown = { iorOptions, phongOptions }; break;
	case M::MaterialType_Diffuse: shown = { diffuseOptions }; break;
	case M::MaterialType_Specular: shown = { specularOptions, mediumOptions }; break;
	case M::MaterialType_DiffuseTransmitter:
	case M::MaterialType_GlossyTransparent:
	case M::MaterialType_FastSSS: shown = { mediumOptions }; break;
	case M::MaterialType_Blend: shown = { blendOptions }; break;
	case M::MaterialType_DoubleSidedThin: shown = { iorOptions, doubleSidedThinOptions, doubleSidedThinChannels }; break;
	case M::MaterialType_Coating: shown = { iorOptions, coatingOptions, coatingChannels }; break;
	case M::MaterialType_Measured: shown = { measuredOptions }; break;
	case M::MaterialType_Fabric: shown = { fabricChannels }; break;
	default: break;
	}
	// Every container in this list is set on each call, so those of the previous type disappear. A
	// new container must be added here as well as to its case, or its visibility never changes.
	for(QWidget* w : { iorOptions, phongOptions, diffuseOptions, specularOptions, mediumOptions, blendOptions, doubleSidedThinOptions,
			doubleSidedThinChannels, coatingOptions, coatingChannels, measuredOptions, fabricChannels })
		w->setVisible(shown.contains(w));
}


// Marks the channels a type cannot do without. It needs a non-null material. Only the required
// flags change; the user's enabled flags stay, so they count again once the type no longer
// requires the channel.
void MaterialControl::setRequiredOfType(int type)
{
	using M = Veltra::Material;
	UIMaterial& m = *material;
	// The flags are cleared first so that nothing lingers from the previous type: going from Phong
	// to Diffuse, roughness and Fresnel scale become optional again. Null channels are skipped.
	for(UIWavelengthIndependentParam* p : { m.roughness.getPointer(), m.fresnelScale.getPointer(), m.sigma.getPointer(),
			m.frontRoughness.getPointer(), m.backRoughness.getPointer(), m.frontFresnelScale.getPointer(),
			m.backFresnelScale.getPointer(), m.rF.getPointer(), m.thickness.getPointer(), m.sheenWeight.getPointer() })
		if(p)
			p->required = false;
	for(UIWavelengthDependentParam* p : { m.transmittance.getPointer(), m.absorption.getPointer(), m.sheenColour.getPointer() })
		if(p)
			p->required = false;
	if(m.blend.nonNull())
		m.blend->required = false;

	// Generic because the channel references have different types; a channel the record lacks is
	// passed over.
	const auto require = [](auto& ref) {
		if(ref.nonNull())
			ref->required = true;
	};
	switch(type)
	{
	case M::MaterialType_Phong: require(m.roughness); require(m.fresnelScale); break;
	case M::MaterialType_OrenNayar: require(m.sigma); break;
	case M::MaterialType_Fabric: require(m.roughness); require(m.sheenColour); require(m.sheenWeight); break;
	case M::MaterialType_GlossyTransparent: require(m.roughness); break;
	case M::MaterialType_Blend: require(m.blend); break;
	case M::MaterialType_DoubleSidedThin:
		require(m.frontRoughness); require(m.backRoughness); require(m.frontFresnelScale);
		require(m.backFresnelScale); require(m.transmittance); require(m.rF);
		break;
	case M::MaterialType_Coating: require(m.thickness); require(m.roughness); require(m.fresnelScale); require(m.absorption); break;
	case M::MaterialType_FastSSS: require(m.roughness); require(m.fresnelScale); require(m.absorption); break;
	default: break;
	}

	updatePhongControls();

	// The flags were changed behind the rows' backs, so the rows have to show them again. No row
	// reports this as an edit.
	for(WavelengthIndependentControl2* row : { roughnessChannel, fresnelScaleChannel, sigmaChannel, frontRoughnessChannel,
			backRoughnessChannel, frontFresnelScaleChannel, backFresnelScaleChannel, r_fChannel, thicknessChannel, sheenWeightChannel })
		row->updateEnabledCheckBox();
	for(WavelengthDependentControl2* row : { transmittanceChannel, absorptionChannel, sheenColourChannel })
		row->updateEnabledCheckBox();
	// The blend box follows the same rule as the other rows. It is blocked while being checked,
	// because its stateChanged() would otherwise write "enabled" into the record merely because
	// the channel is required.
	if(m.blend.nonNull())
	{
		const QSignalBlocker b(blendChannel->channelEnabled);
		blendChannel->channelEnabled->setChecked(m.blend->enabled || m.blend->required);
		blendChannel->channelEnabled->setEnabled(!m.blend->required);
	}
}


// Disables the Phong controls that another setting overrides and explains why in their tool tips.
// Nk data comes first: with both Nk data and specular reflectivity on, the reflectivity row is
// disabled too. Types other than Phong get the three controls enabled. The record's values are not
// touched.
void MaterialControl::updatePhongControls()
{
	if(material.isNull())
		return;
	if(material->type == Veltra::Material::MaterialType_Phong && material->useNKData)
	{
		const QString tip = tr("This control is not used when Nk data is set");
		for(QWidget* w : std::initializer_list<QWidget*>{ phongIORSpin, albedoChannel, specularReflectivityChannel })
		{
			w->setEnabled(false);
			w->setToolTip(tip);
		}
	}
	else if(material->type == Veltra::Material::MaterialType_Phong && material->specularReflectivity.nonNull() && material->specularReflectivity->enabled)
	{
		const QString tip = tr("This control is not used when Specular reflectivity is enabled");
		for(QWidget* w : std::initializer_list<QWidget*>{ phongIORSpin, albedoChannel })
		{
			w->setEnabled(false);
			w->setToolTip(tip);
		}
		// An earlier Nk choice may have disabled this row. It has to be usable here, because
		// switching it off is how the user gets the index of refraction and the colour back.
		specularReflectivityChannel->setEnabled(true);
	}
	else
	{
		for(QWidget* w : std::initializer_list<QWidget*>{ phongIORSpin, albedoChannel, specularReflectivityChannel })
			w->setEnabled(true);
	}
	// Only enabled controls get their normal tip back; a disabled one keeps the explanation set
	// above.
	if(phongIORSpin->isEnabled())
		phongIORSpin->setToolTip(ior_tool_tip);
	if(albedoChannel->isEnabled())
		albedoChannel->setToolTip(albedo_tool_tip);
	if(specularReflectivityChannel->isEnabled())
		specularReflectivityChannel->setToolTip(specular_tool_tip);
}


// Finds the combo box item for a stored path. "nkdata\Ag.nk" becomes "nkdata/Ag.nk", then
// "nkdata/ag.nk", then "ag.nk", which is item 1. The lower-casing precedes the removal of the
// folder so that the folder is recognised in any case. A name that is not listed gives 0, the
// "None" item.
int MaterialControl::nkDataIndex(const std::string& path) const
{
	QString name = QtUtils::toQString(path);
	name.replace('\\', '/');
	name = name.toLower();
	name.remove("nkdata/");
	const int index = nkDataComboBox->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
	return index >= 0 ? index : 0;
}


// Gives the visible labels a common minimum width. Hidden labels are left out, so a long label of
// another material type does not widen the column. isVisibleTo() answers for the state within this
// editor, so it also works before the editor itself is on screen.
void MaterialControl::alignLabels()
{
	QList<QLabel*> channels, options;
	for(QLabel* l : channel_labels)
		if(l->isVisibleTo(this))
			channels.push_back(l);
	for(QLabel* l : option_labels)
		if(l->isVisibleTo(this))
			options.push_back(l);
	const int w = QtUtils::maxLabelWidth(channels);
	QtUtils::setMinimumWidths(channels, w);
	// The options are indented differently from the channel rows. With a widest channel label of
	// 90 pixels they get 112 in the dark theme and 105 in others.
	QtUtils::setMinimumWidths(options, w + (ThemeLoader::getCurrentThemeName() == "dark" ? 22 : 15));
}


// Maps a link field to its UID in the record. The result is a reference into the material, so
// callers read and write through it, and the material must not be null. Any link not named here is
// taken for the substrate, so a new link field needs its own branch.
Veltra::SceneNodeUID& MaterialControl::linkedUID(LinkField* link)
{
	if(link == linkMedium)
		return material->internalMediumUID;
	if(link == linkMaterialA)
		return material->materialAUID;
	if(link == linkMaterialB)
		return material->materialBUID;
	if(link == linkMaterialFront)
		return material->frontMaterialUID;
	if(link == linkMaterialBack)
		return material->backMaterialUID;
	return material->substrateMaterialUID;
}


int MaterialControl::acceptedType(LinkField* link) const
{
	return link == linkMedium ? (int)Veltra::SceneNodeType_Medium : (int)Veltra::SceneNodeType_Material;
}


// Points a link field at the UID in the record and tells it how to name a node it creates: for a
// material called "Glass" the medium link gets the prefix "Glass" and the suffix " Medium". Called
// again for the medium when the type changes, because the last setting depends on the type.
void MaterialControl::setUpLink(LinkField* link)
{
	if(root.isNull() || material.isNull())
		return;
	{
		// Blocked so that setting the target does not come back through linkChanged() and
		// storeLink() as an edit.
		const QSignalBlocker b(link);
		link->setTarget(linkedUID(link), root, QList<int>{ acceptedType(link) });
	}
	QString suffix;
	if(link == linkMedium) suffix = " Medium";
	else if(link == linkMaterialA) suffix = " Child A";
	else if(link == linkMaterialB) suffix = " Child B";
	else if(link == linkMaterialFront) suffix = " Front";
	else if(link == linkMaterialBack) suffix = " Back";
	else suffix = " Substrate";
	link->new_node_name_prefix = QtUtils::toQString(material->name);
	link->new_node_name_suffix = suffix;
	if(link == linkMedium)
		link->new_medium_fast_sss = material->type == Veltra::Material::MaterialType_FastSSS;
}


// Looks up a UID and accepts only a node of the wanted type. Null covers a missing root, an
// invalid UID, an unknown node and a node of another type, so callers need just one test. The
// pointer is borrowed from the scene.
Veltra::SceneNode* MaterialControl::nodeOfType(Veltra::SceneNodeUID uid, int type) const
{
	if(root.isNull() || !uid.valid())
		return nullptr;
	Veltra::SceneNode* n = static_cast<Veltra::SceneNodeRoot*>(root.getPointer())->getNodeForUID(uid);
	return (n && (int)n->getNodeType() == type) ? n : nullptr;
}


// Copies the field's UID into the record after the link has changed. An invalid UID means the link
// was emptied and is stored as such. A valid one is stored only if it leads to a node of the
// accepted type; otherwise the record keeps its old link and nothing is reported.
void MaterialControl::storeLink(LinkField* link)
{
	if(material.isNull())
		return;
	const Veltra::SceneNodeUID uid = link->uid;
	if(!uid.valid())
	{
		linkedUID(link) = uid;
		channelChanged(true);
	}
	else if(nodeOfType(uid, acceptedType(link)))
	{
		linkedUID(link) = uid;
		channelChanged(true);
	}
}


void MaterialControl::showLinkedNode(LinkField* link)
{
	if(material.isNull() || root.isNull() || !link->uid.valid())
		return;
	if(Veltra::SceneNode* n = static_cast<Veltra::SceneNodeRoot*>(root.getPointer())->getNodeForUID(link->uid))
		emit showNode(Veltra::SceneNodeRef(n));
}


// Depth-first search through blend inputs; true when a node turns up that is already on the path
// from the edited material. Say A is edited and B, a blend using A, is proposed: the path holds A,
// B is added, and B's input A is found on it. Only blends are followed; other materials end the
// branch. The recursion ends because each level adds one more UID to the path.
bool MaterialControl::blendCycle(Veltra::SceneNode* first, Veltra::SceneNode* second, std::set<uint32_t>& visited) const
{
	// The resolved reference is preferred; without one, the UID is looked up in the scene, and the
	// result may be null.
	const auto child = [this](const Veltra::BlendMaterial& blend, bool a) -> Veltra::SceneNode* {
		const Veltra::SceneNodeRef& ref = a ? blend.a_mat : blend.b_mat;
		if(ref.nonNull())
			return ref.getPointer();
		return nodeOfType(Veltra::SceneNodeUID((uint32_t)(a ? blend.a_mat_uid : blend.b_mat_uid)), Veltra::SceneNodeType_Material);
	};
	if(first)
	{
		const uint32_t uid = first->getUID().value();
		if(visited.count(uid))
			return true;
		const Veltra::Material* m = materialOf(first);
		if(m && m->getType() == Veltra::Material::MaterialType_Blend)
		{
			const auto& blend = static_cast<const Veltra::BlendMaterial&>(*m);
			visited.insert(uid);
			if(blendCycle(child(blend, true), child(blend, false), visited))
				return true;
			// Leaving a blend takes it off the path again. This lets the same blend serve as both
			// inputs, which is sharing and not a cycle; without the erase the second use would be
			// refused.
			visited.erase(uid);
		}
	}
	// A missing second input ends the search, since the first has been followed to its end by now.
	if(!second)
		return false;
	const uint32_t uid = second->getUID().value();
	if(visited.count(uid))
		return true;
	const Veltra::Material* m = materialOf(second);
	if(!m || m->getType() != Veltra::Material::MaterialType_Blend)
		return false;
	const auto& blend = static_cast<const Veltra::BlendMaterial&>(*m);
	visited.insert(uid);
	if(blendCycle(child(blend, true), child(blend, false), visited))
		return true;
	visited.erase(uid);
	return false;
}


// The path starts with the edited node itself, so the node must not be null. If there is no cycle
// the request is left as it came.
void MaterialControl::checkBlendCycle(Veltra::SceneNode* a, Veltra::SceneNode* b, UIDChangeStruct& change)
{
	std::set<uint32_t> visited = { node->getUID().value() };
	if(blendCycle(a, b, visited))
		refuseAsCyclic(change);
}


// The message box is modal, so the refusal is written only after the user has closed it; the link
// field waits for it meanwhile.
void MaterialControl::refuseAsCyclic(UIDChangeStruct& change)
{
	QMessageBox::warning(nullptr, tr("Warning: Cyclic Material"),
		tr("You cannot add this material as a child, because it would create a cyclic material."));
	change.accept = false;
}


// A face of a double-sided thin material may only be Diffuse, Phong or Oren Nayar. A UID that
// leads to no material node gets no verdict, and a node that holds no material counts as kind -1
// and is refused.
void MaterialControl::checkFrontBack(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change)
{
	Veltra::SceneNode* n = nodeOfType(uid, Veltra::SceneNodeType_Material);
	if(!n)
		return;
	const Veltra::Material* m = materialOf(n);
	const int kind = m ? m->getType() : -1;
	if(kind == Veltra::Material::MaterialType_Diffuse || kind == Veltra::Material::MaterialType_Phong || kind == Veltra::Material::MaterialType_OrenNayar)
		change.accept = true;
	else
	{
		QMessageBox::warning(nullptr, tr("Warning: Material Type"), tr("You can only use Diffuse, Phong and Oren Nayar materials."));
		change.accept = false;
	}
}


// The slots for single values share this shape: return without a material, store the value, then
// call channelChanged(true), which does the reporting.
void MaterialControl::on_stepBlendCheckBox_toggled(bool value)
{
	if(material.isNull())
		return;
	material->stepBlend = value;
	channelChanged(true);
}


void MaterialControl::on_phongIORSpin_valueChanged(double value)
{
	if(material.isNull())
		return;
	material->ior = value;
	channelChanged(true);
}


// Stores the choice in the form nkDataIndex() reads back, for example "nkdata/ag.nk". The flag
// useNKData is kept in step with the path, and the closing channelChanged() disables or frees the
// Phong controls by it.
void MaterialControl::on_nkDataComboBox_currentIndexChanged(int)
{
	if(material.isNull())
		return;
	const int index = nkDataComboBox->currentIndex();
	// No selection is not the same as "None", so it leaves the record as it is.
	if(index < 0)
		return;
	if(nkDataComboBox->itemData(index).toInt() == -1)
	{
		material->nkData.clear();
		material->useNKData = false;
	}
	else
	{
		material->nkData = "nkdata/" + QtUtils::toStdString(nkDataComboBox->itemText(index));
		material->useNKData = true;
	}
	channelChanged(true);
}


void MaterialControl::on_transparentCheckbox_toggled(bool value)
{
	if(material.isNull())
		return;
	material->transparent = value;
	channelChanged(true);
}


void MaterialControl::on_archglassCheckbox_toggled(bool value)
{
	if(material.isNull())
		return;
	material->archGlass = value;
	// Keeps the single-face controls in step with the glass option, as setNode() does when a
	// record is shown.
	singleFaceLabel->setEnabled(value);
	singleFaceCheckBox->setEnabled(value);
	channelChanged(true);
}


void MaterialControl::on_singleFaceCheckBox_toggled(bool value)
{
	if(material.isNull())
		return;
	material->singleFace = value;
	channelChanged(true);
}


void MaterialControl::on_interferenceCheckBox_toggled(bool value)
{
	if(material.isNull())
		return;
	material->interference = value;
	channelChanged(true);
}


void MaterialControl::on_rndTriColoursCheckbox_toggled(bool value)
{
	if(material.isNull())
		return;
	material->randomTriangleColours = value;
	channelChanged(true);
}


void MaterialControl::on_backfaceEmitCheckBox_toggled(bool value)
{
	if(material.isNull())
		return;
	material->backfaceEmit = value;
	channelChanged(true);
}


void MaterialControl::on_shadowCatcherCheckBox_toggled(bool value)
{
	if(material.isNull())
		return;
	material->shadowCatcher = value;
	channelChanged(true);
}


// Applies a new material type to the record, then to the medium link, the visible rows and the
// required channels. The record changes first, because setUpLink() and updatePhongControls() read
// the type from it.
void MaterialControl::on_materialTypeComboBox_currentIndexChanged(int index)
{
	if(material.isNull() || index < 0)
		return;
	// Read before it is overwritten; the comparison of old and new type further down needs it.
	const int old_type = material->type;
	const int type = materialTypeComboBox->itemData(index, Qt::UserRole).toInt();
	material->type = type;

	using M = Veltra::Material;
	if(type == M::MaterialType_Specular || type == M::MaterialType_GlossyTransparent || type == M::MaterialType_FastSSS)
	{
		// These three types must have a medium, whereas a diffuse transmitter may go without one.
		// Other types leave the link field as it was.
		linkMedium->empty_allowed = false;
		setUpLink(linkMedium);
	}
	else if(type == M::MaterialType_DiffuseTransmitter)
	{
		linkMedium->empty_allowed = true;
		setUpLink(linkMedium);
	}

	showChannelsOfType(type);
	showOptionsOfType(type);
	setRequiredOfType(type);

	// Crossing the line between blend or null materials and the rest also affects enabled emission
	// and displacement. Phong to Blend with both enabled adds flags 2 and 4, while Blend to Null
	// adds neither.
	const auto blend_or_null = [](int t) { return t == M::MaterialType_Blend || t == M::MaterialType_Null; };
	if(blend_or_null(old_type) != blend_or_null(type))
	{
		if(material->baseEmission.nonNull() && material->baseEmission->enabled)
			material->dirtyFlags |= 2;
		if(material->displacement.nonNull() && material->displacement->enabled)
			material->dirtyFlags |= 4;
	}
	channelChanged(true);
	// Other rows are visible now, so the widest label may have changed.
	alignLabels();
}


// The link field has its new UID by the time this runs, so storeLink() can read it from there.
void MaterialControl::on_linkMedium_linkChanged() { storeLink(linkMedium); }
void MaterialControl::on_linkMedium_showNode() { showLinkedNode(linkMedium); }


void MaterialControl::on_lightLayerSpinBox_valueChanged(int value)
{
	if(material.isNull())
		return;
	material->layer = value;
	// Set before channelChanged(), which sends the flags out and then resets them. Flag 2 goes
	// with changes that concern emission, here together with flag 1.
	material->dirtyFlags |= 2;
	channelChanged(true);
}


void MaterialControl::on_emissionSamplingFactorDoubleSpinBox_valueChanged(double value)
{
	if(material.isNull())
		return;
	material->emissionSamplingFactor = value;
	material->dirtyFlags |= 2;
	channelChanged(true);
}


void MaterialControl::on_linkMaterialA_showNode() { showLinkedNode(linkMaterialA); }
void MaterialControl::on_linkMaterialA_linkChanged() { storeLink(linkMaterialA); }


// Tests the proposed first input together with the present second one, before the link changes.
// Clearing the link is never a cycle: without a proposed material node the request is left alone.
void MaterialControl::linkMaterialAWantsUIDChange(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change)
{
	if(material.isNull())
		return;
	if(Veltra::SceneNode* proposed = nodeOfType(uid, Veltra::SceneNodeType_Material))
		checkBlendCycle(proposed, nodeOfType(material->materialBUID, Veltra::SceneNodeType_Material), change);
}


void MaterialControl::on_linkMaterialB_showNode() { showLinkedNode(linkMaterialB); }
void MaterialControl::on_linkMaterialB_linkChanged() { storeLink(linkMaterialB); }


void MaterialControl::linkMaterialBWantsUIDChange(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change)
{
	if(material.isNull())
		return;
	// The same test with the roles exchanged: the present first input and the proposed second one.
	if(Veltra::SceneNode* proposed = nodeOfType(uid, Veltra::SceneNodeType_Material))
		checkBlendCycle(nodeOfType(material->materialAUID, Veltra::SceneNodeType_Material), proposed, change);
}


void MaterialControl::on_linkMaterialFront_showNode() { showLinkedNode(linkMaterialFront); }
void MaterialControl::on_linkMaterialFront_linkChanged() { storeLink(linkMaterialFront); }


void MaterialControl::linkMaterialFrontWantsUIDChange(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change)
{
	if(material.nonNull())
		checkFrontBack(uid, change);
}


void MaterialControl::on_linkMaterialBack_showNode() { showLinkedNode(linkMaterialBack); }
void MaterialControl::on_linkMaterialBack_linkChanged() { storeLink(linkMaterialBack); }


void MaterialControl::linkMaterialBackWantsUIDChange(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change)
{
	if(material.nonNull())
		checkFrontBack(uid, change);
}


void MaterialControl::on_linkMaterialSubstrate_showNode() { showLinkedNode(linkMaterialSubstrate); }
void MaterialControl::on_linkMaterialSubstrate_linkChanged() { storeLink(linkMaterialSubstrate); }


// Covers more than the blend search does, as dependsOn() is asked about the proposed node as a
// whole. On acceptance the record takes the UID here and reports the edit; a refusal leaves the
// record unchanged.
void MaterialControl::linkMaterialSubstrateWantsUIDChange(const Veltra::SceneNodeUID& uid, UIDChangeStruct& change)
{
	Veltra::SceneNode* proposed = nodeOfType(uid, Veltra::SceneNodeType_Material);
	if(material.isNull() || !proposed)
		return;
	// The material itself, or one that reaches it through its own links (blend inputs, substrates,
	// faces), would make the material contain itself.
	if(node.nonNull() && (proposed == node.getPointer() || proposed->dependsOn(node.getPointer())))
	{
		refuseAsCyclic(change);
		return;
	}
	change.accept = true;
	material->substrateMaterialUID = uid;
	channelChanged(true);
}


// Passes false so that flag 1 stays clear: listeners see 8 alone and can tell a renaming from a
// change of the material's content.
void MaterialControl::on_materialNameEdit_textChanged(QString text)
{
	if(material.isNull())
		return;
	material->name = QtUtils::toStdString(text);
	material->dirtyFlags |= 8;
	channelChanged(false);
}


// The common end of the edit slots. It works out from the sender which further flags apply, emits
// nodeChanged() and then resets the flags, so listeners must read them during the signal. A
// displacement edit goes out as 1 + 4 = 5, a base emission edit as 1 + 2 = 3.
void MaterialControl::channelChanged(bool set_dirty)
{
	if(material.isNull())
		return;
	// sender() is valid only while a slot called by a signal is running. It names the row when a
	// row reported, and another widget when one of the slots above made the call, in which case no
	// row branch applies.
	QObject* from = sender();
	// Blocked while setNode() fills the widgets; no flags are set then, so none are left over for
	// the next real edit.
	if(!signalsBlocked())
	{
		if(set_dirty)
			material->dirtyFlags |= 1;
		if(from == displacementChannel)
			material->dirtyFlags |= 4;
		else if(from == baseEmissionChannel)
			material->dirtyFlags |= 2;
		else if(from == emissionChannel && material->baseEmission.nonNull() && material->baseEmission->enabled)
			material->dirtyFlags |= 2;
		else if(from == roughnessChannel)
			material->exponent = UIWavelengthIndependentParamRef();
		emit nodeChanged(node);
		material->dirtyFlags = 0;
	}
	// Runs even while signals are blocked, since it only adjusts the controls to the record.
	updatePhongControls();
}


// Receives the rows' signal, which has no arguments; sender() still names the row inside the other
// overload, as both run within the same slot call.
void MaterialControl::channelChanged()
{
	channelChanged(true);
}


void MaterialControl::on_measuredBrdfFile_filenameChanged(QString& filename)
{
	if(material.isNull())
		return;
	material->measuredPath = QtUtils::toStdString(filename);
	channelChanged(true);
}


// editingFinished() also comes when the field merely loses focus, so the modified flag decides
// whether there is anything to store.
void MaterialControl::on_maskNameLineEdit_editingFinished()
{
	if(material.isNull() || !maskNameLineEdit->isModified())
		return;
	material->maskName = QtUtils::toStdString(maskNameLineEdit->text());
	material->dirtyFlags |= 1024;
	// Changing the focus again must not report the same name twice. The edit itself goes out with
	// the flags 1024 and 1.
	maskNameLineEdit->setModified(false);
	channelChanged(true);
}
