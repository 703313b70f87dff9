// Interactive renders driven by host edits: the room fixture renders in an interactive session
// through the SDK library while the stand-in host's event loop runs; the scene edits reach the
// running render through the event manager's drains (material, light, deletion, viewport and
// time), the host scene is walked once, a drain inside a drain does nothing and a drain with
// nothing changed updates nothing. The runner applies scripted edits to an interactive session
// of the built plug-in.

#include "exporters/max/source/sessions/VM_Main_Session.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/EventLoop.h"
#include "exporters/max/fakehost/InteractiveSession.h"
#include "exporters/max/fakehost/SceneEvents.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/renderer/VM_Renderer.h"
#include "exporters/max/source/renderer/VM_Renderer_Params.h"
#include "exporters/max/source/testsupport/Pictures.h"

#include "sdk/KeyFrame.h"
#include "sdk/SceneNodeCamera.h"

#include "sdk_client/HardwareInfo.h"
#include "sdk_client/testsupport/RunCommand.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

const std::string room = VELTRA_MAX_FIXTURES "/room.json";
constexpr int WIDTH = 24, HEIGHT = 18;
// Generous: the machine may be loaded.
constexpr double LIMIT_SECONDS = 120.0;

struct Mean
{
	double r = 0, g = 0, b = 0;
};

// The mean colour of columns x0..x1 over the middle half of the bitmap's rows.
Mean region(const MaxSDK::Bitmap& bm, int x0, int x1)
{
	Mean m;
	std::vector<BMM_Color_fl> row((size_t)bm.Width());
	int n = 0;
	for(int y = bm.Height() / 4; y < 3 * bm.Height() / 4; ++y)
	{
		bm.GetPixels(0, y, bm.Width(), row.data());
		for(int x = x0; x < x1; ++x, ++n)
		{
			m.r += row[(size_t)x].r;
			m.g += row[(size_t)x].g;
			m.b += row[(size_t)x].b;
		}
	}
	m.r /= n;
	m.g /= n;
	m.b /= n;
	return m;
}

// A progress callback that can run the host's loop inside itself, as a host's progress bar
// that pumps messages does, and counts how deep its calls nest.
struct PumpingProgress : RecordingProgress
{
	int Progress(int done, int total) override
	{
		++depth;
		maxDepth = std::max(maxDepth, depth);
		if(inside)
		{
			std::function<void()> run = std::move(inside);
			inside = nullptr;
			run();
		}
		--depth;
		++reportsSeen;
		return 0;
	}
	std::function<void()> inside;
	int depth = 0, maxDepth = 0, reportsSeen = 0;
};

// A display that notes the colour of the left wall in every picture it is asked to show.
struct WatchingDisplay : IIRenderMgr
{
	explicit WatchingDisplay(const MaxSDK::Bitmap& shown_bitmap) : bitmap(shown_bitmap) {}
	void UpdateDisplay() override
	{
		IIRenderMgr::UpdateDisplay();
		leftWall.push_back(region(bitmap, 0, 3));
	}
	const MaxSDK::Bitmap& bitmap;
	std::vector<Mean> leftWall;
};

class InteractiveRenderTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		resetRenderers();
		eventLoop().reset();
		GetISceneEventManager()->reset();
		state().launchRecordOnly = true;
		::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
		ASSERT_FALSE(VM_Plugin_Instance::instance()->getContext().isNull());
		sessions = std::make_unique<VM_Sessions>();
		setRenderSessions(sessions.get());
		VM_LogWindow::close();
		VM_LogWindow::classRegistered = false;
		scene = loadHostScene(room);
		state().masterScale = scene->masterScale;
	}

	void TearDown() override
	{
		sessions->main.end();
		setRenderSessions(nullptr);
		sessions.reset();
		VM_LogWindow::close();
		eventLoop().reset();
		GetISceneEventManager()->reset();
	}

	// Runs the host's loop until the bitmap shows what test asks for.
	bool runUntilPicture(const std::function<bool(const Mean& left, const Mean& right)>& test)
	{
		return eventLoop().runUntil([&] { return test(region(bm, 0, 3), region(bm, WIDTH - 3, WIDTH)); }, LIMIT_SECONDS);
	}

	// Looking along +y from (0, y, 0).
	static Matrix3 viewFrom(float y)
	{
		Matrix3 camera_to_world;
		camera_to_world.SetRow(0, Point3(1.f, 0.f, 0.f));
		camera_to_world.SetRow(1, Point3(0.f, 0.f, 1.f));
		camera_to_world.SetRow(2, Point3(0.f, -1.f, 0.f));
		camera_to_world.SetTrans(Point3(0.f, y, 0.f));
		return Inverse(camera_to_world);
	}

	// The renderer renders on: it halts only at a million samples per pixel.
	static void renderOn(VM_Renderer& r)
	{
		r.pblock->SetValue(use_halt_samples, 0, 1);
		r.pblock->SetValue(halt_samples, 0, 1.0e6f);
		r.pblock->SetValue(use_halt_time, 0, 0);
	}

	// A user view from just behind the middle of the room: the red wall on the left, the green
	// one on the right.
	static void lookAcrossTheRoom(ViewExp& vp)
	{
		vp.viewType = VIEW_PERSP_USER;
		vp.view.affineTM = viewFrom(-0.5f);
		vp.view.fov = 1.5f;
	}

	TestUtils::TempDir tmp{ "veltramax_interactive" };
	std::unique_ptr<VM_Sessions> sessions;
	std::unique_ptr<HostScene> scene;
	MaxSDK::Bitmap bm{ WIDTH, HEIGHT };
};

std::string describe(const Mean& m) { return std::to_string(m.r) + " " + std::to_string(m.g) + " " + std::to_string(m.b); }

} // namespace

TEST_F(InteractiveRenderTest, HostEditsReachTheRunningRender)
{
	VM_Renderer r;
	renderOn(r);
	ViewExp vp;
	lookAcrossTheRoom(vp);
	IIRenderMgr display;
	PumpingProgress progress;
	IInteractiveRender& ir = r.interactive;
	beginInteractiveSession(ir, &scene->root, vp, display, progress, bm);
	VM_Main_Session& s = sessions->main;
	ASSERT_TRUE(s.renderer.nonNull()) << s.renderer.isNull();
	ASSERT_TRUE(s.eventManager.isRunning());
	ASSERT_EQ(s.eventManager.session, &s);
	EXPECT_EQ(s.scene.walks, 1);

	// The first pictures: the red wall on the left, the green one on the right, both lit alike.
	ASSERT_TRUE(runUntilPicture([](const Mean& l, const Mean& rt) { return l.r > 2 * l.g && rt.g > 2 * rt.r; }))
		<< describe(region(bm, 0, 3)) << " / " << describe(region(bm, WIDTH - 3, WIDTH));

	// The ratio of the left wall's red to the right wall's green, lit from the middle.
	const double q0 = region(bm, 0, 3).r / region(bm, WIDTH - 3, WIDTH).g;
	// With nothing changed, drains update nothing.
	const int updates = s.interactiveUpdates;
	const Veltra::Renderer* renderer = s.renderer.getPointer();
	const int drained = progress.reportsSeen;
	eventLoop().advance(200);
	EXPECT_GE(progress.reportsSeen, drained + 4);
	EXPECT_EQ(s.interactiveUpdates, updates);

	// The light moves next to the left wall, then next to the right one: the lit side follows,
	// through the update of changed nodes of the same renderer.
	INode* lamp = scene->find("Lamp");
	ASSERT_NE(lamp, nullptr);
	moveNode(lamp, translationMatrix(-1.6f, 2.5f, 1.4f));
	EXPECT_TRUE(runUntilPicture([&](const Mean& l, const Mean& rt) { return l.r / rt.g > 1.5 * q0; }))
		<< describe(region(bm, 0, 3)) << " / " << describe(region(bm, WIDTH - 3, WIDTH));
	moveNode(lamp, translationMatrix(1.6f, 2.5f, 1.4f));
	EXPECT_TRUE(runUntilPicture([&](const Mean& l, const Mean& rt) { return l.r / rt.g < q0 / 1.5; }))
		<< describe(region(bm, 0, 3)) << " / " << describe(region(bm, WIDTH - 3, WIDTH));
	moveNode(lamp, translationMatrix(0.f, 2.5f, 1.4f));
	EXPECT_EQ(s.renderer.getPointer(), renderer);
	EXPECT_GT(s.interactiveUpdates, updates);

	// The red wall's material turns blue in place.
	Mtl* red = scene->material("Red");
	ASSERT_NE(red, nullptr);
	red->diffuse = Color(0.05f, 0.05f, 0.8f);
	materialEdited(scene->find("Left"));
	EXPECT_TRUE(runUntilPicture([](const Mean& l, const Mean&) { return l.b > 2 * l.r && l.b > 2 * l.g; }))
		<< describe(region(bm, 0, 3));
	EXPECT_EQ(s.renderer.getPointer(), renderer);

	// A drain started inside a drain does nothing: an edit raised and delivered from inside
	// the progress report stays collected until the next drain.
	INode* left = scene->find("Left");
	const NodeKey left_key = left->GetHandle();
	bool pumped = false;
	progress.inside = [&] {
		materialEdited(left);
		const int before = s.interactiveUpdates;
		eventLoop().advance(200);
		EXPECT_EQ(s.interactiveUpdates, before);
		EXPECT_EQ(s.eventManager.materialChanged, NodeKeySet{ left_key });
		pumped = true;
	};
	ASSERT_TRUE(eventLoop().runUntil([&] { return pumped; }, LIMIT_SECONDS));
	EXPECT_EQ(progress.maxDepth, 1);
	eventLoop().advance(50);
	EXPECT_TRUE(s.eventManager.materialChanged.empty());

	// The green wall goes: its green leaves the right of the picture.
	deleteNode(scene->find("Right"));
	EXPECT_TRUE(runUntilPicture([](const Mean&, const Mean& rt) { return !(rt.g > 1.5 * rt.r && rt.g > 1.5 * rt.b); }))
		<< describe(region(bm, WIDTH - 3, WIDTH));

	// The viewport looks through the scene's camera: the scene camera follows that node.
	INode* camera = scene->find("Camera");
	ASSERT_NE(camera, nullptr);
	vp.viewType = VIEW_CAMERA;
	vp.camera = camera;
	int before = s.interactiveUpdates;
	eventLoop().advance(50);
	EXPECT_EQ(s.interactiveUpdates, before + 1);
	EXPECT_EQ(s.scene.camera.cameraNode, camera->GetHandle());
	ASSERT_FALSE(s.scene.camera.camera->keyframes.empty());
	EXPECT_NEAR(s.scene.camera.camera->keyframes[0].pos[1], 0.0, 1e-6);

	// Moving the time slider alone updates the render.
	before = s.interactiveUpdates;
	state().time = 3 * GetTicksPerFrame();
	eventLoop().advance(50);
	EXPECT_EQ(s.interactiveUpdates, before + 1);
	EXPECT_EQ(s.scene.time.frameTime, 3 * GetTicksPerFrame());

	// The host scene was walked once, at the start.
	EXPECT_EQ(s.scene.walks, 1);
	EXPECT_TRUE(state().log.empty()) << state().log.front().describe();

	ir.EndSession();
	EXPECT_FALSE(s.eventManager.isRunning());
	EXPECT_TRUE(GetISceneEventManager()->registrations.empty());
	EXPECT_TRUE(eventLoop().timers().empty());
}

namespace
{

bool showsRed(const Mean& m) { return m.r > 2 * m.b && m.r > 2 * m.g; }
bool showsBlue(const Mean& m) { return m.b > 2 * m.r && m.b > 2 * m.g; }

// An interactive session of the room that renders on, seen across the room by a display that
// notes every picture, begun and showing the red wall; the test hands the edits of that wall's
// material to the renderer in update steps of its own.
class InteractiveEditTest : public InteractiveRenderTest
{
protected:
	void SetUp() override
	{
		InteractiveRenderTest::SetUp();
		renderOn(r);
		lookAcrossTheRoom(vp);
		beginInteractiveSession(r.interactive, &scene->root, vp, display, progress, bm);
		ASSERT_TRUE(session().renderer.nonNull());
		ASSERT_TRUE(runUntilPicture([](const Mean& l, const Mean&) { return showsRed(l); })) << describe(region(bm, 0, 3));
	}

	void TearDown() override
	{
		r.interactive.EndSession();
		InteractiveRenderTest::TearDown();
	}

	VM_Main_Session& session() { return sessions->main; }

	// The red wall's material takes the colour and an update step hands the edit to the
	// renderer (the render's copy schedule had long been due); answers the pictures shown before.
	size_t editLeftWall(const Color& colour)
	{
		scene->material("Red")->diffuse = colour;
		session().eventManager.materialChanged.insert(scene->find("Left")->GetHandle());
		const size_t from = display.leftWall.size();
		const int updates = session().interactiveUpdates;
		session().interactiveUpdateStep();
		EXPECT_EQ(session().interactiveUpdates, updates + 1);
		return from;
	}

	// No picture shown from the first given on that holds what shows says.
	void expectNone(size_t from, bool (*shows)(const Mean&))
	{
		for(size_t i = from; i < display.leftWall.size(); ++i)
			EXPECT_FALSE(shows(display.leftWall[i])) << "picture " << i - from << " after the edit: " << describe(display.leftWall[i]);
	}

	VM_Renderer r;
	ViewExp vp;
	WatchingDisplay display{ bm };
	RecordingProgress progress;
};

} // namespace

// Every picture shown once an edit went to the renderer is of the edited scene (or holds none
// of it yet), also while the renderer has still to take the edit in and the tone mapper's last
// pass is older: the red wall turned blue never shows red again, and shows blue; turned red
// again, it never shows blue. A step that changes only the time still brings pictures.
TEST_F(InteractiveEditTest, NoPictureAfterAnEditShowsTheSceneBeforeIt)
{
	struct Case
	{
		Color colour;
		bool (*showsEdit)(const Mean&);
		bool (*showsBefore)(const Mean&);
	};
	for(const Case& c : { Case{ Color(0.05f, 0.05f, 0.8f), showsBlue, showsRed }, Case{ Color(0.8f, 0.05f, 0.05f), showsRed, showsBlue } })
	{
		const size_t from = editLeftWall(c.colour);
		EXPECT_TRUE(eventLoop().runUntil([&] { return display.leftWall.size() > from && c.showsEdit(display.leftWall.back()); }, LIMIT_SECONDS))
			<< describe(region(bm, 0, 3));
		expectNone(from, c.showsBefore);
	}

	const int updates = session().interactiveUpdates;
	const size_t shown = display.leftWall.size();
	state().time = 2 * GetTicksPerFrame();
	session().interactiveUpdateStep();
	EXPECT_EQ(session().interactiveUpdates, updates + 1);
	EXPECT_TRUE(eventLoop().runUntil([&] { return display.leftWall.size() > shown; }, LIMIT_SECONDS));
	EXPECT_TRUE(state().log.empty()) << state().log.front().describe();
}

// The halt is judged on the render of the edited scene: an edit that goes to the renderer when
// the render before it has passed what the halt asks is still rendered up to the halt, and a
// picture of it is shown (the halt may come before the first copy after the edit was due).
TEST_F(InteractiveEditTest, TheHaltAfterAnEditIsTheEditedRendersOwn)
{
	const size_t from = editLeftWall(Color(0.05f, 0.05f, 0.8f));
	// The next step comes at once, as on a loaded machine before the renderer answers.
	session().haltSamplesPerPixel = 1.0;
	session().interactiveUpdateStep();
	ASSERT_TRUE(eventLoop().runUntil([&] { return !session().rendering; }, LIMIT_SECONDS));
	EXPECT_GE(session().renderer->impl->getSamplesPerPixel(), 1.0);
	EXPECT_GT(display.leftWall.size(), from);
	expectNone(from, showsRed);
}

// maxsim's interactive session of the built plug-in: the light moved next to the red wall and
// that wall's material turned blue show in the picture it saves; a bad edit is refused before
// the plug-in loads, an edit of a node the scene lacks fails the run.
TEST_F(InteractiveRenderTest, RunnerAppliesScriptedEdits)
{
	const std::string maxsim = std::string(VELTRA_BIN_DIR) + "/maxsim";
	const std::string plugin = std::string(VELTRA_BIN_DIR) + "/plugins/VeltraMax.so";
	const std::string ppm = tmp.file("interactive.ppm");
	const std::string common = "'" + maxsim + "' --scene '" + room + "' --size 24x18 --set 4=1 --set 5=1000000 --set 6=0 --interactive --render '" + ppm + "' ";
	CommandResult run = runCommand(common + "--edit move:Lamp=-1.6,2.5,1.4 --edit colour:Red=0.05,0.05,0.8 '" + plugin + "' 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	EXPECT_NE(run.text.find("Interactive: camera \"Camera\", 24x18\n  started: rendering\n  edit move:Lamp=-1.6,2.5,1.4: shown\n"
							"  edit colour:Red=0.05,0.05,0.8: shown\n  saved " + ppm + "\n"), std::string::npos) << run.text;
	EXPECT_NE(run.text.find("Log: 0\n"), std::string::npos) << run.text;
	const Picture picture = readPPM(ppm);
	ASSERT_EQ(picture.width, 24);
	double l[3], r[3];
	picture.region(0, 3, l);
	picture.region(21, 24, r);
	EXPECT_GT(l[2], 2 * l[0]) << l[0] << " " << l[1] << " " << l[2];
	EXPECT_GT(l[2], 2 * l[1]) << l[0] << " " << l[1] << " " << l[2];
	EXPECT_GT(r[1], 2 * r[0]) << r[0] << " " << r[1] << " " << r[2];

	run = runCommand(common + "--edit turn:Lamp '" + plugin + "' 2>&1");
	EXPECT_EQ(run.status, 2) << run.text;
	EXPECT_NE(run.text.find("maxsim: bad edit turn:Lamp\n"), std::string::npos) << run.text;
	run = runCommand(common + "--edit delete:Nothing '" + plugin + "' 2>&1");
	EXPECT_EQ(run.status, 1) << run.text;
	EXPECT_NE(run.text.find("  edit delete:Nothing: nothing of that name\n"), std::string::npos) << run.text;
}

namespace
{

// The example room through its camera, small, with the halt set once an edit has been taken.
constexpr int ROOM_W = 40, ROOM_H = 30, CELLS_X = 4, CELLS_Y = 3;
constexpr double EDITED_HALT_SPP = 64;

struct RoomPicture
{
	std::vector<BMM_Color_fl> pixels;
	double samplesPerPixel = 0;

	const BMM_Color_fl& at(int x, int y) const { return pixels[(size_t)y * ROOM_W + x]; }
	static float channel(const BMM_Color_fl& c, int k) { return k == 0 ? c.r : (k == 1 ? c.g : c.b); }

	// The channel's mean over the pixels x0..x1, y0..y1 (ends excluded).
	double mean(int x0, int y0, int x1, int y1, int k) const
	{
		double sum = 0;
		for(int y = y0; y < y1; ++y)
			for(int x = x0; x < x1; ++x)
				sum += channel(at(x, y), k);
		return sum / ((x1 - x0) * (y1 - y0));
	}

	// The mean distance of a pixel's channels from the means of its cell: the picture's noise
	// (and the edges inside the cells, alike in two renders of one scene).
	double spread() const
	{
		const int cw = ROOM_W / CELLS_X, ch = ROOM_H / CELLS_Y;
		double sum = 0;
		for(int cy = 0; cy < CELLS_Y; ++cy)
			for(int cx = 0; cx < CELLS_X; ++cx)
				for(int k = 0; k < 3; ++k)
				{
					const double m = mean(cx * cw, cy * ch, (cx + 1) * cw, (cy + 1) * ch, k);
					for(int y = cy * ch; y < (cy + 1) * ch; ++y)
						for(int x = cx * cw; x < (cx + 1) * cw; ++x)
							sum += std::fabs(channel(at(x, y), k) - m);
				}
		return sum / (3.0 * ROOM_W * ROOM_H);
	}
};

// An edit of the example room, where its picture shows it and where a blue box stood before
// it: the box moved to the middle of the floor, the boxes' blue turned red, the box hidden or
// deleted.
struct RoomEdit
{
	const char* name;
	void (*apply)(HostScene& room);
	int x0, y0, x1, y1; // pixels that show the edit
	int dominant;       // the channel that is then more than twice each other one there (-1: none)
	int bx0, by0, bx1, by1; // pixels blue before the edit, and not after it
};

const RoomEdit ROOM_EDITS[] = {
	{ "BoxMoved", [](HostScene& room) { moveNode(room.find("Box"), translationMatrix(0.f, 3.f, -1.f)); }, 19, 20, 22, 23, 2, 13, 23, 16, 26 },
	{ "BoxesRecoloured",
		[](HostScene& room) {
			room.material("Blue")->diffuse = Color(0.7f, 0.1f, 0.1f);
			materialEdited(room.find("Box"));
			materialEdited(room.find("BoxInstance"));
		},
		24, 22, 28, 26, 0, 24, 22, 28, 26 },
	{ "BoxHidden", [](HostScene& room) { hideNode(room.find("Box"), true); }, 0, 0, 0, 0, -1, 13, 23, 16, 26 },
	{ "BoxDeleted", [](HostScene& room) { deleteNode(room.find("Box")); }, 0, 0, 0, 0, -1, 13, 23, 16, 26 },
};

bool blueIn(const MaxSDK::Bitmap& bm, int x0, int y0, int x1, int y1)
{
	double r = 0, g = 0, b = 0;
	std::vector<BMM_Color_fl> row((size_t)bm.Width());
	for(int y = y0; y < y1; ++y)
	{
		bm.GetPixels(0, y, bm.Width(), row.data());
		for(int x = x0; x < x1; ++x)
		{
			r += row[(size_t)x].r;
			g += row[(size_t)x].g;
			b += row[(size_t)x].b;
		}
	}
	return b > 2 * r && b > 2 * g;
}

// A display that notes, for every picture it is asked to show, whether it has a blue box in the
// pixels given.
struct BoxWatchingDisplay : IIRenderMgr
{
	BoxWatchingDisplay(const MaxSDK::Bitmap& shown_bitmap, const RoomEdit& e) : bitmap(shown_bitmap), edit(e) {}
	void UpdateDisplay() override
	{
		IIRenderMgr::UpdateDisplay();
		blueBefore.push_back(blueIn(bitmap, edit.bx0, edit.by0, edit.bx1, edit.by1));
	}
	const MaxSDK::Bitmap& bitmap;
	const RoomEdit& edit;
	std::vector<bool> blueBefore;
};

class InteractiveDeviceTest : public InteractiveRenderTest, public testing::WithParamInterface<RoomEdit>
{
protected:
	// The room rendered in an interactive session on the processor or the GPU: once it shows a
	// picture the edit is made, and once the renderer has taken it the halt is set; the picture
	// shown when the render has reached it, with the samples the renderer then counts.
	RoomPicture renderEdited(bool gpu)
	{
		RoomPicture out;
		std::unique_ptr<HostScene> room = loadHostScene(VELTRA_MAX_SCENES "/standard_room.json");
		state().masterScale = room->masterScale;
		VM_Renderer r;
		renderOn(r);
		r.pblock->SetValue(hybrid_gpu, 0, gpu ? 1 : 0);
		ViewExp vp;
		vp.setViewCamera(room->find("Camera"), GetCOREInterface()->GetTime());
		MaxSDK::Bitmap bitmap(ROOM_W, ROOM_H);
		BoxWatchingDisplay display(bitmap, GetParam());
		RecordingProgress progress;
		beginInteractiveSession(r.interactive, &room->root, vp, display, progress, bitmap);
		VM_Main_Session& s = sessions->main;
		const char* which = gpu ? "GPU" : "CPU";
		EXPECT_TRUE(eventLoop().runUntil([&] { return !display.blueBefore.empty() && display.blueBefore.back(); }, LIMIT_SECONDS)) << which;
		const int updates = s.interactiveUpdates;
		GetParam().apply(*room);
		EXPECT_TRUE(eventLoop().runUntil([&] { return s.interactiveUpdates > updates && !s.awaitingUpdate; }, LIMIT_SECONDS));
		// Pictures shown from now on are of the edited scene, or hold none of it yet.
		const size_t from = display.blueBefore.size();
		s.haltSamplesPerPixel = EDITED_HALT_SPP;
		EXPECT_TRUE(eventLoop().runUntil([&] { return !s.rendering && s.freshCopy == VM_Main_Session::FRESH_COPY_NONE; }, LIMIT_SECONDS)) << which;
		EXPECT_GT(display.blueBefore.size(), from) << which;
		for(size_t i = from; i < display.blueBefore.size(); ++i)
			EXPECT_FALSE(display.blueBefore[i]) << which << ": picture " << i - from << " after the edit was taken shows the scene before it";
		out.samplesPerPixel = s.renderer.nonNull() ? s.renderer->impl->getSamplesPerPixel() : 0;
		out.pixels.resize((size_t)ROOM_W * ROOM_H);
		for(int y = 0; y < ROOM_H; ++y)
			bitmap.GetPixels(0, y, ROOM_W, &out.pixels[(size_t)y * ROOM_W]);
		r.interactive.EndSession();
		state().viewports.clear();
		EXPECT_TRUE(state().log.empty()) << state().log.front().describe();
		return out;
	}
};

} // namespace

// The same edit in a processor session and in a GPU session of the example room: no picture
// shown once the renderer took the edit has the blue box of the scene before it, and halted at
// the same samples per pixel, the GPU's picture is the processor's within the noise, cell by
// cell, with the edit shown and no more noise than the processor's.
TEST_P(InteractiveDeviceTest, GpuSessionShowsTheEditAsTheProcessorDoes)
{
	Veltra::HardwareInfo hardware(*VM_Plugin_Instance::instance()->getContext());
	if(hardware.getOpenCLDevices()->devices.empty())
		GTEST_SKIP() << "the SDK library reports no OpenCL device on this machine";
	const RoomEdit& edit = GetParam();
	const RoomPicture cpu = renderEdited(false);
	const RoomPicture gpu = renderEdited(true);
	ASSERT_EQ(cpu.pixels.size(), gpu.pixels.size());

	for(const RoomPicture* p : { &cpu, &gpu })
	{
		const char* which = p == &cpu ? "CPU" : "GPU";
		EXPECT_GE(p->samplesPerPixel, EDITED_HALT_SPP) << which;
		if(edit.dominant < 0)
			continue;
		const double d = p->mean(edit.x0, edit.y0, edit.x1, edit.y1, edit.dominant);
		for(int k = 0; k < 3; ++k)
		{
			if(k != edit.dominant)
			{
				EXPECT_GT(d, 2 * p->mean(edit.x0, edit.y0, edit.x1, edit.y1, k)) << which << ": the edit does not show, channel " << k;
			}
		}
	}
	const int cw = ROOM_W / CELLS_X, ch = ROOM_H / CELLS_Y;
	for(int cy = 0; cy < CELLS_Y; ++cy)
		for(int cx = 0; cx < CELLS_X; ++cx)
			for(int k = 0; k < 3; ++k)
			{
				const double c = cpu.mean(cx * cw, cy * ch, (cx + 1) * cw, (cy + 1) * ch, k);
				const double g = gpu.mean(cx * cw, cy * ch, (cx + 1) * cw, (cy + 1) * ch, k);
				EXPECT_NEAR(g, c, 0.15 * c + 0.01) << "cell " << cx << ", " << cy << ", channel " << k;
			}
	EXPECT_LT(gpu.spread(), 1.5 * cpu.spread()) << "GPU " << gpu.spread() << ", CPU " << cpu.spread();
}

INSTANTIATE_TEST_SUITE_P(Edits, InteractiveDeviceTest, testing::ValuesIn(ROOM_EDITS),
	[](const testing::TestParamInfo<RoomEdit>& info) { return std::string(info.param.name); });
