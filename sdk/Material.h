/*
 * Models scene materials as a base class with one subclass per kind, each able to write scene XML,
 * visit its inputs, report the nodes it depends on and count its texture uses. Callers use the
 * non-virtual writeXML and visit, which cover the shared part and leave the rest to the kind's
 * writeContentXML and doVisit. Inputs that can vary over a surface are references to parameter
 * objects, where null means the input is absent. Kinds built on other materials or media point to
 * scene nodes by uid and by reference.
 */
#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNode.h"
#include "sdk/ShaderInfo.h"
#include "sdk/Spectrum.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>
#include <set>
#include <string>

class SceneNodeVisitContext;
class TextureUseMap;
class XMLWriteContext;

namespace Veltra
{

class OStream;

// Description of a material of the scene. The owning material node keeps its name in `name`.
class Material : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	// The numbers returned by getType(), one per subclass below. They are written out, so
	// enumerators can be moved without renumbering a kind; a new kind needs an unused value, the
	// next being 16.
	enum Type
	{
		MaterialType_Blend = 0,
		MaterialType_Diffuse = 1,
		MaterialType_DiffuseTransmitter = 2,
		MaterialType_Null = 3,
		MaterialType_OrenNayar = 4,
		MaterialType_Fabric = 5,
		MaterialType_Phong = 6,
		MaterialType_Specular = 7,
		MaterialType_GlossyTransparent = 8,
		MaterialType_ExitPortal = 9,
		MaterialType_Sum = 10,
		MaterialType_SunSky = 11,
		MaterialType_Coating = 12,
		MaterialType_DoubleSidedThin = 13,
		MaterialType_Measured = 14,
		MaterialType_FastSSS = 15
	};

	Material();
	// Virtual because a MaterialRef holds a kind through this base class, and dropping the last
	// reference has to run the subclass destructor to release its own parameters.
	virtual ~Material();

	// The kind's element name in the scene file.
	virtual String getTypeName() const = 0;
	virtual int getType() const = 0;
	// Kinds that use only the shared layer return it cast to unsigned, which relies on it not
	// being negative: 2 gives 2, but -1 gives 4294967295. ExitPortalMaterial keeps this default of
	// 0.
	virtual uint32_t getMaxLayerIndex() const { return 0; }
	// The kind's half of visit(). Calling it directly skips the shared shader info and base
	// parameters. A kind with nothing of its own to visit, such as NullMaterial, says so with an
	// empty body.
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) = 0;
	// The three dependency queries go together: a kind that refers to other nodes overrides this,
	// getDependencyUIDs and getDependencies. Overriding just one would make their answers
	// disagree.
	virtual bool dependsOnNode(const SceneNode* node) const { return false; }
	virtual Vector<SceneNodeUID> getDependencyUIDs(bool direct_only) const { return Vector<SceneNodeUID>(); }
	virtual Vector<SceneNodeRef> getDependencies() const { return Vector<SceneNodeRef>(); }
	// Pure, so a new kind has to decide which of its inputs count. One without textured inputs,
	// such as SunSkyMaterial, gives an empty body.
	virtual void countTextureUses(TextureUseMap& uses) const = 0;
	// Not simply a test of the displacement field: NullMaterial, ExitPortalMaterial and
	// SunSkyMaterial answer false even when it is set.
	virtual bool hasDisplacement() const = 0;
	// Whether the material emits light: it has an emission parameter, the emitted radiance
	// (base_emission) or its modulation (emission); a blend also when either blended material
	// emits.
	virtual bool emits() const { return base_emission.nonNull() || emission.nonNull(); }
	// Children of the kind element, at depth + 1.
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const = 0;

	// The material's part of a material node element (kind element and the shared flags).
	void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const;
	// Visits the shared shader info and the base parameters, then the kind's own part.
	void visit(SceneNodeVisitContext& context, SceneNode& owner);
	// Adds the file path of every texture this material's own parameters and shader
	// descriptions use; sub-materials are nodes of their own and are not followed. Textures
	// without a path (in-memory images) name no file and are left out.
	void appendTexturePaths(std::set<std::string>& paths) const;

	String name;
	ShaderInfoRef shared_shader_info;
	// Bump and displacement share one parameter type. The bump flag passed to the parameter's
	// countTextureUses tells them apart, so it has to be true for this field and false for the
	// next.
	DisplacementParamRef bump;
	DisplacementParamRef displacement;
	// emits() looks at whether either reference is set, not at its value. A constant of zero still
	// counts as emitting, so resetting the references is what turns emission off.
	WavelengthDependentParamRef base_emission;
	WavelengthDependentParamRef emission;
	// A separate parameter family with its own type tags, written by writeNormalMapParam instead
	// of writeParam.
	Vec3ParamRef normal_map;
	// Signed here but returned unsigned by getMaxLayerIndex(). As writeLayer leaves out 0, a
	// reader of the XML has to take a missing element as 0.
	int32_t layer;
	bool backface_emit;
	bool shadow_catcher;
	bool delta_emission;
	double emission_sampling_factor;
	String mask_name;

protected:
	// The five base parameters in their written order.
	void writeBaseParams(OStream& stream, uint32_t depth, XMLWriteContext& context) const;
	// Writes "layer" when it is not 0.
	void writeLayer(OStream& stream, uint32_t depth) const;
	void countBaseTextureUses(TextureUseMap& uses) const;
};

typedef Reference<Material> MaterialRef;


// Mixes two other materials, which are scene nodes of their own. It therefore overrides the layer,
// displacement and emission queries that simpler kinds answer from their own fields.
class BlendMaterial : public Material
{
public:
	BlendMaterial();
	virtual String getTypeName() const override { return "blend"; }
	virtual int getType() const override { return MaterialType_Blend; }
	virtual uint32_t getMaxLayerIndex() const override;
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual bool dependsOnNode(const SceneNode* node) const override;
	virtual Vector<SceneNodeUID> getDependencyUIDs(bool direct_only) const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override;
	virtual bool emits() const override;
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	// Each input material is kept in two forms, a plain uid and a node reference, matching the two
	// kinds of list that the dependency queries return. Change both forms together when swapping
	// an input.
	int32_t a_mat_uid;
	int32_t b_mat_uid;
	SceneNodeRef a_mat;
	SceneNodeRef b_mat;
	// A scalar weight stored in the displacement parameter type, so it can be a constant, a
	// texture or a shader.
	DisplacementParamRef blend;
	bool step_blend;
};


// Refers to no other node, so it inherits the empty dependency answers. Layer and displacement
// come straight from the shared fields, a pattern that other simple kinds repeat.
class DiffuseMaterial : public Material
{
public:
	DiffuseMaterial();
	virtual String getTypeName() const override { return "diffuse"; }
	virtual int getType() const override { return MaterialType_Diffuse; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return displacement.nonNull(); }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	WavelengthDependentParamRef albedo;
	bool random_triangle_colours;
};


// Unlike DiffuseMaterial it can refer to a medium node, so it overrides the three dependency
// queries.
class DiffuseTransmitter : public Material
{
public:
	DiffuseTransmitter();
	virtual String getTypeName() const override { return "diffuse_transmitter"; }
	virtual int getType() const override { return MaterialType_DiffuseTransmitter; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual bool dependsOnNode(const SceneNode* node) const override;
	virtual Vector<SceneNodeUID> getDependencyUIDs(bool direct_only) const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return displacement.nonNull(); }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	WavelengthDependentParamRef albedo;
	// The medium is a separate scene node, kept in the same two forms as the inputs of
	// BlendMaterial; both need updating when it changes.
	int32_t internal_medium_uid;
	SceneNodeRef internal_medium;
};


// Has nothing of its own to visit, yet it still takes part in texture counting and XML content.
// hasDisplacement() stays false whatever the displacement field holds.
class NullMaterial : public Material
{
public:
	NullMaterial();
	virtual String getTypeName() const override { return "null_material"; }
	virtual int getType() const override { return MaterialType_Null; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override {}
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return false; }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
};


// Albedo is a spectral input and sigma a scalar one. Textures in the two families are counted as
// different uses, so changing an input's type also changes its counts.
class OrenNayarMaterial : public Material
{
public:
	OrenNayarMaterial();
	virtual String getTypeName() const override { return "oren_nayar"; }
	virtual int getType() const override { return MaterialType_OrenNayar; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return displacement.nonNull(); }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	WavelengthDependentParamRef albedo;
	WavelengthIndependentParamRef sigma;
};


// The colours are spectral inputs, the roughness and weight scalar ones. writeParam skips a null
// input, so absent and zero are different states.
class FabricMaterial : public Material
{
public:
	FabricMaterial();
	virtual String getTypeName() const override { return "fabric"; }
	virtual int getType() const override { return MaterialType_Fabric; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return displacement.nonNull(); }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	WavelengthDependentParamRef albedo;
	WavelengthDependentParamRef sheen_colour;
	WavelengthIndependentParamRef roughness;
	WavelengthIndependentParamRef sheen_weight;
};


class PhongMaterial : public Material
{
public:
	PhongMaterial();
	virtual String getTypeName() const override { return "phong"; }
	virtual int getType() const override { return MaterialType_Phong; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return displacement.nonNull(); }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	WavelengthDependentParamRef diffuse_albedo;
	WavelengthDependentParamRef specular_reflectivity;
	WavelengthIndependentParamRef exponent;
	WavelengthIndependentParamRef roughness;
	WavelengthIndependentParamRef fresnel_scale;
	// ior and nk_data are plain values, not parameter objects, so they cannot hold a texture or
	// shader and play no part in texture counting.
	double ior;
	String nk_data;
};


// The one kind here with tabulated coefficients. It can also refer to a medium node, so it
// overrides the three dependency queries.
class SpecularMaterial : public Material
{
public:
	SpecularMaterial();
	virtual String getTypeName() const override { return "specular"; }
	virtual int getType() const override { return MaterialType_Specular; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual bool dependsOnNode(const SceneNode* node) const override;
	virtual Vector<SceneNodeUID> getDependencyUIDs(bool direct_only) const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return displacement.nonNull(); }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	int32_t internal_medium_uid;
	SceneNodeRef internal_medium;
	bool transparent;
	WavelengthDependentParamRef absorption_layer_transmittance;
	bool arch_glass;
	bool single_face;
	// Copying one of these references shares the table instead of duplicating it, so a change made
	// through one copy shows in the others.
	Reference<TabulatedSpectralData> tabulated_external_reflection_coefficient;
	Reference<TabulatedSpectralData> tabulated_internal_reflection_coefficient;
	Reference<TabulatedSpectralData> tabulated_transmission_coefficient;
	String private_data;
};


// Shares the medium node and absorption_layer_transmittance with SpecularMaterial and adds scalar
// exponent and roughness inputs.
class GlossyTransparent : public Material
{
public:
	GlossyTransparent();
	virtual String getTypeName() const override { return "glossy_transparent"; }
	virtual int getType() const override { return MaterialType_GlossyTransparent; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual bool dependsOnNode(const SceneNode* node) const override;
	virtual Vector<SceneNodeUID> getDependencyUIDs(bool direct_only) const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return displacement.nonNull(); }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	WavelengthIndependentParamRef exponent;
	WavelengthIndependentParamRef roughness;
	WavelengthDependentParamRef absorption_layer_transmittance;
	int32_t internal_medium_uid;
	SceneNodeRef internal_medium;
};


// Adds no data and no children to its kind element, so base parameters set on it are neither
// counted nor written by these overrides. The inherited emits() still looks at the shared emission
// fields.
class ExitPortalMaterial : public Material
{
public:
	ExitPortalMaterial();
	virtual String getTypeName() const override { return "exit_portal"; }
	virtual int getType() const override { return MaterialType_ExitPortal; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override {}
	virtual void countTextureUses(TextureUseMap& uses) const override {}
	virtual bool hasDisplacement() const override { return false; }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override {}
};


// A weighted sum of other materials.
class SumMaterial : public Material
{
public:
	SumMaterial();
	virtual String getTypeName() const override { return "sum"; }
	virtual int getType() const override { return MaterialType_Sum; }
	// Not answered inline from layer, since the terms are materials with layers of their own.
	virtual uint32_t getMaxLayerIndex() const override;
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual bool dependsOnNode(const SceneNode* node) const override;
	virtual Vector<SceneNodeUID> getDependencyUIDs(bool direct_only) const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	// Defined separately because the terms are materials too. emits(), by contrast, is inherited
	// and answers from the sum's own emission parameters, not from its terms.
	virtual bool hasDisplacement() const override;
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	// The uid, node and weight of a term sit in three separate vectors matched by position, so
	// adding or removing a term has to be done in each. With three terms, the last weight is
	// weights[2].
	Vector<int32_t> mat_uids;
	Vector<SceneNodeRef> mats;
	Vector<DisplacementParamRef> weights;
};


// Has no textured inputs, node references or displacement, hence the empty bodies. Its settings
// are plain values.
class SunSkyMaterial : public Material
{
public:
	SunSkyMaterial();
	virtual String getTypeName() const override { return "sunsky"; }
	virtual int getType() const override { return MaterialType_SunSky; }
	virtual uint32_t getMaxLayerIndex() const override;
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override {}
	virtual void countTextureUses(TextureUseMap& uses) const override {}
	virtual bool hasDisplacement() const override { return false; }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	double sundir[3];
	double turbidity;
	bool extra_atmospheric;
	bool enable_sky;
	// Sun and sky have a layer each, so getMaxLayerIndex() cannot simply return the shared layer.
	int32_t sun_layer;
	int32_t sky_layer;
	String model;
};


// Lies over another material, the substrate, which is a scene node and so a dependency.
// hasDisplacement() looks at the coating's own displacement, not at the substrate's.
class CoatingMaterial : public Material
{
public:
	CoatingMaterial();
	virtual String getTypeName() const override { return "coating"; }
	virtual int getType() const override { return MaterialType_Coating; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual bool dependsOnNode(const SceneNode* node) const override;
	virtual Vector<SceneNodeUID> getDependencyUIDs(bool direct_only) const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return displacement.nonNull(); }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	WavelengthDependentParamRef absorption;
	WavelengthIndependentParamRef thickness;
	WavelengthIndependentParamRef roughness;
	WavelengthIndependentParamRef fresnel_scale;
	double ior;
	bool interference;
	int32_t substrate_material_uid;
	SceneNodeRef substrate_material;
};


// Refers to one material node per side. Roughness and Fresnel scale are also given per side, while
// transmittance and ior are single values.
class DoubleSidedThinMaterial : public Material
{
public:
	DoubleSidedThinMaterial();
	virtual String getTypeName() const override { return "double_sided_thin"; }
	virtual int getType() const override { return MaterialType_DoubleSidedThin; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual bool dependsOnNode(const SceneNode* node) const override;
	virtual Vector<SceneNodeUID> getDependencyUIDs(bool direct_only) const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return displacement.nonNull(); }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	int32_t front_material_uid;
	int32_t back_material_uid;
	SceneNodeRef front_material;
	SceneNodeRef back_material;
	WavelengthIndependentParamRef r_f;
	WavelengthDependentParamRef transmittance;
	WavelengthIndependentParamRef front_roughness;
	WavelengthIndependentParamRef back_roughness;
	WavelengthIndependentParamRef front_fresnel_scale;
	WavelengthIndependentParamRef back_fresnel_scale;
	double ior;
};


// Reflectance from a measured-data file.
class MeasuredMaterial : public Material
{
public:
	MeasuredMaterial();
	virtual String getTypeName() const override { return "measured"; }
	virtual int getType() const override { return MaterialType_Measured; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return displacement.nonNull(); }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	// Names a data file, not a texture, so it lies outside the set that appendTexturePaths()
	// gathers.
	String path;
};


// Combines surface inputs with a medium node, so it overrides the dependency queries as
// DiffuseTransmitter does. The medium's own settings belong to that node and are not fields here.
class FastSSSMaterial : public Material
{
public:
	FastSSSMaterial();
	virtual String getTypeName() const override { return "fast_sss"; }
	virtual int getType() const override { return MaterialType_FastSSS; }
	virtual uint32_t getMaxLayerIndex() const override { return (uint32_t)layer; }
	virtual void doVisit(SceneNodeVisitContext& context, SceneNode& owner) override;
	virtual bool dependsOnNode(const SceneNode* node) const override;
	virtual Vector<SceneNodeUID> getDependencyUIDs(bool direct_only) const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual bool hasDisplacement() const override { return displacement.nonNull(); }
	virtual void writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;

	WavelengthDependentParamRef albedo;
	WavelengthIndependentParamRef roughness;
	WavelengthIndependentParamRef fresnel_scale;
	int32_t internal_medium_uid;
	SceneNodeRef internal_medium;
};

} // namespace Veltra
