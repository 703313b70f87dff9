/*
 * Tests the material kinds together with the scene nodes that carry them. Most tests build a small
 * tree under a SceneNodeRoot, set references either as UIDs or as node pointers, run a visit over
 * the tree and then compare XML, bound pointers or the exact error text. Binding turns UIDs into
 * node pointers, and the dependency, displacement, layer and emission queries follow those
 * pointers. Pointers can form cycles of counted references, so tests that build one cut it again
 * before they end.
 */
#include "sdk/Material.h"
#include "sdk/OStream.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/Texture.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "sdk/SDKTestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

using namespace Veltra;

namespace
{

// Writes at depth 1, which is why the expected strings start with one tab. Without write_uids the
// node's uid element is left out and references are written by name.
std::string xmlOf(SceneNode& node, bool write_uids = true, int target_version = 0)
{
	BufferOStream stream;
	XMLWriteContext context;
	context.write_uids = write_uids;
	context.target_version = target_version;
	node.writeXML(stream, 1, context);
	return stream.buffer.str();
}

std::string errorOf(const std::function<void()>& f) { return SDKTestUtils::errorOf<VeltraException>(f); }

// Starts at the root, so the visited nodes can look up others by UID. A kind of 0 binds
// references, as the tests below rely on; uid_offset matters to the Kind_UIDOffset visit.
void visitAll(SceneNodeRoot& root, int kind, int32_t uid_offset = 0)
{
	SceneNodeVisitContext context(kind);
	context.uid_offset = uid_offset;
	root.traverse(context);
}

// Returns the node so that a test can read its UID once it is in the tree; references by UID are
// filled in from that.
SceneNodeMaterialRef addMaterial(SceneNodeRoot& root, const MaterialRef& material, const char* name)
{
	SceneNodeMaterialRef node = new SceneNodeMaterial(material);
	node->setName(name);
	root.addNode(node);
	return node;
}

} // namespace


TEST(Material, DefaultKindsXML)
{
	struct Case { MaterialRef material; std::string body; };
	Reference<ExitPortalMaterial> portal = new ExitPortalMaterial();
	// These two belong to every kind's common settings and are written after the kind's own
	// element, not inside it.
	portal->backface_emit = true;
	portal->emission_sampling_factor = 0.5;
	Reference<DiffuseMaterial> diffuse = new DiffuseMaterial();
	// 1.0 is left out of the expected text, while the 0.5 of the portal above is written.
	diffuse->emission_sampling_factor = 1.0;
	// A non-zero layer goes inside the kind's element, as its last child here.
	diffuse->layer = 2;
	const Case cases[] = {
		{ portal, "\t\t<exit_portal>\n\t\t</exit_portal>\n\t\t<backface_emit>true</backface_emit>\n\t\t<emission_sampling_factor>0.5</emission_sampling_factor>\n" },
		{ diffuse, "\t\t<diffuse>\n\t\t\t<layer>2</layer>\n\t\t</diffuse>\n" },
		{ new CoatingMaterial(),
			"\t\t<coating>\n"
			"\t\t\t<roughness>\n\t\t\t\t<constant>0.30000001192092896</constant>\n\t\t\t</roughness>\n"
			"\t\t\t<ior>1.5</ior>\n\t\t\t<interference>false</interference>\n"
			"\t\t\t<substrate_material_uid>4294967295</substrate_material_uid>\n\t\t</coating>\n" },
		{ new SunSkyMaterial(),
			"\t\t<sunsky>\n\t\t\t<sundir>0 0 1</sundir>\n\t\t\t<turbidity>2</turbidity>\n\t\t\t<extra_atmospheric>false</extra_atmospheric>\n"
			"\t\t\t<enable_sky>true</enable_sky>\n\t\t\t<sun_layer>0</sun_layer>\n\t\t\t<sky_layer>0</sky_layer>\n\t\t\t<model>original</model>\n\t\t</sunsky>\n" },
		{ new MeasuredMaterial(), "\t\t<measured>\n\t\t\t<path></path>\n\t\t</measured>\n" },
	};
	for(const Case& c : cases)
	{
		// The node is in no tree, so its UID is still 4294967295, the value that -1 has as an
		// unsigned 32-bit number. The coating's unset substrate shows the same number. Its
		// roughness prints as 0.30000001192092896 because that is the float nearest to 0.3, shown
		// with double precision.
		SceneNodeMaterial node(c.material);
		node.setName("m");
		EXPECT_EQ("\t<material>\n\t\t<uid>4294967295</uid>\n\t\t<name>m</name>\n" + c.body + "\t</material>\n", xmlOf(node));
	}

	// A node made without a material gets a plain diffuse one and the name Material. A node built
	// around a material takes over that material's name instead, which may be empty.
	SceneNodeMaterial unnamed;
	EXPECT_EQ(String("Material"), unnamed.getName());
	EXPECT_EQ("\t<material>\n\t\t<name>Material</name>\n\t\t<diffuse>\n\t\t</diffuse>\n\t</material>\n", xmlOf(unnamed, false));
}

TEST(Material, PhongExponentInVersion3Form)
{
	// The rows agree with 2 / r^6 - 2, capped at 10000000: roughness 1 gives 0, and 0.5 gives 2 *
	// 64 - 2 = 126. For 0.05 the result would be near 128 million and is capped; 0 lands on the
	// cap too rather than on infinity.
	const struct { double roughness; const char* exponent; } cases[] = {
		{ 1.0, "0" }, { 0.5, "126" }, { 0.05, "10000000" }, { 0.0, "10000000" },
	};
	for(const auto& c : cases)
	{
		Reference<PhongMaterial> phong = new PhongMaterial();
		phong->roughness = new ConstantWavelengthIndependentParam(c.roughness);
		SceneNodeMaterial node(phong);
		const std::string v3 = xmlOf(node, true, 3);
		EXPECT_NE(std::string::npos, v3.find(std::string("<exponent>\n\t\t\t\t<constant>") + c.exponent + "</constant>")) << v3;
		// Version 3 output holds the exponent alone. The current form keeps roughness as an
		// element of its own and writes the stored exponent, 5000 here, whatever the roughness is.
		EXPECT_EQ(std::string::npos, v3.find("<roughness>"));
		const std::string current = xmlOf(node);
		EXPECT_NE(std::string::npos, current.find("<exponent>\n\t\t\t\t<constant>5000</constant>"));
		EXPECT_NE(std::string::npos, current.find("<roughness>"));
	}

	Reference<PhongMaterial> shaded = new PhongMaterial();
	shaded->name = "Shiny";
	// The conversion needs a number at write time, and shader code gives none, so the save fails
	// and the error names the material.
	shaded->roughness = new ShaderWavelengthIndependentParam(new ShaderInfo());
	SceneNodeMaterial node(shaded);
	EXPECT_EQ("Can't save phong material 'Shiny' for Veltra version 3, roughness param is not constant.", errorOf([&] { xmlOf(node, true, 3); }));
}

TEST(Material, SumWriteErrors)
{
	Reference<SumMaterial> sum = new SumMaterial();
	SceneNodeMaterial node(sum);
	// Resizing leaves two null material references. The steps below repair one fault at a time, so
	// each error in turn shows which check comes first: counts, then the weight, then the missing
	// material.
	sum->mats.resize(2);
	sum->weights.push_back(new ConstantDisplacementParam(1));
	EXPECT_EQ("num materials != num weights.", errorOf([&] { xmlOf(node); }));
	sum->weights.push_back(DisplacementParamRef());
	sum->mat_uids = Vector<int32_t>{ 3, 4 };
	EXPECT_EQ("Weight was null.", errorOf([&] { xmlOf(node); }));
	sum->weights[1] = new ConstantDisplacementParam(0.5);
	// Index 0 can still fall back on its UID, but index 1 now has neither a node nor a UID.
	sum->mat_uids.resize(1);
	EXPECT_EQ("Material was NULL and no mat_uid with same index.", errorOf([&] { xmlOf(node); }));
	sum->mat_uids.push_back(4);
	// With null nodes the UIDs are written in their place, so a sum can be saved before it has
	// been bound.
	EXPECT_EQ(
		"\t<material>\n\t\t<uid>4294967295</uid>\n\t\t<name></name>\n"
		"\t\t<sum>\n"
		"\t\t\t<mat>\n\t\t\t\t<mat_uid>3</mat_uid>\n\t\t\t<weight>\n\t\t\t\t<constant>\n\t\t\t\t\t1\n\t\t\t\t</constant>\n\t\t\t</weight>\n\t\t\t</mat>\n"
		"\t\t\t<mat>\n\t\t\t\t<mat_uid>4</mat_uid>\n\t\t\t<weight>\n\t\t\t\t<constant>\n\t\t\t\t\t0.5\n\t\t\t\t</constant>\n\t\t\t</weight>\n\t\t\t</mat>\n"
		"\t\t</sum>\n"
		"\t</material>\n", xmlOf(node));
}

TEST(Material, ReferencesByName)
{
	SceneNodeRoot root;
	SceneNodeMaterialRef b = addMaterial(root, new DiffuseMaterial(), "B side");
	Reference<BlendMaterial> blend = new BlendMaterial();
	// Only the second reference is set. The first is null and was given no UID, so it must leave
	// no element in either form.
	blend->b_mat = b;
	SceneNodeMaterial node(blend);
	const std::string by_name = xmlOf(node, false);
	EXPECT_NE(std::string::npos, by_name.find("\t\t\t<b_name>B side</b_name>\n"));
	EXPECT_EQ(std::string::npos, by_name.find("a_name"));
	const std::string by_uid = xmlOf(node, true);
	EXPECT_NE(std::string::npos, by_uid.find("\t\t\t<b_mat_uid>" + SceneNodeUID::toString(b->getUID()).str() + "</b_mat_uid>\n"));
	EXPECT_EQ(std::string::npos, by_uid.find("a_mat_uid"));
}

TEST(Material, Binding)
{
	SceneNodeRoot root;
	SceneNodeMediumRef water = new SceneNodeMedium();
	root.addNode(water);
	SceneNodeMaterialRef red = addMaterial(root, new DiffuseMaterial(), "Red");

	Reference<SpecularMaterial> glass = new SpecularMaterial();
	// Materials store references as signed integers while node UIDs are unsigned, hence the cast
	// here and below. An unset reference is -1.
	glass->internal_medium_uid = (int32_t)water->getUID().value();
	Reference<BlendMaterial> blend = new BlendMaterial();
	blend->a_mat_uid = (int32_t)red->getUID().value();
	SceneNodeMaterialRef glass_node = addMaterial(root, glass, "Glass");
	// The glass node has to be added before this line, since its UID is what the blend refers to.
	blend->b_mat_uid = (int32_t)glass_node->getUID().value();
	addMaterial(root, blend, "Mix");
	// Has no medium set, and the visit still succeeds because this kind's medium is optional.
	addMaterial(root, new DiffuseTransmitter(), "Optional medium");
	visitAll(root, SceneNodeVisitContext::Kind_BindReferences);
	EXPECT_EQ(water.getPointer(), glass->internal_medium.getPointer());
	EXPECT_EQ(red.getPointer(), blend->a_mat.getPointer());
	EXPECT_EQ(glass_node.getPointer(), blend->b_mat.getPointer());

	// A required reference that was never set fails; an optional one does not.
	SceneNodeRoot root2;
	SceneNodeMaterialRef coat = addMaterial(root2, new CoatingMaterial(), "Coat");
	// The unset substrate is looked up like any other UID, so the message shows -1 as 4294967295.
	EXPECT_EQ("While processing node 'Coat', UID " + SceneNodeUID::toString(coat->getUID()).str() +
		": Failed to find material node with UID 4294967295", errorOf([&] { visitAll(root2, 0); }));

	SceneNodeRoot root3;
	Reference<GlossyTransparent> glossy = new GlossyTransparent();
	// The UID exists but belongs to a material node. The lookup therefore succeeds and the type
	// check has to catch it, with a message different from the one for a missing node.
	glossy->internal_medium_uid = (int32_t)addMaterial(root3, new DiffuseMaterial(), "Not a medium")->getUID().value();
	SceneNodeMaterialRef glossy_node = addMaterial(root3, glossy, "Glossy");
	EXPECT_EQ("While processing node 'Glossy', UID " + SceneNodeUID::toString(glossy_node->getUID()).str() +
		": Node with UID " + SceneNodeUID::toString(SceneNodeUID(glossy->internal_medium_uid)).str() + " was not a medium node.",
		errorOf([&] { visitAll(root3, 0); }));

	// Without a root, specular names its own case.
	SceneNodeMaterial loose(new SpecularMaterial());
	// Calls visit on the node directly, without a traversal, so the context holds no root to
	// search. The prefix then shows the empty name and the unset UID.
	SceneNodeVisitContext context(0);
	EXPECT_EQ("While processing node '', UID 4294967295: Could not find root node in SpecularMaterial::doVisit().",
		errorOf([&] { loose.visit(context); }));
}

TEST(Material, ReferenceLoopIsDetected)
{
	SceneNodeRoot root;
	Reference<BlendMaterial> blend = new BlendMaterial();
	SceneNodeMaterialRef node = addMaterial(root, blend, "Loop");
	// Both references lead back to the blend's own node, so binding them and going on into the
	// bound node would recurse without end but for the depth limit.
	blend->a_mat_uid = blend->b_mat_uid = (int32_t)node->getUID().value();

	const std::string err = errorOf([&] { visitAll(root, 0); });
	const std::string prefix = "While processing node 'Loop', UID " + SceneNodeUID::toString(node->getUID()).str() + ": ";
	const std::string tail = "While traversing scene, exceeded maximum traversal depth, possible reference loop found. (at node UID " +
		SceneNodeUID::toString(node->getUID()).str() + ", name 'Loop')";
	std::string expected;
	// Each nested visit adds its own prefix while the exception passes through, so the limit of
	// 100 levels appears as 100 copies before the one message from the innermost level. Changing
	// the limit changes this expected text.
	for(int i = 0; i < 100; ++i)
		expected += prefix;
	EXPECT_EQ(expected + tail, err);

	// The blend now holds its own node; break the cycle so the scene can be freed.
	blend->a_mat = SceneNodeRef();
	blend->b_mat = SceneNodeRef();
}

TEST(Material, DependenciesAndOffsets)
{
	SceneNodeRoot root;
	SceneNodeMaterialRef c = addMaterial(root, new DiffuseMaterial(), "c");
	SceneNodeMaterialRef d = addMaterial(root, new DiffuseMaterial(), "d");
	SceneNodeMaterialRef b = addMaterial(root, new DiffuseMaterial(), "b");
	Reference<BlendMaterial> inner = new BlendMaterial();
	inner->a_mat = c;
	inner->b_mat = d;
	SceneNodeMaterialRef a = addMaterial(root, inner, "a");
	Reference<BlendMaterial> outer = new BlendMaterial();
	outer->a_mat = a;
	outer->b_mat = b;

	// A material's dependencies come before the material itself: c and d, then a which uses them,
	// then b. Code that handles the list in order meets nothing before its dependencies.
	const Vector<SceneNodeRef> deps = outer->getDependencies();
	ASSERT_EQ(4u, deps.size());
	EXPECT_EQ(c.getPointer(), deps[0].getPointer());
	EXPECT_EQ(d.getPointer(), deps[1].getPointer());
	EXPECT_EQ(a.getPointer(), deps[2].getPointer());
	EXPECT_EQ(b.getPointer(), deps[3].getPointer());
	// c is reached through a, so the question covers indirect references too. The reverse does not
	// hold: inner knows nothing of b.
	EXPECT_TRUE(outer->dependsOnNode(c.getPointer()));
	EXPECT_FALSE(inner->dependsOnNode(b.getPointer()));

	// Scatter UIDs first, then the material's own references.
	Reference<BlendMaterial> unbound = new BlendMaterial();
	// Only UIDs are set and no node is bound, so the query has to work from the stored numbers.
	unbound->a_mat_uid = 3;
	unbound->b_mat_uid = 4;
	SceneNodeMaterial holder(unbound);
	holder.scatter_uids = Vector<SceneNodeUID>{ SceneNodeUID(7), SceneNodeUID(9) };
	const Vector<SceneNodeUID> uids = holder.getDependencyUIDs();
	ASSERT_EQ(4u, uids.size());
	EXPECT_EQ(7u, uids[0].value());
	EXPECT_EQ(9u, uids[1].value());
	EXPECT_EQ(3u, uids[2].value());
	EXPECT_EQ(4u, uids[3].value());

	Reference<SumMaterial> sum = new SumMaterial();
	// The -1 stands for no reference and must stay -1. Shifted by 100 it would become 99 and could
	// point at an unrelated node.
	sum->mat_uids = Vector<int32_t>{ 7, -1 };
	Reference<DiffuseTransmitter> dt = new DiffuseTransmitter();
	dt->internal_medium_uid = 5;
	SceneNodeRoot offset_root;
	SceneNodeMaterialRef sum_node = addMaterial(offset_root, sum, "sum");
	addMaterial(offset_root, dt, "dt");
	const uint32_t uid_before = sum_node->getUID().value();
	// Shifts the nodes' own UIDs and the references stored in materials in the same pass, so they
	// still match each other: 7 becomes 107, 5 becomes 105.
	visitAll(offset_root, SceneNodeVisitContext::Kind_UIDOffset, 100);
	EXPECT_EQ(107, sum->mat_uids[0]);
	EXPECT_EQ(-1, sum->mat_uids[1]);
	EXPECT_EQ(105, dt->internal_medium_uid);
	EXPECT_EQ(uid_before + 100, sum_node->getUID().value());
}

TEST(Material, ScatterBinding)
{
	SceneNodeRoot root;
	Reference<SceneNodeScatter> scatter = new SceneNodeScatter();
	root.addNode(scatter);
	SceneNodeMaterialRef node = addMaterial(root, new DiffuseMaterial(), "Grass");
	node->scatter_uids.push_back(scatter->getUID());

	// Binding runs again after edits; the scatter node must not be listed twice.
	visitAll(root, 0);
	visitAll(root, 0);
	ASSERT_EQ(1u, node->scatter_nodes.size());
	// Binding works in both directions: the material node lists the scatter node, and the scatter
	// node receives the material's UID.
	EXPECT_EQ((int32_t)node->getUID().value(), scatter->material_uid);
	EXPECT_NE(std::string::npos, xmlOf(*node).find("\t\t<scatter_uids>\n\t\t\t<uid>" + SceneNodeUID::toString(scatter->getUID()).str() + "</uid>\n\t\t</scatter_uids>\n"));

	SceneNodeMaterialRef wrong = addMaterial(root, new DiffuseMaterial(), "Wrong");
	// Refers to a material node, so the lookup works and the type is wrong. This error comes
	// without the node prefix that the missing UID below gets.
	wrong->scatter_uids.push_back(node->getUID());
	EXPECT_EQ("Referenced node did not have type SceneNodeScatter", errorOf([&] { visitAll(root, 0); }));
	wrong->scatter_uids[0] = SceneNodeUID(999);
	EXPECT_EQ("While processing node 'Wrong', UID " + SceneNodeUID::toString(wrong->getUID()).str() +
		":  Failed to find scatter node for UID 999", errorOf([&] { visitAll(root, 0); }));
}

TEST(Material, NodeOperations)
{
	SceneNodeRoot root;
	SceneNodeMaterialRef node = addMaterial(root, new DiffuseMaterial(), "x");
	// The name is kept on the material as well, which is what error messages such as the Phong one
	// print.
	node->setName("Red");
	EXPECT_EQ(String("Red"), node->material->name);
	SceneNodeRef copy = node->clone();
	EXPECT_EQ(String("Red"), copy->getName());
	// A clone keeps the UID of its source, so adding both to one tree would give two nodes the
	// same UID. The material itself is copied, not shared.
	EXPECT_EQ(node->getUID(), copy->getUID());
	EXPECT_NE(node->material.getPointer(), static_cast<SceneNodeMaterial*>(copy.getPointer())->material.getPointer());

	// A table entry of the wrong type does not replace a reference.
	SceneNodeMaterialRef target = addMaterial(root, new DiffuseMaterial(), "target");
	Reference<BlendMaterial> blend = new BlendMaterial();
	blend->a_mat = target;
	SceneNodeMaterial holder(blend);
	SceneNodeUIDTable table;
	// Puts a medium under the UID of the material that the blend refers to. A material reference
	// must not end up pointing at a medium, so the update has to skip it.
	table.insert(target->getUID(), new SceneNodeMedium());
	holder.updateNodeReferences(table);
	EXPECT_EQ(target.getPointer(), blend->a_mat.getPointer());
	SceneNodeMaterialRef replacement = new SceneNodeMaterial();
	// Takes the place of the medium entry under the same UID; now the type fits and the reference
	// moves over.
	table.insert(target->getUID(), replacement);
	holder.updateNodeReferences(table);
	EXPECT_EQ(replacement.getPointer(), blend->a_mat.getPointer());

	SceneNodeMedium medium;
	// Position 0 means that the output begins with this text; what follows the opening of the
	// basic element is left unchecked.
	EXPECT_EQ(0u, xmlOf(medium, false).find("\t<medium>\n\t\t<name>Medium</name>\n\t\t<precedence>10</precedence>\n\t\t<basic>\n"));
}

TEST(Material, TextureUses)
{
	Reference<DiffuseMaterial> diffuse = new DiffuseMaterial();
	diffuse->albedo = new TextureWavelengthDependentParam(Texture("a.png"));
	// The same file serves as bump and displacement. That gives 2 scalar uses but only 1 bump use,
	// as the flag is set for the bump input alone.
	diffuse->bump = new TextureDisplacementParam(Texture("b.png"));
	diffuse->displacement = new TextureDisplacementParam(Texture("b.png"));
	TextureUseMap uses;
	diffuse->countTextureUses(uses);
	ASSERT_EQ(2u, uses.size());
	const TextureUseCounts& a = uses.find("a.png")->second;
	EXPECT_EQ(1, a.num_colour_uses);
	const TextureUseCounts& b = uses.find("b.png")->second;
	EXPECT_EQ(2, b.num_scalar_uses);
	EXPECT_EQ(0, b.num_colour_uses);
	EXPECT_EQ(1, b.num_bump_or_normal_map_uses);

	// A null material counts only its emission; a sum only its weights.
	Reference<NullMaterial> null_mat = new NullMaterial();
	// Set so that the test can show it is ignored: the map must hold e.png and nothing else.
	null_mat->bump = new TextureDisplacementParam(Texture("ignored.png"));
	null_mat->emission = new TextureWavelengthDependentParam(Texture("e.png"));
	TextureUseMap null_uses;
	null_mat->countTextureUses(null_uses);
	ASSERT_EQ(1u, null_uses.size());
	EXPECT_TRUE(null_uses.contains("e.png"));

	Reference<SumMaterial> sum = new SumMaterial();
	sum->weights.push_back(new TextureDisplacementParam(Texture("w.png")));
	sum->bump = new TextureDisplacementParam(Texture("ignored.png"));
	TextureUseMap sum_uses;
	sum->countTextureUses(sum_uses);
	ASSERT_EQ(1u, sum_uses.size());
	// Weights are displacement parameters too, but they are counted without the bump flag.
	EXPECT_EQ(0, sum_uses.find("w.png")->second.num_bump_or_normal_map_uses);
}

TEST(Material, AppendTexturePaths)
{
	// Own parameters, shader descriptions (a parameter's and the shared one), not sub-materials.
	Reference<DiffuseMaterial> sub = new DiffuseMaterial();
	sub->albedo = new TextureWavelengthDependentParam(Texture("sub_albedo.png"));

	Reference<BlendMaterial> blend = new BlendMaterial();
	// This sub-material carries a texture of its own, which must be absent from the blend's
	// result. A caller who wants it has to ask the sub-material, as the last check does.
	blend->a_mat = new SceneNodeMaterial(sub);
	blend->blend = new TextureDisplacementParam(Texture("blend.png"));
	blend->bump = new TextureDisplacementParam(Texture("bump.png"));
	blend->normal_map = new TextureVec3Param(Texture("normals.png"));
	ShaderInfoRef shader = new ShaderInfo();
	shader->textures.push_back(Texture("from_shader.png"));
	// Names the same file as the bump input; the set keeps it once.
	shader->textures.push_back(Texture("bump.png"));
	blend->emission = new ShaderWavelengthDependentParam(shader);
	blend->shared_shader_info = new ShaderInfo();
	blend->shared_shader_info->textures.push_back(Texture("shared.png"));
	blend->shared_shader_info->textures.push_back(Texture("")); // an in-memory image names no file

	// The entry present beforehand must survive, since the call adds to the set and does not clear
	// it. Several materials can be gathered into one set this way.
	std::set<std::string> paths = { "already_there.png" };
	blend->appendTexturePaths(paths);
	EXPECT_EQ(paths, (std::set<std::string>{ "already_there.png", "blend.png", "bump.png", "normals.png", "from_shader.png", "shared.png" }));

	std::set<std::string> sub_paths;
	sub->appendTexturePaths(sub_paths);
	EXPECT_EQ(sub_paths, (std::set<std::string>{ "sub_albedo.png" }));
}

// References set in code may form cycles; the queries that follow references answer for the
// finite graph instead of recursing without end.
TEST(Material, ReferenceCyclesAnswerForTheFiniteGraph)
{
	Reference<DiffuseMaterial> displaced = new DiffuseMaterial();
	displaced->layer = 4;
	displaced->displacement = new ConstantDisplacementParam(0.1);
	const SceneNodeMaterialRef displaced_node = new SceneNodeMaterial(displaced);
	const SceneNodeMaterialRef plain_node = new SceneNodeMaterial(new DiffuseMaterial());
	const SceneNodeMaterialRef unrelated = new SceneNodeMaterial(new DiffuseMaterial());
	// Compares as a set, leaving order and repeats out of the question, because in a cycle there
	// is no order that puts each dependency first.
	auto depSet = [](const Material& m) {
		std::set<const SceneNode*> out;
		for(const SceneNodeRef& d : m.getDependencies())
			out.insert(d.getPointer());
		return out;
	};

	// A blend whose a is its own node, with b with or without displacement.
	for(const SceneNodeMaterialRef& b : { displaced_node, plain_node })
	{
		Reference<BlendMaterial> self = new BlendMaterial();
		self->layer = 2;
		const SceneNodeMaterialRef self_node = new SceneNodeMaterial(self);
		self->a_mat = self_node;
		self->b_mat = b;
		// True in the round where b is the displaced node. That node also brings layer 4, which
		// beats the blend's own 2; with the plain node the blend's own layer wins.
		const bool with_displacement = b == displaced_node;
		EXPECT_EQ(depSet(*self), (std::set<const SceneNode*>{ self_node.getPointer(), b.getPointer() }));
		EXPECT_EQ(self->hasDisplacement(), with_displacement);
		EXPECT_EQ(self->getMaxLayerIndex(), with_displacement ? 4u : 2u);
		// The node counts as its own dependency because the reference leads back to it. The
		// unrelated node checks that the walk ends when nothing is found, not just on a match.
		EXPECT_TRUE(self->dependsOnNode(self_node.getPointer()));
		EXPECT_TRUE(self->dependsOnNode(b.getPointer()));
		EXPECT_FALSE(self->dependsOnNode(unrelated.getPointer()));
		EXPECT_FALSE(self->getDependencyUIDs(false).empty());
		self->a_mat = SceneNodeRef(); // frees the blend
	}

	// Two blends referring to each other: each sees the other's references.
	Reference<BlendMaterial> p = new BlendMaterial(), q = new BlendMaterial();
	q->layer = 7;
	const SceneNodeMaterialRef p_node = new SceneNodeMaterial(p), q_node = new SceneNodeMaterial(q);
	p->a_mat = q_node;
	p->b_mat = displaced_node;
	q->a_mat = p_node;
	q->b_mat = plain_node;
	// Each blend reaches all four nodes: p finds q directly, and through q its own node and the
	// plain one.
	const std::set<const SceneNode*> all{ p_node.getPointer(), q_node.getPointer(), displaced_node.getPointer(), plain_node.getPointer() };
	EXPECT_EQ(depSet(*p), all);
	EXPECT_EQ(depSet(*q), all);
	EXPECT_TRUE(p->hasDisplacement());
	EXPECT_TRUE(q->hasDisplacement());
	// The highest layer lies on q. From q, the walk sees its own 7 and the 4 of the displaced node
	// behind p.
	EXPECT_EQ(p->getMaxLayerIndex(), 7u);
	EXPECT_EQ(q->getMaxLayerIndex(), 7u);
	EXPECT_TRUE(q->dependsOnNode(displaced_node.getPointer()));
	EXPECT_TRUE(p->dependsOnNode(plain_node.getPointer()));
	EXPECT_FALSE(p->dependsOnNode(unrelated.getPointer()));
	// The cycle runs from p to q and back, so cutting this one link is enough to let both be
	// freed.
	p->a_mat = SceneNodeRef();

	// The other layered kinds walk the same way.
	Reference<SumMaterial> sum = new SumMaterial();
	const SceneNodeMaterialRef sum_node = new SceneNodeMaterial(sum);
	// The sum lists its own node first, so the walk has to get past the cycle before it finds the
	// displaced node.
	sum->mats = Vector<SceneNodeRef>{ sum_node, displaced_node };
	EXPECT_TRUE(sum->hasDisplacement());
	EXPECT_EQ(sum->getMaxLayerIndex(), 4u);
	EXPECT_EQ(depSet(*sum), (std::set<const SceneNode*>{ sum_node.getPointer(), displaced_node.getPointer() }));
	EXPECT_FALSE(sum->dependsOnNode(unrelated.getPointer()));
	sum->mats = Vector<SceneNodeRef>();

	Reference<CoatingMaterial> coating = new CoatingMaterial();
	const SceneNodeMaterialRef coating_node = new SceneNodeMaterial(coating);
	// The smallest cycle: one reference, leading back to the coating. Its own node is the single
	// dependency.
	coating->substrate_material = coating_node;
	EXPECT_EQ(depSet(*coating), (std::set<const SceneNode*>{ coating_node.getPointer() }));
	EXPECT_FALSE(coating->dependsOnNode(unrelated.getPointer()));
	coating->substrate_material = SceneNodeRef();
}


// The blend writes its own light layer after step_blend, as the other kinds do, and nothing for layer 0.
TEST(Material, BlendWritesItsLayer)
{
	Reference<BlendMaterial> blend = new BlendMaterial();
	blend->a_mat_uid = 4;
	blend->b_mat_uid = 5;
	SceneNodeMaterialRef node = new SceneNodeMaterial(blend);
	EXPECT_EQ(xmlOf(*node).find("<layer>"), std::string::npos);
	blend->layer = 3;
	const std::string xml = xmlOf(*node);
	// If step_blend were missing, step would be npos, the largest size_t, and the comparison below
	// would fail as well.
	const size_t step = xml.find("</step_blend>"), layer = xml.find("<layer>3</layer>");
	ASSERT_NE(layer, std::string::npos) << xml;
	EXPECT_LT(step, layer);
}

// A blend emits when it or either blended material does, also through nested blends; a blend
// that reaches itself answers for the finite graph.
TEST(Material, EmissionTest)
{
	Reference<DiffuseMaterial> lamp = new DiffuseMaterial();
	lamp->emission = new ConstantWavelengthDependentParam(new UniformSpectrum(2.0));
	const SceneNodeMaterialRef lamp_node = new SceneNodeMaterial(lamp);
	const SceneNodeMaterialRef plain_node = new SceneNodeMaterial(new DiffuseMaterial());
	EXPECT_TRUE(lamp->emits());
	// The emitted radiance alone, as scene files give a lamp.
	Reference<DiffuseMaterial> base_lamp = new DiffuseMaterial();
	// Sets only base_emission; emits has to look at both emission inputs, or a lamp described this
	// way would count as dark.
	base_lamp->base_emission = new ConstantWavelengthDependentParam(new UniformSpectrum(2.0));
	EXPECT_TRUE(base_lamp->emits());
	EXPECT_FALSE(plain_node->material->emits());
	EXPECT_FALSE(SpecularMaterial().emits());

	struct Case
	{
		// The first row leaves both references null, so the query has to cope with a blend that
		// has nothing bound. The last row emits through the blend's own emission with one side
		// missing.
		SceneNodeRef a, b;
		bool own_emission;
		bool emits;
	};
	const Case cases[] = {
		{ SceneNodeRef(), SceneNodeRef(), false, false },
		{ plain_node, plain_node, false, false },
		{ lamp_node, plain_node, false, true },
		{ plain_node, lamp_node, false, true },
		{ plain_node, SceneNodeRef(), true, true },
	};
	for(const Case& c : cases)
	{
		Reference<BlendMaterial> blend = new BlendMaterial();
		blend->a_mat = c.a;
		blend->b_mat = c.b;
		if(c.own_emission)
			blend->emission = new ConstantWavelengthDependentParam(new UniformSpectrum(1.0));
		EXPECT_EQ(c.emits, blend->emits());

		// One level further down.
		Reference<BlendMaterial> outer = new BlendMaterial();
		// The outer blend has no emission and only one side set, so its answer can come only from
		// the inner blend.
		outer->b_mat = new SceneNodeMaterial(blend);
		EXPECT_EQ(c.emits, outer->emits());
	}

	for(const SceneNodeMaterialRef& b : { lamp_node, plain_node })
	{
		Reference<BlendMaterial> self = new BlendMaterial();
		const SceneNodeMaterialRef self_node = new SceneNodeMaterial(self);
		self->a_mat = self_node;
		self->b_mat = b;
		// With the lamp the walk finds it beside the cycle. With the plain node it has to come to
		// an end and answer no, where following a_mat blindly would recurse forever.
		EXPECT_EQ(b == lamp_node, self->emits());
		self->a_mat = SceneNodeRef(); // break the cycle so both are freed
	}
}
