// The script interface: its descriptor as the host's function publishing holds it, the scripted
// mesh export through the host's dispatch (the file it writes renders through the console
// program as the node does), its false answers and errors, and the call through the runner.

#include "exporters/max/source/plugin/VeltraMax_Interface.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/objects/VM_Mesh.h"
#include "exporters/max/source/testsupport/ConsoleRender.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"
#include "sdk_client/testsupport/RunCommand.h"

#include "exporters/max/fakehost/Camera.h"
#include "exporters/max/fakehost/MAXException.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include "sdk/Mesh.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

// The script's call: (status, answer).
std::pair<FPStatus, bool> scriptExport(INode* node, const std::string& path)
{
	// The parameters go in by position, in the order the descriptor declares them: the node, then
	// the file name.
	FPParams p;
	p.params.append(FPValue::node(node));
	p.params.append(FPValue::string(path));
	FPValue result;
	const FPStatus status = callScriptFunction("VeltraMax", "export_mesh", p, result);
	// Checked for every call that returns, also one that answers false; a call that throws never
	// gets here.
	EXPECT_EQ(result.type, TYPE_BOOL);
	return { status, result.b };
}

// Gives each test a freshly loaded room with one red box added, whose size, place and material are
// known.
class ScriptInterfaceTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(preparePluginEnvironment(tmp));
		room = loadHostScene(VELTRA_MAX_FIXTURES "/room.json");
		// The master scale is global host state, so it is taken over from the loaded scene before
		// any node is converted.
		state().masterScale = room->masterScale;
		box = room->root.CreateChild("Box");
		box->SetObjectRef(makeBox());
		box->SetMtl(room->material("Red"));
		Matrix3 tm = translationMatrix(0.3f, 3.f, -0.6f);
		// Replaces the three axis rows and leaves the translation: row 0 becomes (0.5, 0, 0), row
		// 1 (0, 0.5, 0) and row 2 (0, 0, 0.5), a uniform scale by one half.
		for(int i = 0; i < 3; ++i)
		{
			Point3 axis(0.f, 0.f, 0.f);
			axis[i] = 0.5f;
			tm.SetRow(i, axis);
		}
		box->SetNodeTM(0, tm);
	}
	void TearDown() override { room.reset(); }

	TestUtils::TempDir tmp{ "veltramax_script_interface" };
	std::unique_ptr<HostScene> room;
	INode* box = nullptr;
};

} // namespace

TEST(ScriptInterfaceDescriptor, IsTheCoreGlobalVeltraMaxWithOneFunction)
{
	FPInterfaceDesc* d = GetCOREInterface(Interface_ID(0x06882B7F, 0x22076D56));
	ASSERT_EQ(d, &veltraMaxInterface);
	EXPECT_EQ(findCoreInterface("VeltraMax"), d);
	// The literals here and below pin the numeric values of the constants the descriptor is built
	// with: 4 for FP_CORE and for TYPE_BOOL, 17 for TYPE_INODE and 8 for TYPE_STRING. A changed
	// constant therefore fails this test.
	EXPECT_EQ(d->flags, 4u);
	EXPECT_EQ(d->description, 0);
	EXPECT_EQ(d->cd, nullptr);
	ASSERT_EQ(d->functions.size(), 1u);
	const FPFunctionDef& f = d->functions[0];
	EXPECT_EQ(f.id, 0);
	EXPECT_EQ(f.internalName, "export_mesh");
	EXPECT_EQ(f.resultType, 4);
	const std::vector<std::pair<std::string, int>> params = { { "node", 17 }, { "filename", 8 } };
	EXPECT_EQ(f.params, params);
}

// The file holds the node's conversion, and a mesh object reading it renders the room as the
// node does.
TEST_F(ScriptInterfaceTest, ExportedMeshEqualsTheNodesConversionAndRendersLikeIt)
{
	const std::string path = tmp.file("box.vlmesh");
	EXPECT_EQ(scriptExport(box, path), std::make_pair(FPS_OK, true));
	Veltra::Mesh written;
	Veltra::Mesh::readFromFile(path, written);
	// The expected mesh is converted directly from the node at the host's current time, with no
	// file in between.
	Scene scene;
	scene.setTime(GetCOREInterface()->GetTime());
	Veltra::MeshRef expected = scene.makeNodeMesh(box);
	ASSERT_FALSE(expected.isNull());
	// A box has six faces of two triangles each: 6 * 2 = 12.
	EXPECT_EQ(written.triangles.size(), 12u);
	EXPECT_TRUE(written.vert_positions == expected->vert_positions);
	EXPECT_TRUE(written.vert_normals == expected->vert_normals);
	EXPECT_TRUE(written.uv_pairs == expected->uv_pairs);

	constexpr int size = 48;
	const ConsolePicture with_node = renderHostScene(room->root, tmp, "node", size);
	// Index 17 must stay the registry index of the VM_Mesh class, as the static cast checks
	// nothing.
	VM_Mesh* mesh_object = static_cast<VM_Mesh*>(classDescriptor(17)->Create(FALSE));
	mesh_object->pblock->SetValue(mesh_file, 0, path.c_str());
	mesh_object->pblock->SetValue(mesh_normal_smoothing, 0, 0);
	INode* from_file = room->root.CreateChild("FromFile");
	from_file->SetObjectRef(mesh_object);
	from_file->SetMtl(box->GetMtl());
	from_file->SetNodeTM(0, box->GetNodeTM(0));
	// Hidden so that the second picture shows the mesh from the file in the box's place; with the
	// box still visible the comparison could pass even if the file's mesh drew nothing.
	box->Hide(TRUE);
	const ConsolePicture with_file = renderHostScene(room->root, tmp, "file", size);
	ASSERT_FALSE(with_node.empty());
	ASSERT_FALSE(with_file.empty());
	// Means over cells are compared, not single pixels, because rendering noise may differ between
	// the two pictures.
	expectCellsWithinNoise(with_node.cellMeans(6), with_file.cellMeans(6));
	// The box shows: red where the white back wall is behind it.
	EXPECT_GT(with_file.mean(26, 30, 28, 32, 0), with_file.mean(26, 30, 28, 32, 1) + 0.1);
}

TEST_F(ScriptInterfaceTest, NothingToExportAnswersFalseAndWritesNothing)
{
	INode* empty = room->root.CreateChild("Empty");
	INode* camera_node = room->root.CreateChild("CameraOnly");
	camera_node->SetObjectRef(new SimpleCamera());
	const std::string path = tmp.file("none.vlmesh");
	struct Case
	{
		const char* what;
		INode* node;
		std::string path;
	};
	// The existence check looks at the one shared path, so a file left by any case that uses it is
	// noticed. The case with the empty name has no path of its own to check.
	for(const Case& c : { Case{ "undefined node", nullptr, path }, Case{ "empty name", box, "" }, Case{ "no object", empty, path },
			Case{ "unconvertible object", camera_node, path } })
	{
		// The status is FPS_OK in each case: the function was found and called, and the answer
		// alone tells that nothing was exported.
		EXPECT_EQ(scriptExport(c.node, c.path), std::make_pair(FPS_OK, false)) << c.what;
		EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
	}
}

TEST_F(ScriptInterfaceTest, UnwritablePathRaisesTheScriptErrorWithTheSdkMessage)
{
	const std::string path = tmp.file("missing/dir/box.vlmesh");
	try
	{
		// The failure after this call is reached only when the export returns instead of throwing.
		scriptExport(box, path);
		ADD_FAILURE() << "no script error";
	}
	catch(const MAXException& e)
	{
		// Searching backwards from position 0 can match only at the start, so this tests for a
		// prefix; the same text further on in the message would give npos.
		EXPECT_EQ(e.message.str().rfind("Failed to open file '", 0), 0u) << e.message.str();
		EXPECT_NE(e.message.str().find(path), std::string::npos) << e.message.str();
	}
}

TEST_F(ScriptInterfaceTest, UnknownFunctionAndTooFewParameters)
{
	FPValue result;
	FPParams two;
	two.params.append(FPValue::node(box));
	two.params.append(FPValue::string(tmp.file("a.vlmesh")));
	EXPECT_EQ(veltraMaxInterface._dispatch_fn(1, 0, result, &two), FPS_NO_SUCH_FUNCTION);
	EXPECT_EQ(veltraMaxInterface._dispatch_fn(-1, 0, result, &two), FPS_NO_SUCH_FUNCTION);
	// Still the type from before the calls: an unknown id is turned away before the result is
	// touched.
	EXPECT_EQ(result.type, -1);
	EXPECT_FALSE(std::filesystem::exists(tmp.file("a.vlmesh")));
	EXPECT_EQ(callScriptFunction("VeltraMax", "export_meshes", two, result), FPS_NO_SUCH_FUNCTION);

	// With 0 parameters reading params[0] throws, with 1 parameter reading params[1] does. Both
	// happen before the export and before the result is stored, so its type is still -1 after the
	// loop.
	for(int count : { 0, 1 })
	{
		FPParams few;
		if(count == 1)
			few.params.append(FPValue::node(box));
		try
		{
			veltraMaxInterface._dispatch_fn(0, 0, result, &few);
			ADD_FAILURE() << count << " parameters";
		}
		catch(const OutOfRangeException& e)
		{
			EXPECT_STREQ(e.what(), "Argument index out of bounds, passed into a MaxSDK::Array::operator[]");
		}
	}
	EXPECT_EQ(result.type, -1);
}

// The built plug-in's interface, called by name through the runner.
TEST_F(ScriptInterfaceTest, RunnerCallsTheBuiltPluginsFunction)
{
	const std::string bin = VELTRA_BIN_DIR, path = tmp.file("left.vlmesh");
	// The single quotes keep a path with spaces in one piece for the shell, and 2>&1 brings the
	// error output into the captured text.
	const std::string command = "'" + bin + "/maxsim' --scene '" VELTRA_MAX_FIXTURES "/room.json' --export-mesh 'Left=" + path +
		"' '" + bin + "/plugins/VeltraMax.so' 2>&1";
	const CommandResult ok = runCommand(command);
	EXPECT_EQ(ok.status, 0) << ok.text;
	EXPECT_NE(ok.text.find("export_mesh: status 1, true"), std::string::npos) << ok.text;
	Veltra::Mesh written;
	Veltra::Mesh::readFromFile(path, written);
	EXPECT_EQ(written.triangles.size(), 2u);

	// No node has this name. The dispatch status printed is 1 as in the run above, so the two runs
	// differ in the answer and in the runner's exit status: true with 0, false with 1.
	const CommandResult none = runCommand("'" + bin + "/maxsim' --scene '" VELTRA_MAX_FIXTURES "/room.json' --export-mesh 'Nobody=" +
		tmp.file("n.vlmesh") + "' '" + bin + "/plugins/VeltraMax.so' 2>&1");
	EXPECT_EQ(none.status, 1) << none.text;
	EXPECT_NE(none.text.find("export_mesh: status 1, false"), std::string::npos) << none.text;
}
