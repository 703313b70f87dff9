// Host scenes a user writes: the JSON fixtures with UVs, maps, the plug-in's materials, maps
// and lights, instances and position keys, read into the stand-in host with the plug-in's
// classes; the two example scenes rendered by the built plug-in through maxsim in production and
// interactive mode, and their exported scene files rendered by the console program to the same
// picture; an interactive render whose halt comes before its edits says so and ends.

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Lights.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "exporters/max/source/testsupport/Pictures.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "sdk_client/testsupport/RunCommand.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace MaxSDK;
using namespace VeltraMax;

namespace
{

const std::string maxsim = std::string(VELTRA_BIN_DIR) + "/maxsim";
const std::string plugin = std::string(VELTRA_BIN_DIR) + "/plugins/VeltraMax.so";
const std::string console = std::string(VELTRA_BIN_DIR) + "/veltra_console";
const std::string scenes = VELTRA_MAX_SCENES;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::vector<ClassDesc*> pluginClasses()
{
	std::vector<ClassDesc*> out;
	for(int i = 0; classDescriptor(i); ++i)
		out.push_back(classDescriptor(i));
	return out;
}

class HostScenesTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		ASSERT_FALSE(VM_Plugin_Instance::instance()->getContext().isNull());
	}

	// The fixture text written to a file of the temporary folder, read with the plug-in's classes.
	std::unique_ptr<HostScene> load(const std::string& text)
	{
		const std::string path = tmp.file("scene.json");
		std::ofstream(path) << text;
		return loadHostScene(path, pluginClasses());
	}

	// The example scene's text with each edit's first text replaced by its second (each found
	// once), written to the temporary folder under name; the file's path.
	std::string editedExample(const std::string& example, const std::string& name, const std::vector<std::pair<std::string, std::string>>& edits)
	{
		std::ifstream in(scenes + "/" + example);
		std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		for(const auto& [from, to] : edits)
		{
			const size_t at = text.find(from);
			if(at == std::string::npos)
				ADD_FAILURE() << example << " holds no " << from;
			else
				text.replace(at, from.size(), to);
		}
		const std::string path = tmp.file(name);
		std::ofstream(path) << text;
		return path;
	}

	TestUtils::TempDir tmp{ "veltramax_host_scenes" };
};

} // namespace

// The example scenes read with the plug-in's classes: UVs on channel 1, the plug-in's materials
// with their parameters and map, its area light, the host's standard material with a bitmap map
// (its file from the scene's folder), an instance sharing its object, and a node moving between
// its keys.
TEST_F(HostScenesTest, ExampleScenesHoldWhatTheyName)
{
	{
		std::unique_ptr<HostScene> scene = loadHostScene(scenes + "/plugin_room.json", pluginClasses());
		TriObject* floor = dynamic_cast<TriObject*>(scene->find("Floor")->GetObjectRef());
		ASSERT_NE(floor, nullptr);
		ASSERT_TRUE(floor->GetMesh().mapSupport(1));
		EXPECT_EQ(floor->GetMesh().getNumMapVerts(1), 4);
		EXPECT_FLOAT_EQ(floor->GetMesh().Map(1).tv[2].y, 3.f);
		Mtl* red = scene->material("RedWall");
		ASSERT_NE(red, nullptr);
		EXPECT_EQ(red->ClassID(), classDescriptor(3)->ClassID());
		IParamBlock2* pb = dynamic_cast<IParamBlock2*>(red->GetReference(0));
		ASSERT_NE(pb, nullptr);
		bool found = false;
		for(const ParamDef& d : pb->GetDesc()->params)
			if(d.int_name.ToUTF8() == "diff_albedo")
			{
				found = true;
				EXPECT_FLOAT_EQ(pb->GetColor(d.id).r, 0.8f);
				EXPECT_FLOAT_EQ(pb->GetColor(d.id).g, 0.05f);
			}
		EXPECT_TRUE(found);
		Texmap* checker = scene->map("Checker");
		ASSERT_NE(checker, nullptr);
		bool uses_map = false;
		IParamBlock2* floor_pb = dynamic_cast<IParamBlock2*>(scene->material("CheckerFloor")->GetReference(0));
		ASSERT_NE(floor_pb, nullptr);
		for(const ParamDef& d : floor_pb->GetDesc()->params)
			if(d.int_name.ToUTF8() == "diff_albedo_map")
				uses_map = floor_pb->GetTexmap(d.id) == checker;
		EXPECT_TRUE(uses_map);
		Object* panel = scene->find("Panel")->GetObjectRef();
		ASSERT_NE(panel, nullptr);
		EXPECT_EQ(panel->SuperClassID(), LIGHT_CLASS_ID);
		EXPECT_EQ(panel->ClassID(), classDescriptor(18)->ClassID());
	}
	{
		std::unique_ptr<HostScene> scene = loadHostScene(scenes + "/standard_room.json", pluginClasses());
		StdMat2* checker = dynamic_cast<StdMat2*>(scene->material("Checker"));
		ASSERT_NE(checker, nullptr);
		EXPECT_EQ(checker->GetMapState(ID_DI), MAP_STATE_ON);
		BitmapTex* bitmap = dynamic_cast<BitmapTex*>(checker->GetSubTexmap(checker->StdIDToChannel(ID_DI)));
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(bitmap->GetMapName(), std::filesystem::absolute(scenes + "/checker.png").lexically_normal().string());
		EXPECT_TRUE(std::filesystem::exists(bitmap->GetMapName()));
		EXPECT_EQ(scene->find("Box")->GetObjectRef(), scene->find("BoxInstance")->GetObjectRef());
		INode* mover = scene->find("Mover");
		EXPECT_EQ(mover->GetObjectRef(), scene->find("Box")->GetObjectRef());
		const int frame = GetTicksPerFrame();
		EXPECT_NEAR(mover->GetNodeTM(0).GetTrans().z, 0.5f, 1e-6);
		EXPECT_NEAR(mover->GetNodeTM(5 * frame).GetTrans().z, -0.25f, 1e-6);
		EXPECT_NEAR(mover->GetNodeTM(20 * frame).GetTrans().z, -1.0f, 1e-6);
		// Between its keys the transform holds at one time only: the exporter evaluates it again.
		Interval valid = FOREVER;
		mover->GetNodeTM(5 * frame, &valid);
		EXPECT_EQ(valid, Interval(5 * frame, 5 * frame));
		valid = FOREVER;
		scene->find("Box")->GetNodeTM(5 * frame, &valid);
		EXPECT_EQ(valid, FOREVER);
	}
}

// What the reader refuses says the element and what is wrong.
TEST_F(HostScenesTest, FixtureErrorsNameTheElement)
{
	struct Case
	{
		const char* text;
		const char* message;
	};
	const Case cases[] = {
		{ R"({ "materials": [ { "name": "M", "class": "No Such Material" } ] })", "material 0: no plug-in class \"No Such Material\" of this kind" },
		{ R"({ "materials": [ { "name": "M", "class": "Veltra Material", "params": { "shine": 1 } } ] })", "material \"M\": no parameter \"shine\"" },
		{ R"({ "materials": [ { "name": "M", "class": "Veltra Material", "params": { "diff_albedo_map": "Wood" } } ] })",
			"material \"M\": parameter \"diff_albedo_map\": no map \"Wood\" above" },
		{ R"({ "maps": [ { "name": "T" } ] })", "map \"T\": a map has either a \"bitmap\" file or a plug-in \"class\"" },
		{ R"({ "nodes": [ { "name": "A", "instanceOf": "B" } ] })", "node \"A\": \"instanceOf\" names no node with an object above it" },
		{ R"({ "nodes": [ { "name": "A", "keys": [ { "frame": 2, "position": [0, 0, 0] }, { "frame": 1, "position": [1, 0, 0] } ] } ] })",
			"node \"A\": keys must be in rising frames" },
		{ R"({ "nodes": [ { "name": "A", "mesh": { "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]], "uvs": [[0, 0]] } } ] })",
			"node \"A\": \"uvs\" must hold one [u, v] per vertex" },
		{ R"({ "nodes": [ { "name": "L", "object": { "class": "VM_Light", "kind": "light", "params": { "mesh_node": "Nowhere" } } } ] })",
			"node \"L\", parameter \"mesh_node\": no node, material or map \"Nowhere\"" },
		// A syntax error: the line and column, what was expected, the line shown with a caret.
		{ "{\n  \"nodes\": [\n    { \"name\" \"A\" }\n  ]\n}\n", "scene.json: line 3, column 14: Expected :\n    { \"name\" \"A\" }\n-------------^" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.text);
		try
		{
			load(c.text);
			ADD_FAILURE() << "no error";
		}
		catch(const std::runtime_error& e)
		{
			EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
			EXPECT_EQ(std::string(e.what()).find(tmp.file("scene.json") + ": "), 0u) << e.what();
		}
	}
	// A node named by a node parameter may come after the node that names it.
	std::unique_ptr<HostScene> scene = load(R"({ "nodes": [
		{ "name": "L", "object": { "class": "VM_Light", "kind": "light", "params": { "type": 4, "mesh_node": "Shape" } } },
		{ "name": "Shape", "mesh": { "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]] } } ] })");
	IParamBlock2* pb = dynamic_cast<IParamBlock2*>(scene->find("L")->GetObjectRef()->GetReference(0));
	ASSERT_NE(pb, nullptr);
	EXPECT_EQ(pb->GetReferenceTarget(36), scene->find("Shape"));
}

// Both example scenes through the built plug-in: the production render into the host's bitmap,
// and with export on the scene file that the console program renders; the two pictures agree
// cell by cell within their noise (the in-host render's linear colours in the PNG's encoding).
// The interactive render of each shows its picture.
TEST_F(HostScenesTest, ExampleScenesRenderInTheHostAndThroughTheConsole)
{
	for(const char* name : { "plugin_room", "standard_room" })
	{
		SCOPED_TRACE(name);
		const std::string scene = scenes + "/" + name + ".json";
		const std::string common = quoted(maxsim) + " --scene " + quoted(scene) + " --size 48x36 --set 4=1 --set 5=32 --set 6=0 ";
		const std::string pfm = tmp.file(std::string(name) + ".pfm");
		CommandResult run = runCommand(common + "--render " + quoted(pfm) + " " + quoted(plugin) + " 2>&1");
		ASSERT_EQ(run.status, 0) << run.text;
		EXPECT_NE(run.text.find("Render: camera \"Camera\", 48x36\n  frame 0: rendered\n"), std::string::npos) << run.text;
		const Picture in_host = readPFMAsSRGB(pfm);
		ASSERT_EQ(in_host.width, 48);

		const std::string vls = tmp.file(std::string(name) + ".vls");
		run = runCommand(common + "--set 163=1 --set 161=0 --set 160=" + quoted(vls) + " --render " + quoted(tmp.file("export.ppm")) + " " +
			quoted(plugin) + " 2>&1");
		ASSERT_EQ(run.status, 0) << run.text;
		ASSERT_TRUE(std::filesystem::exists(vls)) << run.text;
		const std::string png = tmp.file(std::string(name) + ".png");
		run = runCommand(quoted(console) + " " + quoted(vls) + " -o " + quoted(png) + " -t 2 2>&1");
		ASSERT_EQ(run.status, 0) << run.text;
		EXPECT_EQ(run.text.find("Missing asset"), std::string::npos) << run.text;
		const Picture through_console = readPNG(png);
		ASSERT_EQ(through_console.width, 48);
		ASSERT_EQ(through_console.height, 36);
		double brightest = 0;
		for(int cy = 0; cy < 3; ++cy)
			for(int cx = 0; cx < 4; ++cx)
			{
				double a[3], b[3];
				in_host.cell(cx, cy, 4, 3, a);
				through_console.cell(cx, cy, 4, 3, b);
				for(int c = 0; c < 3; ++c)
				{
					brightest = std::max(brightest, a[c]);
					EXPECT_NEAR(a[c], b[c], std::max(a[c], b[c]) / 6 + 5.0) << "cell " << cx << "," << cy << " channel " << c;
				}
			}
		EXPECT_GT(brightest, 60.0);

		run = runCommand(quoted(maxsim) + " --scene " + quoted(scene) + " --size 32x24 --interactive --render " + quoted(tmp.file("interactive.ppm")) +
			" " + quoted(plugin) + " 2>&1");
		ASSERT_EQ(run.status, 0) << run.text;
		EXPECT_NE(run.text.find("Interactive: camera \"Camera\", 32x24\n  started: rendering\n"), std::string::npos) << run.text;
	}
}

// The standard room's moving box is exported where its keys put it at each frame: the frame
// where it sits low shows more of it in the lower middle of the picture than the frame where it
// is up in the room.
TEST_F(HostScenesTest, MovingNodeFollowsItsKeysOverFrames)
{
	const std::string common = quoted(maxsim) + " --scene " + quoted(scenes + "/standard_room.json") + " --size 48x36 --set 4=1 --set 5=16 --set 6=0 ";
	const auto lowerMiddle = [&](int frame) {
		const std::string pfm = tmp.file("frame" + std::to_string(frame) + ".pfm");
		const CommandResult run = runCommand(common + "--frames " + std::to_string(frame) + "-" + std::to_string(frame) + " --render " + quoted(pfm) + " " +
			quoted(plugin) + " 2>&1");
		EXPECT_EQ(run.status, 0) << run.text;
		const Picture p = readPFMAsSRGB(pfm);
		std::vector<double> mean(3, 0.0);
		if(p.width)
			p.cell(1, 2, 3, 3, mean.data());
		return mean;
	};
	const std::vector<double> up = lowerMiddle(0);
	const std::vector<double> down = lowerMiddle(10);
	// The box is white and lit from above; the checker floor it covers is darker on average.
	EXPECT_GT(std::abs(down[1] - up[1]), 5.0) << up[1] << " " << down[1];
}

// The guide's interactive example (at a smaller size): with the halts off, the session renders
// until the runner has shown its edit, and the picture has the box where the edit moved it.
TEST_F(HostScenesTest, DocumentedInteractiveExampleShowsItsEdit)
{
	const std::string common = quoted(maxsim) + " --scene " + quoted(scenes + "/standard_room.json") + " --size 48x36 --set 4=0 --set 6=0 --interactive ";
	const CommandResult run = runCommand("timeout 120 " + common + "--edit move:Box=0,3,-1 --render " + quoted(tmp.file("edited.ppm")) + " " +
		quoted(plugin) + " 2>&1");
	EXPECT_EQ(run.status, 0) << run.text;
	EXPECT_NE(run.text.find("  edit move:Box=0,3,-1: shown\n"), std::string::npos) << run.text;
	EXPECT_NE(run.text.find("  saved " + tmp.file("edited.ppm") + "\n"), std::string::npos) << run.text;
}

// An interactive render whose halt comes at once: the runner says that the render ended at its
// halt, and that the edit after it was not shown and why, and ends at once with status 1 (no
// wait for pictures that cannot come).
TEST_F(HostScenesTest, InteractiveHaltReachedQuicklySaysWhyAndEnds)
{
	const CommandResult run = runCommand(quoted(maxsim) + " --scene " + quoted(scenes + "/standard_room.json") +
		" --size 32x24 --set 4=1 --set 5=2 --set 6=0 --interactive --edit colour:Red=0.1,0.1,0.8 --render " + quoted(tmp.file("i.ppm")) + " " +
		quoted(plugin) + " 2>&1");
	EXPECT_EQ(run.status, 1) << run.text;
	EXPECT_NE(run.text.find("  started: rendering, then the render ended: it reached its halt ("), std::string::npos) << run.text;
	EXPECT_NE(run.text.find("  edit colour:Red=0.1,0.1,0.8: not shown: the render had ended at its halt before it"), std::string::npos) << run.text;
	EXPECT_EQ(run.text.find("within 120 s"), std::string::npos) << run.text;
}

// A render buffer the SDK refuses for lack of memory fails the frame (production) or the start
// (interactive) with the plug-in's error dialog and the SDK's message; the host lives on and the
// runner ends with its failure status.
TEST_F(HostScenesTest, RefusedRenderBufferFailsTheFrameAndTheHostLives)
{
	for(const char* mode : { "", "--interactive " })
	{
		SCOPED_TRACE(mode);
		const CommandResult run = runCommand(quoted(maxsim) + " --scene " + quoted(scenes + "/standard_room.json") + " --size 200000x200000 " + mode +
			"--render " + quoted(tmp.file("huge.ppm")) + " " + quoted(plugin) + " 2>&1");
		EXPECT_EQ(run.status, 1) << run.text;
		EXPECT_NE(run.text.find(*mode ? "  started: not rendering: the render did not start (the log says why)\n" : "  frame 0: failed\n"),
			std::string::npos) << run.text;
		EXPECT_NE(run.text.find("  error, dialog, VeltraMax Scene Error: Error while allocating image buffer: "), std::string::npos) << run.text;
		EXPECT_NE(run.text.find("Threads after unload: 1\n"), std::string::npos) << run.text;
	}
}


// The scatter example: three copies of a hidden blue box that the scatter module (its stand-in,
// loaded into the host) places in front of the back wall. Each copy shows blue where it stands,
// between the red and the green wall, in the host and in the exported scene file rendered by the
// console program; without the module the scene cannot be read, and says so.
TEST_F(HostScenesTest, ScatterSceneRendersItsCopies)
{
	const std::string scene = scenes + "/scatter_room.json";
	const std::string module = std::string(VELTRA_BIN_DIR) + "/fakescatter/MultiScatter.so";
	const std::string ppm = tmp.file("scatter.ppm");
	CommandResult run = runCommand(quoted(maxsim) + " --module " + quoted(module) + " --scene " + quoted(scene) +
		" --size 48x36 --set 4=1 --set 5=16 --set 6=0 --render " + quoted(ppm) + " " + quoted(plugin) + " 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	EXPECT_NE(run.text.find("  frame 0: rendered\n"), std::string::npos) << run.text;
	std::ifstream in(ppm, std::ios::binary);
	std::string magic;
	int w = 0, h = 0, maxval = 0;
	in >> magic >> w >> h >> maxval;
	in.get();
	ASSERT_EQ(w, 48);
	ASSERT_EQ(h, 36);
	std::vector<unsigned char> px((size_t)w * h * 3);
	in.read(reinterpret_cast<char*>(px.data()), (std::streamsize)px.size());
	// The front faces of the copies (camera at the origin looking along +y, 90 degrees across).
	const auto mean = [&](int x0, int x1, int y0, int y1, double out[3]) {
		out[0] = out[1] = out[2] = 0;
		for(int y = y0; y < y1; ++y)
			for(int x = x0; x < x1; ++x)
				for(int c = 0; c < 3; ++c)
					out[c] += px[((size_t)y * w + x) * 3 + c] / (double)((x1 - x0) * (y1 - y0));
	};
	for(const auto& [x0, x1] : { std::pair<int, int>{ 13, 17 }, { 22, 26 }, { 30, 34 } })
	{
		double c[3];
		mean(x0, x1, 27, 30, c);
		EXPECT_GT(c[2], 2 * c[0]) << x0 << ": " << c[0] << " " << c[1] << " " << c[2];
		EXPECT_GT(c[2], 2 * c[1]) << x0 << ": " << c[0] << " " << c[1] << " " << c[2];
	}
	// Between the copies the floor and the back wall are white.
	double gap[3];
	mean(19, 21, 27, 30, gap);
	EXPECT_LT(gap[2], 1.5 * gap[0]) << gap[0] << " " << gap[1] << " " << gap[2];

	// Exported, the scene file holds the copies: the console program's picture shows them too.
	const std::string vls = tmp.file("scatter.vls");
	run = runCommand(quoted(maxsim) + " --module " + quoted(module) + " --scene " + quoted(scene) + " --size 48x36 --set 4=1 --set 5=16 --set 6=0 " +
		"--set 163=1 --set 161=0 --set 160=" + quoted(vls) + " --render " + quoted(tmp.file("export.ppm")) + " " + quoted(plugin) + " 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	const std::string png = tmp.file("scatter.png");
	run = runCommand(quoted(console) + " " + quoted(vls) + " -o " + quoted(png) + " -t 2 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	const Picture through_console = readPNG(png);
	ASSERT_EQ(through_console.width, 48);
	for(const auto& [x0, x1] : { std::pair<int, int>{ 13, 17 }, { 22, 26 }, { 30, 34 } })
	{
		double c[3] = { 0, 0, 0 };
		for(int y = 27; y < 30; ++y)
			for(int x = x0; x < x1; ++x)
				for(int k = 0; k < 3; ++k)
					c[k] += through_console.rgb[((size_t)y * 48 + x) * 3 + k];
		EXPECT_GT(c[2], 2 * c[0]) << x0 << ": " << c[0] << " " << c[1] << " " << c[2];
	}

	run = runCommand(quoted(maxsim) + " --scene " + quoted(scene) + " " + quoted(plugin) + " 2>&1");
	EXPECT_EQ(run.status, 2) << run.text;
	EXPECT_NE(run.text.find("node \"Scatter\": a scatter node needs the scatter module loaded first"), std::string::npos) << run.text;
}

// What the plug-in warns of shows in its log window, which the runner prints as the host shows
// it: a bitmap file that is missing or cannot be decoded (named with its map and material), a
// node whose transform is not finite, a light or a vertex far outside the scene, and a white
// balance that is no entry of its list. Those nodes are left out, the rest renders in the host,
// and the exported scene file holds no number that is not finite and renders in the console.
TEST_F(HostScenesTest, WarningsShowInTheLogWindowAndTheirObjectsAreLeftOut)
{
	std::ifstream in(scenes + "/standard_room.json");
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const auto replace = [&](const std::string& from, const std::string& to) {
		ASSERT_NE(text.find(from), std::string::npos) << from;
		text.replace(text.find(from), from.size(), to);
	};
	replace("\"bitmap\": \"checker.png\"", "\"bitmap\": \"gone.png\"");
	replace("\"maps\": [", "\"maps\": [ { \"name\": \"Garbled\", \"bitmap\": \"garbled.png\", \"channel\": 1 },");
	replace("{ \"name\": \"Blue\", \"diffuse\": [0.1, 0.1, 0.7] }", "{ \"name\": \"Blue\", \"diffuse\": [0.1, 0.1, 0.7], \"diffuseMap\": \"Garbled\" }");
	replace("\"position\": [-1, 3.5, -1.6]", "\"position\": [1e39, 3.5, -1.6]");
	replace("[[-2, -1, -2], [-2, 5, -2], [-2, 5, 2], [-2, -1, 2]]", "[[-2, -1, -2], [-2, 5, -2], [-2, 5, 2], [-2, -1, 2e20]]");
	replace("\"nodes\": [", "\"nodes\": [ { \"name\": \"FarLamp\", \"light\": { \"on\": true, \"colour\": [1, 1, 1], \"intensity\": 1, \"areaShadow\": 1e20 } },");
	replace("{ \"name\": \"BoxInstance\", \"material\": \"Blue\", \"position\": [1, 3.5, -1.6], \"instanceOf\": \"Box\" },",
		"{ \"name\": \"BoxInstance\", \"material\": \"Blue\", \"position\": [1, 3.5, -1.6], \"instanceOf\": \"Box\" }, "
		"{ \"name\": \"Spun\", \"material\": \"Blue\", \"position\": [0, 3, 0], \"rotation\": [[1e39, 0, 0], [0, 1, 0], [0, 0, 1]], \"instanceOf\": \"Box\" },");
	const std::string fixture = tmp.file("warned.json");
	std::ofstream(fixture) << text;
	std::ofstream(tmp.file("garbled.png")) << "not a picture";
	const std::string common = quoted(maxsim) + " --scene " + quoted(fixture) + " --size 16x12 --set 4=1 --set 5=2 --set 6=0 --set 38=4000 ";
	CommandResult run = runCommand(common + "--render " + quoted(tmp.file("warned.ppm")) + " " + quoted(plugin) + " 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	EXPECT_NE(run.text.find("  frame 0: rendered\n"), std::string::npos) << run.text;
	EXPECT_NE(run.text.find("\nWindow \"Veltra log window\": "), std::string::npos) << run.text;
	for(const std::string& line : {
			"  WARNING: Bitmap map 'CheckerBitmap' of material 'Checker': the file '" + tmp.file("gone.png") +
				"' cannot be found; its slot renders in the flat colour instead.\n",
			"  WARNING: Failed to load texture '" + tmp.file("garbled.png") + "', used by material 'Blue': ",
			std::string(" (map 'Garbled' of material 'Blue')\n"),
			std::string("  WARNING: Failed to export object Box: its transform is not finite (position (inf, 3.5, -1.6)); correct the node's transform.\n"),
			std::string("  WARNING: Failed to export object Spun: its rotation and scale are not finite (an axis holds infinity or NaN); "
				"correct the node's rotation and scale.\n"),
			std::string("  WARNING: Failed to export object Left: Vertex 3 lies at (-2, -1, 2e+20) m, outside the supported scene extent"),
			std::string("  WARNING: Failed to export object FarLamp: it reaches ("),
			std::string("  WARNING: White balance 4000 is not an entry of its list (0 to 11): D65 is used.\n") })
		EXPECT_NE(run.text.find(line), std::string::npos) << line << "\n" << run.text;

	const std::string vls = tmp.file("warned.vls");
	run = runCommand(common + "--set 163=1 --set 161=0 --set 160=" + quoted(vls) + " --render " + quoted(tmp.file("export.ppm")) + " " + quoted(plugin) + " 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	std::ifstream written(vls);
	const std::string scene_text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
	ASSERT_FALSE(scene_text.empty()) << run.text;
	EXPECT_EQ(scene_text.find("Inf"), std::string::npos);
	EXPECT_EQ(scene_text.find("NaN"), std::string::npos);
	EXPECT_NE(scene_text.find("BoxInstance"), std::string::npos);
	run = runCommand(quoted(console) + " " + quoted(vls) + " -o " + quoted(tmp.file("warned.png")) + " -t 2 2>&1");
	EXPECT_EQ(run.status, 0) << run.text;
}

// Renderer parameters a script or an old file set outside what renders: a samples limit of 0, -1
// or not a number is held to the parameter's range with a line (the frame renders and ends,
// where it never halted before), and a tone mapping the renderer refuses fails the frame with the
// renderer's reason.
TEST_F(HostScenesTest, ParametersOutOfRangeAreHeldOrRefusedWithTheirReason)
{
	struct Case
	{
		const char* name;
		std::string settings;
		bool rendered;
		std::string line;
	};
	const Case cases[] = {
		{ "samples limit 0", "--set 4=1 --set 5=0 --set 6=0", true, "  WARNING: Samples limit (parameter 5) is 0, outside its range 1 to 999999: 1 is used.\n" },
		{ "samples limit -1", "--set 4=1 --set 5=-1 --set 6=0", true, "  WARNING: Samples limit (parameter 5) is -1, outside its range 1 to 999999: 1 is used.\n" },
		{ "samples limit nan", "--set 4=1 --set 5=nan --set 6=0", true,
			"  WARNING: Samples limit (parameter 5) is nan, outside its range 1 to 999999: 200 is used.\n" },
		{ "Reinhard prescale 0", "--set 4=1 --set 5=1 --set 6=0 --set 64=1 --set 69=0", false,
			"VeltraMax Scene Error: Failed to update tonemapper: Tone mapping pre_scale is 0; it must be " },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const CommandResult run = runCommand("timeout 120 " + quoted(maxsim) + " --scene " + quoted(scenes + "/standard_room.json") + " --size 8x6 " +
			c.settings + " --render " + quoted(tmp.file("held.ppm")) + " " + quoted(plugin) + " 2>&1");
		EXPECT_NE(run.text.find(c.rendered ? "  frame 0: rendered\n" : "  frame 0: failed\n"), std::string::npos) << run.text;
		EXPECT_NE(run.text.find(c.line), std::string::npos) << c.line << "\n" << run.text;
	}
}

// A file the plug-in's own maps and materials name that cannot be used gives one line in the log
// window naming the map or material and the file, as the host's bitmap map does: a "Veltra
// Texture" map's missing picture (the slot renders flat), a "Veltra External" material's missing
// or unset material file and a measured material's missing data file (they render magenta). The
// frame renders.
TEST_F(HostScenesTest, MissingFilesOfThePluginsMapsAndMaterialsAreNamed)
{
	const std::string fixture = editedExample("plugin_room.json", "missing.json", {
		{ "\"source_file\": \"checker.png\"", "\"source_file\": \"gone.png\"" },
		{ "\"materials\": [", "\"materials\": [ { \"name\": \"Outside\", \"class\": \"Veltra External\", \"params\": { \"filename\": \"gone.vlm\" } }, "
			"{ \"name\": \"Unset\", \"class\": \"Veltra External\", \"params\": {} }, "
			"{ \"name\": \"Measured\", \"class\": \"Veltra Material\", \"params\": { \"definition\": 6, \"measured_filename\": \"gone.brdf\" } }," },
		{ "{ \"name\": \"Left\", \"material\": \"RedWall\"", "{ \"name\": \"Left\", \"material\": \"Outside\"" },
		{ "{ \"name\": \"Right\", \"material\": \"GreenWall\"", "{ \"name\": \"Right\", \"material\": \"Unset\"" },
		{ "{ \"name\": \"Ceiling\", \"material\": \"WhiteWall\"", "{ \"name\": \"Ceiling\", \"material\": \"Measured\"" } });
	const CommandResult run = runCommand(quoted(maxsim) + " --scene " + quoted(fixture) + " --size 16x12 --set 4=1 --set 5=2 --set 6=0 --render " +
		quoted(tmp.file("missing.ppm")) + " " + quoted(plugin) + " 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	EXPECT_NE(run.text.find("  frame 0: rendered\n"), std::string::npos) << run.text;
	const std::string magenta = "; it renders as the invalid material (magenta) instead.\n";
	for(const std::string& line : {
			"  WARNING: Veltra Texture map 'Checker' of material 'CheckerFloor': the file '" + tmp.file("gone.png") +
				"' cannot be found; its slot renders in the flat colour instead.\n",
			"  WARNING: Veltra External material 'Outside': the file '" + tmp.file("gone.vlm") + "' cannot be found" + magenta,
			"  WARNING: Veltra External material 'Unset': no material file is set" + magenta,
			"  WARNING: Measured material 'Measured': the measured data file '" + tmp.file("gone.brdf") + "' cannot be found" + magenta })
		EXPECT_NE(run.text.find(line), std::string::npos) << line << "\n" << run.text;
}

// A render setting the console refuses in a scene file fails the host's frame in the same words,
// and no picture is delivered: a super-sampling factor (parameter 0) out of 1 to 64 would render an
// empty, a dark or an unwritten buffer.
TEST_F(HostScenesTest, SettingsTheConsoleRefusesFailTheFrame)
{
	for(const char* factor : { "0", "-1", "65" })
	{
		SCOPED_TRACE(factor);
		const std::string ppm = tmp.file("factor.ppm");
		const CommandResult run = runCommand(quoted(maxsim) + " --scene " + quoted(scenes + "/standard_room.json") + " --size 16x12 --set 4=1 --set 5=2 " +
			"--set 6=0 --set 0=" + factor + " --render " + quoted(ppm) + " " + quoted(plugin) + " 2>&1");
		EXPECT_NE(run.text.find("  frame 0: failed\n"), std::string::npos) << run.text;
		EXPECT_NE(run.text.find("VeltraMax Scene Error: Invalid render setting super_sample_factor " + std::string(factor) + ": it must be between 1 and 64.\n"),
			std::string::npos) << run.text;
		EXPECT_EQ(run.text.find("memory allocation failure"), std::string::npos) << run.text;
		EXPECT_FALSE(std::filesystem::exists(ppm));
	}
}

// Parameters set past their ranges (by a script or an old file) that would render black or
// every pixel not a number are held to their ranges with a line naming them, as the halts are.
TEST_F(HostScenesTest, ParametersThatBlackenThePictureAreHeldToTheirRanges)
{
	const std::string common = quoted(maxsim) + " --scene " + quoted(scenes + "/standard_room.json") + " --size 16x12 --set 4=1 --set 5=2 --set 6=0 ";
	const auto picture_mean = [](const std::string& pfm) {
		double mean[3];
		readPFMAsSRGB(pfm).cell(0, 0, 1, 1, mean);
		return (mean[0] + mean[1] + mean[2]) / 3;
	};
	const std::string reference = tmp.file("reference.pfm");
	const CommandResult plain = runCommand(common + "--render " + quoted(reference) + " " + quoted(plugin) + " 2>&1");
	ASSERT_NE(plain.text.find("  frame 0: rendered\n"), std::string::npos) << plain.text;
	const double lit = picture_mean(reference);
	ASSERT_GT(lit, 10.0);

	const struct { const char* settings; const char* line; } cases[] = {
		{ "--set 41=1 --set 44=1e30", "WARNING: Blades offset (parameter 44) is 1e+30, outside its range 0.3 to 0.75: 0.75 is used." },
		{ "--set 41=1 --set 45=nan", "WARNING: Blades rotation (parameter 45) is nan, outside its range -180 to 180: 0 is used." },
		{ "--set 102=nan", "WARNING: Downsize cubic ring (parameter 102) is nan, outside its range 0 to 1: 0 is used." },
		{ "--set 103=nan", "WARNING: Downsize cubic blur (parameter 103) is nan, outside its range 0 to 1: 1 is used." },
		{ "--set 128=-1", "WARNING: Max depth (parameter 128) is -1, outside its range 1 to 100000: 1 is used." },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.settings);
		const std::string pfm = tmp.file("held.pfm");
		const CommandResult run = runCommand(common + c.settings + " --render " + quoted(pfm) + " " + quoted(plugin) + " 2>&1");
		EXPECT_NE(run.text.find("  frame 0: rendered\n"), std::string::npos) << run.text;
		EXPECT_NE(run.text.find(c.line), std::string::npos) << run.text;
		const double mean = picture_mean(pfm);
		EXPECT_TRUE(std::isfinite(mean) && mean > lit / 2) << mean << " against " << lit;
	}
	// A blade parameter is not used, and not named, while the aperture is a circle.
	const CommandResult circle = runCommand(common + "--set 44=1e30 --render " + quoted(tmp.file("circle.pfm")) + " " + quoted(plugin) + " 2>&1");
	EXPECT_EQ(circle.text.find("Blades offset"), std::string::npos) << circle.text;
}

// An account where nothing of Veltra has run yet (no configuration folder at all): the render
// makes the data and cache folders it needs and warns of none.
TEST_F(HostScenesTest, FreshAccountRendersWithoutWarnings)
{
	const std::string home = tmp.file("fresh_home");
	std::filesystem::create_directories(home);
	const CommandResult run = runCommand("env -u XDG_CONFIG_HOME HOME=" + quoted(home) + " XDG_CACHE_HOME=" + quoted(home + "/.cache") + " " +
		quoted(maxsim) + " --scene " + quoted(scenes + "/standard_room.json") + " --size 16x12 --set 4=1 --set 5=2 --set 6=0 --render " +
		quoted(tmp.file("fresh.ppm")) + " " + quoted(plugin) + " 2>&1");
	EXPECT_EQ(run.status, 0) << run.text;
	EXPECT_NE(run.text.find("  frame 0: rendered\n"), std::string::npos) << run.text;
	EXPECT_EQ(run.text.find("Failed to create directory"), std::string::npos) << run.text;
	EXPECT_EQ(run.text.find("Warning"), std::string::npos) << run.text;
	EXPECT_TRUE(std::filesystem::is_directory(home + "/.config/Veltra Renderer/cache/server_network_cache"));
}

// A GPU render in the host builds its OpenCL programs with the library's program builder, which
// the plug-in's folder holds beside the library: no "CreateProcess Failed" for want of it.
TEST_F(HostScenesTest, GpuRenderFindsTheOpenCLProgramBuilder)
{
	const std::string config = tmp.file("gpu_config");
	std::filesystem::create_directories(config + "/Veltra Renderer");
	const CommandResult run = runCommand("XDG_CONFIG_HOME=" + quoted(config) + " " + quoted(maxsim) + " --scene " + quoted(scenes + "/standard_room.json") +
		" --size 16x12 --set 4=1 --set 5=2 --set 6=0 --set 14=1 --render " + quoted(tmp.file("gpu.ppm")) + " " + quoted(plugin) + " 2>&1");
	if(run.text.find("Building OpenCL code for ") == std::string::npos)
		GTEST_SKIP() << "no OpenCL device on this machine: " << run.text;
	EXPECT_NE(run.text.find("  frame 0: rendered\n"), std::string::npos) << run.text;
	EXPECT_EQ(run.text.find("subprocess compilation failed"), std::string::npos) << run.text;
}

// Absurd host objects are left out with a line naming their host nodes, and the rest renders: a
// scatter copy scaled 1e30 (by its source node and number; the other copies render), and an omni
// light of intensity 1e30, whose emission a float cannot hold (once named by its mesh).
TEST_F(HostScenesTest, AbsurdObjectsAreNamedByTheirHostNodes)
{
	{
		const std::string fixture = editedExample("scatter_room.json", "huge_copy.json", { { "\"scale\": 0.8", "\"scale\": 1e30" } });
		const CommandResult run = runCommand(quoted(maxsim) + " --module " + quoted(std::string(VELTRA_BIN_DIR) + "/fakescatter/MultiScatter.so") +
			" --scene " + quoted(fixture) + " --size 16x12 --set 4=1 --set 5=2 --set 6=0 --render " + quoted(tmp.file("huge_copy.ppm")) + " " +
			quoted(plugin) + " 2>&1");
		EXPECT_EQ(run.status, 0) << run.text;
		EXPECT_NE(run.text.find("  frame 0: rendered\n"), std::string::npos) << run.text;
		EXPECT_NE(run.text.find("  WARNING: Failed to export copy 2 of Source placed by the scatter module: it reaches ("), std::string::npos) << run.text;
		EXPECT_EQ(run.text.find("identity_mesh"), std::string::npos) << run.text;
	}
	{
		const std::string fixture = editedExample("standard_room.json", "blinding.json", { { "\"intensity\": 4e-9", "\"intensity\": 1e30" },
			{ "\"nodes\": [", "\"nodes\": [ { \"name\": \"Fill\", \"position\": [0, 1, 1.4], \"light\": { \"on\": true, \"colour\": [1, 1, 1], "
				"\"intensity\": 4e-9, \"areaShadow\": 0.3 } }," } });
		const CommandResult run = runCommand(quoted(maxsim) + " --scene " + quoted(fixture) + " --size 16x12 --set 4=1 --set 5=2 --set 6=0 --render " +
			quoted(tmp.file("blinding.ppm")) + " " + quoted(plugin) + " 2>&1");
		EXPECT_EQ(run.status, 0) << run.text;
		EXPECT_NE(run.text.find("  frame 0: rendered\n"), std::string::npos) << run.text;
		EXPECT_NE(run.text.find("  WARNING: Failed to export object Lamp: its colour times its intensity (1e+30) gives an emission of 1e+39, more than "
			"the renderer can hold (at most 3.4e+38); lower its intensity.\n"), std::string::npos) << run.text;
		EXPECT_EQ(run.text.find("Lamp_mesh"), std::string::npos) << run.text;
	}
}

// A back wall of the plug-in's exit portal in the room with its area light: the scene renders
// (a portal needs a background, which the scene keeps although it has a light), and the portal
// shows the host's background colour where the wall was; without a colour, the default sky.
TEST_F(HostScenesTest, ExitPortalRendersOntoTheBackground)
{
	std::ifstream in(scenes + "/plugin_room.json");
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const std::string back = "{ \"name\": \"Back\", \"material\": \"WhiteWall\"";
	ASSERT_NE(text.find(back), std::string::npos);
	text.replace(text.find(back), back.size(), "{ \"name\": \"Back\", \"material\": \"Portal\"");
	text.replace(text.find("\"materials\": ["), 14, "\"materials\": [ { \"name\": \"Portal\", \"class\": \"Veltra Exit Portal\" },");
	std::filesystem::copy_file(scenes + "/checker.png", tmp.file("checker.png"));
	for(const bool coloured : { false, true })
	{
		SCOPED_TRACE(coloured);
		std::string fixture_text = text;
		if(coloured)
			fixture_text.replace(fixture_text.find("\"masterScale\": 1.0,"), 19, "\"masterScale\": 1.0, \"background\": [0.1, 0.1, 0.9],");
		const std::string fixture = tmp.file(coloured ? "blue.json" : "sky.json");
		std::ofstream(fixture) << fixture_text;
		const std::string pfm = tmp.file(coloured ? "blue.pfm" : "sky.pfm");
		const CommandResult run = runCommand(quoted(maxsim) + " --scene " + quoted(fixture) + " --size 48x36 --set 4=1 --set 5=16 --set 6=0 --render " +
			quoted(pfm) + " " + quoted(plugin) + " 2>&1");
		ASSERT_EQ(run.status, 0) << run.text;
		EXPECT_NE(run.text.find("  frame 0: rendered\n"), std::string::npos) << run.text;
		EXPECT_EQ(run.text.find("exit portals"), std::string::npos) << run.text;
		const Picture p = readPFMAsSRGB(pfm);
		ASSERT_EQ(p.width, 48);
		double c[3] = { 0, 0, 0 };
		int n = 0;
		for(int y = 11; y < 25; ++y)
			for(int x = 18; x < 30; ++x, ++n)
				for(int k = 0; k < 3; ++k)
					c[k] += p.rgb[((size_t)y * p.width + x) * 3 + k];
		for(double& v : c)
			v /= n;
		EXPECT_GT(c[0] + c[1] + c[2], 30.0) << c[0] << " " << c[1] << " " << c[2];
		if(coloured)
		{
			EXPECT_GT(c[2], 1.5 * c[0]) << c[0] << " " << c[1] << " " << c[2];
		}
	}
}

// A missing application-data folder at start-up (the user's configuration folder not made yet):
// the plug-in starts, renders the room and reports nothing.
TEST_F(HostScenesTest, MissingApplicationDataFolderAtStartUp)
{
	const std::string config = tmp.file("not made/yet/config");
	ASSERT_FALSE(std::filesystem::exists(config));
	const CommandResult run = runCommand("XDG_CONFIG_HOME=" + quoted(config) + " " + quoted(maxsim) + " --scene " +
		quoted(VELTRA_MAX_FIXTURES "/room.json") + " --size 16x12 --set 4=1 --set 5=2 --set 6=0 --render " + quoted(tmp.file("room.ppm")) + " " +
		quoted(plugin) + " 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	EXPECT_NE(run.text.find("LibInitialize: true\n"), std::string::npos) << run.text;
	EXPECT_NE(run.text.find("  frame 0: rendered\n"), std::string::npos) << run.text;
	EXPECT_NE(run.text.find("Log: 0\n"), std::string::npos) << run.text;
}
