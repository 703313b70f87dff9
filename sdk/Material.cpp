/*
 * Implements the material kinds of a scene: XML output, binding of UIDs to nodes, and queries on
 * dependencies, texture uses, layers, emission and displacement. Material::writeXML wraps the
 * kind's writeContentXML in an element, and Material::visit walks the shared parameters before
 * calling the kind's doVisit. Kinds that refer to other nodes keep a stored UID next to a node
 * reference. A BindReferences visit fills the reference from the UID through the scene root, and
 * has to run before the graph queries can follow it. The helpers at the top hold the rules for
 * null, unset and cyclic references.
 */
#include "sdk/Material.h"

#include "sdk/OStream.h"
#include "sdk/PathMapping.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/Texture.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <vector>

namespace Veltra
{

namespace
{

typedef SceneNodeVisitContext Ctx;

// UIDs are stored signed so that -1 can mean unset. The cast turns -1 into 4294967295, so test for
// -1 before calling this where unset matters.
SceneNodeUID toUID(int32_t uid) { return SceneNodeUID((uint32_t)uid); }

// Builds a new parameter on each call, so materials do not start out sharing one albedo object and
// editing one leaves the others alone.
WavelengthDependentParamRef greyParam()
{
	return new ConstantWavelengthDependentParam(new RGBSpectrum(0.5, 0.5, 0.5, 2.2));
}

// Callers ask for the root just when a reference is still unbound, so a material whose references
// were set in code needs no root for itself. The result is never null: without a root this throws.
SceneNodeRoot* rootForBinding(SceneNode& owner)
{
	SceneNodeRoot* root = owner.getRoot();
	if(!root)
		throw VeltraException("Could not find root node while binding references of material '" + owner.getName() + "'.");
	return root;
}

// Binds a material reference when it is not bound yet; a bound reference is never looked up again.
void bindMaterial(SceneNodeRef& ref, int32_t uid, SceneNodeRoot* root)
{
	if(ref.isNull())
		ref = root->getMaterialNodeForUID(toUID(uid));
}

// kind names the material kind element in the messages of a missing or wrong reference.
void bindMedium(SceneNodeRef& ref, int32_t uid, SceneNodeRoot* root, const char* kind)
{
	if(ref.nonNull())
		return;
	// Tested before the lookup: toUID would turn -1 into 4294967295, and the next message would
	// then name that number instead of saying that the element is missing.
	if(uid == -1)
		throw VeltraException(std::string("its '") + kind + "' element has no internal_medium_uid: add one holding the uid of the "
			"medium inside it (for example <internal_medium_uid>5</internal_medium_uid>).");
	// An unknown UID gets its own message here; a node that exists but is no medium is left to
	// getMediumNodeForUID below.
	if(!root->getNodeForUID(toUID(uid)))
		throw VeltraException(std::string("the internal_medium_uid of its '") + kind + "' element, " + SceneNodeUID::toString(toUID(uid)) +
			", names no node: give the uid of a medium node.");
	ref = root->getMediumNodeForUID(toUID(uid));
}

template <class P>
void visitParam(const Reference<P>& p, Ctx& context)
{
	if(p.nonNull())
		p->visit(context);
}

template <class P>
void countParam(const Reference<P>& p, TextureUseMap& uses)
{
	if(p.nonNull())
		p->countTextureUses(uses);
}

// Displacement parameters take a flag that tells bump use from other uses, hence a helper of their
// own. countBaseTextureUses passes true for bump alone; displacement, the blend factor and the sum
// weights pass false.
void countDisplacementParam(const DisplacementParamRef& p, TextureUseMap& uses, bool bump)
{
	if(p.nonNull())
		p->countTextureUses(uses, bump);
}

void visitNode(const SceneNodeRef& node, Ctx& context)
{
	if(node.nonNull())
		node->visit(context);
}

// The pointer is borrowed and stays valid while the node keeps that material. Null comes back for
// a null node, for a node of another kind and for a material node that holds no material, so
// callers need one test.
const Material* materialOf(const SceneNodeRef& node)
{
	if(node.isNull() || node->getNodeType() != SceneNodeType_Material)
		return nullptr;
	return static_cast<const SceneNodeMaterial*>(node.getPointer())->material.getPointer();
}

// The queries below follow material references from node to node. References set in code
// can form a cycle (a material referring to itself, directly or through others; only the
// binding visit guards against that), so each walk keeps, per thread, the nodes it is inside
// and does not enter one again: a revisited node adds nothing, and the answers are those of
// the finite graph. Acyclic graphs are walked exactly as before.
enum MaterialWalk { Walk_LayerIndex, Walk_DependsOn, Walk_DependencyUIDs, Walk_Dependencies, Walk_Displacement, Walk_Emission, Walk_Count };

// Marks a node as being walked for as long as the object lives. The destructor takes it off again,
// also when an exception unwinds the walk, so a step needs a named local variable, and copying one
// would pop twice. Because nodes leave the path, a material reached along two separate branches is
// walked in both; it is skipped just when it lies on the current path.
class WalkStep
{
public:
	WalkStep(MaterialWalk walk, const SceneNode* node)
	:	path(paths()[walk]), entered(std::find(path.begin(), path.end(), node) == path.end())
	{
		if(entered)
			path.push_back(node);
	}
	~WalkStep()
	{
		// A step that found its node already on the path pushed nothing, so popping here would
		// remove the entry of an outer step.
		if(entered)
			path.pop_back();
	}
	// Example: a blend whose a_mat is its own node asks nodeEmits about that node, which calls
	// emits on the same blend. The second nodeEmits finds the node on the path and answers false,
	// so b_mat and the blend's own emission decide.
	bool revisits() const { return !entered; }

private:
	static std::vector<const SceneNode*>* paths()
	{
		// One path per walk kind, so a question asked in the middle of another walk is not cut
		// short by it, and one set per thread, so concurrent queries do not see each other's nodes
		// and need no lock for the paths.
		thread_local std::vector<const SceneNode*> walk_paths[Walk_Count];
		return walk_paths;
	}

	// Has to stay declared ahead of entered: members are initialised in declaration order, and the
	// initialiser of entered searches path.
	std::vector<const SceneNode*>& path;
	bool entered;
};

uint32_t nodeLayer(const SceneNodeRef& node)
{
	if(node.isNull())
		return 0;
	const WalkStep step(Walk_LayerIndex, node.getPointer());
	// 0 for a revisited node cannot change the maximum that the callers take.
	return step.revisits() ? 0 : node->getNodeMaxLayerIndex();
}

bool refersTo(const SceneNodeRef& ref, const SceneNode* node)
{
	if(ref.isNull())
		return false;
	// Compared before the walk guard, so the target is found even when it already lies on the path
	// of a cycle.
	if(ref.getPointer() == node)
		return true;
	const WalkStep step(Walk_DependsOn, ref.getPointer());
	return !step.revisits() && ref->dependsOn(node);
}

// Adds what the node depends on but not the node itself; callers add that. Nothing removes
// duplicates, so a node reached along two branches appears twice.
void appendNodeDependencyUIDs(Vector<SceneNodeUID>& out, const SceneNodeRef& node)
{
	if(node.isNull())
		return;
	const WalkStep step(Walk_DependencyUIDs, node.getPointer());
	if(!step.revisits())
		out.append(node->getDependencyUIDs());
}

void appendNodeDependencies(Vector<SceneNodeRef>& out, const SceneNodeRef& node)
{
	if(node.isNull())
		return;
	const WalkStep step(Walk_Dependencies, node.getPointer());
	if(!step.revisits())
		out.append(node->getDependencies());
}

// Whether the material of node (none for other node kinds) has displacement.
bool nodeHasDisplacement(const SceneNodeRef& node)
{
	const Material* material = materialOf(node);
	if(!material)
		return false;
	const WalkStep step(Walk_Displacement, node.getPointer());
	return !step.revisits() && material->hasDisplacement();
}

// Whether the material of node (none for other node kinds) emits light.
bool nodeEmits(const SceneNodeRef& node)
{
	const Material* material = materialOf(node);
	if(!material)
		return false;
	const WalkStep step(Walk_Emission, node.getPointer());
	return !step.revisits() && material->emits();
}

void appendNode(Vector<SceneNodeRef>& out, const SceneNodeRef& node)
{
	if(node.nonNull())
		out.push_back(node);
}

// The bound node's UID, or the stored one when unbound.
SceneNodeUID refUID(const SceneNodeRef& node, int32_t stored_uid)
{
	return node.nonNull() ? node->getUID() : toUID(stored_uid);
}

// A reference written in the form the context asks for. In the name form only a bound
// reference can be written.
void writeRef(OStream& stream, uint32_t depth, const XMLWriteContext& context, const char* uid_name, const char* name_name,
	const SceneNodeRef& node, int32_t stored_uid, bool uid_only_when_bound)
{
	// Example with a stored UID of 7: bound to a node with UID 12, the UID form writes 12.
	// Unbound, it writes 7 when uid_only_when_bound is false and no element when it is true. A
	// stored -1 is not filtered out in the false case.
	if(context.write_uids)
	{
		if(node.nonNull())
			XMLWriteUtils::writeUID(stream, depth, uid_name, node->getUID());
		else if(!uid_only_when_bound)
			XMLWriteUtils::writeUID(stream, depth, uid_name, toUID(stored_uid));
	}
	else if(node.nonNull())
		XMLWriteUtils::writeCDATAString(stream, depth, name_name, node->getName());
}

// Medium references of the kinds whose medium is required.
void medDepUIDs(Vector<SceneNodeUID>& out, bool direct_only, const SceneNodeRef& node, int32_t stored_uid, bool optional)
{
	// Indirect dependencies come first, then the reference itself. optional decides about an unset
	// UID: with -1 stored and no node, true adds nothing, while false adds the cast value
	// 4294967295. Another stored UID, say 5, is added in both cases.
	if(!direct_only)
		appendNodeDependencyUIDs(out, node);
	if(node.nonNull())
		out.push_back(node->getUID());
	else if(!optional || stored_uid != -1)
		out.push_back(toUID(stored_uid));
}

// What the node depends on comes before the node itself, and an unbound reference gives an empty
// list.
Vector<SceneNodeRef> singleRefDependencies(const SceneNodeRef& node)
{
	Vector<SceneNodeRef> out;
	appendNodeDependencies(out, node);
	appendNode(out, node);
	return out;
}

} // namespace


// ---------------------------------------------------------------- Material

Material::Material()
	: layer(0), backface_emit(false), shadow_catcher(false), delta_emission(false), emission_sampling_factor(1.0)
{}


Material::~Material() {}


// The inner braces end the kind's element before the flags are written, so the flags become its
// siblings, not its children. The caller has to supply the element around them.
void Material::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	// Declared outside the block so that the pointer handed to the scope stays valid until the
	// scope has ended.
	const std::string type_name = getTypeName().str(); // zero-terminated for the element scope
	{
		XMLElementScope scope(stream, depth + 1, type_name.c_str());

		if(shared_shader_info.nonNull() &&
			(!shared_shader_info->params.empty() || !shared_shader_info->includes.empty() || !shared_shader_info->shader.empty()))
		{
			XMLElementScope shader_scope(stream, depth + 1, "shared_shader_info");
			shared_shader_info->writeXML(stream, depth + 2, context);
		}

		writeContentXML(stream, depth + 1, context);
	}

	// From here on a setting is written just when it differs from its default, so a file without
	// it stands for that default. Changing a default in the constructor therefore also changes
	// which values are left out of saved files.
	if(backface_emit)
		XMLWriteUtils::writeBool(stream, depth + 1, "backface_emit", true);
	if(shadow_catcher)
		XMLWriteUtils::writeBool(stream, depth + 1, "shadow_catcher", true);
	if(delta_emission)
		XMLWriteUtils::writeBool(stream, depth + 1, "delta_emission", true);
	if(emission_sampling_factor != 1.0)
		XMLWriteUtils::writeDouble(stream, depth + 1, "emission_sampling_factor", emission_sampling_factor);
	if(!mask_name.empty())
		XMLWriteUtils::writeCDATAString(stream, depth + 1, "mask_name", mask_name);
}


void Material::appendTexturePaths(std::set<std::string>& paths) const
{
	// The use counts already walk every parameter of each kind (shader textures included);
	// only the keys matter here.
	TextureUseMap uses;
	countTextureUses(uses);
	// countBaseTextureUses leaves the shared shader out, so it is added here to the same map.
	if(shared_shader_info.nonNull())
		shared_shader_info->countTextureUses(uses);
	// The paths go into a set, so a texture used by several parameters is listed once. The
	// materials a blend refers to are not entered; their paths have to be gathered from their own
	// nodes.
	for(auto it = uses.begin(); it != uses.end(); ++it)
		if(!it->first.empty())
			paths.insert(it->first.toStdString());
}


// context.kind selects the job of the pass, so one walk serves binding, UID offsets and path
// handling. owner is handed on because doVisit reaches the scene root through it when binding.
void Material::visit(SceneNodeVisitContext& context, SceneNode& owner)
{
	if(shared_shader_info.nonNull())
		shared_shader_info->visit(context);
	visitParam(bump, context);
	visitParam(displacement, context);
	visitParam(base_emission, context);
	visitParam(emission, context);
	visitParam(normal_map, context);
	doVisit(context, owner);
}


// writeParam takes depth as it is, while the plain value writers are given depth + 1, here and in
// the writeContentXML methods. Keep that difference when adding a parameter.
void Material::writeBaseParams(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	XMLWriteUtils::writeParam(stream, depth, context, "bump", bump);
	XMLWriteUtils::writeParam(stream, depth, context, "displacement", displacement);
	XMLWriteUtils::writeParam(stream, depth, context, "base_emission", base_emission);
	XMLWriteUtils::writeParam(stream, depth, context, "emission", emission);
	XMLWriteUtils::writeNormalMapParam(stream, depth, context, normal_map);
}


void Material::writeLayer(OStream& stream, uint32_t depth) const
{
	if(layer != 0)
		XMLWriteUtils::writeInt(stream, depth + 1, "layer", layer);
}


// Goes over the same parameters as writeBaseParams and visit. A new shared parameter belongs in
// all three, or it would be missing from the texture list, the saved file or the binding and path
// passes.
void Material::countBaseTextureUses(TextureUseMap& uses) const
{
	countDisplacementParam(bump, uses, true);
	countDisplacementParam(displacement, uses, false);
	countParam(base_emission, uses);
	countParam(emission, uses);
	countParam(normal_map, uses);
}


// ---------------------------------------------------------------- blend

BlendMaterial::BlendMaterial()
	: a_mat_uid(-1), b_mat_uid(-1), blend(new ConstantDisplacementParam(0.5)), step_blend(false)
{}

// The blend's own layer counts along with those of its materials: own layer 1, a_mat 4 and b_mat 2
// give 4. Layers must not be negative, as the cast would turn -1 into 4294967295, which wins the
// maximum.
uint32_t BlendMaterial::getMaxLayerIndex() const
{
	return std::max({ (uint32_t)layer, nodeLayer(a_mat), nodeLayer(b_mat) });
}

// Binding comes first so that the recursion below can enter the nodes just found and bind their
// references too.
void BlendMaterial::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	if(context.kind == Ctx::Kind_BindReferences && (a_mat.isNull() || b_mat.isNull()))
	{
		SceneNodeRoot* root = rootForBinding(owner);
		bindMaterial(a_mat, a_mat_uid, root);
		bindMaterial(b_mat, b_mat_uid, root);
	}
	// The offset pass shifts the stored UIDs and does not enter the bound nodes, so a material
	// used by two blends is not shifted once through each of them.
	if(context.kind == Ctx::Kind_UIDOffset)
	{
		context.offsetUID(a_mat_uid);
		context.offsetUID(b_mat_uid);
	}
	else
	{
		visitNode(a_mat, context);
		visitNode(b_mat, context);
	}
	visitParam(blend, context);
}

bool BlendMaterial::dependsOnNode(const SceneNode* node) const
{
	return refersTo(a_mat, node) || refersTo(b_mat, node);
}

Vector<SceneNodeUID> BlendMaterial::getDependencyUIDs(bool direct_only) const
{
	Vector<SceneNodeUID> out;
	if(!direct_only)
	{
		appendNodeDependencyUIDs(out, a_mat);
		appendNodeDependencyUIDs(out, b_mat);
	}
	// An unbound side still gives an entry from its stored UID, so the direct part of the list has
	// two entries whether or not binding has run.
	out.push_back(refUID(a_mat, a_mat_uid));
	out.push_back(refUID(b_mat, b_mat_uid));
	return out;
}

Vector<SceneNodeRef> BlendMaterial::getDependencies() const
{
	Vector<SceneNodeRef> out;
	// Each side's dependencies come right before that side, so in an acyclic graph a node follows
	// what it depends on. An unbound side adds nothing.
	appendNodeDependencies(out, a_mat);
	appendNode(out, a_mat);
	appendNodeDependencies(out, b_mat);
	appendNode(out, b_mat);
	return out;
}

void BlendMaterial::countTextureUses(TextureUseMap& uses) const
{
	countBaseTextureUses(uses);
	countDisplacementParam(blend, uses, false);
}

// The blend factor is not looked at: an emitting side counts even when the factor would hide it.
bool BlendMaterial::emits() const
{
	return base_emission.nonNull() || emission.nonNull() || nodeEmits(a_mat) || nodeEmits(b_mat);
}

bool BlendMaterial::hasDisplacement() const
{
	return displacement.nonNull() || nodeHasDisplacement(a_mat) || nodeHasDisplacement(b_mat);
}

void BlendMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	// Both references pass true for uid_only_when_bound, so an unbound side leaves no element.
	// Bind the blend before saving it, or the stored UIDs do not reach the file.
	writeRef(stream, depth + 1, context, "a_mat_uid", "a_name", a_mat, a_mat_uid, true);
	writeRef(stream, depth + 1, context, "b_mat_uid", "b_name", b_mat, b_mat_uid, true);
	writeBaseParams(stream, depth, context);
	XMLWriteUtils::writeParam(stream, depth, context, "blend", blend);
	XMLWriteUtils::writeBool(stream, depth + 1, "step_blend", step_blend);
	// The render side reads the blend's own light layer, so it must survive a round trip.
	writeLayer(stream, depth);
}


// ---------------------------------------------------------------- diffuse

DiffuseMaterial::DiffuseMaterial()
	: random_triangle_colours(false)
{}

void DiffuseMaterial::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	visitParam(albedo, context);
}

void DiffuseMaterial::countTextureUses(TextureUseMap& uses) const
{
	countParam(albedo, uses);
	countBaseTextureUses(uses);
}

void DiffuseMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	XMLWriteUtils::writeParam(stream, depth, context, "albedo", albedo);
	writeBaseParams(stream, depth, context);
	if(random_triangle_colours)
		XMLWriteUtils::writeBool(stream, depth + 1, "random_triangle_colours", true);
	writeLayer(stream, depth);
}


// ---------------------------------------------------------------- diffuse transmitter

DiffuseTransmitter::DiffuseTransmitter()
	: albedo(greyParam()), internal_medium_uid(-1)
{}

void DiffuseTransmitter::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	// The medium is optional: an unset UID is not looked up.
	if(context.kind == Ctx::Kind_BindReferences && internal_medium.isNull() && internal_medium_uid != -1)
		bindMedium(internal_medium, internal_medium_uid, rootForBinding(owner), "diffuse_transmitter");
	if(context.kind == Ctx::Kind_UIDOffset)
		context.offsetUID(internal_medium_uid);
	visitParam(albedo, context);
}

bool DiffuseTransmitter::dependsOnNode(const SceneNode* node) const
{
	// Compares with the medium node itself and does not search further through it, as refersTo
	// would.
	return internal_medium.nonNull() && internal_medium.getPointer() == node;
}

Vector<SceneNodeUID> DiffuseTransmitter::getDependencyUIDs(bool direct_only) const
{
	Vector<SceneNodeUID> out;
	medDepUIDs(out, direct_only, internal_medium, internal_medium_uid, true);
	return out;
}

Vector<SceneNodeRef> DiffuseTransmitter::getDependencies() const
{
	return singleRefDependencies(internal_medium);
}

void DiffuseTransmitter::countTextureUses(TextureUseMap& uses) const
{
	countParam(albedo, uses);
	countBaseTextureUses(uses);
}

void DiffuseTransmitter::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	XMLWriteUtils::writeParam(stream, depth, context, "albedo", albedo);
	writeBaseParams(stream, depth, context);
	writeLayer(stream, depth);
	writeRef(stream, depth + 1, context, "internal_medium_uid", "internal_medium_name", internal_medium, internal_medium_uid, true);
}


// ---------------------------------------------------------------- null

NullMaterial::NullMaterial() {}

// This kind counts and writes the two emission parameters and no other shared ones, so a bump,
// displacement or normal map set on it is neither saved nor listed as a texture use.
void NullMaterial::countTextureUses(TextureUseMap& uses) const
{
	countParam(base_emission, uses);
	countParam(emission, uses);
}

void NullMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	XMLWriteUtils::writeParam(stream, depth, context, "base_emission", base_emission);
	XMLWriteUtils::writeParam(stream, depth, context, "emission", emission);
	writeLayer(stream, depth);
}


// ---------------------------------------------------------------- Oren-Nayar

OrenNayarMaterial::OrenNayarMaterial()
	: albedo(greyParam()), sigma(new ConstantWavelengthIndependentParam(0.0))
{}

// A parameter added to a kind has to appear in its doVisit, countTextureUses and writeContentXML
// alike.
void OrenNayarMaterial::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	visitParam(albedo, context);
	visitParam(sigma, context);
}

void OrenNayarMaterial::countTextureUses(TextureUseMap& uses) const
{
	countParam(albedo, uses);
	countParam(sigma, uses);
	countBaseTextureUses(uses);
}

void OrenNayarMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	XMLWriteUtils::writeParam(stream, depth, context, "albedo", albedo);
	XMLWriteUtils::writeParam(stream, depth, context, "sigma", sigma);
	writeBaseParams(stream, depth, context);
	writeLayer(stream, depth);
}


// ---------------------------------------------------------------- fabric

FabricMaterial::FabricMaterial()
	: albedo(greyParam()),
	sheen_colour(new ConstantWavelengthDependentParam(new UniformSpectrum(1.0))),
	roughness(new ConstantWavelengthIndependentParam(0.5)),
	sheen_weight(new ConstantWavelengthIndependentParam(0.25))
{}

// The constructor fills these four parameters, so a null one appears just when code clears it, and
// visitParam skips it.
void FabricMaterial::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	visitParam(albedo, context);
	visitParam(sheen_colour, context);
	visitParam(roughness, context);
	visitParam(sheen_weight, context);
}

void FabricMaterial::countTextureUses(TextureUseMap& uses) const
{
	countParam(albedo, uses);
	countParam(sheen_colour, uses);
	countParam(roughness, uses);
	countParam(sheen_weight, uses);
	countBaseTextureUses(uses);
}

void FabricMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	XMLWriteUtils::writeParam(stream, depth, context, "albedo", albedo);
	XMLWriteUtils::writeParam(stream, depth, context, "sheen_colour", sheen_colour);
	XMLWriteUtils::writeParam(stream, depth, context, "roughness", roughness);
	XMLWriteUtils::writeParam(stream, depth, context, "sheen_weight", sheen_weight);
	writeBaseParams(stream, depth, context);
	writeLayer(stream, depth);
}


// ---------------------------------------------------------------- phong

PhongMaterial::PhongMaterial()
	: exponent(new ConstantWavelengthIndependentParam(5000.0)), ior(1.5)
{}

void PhongMaterial::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	visitParam(diffuse_albedo, context);
	visitParam(specular_reflectivity, context);
	visitParam(exponent, context);
	visitParam(roughness, context);
	visitParam(fresnel_scale, context);
}

void PhongMaterial::countTextureUses(TextureUseMap& uses) const
{
	countParam(diffuse_albedo, uses);
	countParam(specular_reflectivity, uses);
	countParam(exponent, uses);
	countParam(roughness, uses);
	countParam(fresnel_scale, uses);
	countBaseTextureUses(uses);
}

void PhongMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	XMLWriteUtils::writeParam(stream, depth, context, "diffuse_albedo", diffuse_albedo);
	XMLWriteUtils::writeParam(stream, depth, context, "specular_reflectivity", specular_reflectivity);
	// For version 3 a set roughness replaces the exponent, and the stored exponent is not written.
	// Without a roughness the other branch writes the exponent as for other versions.
	if(context.target_version == 3 && roughness.nonNull())
	{
		// The version-3 format knows only the exponent.
		if(roughness->getType() != ConstantParamType)
			throw VeltraException("Can't save phong material '" + name + "' for Veltra version " +
				StringUtils::toString(context.target_version) + ", roughness param is not constant.");
		// The type check above is what makes this cast valid.
		const double r = static_cast<const ConstantWavelengthIndependentParam*>(roughness.getPointer())->value;
		const double r3 = r * r * r;
		// The exponent is 2 divided by the sixth power of r, minus 2. r = 0.5 gives r3 = 0.125, a
		// square of 0.015625 and 2 * 64 - 2 = 126; r = 1 gives 0. The cap bounds small values: r =
		// 0.05 would give about 128 million and is cut to 10000000, and r = 0 divides to infinity
		// in IEEE arithmetic and ends at the same cap.
		const double exp = std::min(2.0 * (1.0 / (r3 * r3)) - 2.0, 10000000.0);
		// A temporary parameter carries the converted value, so saving leaves the material's own
		// exponent as it is.
		const WavelengthIndependentParamRef exp_param = new ConstantWavelengthIndependentParam(exp);
		XMLWriteUtils::writeParam(stream, depth, context, "exponent", exp_param);
	}
	else
	{
		XMLWriteUtils::writeParam(stream, depth, context, "exponent", exponent);
		XMLWriteUtils::writeParam(stream, depth, context, "roughness", roughness);
	}
	writeBaseParams(stream, depth, context);
	XMLWriteUtils::writeParam(stream, depth, context, "fresnel_scale", fresnel_scale);
	writeLayer(stream, depth);
	XMLWriteUtils::writeDouble(stream, depth + 1, "ior", ior);
	if(!nk_data.empty())
		XMLWriteUtils::writeCDATAString(stream, depth + 1, "nk_data", nk_data);
}


// ---------------------------------------------------------------- specular

SpecularMaterial::SpecularMaterial()
	: internal_medium_uid(-1), transparent(true), arch_glass(false), single_face(false)
{}

void SpecularMaterial::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	// The medium is required for this kind, even with transparent off: a bind pass with no medium
	// and internal_medium_uid still at -1 throws from bindMedium.
	if(context.kind == Ctx::Kind_BindReferences && internal_medium.isNull())
	{
		SceneNodeRoot* root = owner.getRoot();
		if(!root)
			throw VeltraException("Could not find root node in SpecularMaterial::doVisit().");
		bindMedium(internal_medium, internal_medium_uid, root, "specular");
	}
	if(context.kind == Ctx::Kind_UIDOffset)
		context.offsetUID(internal_medium_uid);
	visitParam(absorption_layer_transmittance, context);
}

bool SpecularMaterial::dependsOnNode(const SceneNode* node) const
{
	return internal_medium.nonNull() && internal_medium.getPointer() == node;
}

Vector<SceneNodeUID> SpecularMaterial::getDependencyUIDs(bool direct_only) const
{
	Vector<SceneNodeUID> out;
	// optional is false because the medium is required: an unbound one is listed by its stored
	// UID, for example 5, so the dependency shows before binding.
	medDepUIDs(out, direct_only, internal_medium, internal_medium_uid, false);
	return out;
}

Vector<SceneNodeRef> SpecularMaterial::getDependencies() const
{
	return singleRefDependencies(internal_medium);
}

void SpecularMaterial::countTextureUses(TextureUseMap& uses) const
{
	countParam(absorption_layer_transmittance, uses);
	countBaseTextureUses(uses);
}

void SpecularMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeRef(stream, depth + 1, context, "internal_medium_uid", "internal_medium_name", internal_medium, internal_medium_uid, false);
	XMLWriteUtils::writeBool(stream, depth + 1, "transparent", transparent);
	XMLWriteUtils::writeBool(stream, depth + 1, "arch_glass", arch_glass);
	XMLWriteUtils::writeBool(stream, depth + 1, "single_face", single_face);
	XMLWriteUtils::writeParam(stream, depth, context, "absorption_layer_transmittance", absorption_layer_transmittance);
	writeBaseParams(stream, depth, context);
	writeLayer(stream, depth);

	// Pairs element names with borrowed pointers so that one loop writes the optional tables; the
	// members keep the tables alive meanwhile. The order here is the order in the file, and a null
	// table leaves no element.
	const struct { const char* name; const TabulatedSpectralData* table; } tables[] = {
		{ "tabulated_external_reflection_coefficient", tabulated_external_reflection_coefficient.getPointer() },
		{ "tabulated_internal_reflection_coefficient", tabulated_internal_reflection_coefficient.getPointer() },
		{ "tabulated_transmission_coefficient", tabulated_transmission_coefficient.getPointer() }
	};
	for(const auto& t : tables)
		if(t.table)
		{
			XMLElementScope scope(stream, depth + 1, t.name);
			t.table->writeXML(stream, depth + 2);
		}

	if(!private_data.empty())
		XMLWriteUtils::writeCDATAString(stream, depth + 1, "private_data", private_data);
}


// ---------------------------------------------------------------- glossy transparent

GlossyTransparent::GlossyTransparent()
	: exponent(new ConstantWavelengthIndependentParam(5000.0)), internal_medium_uid(-1)
{}

void GlossyTransparent::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	// As for the specular kind, the medium is required, and an unset UID makes the bind pass
	// throw.
	if(context.kind == Ctx::Kind_BindReferences && internal_medium.isNull())
		bindMedium(internal_medium, internal_medium_uid, rootForBinding(owner), "glossy_transparent");
	if(context.kind == Ctx::Kind_UIDOffset)
		context.offsetUID(internal_medium_uid);
	visitParam(exponent, context);
	visitParam(roughness, context);
	visitParam(absorption_layer_transmittance, context);
}

bool GlossyTransparent::dependsOnNode(const SceneNode* node) const
{
	return internal_medium.nonNull() && internal_medium.getPointer() == node;
}

Vector<SceneNodeUID> GlossyTransparent::getDependencyUIDs(bool direct_only) const
{
	Vector<SceneNodeUID> out;
	medDepUIDs(out, direct_only, internal_medium, internal_medium_uid, false);
	return out;
}

Vector<SceneNodeRef> GlossyTransparent::getDependencies() const
{
	return singleRefDependencies(internal_medium);
}

void GlossyTransparent::countTextureUses(TextureUseMap& uses) const
{
	countParam(exponent, uses);
	countParam(roughness, uses);
	countParam(absorption_layer_transmittance, uses);
	countBaseTextureUses(uses);
}

void GlossyTransparent::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeRef(stream, depth + 1, context, "internal_medium_uid", "internal_medium_name", internal_medium, internal_medium_uid, false);
	XMLWriteUtils::writeParam(stream, depth, context, "exponent", exponent);
	XMLWriteUtils::writeParam(stream, depth, context, "roughness", roughness);
	XMLWriteUtils::writeParam(stream, depth, context, "absorption_layer_transmittance", absorption_layer_transmittance);
	writeBaseParams(stream, depth, context);
	writeLayer(stream, depth);
}


// ---------------------------------------------------------------- exit portal

ExitPortalMaterial::ExitPortalMaterial() {}


// ---------------------------------------------------------------- sum

SumMaterial::SumMaterial() {}

// Takes the highest layer among the summed materials and leaves out the sum's own layer, which
// writeContentXML does not save either. An empty sum gives 0.
uint32_t SumMaterial::getMaxLayerIndex() const
{
	uint32_t m = 0;
	for(const SceneNodeRef& node : mats)
		m = std::max(m, nodeLayer(node));
	return m;
}

void SumMaterial::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	if(context.kind == Ctx::Kind_BindReferences)
	{
		// mats sets the number of entries and mat_uids is indexed in step with it: a null mats[2]
		// needs mat_uids[2]. UIDs beyond the end of mats bind nothing, so mats has to be sized,
		// with null references, before this pass.
		for(size_t i = 0; i < mats.size(); ++i)
			if(mats[i].isNull())
			{
				// Bound entries need no UID, so mat_uids may be shorter than mats when the
				// materials were set in code.
				if(i >= mat_uids.size())
					throw VeltraException("Material was NULL and no mat_uid with same index.");
				bindMaterial(mats[i], mat_uids[i], rootForBinding(owner));
			}
	}
	if(context.kind == Ctx::Kind_UIDOffset)
	{
		for(size_t i = 0; i < mat_uids.size(); ++i)
			context.offsetUID(mat_uids[i]);
	}
	else
	{
		for(const SceneNodeRef& node : mats)
			visitNode(node, context);
	}
}

bool SumMaterial::dependsOnNode(const SceneNode* node) const
{
	for(const SceneNodeRef& m : mats)
		if(refersTo(m, node))
			return true;
	return false;
}

Vector<SceneNodeUID> SumMaterial::getDependencyUIDs(bool direct_only) const
{
	Vector<SceneNodeUID> out;
	if(!direct_only)
		for(const SceneNodeRef& m : mats)
			appendNodeDependencyUIDs(out, m);
	for(const SceneNodeRef& m : mats)
		if(m.nonNull())
			out.push_back(m->getUID());
	return out;
}

Vector<SceneNodeRef> SumMaterial::getDependencies() const
{
	Vector<SceneNodeRef> out;
	// Two loops, so the dependencies of the summed materials come before the first of the
	// materials themselves. A material listed twice in mats is returned twice.
	for(const SceneNodeRef& m : mats)
		appendNodeDependencies(out, m);
	for(const SceneNodeRef& m : mats)
		appendNode(out, m);
	return out;
}

void SumMaterial::countTextureUses(TextureUseMap& uses) const
{
	for(const DisplacementParamRef& w : weights)
		countDisplacementParam(w, uses, false);
}

bool SumMaterial::hasDisplacement() const
{
	// Stops at the first material with displacement; a zero weight does not exclude one.
	for(const SceneNodeRef& m : mats)
		if(nodeHasDisplacement(m))
			return true;
	return false;
}

void SumMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	// Checked before any content is written, because the loop below reads weights by the index of
	// mats.
	if(mats.size() != weights.size())
		throw VeltraException("num materials != num weights.");
	for(size_t i = 0; i < mats.size(); ++i)
	{
		if(weights[i].isNull())
			throw VeltraException("Weight was null.");
		XMLElementScope mat_scope(stream, depth + 1, "mat");
		// An unbound material goes out by its stored UID even when the context asks for names, as
		// there is no node to take a name from. writeRef writes nothing in that case.
		if(mats[i].isNull())
		{
			if(i >= mat_uids.size())
				throw VeltraException("Material was NULL and no mat_uid with same index.");
			XMLWriteUtils::writeUID(stream, depth + 2, "mat_uid", toUID(mat_uids[i]));
		}
		else if(context.write_uids)
			XMLWriteUtils::writeUID(stream, depth + 2, "mat_uid", mats[i]->getUID());
		else
			XMLWriteUtils::writeCDATAString(stream, depth + 2, "mat_name", mats[i]->getName());

		// Opened while mat_scope is still alive, so the weight element lies inside mat although
		// both get depth + 1. Locals are destroyed in reverse order, which ends weight before mat,
		// so keep this declaration second.
		XMLElementScope weight_scope(stream, depth + 1, "weight");
		weights[i]->writeXML(stream, depth + 2, context);
	}
}


// ---------------------------------------------------------------- sun and sky

SunSkyMaterial::SunSkyMaterial()
	: turbidity(2.0), extra_atmospheric(false), enable_sky(true), sun_layer(0), sky_layer(0), model("original")
{
	sundir[0] = 0;
	sundir[1] = 0;
	sundir[2] = 1;
}

// Sun and sky have layers of their own, so the inherited layer is neither used here nor written by
// writeContentXML. Sun layer 2 and sky layer 5 give 5.
uint32_t SunSkyMaterial::getMaxLayerIndex() const
{
	return std::max((uint32_t)sun_layer, (uint32_t)sky_layer);
}

void SunSkyMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	// The values below are written even at their defaults, so a saved sky does not depend on them.
	XMLWriteUtils::writeVec3(stream, depth + 1, "sundir", sundir);
	XMLWriteUtils::writeDouble(stream, depth + 1, "turbidity", turbidity);
	XMLWriteUtils::writeBool(stream, depth + 1, "extra_atmospheric", extra_atmospheric);
	XMLWriteUtils::writeBool(stream, depth + 1, "enable_sky", enable_sky);
	XMLWriteUtils::writeInt(stream, depth + 1, "sun_layer", sun_layer);
	XMLWriteUtils::writeInt(stream, depth + 1, "sky_layer", sky_layer);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "model", model);
}


// ---------------------------------------------------------------- coating

CoatingMaterial::CoatingMaterial()
	: roughness(new ConstantWavelengthIndependentParam((double)0.3f)), ior(1.5), interference(false), substrate_material_uid(-1)
{}

void CoatingMaterial::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	// Bound before the visit at the end, so the substrate's own references are bound in the same
	// pass. The media of other kinds are not entered like this.
	if(context.kind == Ctx::Kind_BindReferences && substrate_material.isNull())
		bindMaterial(substrate_material, substrate_material_uid, rootForBinding(owner));
	if(context.kind == Ctx::Kind_UIDOffset)
		context.offsetUID(substrate_material_uid);

	visitParam(absorption, context);
	visitParam(thickness, context);
	visitParam(roughness, context);
	visitParam(fresnel_scale, context);
	if(context.kind != Ctx::Kind_UIDOffset)
		visitNode(substrate_material, context);
}

bool CoatingMaterial::dependsOnNode(const SceneNode* node) const
{
	return refersTo(substrate_material, node);
}

Vector<SceneNodeUID> CoatingMaterial::getDependencyUIDs(bool direct_only) const
{
	Vector<SceneNodeUID> out;
	medDepUIDs(out, direct_only, substrate_material, substrate_material_uid, false);
	return out;
}

Vector<SceneNodeRef> CoatingMaterial::getDependencies() const
{
	return singleRefDependencies(substrate_material);
}

void CoatingMaterial::countTextureUses(TextureUseMap& uses) const
{
	countParam(absorption, uses);
	countParam(thickness, uses);
	countParam(roughness, uses);
	countParam(fresnel_scale, uses);
	countBaseTextureUses(uses);
}

void CoatingMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	XMLWriteUtils::writeParam(stream, depth, context, "absorption", absorption);
	XMLWriteUtils::writeParam(stream, depth, context, "thickness", thickness);
	// An untouched roughness is the float 0.3 widened to double, about 0.3000000119, so it does
	// not compare equal to the double 0.3.
	XMLWriteUtils::writeParam(stream, depth, context, "roughness", roughness);
	writeBaseParams(stream, depth, context);
	writeLayer(stream, depth);
	XMLWriteUtils::writeParam(stream, depth, context, "fresnel_scale", fresnel_scale);
	XMLWriteUtils::writeDouble(stream, depth + 1, "ior", ior);
	XMLWriteUtils::writeBool(stream, depth + 1, "interference", interference);
	writeRef(stream, depth + 1, context, "substrate_material_uid", "substrate_material_name", substrate_material, substrate_material_uid, false);
}


// ---------------------------------------------------------------- double-sided thin

DoubleSidedThinMaterial::DoubleSidedThinMaterial()
	: front_material_uid(-1), back_material_uid(-1), ior(1.5)
{}

void DoubleSidedThinMaterial::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	if(context.kind == Ctx::Kind_BindReferences && (front_material.isNull() || back_material.isNull()))
	{
		SceneNodeRoot* root = rootForBinding(owner);
		bindMaterial(front_material, front_material_uid, root);
		bindMaterial(back_material, back_material_uid, root);
	}
	// The offset pass touches the stored UIDs alone; the other passes enter both materials,
	// including those bound just above. One material may be on both sides and is then entered
	// twice.
	if(context.kind == Ctx::Kind_UIDOffset)
	{
		context.offsetUID(front_material_uid);
		context.offsetUID(back_material_uid);
	}
	else
	{
		visitNode(front_material, context);
		visitNode(back_material, context);
	}
	visitParam(r_f, context);
	visitParam(transmittance, context);
	visitParam(front_roughness, context);
	visitParam(back_roughness, context);
	visitParam(front_fresnel_scale, context);
	visitParam(back_fresnel_scale, context);
}

bool DoubleSidedThinMaterial::dependsOnNode(const SceneNode* node) const
{
	return refersTo(front_material, node) || refersTo(back_material, node);
}

Vector<SceneNodeUID> DoubleSidedThinMaterial::getDependencyUIDs(bool direct_only) const
{
	Vector<SceneNodeUID> out;
	if(!direct_only)
	{
		appendNodeDependencyUIDs(out, front_material);
		appendNodeDependencyUIDs(out, back_material);
	}
	// With direct_only the list is exactly these two entries, front before back. An unbound side
	// is given by its stored UID, so an unset one appears as 4294967295.
	out.push_back(refUID(front_material, front_material_uid));
	out.push_back(refUID(back_material, back_material_uid));
	return out;
}

Vector<SceneNodeRef> DoubleSidedThinMaterial::getDependencies() const
{
	Vector<SceneNodeRef> out;
	// Both sets of indirect dependencies come first, then front and back, whereas BlendMaterial
	// takes one side at a time.
	appendNodeDependencies(out, front_material);
	appendNodeDependencies(out, back_material);
	appendNode(out, front_material);
	appendNode(out, back_material);
	return out;
}

void DoubleSidedThinMaterial::countTextureUses(TextureUseMap& uses) const
{
	countParam(r_f, uses);
	countParam(transmittance, uses);
	countParam(front_roughness, uses);
	countParam(back_roughness, uses);
	countParam(front_fresnel_scale, uses);
	countParam(back_fresnel_scale, uses);
	countBaseTextureUses(uses);
}

void DoubleSidedThinMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeBaseParams(stream, depth, context);
	writeLayer(stream, depth);
	// An unbound side keeps its stored UID in the UID form, unlike in BlendMaterial, where it
	// leaves no element.
	writeRef(stream, depth + 1, context, "front_material_uid", "front_material_name", front_material, front_material_uid, false);
	writeRef(stream, depth + 1, context, "back_material_uid", "back_material_name", back_material, back_material_uid, false);
	XMLWriteUtils::writeParam(stream, depth, context, "r_f", r_f);
	XMLWriteUtils::writeParam(stream, depth, context, "transmittance", transmittance);
	XMLWriteUtils::writeParam(stream, depth, context, "front_roughness", front_roughness);
	XMLWriteUtils::writeParam(stream, depth, context, "back_roughness", back_roughness);
	XMLWriteUtils::writeParam(stream, depth, context, "front_fresnel_scale", front_fresnel_scale);
	XMLWriteUtils::writeParam(stream, depth, context, "back_fresnel_scale", back_fresnel_scale);
	XMLWriteUtils::writeDouble(stream, depth + 1, "ior", ior);
}


// ---------------------------------------------------------------- measured

MeasuredMaterial::MeasuredMaterial() {}

void MeasuredMaterial::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	// The data file is named by path and not by a texture parameter, so it is handled here:
	// collecting adds it to the dependency paths even when empty, and rewriting replaces it with
	// the result of the mapping. The other passes have nothing to do, as this kind refers to no
	// nodes.
	if(context.kind == Ctx::Kind_CollectPaths)
		context.dependency_paths.push_back(path);
	else if(context.kind == Ctx::Kind_RewritePaths)
		path = PathMapping::getNewPath(context.path_mapping, path);
}

// path is left out, so appendTexturePaths does not report it; a caller that wants the data file
// needs the CollectPaths visit.
void MeasuredMaterial::countTextureUses(TextureUseMap& uses) const
{
	countBaseTextureUses(uses);
}

void MeasuredMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeBaseParams(stream, depth, context);
	writeLayer(stream, depth);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "path", path);
}


// ---------------------------------------------------------------- fast SSS

FastSSSMaterial::FastSSSMaterial()
	: roughness(new ConstantWavelengthIndependentParam(0.5)), internal_medium_uid(-1)
{}

void FastSSSMaterial::doVisit(SceneNodeVisitContext& context, SceneNode& owner)
{
	// The medium is optional: with no node and -1 stored, the condition fails before
	// rootForBinding is called, so neither the missing medium nor a missing root throws. With 5
	// stored, both a root and a node with UID 5 are needed.
	if(context.kind == Ctx::Kind_BindReferences && internal_medium.isNull() && internal_medium_uid != -1)
		bindMedium(internal_medium, internal_medium_uid, rootForBinding(owner), "fast_sss");
	if(context.kind == Ctx::Kind_UIDOffset)
		context.offsetUID(internal_medium_uid);
	visitParam(albedo, context);
	visitParam(roughness, context);
	visitParam(fresnel_scale, context);
}

bool FastSSSMaterial::dependsOnNode(const SceneNode* node) const
{
	return internal_medium.nonNull() && internal_medium.getPointer() == node;
}

Vector<SceneNodeUID> FastSSSMaterial::getDependencyUIDs(bool direct_only) const
{
	Vector<SceneNodeUID> out;
	// optional is true, in line with doVisit, so an unset medium adds no entry.
	medDepUIDs(out, direct_only, internal_medium, internal_medium_uid, true);
	return out;
}

Vector<SceneNodeRef> FastSSSMaterial::getDependencies() const
{
	return singleRefDependencies(internal_medium);
}

void FastSSSMaterial::countTextureUses(TextureUseMap& uses) const
{
	countParam(albedo, uses);
	countParam(roughness, uses);
	countParam(fresnel_scale, uses);
	countBaseTextureUses(uses);
}

void FastSSSMaterial::writeContentXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	XMLWriteUtils::writeParam(stream, depth, context, "albedo", albedo);
	XMLWriteUtils::writeParam(stream, depth, context, "roughness", roughness);
	XMLWriteUtils::writeParam(stream, depth, context, "fresnel_scale", fresnel_scale);
	writeBaseParams(stream, depth, context);
	writeLayer(stream, depth);
	// Written just when bound: a stored UID that was not resolved leaves no element.
	writeRef(stream, depth + 1, context, "internal_medium_uid", "internal_medium_name", internal_medium, internal_medium_uid, true);
}

} // namespace Veltra
