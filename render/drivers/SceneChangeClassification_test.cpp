/*
 * Checks the rules that turn scene edits into render updates, and the XML document that carries
 * those edits. The two table tests run one row at a time through classifyOne and compare the
 * summary as the short text that describe makes of it. Light layers need a node attached to a
 * root, so they have a test of their own, which also compares the walk from the root with the walk
 * over the changed-node set. The last two tests build update documents and compare their text, and
 * the mesh file written beside them, with what is expected.
 */
#include "render/drivers/SceneChangeClassification.h"

#include "render/drivers/NonNetworkDriver.h"

#include "sdk/Material.h"
#include "sdk/SDKTestUtils.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeParametricSurface.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeSectionPlane.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/SceneNodeTonemapping.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace Veltra;

namespace
{

// The words come in a fixed order and each brings a trailing space, of which the last is cut:
// needsWorldUpdate and channelsChanged give "world channels". Expected texts in the tables must
// keep this order.
std::string describe(const SceneChangeSummary& s)
{
	std::string out;
	if(s.needsWorldUpdate) out += "world ";
	if(s.needsFullRebuild) out += "rebuild ";
	if(s.regionsChanged) out += "regions ";
	if(s.channelsChanged) out += "channels ";
	if(s.disableMerging) out += "unmerge ";
	return out.empty() ? "none" : out.substr(0, out.size() - 1);
}

// The node is not added to this root, so the light-layer rule for materials cannot apply here,
// whatever the flags.
SceneChangeSummary classifyOne(SceneNode& node, bool merging, const SceneNodeRenderSettings* snapshot = nullptr)
{
	SceneNodeRoot root;
	SceneChangeSummary summary;
	classifyNodeChange(node, root, 1, snapshot, merging, summary);
	return summary;
}

} // namespace


TEST(SceneChangeClassification, EachNodeTypeWithAndWithoutMerging)
{
	struct Case
	{
		const char* what;
		// A factory and not a node, so that the table creates nothing until a row is run and the
		// row gets a node of its own.
		std::function<SceneNodeRef()> make;
		uint32_t flags;
		bool merging;
		const char* expected;
	};
	const uint32_t removed = SceneNodeDirtyFlag_Removed;
	// Rows with flags 5 set bit 4 together with bit 1, and show that the rebuild is added to the
	// type's own result. Rows with flags 0 show that a clean node asks for nothing, even a model
	// in a merged world.
	const Case cases[] = {
		{ "material", [] { return SceneNodeRef(new SceneNodeMaterial()); }, 1, true, "world" },
		{ "camera", [] { return SceneNodeRef(new SceneNodeCamera()); }, 1, true, "world" },
		{ "mesh", [] { return SceneNodeRef(new SceneNodeMesh()); }, 1, true, "world" },
		{ "sphere", [] { return SceneNodeRef(new SceneNodeSphere()); }, 1, false, "world" },
		{ "medium", [] { return SceneNodeRef(new SceneNodeMedium()); }, 1, false, "world" },
		{ "background", [] { return SceneNodeRef(new SceneNodeBackgroundSettings()); }, 1, false, "world" },
		{ "parametric surface", [] { return SceneNodeRef(new SceneNodeParametricSurface()); }, 1, false, "world" },
		{ "model, merged", [] { return SceneNodeRef(new SceneNodeModel()); }, 32, true, "rebuild unmerge" },
		{ "model, not merged", [] { return SceneNodeRef(new SceneNodeModel()); }, 32, false, "world" },
		{ "model removed, merged", [] { return SceneNodeRef(new SceneNodeModel()); }, removed, true, "rebuild unmerge" },
		{ "scatter, merged", [] { return SceneNodeRef(new SceneNodeScatter()); }, 1, true, "rebuild" },
		{ "scatter, not merged", [] { return SceneNodeRef(new SceneNodeScatter()); }, 1, false, "rebuild" },
		{ "scatter removed, merged", [] { return SceneNodeRef(new SceneNodeScatter()); }, removed, true, "rebuild unmerge" },
		{ "scatter removed, not merged", [] { return SceneNodeRef(new SceneNodeScatter()); }, removed, false, "world" },
		{ "section plane", [] { return SceneNodeRef(new SceneNodeSectionPlane()); }, 1, false, "rebuild" },
		{ "tone mapping", [] { return SceneNodeRef(new SceneNodeTonemapping()); }, 1, true, "none" },
		{ "metadata", [] { return SceneNodeRef(new SceneNodeMetaData()); }, 1, true, "none" },
		{ "tone mapping, flag 4", [] { return SceneNodeRef(new SceneNodeTonemapping()); }, 4, false, "rebuild" },
		{ "camera, flag 4", [] { return SceneNodeRef(new SceneNodeCamera()); }, 5, false, "world rebuild" },
		{ "clean camera", [] { return SceneNodeRef(new SceneNodeCamera()); }, 0, true, "none" },
		{ "clean model", [] { return SceneNodeRef(new SceneNodeModel()); }, 0, true, "none" },
	};
	for(const Case& c : cases)
	{
		SceneNodeRef node = c.make();
		node->setDirtyFlags(c.flags);
		// One side is a std::string, so the texts are compared by content and not by pointer.
		EXPECT_EQ(c.expected, describe(classifyOne(*node, c.merging))) << c.what;
	}
}


TEST(SceneChangeClassification, RenderSettingsKeyGroupsAndRegions)
{
	struct Case
	{
		const char* what;
		std::function<void(SceneNodeRenderSettings&)> edit;
		const char* expected;
	};
	// Most edits start from the current value, by a flip or an addition, so that they differ from
	// the snapshot whatever the defaults are. For max_contribution doubling alone would leave a
	// zero unchanged, hence the added 1.
	const Case cases[] = {
		{ "halt_time", [](SceneNodeRenderSettings& s) { s.halt_time.set(60); }, "none" },
		{ "save_png and denoise", [](SceneNodeRenderSettings& s) { s.save_png.set(!s.save_png.value); s.denoise.set(!s.denoise.value); }, "none" },
		{ "only the set marker", [](SceneNodeRenderSettings& s) { s.bidirectional.is_set = !s.bidirectional.is_set; }, "none" },
		{ "normals_channel", [](SceneNodeRenderSettings& s) { s.normals_channel.set(!s.normals_channel.value); }, "world channels" },
		{ "optimise_for_denoising", [](SceneNodeRenderSettings& s) { s.optimise_for_denoising.set(!s.optimise_for_denoising.value); }, "world channels" },
		{ "bidirectional", [](SceneNodeRenderSettings& s) { s.bidirectional.set(!s.bidirectional.value); }, "world" },
		{ "max_depth", [](SceneNodeRenderSettings& s) { s.max_depth.set(s.max_depth.value + 1); }, "world" },
		{ "max_contribution", [](SceneNodeRenderSettings& s) { s.max_contribution.set(s.max_contribution.value * 2 + 1); }, "world" },
		{ "receiver_quad_j z", [](SceneNodeRenderSettings& s) { s.receiver_quad_j.value.z += 1; }, "world" },
		{ "width", [](SceneNodeRenderSettings& s) { s.width.set(s.width.value + 16); }, "world channels" },
		{ "shadow_pass", [](SceneNodeRenderSettings& s) { s.shadow_pass.set(!s.shadow_pass.value); }, "world channels" },
		{ "a region added", [](SceneNodeRenderSettings& s) { s.render_regions.push_back({ 1, 9, 2, 8 }); }, "regions" },
		{ "a region moved", [](SceneNodeRenderSettings& s) { s.render_regions[0].y2 += 1; }, "regions" },
		{ "channel and region", [](SceneNodeRenderSettings& s) { s.albedo_channel.set(!s.albedo_channel.value); s.render_regions.clear(); }, "world regions channels" },
	};
	for(const Case& c : cases)
	{
		Reference<SceneNodeRenderSettings> snapshot = SceneNodeRenderSettings::getDefaults();
		// Added before the clone, so both sides begin with one equal region. That makes
		// render_regions[0] valid for the row that moves a region, and gives the last row
		// something to clear.
		snapshot->render_regions.push_back({ 0, 10, 0, 10 });
		// The edit must go to a copy: changing the snapshot itself would leave nothing to compare.
		// edited_ref keeps the copy alive while edited refers to it.
		SceneNodeRef edited_ref = snapshot->clone();
		SceneNodeRenderSettings& edited = static_cast<SceneNodeRenderSettings&>(*edited_ref);
		c.edit(edited);
		// Without a dirty flag classifyNodeChange would skip the settings, and every row would
		// come out as "none".
		edited.setDirtyFlags(1);
		EXPECT_EQ(c.expected, describe(classifyOne(edited, true, snapshot.getPointer()))) << c.what;
	}
}


// A material's emission edit changes the channels only when the scene's highest light layer
// no longer matches the buffer's layers; a dirty node is found below a clean one.
TEST(SceneChangeClassification, MaterialLayersAgainstTheBufferAndDirtyChildren)
{
	SceneNodeRoot root;
	Reference<DiffuseMaterial> diffuse = new DiffuseMaterial();
	// Layer indices count from 0, so layer 2 makes the scene need three layers.
	diffuse->layer = 2;
	SceneNodeRef material = new SceneNodeMaterial(diffuse);
	root.addNode(material);
	// The root must be clean here, so that the walk from it proves that dirty children are found
	// below a clean parent.
	ASSERT_EQ(0u, root.getDirtyFlags());

	struct Case { uint32_t flags; size_t buffer_layers; const char* expected; };
	// The last row has the same mismatch as the first, three layers needed against one, but
	// without the emission flag; it must not touch the channels.
	const Case cases[] = {
		{ SceneNodeDirtyFlag_Emission, 1, "world channels" }, // layer 2 needs three layers
		{ SceneNodeDirtyFlag_Emission, 3, "world" },
		{ SceneNodeDirtyFlag_Emission, 4, "world channels" }, // the highest layer went away
		{ SceneNodeDirtyFlag_Changed, 1, "world" },
	};
	for(const Case& c : cases)
	{
		// The node is attached to the root, so setting its flags also enters it in the root's
		// changed-node set, which the second half of the loop reads.
		material->setDirtyFlags(c.flags);
		SceneChangeSummary from_root;
		classifyNodeChange(root, root, c.buffer_layers, nullptr, false, from_root);
		EXPECT_EQ(c.expected, describe(from_root)) << c.flags << " " << c.buffer_layers;

		SceneChangeSummary from_set;
		from_set.needsFullRebuild = true; // cleared first
		classifyChangedNodes(root, c.buffer_layers, nullptr, false, from_set);
		EXPECT_EQ(c.expected, describe(from_set)) << c.flags << " " << c.buffer_layers;
	}

	// With an empty set there is no node to start from, so the summary must come back as cleared.
	root.clearChangedNodes();
	SceneChangeSummary none;
	classifyChangedNodes(root, 1, nullptr, false, none);
	EXPECT_EQ("none", describe(none));
}


TEST(SceneChangeClassification, UpdateDocumentListsEachChangedNodeWithItsFlags)
{
	SceneNodeRoot root;
	// No changed nodes still give a complete, empty document.
	EXPECT_EQ("<update>\n</update>\n", buildUpdateDocument(root));

	SceneNodeRef camera = new SceneNodeCamera();
	SceneNodeRef sphere = new SceneNodeSphere();
	root.addNode(camera);
	root.addNode(sphere);
	// Starts from an empty set, so that the size check below counts just the edits that follow.
	root.clearChangedNodes();
	camera->setDirtyFlags(1);
	// The largest uint32_t: a signed conversion on the way to text would show up as -1.
	sphere->setDirtyFlags(4294967295u);
	camera->setDirtyFlags(33); // a second edit of the same node: listed once, with its latest flags

	XMLWriteContext context;
	context.absolute_paths = true;
	std::string expected = "<update>\n";
	// The expected text is put together in the set's own iteration order, so the test does not
	// depend on which of the two nodes comes first.
	for(auto it = root.changed_nodes.begin(); it != root.changed_nodes.end(); ++it)
	{
		const bool is_camera = it->first.getPointer() == camera.getPointer();
		expected += std::string("<dirty_flags>") + (is_camera ? "33" : "4294967295") + "</dirty_flags>\n<node_update>\n" +
			SDKTestUtils::xmlOf(*it->first, 0, context) + "\n</node_update>\n";
	}
	expected += "</update>\n";
	EXPECT_EQ(2u, root.changed_nodes.size());
	EXPECT_EQ(expected, buildUpdateDocument(root));
	// The expected text equals the document, so finding a UID in it shows that the document
	// carries UIDs too.
	EXPECT_NE(std::string::npos, expected.find("<uid>"));
}


// An edited mesh (a mesh node holding its data) goes into the given directory: the document names
// the file there, the file is written, and the files served for the node list that same path,
// so a render node can fetch what the document names.
TEST(SceneChangeClassification, UpdateDocumentWritesEditedMeshesWhereTheyAreServed)
{
	TestUtils::TempDir dir;
	const std::string mesh_dir = dir.file("edited_meshes");
	FileUtils::createDir(mesh_dir);

	SceneNodeRoot root;
	Reference<SceneNodeMesh> mesh_node = new SceneNodeMesh();
	// The node names a file elsewhere while holding its data in memory. The document must name the
	// exported copy, not this path.
	mesh_node->path = "/elsewhere/original.obj";
	mesh_node->mesh = new Mesh();
	mesh_node->mesh->vert_positions.push_back(Mesh::Vec3f{ 0, 0, 0 });
	mesh_node->mesh->vert_positions.push_back(Mesh::Vec3f{ 1, 0, 0 });
	mesh_node->mesh->vert_positions.push_back(Mesh::Vec3f{ 0, 1, 0 });
	const uint32_t t[3] = { 0, 1, 2 };
	mesh_node->mesh->addTriangle(t, t, 0);
	root.addNode(mesh_node);

	const std::string doc = buildUpdateDocument(root, mesh_dir);
	// The name is asked of the mesh and not spelled out, so the test holds for whatever naming
	// getExportFilename uses.
	const std::string expected_path = FileUtils::join(mesh_dir, SceneNodeMesh::getExportFilename(*mesh_node->mesh).str());
	EXPECT_NE(std::string::npos, doc.find("<path>" + expected_path + "</path>")) << doc;
	EXPECT_TRUE(FileUtils::fileExists(expected_path));

	std::set<std::string> served;
	collectSceneFiles("/master/scene.vls", *mesh_node, served, /*written_meshes=*/true, mesh_dir);
	// Comparing the whole set also shows that the original path is not served.
	EXPECT_EQ(std::set<std::string>{ expected_path }, served);
}
