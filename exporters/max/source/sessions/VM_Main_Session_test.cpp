// The render sessions over the stand-in host and the SDK library: the room fixture rendered by
// the built plug-in through maxsim, in process and as an exported scene file that the console
// program renders; export names and animation exports with the recorded launch; cancel and SDK
// errors; the image copy under the float buffer's lock; material previews; interactive renders.

#include "exporters/max/source/sessions/VM_Main_Session.h"
#include "exporters/max/source/materials/VM_Material.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/InteractiveSession.h"
#include "exporters/max/fakehost/Lights.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/renderer/VM_Renderer.h"
#include "exporters/max/source/renderer/VM_Renderer_Params.h"
#include "exporters/max/source/testsupport/Pictures.h"

#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/testsupport/RunCommand.h"

#include "core/Mutex.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

using Strings = std::vector<std::string>;

const std::string maxsim = std::string(VELTRA_BIN_DIR) + "/maxsim";
const std::string plugin = std::string(VELTRA_BIN_DIR) + "/plugins/VeltraMax.so";
const std::string plugin_dir = std::string(VELTRA_BIN_DIR) + "/plugins/VeltraMax";
const std::string room = VELTRA_MAX_FIXTURES "/room.json";

// The wall regions (left, right) of the console's PNG agree with those of the in-process
// picture: region means of 90 pixels at 16 samples, within a sixth of each other and a few levels.
void expectWallsMatch(const Picture& console, const double l[3], const double r[3])
{
	double cl[3], cr[3];
	console.region(0, 5, cl);
	console.region(43, 48, cr);
	for(int c = 0; c < 3; ++c)
	{
		EXPECT_NEAR(cl[c], l[c], std::max(cl[c], l[c]) / 6 + 4.0) << c << ": " << cl[0] << " " << cl[1] << " " << cl[2] << " / " << l[0] << " " << l[1] << " " << l[2];
		EXPECT_NEAR(cr[c], r[c], std::max(cr[c], r[c]) / 6 + 4.0) << c << ": " << cr[0] << " " << cr[1] << " " << cr[2] << " / " << r[0] << " " << r[1] << " " << r[2];
	}
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class SessionTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		resetRenderers();
		state().programPath = maxsim;
		state().launchRecordOnly = true;
		::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
		ASSERT_FALSE(VM_Plugin_Instance::instance()->getContext().isNull());
		sessions = std::make_unique<VM_Sessions>();
		setRenderSessions(sessions.get());
		VM_LogWindow::close();
		VM_LogWindow::classRegistered = false;
		VM_LogWindow::show(true);
		scene = loadHostScene(room);
		state().masterScale = scene->masterScale;
		camera = scene->find("Camera");
	}

	void TearDown() override
	{
		sessions->main.end();
		sessions->material.end();
		setRenderSessions(nullptr);
		sessions.reset();
		VM_LogWindow::close();
	}

	VM_Main_Session& main() { return sessions->main; }

	static Strings log()
	{
		Strings out;
		for(const LogRecord& r : state().log)
			out.push_back(r.describe());
		return out;
	}
	static Strings windowLines() { return VM_LogWindow::listBox ? VM_LogWindow::listBox->lines : Strings(); }

	// A renderer with a small, quick production render: 16 x 12 pixels by default, halting at
	// the samples given.
	static void quickSettings(VM_Renderer& r, float samples)
	{
		r.pblock->SetValue(use_halt_samples, 0, 1);
		r.pblock->SetValue(halt_samples, 0, samples);
		r.pblock->SetValue(use_halt_time, 0, 0);
	}

	TestUtils::TempDir tmp{ "veltramax_sessions" };
	std::unique_ptr<VM_Sessions> sessions;
	std::unique_ptr<HostScene> scene;
	INode* camera = nullptr;
};

} // namespace

// The room through the built plug-in: maxsim renders it with the plug-in renderer in production
// mode into the host's bitmap (left wall red, right wall green; the bitmap holds linear colours);
// with export on, the plug-in writes a scene file that the console program renders, and both
// pictures' wall regions, in the PNG's sRGB encoding, agree within their noise.
TEST_F(SessionTest, RoomThroughThePluginRendersAndExports)
{
	const std::string ppm = tmp.file("room.ppm");
	const std::string common = quoted(maxsim) + " --scene " + quoted(room) + " --size 48x36 --set 4=1 --set 5=16 --set 6=0 ";
	CommandResult run = runCommand(common + "--render " + quoted(ppm) + " " + quoted(plugin) + " 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	EXPECT_NE(run.text.find("Render: camera \"Camera\", 48x36\n  frame 0: rendered\n"), std::string::npos) << run.text;
	// Unloaded after its render, the plug-in leaves no thread behind (the SDK's last shutdown
	// waits for the ray tracer's workers; one still in the unloaded code would crash the host).
	EXPECT_NE(run.text.find("Threads after unload: 1\n"), std::string::npos) << run.text;
	const Picture in_process = readPPM(ppm);
	ASSERT_EQ(in_process.width, 48);
	double l[3], r[3];
	in_process.region(0, 5, l);
	in_process.region(43, 48, r);
	EXPECT_GT(l[0], 2 * l[1]) << l[0] << " " << l[1] << " " << l[2];
	EXPECT_GT(r[1], 2 * r[0]) << r[0] << " " << r[1] << " " << r[2];
	const std::string pfm = tmp.file("room.pfm");
	run = runCommand(common + "--render " + quoted(pfm) + " " + quoted(plugin) + " 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	const Picture encoded = readPFMAsSRGB(pfm);
	ASSERT_EQ(encoded.width, 48);
	encoded.region(0, 5, l);
	encoded.region(43, 48, r);

	const std::string vls = tmp.file("room.vls");
	run = runCommand(common + "--set 163=1 --set 161=0 --set 160=" + quoted(vls) + " --render " + quoted(tmp.file("export.ppm")) + " " +
		quoted(plugin) + " 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	ASSERT_TRUE(std::filesystem::exists(vls)) << run.text;
	const std::string png = tmp.file("room.png");
	run = runCommand(quoted(std::string(VELTRA_BIN_DIR) + "/veltra_console") + " " + quoted(vls) + " -o " + quoted(png) + " -t 2 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	const Picture console = readPNG(png);
	ASSERT_EQ(console.width, 48);
	ASSERT_EQ(console.height, 36);
	expectWallsMatch(console, l, r);
}

// Without an export file name: beside the open scene file, else in the documents folder, else
// a relative name; each with the warning. A sequence of frames puts the four-digit frame
// number before the extension.
TEST_F(SessionTest, ExportFileNames)
{
	struct Case
	{
		const char* parameter;
		const char* sceneFile;
		const char* documents;
		const char* name;
		bool warning;
	};
	const Case cases[] = {
		{ "/out/given.vls", "/scenes/room.max", "/docs", "/out/given.vls", false },
		{ "", "/scenes/room.max", "/docs", "/scenes/room.vls", true },
		{ "", "", "/docs", "/docs/VeltraMax_untitled.vls", true },
		{ "", "", "", "VeltraMax_untitled.vls", true },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		VM_Renderer r;
		r.pblock->SetValue(export_filename, 0, c.parameter);
		state().sceneFilePath = c.sceneFile;
		state().documentsFolder = c.documents;
		VM_LogWindow::listBox->lines.clear();
		main().rendererParams = r.pblock;
		main().resolveExportFileName();
		EXPECT_EQ(main().exportFileName.ToUTF8(), c.name);
		EXPECT_EQ(windowLines(), c.warning ? Strings{ "WARNING: No export filename was set." } : Strings());
	}
	main().exportFileName = MSTR("/out/anim.v2.vls");
	state().renderTimeType = REND_TIMESINGLE;
	EXPECT_EQ(main().frameFileName(), "/out/anim.v2.vls");
	state().renderTimeType = REND_TIMERANGE;
	for(const auto& [frame, name] : { std::pair<int, std::string>{ 0, "/out/anim.v2_0000.vls" }, { 12, "/out/anim.v2_0012.vls" } })
	{
		main().scene.setTime(frame * GetTicksPerFrame());
		EXPECT_EQ(main().frameFileName(), name);
	}
}

// An animation export writes one file per frame and opens only the last, with the plug-in
// directory's program as its single argument; none with "export_render" 0, and never a file
// whose name does not end in ".vls".
TEST_F(SessionTest, AnimationExportLaunchesTheLastFrame)
{
	struct Case
	{
		std::string name;
		int exportRender;
		bool launched;
	};
	const Case cases[] = { { "anim.vls", 1, true }, { "quiet.vls", 0, false }, { "other.xml", 1, false } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		state().launches.clear();
		state().renderTimeType = REND_TIMERANGE;
		VM_Renderer r;
		quickSettings(r, 1);
		r.pblock->SetValue(export_on, 0, 1);
		r.pblock->SetValue(export_render, 0, c.exportRender);
		r.pblock->SetValue(export_filename, 0, tmp.file(c.name).c_str());
		RendParams rp;
		rp.width = 16;
		rp.height = 12;
		RecordingProgress progress;
		ASSERT_EQ(r.Open(&scene->root, camera, nullptr, rp, nullptr, nullptr, 0, &progress), 1) << testing::PrintToString(log());
		EXPECT_EQ(main().mode, VM_Main_Session::MODE_EXPORT);
		MaxSDK::Bitmap bm(16, 12);
		for(int f = 0; f < 3; ++f)
		{
			FrameRendParams frp;
			EXPECT_EQ(r.Render(f * GetTicksPerFrame(), &bm, frp, nullptr, &progress), 1);
		}
		r.Close(nullptr);
		const std::string stem = tmp.file(c.name.substr(0, c.name.find('.')));
		const std::string ext = c.name.substr(c.name.find('.'));
		for(const char* frame : { "_0000", "_0001", "_0002" })
			EXPECT_TRUE(std::filesystem::exists(stem + frame + ext)) << stem + frame + ext;
		const std::vector<std::pair<std::string, Strings>> expected =
			c.launched ? std::vector<std::pair<std::string, Strings>>{ { plugin_dir + "/veltra", { plugin_dir + "/veltra", stem + "_0002.vls" } } }
					   : std::vector<std::pair<std::string, Strings>>{};
		EXPECT_EQ(state().launches, expected);
		EXPECT_TRUE(log().empty()) << testing::PrintToString(log());
	}
}

// A cancel from the progress callback stops the render: the frame counts as rendered and the
// bitmap holds the last copy.
TEST_F(SessionTest, CancelStopsWithALastCopy)
{
	VM_Renderer r;
	r.pblock->SetValue(use_halt_samples, 0, 0);
	r.pblock->SetValue(use_halt_time, 0, 1);
	r.pblock->SetValue(halt_time, 0, 3600);
	RendParams rp;
	rp.width = 16;
	rp.height = 12;
	RecordingProgress progress;
	progress.cancelAt = 3;
	ASSERT_EQ(r.Open(&scene->root, camera, nullptr, rp, nullptr, nullptr, 0, &progress), 1);
	MaxSDK::Bitmap bm(16, 12);
	FrameRendParams frp;
	EXPECT_EQ(r.Render(0, &bm, frp, nullptr, &progress), 1);
	EXPECT_EQ(progress.reports.size(), 3u);
	EXPECT_EQ(progress.titles.front(), "Preparing...");
	EXPECT_EQ(progress.reports.back().second, 3600);
	EXPECT_GE(bm.refreshes, 1);
	r.Close(nullptr);
	EXPECT_TRUE(log().empty()) << testing::PrintToString(log());
}

namespace
{

// The nice values of the process's threads, read from /proc.
std::vector<int> threadNiceValues()
{
	std::vector<int> out;
	std::error_code ec;
	for(auto it = std::filesystem::directory_iterator("/proc/self/task", ec); !ec && it != std::filesystem::directory_iterator(); ++it)
	{
		std::ifstream in(it->path() / "stat");
		std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		const size_t close = text.rfind(')');
		if(close == std::string::npos)
			continue;
		std::istringstream fields(text.substr(close + 2));
		std::string field;
		// After the name: state is field 3, nice field 19.
		for(int i = 3; i <= 19 && fields >> field; ++i)
			if(i == 19)
				out.push_back(std::atoi(field.c_str()));
	}
	return out;
}

// Watches the threads at every progress report until one runs at a lowered priority, then
// cancels; remembers the lowest and highest nice seen.
struct PriorityWatch : RendProgressCallback
{
	int Progress(int, int) override
	{
		++reports;
		for(int n : threadNiceValues())
		{
			lowest = std::min(lowest, n);
			highest = std::max(highest, n);
		}
		return highest > base || reports >= 400 ? 1 : 0;
	}
	int base = 0, lowest = 1000, highest = -1000, reports = 0;
};

} // namespace

// The production render's threads run at the SDK's lowest priority, below the host's process
// and never above it, whatever nice value the host started with (the values are read against
// the process's own).
TEST_F(SessionTest, RenderThreadsRunBelowTheHostNeverAbove)
{
	VM_Renderer r;
	r.pblock->SetValue(use_halt_samples, 0, 0);
	r.pblock->SetValue(use_halt_time, 0, 1);
	r.pblock->SetValue(halt_time, 0, 3600);
	RendParams rp;
	rp.width = 16;
	rp.height = 12;
	PriorityWatch watch;
	const std::vector<int> before = threadNiceValues();
	ASSERT_FALSE(before.empty());
	watch.base = *std::min_element(before.begin(), before.end());
	ASSERT_EQ(r.Open(&scene->root, camera, nullptr, rp, nullptr, nullptr, 0, &watch), 1);
	MaxSDK::Bitmap bm(16, 12);
	FrameRendParams frp;
	EXPECT_EQ(r.Render(0, &bm, frp, nullptr, &watch), 1);
	r.Close(nullptr);
	EXPECT_GT(watch.highest, watch.base) << "no render thread ran at a lowered priority in " << watch.reports << " reports";
	EXPECT_GE(watch.lowest, watch.base);
}

// An SDK error ends the frame with false, one error dialog and the bitmap as it was: the
// render settings ask for bucketed rendering with Metropolis sampling, which the SDK refuses.
TEST_F(SessionTest, SdkErrorGivesOneDialogAndFalse)
{
	VM_Renderer r;
	quickSettings(r, 4);
	RendParams rp;
	rp.width = 16;
	rp.height = 12;
	RecordingProgress progress;
	ASSERT_EQ(r.Open(&scene->root, camera, nullptr, rp, nullptr, nullptr, 0, &progress), 1);
	main().scene.getRenderSettings()->setBoolSetting("metropolis", true);
	main().scene.getRenderSettings()->setBoolSetting("cpu_bucketed_rendering", true);
	MaxSDK::Bitmap bm(16, 12);
	std::vector<BMM_Color_fl> marker(16, BMM_Color_fl{ 0.25f, 0.5f, 0.75f, 1.f });
	for(int y = 0; y < 12; ++y)
		bm.PutPixels(0, y, 16, marker.data());
	FrameRendParams frp;
	EXPECT_EQ(r.Render(0, &bm, frp, nullptr, &progress), 0);
	r.Close(nullptr);
	const Strings entries = log();
	ASSERT_EQ(entries.size(), 1u) << testing::PrintToString(entries);
	EXPECT_EQ(entries[0].rfind("error, dialog, VeltraMax Error: ", 0), 0u) << entries[0];
	EXPECT_NE(entries[0].find("Bucketed rendering is not supported for MLT render modes."), std::string::npos) << entries[0];
	bool error_line = false;
	for(const std::string& line : windowLines())
		error_line = error_line || line.rfind("ERROR: ", 0) == 0;
	EXPECT_TRUE(error_line) << testing::PrintToString(windowLines());
	std::vector<BMM_Color_fl> row(16);
	for(int y = 0; y < 12; ++y)
	{
		bm.GetPixels(0, y, 16, row.data());
		for(const BMM_Color_fl& p : row)
			ASSERT_TRUE(p.r == 0.25f && p.g == 0.5f && p.b == 0.75f && p.a == 1.f) << y;
	}
}

// The copy into the host bitmap holds the float buffer's lock: a copy asked for while a slow
// tone-mapping pass writes the buffer sees the finished pass, never half of it. Colours are
// multiplied by alpha in production renders (alpha 0 gives black) and kept in previews.
TEST_F(SessionTest, ImageCopyTakesAFinishedPass)
{
	VM_Main_Session& s = main();
	s.setSceneRoot(&scene->root);
	MaxSDK::Bitmap bm(8, 4);
	s.setOutputBitmap(&bm);
	s.floatBuffer = new Veltra::FloatBuffer();
	s.floatBuffer->width = 8;
	s.floatBuffer->height = 4;
	s.floatBuffer->pixels.resize(8 * 4 * 4, 0.1f);
	// Never updated, this tone mapper queues no pass of its own: the test's thread is the pass.
	s.toneMapper = new Veltra::ToneMapper(*s.scene.getContext(), Veltra::createRenderBuffer(*s.scene.getContext(), s.scene.getRootNode()),
		Reference<Veltra::UInt8Buffer>(), s.floatBuffer);
	const auto finished = [](size_t i) { return i % 4 == 3 ? (float)((i / 4) % 4) / 3.f : 0.2f + 0.01f * (float)(i / 4); };
	std::atomic<bool> holding{ false };
	std::thread pass([&] {
		Lock lock(s.floatBuffer->mutex);
		holding = true;
		for(size_t i = 0; i < s.floatBuffer->pixels.size(); ++i)
		{
			s.floatBuffer->pixels[i] = finished(i);
			if(i % 16 == 0)
				std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	});
	while(!holding)
		std::this_thread::yield();
	s.copyImage();
	pass.join();
	std::vector<BMM_Color_fl> row(8);
	for(int y = 0; y < 4; ++y)
	{
		bm.GetPixels(0, y, 8, row.data());
		for(int x = 0; x < 8; ++x)
		{
			const size_t i = ((size_t)y * 8 + x) * 4;
			const float a = finished(i + 3);
			EXPECT_FLOAT_EQ(row[x].r, finished(i) * a);
			EXPECT_FLOAT_EQ(row[x].g, finished(i + 1) * a);
			EXPECT_FLOAT_EQ(row[x].b, finished(i + 2) * a);
			EXPECT_FLOAT_EQ(row[x].a, a);
		}
	}
	EXPECT_EQ(bm.refreshes, 1);

	std::vector<BMM_Color_fl> straight;
	copyToneMappedImage(s, straight, false, false);
	bm.GetPixels(0, 0, 8, row.data());
	EXPECT_EQ(row[0].a, 0.f);
	EXPECT_FLOAT_EQ(row[0].r, finished(0));
	s.toneMapper = Reference<Veltra::ToneMapper>();
	s.floatBuffer = Reference<Veltra::FloatBuffer>();
}

namespace
{

class SampleMtl : public HostMtl
{
public:
	using HostMtl::HostMtl;
};

// Preview node names of the preview scene (UIDs from 10000 up).
Strings previewNames(Veltra::SceneNodeRoot& root)
{
	Strings names;
	for(auto it = root.getUIDTable().begin(); it != root.getUIDTable().end(); ++it)
		if(it->first.value() >= 10000 && it->first.valid())
			names.push_back(it->second->getName().str());
	std::sort(names.begin(), names.end());
	return names;
}

} // namespace

// Material previews through the renderer: each halts at 512 samples per pixel or 0.6 s (0.15 s
// for the material being edited), fills the sample slot, and leaves only its own nodes in the
// preview scene.
TEST_F(SessionTest, MaterialPreviews)
{
	ASSERT_TRUE(sessions->material.previewRoot.nonNull()) << testing::PrintToString(log());
	HostMtl red("Red preview", Color(0.9f, 0.1f, 0.1f)), blue("Blue preview", Color(0.1f, 0.1f, 0.9f));
	blue.SetMtlFlag(MTL_BEING_EDITED);
	INode slot;
	INode* sample = slot.CreateChild("Sample");
	for(HostMtl* material : { &red, &blue })
	{
		SCOPED_TRACE(material->GetName().ToUTF8());
		sample->SetMtl(material);
		VM_Renderer r;
		RendParams rp;
		rp.inMtlEdit = true;
		rp.width = 12;
		rp.height = 12;
		ASSERT_EQ(r.Open(&slot, nullptr, nullptr, rp, nullptr), 1);
		MaxSDK::Bitmap bm(12, 12);
		FrameRendParams frp;
		ASSERT_EQ(r.Render(0, &bm, frp, nullptr), 1) << testing::PrintToString(log());
		VM_Material_Session& m = sessions->material;
		const double limit = material == &blue ? 0.15 : 0.6;
		EXPECT_EQ(m.haltTime, limit);
		EXPECT_EQ(m.haltSamplesPerPixel, 512.0);
		ASSERT_TRUE(m.renderer.nonNull());
		EXPECT_TRUE(m.renderer->impl->getSamplesPerPixel() >= 512.0 || m.renderer->impl->getRenderTimeElapsed() >= limit);
		// The sphere fills the middle of the slot: its colour is the material's.
		BMM_Color_fl centre;
		for(int y = 4; y < 8; ++y)
		{
			BMM_Color_fl row[4];
			bm.GetPixels(4, y, 4, row);
			for(const BMM_Color_fl& p : row)
			{
				centre.r += p.r;
				centre.b += p.b;
			}
		}
		if(material == &red)
			EXPECT_GT(centre.r, 2 * centre.b) << centre.r << " " << centre.b;
		else
			EXPECT_GT(centre.b, 2 * centre.r) << centre.r << " " << centre.b;
		r.Close(nullptr);
		const Strings names = previewNames(*m.previewRoot);
		ASSERT_FALSE(names.empty());
		for(const std::string& name : names)
			EXPECT_NE(name.find(material->GetName().ToUTF8()), std::string::npos) << name;
	}
	EXPECT_TRUE(log().empty()) << testing::PrintToString(log());
}

// A preview scene that is missing or not a scene file gives one error entry when the session is
// made and no preview root; its previews answer false and tell the host nothing more. A
// preview whose render ends with an SDK error (a scene without light) answers false.
TEST_F(SessionTest, PreviewFailures)
{
	std::ofstream(tmp.file("broken.vls")) << "<notascene/>";
	for(const std::string& file : { tmp.file("missing.vls"), tmp.file("broken.vls") })
	{
		SCOPED_TRACE(file);
		state().log.clear();
		VM_Material_Session m(file);
		EXPECT_TRUE(m.previewRoot.isNull());
		ASSERT_EQ(log().size(), 1u);
		EXPECT_EQ(log()[0].rfind("error, VeltraMax Error: Could not read the material preview scene '" + file + "': ", 0), 0u) << log()[0];
		HostMtl material("M");
		INode slot;
		slot.SetMtl(&material);
		m.setSceneRoot(&slot);
		EXPECT_TRUE(m.prepare());
		MaxSDK::Bitmap bm(8, 8);
		m.setOutputBitmap(&bm);
		EXPECT_FALSE(m.renderFrame());
		m.end();
		EXPECT_EQ(log().size(), 1u) << testing::PrintToString(log());
	}

	// A sphere's stand-in with material node 666 and nothing that emits.
	Reference<Veltra::SceneNodeRoot> dark = new Veltra::SceneNodeRoot();
	dark->addNode(Veltra::SceneNodeRenderSettings::getDefaults());
	dark->addNode(new Veltra::SceneNodeTonemapping());
	Veltra::SceneNodeCameraRef cam = new Veltra::SceneNodeCamera();
	cam->keyframes.push_back(Veltra::KeyFrame());
	dark->addNode(cam);
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	diffuse->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(0.5));
	Veltra::SceneNodeMaterialRef slot_material = new Veltra::SceneNodeMaterial(diffuse);
	slot_material->setUID(Veltra::SceneNodeUID(666));
	dark->addNode(slot_material);
	Reference<Veltra::SceneNodeMesh> mesh = new Veltra::SceneNodeMesh();
	mesh->mesh = new Veltra::Mesh();
	mesh->mesh->num_uv_mappings = 0;
	for(const Veltra::Mesh::Vec3f& p : { Veltra::Mesh::Vec3f{ -1.f, 2.f, -1.f }, Veltra::Mesh::Vec3f{ 1.f, 2.f, -1.f }, Veltra::Mesh::Vec3f{ 0.f, 2.f, 1.f } })
		mesh->mesh->vert_positions.push_back(p);
	const uint32_t v[3] = { 0, 1, 2 }, uv[3] = { 0, 0, 0 };
	mesh->mesh->addTriangle(v, uv, 0);
	mesh->mesh->validate();
	dark->addNode(mesh);
	Reference<Veltra::SceneNodeModel> model = new Veltra::SceneNodeModel();
	model->geometry = mesh;
	model->materials.push_back(slot_material);
	model->keyframes.push_back(Veltra::KeyFrame());
	dark->addNode(model);
	const std::string dark_file = tmp.file("dark/preview.vls");
	std::filesystem::create_directories(tmp.file("dark"));
	dark->writeToXMLFile(Veltra::String(dark_file.c_str()), false, nullptr);

	state().log.clear();
	VM_Material_Session m(dark_file);
	ASSERT_TRUE(m.previewRoot.nonNull()) << testing::PrintToString(log());
	HostMtl material("M");
	INode slot;
	slot.SetMtl(&material);
	m.setSceneRoot(&slot);
	RendParams rp;
	rp.width = 8;
	rp.height = 8;
	m.setRenderParams(rp);
	m.applySettings(nullptr);
	ASSERT_TRUE(m.prepare());
	ASSERT_TRUE(m.previewBuilt);
	MaxSDK::Bitmap bm(8, 8);
	m.applySettings(nullptr);
	m.setOutputBitmap(&bm);
	EXPECT_FALSE(m.renderFrame());
	m.end();
	ASSERT_EQ(log().size(), 1u);
	EXPECT_EQ(log()[0].rfind("error, dialog, VeltraMax Error: ", 0), 0u) << log()[0];
	EXPECT_NE(log()[0].find("Scene must contain at least one light source."), std::string::npos) << log()[0];
}

// The SDK's messages in queue order: log lines without their line end (an empty text stays
// empty), the progress text likewise, and an error: one dialog however many come, each in the
// log window, the render over.
TEST_F(SessionTest, MessagesAreDrainedInOrder)
{
	VM_Main_Session& s = main();
	s.setSceneRoot(&scene->root);
	s.renderer = new Veltra::Renderer(s.scene.getContext());
	Veltra::VeltraInterfaceImpl& queue = *s.renderer->impl->interface;
	queue.messageQueue.enqueue(new Veltra::LogMessage(Veltra::String("")));
	queue.messageQueue.enqueue(new Veltra::LogMessage(Veltra::String("Loading scene\n")));
	queue.messageQueue.enqueue(new Veltra::ProgressMessage(Veltra::String(""), 0.0));
	s.rendering = true;
	VM_LogWindow::listBox->lines.clear();
	s.drainMessages();
	EXPECT_EQ(windowLines(), (Strings{ "", "Loading scene" }));
	EXPECT_EQ(s.progressText, "");
	EXPECT_TRUE(s.rendering);
	queue.messageQueue.enqueue(new Veltra::ProgressMessage(Veltra::String("Building 50%\n"), 0.5));
	queue.messageQueue.enqueue(new Veltra::ErrorMessage(Veltra::String("first")));
	queue.messageQueue.enqueue(new Veltra::ErrorMessage(Veltra::String("second")));
	s.drainMessages();
	EXPECT_EQ(s.progressText, "Building 50%");
	EXPECT_FALSE(s.rendering);
	EXPECT_TRUE(s.error);
	EXPECT_EQ(log(), (Strings{ "error, dialog, VeltraMax Error: first" }));
	EXPECT_EQ(windowLines(), (Strings{ "", "Loading scene", "ERROR: first", "ERROR: second" }));
	s.renderer = Reference<Veltra::Renderer>();
}

// An interactive render: begun through the renderer's interactive part, it renders at once;
// an update step with nothing changed does nothing, a time change or a viewport move makes one
// update each, the camera following the viewport; polled past the watchdog without an update
// step, the session ends itself.
TEST_F(SessionTest, InteractiveUpdatesAndWatchdog)
{
	VM_Renderer r;
	quickSettings(r, 100000);
	ViewExp vp;
	vp.viewType = VIEW_PERSP_USER;
	// Looking along +y from the middle of the room.
	Matrix3 camera_to_world;
	camera_to_world.SetRow(0, Point3(1.f, 0.f, 0.f));
	camera_to_world.SetRow(1, Point3(0.f, 0.f, 1.f));
	camera_to_world.SetRow(2, Point3(0.f, -1.f, 0.f));
	camera_to_world.SetTrans(Point3(0.f, 0.f, 0.f));
	vp.view.affineTM = Inverse(camera_to_world);
	vp.view.fov = 1.5f;
	IIRenderMgr manager;
	RecordingProgress progress;
	MaxSDK::Bitmap bm(16, 12);
	IInteractiveRender& ir = r.interactive;
	beginInteractiveSession(ir, &scene->root, vp, manager, progress, bm);
	VM_Main_Session& s = main();
	ASSERT_EQ(s.mode, VM_Main_Session::MODE_INTERACTIVE);
	ASSERT_TRUE(s.renderer.nonNull()) << testing::PrintToString(log());
	EXPECT_EQ(progress.orientation, (int)IRenderProgressCallback::LO_Vertical);
	EXPECT_EQ(progress.titles.front(), "Preparing...");
	EXPECT_TRUE(ir.IsRendering());

	s.interactiveUpdateStep();
	EXPECT_EQ(s.interactiveUpdates, 0);

	state().time = 2 * GetTicksPerFrame();
	s.interactiveUpdateStep();
	EXPECT_EQ(s.interactiveUpdates, 1);
	EXPECT_EQ(s.scene.time.frameTime, 2 * GetTicksPerFrame());
	s.interactiveUpdateStep();
	EXPECT_EQ(s.interactiveUpdates, 1);

	camera_to_world.SetTrans(Point3(0.5f, 1.f, 0.25f));
	vp.view.affineTM = Inverse(camera_to_world);
	s.interactiveUpdateStep();
	EXPECT_EQ(s.interactiveUpdates, 2);
	ASSERT_FALSE(s.scene.camera.camera->keyframes.empty());
	const Veltra::KeyFrame& key = s.scene.camera.camera->keyframes[0];
	EXPECT_NEAR(key.pos[0], 0.5, 1e-6);
	EXPECT_NEAR(key.pos[1], 1.0, 1e-6);
	EXPECT_NEAR(key.pos[2], 0.25, 1e-6);
	EXPECT_NEAR(s.scene.camera.camera->forwards[1], 1.0, 1e-6);
	s.interactiveUpdateStep();
	EXPECT_EQ(s.interactiveUpdates, 2);
	EXPECT_TRUE(s.rendering);

	for(int i = 0; i < 50; ++i)
		ASSERT_TRUE(ir.IsRendering()) << i;
	EXPECT_FALSE(ir.IsRendering());
	EXPECT_FALSE(s.started);
	EXPECT_TRUE(s.renderer.isNull());
	EXPECT_FALSE(ir.IsRendering());
	ir.EndSession();
	EXPECT_TRUE(log().empty()) << testing::PrintToString(log());
}

namespace
{

// A material the test holds (the nodes do not delete it when they let go).
struct HeldMaterial : VM_Material
{
	HeldMaterial() : VM_Material(false) {}
	void MaybeAutoDelete() override {}
};

} // namespace

// The room with plug-in materials: red diffuse and green Oren-Nayar walls, a gold Phong floor
// (generated complex-IOR data), white diffuse elsewhere, a glossy transparent block, and an
// emitting panel in place of the host light. It renders in process without SDK errors, and its
// exported scene renders through the console with the same wall colours.
TEST_F(SessionTest, RoomOfPluginMaterialsRendersInProcessAndThroughTheConsole)
{
	const auto material = [&](const char* name, int definition) {
		auto* m = new HeldMaterial();
		m->SetName(name);
		m->getParamBlock()->SetValue(mtl_definition, 0, definition);
		scene->materials.emplace_back(m);
		return m;
	};
	VM_Material* red = material("RedDiffuse", DEF_DIFFUSE);
	red->getParamBlock()->SetValue(mtl_diff_albedo, 0, Color(0.8f, 0.05f, 0.05f));
	VM_Material* green = material("GreenOrenNayar", DEF_DIFFUSE);
	green->getParamBlock()->SetValue(mtl_diff_albedo, 0, Color(0.05f, 0.8f, 0.05f));
	green->getParamBlock()->SetValue(mtl_diff_sigma, 0, 0.3f);
	VM_Material* white = material("WhiteDiffuse", DEF_DIFFUSE);
	white->getParamBlock()->SetValue(mtl_diff_albedo, 0, Color(0.8f, 0.8f, 0.8f));
	VM_Material* gold = material("GoldPhong", DEF_PHONG);
	gold->getParamBlock()->SetValue(mtl_refl_complex_ior, 0, "gold");
	VM_Material* glass = material("GlossyBlock", DEF_GLOSSY_TRANSPARENT);
	glass->getParamBlock()->SetValue(mtl_refr_transmittance, 0, Color(0.9f, 0.9f, 0.6f));
	VM_Material* panel = material("Panel", DEF_DIFFUSE);
	panel->getParamBlock()->SetValue(mtl_emission_on, 0, 1);
	panel->getParamBlock()->SetValue(mtl_emission_intensity, 0, 4.f);
	panel->getParamBlock()->SetValue(mtl_emission_exposure, 0, 0.f);
	scene->find("Left")->SetMtl(red);
	scene->find("Right")->SetMtl(green);
	scene->find("Floor")->SetMtl(gold);
	for(const char* name : { "Ceiling", "Back", "Front" })
		scene->find(name)->SetMtl(white);
	static_cast<LightObject*>(scene->find("Lamp")->GetObjectRef())->SetUseLight(FALSE);
	const auto box = [&](const char* name, Mtl* m, Point3 scale, Point3 at) {
		INode* node = new INode();
		node->SetName(name);
		node->SetObjectRef(makeBox());
		node->SetMtl(m);
		Matrix3 tm = translationMatrix(at.x, at.y, at.z);
		tm.PreScale(scale);
		node->SetNodeTM(0, tm);
		scene->root.AttachChild(node);
	};
	box("Block", glass, Point3(0.4f, 0.4f, 0.4f), Point3(0.6f, 3.f, -1.5f));
	box("PanelBox", panel, Point3(0.6f, 0.6f, 0.02f), Point3(0.f, 2.5f, 1.9f));

	const auto render = [&](MaxSDK::Bitmap& bm) {
		VM_Renderer r;
		quickSettings(r, 16);
		RendParams rp;
		rp.width = 48;
		rp.height = 36;
		RecordingProgress progress;
		EXPECT_EQ(r.Open(&scene->root, camera, nullptr, rp, nullptr, nullptr, 0, &progress), 1);
		FrameRendParams frp;
		EXPECT_EQ(r.Render(0, &bm, frp, nullptr, &progress), 1);
		r.Close(nullptr);
	};
	MaxSDK::Bitmap bm(48, 36);
	render(bm);
	for(const std::string& entry : log())
		EXPECT_EQ(entry.find("rror"), std::string::npos) << entry;
	for(const std::string& line : windowLines())
		EXPECT_NE(line.rfind("ERROR: ", 0), 0u) << line;
	// The bitmap's linear colours in the PNG's encoding.
	Picture in_process;
	in_process.width = 48;
	in_process.height = 36;
	std::vector<BMM_Color_fl> row(48);
	for(int y = 0; y < 36; ++y)
	{
		bm.GetPixels(0, y, 48, row.data());
		for(const BMM_Color_fl& p : row)
			for(float v : { p.r, p.g, p.b })
				in_process.rgb.push_back(srgbLevel(v));
	}
	double l[3], r[3];
	in_process.region(0, 5, l);
	in_process.region(43, 48, r);
	EXPECT_GT(l[0], 2 * l[1]) << l[0] << " " << l[1] << " " << l[2];
	EXPECT_GT(r[1], 2 * r[0]) << r[0] << " " << r[1] << " " << r[2];
	EXPECT_GT(l[0], 10.0);

	// Exported, and rendered by the console.
	const std::string vls = tmp.file("room_materials.vls");
	{
		VM_Renderer exporter;
		quickSettings(exporter, 16);
		exporter.pblock->SetValue(export_on, 0, 1);
		exporter.pblock->SetValue(export_render, 0, 0);
		exporter.pblock->SetValue(export_filename, 0, vls.c_str());
		RendParams rp;
		rp.width = 48;
		rp.height = 36;
		RecordingProgress progress;
		ASSERT_EQ(exporter.Open(&scene->root, camera, nullptr, rp, nullptr, nullptr, 0, &progress), 1);
		MaxSDK::Bitmap unused(48, 36);
		FrameRendParams frp;
		exporter.Render(0, &unused, frp, nullptr, &progress);
		exporter.Close(nullptr);
	}
	ASSERT_TRUE(std::filesystem::exists(vls));
	std::stringstream text;
	text << std::ifstream(vls).rdbuf();
	for(const char* part : { "<oren_nayar>", "<diffuse>", "<phong>", "nkdata/gold.nk", "<glossy_transparent>", "GlossyBlock_Medium", "<base_emission>" })
		EXPECT_NE(text.str().find(part), std::string::npos) << part;
	const std::string png = tmp.file("room_materials.png");
	const CommandResult run = runCommand(quoted(std::string(VELTRA_BIN_DIR) + "/veltra_console") + " " + quoted(vls) + " -o " + quoted(png) + " -t 2 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	EXPECT_EQ(run.text.find("rror"), std::string::npos) << run.text;
	const Picture console = readPNG(png);
	ASSERT_EQ(console.width, 48);
	expectWallsMatch(console, l, r);
}
