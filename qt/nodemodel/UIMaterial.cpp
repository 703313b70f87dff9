/*
 * Holds an editable copy of a scene material and turns it back into a new one. The constructors
 * fill every record with starting values, then readMaterial overwrites the common fields and those
 * of the material's own type, so settings for other types stay ready if the type is switched.
 * Links to other nodes are kept as UIDs and not as references; buildMaterial looks them up under
 * the root it is given and leaves a link null when no fitting node is found. Some channels are
 * written only while enabled and others always, which decides whether the new material's own
 * default survives.
 */
#include "qt/nodemodel/UIMaterial.h"

#include "qt/nodemodel/IlluminantD65.h"
#include "core/Exception.h"

using namespace Veltra;

namespace
{

// Replaces only the constant of a new channel record. The enabled flag is not touched, so a
// disabled record still holds a sensible value for the moment it is switched on.
UIWavelengthIndependentParamRef scalarRecord(UIChannelType channel, double value)
{
	UIWavelengthIndependentParamRef r = new UIWavelengthIndependentParam(channel);
	r->constant = new ConstantWavelengthIndependentParam(value);
	return r;
}

UIDisplacementParamRef displacementRecord(UIChannelType channel, double value)
{
	UIDisplacementParamRef r = new UIDisplacementParam(channel);
	r->constant = new ConstantDisplacementParam(value);
	return r;
}

// The kind has to change together with the value: a new colour record builds its RGB colour, so
// setting the uniform spectrum alone would have no effect on the result.
UIWavelengthDependentParamRef uniformRecord(UIChannelType channel, double value)
{
	UIWavelengthDependentParamRef r = new UIWavelengthDependentParam(channel);
	r->spectrum->kind = Spectrum::UniformSpectrumType;
	r->spectrum->uniform = new UniformSpectrum(value);
	return r;
}

// Makes a new table object, so the record and a material do not hold the same one. readTable uses
// it on the way in and builtTable on the way out; a field added to the table type has to be added
// here as well.
Reference<TabulatedSpectralData> copyOf(const TabulatedSpectralData& t)
{
	Reference<TabulatedSpectralData> c = new TabulatedSpectralData();
	c->start_wavelength = t.start_wavelength;
	c->end_wavelength = t.end_wavelength;
	c->num_rows = t.num_rows;
	c->num_columns = t.num_columns;
	c->values = t.values;
	return c;
}

// Reads a table when the material has one; a table the material lacks leaves the field alone.
void readTable(const Reference<TabulatedSpectralData>& table, bool& use, Reference<TabulatedSpectralData>& field)
{
	// Returning early also leaves the use flag alone, so both keep what setDefaults gave them.
	if(table.isNull())
		return;
	field = copyOf(*table);
	use = true;
}

Reference<TabulatedSpectralData> builtTable(bool use, const Reference<TabulatedSpectralData>& field)
{
	// A table is built only when its flag is set and it exists. Otherwise the material gets an
	// empty reference, so a table that was switched off stays in the record without being written.
	return use && field.nonNull() ? copyOf(*field) : Reference<TabulatedSpectralData>();
}

SceneNodeUID uidOf(const SceneNodeRef& node)
{
	// A missing link turns into the default UID, the same value that setDefaults gives to unset
	// links.
	return node.nonNull() ? node->getUID() : SceneNodeUID();
}

// The node of a link: only a registered node of the expected type; -1 finds nothing.
SceneNodeRef linkedNode(const SceneNodeRef& root, SceneNodeUID uid, SceneNodeType expected_type)
{
	// The order of the tests matters: the null test protects the type test, and the type test is
	// what makes the cast to SceneNodeRoot below valid.
	if(root.isNull() || root->getNodeType() != SceneNodeType_Root || !uid.valid())
		return SceneNodeRef();
	SceneNode* node = static_cast<SceneNodeRoot&>(*root).getNodeForUID(uid);
	// A UID can belong to a node of another type, for example a medium where a material is wanted.
	// Such a link is dropped and not passed on.
	if(!node || node->getNodeType() != expected_type)
		return SceneNodeRef();
	return SceneNodeRef(node);
}

// A channel the table writes only while enabled; a disabled one leaves the new material's own
// default in place.
template <class Target, class Record>
void setIfEnabled(Target& target, const Reference<Record>& record)
{
	// The target is left untouched in two cases, a null record and a disabled one. Clearing it
	// instead would remove the default that the new material came with.
	if(record.nonNull() && record->enabled)
		target = record->toSDK();
}

// Builds the channel whether or not it is enabled, unlike setIfEnabled. The return type follows
// the record's toSDK, so a null record gives an empty reference of the matching parameter type.
template <class Record>
auto built(const Reference<Record>& record) -> decltype(record->toSDK())
{
	if(record.isNull())
		return decltype(record->toSDK())();
	return record->toSDK();
}

// Phong and glossy transparent: a material that gave only an exponent keeps it as it is (and
// shows it as roughness); a roughness drops the exponent.
void readExponentOrRoughness(const WavelengthIndependentParamRef& sdk_exponent, const WavelengthIndependentParamRef& sdk_roughness,
	UIWavelengthIndependentParamRef& exponent, UIWavelengthIndependentParam& roughness)
{
	// Roughness wins when the material has both. When it has neither, no branch runs and both
	// records keep their current state.
	if(sdk_roughness.nonNull())
	{
		// Clearing the record is essential and not mere tidying: buildExponentOrRoughness writes
		// the exponent whenever this reference is set, which would throw the roughness away.
		exponent = UIWavelengthIndependentParamRef();
		roughness.setFromSDK(sdk_roughness.getPointer());
	}
	else if(sdk_exponent.nonNull())
	{
		// The record is created only when an exponent is really read, because its mere existence
		// says that the material uses one.
		if(exponent.isNull())
			exponent = new UIWavelengthIndependentParam(ChannelExponent);
		exponent->setFromSDK(sdk_exponent.getPointer());
		// The exponent is read twice: once unchanged for writing back, once converted for display.
		// An exponent of 1000 shows as a roughness of about 0.355 but is still written as 1000.
		roughness.setFromSDKExponent(sdk_exponent.getPointer());
	}
}

void buildExponentOrRoughness(const UIWavelengthIndependentParamRef& exponent, const UIWavelengthIndependentParamRef& roughness,
	WavelengthIndependentParamRef& sdk_exponent, WavelengthIndependentParamRef& sdk_roughness)
{
	// At most one of the two parameters is set in the built material. While the exponent record
	// exists, changes to roughness do not reach the result; roughness is written only once that
	// record is null.
	if(exponent.nonNull())
	{
		sdk_exponent = exponent->toSDK();
		sdk_roughness = WavelengthIndependentParamRef();
	}
	else
	{
		sdk_exponent = WavelengthIndependentParamRef();
		sdk_roughness = built(roughness);
	}
}

} // namespace


UIMaterial::UIMaterial(bool background)
{
	setDefaults(background);
}


UIMaterial::UIMaterial(const MaterialRef& material, bool background)
{
	// The defaults must come first. readMaterial calls into the channel records without checking
	// them for null, and it leaves everything that belongs to other material types as it finds it.
	setDefaults(background);
	// A null material is allowed and simply leaves a new default material.
	if(material.nonNull())
		readMaterial(*material);
}


void UIMaterial::setDefaults(bool background)
{
	name = "New Material";
	type = Material::MaterialType_Diffuse;
	colour = new UIWavelengthDependentParam(ChannelColour);
	absorptionLayer = new UIWavelengthDependentParam(ChannelAbsorptionLayer);
	specularReflectivity = new UIWavelengthDependentParam(ChannelSpecularReflectivity);
	roughness = scalarRecord(ChannelRoughness, 0.3);
	// Null means that roughness is in use; see buildExponentOrRoughness.
	exponent = UIWavelengthIndependentParamRef();
	sigma = scalarRecord(ChannelSigma, 0.3);
	useTabulatedExternal = useTabulatedInternal = useTabulatedTransmission = false;
	// Empty tables are created although their flags are off. They are not written until a flag is
	// set.
	tabulatedExternal = new TabulatedSpectralData();
	tabulatedInternal = new TabulatedSpectralData();
	tabulatedTransmission = new TabulatedSpectralData();
	blend = displacementRecord(ChannelBlend, 0.5);

	bump = new UIDisplacementParam(ChannelBump);
	bump->variantAllowed = false;
	bump->texture->b = 0.001;
	displacement = new UIDisplacementParam(ChannelDisplacement);
	displacement->texture->b = 0.001;

	baseEmission = new UIWavelengthDependentParam(ChannelBaseEmission);
	baseEmission->variantAllowed = false;
	emission = new UIWavelengthDependentParam(ChannelEmission);

	normalMap = new UIVec3Param();
	// Normal maps hold directions, not colours: a new one is read linearly.
	normalMap->texture->exponent = 1.0;
	normalMap->texture->exponentSet = true;

	materialAUID = materialBUID = SceneNodeUID();
	stepBlend = false;
	randomTriangleColours = false;
	shadowCatcher = false;
	transparent = true;
	archGlass = false;
	singleFace = false;
	internalMediumUID = SceneNodeUID();
	ior = 1.5;
	useNKData = false;
	nkData.clear();
	for(int i = 0; i < 3; ++i)
		sunDir[i] = 1.0;
	turbidity = 2.4;
	extraAtmospheric = false;
	enableSky = true;
	sunLayer = skyLayer = 0;
	skyModel = String("captured-simulation");
	noMaterial = false;
	layer = 0;
	emissionSamplingFactor = 1.0;
	backfaceEmit = false;
	maskName = String();
	fresnelScale = scalarRecord(ChannelFresnelScale, 1.0);
	frontMaterialUID = backMaterialUID = SceneNodeUID();
	rF = scalarRecord(ChannelRF, 0.5);
	transmittance = uniformRecord(ChannelTransmittance, 0.5);
	// The front side uses the same channel types as the plain roughness and Fresnel scale. Only
	// the back side has types of its own.
	frontRoughness = scalarRecord(ChannelRoughness, 0.3);
	backRoughness = scalarRecord(ChannelRoughnessBack, 0.3);
	backRoughness->texture->c = 1.0;
	frontFresnelScale = scalarRecord(ChannelFresnelScale, 1.0);
	backFresnelScale = scalarRecord(ChannelFresnelScaleBack, 1.0);
	substrateMaterialUID = SceneNodeUID();
	thickness = scalarRecord(ChannelThickness, 0.001);
	interference = false;
	absorption = uniformRecord(ChannelAbsorption, 0.0);
	sheenColour = new UIWavelengthDependentParam(ChannelSheenColour);
	sheenWeight = scalarRecord(ChannelSheenWeight, 0.5);
	sharedShader = new UIShader();
	// The containers are emptied explicitly, so the function gives the same state on an object
	// that already holds data.
	sumWeights.clear();
	sumMaterialUIDs.clear();
	measuredPath.clear();
	specularPrivateData = String();

	// Only baseEmission is enabled here. The emission record is prepared as a spherically mapped
	// texture but stays disabled, and buildMaterial skips it until something enables it. Even
	// then, a texture without a path builds the constant instead.
	if(background)
	{
		// An environment map: a texture wrapped round the scene.
		emission->kind = TextureParamType;
		emission->texture->texCoordGenerator->kind = TexCoordGenerator::SphericalTexCoordGeneratorType;
		emission->texture->texCoordGenerator->sphericalRotation->kind = Rotation::AxisRotationType;

		// Daylight as the base emission.
		baseEmission->enabled = true;
		// The samples are copied from a plain array into the vector type that RegularSpectrum
		// takes.
		Vector<double> d65;
		for(int i = 0; i < ILLUMINANT_D65_NUM_VALUES; ++i)
			d65.push_back(illuminantD65RelativePower[i]);
		baseEmission->spectrum->kind = Spectrum::RegularSpectrumType;
		// The table's limits are in nanometres and the spectrum takes metres, hence the factor
		// 1e-9. The samples are spread evenly between the two limits, so their number and the
		// limits have to stay in step.
		baseEmission->spectrum->regular = new RegularSpectrum(ILLUMINANT_D65_START_NM * 1e-9, ILLUMINANT_D65_END_NM * 1e-9, d65);
	}
}


// Copies the fields that all materials share, then those of the concrete type. It expects the
// records from setDefaults to exist and does not reset them, so channels that this type lacks keep
// their earlier values.
void UIMaterial::readMaterial(const Material& material)
{
	name = material.name.str();
	layer = material.layer;
	shadowCatcher = material.shadow_catcher;
	backfaceEmit = material.backface_emit;
	emissionSamplingFactor = material.emission_sampling_factor;
	maskName = material.mask_name;
	sharedShader->setFromSDK(material.shared_shader_info.getPointer());
	baseEmission->setFromSDK(material.base_emission.getPointer());
	emission->setFromSDK(material.emission.getPointer());
	bump->setFromSDK(material.bump.getPointer());
	displacement->setFromSDK(material.displacement.getPointer());
	normalMap->setFromSDK(material.normal_map.getPointer());

	type = material.getType();
	// Each cast below relies on getType naming the true class of the object. A case under the
	// wrong label would read foreign memory.
	switch(type)
	{
	case Material::MaterialType_Blend:
	{
		const BlendMaterial& m = static_cast<const BlendMaterial&>(material);
		// Only the UID is kept, so this object does not keep the linked material alive.
		// buildMaterial finds the node again by this number.
		materialAUID = uidOf(m.a_mat);
		materialBUID = uidOf(m.b_mat);
		blend->setFromSDK(m.blend.getPointer());
		stepBlend = m.step_blend;
		break;
	}
	case Material::MaterialType_Diffuse:
	{
		const DiffuseMaterial& m = static_cast<const DiffuseMaterial&>(material);
		colour->setFromSDK(m.albedo.getPointer());
		randomTriangleColours = m.random_triangle_colours;
		break;
	}
	case Material::MaterialType_DiffuseTransmitter:
	{
		const DiffuseTransmitter& m = static_cast<const DiffuseTransmitter&>(material);
		colour->setFromSDK(m.albedo.getPointer());
		internalMediumUID = uidOf(m.internal_medium);
		break;
	}
	case Material::MaterialType_OrenNayar:
	{
		const OrenNayarMaterial& m = static_cast<const OrenNayarMaterial&>(material);
		colour->setFromSDK(m.albedo.getPointer());
		sigma->setFromSDK(m.sigma.getPointer());
		break;
	}
	case Material::MaterialType_Fabric:
	{
		const FabricMaterial& m = static_cast<const FabricMaterial&>(material);
		colour->setFromSDK(m.albedo.getPointer());
		sheenColour->setFromSDK(m.sheen_colour.getPointer());
		roughness->setFromSDK(m.roughness.getPointer());
		sheenWeight->setFromSDK(m.sheen_weight.getPointer());
		break;
	}
	case Material::MaterialType_Phong:
	{
		const PhongMaterial& m = static_cast<const PhongMaterial&>(material);
		colour->setFromSDK(m.diffuse_albedo.getPointer());
		specularReflectivity->setFromSDK(m.specular_reflectivity.getPointer());
		readExponentOrRoughness(m.exponent, m.roughness, exponent, *roughness);
		fresnelScale->setFromSDK(m.fresnel_scale.getPointer());
		ior = m.ior;
		nkData = m.nk_data.str();
		// The material has no flag of its own for this; text being present is what switches it on.
		// When the flag is off, buildMaterial leaves the text out but the record still has it.
		useNKData = !nkData.empty();
		break;
	}
	case Material::MaterialType_Specular:
	{
		const SpecularMaterial& m = static_cast<const SpecularMaterial&>(material);
		internalMediumUID = uidOf(m.internal_medium);
		transparent = m.transparent;
		archGlass = m.arch_glass;
		singleFace = m.single_face;
		absorptionLayer->setFromSDK(m.absorption_layer_transmittance.getPointer());
		readTable(m.tabulated_external_reflection_coefficient, useTabulatedExternal, tabulatedExternal);
		readTable(m.tabulated_internal_reflection_coefficient, useTabulatedInternal, tabulatedInternal);
		readTable(m.tabulated_transmission_coefficient, useTabulatedTransmission, tabulatedTransmission);
		specularPrivateData = m.private_data;
		break;
	}
	case Material::MaterialType_GlossyTransparent:
	{
		const GlossyTransparent& m = static_cast<const GlossyTransparent&>(material);
		internalMediumUID = uidOf(m.internal_medium);
		absorptionLayer->setFromSDK(m.absorption_layer_transmittance.getPointer());
		readExponentOrRoughness(m.exponent, m.roughness, exponent, *roughness);
		break;
	}
	case Material::MaterialType_Sum:
	{
		const SumMaterial& m = static_cast<const SumMaterial&>(material);
		// Undoes the common layer read above, since buildMaterial does not write a layer for a
		// sum.
		layer = 0;
		sumWeights.resize(m.weights.size());
		for(size_t i = 0; i < m.weights.size(); ++i)
		{
			// Every weight needs its own record; resize alone would leave null references, on
			// which the next call would fail.
			sumWeights[i] = new UIDisplacementParam(ChannelSumWeight);
			sumWeights[i]->setFromSDK(m.weights[i].getPointer());
		}
		sumMaterialUIDs.resize(m.mats.size(), SceneNodeUID());
		for(size_t i = 0; i < m.mats.size(); ++i)
		{
			// A resolved link gives its node's UID. An unresolved one falls back to the raw number
			// at the same index, and to the default UID if that list is too short. With mats {A,
			// null, null} and mat_uids {3, 8} the result is A's UID, 8 and the default UID.
			if(m.mats[i].nonNull())
				sumMaterialUIDs[i] = m.mats[i]->getUID();
			else if(i < m.mat_uids.size())
				sumMaterialUIDs[i] = SceneNodeUID((uint32_t)m.mat_uids[i]);
		}
		break;
	}
	case Material::MaterialType_SunSky:
	{
		const SunSkyMaterial& m = static_cast<const SunSkyMaterial&>(material);
		for(int i = 0; i < 3; ++i)
			sunDir[i] = m.sundir[i];
		turbidity = m.turbidity;
		extraAtmospheric = m.extra_atmospheric;
		enableSky = m.enable_sky;
		sunLayer = m.sun_layer;
		skyLayer = m.sky_layer;
		skyModel = m.model;
		break;
	}
	case Material::MaterialType_Coating:
	{
		const CoatingMaterial& m = static_cast<const CoatingMaterial&>(material);
		absorption->setFromSDK(m.absorption.getPointer());
		thickness->setFromSDK(m.thickness.getPointer());
		roughness->setFromSDK(m.roughness.getPointer());
		fresnelScale->setFromSDK(m.fresnel_scale.getPointer());
		ior = m.ior;
		interference = m.interference;
		substrateMaterialUID = uidOf(m.substrate_material);
		break;
	}
	case Material::MaterialType_DoubleSidedThin:
	{
		const DoubleSidedThinMaterial& m = static_cast<const DoubleSidedThinMaterial&>(material);
		frontMaterialUID = uidOf(m.front_material);
		backMaterialUID = uidOf(m.back_material);
		rF->setFromSDK(m.r_f.getPointer());
		transmittance->setFromSDK(m.transmittance.getPointer());
		frontRoughness->setFromSDK(m.front_roughness.getPointer());
		backRoughness->setFromSDK(m.back_roughness.getPointer());
		frontFresnelScale->setFromSDK(m.front_fresnel_scale.getPointer());
		backFresnelScale->setFromSDK(m.back_fresnel_scale.getPointer());
		ior = m.ior;
		break;
	}
	case Material::MaterialType_Measured:
		measuredPath = static_cast<const MeasuredMaterial&>(material).path.str();
		break;
	case Material::MaterialType_FastSSS:
	{
		const FastSSSMaterial& m = static_cast<const FastSSSMaterial&>(material);
		colour->setFromSDK(m.albedo.getPointer());
		roughness->setFromSDK(m.roughness.getPointer());
		fresnelScale->setFromSDK(m.fresnel_scale.getPointer());
		internalMediumUID = uidOf(m.internal_medium);
		break;
	}
	default: // null material, exit portal: nothing of their own
		break;
	}
}


// Creates a new material on each call and changes nothing in this object. The root is needed only
// to resolve links; with a null root the material is still built, but its links are null.
MaterialRef UIMaterial::buildMaterial(const SceneNodeRef& root) const
{
	// Null is a valid result here, so callers have to expect it.
	if(noMaterial)
		return MaterialRef();

	MaterialRef result;
	switch(type)
	{
	case Material::MaterialType_Blend:
	{
		Reference<BlendMaterial> m = new BlendMaterial();
		// A UID that finds no material gives a null link and not an error, so the rest of the
		// blend is still built.
		m->a_mat = linkedNode(root, materialAUID, SceneNodeType_Material);
		m->b_mat = linkedNode(root, materialBUID, SceneNodeType_Material);
		setIfEnabled(m->blend, blend);
		m->step_blend = stepBlend;
		result = m;
		break;
	}
	case Material::MaterialType_Diffuse:
	{
		Reference<DiffuseMaterial> m = new DiffuseMaterial();
		// If the colour is disabled, the albedo that the DiffuseMaterial constructor set stays in
		// place. The types below that use built write their colour even when it is disabled.
		setIfEnabled(m->albedo, colour);
		m->random_triangle_colours = randomTriangleColours;
		result = m;
		break;
	}
	case Material::MaterialType_DiffuseTransmitter:
	{
		Reference<DiffuseTransmitter> m = new DiffuseTransmitter();
		m->albedo = built(colour);
		m->internal_medium = linkedNode(root, internalMediumUID, SceneNodeType_Medium);
		result = m;
		break;
	}
	case Material::MaterialType_Null:
		result = new NullMaterial();
		break;
	case Material::MaterialType_OrenNayar:
	{
		Reference<OrenNayarMaterial> m = new OrenNayarMaterial();
		m->albedo = built(colour);
		m->sigma = built(sigma);
		result = m;
		break;
	}
	case Material::MaterialType_Fabric:
	{
		Reference<FabricMaterial> m = new FabricMaterial();
		m->albedo = built(colour);
		m->sheen_colour = built(sheenColour);
		m->roughness = built(roughness);
		m->sheen_weight = built(sheenWeight);
		result = m;
		break;
	}
	case Material::MaterialType_Phong:
	{
		Reference<PhongMaterial> m = new PhongMaterial();
		setIfEnabled(m->diffuse_albedo, colour);
		setIfEnabled(m->specular_reflectivity, specularReflectivity);
		// Fills both parameters in one step so that they cannot both be set.
		buildExponentOrRoughness(exponent, roughness, m->exponent, m->roughness);
		m->fresnel_scale = built(fresnelScale);
		m->ior = ior;
		// Without the flag nk_data keeps the value from the constructor, even when the record
		// still holds a text.
		if(useNKData)
			m->nk_data = String(nkData);
		result = m;
		break;
	}
	case Material::MaterialType_Specular:
	{
		Reference<SpecularMaterial> m = new SpecularMaterial();
		m->internal_medium = linkedNode(root, internalMediumUID, SceneNodeType_Medium);
		m->transparent = transparent;
		m->arch_glass = archGlass;
		m->single_face = singleFace;
		setIfEnabled(m->absorption_layer_transmittance, absorptionLayer);
		// The three tables are independent: each has its own flag, and one may be written while
		// the others stay empty.
		m->tabulated_external_reflection_coefficient = builtTable(useTabulatedExternal, tabulatedExternal);
		m->tabulated_internal_reflection_coefficient = builtTable(useTabulatedInternal, tabulatedInternal);
		m->tabulated_transmission_coefficient = builtTable(useTabulatedTransmission, tabulatedTransmission);
		m->private_data = specularPrivateData;
		result = m;
		break;
	}
	case Material::MaterialType_GlossyTransparent:
	{
		Reference<GlossyTransparent> m = new GlossyTransparent();
		m->internal_medium = linkedNode(root, internalMediumUID, SceneNodeType_Medium);
		setIfEnabled(m->absorption_layer_transmittance, absorptionLayer);
		buildExponentOrRoughness(exponent, roughness, m->exponent, m->roughness);
		result = m;
		break;
	}
	case Material::MaterialType_ExitPortal:
		result = new ExitPortalMaterial();
		break;
	case Material::MaterialType_Sum:
	{
		Reference<SumMaterial> m = new SumMaterial();
		// A null weight record still adds an entry, an empty reference, so the later weights keep
		// their positions.
		for(const UIDisplacementParamRef& w : sumWeights)
			m->weights.push_back(built(w));
		// A UID that cannot be resolved also adds a null entry instead of being skipped. Weights
		// and materials belong together by index, and skipping one would pair the rest wrongly.
		for(const SceneNodeUID& uid : sumMaterialUIDs)
			m->mats.push_back(linkedNode(root, uid, SceneNodeType_Material));
		result = m;
		break;
	}
	case Material::MaterialType_SunSky:
	{
		Reference<SunSkyMaterial> m = new SunSkyMaterial();
		for(int i = 0; i < 3; ++i)
			m->sundir[i] = sunDir[i];
		m->turbidity = turbidity;
		m->extra_atmospheric = extraAtmospheric;
		m->enable_sky = enableSky;
		m->sun_layer = sunLayer;
		m->sky_layer = skyLayer;
		m->model = skyModel;
		result = m;
		break;
	}
	case Material::MaterialType_Coating:
	{
		Reference<CoatingMaterial> m = new CoatingMaterial();
		m->absorption = built(absorption);
		m->thickness = built(thickness);
		m->roughness = built(roughness);
		m->fresnel_scale = built(fresnelScale);
		m->ior = ior;
		m->interference = interference;
		m->substrate_material = linkedNode(root, substrateMaterialUID, SceneNodeType_Material);
		result = m;
		break;
	}
	case Material::MaterialType_DoubleSidedThin:
	{
		Reference<DoubleSidedThinMaterial> m = new DoubleSidedThinMaterial();
		m->front_material = linkedNode(root, frontMaterialUID, SceneNodeType_Material);
		m->back_material = linkedNode(root, backMaterialUID, SceneNodeType_Material);
		m->r_f = built(rF);
		m->transmittance = built(transmittance);
		m->front_roughness = built(frontRoughness);
		m->back_roughness = built(backRoughness);
		m->front_fresnel_scale = built(frontFresnelScale);
		m->back_fresnel_scale = built(backFresnelScale);
		m->ior = ior;
		result = m;
		break;
	}
	case Material::MaterialType_Measured:
	{
		Reference<MeasuredMaterial> m = new MeasuredMaterial();
		m->path = String(measuredPath);
		result = m;
		break;
	}
	case Material::MaterialType_FastSSS:
	{
		Reference<FastSSSMaterial> m = new FastSSSMaterial();
		m->albedo = built(colour);
		m->roughness = built(roughness);
		m->fresnel_scale = built(fresnelScale);
		m->internal_medium = linkedNode(root, internalMediumUID, SceneNodeType_Medium);
		result = m;
		break;
	}
	default:
		// Reached only for a type that has no case above. A new material type therefore needs a
		// case here as well as in readMaterial, whose default branch ignores it silently.
		throw Veltra::Exception("Unknown material type.");
	}

	// A sum and an exit portal take none of the common fields.
	if(type != Material::MaterialType_Sum && type != Material::MaterialType_ExitPortal)
	{
		// Plain values are always copied, while the five channels at the end of this block are
		// written only when enabled. result cannot be null here, because each case sets it and the
		// default throws.
		result->layer = layer;
		result->shadow_catcher = shadowCatcher;
		result->backface_emit = backfaceEmit;
		result->emission_sampling_factor = emissionSamplingFactor;
		result->mask_name = maskName;
		result->shared_shader_info = sharedShader->toSDK();
		setIfEnabled(result->displacement, displacement);
		setIfEnabled(result->bump, bump);
		setIfEnabled(result->emission, emission);
		setIfEnabled(result->base_emission, baseEmission);
		setIfEnabled(result->normal_map, normalMap);
	}

	// Outside the condition above, so that sums and exit portals get their name too.
	result->name = String(name);
	return result;
}
