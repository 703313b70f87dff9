// The renderer over the stand-in host and a recording pair of sessions: the calls of a
// production, material-editor and interactive render in order; save, load and clone; the
// conversion of the whole block into render settings and tone mapping, read back through the
// scene writer and parser; the change reactions; the global context and the host queries.

#include "exporters/max/source/renderer/VM_Renderer.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/sessions/VM_Main_Session_Interface.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/plugin/VM_Render_Sessions.h"
#include "exporters/max/source/plugin/VM_Strings.h"
#include "exporters/max/source/renderer/VM_Renderer_Conversion.h"
#include "exporters/max/source/renderer/VM_Renderer_Params.h"

#include "core/TestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/Spectrum.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

std::vector<std::string>& events() { return rendererEvents(); }

// The smallest material that can be instantiated, needed only as a distinct pointer to store in
// the override material parameter. It accepts each reference message without acting on it.
class TestMtl : public Mtl
{
public:
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
};

// A session that records each call the renderer makes of it, in the host's event list.
class RecordingSession : public VM_Session
{
public:
	explicit RecordingSession(const std::string& name) : name(name) {}

	// Prefixes the session's name, so the same call is told apart by session: "view" becomes "main
	// view" on the main session. The filter in sessionEvents relies on this prefix and the space
	// after it.
	void record(const std::string& what) { events().push_back(name + " " + what); }

	void updateView(ViewParams*) override { record("view"); }
	void setDefaultLights(DefaultLight*, int count) override { record("default lights " + std::to_string(count)); }
	// Keeps the pointer for comparison and does not forward to the base session, unlike the
	// setters for render and frame parameters below.
	bool setOutputBitmap(MaxSDK::Bitmap* bitmap) override
	{
		record("output bitmap");
		outputBitmap = bitmap;
		return true;
	}
	bool setRenderParams(const RendParams& params) override
	{
		// The record comes before the forwarded call, so anything the base session adds to the
		// list while it runs would stand after this entry.
		record("render params");
		return VM_Session::setRenderParams(params);
	}
	void setFrameParams(const FrameRendParams& params) override
	{
		record("frame params");
		VM_Session::setFrameParams(params);
	}
	void applySettings(IParamBlock2* pb) override
	{
		record("apply settings");
		// Held before the base call because the main session's getParamBlock answers with this
		// pointer, and conversions that are given only a session read the block through it.
		heldBlock = pb;
		VM_Session::applySettings(pb);
	}
	void end() override
	{
		record("end");
		// From here getParamBlock answers null, which is the state the renderer sees outside a
		// render. Code that calls VM_Session::end directly skips this line and leaves heldBlock as
		// it was.
		heldBlock = nullptr;
		VM_Session::end();
	}
	bool renderFrame() override
	{
		record("render frame");
		// No frame is computed: the test decides the outcome through renderResult, so render tests
		// check call order and return values without the cost of an image.
		return renderResult;
	}
	bool prepare() override
	{
		record("prepare");
		// With prepareResult false the renderer's Open returns 0 after recording "prepare", which
		// is how the failed-start cases are produced.
		return prepareResult;
	}

	std::string name;
	// A borrowed pointer. Tests also set it by hand to make the session look as if it were
	// rendering with that block, and where the block's renderer dies before the session is used
	// again they set it back to null.
	IParamBlock2* heldBlock = nullptr;
	bool prepareResult = true;
	bool renderResult = true;
};

// Joins the recording session to the main session's interface. The interface is not itself a
// session, so getSession hands out this same object, and both views share one scene and one held
// block.
class RecordingMain : public RecordingSession, public VM_Main_Session_Interface
{
public:
	RecordingMain() : RecordingSession("main") {}

	VM_Session& getSession() override { return *this; }
	// Null and non-null callbacks are recorded under different texts, because clearing the
	// callback is something the tests must see: a material-editor render does it to the main
	// session.
	void setProgressCallback(RendProgressCallback* callback) override { record(callback ? "progress callback" : "no progress callback"); }
	void setProductionMode() override { record("production mode"); }
	void setInteractiveManager(IIRenderMgr*) override { record("interactive manager"); }
	void setInteractiveProgressCallback(IRenderProgressCallback* callback) override
	{
		record("interactive progress callback");
		interactiveCallback = callback;
	}
	IRenderProgressCallback* getInteractiveProgressCallback() override { return interactiveCallback; }
	// Stored without a record, so passing a region through the interactive interface leaves no
	// entry in the expected call lists.
	void setRegion(const Box2& r) override { region = r; }
	const Box2& getRegion() override { return region; }
	bool isRendering() override
	{
		// Counted instead of recorded: a query would clutter the ordered list, and the count is
		// enough to prove that each question from the host reaches the session.
		++renderingQueries;
		return false;
	}
	IParamBlock2* getParamBlock() override { return heldBlock; }
	void makeImageCopyDue() override { record("image copy due"); }

	// The main session converts the block it is given.
	void applySettings(IParamBlock2* pb) override
	{
		// Must run first, since it sets heldBlock and the two conversions after it take their
		// block from the session. In the other order they would read the previous block or none.
		RecordingSession::applySettings(pb);
		convertRenderSettings(*this);
		convertToneMapping(*this);
	}
	void reconvertAllSettings() override
	{
		record("reconvert settings");
		// The interface's own implementation still runs after the record, so a reaction test can
		// check both that the call was made and what it did to the scene. The three overrides
		// below work the same way.
		VM_Main_Session_Interface::reconvertAllSettings();
	}
	void reconvertCamera() override
	{
		record("reconvert camera");
		VM_Main_Session_Interface::reconvertCamera();
	}
	void reconvertToneMapping() override
	{
		record("reconvert tone mapping");
		VM_Main_Session_Interface::reconvertToneMapping();
	}
	void refreshTime() override
	{
		record("refresh time");
		VM_Main_Session_Interface::refreshTime();
	}

	IRenderProgressCallback* interactiveCallback = nullptr;
	Box2 region;
	int renderingQueries = 0;
};

// Owns both recording sessions as plain members and hands out references to them. The fixture
// installs it with setRenderSessions, so it must outlive each call the renderer makes.
class RecordingSessions : public VM_Render_Sessions
{
public:
	VM_Main_Session_Interface& mainSession() override { return main; }
	VM_Session& materialSession() override { return material; }

	RecordingMain main;
	RecordingSession material{ "material" };
};

void recordNotification(void*, NotifyInfo* info)
{
	// Turns a broadcast into text such as "notify 20", placed among the session calls at the
	// moment the host sends it.
	events().push_back("notify " + std::to_string(info->intcode));
}

class RendererTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// Host state and renderers are global to the process, so both are reset before anything is
		// configured. Otherwise slots, time or log entries of an earlier test would leak into this
		// one.
		state().reset();
		resetRenderers();
		// The plug-in finds its SDK context relative to the host program's path, so this must
		// point into the build's binary directory before the context is first asked for. The
		// configuration directory goes to a temporary folder for the same test.
		state().programPath = std::string(VELTRA_BIN_DIR) + "/maxsim";
		::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
		// Without a context each Open would fail for a reason that has nothing to do with the
		// test, so a fatal failure here skips the test body.
		ASSERT_FALSE(VM_Plugin_Instance::instance()->getContext().isNull());
		sessions = std::make_unique<RecordingSessions>();
		setRenderSessions(sessions.get());
		// In the expected lists, 20 comes early in Open and 21 late in Close, while 22 and 94 come
		// before a frame and 23 after it. Registering all five also lets tests prove that
		// material-editor renders send none of them.
		for(int code : { 20, 21, 22, 23, 94 })
			RegisterNotification(recordNotification, nullptr, code);
		VM_LogWindow::close();
		VM_LogWindow::classRegistered = false; // the host state's reset forgot the window classes
		// The window has to exist for warnings to be readable, because windowLines takes them from
		// its list box.
		VM_LogWindow::show(true);
		// Cleared last, so that a test's list begins with its own first call and not with traces
		// of the setup.
		events().clear();
	}

	void TearDown() override
	{
		VM_LogWindow::close();
		// The qualified calls end the base sessions directly, past the recording overrides. The
		// sessions are then uninstalled while the object still exists, so the global pointer does
		// not dangle once the fixture is destroyed.
		sessions->main.VM_Session::end();
		sessions->material.VM_Session::end();
		setRenderSessions(nullptr);
	}

	static std::vector<std::string> log()
	{
		std::vector<std::string> out;
		for(const LogRecord& r : state().log)
			out.push_back(r.describe());
		return out;
	}

	// With no list box the answer is an empty list, the same as for a window without lines.
	static std::vector<std::string> windowLines() { return VM_LogWindow::listBox ? VM_LogWindow::listBox->lines : std::vector<std::string>(); }

	RecordingMain& main() { return sessions->main; }

	TestUtils::TempDir tmp{ "veltramax_renderer" };
	std::unique_ptr<RecordingSessions> sessions;
	INode root;
};

using Strings = std::vector<std::string>;

} // namespace

// A production render: the calls of Open, Render and Close in order, each under the suspend
// guard, with the pre- and post-render notifications; Close makes the main session current.
TEST_F(RendererTest, ProductionRenderInOrder)
{
	VM_Renderer renderer;
	RendParams params;
	params.width = 32;
	params.height = 24;
	params.firstFrame = 320;
	ViewParams view;
	DefaultLight lights[2];
	RendProgressCallback progress;
	ASSERT_EQ(renderer.Open(&root, nullptr, &view, params, nullptr, lights, 2, &progress), 1) << ::testing::PrintToString(log());
	// The order matters as much as the calls: parameters, view, lights and callback are in place
	// before the settings are applied, and the settings before the session prepares. The closing
	// "resume" shows the guard does not stay held between Open and Render.
	EXPECT_EQ(events(), (Strings{ "suspend", "notify 20", "redraw off", "main render params", "main view", "main default lights 2",
		"main progress callback", "main production mode", "file render begin", "main apply settings", "main prepare", "resume" }));
	EXPECT_EQ(main().scene.time.frameTime, 320);
	EXPECT_EQ(main().sceneRoot, &root);
	EXPECT_EQ(VM_Plugin_Instance::instance()->getCurrentRenderer(), &renderer);
	// Redraw remains off after Open has returned and is turned on again in Close, so it spans the
	// whole render and not just the guarded call.
	EXPECT_FALSE(sceneRedrawEnabled());

	events().clear();
	MaxSDK::Bitmap bitmap(32, 24);
	FrameRendParams frame;
	EXPECT_EQ(renderer.Render(480, &bitmap, frame, nullptr, &progress, &view), 1);
	// The block is applied again for each frame, after the frame's time and parameters are known
	// and before the bitmap is handed over. The pre-render notifications come before that, so a
	// listener's changes to the block are still picked up.
	EXPECT_EQ(events(), (Strings{ "suspend", "main progress callback", "main frame params", "notify 22", "notify 94",
		"main apply settings", "main output bitmap", "main render frame", "notify 23", "resume" }));
	EXPECT_EQ(main().outputBitmap, &bitmap);
	EXPECT_EQ(renderer.getGlobalContext().time, 480);

	events().clear();
	renderer.Close(nullptr);
	EXPECT_EQ(events(), (Strings{ "suspend", "file render end", "main end", "notify 21", "redraw on", "resume" }));
	EXPECT_TRUE(sceneRedrawEnabled());
	// A depth of zero after Open, Render and Close means that each suspend was matched by a
	// resume.
	EXPECT_EQ(suspendAllDepth(), 0);
	EXPECT_EQ(VM_Plugin_Instance::instance()->getCurrentSession(), &main());
	EXPECT_EQ(VM_Plugin_Instance::instance()->getCurrentRenderer(), nullptr);
	EXPECT_EQ(renderer.getGlobalContext().renderer, nullptr);
	EXPECT_TRUE(log().empty());
}

// A material-editor render sends no notifications, clears the main session's progress callback
// and fails silently; a production render that fails says so in an error box. Either way Close
// makes the main session current again.
TEST_F(RendererTest, MaterialEditorAndFailedStarts)
{
	// One row gives the kind of render, whether the session starts, and the exact calls and host
	// messages Open must leave. A successful production start is absent because the test above
	// covers it.
	struct Case
	{
		bool materialEditor;
		bool starts;
		Strings open;
		Strings log;
	};
	const Case cases[] = {
		{ true, true, { "suspend", "material render params", "material default lights 0", "main no progress callback", "file render begin",
			"material apply settings", "material prepare", "resume" }, {} },
		{ true, false, { "suspend", "material render params", "material default lights 0", "main no progress callback", "file render begin",
			"material apply settings", "material prepare", "resume" }, {} },
		{ false, false, { "suspend", "notify 20", "redraw off", "main render params", "main default lights 0", "main no progress callback",
			"main production mode", "file render begin", "main apply settings", "main prepare", "resume" },
			{ "error, dialog, VeltraMax Error: Failed to initialize rendering session." } },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.materialEditor) + std::to_string(c.starts));
		events().clear();
		state().log.clear();
		// Both sessions get the same outcome, so the result does not depend on which one the
		// renderer picks. The recorded names show the pick itself.
		sessions->material.prepareResult = c.starts;
		main().prepareResult = c.starts;
		VM_Renderer renderer;
		RendParams params;
		// This flag alone moves the render to the material session. The production-only steps,
		// which are notifications, redraw and production mode, must then be missing from the list.
		params.inMtlEdit = c.materialEditor;
		EXPECT_EQ(renderer.Open(&root, nullptr, nullptr, params, nullptr), c.starts ? 1 : 0);
		EXPECT_EQ(events(), c.open);
		EXPECT_EQ(log(), c.log);
		EXPECT_EQ(renderer.isMaterialEditorRender(), c.materialEditor);
		if(c.materialEditor && c.starts)
		{
			events().clear();
			MaxSDK::Bitmap bitmap(8, 8);
			FrameRendParams frame;
			EXPECT_EQ(renderer.Render(0, &bitmap, frame, nullptr), 1);
			EXPECT_EQ(events(), (Strings{ "suspend", "main no progress callback", "material frame params", "material apply settings",
				"material output bitmap", "material render frame", "resume" }));
		}
		events().clear();
		// Close is called after a failed Open too. For a production render it is what turns scene
		// redraw back on and sends notification 21, so leaving it out would leave the host with
		// redraw off.
		renderer.Close(nullptr);
		const std::string ended = c.materialEditor ? "material end" : "main end";
		EXPECT_EQ(events(), c.materialEditor ? (Strings{ "suspend", "file render end", ended, "resume" })
			: (Strings{ "suspend", "file render end", ended, "notify 21", "redraw on", "resume" }));
		EXPECT_EQ(VM_Plugin_Instance::instance()->getCurrentSession(), &main());
	}
}

// When the environment has no SDK context, Open fails before the session sees the block.
TEST_F(RendererTest, FailedContextFailsOpen)
{
	// Set before the second plug-in instance exists, so that its search for a context starts from
	// a directory that is not there.
	state().programPath = tmp.file("nowhere/3dsmax");
	VM_Plugin_Instance broken;
	// The renderer reaches its plug-in through a global pointer. It is kept here and put back at
	// the end, because the replacement is a local object and later tests would otherwise use a
	// dead one.
	VM_Plugin_Instance* const kept = rendererPluginInstance;
	rendererPluginInstance = &broken;
	ASSERT_TRUE(broken.getContext().isNull());
	state().log.clear();
	events().clear();
	VM_Renderer renderer;
	RendParams params;
	EXPECT_EQ(renderer.Open(&root, nullptr, nullptr, params, nullptr), 0);
	// Compared with a failed prepare, the list stops after "main production mode": there is no
	// "file render begin", no applied settings and no prepare. The suspend guard is still released
	// on this early exit.
	EXPECT_EQ(events(), (Strings{ "suspend", "notify 20", "redraw off", "main render params", "main default lights 0",
		"main no progress callback", "main production mode", "resume" }));
	EXPECT_EQ(log(), (Strings{ "error, dialog, VeltraMax Error: Failed to initialize rendering session." }));
	EXPECT_EQ(broken.getCurrentRenderer(), nullptr);
	renderer.Close(nullptr);
	EXPECT_EQ(broken.getCurrentSession(), &main());
	rendererPluginInstance = kept;
}

// Render without a bitmap touches nothing, not even the suspend guard.
TEST_F(RendererTest, RenderWithoutBitmapTouchesNothing)
{
	VM_Renderer renderer;
	RendParams params;
	ASSERT_EQ(renderer.Open(&root, nullptr, nullptr, params, nullptr), 1);
	events().clear();
	FrameRendParams frame;
	// The call passes time 160, while the session's frame time below is still the 0 it got from
	// Open. The bitmap is therefore checked before the time is stored.
	EXPECT_EQ(renderer.Render(160, nullptr, frame, nullptr), 0);
	EXPECT_TRUE(events().empty());
	EXPECT_EQ(main().scene.time.frameTime, 0);
	renderer.Close(nullptr);
}

// The interactive part: begin hands the list and override material to the main scene and
// starts the session with the interactive slot's block; end ends it; the queries answer from
// the main session.
TEST_F(RendererTest, InteractiveBeginAndEnd)
{
	VM_Renderer renderer;
	// Two renderers keep the sources apart: the block must come from the renderer in the
	// interactive slot, while the excluded nodes and the override material must come from the
	// renderer whose interface is used.
	VM_Renderer slot;
	AssignRenderer(RS_IReshade, &slot);
	INode* excluded = root.CreateChild("excluded");
	renderer.addExcludedNode(excluded);
	Mtl* override_mtl = new TestMtl();
	renderer.getParamBlock()->SetValue(override_material, 0, override_mtl);
	IInteractiveRender* ir = static_cast<IInteractiveRender*>(renderer.GetInterface(I_RENDER_ID));
	ASSERT_EQ(ir, &renderer.interactive);
	// Cleared after the material and the list are set, so that the expected calls cover only the
	// interface. Scene root, view node and region add no entries and are checked through their
	// getters.
	events().clear();
	ir->SetSceneINode(&root);
	ir->SetUseViewINode(true);
	INode* camera = root.CreateChild("camera");
	ir->SetViewINode(camera);
	Box2 region{ 1, 2, 30, 40 };
	ir->SetRegion(region);
	IRenderProgressCallback progress;
	ir->SetProgressCallback(&progress);
	IIRenderMgr manager;
	ir->SetIIRenderMgr(&manager);
	ir->BeginSession();
	// Unlike a production render, an interactive start shows no suspend guard, no notifications
	// and no redraw switch. It ends with the same three steps of begin, apply settings and
	// prepare.
	EXPECT_EQ(events(), (Strings{ "main interactive progress callback", "main interactive manager", "file render begin", "main apply settings",
		"main prepare" }));
	EXPECT_EQ(main().heldBlock, slot.getParamBlock());
	EXPECT_EQ(main().scene.overrideMaterial.material, override_mtl);
	// The scene's list is keyed by node handle and not by pointer, so the check looks up the
	// handle.
	EXPECT_EQ(main().scene.overrideMaterial.listed.count(excluded->GetHandle()), 1u);
	EXPECT_EQ(ir->GetSceneINode(), &root);
	EXPECT_TRUE(ir->GetUseViewINode());
	EXPECT_EQ(ir->GetViewINode(), camera);
	EXPECT_EQ(ir->GetRegion(), region);
	EXPECT_EQ(ir->GetProgressCallback(), &progress);
	EXPECT_FALSE(ir->IsRendering());
	EXPECT_FALSE(ir->IsRendering());
	// Two questions give a count of two, so the answer is fetched from the session each time and
	// not remembered by the interface.
	EXPECT_EQ(main().renderingQueries, 2);
	events().clear();
	ir->EndSession();
	EXPECT_EQ(events(), (Strings{ "file render end", "main end" }));
	EXPECT_EQ(VM_Plugin_Instance::instance()->getCurrentSession(), &main());
	// The slot holds a pointer to a local renderer and has to be emptied before that renderer is
	// destroyed at the end of the test.
	AssignRenderer(RS_IReshade, nullptr);
}

namespace
{

// Sets one parameter of the block to a value of its type (int, float or string).
struct Value
{
	// The member order makes short table entries possible: { 5 } is an integer, { 0, 0.25f } a
	// float and { 0, 0.f, "x" } a string. Reordering the members would silently change what the
	// tables set.
	int i = 0;
	float f = 0.f;
	std::string s;
};

void setValue(IParamBlock2* pb, ParamID id, const Value& v)
{
	// The parameter's own type picks the member, and the other two are ignored. An integer written
	// into a float row would therefore set 0, so table rows must fill the matching member.
	switch(baseType(pb->GetParameterType(id)))
	{
	case TYPE_INT:
	case TYPE_BOOL: pb->SetValue(id, 0, v.i); break;
	case TYPE_FLOAT: pb->SetValue(id, 0, v.f); break;
	case TYPE_STRING:
	case TYPE_FILENAME: pb->SetValue(id, 0, v.s.c_str()); break;
	// FAIL returns from this helper only. The calling test is marked as failed but carries on.
	default: FAIL() << id;
	}
}

// Every stored value of the block, as text, by parameter id.
std::map<int, std::string> values(IParamBlock2* pb)
{
	// Text keyed by id lets two whole blocks be compared with one equality check, and a mismatch
	// prints the ids that differ.
	std::map<int, std::string> out;
	const ParamBlockDesc2* desc = pb->GetDesc();
	for(const ParamDef& def : desc->params)
	{
		switch(baseType(def.type))
		{
		case TYPE_INT:
		case TYPE_BOOL: out[def.id] = std::to_string(pb->GetInt(def.id)); break;
		// to_string writes six decimals, so smaller differences between two floats do not count.
		// Expected values have to be formatted the same way, as in std::to_string(200.f).
		case TYPE_FLOAT: out[def.id] = std::to_string(pb->GetFloat(def.id)); break;
		case TYPE_STRING:
		// A null string and an empty one give the same text, so the comparison does not tell them
		// apart.
		case TYPE_FILENAME: out[def.id] = pb->GetStr(def.id) ? pb->GetStr(def.id) : ""; break;
		// References are reduced to whether one is set. The target's identity is left out, because
		// a cloned or reloaded block may refer to a different object.
		default: out[def.id] = pb->GetReferenceTarget(def.id) ? "set" : "none";
		}
	}
	return out;
}

// A value unlike the default for every scalar parameter.
void changeEveryParameter(IParamBlock2* pb)
{
	// Parameters are set in the descriptor's order, and reactions to a later one may adjust an
	// earlier one. Callers read the result back with values instead of assuming what was written.
	for(const ParamDef& def : pb->GetDesc()->params)
	{
		switch(baseType(def.type))
		{
		case TYPE_BOOL: pb->SetValue(def.id, 0, pb->GetInt(def.id) ? 0 : 1); break;
		case TYPE_INT: pb->SetValue(def.id, 0, pb->GetInt(def.id) + 1); break;
		// Halving and adding an eighth changes zero as well as large defaults: 0 becomes 0.125 and
		// 200 becomes 100.125.
		case TYPE_FLOAT: pb->SetValue(def.id, 0, pb->GetFloat(def.id) * 0.5f + 0.125f); break;
		case TYPE_STRING:
		// The id is part of the string, so two string parameters swapped by a save or a load would
		// show up. The export file name, for example, becomes "v160".
		case TYPE_FILENAME: pb->SetValue(def.id, 0, (std::string("v") + std::to_string(def.id)).c_str()); break;
		default: break;
		}
	}
}

// A load of chunks given in memory.
class MemoryLoad : public ILoad
{
public:
	std::vector<std::pair<USHORT, std::string>> chunks;
	// The index of the next chunk to open and the read offset inside the open one. The offset
	// starts again at zero with each OpenChunk, and open is -1 while no chunk is open.
	size_t next = 0, at = 0;
	int open = -1;

	IOResult OpenChunk() override
	{
		// The end marker is what finishes a loader's chunk loop. An empty chunk list gives it at
		// the first call.
		if(next >= chunks.size())
			return IO_END;
		open = (int)next++;
		at = 0;
		return IO_OK;
	}
	// Id, length and data are looked up by the open index, so they may be asked for only between
	// OpenChunk and CloseChunk.
	USHORT CurChunkID() override { return chunks[open].first; }
	ULONG CurChunkLength() override { return (ULONG)chunks[open].second.size(); }
	IOResult CloseChunk() override
	{
		// Unread bytes need no skipping, since OpenChunk has already moved next on to the
		// following chunk.
		open = -1;
		return IO_OK;
	}
	IOResult Read(void* buf, ULONG bytes, ULONG* read) override
	{
		const std::string& d = chunks[open].second;
		// A read that would pass the end fails as a whole: nothing is copied and the offset stays.
		// In a 12-byte chunk, three reads of 4 bytes succeed and a fourth gives IO_ERROR.
		if(at + bytes > d.size())
			return IO_ERROR;
		std::memcpy(buf, d.data() + at, bytes);
		at += bytes;
		*read = bytes;
		return IO_OK;
	}
	IOResult ReadWStringChunk(MSTR& text) override { return IO_ERROR; }
};

} // namespace

// Every parameter and the exclusion list survive a save and reload, and a clone; a clone's
// block and list are its own; foreign chunks load as an empty list.
TEST_F(RendererTest, SaveLoadAndClone)
{
	registerClass(classDescriptor(0));
	// Created with new because the test releases it through DeleteThis at the end, together with
	// the clone and the reloaded copy.
	VM_Renderer* renderer = new VM_Renderer();
	changeEveryParameter(renderer->getParamBlock());
	INode* a = root.CreateChild("a");
	INode* b = root.CreateChild("b");
	renderer->addExcludedNode(a);
	renderer->addExcludedNode(b);
	renderer->addExcludedNode(a); // moves to the end
	EXPECT_EQ(renderer->getExclusionList().Handles(), (std::vector<AnimHandle>{ b->GetHandle(), a->GetHandle() }));
	// The host's dialog: cancelled keeps the list, confirmed replaces it.
	EXPECT_FALSE(renderer->editExclusionList());
	EXPECT_EQ(renderer->getExclusionList().Count(), 2);
	INode* c = root.CreateChild("c");
	// Supplies the next dialog's answer: the two nodes in their new order, and true for include
	// instead of exclude. The flag is then expected in the list as NT_INCLUDE.
	scriptExclusionDialog({ { c, a }, true });
	EXPECT_TRUE(renderer->editExclusionList());
	EXPECT_EQ(renderer->getExclusionList().Handles(), (std::vector<AnimHandle>{ c->GetHandle(), a->GetHandle() }));
	EXPECT_TRUE(renderer->getExclusionList().TestFlag(ExclList::NT_INCLUDE));
	const std::map<int, std::string> expected = values(renderer->getParamBlock());
	// Guards the comparisons that follow. If the changed block equalled a fresh one, a load or
	// clone that dropped every value would still pass.
	EXPECT_NE(expected, values(VM_Renderer().getParamBlock()));

	const std::string path = tmp.file("renderer.max");
	std::string error;
	ASSERT_TRUE(saveSceneFile(path, { renderer }, error)) << error;
	std::vector<ReferenceTarget*> loaded;
	// Emptied because setting the export file name earlier may already have filled it. The "v160"
	// found after the load can then only come from the load.
	exportFileDialogInitialFile() = MSTR();
	ASSERT_TRUE(loadSceneFile(path, loaded, error)) << error;
	// The load passes the file name through its accessor.
	EXPECT_EQ(std::string(exportFileDialogInitialFile().data()), "v160");
	ASSERT_EQ(loaded.size(), 1u);
	VM_Renderer* reloaded = dynamic_cast<VM_Renderer*>(loaded[0]);
	ASSERT_NE(reloaded, nullptr);
	ASSERT_NE(reloaded->getParamBlock(), nullptr);
	EXPECT_EQ(values(reloaded->getParamBlock()), expected);
	EXPECT_EQ(reloaded->getExclusionList().Handles(), renderer->getExclusionList().Handles());
	// All three flags are compared, so the effect on light and shadow must survive the file as
	// well as the include choice made in the dialog.
	EXPECT_EQ(reloaded->getExclusionList().Flags(), ExclList::NT_AFFECT_ILLUM | ExclList::NT_AFFECT_SHADOWCAST | ExclList::NT_INCLUDE);

	VM_Renderer* clone = dynamic_cast<VM_Renderer*>(CloneRefHierarchy(renderer));
	ASSERT_NE(clone, nullptr);
	EXPECT_NE(clone->getParamBlock(), renderer->getParamBlock());
	EXPECT_EQ(values(clone->getParamBlock()), expected);
	EXPECT_EQ(clone->getExclusionList().Handles(), renderer->getExclusionList().Handles());
	// The clone is changed in both its block and its list, and the original is then compared with
	// its earlier state. Shared storage in either place would fail here.
	clone->getParamBlock()->SetValue(supersampling, 0, 7);
	clone->getExclusionList().RemoveNode(0);
	EXPECT_EQ(values(renderer->getParamBlock()), expected);
	EXPECT_EQ(renderer->getExclusionList().Count(), 2);

	VM_Renderer foreign(true);
	MemoryLoad load;
	// Neither chunk id is one the renderer reads. It has to step over both and report success,
	// leaving the list empty instead of failing the whole scene load.
	load.chunks = { { 5, std::string(12, 'x') }, { 0x4000, "abc" } };
	EXPECT_EQ(foreign.Load(&load), IO_OK);
	EXPECT_EQ(foreign.getExclusionList().Count(), 0);

	// A merge gives nodes new handles: the list follows them and stops the message.
	IMergeManager merge;
	// Only this one handle is mapped. The other node in the list is missing from the map and must
	// keep its handle, so the result mixes an old handle with 4242.
	merge.handles[a->GetHandle()] = 4242;
	PartID part = merge.AsPartID();
	EXPECT_EQ(renderer->NotifyRefChanged(FOREVER, nullptr, part, REFMSG_NODE_HANDLE_CHANGED, TRUE), REF_STOP);
	EXPECT_EQ(renderer->getExclusionList().Handles(), (std::vector<AnimHandle>{ c->GetHandle(), 4242 }));

	clone->DeleteThis();
	reloaded->DeleteThis();
	renderer->DeleteThis();
}

// A new renderer's block holds the documented defaults, and reset brings them back.
TEST_F(RendererTest, DefaultsAndReset)
{
	VM_Renderer renderer;
	IParamBlock2* pb = renderer.getParamBlock();
	ASSERT_NE(pb, nullptr);
	EXPECT_EQ(pb->GetDesc()->version, 2);
	// The version and the count pin the block's layout. Adding or removing a parameter makes this
	// line fail and has to be matched here.
	EXPECT_EQ(pb->NumParams(), 82);
	const std::map<int, std::string> defaults = values(pb);
	const std::vector<std::pair<int, std::string>> expected = { { supersampling, "2" }, { sampling_method, "2" }, { use_halt_samples, "0" },
		{ halt_samples, std::to_string(200.f) }, { use_halt_time, "1" }, { halt_time, "120" }, { tonemapping, "1" },
		{ tone_reinhard_pre_scale, std::to_string(4.f) }, { tone_reinhard_post_scale, std::to_string(1.f) },
		{ tone_reinhard_burn, std::to_string(6.f) }, { splat_filter, "0" }, { downsize_filter, "0" },
		{ downsize_cubic_radius, std::to_string(1.6f) }, { downsize_cubic_ring, std::to_string(0.f) },
		{ downsize_cubic_blur, std::to_string(1.f) }, { max_depth, "1000" }, { white_balance, "3" }, { export_on, "0" },
		{ console_on, "1" }, { tone_camera_response, "dscs315" } };
	for(const auto& [id, text] : expected)
		EXPECT_EQ(defaults.at(id), text) << id;
	changeEveryParameter(pb);
	// Every scalar was changed just before, so a parameter that reset forgets shows up as a
	// difference from the defaults taken above.
	renderer.ResetParams();
	EXPECT_EQ(values(pb), defaults);
	EXPECT_EQ(std::string(rendererParamLabel(use_halt_time)), "Use time limit");
	// The two scales are easy to confuse, so their labels have to differ from each other; the
	// wording itself is left open.
	EXPECT_STRNE(rendererParamLabel(tone_reinhard_pre_scale), rendererParamLabel(tone_reinhard_post_scale));
	// Settings that leave the host's frame alone say so where the user sets them: the dialog's
	// label and the block's name in the string table.
	const struct { ParamID id; int string_id; const char* label; } limited[] = {
		{ BIH_threshold, 6048, "BVH threshold (no effect)" },
		{ use_info_overlay, 6049, "Info overlay (saved pictures only)" },
		{ use_watermark, 6050, "Watermark (saved pictures only)" } };
	for(const auto& l : limited)
	{
		EXPECT_EQ(std::string(rendererParamLabel(l.id)), l.label);
		EXPECT_EQ(std::string(GetString(l.string_id)), l.label);
	}
}

namespace
{

// The render settings and tone mapping as the scene file holds them.
struct ReadBack
{
	// Holds the parsed scene alive. The two plain pointers below point into it and are valid only
	// as long as this struct.
	Reference<Veltra::SceneNodeRoot> root;
	Veltra::SceneNodeRenderSettings* settings = nullptr;
	Veltra::SceneNodeTonemapping* tonemapping = nullptr;
};

ReadBack writeAndRead(VM_Session& session, const std::string& dir)
{
	ReadBack r;
	// Each call writes to the same name, so a result describes the latest session state and an
	// earlier file is overwritten.
	const std::string path = dir + "/settings.vls";
	SceneParser parser;
	try
	{
		session.scene.getRootNode()->writeToXMLFile(Veltra::String(path), false, nullptr);
		r.root = parser.parseSceneFile(dir, path);
	}
	catch(Veltra::Exception& e)
	{
		ADD_FAILURE() << path << ": " << e.what();
		// An empty root stands in after a failed write or parse, so the lines below can still ask
		// it for its nodes. The failure itself has already been reported.
		r.root = new Veltra::SceneNodeRoot();
	}
	// Null when the scene has no render settings or they are of another type, which is why callers
	// assert on it before reading.
	r.settings = dynamic_cast<Veltra::SceneNodeRenderSettings*>(r.root->getRenderSettings().getPointer());
	r.tonemapping = r.root->getTonemapping().getPointer();
	return r;
}

} // namespace

// Each parameter's changed value reaches the setting, channel or filter it names, read back
// from the written scene.
TEST_F(RendererTest, ConversionOfTheWholeBlock)
{
	using Check = std::function<void(const Veltra::SceneNodeRenderSettings&)>;
	const auto boolSetting = [](const char* key, bool expected) -> Check {
		return [=](const Veltra::SceneNodeRenderSettings& s) { EXPECT_EQ(s.getBoolSetting(key), expected) << key; };
	};
	const auto intSetting = [](const char* key, int expected) -> Check {
		return [=](const Veltra::SceneNodeRenderSettings& s) { EXPECT_EQ(s.getIntSetting(key), expected) << key; };
	};
	const auto doubleSetting = [](const char* key, double expected) -> Check {
		// The block stores single precision and the setting is a double that passed through text,
		// so the comparison allows a small difference.
		return [=](const Veltra::SceneNodeRenderSettings& s) { EXPECT_NEAR(s.getDoubleSetting(key), expected, 1e-5) << key; };
	};
	// Takes a pointer to the channel member, so one check serves every channel. It wants the value
	// explicitly set as well as true, since an unset optional would mean the switch never arrived
	// in the file.
	const auto channel = [](Veltra::OptionalBool Veltra::SceneNodeRenderSettings::*member) -> Check {
		return [=](const Veltra::SceneNodeRenderSettings& s) {
			EXPECT_TRUE((s.*member).is_set);
			EXPECT_TRUE((s.*member).value);
		};
	};
	// The cubic filters with the given values (single precision in the block).
	const auto splatCubic = [](double ring, double blur) -> Check {
		return [=](const Veltra::SceneNodeRenderSettings& s) {
			// The cast proves the kind of filter before its values are read. The fatal assertion
			// leaves only this check, and the row loop goes on to the next parameter.
			const auto* f = dynamic_cast<const Veltra::SplatFilterMNCubic*>(s.splat_filter.getPointer());
			ASSERT_NE(f, nullptr);
			EXPECT_NEAR(f->ring, ring, 1e-6);
			EXPECT_NEAR(f->blur, blur, 1e-6);
		};
	};
	const auto downsizeCubic = [](double radius, double ring, double blur) -> Check {
		return [=](const Veltra::SceneNodeRenderSettings& s) {
			const auto* f = dynamic_cast<const Veltra::DownsizeFilterMNCubic*>(s.downsize_filter.getPointer());
			ASSERT_NE(f, nullptr);
			EXPECT_NEAR(f->radius, radius, 1e-6);
			EXPECT_NEAR(f->ring, ring, 1e-6);
			EXPECT_NEAR(f->blur, blur, 1e-6);
		};
	};
	struct Row
	{
		ParamID id;
		Value value;
		Check check;
	};
	using RS = Veltra::SceneNodeRenderSettings;
	// Each row changes one parameter of a fresh renderer, so the other arguments of a cubic check
	// are defaults: changing only the ring to 0.5 must leave the blur at 0.333. The two threshold
	// rows show that the block counts in thousands, 1100 becoming 1100000 and 7 becoming 7000.
	const Row rows[] = {
		{ supersampling, { 5 }, intSetting("super_sample_factor", 5) },
		{ vignetting, { 0 }, boolSetting("vignetting", false) },
		{ use_info_overlay, { 1 }, boolSetting("info_overlay", true) },
		{ max_depth, { 77 }, intSetting("max_depth", 77) },
		{ max_rejections, { 55 }, intSetting("max_num_consec_rejections", 55) },
		{ BIH_threshold, { 1100 }, intSetting("bih_tri_threshold", 1100000) },
		{ BIH_threshold, { 7 }, intSetting("bih_tri_threshold", 7000) },
		{ use_watermark, { 1 }, boolSetting("watermark", true) },
		{ max_change, { 0, 0.25f }, doubleSetting("max_change", 0.25) },
		{ large_mutation, { 0, 0.75f }, doubleSetting("large_mutation_prob", 0.75) },
		{ aperture_diffraction, { 1 }, boolSetting("aperture_diffraction", true) },
		{ post_process_diffraction, { 0 }, boolSetting("post_process_diffraction", false) },
		{ use_clamp_contributions, { 1 }, boolSetting("clamp_contributions", true) },
		{ max_contribution, { 0, 12.5f }, doubleSetting("max_contribution", 12.5) },
		{ hybrid_gpu, { 1 }, boolSetting("gpu", true) },
		{ channel_normals, { 1 }, channel(&RS::normals_channel) },
		{ channel_normals_prebump, { 1 }, channel(&RS::normals_pre_bump_channel) },
		{ channel_position, { 1 }, channel(&RS::position_channel) },
		{ channel_depth, { 1 }, channel(&RS::depth_channel) },
		{ channel_material_id, { 1 }, channel(&RS::material_id_channel) },
		{ channel_object_id, { 1 }, channel(&RS::object_id_channel) },
		{ channel_alpha, { 1 }, channel(&RS::foreground_channel) },
		{ channel_material_mask, { 1 }, channel(&RS::material_masks) },
		{ channel_object_mask, { 1 }, channel(&RS::object_masks) },
		{ channel_diffuse_direct_lighting, { 1 }, channel(&RS::direct_lighting_channel) },
		{ channel_diffuse_indirect_lighting, { 1 }, channel(&RS::indirect_lighting_channel) },
		{ channel_specular_refelction_lighting, { 1 }, channel(&RS::specular_reflection_lighting_channel) },
		{ channel_refracted_lighting, { 1 }, channel(&RS::refraction_lighting_channel) },
		{ channel_transmitted_lighting, { 1 }, channel(&RS::transmission_lighting_channel) },
		{ channel_emission_lighting, { 1 }, channel(&RS::emission_lighting_channel) },
		{ channel_participating_media_lighting, { 1 }, channel(&RS::participating_media_lighting_channel) },
		{ channel_sss_lighitng, { 1 }, channel(&RS::sss_lighting_channel) },
		{ splat_filter, { 1 }, [](const RS& s) { EXPECT_EQ(s.splat_filter->getType(), Veltra::SplatFilter::SplatFilterType_Radial); } },
		{ splat_cubic_ring, { 0, 0.5f }, splatCubic(0.5, 0.333) },
		{ splat_cubic_blur, { 0, 0.25f }, splatCubic(0.333, 0.25) },
		{ downsize_filter, { 1 }, [](const RS& s) { EXPECT_EQ(s.downsize_filter->getType(), Veltra::DownsizeFilter::DownsizeFilterType_Sharp); } },
		{ downsize_cubic_radius, { 0, 2.25f }, downsizeCubic(2.25, 0.0, 1.0) },
		{ downsize_cubic_ring, { 0, 0.5f }, downsizeCubic(1.6, 0.5, 1.0) },
		{ downsize_cubic_blur, { 0, 0.5f }, downsizeCubic(1.6, 0.0, 0.5) },
	};
	// In the order of the block's white balance list, so the position is the parameter value:
	// index 3 is "D65", the default.
	const char* const whites[] = { "E", "D50", "D55", "D65", "D75", "A", "B", "C", "9300", "F2", "F7", "F11" };
	int index = 0;
	for(const Row& row : rows)
	{
		SCOPED_TRACE(std::to_string(row.id) + " row " + std::to_string(index++));
		VM_Renderer renderer;
		IParamBlock2* pb = renderer.getParamBlock();
		// Splat ring and blur are used only by the cubic filter, value 2, while the default 0
		// selects another. The downsize rows need no such step because their default, 0, already
		// is the cubic filter.
		if(row.id == splat_cubic_ring || row.id == splat_cubic_blur)
			pb->SetValue(splat_filter, 0, 2);
		setValue(pb, row.id, row.value);
		// Ends the previous row's session before the root is set again, so each row converts into
		// a newly started scene. The qualified call avoids recording an event.
		main().VM_Session::end();
		main().setSceneRoot(&root);
		main().heldBlock = pb;
		convertRenderSettings(main());
		// The block belongs to this iteration's renderer and dies with it, so the session must not
		// keep the pointer.
		main().heldBlock = nullptr;
		const ReadBack read = writeAndRead(main(), tmp.path());
		ASSERT_NE(read.settings, nullptr);
		row.check(*read.settings);
	}
	for(int w = 0; w < 12; ++w)
	{
		SCOPED_TRACE(whites[w]);
		VM_Renderer renderer;
		renderer.getParamBlock()->SetValue(white_balance, 0, w);
		main().VM_Session::end();
		main().setSceneRoot(&root);
		convertRenderSettings(main(), renderer.getParamBlock());
		double x = 0, y = 0;
		// The expected coordinates are looked up by name in the SDK's table, so the test checks
		// the mapping from list index to name and not the numbers themselves.
		Veltra::SceneNodeRenderSettings::getWhitePointForWhiteBalance(Veltra::String(whites[w]), x, y);
		const ReadBack read = writeAndRead(main(), tmp.path());
		ASSERT_NE(read.settings->white_point.getPointer(), nullptr);
		EXPECT_NEAR(read.settings->white_point->x, x, 1e-6);
		EXPECT_NEAR(read.settings->white_point->y, y, 1e-6);
	}
	// Every value used above is within its range, so the conversion has nothing to warn about.
	EXPECT_TRUE(windowLines().empty());
}

// Out-of-range filters, white points and tone-mapping methods: the warning line and the
// fallback.
TEST_F(RendererTest, OutOfRangeValuesWarnAndFallBack)
{
	VM_Renderer renderer;
	IParamBlock2* pb = renderer.getParamBlock();
	main().setSceneRoot(&root);
	// A first conversion with the defaults supplies the reference values: the white point for
	// index 3, the tone mapping type for method 1 and its pre-scale of 4.
	convertRenderSettings(main(), pb);
	convertToneMapping(main(), pb);
	const double x = main().scene.getRenderSettings()->white_point->x;
	const int type = main().scene.getTonemapping()->tonemap_type;
	const double pre = main().scene.getTonemapping()->pre_scale;
	// One step outside each range: the filters end at 2 and start at 0, the white balance list
	// ends at 11 and the tone mapping methods at 2.
	pb->SetValue(splat_filter, 0, 3);
	pb->SetValue(downsize_filter, 0, -1);
	pb->SetValue(white_balance, 0, 12);
	pb->SetValue(tonemapping, 0, 3);
	// A valid value next to an invalid method. The pre-scale must stay at its earlier 4, which
	// shows that a bad method leaves the whole tone mapping node alone and not just its type.
	pb->SetValue(tone_reinhard_pre_scale, 0, 9.f);
	convertRenderSettings(main(), pb);
	convertToneMapping(main(), pb);
	EXPECT_EQ(windowLines(), (Strings{ "WARNING: Invalid splat filter", "WARNING: Invalid downsize filter",
		"WARNING: White balance 12 is not an entry of its list (0 to 11): D65 is used.", "WARNING: Invalid tonemapping method." }));
	const Veltra::SceneNodeRenderSettingsRef s = main().scene.getRenderSettings();
	EXPECT_EQ(s->splat_filter->getType(), Veltra::SplatFilter::SplatFilterType_Box);
	EXPECT_EQ(s->downsize_filter->getType(), Veltra::DownsizeFilter::DownsizeFilterType_Gaussian);
	EXPECT_EQ(s->white_point->x, x);
	EXPECT_EQ(main().scene.getTonemapping()->tonemap_type, type);
	EXPECT_EQ(main().scene.getTonemapping()->pre_scale, pre);
}

// Sampling method and the alpha switch, and the halt values with the progress total.
TEST_F(RendererTest, SamplingMethodsAndHaltValues)
{
	VM_Renderer renderer;
	IParamBlock2* pb = renderer.getParamBlock();
	main().setSceneRoot(&root);
	main().heldBlock = pb;
	for(int method = 0; method <= 4; ++method)
		for(int alpha : { 0, 1 })
		{
			SCOPED_TRACE(std::to_string(method) + " " + std::to_string(alpha));
			pb->SetValue(sampling_method, 0, method);
			pb->SetValue(render_foreground_alpha, 0, alpha);
			convertRenderSettings(main());
			const ReadBack read = writeAndRead(main(), tmp.path());
			// Method 0 sets none of the three switches, 1 sets metropolis, 2 bidirectional, 3 both
			// and 4 the shadow pass. With method 4 the alpha switch is held off even when the user
			// has turned it on.
			EXPECT_EQ(read.settings->getBoolSetting("metropolis"), method == 1 || method == 3);
			EXPECT_EQ(read.settings->getBoolSetting("bidirectional"), method == 2 || method == 3);
			EXPECT_EQ(read.settings->getBoolSetting("shadow_pass"), method == 4);
			EXPECT_EQ(read.settings->getBoolSetting("render_foreground_alpha"), alpha == 1 && method != 4);
		}
	struct Halt
	{
		int useSamples, useTime;
		double spp, seconds, total;
	};
	// A limit that is switched off is stored as -1. The progress total adds the active limits and
	// drops the fraction: 250.75 samples give 250, and with 90 seconds the total is 340. With
	// neither limit it is 0.
	const Halt halts[] = { { 0, 0, -1, -1, 0 }, { 1, 0, 250.75, -1, 250 }, { 0, 1, -1, 90, 90 }, { 1, 1, 250.75, 90, 340 } };
	for(const Halt& h : halts)
	{
		SCOPED_TRACE(std::to_string(h.useSamples) + std::to_string(h.useTime));
		pb->SetValue(use_halt_samples, 0, h.useSamples);
		pb->SetValue(halt_samples, 0, 250.75f);
		pb->SetValue(use_halt_time, 0, h.useTime);
		pb->SetValue(halt_time, 0, 90);
		// A leftover value from an imagined earlier render, so the check for zero proves that the
		// conversion restarts the progress.
		main().progressDone = 5;
		convertRenderSettings(main());
		EXPECT_EQ(main().haltSamplesPerPixel, h.spp);
		EXPECT_EQ(main().haltTime, h.seconds);
		EXPECT_EQ(main().progressDone, 0.0);
		EXPECT_EQ(main().progressTotal, h.total);
		const ReadBack read = writeAndRead(main(), tmp.path());
		EXPECT_EQ(read.settings->getDoubleSetting("halt_samples_per_pixel"), h.spp);
		EXPECT_EQ(read.settings->getDoubleSetting("halt_time"), h.seconds);
	}
}

// Tone mapping of each method; camera tone mapping with every response function the plug-in
// lists passes the session's tone mapper.
TEST_F(RendererTest, ToneMapping)
{
	VM_Renderer renderer;
	IParamBlock2* pb = renderer.getParamBlock();
	main().setSceneRoot(&root);
	pb->SetValue(tonemapping, 0, 0);
	pb->SetValue(tone_linear_scale, 0, 2.5f);
	convertToneMapping(main(), pb);
	// Fetched once and used through the later conversions. The checks work because a conversion
	// changes this node in place instead of replacing it.
	Veltra::SceneNodeTonemappingRef node = main().scene.getTonemapping();
	EXPECT_EQ(node->tonemap_type, Veltra::SceneNodeTonemapping::TonemapType_Linear);
	EXPECT_EQ(node->scale, 2.5);
	pb->SetValue(tonemapping, 0, 1);
	pb->SetValue(tone_reinhard_pre_scale, 0, 3.f);
	pb->SetValue(tone_reinhard_post_scale, 0, 1.5f);
	pb->SetValue(tone_reinhard_burn, 0, 7.f);
	convertToneMapping(main(), pb);
	EXPECT_EQ(node->tonemap_type, Veltra::SceneNodeTonemapping::TonemapType_Reinhard);
	EXPECT_EQ((std::vector<double>{ node->pre_scale, node->post_scale, node->burn }), (std::vector<double>{ 3.0, 1.5, 7.0 }));

	const std::vector<MSTR>& responses = VM_Plugin_Instance::instance()->getCameraResponseFunctions();
	ASSERT_FALSE(responses.empty());
	RendParams params;
	params.width = 16;
	params.height = 12;
	main().setRenderParams(params);
	// The qualified call gives the base session the block without the extra recording and
	// conversion of the override. Size and settings must both be known before the image buffers
	// are created.
	main().VM_Session::applySettings(pb);
	ASSERT_TRUE(main().createImageBuffers(false)) << ::testing::PrintToString(log());
	pb->SetValue(tonemapping, 0, 2);
	pb->SetValue(tone_camera_film_iso, 0, 400.f);
	pb->SetValue(tone_camera_ev_adjust, 0, -1.5f);
	for(const MSTR& name : responses)
	{
		SCOPED_TRACE(name.data());
		pb->SetValue(tone_camera_response, 0, name.data());
		convertToneMapping(main(), pb);
		EXPECT_EQ(node->tonemap_type, Veltra::SceneNodeTonemapping::TonemapType_Camera);
		EXPECT_EQ(node->film_iso, 400.0);
		EXPECT_EQ(node->ev_adjust, -1.5);
		// The block stores only the bare name of a response function, and the conversion adds the
		// directory and the extension. The path is relative, so it is the tone mapper that has to
		// find the file, as the next check confirms.
		EXPECT_EQ(node->response_function_path.str(), "data/camera_response_functions/" + std::string(name.data()) + ".txt");
		EXPECT_TRUE(main().updateToneMapper(false)) << ::testing::PrintToString(log());
	}

	// Written into a scene, the camera tone mapping renders through the console program.
	pb->SetValue(tone_camera_response, 0, responses.front().data());
	// The time limit goes off and one sample per pixel becomes the only limit, so the console
	// render stops quickly and does not depend on the machine's speed.
	pb->SetValue(use_halt_time, 0, 0);
	pb->SetValue(use_halt_samples, 0, 1);
	pb->SetValue(halt_samples, 0, 1.f);
	main().heldBlock = pb;
	convertRenderSettings(main());
	convertToneMapping(main(), pb);
	main().VM_Session::applySettings(pb);
	// The camera's and the lights' own export are not part of this test: a camera at the
	// origin looking at an emitting quad.
	Veltra::SceneNodeCameraRef camera = main().scene.camera.camera;
	camera->keyframes.push_back(Veltra::KeyFrame());
	// Nearly a pinhole with a fixed focus distance, so the picture does not depend on depth of
	// field and the distance read below is the one used.
	camera->aperture_radius = 1e-6;
	camera->autofocus = false;
	Reference<Veltra::SceneNodeRoot> sceneRoot = main().scene.getRootNode();
	Reference<Veltra::DiffuseMaterial> glow = new Veltra::DiffuseMaterial();
	// Black albedo with a constant emission: the quad reflects nothing and is the scene's own
	// light source, so no other light is needed.
	glow->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(0.0));
	glow->base_emission = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(1.0));
	Veltra::SceneNodeMaterialRef emitter = new Veltra::SceneNodeMaterial(glow);
	sceneRoot->addNode(emitter);
	Reference<Veltra::SceneNodeMesh> quad = new Veltra::SceneNodeMesh();
	quad->mesh = new Veltra::Mesh();
	quad->mesh->num_uv_mappings = 0;
	// The quad lies at this distance along y and reaches as far to each side, 45 degrees from the
	// axis. It scales with the focus distance and so covers the same angle whatever the default
	// is.
	const float d = (float)camera->focus_distance;
	for(const Veltra::Mesh::Vec3f& c : std::vector<Veltra::Mesh::Vec3f>{ { -d, d, -d }, { d, d, -d }, { d, d, d }, { -d, d, d } })
		quad->mesh->vert_positions.push_back(c);
	const uint32_t uv[3] = { 0, 0, 0 };
	// Two triangles sharing the diagonal from corner 0 to corner 2. The texture indices are zeros
	// because the mesh has no texture mapping.
	const uint32_t first[3] = { 0, 1, 2 }, second[3] = { 0, 2, 3 };
	quad->mesh->addTriangle(first, uv, 0);
	quad->mesh->addTriangle(second, uv, 0);
	quad->mesh->validate();
	sceneRoot->addNode(quad);
	Reference<Veltra::SceneNodeModel> model = new Veltra::SceneNodeModel();
	model->geometry = quad;
	model->materials.push_back(emitter);
	model->keyframes.push_back(Veltra::KeyFrame());
	sceneRoot->addNode(model);
	const std::string scene = tmp.file("camera_tonemapping.vls");
	const std::string png = tmp.file("camera_tonemapping.png");
	main().scene.getRootNode()->writeToXMLFile(Veltra::String(scene), false, nullptr);
	// The paths are quoted for the shell, and error output is merged into the captured text so
	// that a failed render explains itself in the assertion message.
	const CommandResult r = runCommand("'" + std::string(VELTRA_BIN_DIR) + "/veltra_console' '" + scene + "' -o '" + png +
		"' -haltspp 1 -t 1 2>&1");
	EXPECT_EQ(r.status, 0) << r.text;
	EXPECT_TRUE(std::filesystem::exists(png)) << r.text;
}

namespace
{

// The session's events of one reaction.
Strings sessionEvents()
{
	Strings out;
	for(const std::string& e : events())
		if(e.rfind("main ", 0) == 0)
			out.push_back(e);
	return out;
}

} // namespace

// The reactions: GPU restores the sampling method; aperture and tone-mapping changes
// reconvert only their parts; other parameters reconvert everything; outside a render nothing
// touches a session.
TEST_F(RendererTest, Reactions)
{
	VM_Renderer renderer;
	IParamBlock2* pb = renderer.getParamBlock();
	main().setSceneRoot(&root);

	// Outside a render: the block follows, the session is untouched.
	pb->SetValue(sampling_method, 0, 3);
	pb->SetValue(hybrid_gpu, 0, 1);
	// Turning the GPU on puts the method to 0 and remembers the 3. Turning it off brings the 3
	// back, all without a session holding the block.
	EXPECT_EQ(pb->GetInt(sampling_method), 0);
	pb->SetValue(hybrid_gpu, 0, 0);
	EXPECT_EQ(pb->GetInt(sampling_method), 3);
	pb->SetValue(f_stop, 0, 4.f);
	pb->SetValue(tonemapping, 0, 0);
	pb->SetValue(exposure_time, 0, 0.04f);
	EXPECT_TRUE(sessionEvents().empty());

	// From here the session appears to be rendering with this block, and the same parameter
	// changes now have to reach it.
	main().heldBlock = pb;
	struct Case
	{
		ParamID id;
		Value value;
		Strings expected;
	};
	// The rows run on one block without a reset between them. The camera response row writes the
	// default name again and still expects a reaction, so a reaction follows from the write and
	// not from a difference. The file name touches no session and is checked after the loop.
	const Case cases[] = {
		{ f_stop, { 0, 5.6f }, { "main reconvert camera" } },
		{ use_radius, { 1 }, { "main reconvert camera" } },
		{ aperture_radius, { 0, 0.2f }, { "main reconvert camera" } },
		{ aperture_shape, { 1 }, { "main reconvert camera" } },
		{ num_blades, { 7 }, { "main reconvert camera" } },
		{ start_angle, { 0, 10.f }, { "main reconvert camera" } },
		{ tonemapping, { 2 }, { "main reconvert tone mapping", "main image copy due" } },
		{ tone_reinhard_burn, { 0, 3.f }, { "main reconvert tone mapping", "main image copy due" } },
		{ tone_camera_response, { 0, 0.f, "dscs315" }, { "main reconvert tone mapping", "main image copy due" } },
		{ supersampling, { 4 }, { "main reconvert settings" } },
		{ channel_depth, { 1 }, { "main reconvert settings" } },
		{ export_filename, { 0, 0.f, "/tmp/a.vls" }, {} },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.id);
		events().clear();
		setValue(pb, c.id, c.value);
		EXPECT_EQ(sessionEvents(), c.expected);
	}
	EXPECT_EQ(std::string(exportFileDialogInitialFile().data()), "/tmp/a.vls");

	events().clear();
	pb->SetValue(sampling_method, 0, 1);
	pb->SetValue(hybrid_gpu, 0, 1);
	EXPECT_EQ(pb->GetInt(sampling_method), 0);
	// Read from the scene without calling a conversion, which shows that the reaction itself has
	// already reconverted the settings during the render.
	EXPECT_TRUE(main().scene.getRenderSettings()->getBoolSetting("gpu"));
	pb->SetValue(hybrid_gpu, 0, 0);
	EXPECT_EQ(pb->GetInt(sampling_method), 1);
	EXPECT_TRUE(main().scene.getRenderSettings()->getBoolSetting("metropolis"));
	EXPECT_FALSE(main().scene.getRenderSettings()->getBoolSetting("gpu"));
	EXPECT_TRUE(log().empty()) << ::testing::PrintToString(log());
	main().heldBlock = nullptr;
}

// Exposure time and motion-blur duration stay consistent through the frame rate, in both
// directions and at several rates; the nested change messages end.
TEST_F(RendererTest, ExposureAndMotionBlurDuration)
{
	for(int fps : { 24, 25, 30, 60 })
	{
		SCOPED_TRACE(fps);
		// With 4800 ticks a second this gives 200, 192, 160 and 80 ticks a frame for the four
		// rates, all whole numbers, so the frame rate read back is exact.
		state().ticksPerFrame = TIME_TICKSPERSEC / fps;
		ASSERT_EQ(GetFrameRate(), fps);
		VM_Renderer renderer;
		IParamBlock2* pb = renderer.getParamBlock();
		main().VM_Session::end();
		main().setSceneRoot(&root);
		main().heldBlock = pb;
		pb->SetValue(use_motion_blur, 0, 1);
		// Moves the host to its third frame without telling the session. The frame time matches
		// later only if the reaction refreshes the time record.
		state().time = 2 * state().ticksPerFrame;

		events().clear();
		pb->SetValue(exposure_time, 0, 0.02f);
		// Seconds times frame rate gives frames: 0.02 s is 0.48 of a frame at 24 frames a second
		// and 1.2 frames at 60.
		EXPECT_NEAR(pb->GetFloat(motion_blur_duration), 0.02 * fps, 1e-5);
		// The duration set from the reaction runs its own reaction once more.
		const Strings tail = { "main refresh time", "main reconvert tone mapping", "main image copy due", "main reconvert camera" };
		Strings twice = tail;
		twice.insert(twice.begin(), tail.begin(), tail.end());
		EXPECT_EQ(sessionEvents(), twice);
		EXPECT_EQ(main().scene.time.frameTime, state().time);

		// This switch decides which value leads. While it is on, the duration sets the exposure
		// time, so one frame at 25 frames a second becomes 0.04 s; the follower does not write
		// back, which keeps the messages from circling.
		pb->SetValue(use_motion_blur_duration, 0, 1);
		pb->SetValue(motion_blur_duration, 0, 1.f);
		EXPECT_NEAR(pb->GetFloat(exposure_time), 1.0 / fps, 1e-6);
		// Switched off, the duration follows the exposure time again.
		pb->SetValue(use_motion_blur_duration, 0, 0);
		pb->SetValue(exposure_time, 0, 0.5f / fps);
		EXPECT_NEAR(pb->GetFloat(motion_blur_duration), 0.5, 1e-5);
		main().heldBlock = nullptr;
	}
	state().ticksPerFrame = 160;
	// The Part's example at 25 frames a second.
	state().ticksPerFrame = TIME_TICKSPERSEC / 25;
	VM_Renderer renderer;
	IParamBlock2* pb = renderer.getParamBlock();
	pb->SetValue(exposure_time, 0, 0.02f);
	EXPECT_NEAR(pb->GetFloat(motion_blur_duration), 0.5, 1e-6);
	pb->SetValue(use_motion_blur_duration, 0, 1);
	pb->SetValue(motion_blur_duration, 0, 1.f);
	EXPECT_NEAR(pb->GetFloat(exposure_time), 0.04, 1e-6);
	// Later checks assume 160 ticks a frame, so the rate is put back before the test ends.
	state().ticksPerFrame = 160;
}

// The global context's scales for parallel and perspective views, and the host queries.
TEST_F(RendererTest, GlobalContextAndHostQueries)
{
	VM_Renderer renderer;
	RendParams params;
	params.width = 200;
	params.height = 100;
	params.firstFrame = 80;
	ViewParams view;
	view.projType = PROJ_PERSPECTIVE;
	view.fov = 1.2f;
	ASSERT_EQ(renderer.Open(&root, nullptr, &view, params, nullptr), 1);
	// A reference and not a copy, so the later calls to Render and Close show through it.
	const VM_Global_Context& g = renderer.getGlobalContext();
	EXPECT_EQ(g.renderer, &renderer);
	EXPECT_EQ(g.devWidth, 200);
	EXPECT_EQ(g.devHeight, 100);
	EXPECT_FLOAT_EQ(g.devAspect, 0.5f);
	EXPECT_FLOAT_EQ(g.xc, 100.f);
	EXPECT_FLOAT_EQ(g.yc, 50.f);
	EXPECT_EQ(g.time, 80);
	EXPECT_FALSE(g.antialias);
	MaxSDK::Bitmap bitmap(200, 100);
	FrameRendParams frame;
	ASSERT_EQ(renderer.Render(96, &bitmap, frame, nullptr, nullptr, &view), 1);
	// Half the field of view is 0.6 and half the width is 100, so the scale is about -146.2. The
	// vertical scale has the opposite sign and is multiplied by the aspect, 100 / 200 = 0.5,
	// giving about 73.1.
	EXPECT_FLOAT_EQ(g.xscale, -(1.f / std::tan(0.6f)) * 100.f);
	EXPECT_FLOAT_EQ(g.yscale, -(g.xscale * 0.5f));
	EXPECT_EQ(g.projType, PROJ_PERSPECTIVE);
	view.projType = PROJ_PARALLEL;
	view.zoom = 2.f;
	ASSERT_EQ(renderer.Render(96, &bitmap, frame, nullptr, nullptr, &view), 1);
	// In a parallel view the zoom replaces the field of view: 0.0025 / 2 * 200 is 0.25, and the
	// vertical scale is -0.125. Both scales are set anew by this Render, with no second Open.
	EXPECT_FLOAT_EQ(g.xscale, 0.0025f / 2.f * 200.f);
	EXPECT_FLOAT_EQ(g.yscale, -(g.xscale * 0.5f));
	// The calls go through the host's base type, as the host would make them, and expect neutral
	// answers: no filter size, no instances and an opaque black environment.
	RenderGlobalContext& base = renderer.globalContext;
	EXPECT_EQ(base.GetAAFilterSize(), 0.f);
	EXPECT_EQ(base.NumRenderInstances(), 0);
	const AColor env = base.EvalGlobalEnvironMap(Point3(0.f, 0.f, 1.f));
	EXPECT_EQ((std::vector<float>{ env.r, env.g, env.b, env.a }), (std::vector<float>{ 0, 0, 0, 1 }));
	renderer.Close(nullptr);
	EXPECT_EQ(g.renderer, nullptr);

	// Requirement 1 follows "export_on"; others are false.
	EXPECT_TRUE(hostUsesFrameBuffer(&renderer));
	// Exporting to a file needs no frame buffer window, so this one switch turns the requirement
	// on and the host stops using its buffer.
	renderer.getParamBlock()->SetValue(export_on, 0, 1);
	EXPECT_TRUE(renderer.HasRequirement(kRequirement_NoVFB));
	EXPECT_FALSE(renderer.HasRequirement(2));
	EXPECT_FALSE(hostUsesFrameBuffer(&renderer));

	// The class name is the version text; the renderer list shows the descriptor's name.
	MSTR name;
	renderer.GetClassName(name);
	EXPECT_EQ(std::string(name.data()), "Veltra 4.2.21 (0.7.4)");
	EXPECT_EQ(std::string(classDescriptor(0)->ClassName()), "Veltra Renderer");
	EXPECT_NE(renderer.GetInterface(TAB_DIALOG_OBJECT_INTERFACE_ID), nullptr);
	MSTR vendor;
	renderer.GetVendorInformation(vendor);
	EXPECT_EQ(std::string(vendor.data()), "Veltra MAX");
}

// The conversion has the time record read the motion-blur values again.
TEST_F(RendererTest, ConversionRereadsTheTimeRecord)
{
	VM_Renderer renderer;
	IParamBlock2* pb = renderer.getParamBlock();
	main().setSceneRoot(&root);
	// The time is set before the motion-blur values change, so the record still holds the old
	// ones. Only the conversion can bring in the new values.
	main().scene.setTime(320);
	pb->SetValue(use_motion_blur, 0, 1);
	pb->SetValue(motion_blur_samples, 0, 3);
	pb->SetValue(use_motion_blur_duration, 0, 1);
	pb->SetValue(motion_blur_duration, 0, 0.5f);
	pb->SetValue(motion_blur_offset, 0, 0.25f);
	convertRenderSettings(main(), pb);
	const Scene_Time& t = main().scene.time;
	EXPECT_EQ(t.sampleCount, 3);
	EXPECT_EQ(t.sampleStep, 160 / 2);
	EXPECT_EQ(t.shutterOffset, 40);
	// At 160 ticks a frame the offset of 0.25 is 40 ticks, so the shutter opens at 320 + 40 = 360.
	// The duration of 0.5 is 80 ticks, so it closes at 440.
	EXPECT_EQ(t.shutterOpen, 360);
	EXPECT_EQ(t.shutterClose, 360 + 80);
	// With motion blur off the shutter opens and closes at the frame time itself. Offset and
	// duration are still stored in the block but no longer count.
	pb->SetValue(use_motion_blur, 0, 0);
	convertRenderSettings(main(), pb);
	EXPECT_EQ(t.sampleStep, 0);
	EXPECT_EQ(t.shutterOpen, 320);
	EXPECT_EQ(t.shutterClose, 320);
}
