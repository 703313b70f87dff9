#include "qt/materialdb/MaterialPreviewManager.h"

#include "qt/mainwindow/MainWindow.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/ShaderInfo.h"
#include "sdk/Spectrum.h"
#include "sdk/UInt8Buffer.h"
#include "sdk/VolumeParam.h"
#include "render/drivers/GlobalLibrary.h"
#include "core/FileUtils.h"
#include "core/Mutex.h"
#include "core/PlatformUtils.h"

#include <QColor>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

using GuiTest::waitUntil;

namespace
{

// Must equal the name the manager looks for, or the tests of the scene order fail.
const char* const DEFAULT_NAME = "Veltra Material Preview Scene (10cm)";

// The node belongs to no scene; a preview takes only the material out of it.
Reference<Veltra::SceneNode> diffuseNode(double r, double g, double b)
{
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	diffuse->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(r, g, b, 1.0));
	return new Veltra::SceneNodeMaterial(diffuse);
}

// The absorption is the same at every wavelength, so a higher value should darken the preview
// without giving it a tint.
Reference<Veltra::SceneNode> mediumNode(double absorption)
{
	Reference<Veltra::BasicMedium> medium = new Veltra::BasicMedium();
	medium->absorption_coefficient = new Veltra::ConstantVolumeParam(new Veltra::UniformSpectrum(absorption));
	return new Veltra::SceneNodeMedium(medium);
}

// The mean colour of a square of the image around (fx, fy), given as fractions of its size.
QColor meanAt(const Veltra::UInt8BufferRef& buffer, double fx, double fy)
{
	// The render's tone mapper writes into this same buffer, so the pixels are read under its
	// mutex.
	Lock lock(buffer->mutex);
	const int w = (int)buffer->image.getWidth(), h = (int)buffer->image.getHeight();
	// Half the side of the square, at least one pixel for images narrower than 16. At 32 x 32 and
	// (0.5, 0.5) the centre is 16 and r is 2, so x and y run from 14 to 17: 16 pixels.
	const int cx = (int)(fx * w), cy = (int)(fy * h), r = std::max(1, w / 16);
	double sum[3] = { 0, 0, 0 };
	int count = 0;
	// Clamped to the image, so a point near an edge averages fewer pixels.
	for(int y = std::max(0, cy - r); y < std::min(h, cy + r); ++y)
		for(int x = std::max(0, cx - r); x < std::min(w, cx + r); ++x)
		{
			const uint8_t* p = buffer->image.getPixel(x, y);
			for(int c = 0; c < 3; ++c)
				sum[c] += p[c];
			++count;
		}
	// An empty image gives an invalid colour instead of a division by zero.
	return count ? QColor((int)(sum[0] / count), (int)(sum[1] / count), (int)(sum[2] / count)) : QColor();
}

// What a ticket delivered: each image with the manager's state at that moment.
struct Delivery
{
	// Shared by the images of one render, so an older delivery shows the newest pixels. The tests
	// therefore read pixels only from the last one.
	Veltra::UInt8BufferRef buffer;
	double interval;    // the manager's interval when the image came
	double spp;         // samples per pixel of the render at that moment (it renders on meanwhile)
	bool render_live;   // the ticket still had its render
	bool final;         // sent because the render had passed its sample target
};

struct Recorder
{
	// The lambda keeps this and the manager's address, so a recorder must not be moved or copied
	// and has to stay alive as long as its ticket can emit.
	Recorder(MaterialPreviewManager& manager, PreviewRenderTicket* ticket)
	{
		QObject::connect(ticket, &PreviewRenderTicket::imageUpdate, ticket, [this, &manager, ticket](Veltra::UInt8BufferRef buffer) {
			Delivery d;
			d.buffer = buffer;
			// Read inside the slot, before the manager lengthens the interval: the first image
			// sees 0.05.
			d.interval = manager.image_update_interval;
			d.render_live = ticket->info.nonNull();
			d.spp = d.render_live ? ticket->info->renderer->impl->getSamplesPerPixel() : 0;
			// The manager sets halted before it sends the closing image, so the flag is already
			// right in the slot.
			d.final = manager.halted;
			deliveries.push_back(d);
		});
	}
	std::vector<Delivery> deliveries;
};

// A queued ticket is not current either and has no render, so the queue must be asked as well.
// Holds for dropped and cancelled tickets as for completed ones.
bool finished(MaterialPreviewManager& manager, PreviewRenderTicket* ticket)
{
	return manager.current_ticket != ticket && !manager.ticket_queue.contains(ticket) && ticket->info.isNull();
}

// A preview scene text: a small floor and a sphere carrying the named material.
std::string sceneText(const std::string& material_name, const std::string& scene_name)
{
	std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n";
	// Without a name the whole metadata element is left out, which makes the loader fall back to
	// the file name.
	if(!scene_name.empty())
		s += "<metadata><scene_name>" + scene_name + "</scene_name></metadata>\n";
	// The sphere finds its material by uid 10, so the material's name can vary without breaking
	// the scene.
	s += "<renderer_settings><width>16</width><height>16</height></renderer_settings>\n"
		"<tonemapping><linear><scale>1</scale></linear></tonemapping>\n"
		"<camera><sensor_width>0.035</sensor_width><lens_sensor_dist>0.05</lens_sensor_dist><focus_distance>1</focus_distance>"
		"<aperture_radius>0.0001</aperture_radius><keyframe><time>0</time><pos>0 -1 0</pos></keyframe>"
		"<forwards>0 1 0</forwards><up>0 0 1</up></camera>\n"
		"<material><uid>10</uid><name>" + material_name + "</name><diffuse><albedo><constant><rgb><rgb>0.5 0.5 0.5</rgb><gamma>1</gamma></rgb>"
		"</constant></albedo></diffuse></material>\n"
		"<sphere><uid>11</uid><name>Ball</name><radius>0.1</radius><material_uid>10</material_uid><pos>0 0 0</pos></sphere>\n</scene>\n";
	return s;
}

// Whether any thread holds the mutex: asked from a thread of its own, since the mutex lets its
// holder in again.
bool heldByAnyThread(Mutex& mutex)
{
	bool entered = false;
	// The join makes the answer ready before it is read. A free mutex is taken and given back at
	// once, so asking leaves it as it was.
	std::thread([&] {
		entered = mutex.tryAcquire();
		if(entered)
			mutex.release();
	}).join();
	return !entered;
}

Mutex* watched_mutex = nullptr; // the preview root's, while a test watches it

// The preview scene's own material and medium: they record whether the root was locked when
// the preview let go of them.
struct ReleaseRecord
{
	bool released = false;
	bool under_lock = false;
};
// Kept outside the objects they describe, which are gone by the time a test reads them.
ReleaseRecord material_release, medium_release;

// Its destructor runs when the preview node, its only holder, takes another material. The lock
// state at that moment is the lock state of the exchange.
class ProbeMaterial : public Veltra::DiffuseMaterial
{
public:
	~ProbeMaterial() override
	{
		material_release.released = true;
		material_release.under_lock = watched_mutex && heldByAnyThread(*watched_mutex);
	}
};

// The same probe for the exchange of a medium.
class ProbeMedium : public Veltra::BasicMedium
{
public:
	~ProbeMedium() override
	{
		medium_release.released = true;
		medium_release.under_lock = watched_mutex && heldByAnyThread(*watched_mutex);
	}
};

// The preview render's SDK object, without render threads: counts the node updates it is
// asked for and whether the preview root was locked at the time.
int node_updates = 0;
// Holds the state of the latest call only, so it is read together with node_updates being 1.
bool updated_under_lock = false;

class CountingInterface : public Veltra::VeltraInterfaceImpl
{
public:
	void updateScene() override
	{
		++node_updates;
		updated_under_lock = watched_mutex && heldByAnyThread(*watched_mutex);
	}
};

// Ignores the requested name and hands out a new counting object at each call.
int32_t makeCountingInterface(const Veltra::String&, Veltra::InterfaceBase** out)
{
	*out = new CountingInterface();
	return Veltra::SDKResult_OK;
}

// Makes the queued ticket the one being rendered, by a render of the counting interface.
void pretendRendering(MaterialPreviewManager& manager, PreviewRenderTicket* ticket)
{
	Reference<Veltra::VeltraContext> counting = new Veltra::VeltraContext();
	// The renderer gets its interface through this function, so the manager's updateScene call
	// lands in CountingInterface.
	counting->createInstanceFunc = makeCountingInterface;
	// The current ticket is never in the queue as well; startNextTicket leaves the same state.
	manager.ticket_queue.removeOne(ticket);
	manager.current_ticket = ticket;
	ticket->info = new MaterialPreviewInfo();
	ticket->info->renderer = new Veltra::Renderer(counting);
}

class MaterialPreviewManagerTest : public ::testing::Test
{
protected:
	// Set up once for the whole suite, as the library is global state that the tests share.
	static void SetUpTestSuite()
	{
		globalLibraryInit(GuiTest::programDir());
	}
	static void TearDownTestSuite()
	{
		globalLibraryShutdown();
	}

	void SetUp() override
	{
		context = new Veltra::VeltraContext();
		Veltra::String error;
		context->initInProcess(Veltra::String(GuiTest::programDir()), Veltra::String(GuiTest::configDir() + "/Veltra Renderer"), error);
		data_manager = new Veltra::DataManager(*context);
		// The counters are static and outlive a test, so a maximum from an earlier test would
		// otherwise show up here.
		MaterialPreviewInfo::max_live_count = MaterialPreviewInfo::live_count.load();
	}

	// A manager over the program's own preview scenes.
	std::unique_ptr<MaterialPreviewManager> makeManager()
	{
		// No parent, so the unique_ptr alone deletes it.
		return std::unique_ptr<MaterialPreviewManager>(new MaterialPreviewManager(nullptr, context, data_manager, GuiTest::programDir()));
	}

	Reference<Veltra::VeltraContext> context;
	Reference<Veltra::DataManager> data_manager;
};

} // namespace


TEST_F(MaterialPreviewManagerTest, ShippedScenesScanWithTheDefaultFirst)
{
	std::unique_ptr<MaterialPreviewManager> manager = makeManager();
	EXPECT_FALSE(manager->preview_scenes_loaded); // not before the first use
	const std::vector<Reference<MaterialPreviewScene>>& scenes = manager->getPreviewScenes();
	EXPECT_TRUE(manager->preview_scenes_loaded);
	// Other tests ask for scene indexes 0 and 1, and the last line here reads both.
	ASSERT_GE(scenes.size(), 2u);
	EXPECT_EQ(DEFAULT_NAME, scenes[0]->name.str());
	for(const Reference<MaterialPreviewScene>& scene : scenes)
	{
		EXPECT_FALSE(scene->name.empty());
		ASSERT_TRUE(scene->material.nonNull());
		EXPECT_EQ("previewmaterial", scene->material->getName().str());
		ASSERT_TRUE(scene->medium.nonNull());
		// The medium node added by loading must be part of the scene, not merely kept beside it.
		EXPECT_EQ(scene->root.getPointer(), scene->medium->getRoot());
		EXPECT_TRUE(FileUtils::fileExists(scene->path.str()));
	}
	EXPECT_NE(scenes[0]->name, scenes[1]->name);
}

TEST_F(MaterialPreviewManagerTest, ScanKeepsOnlySceneFilesInSubfoldersThatHoldThePreviewMaterial)
{
	GuiTest::TempDir tmp;
	const std::string dir = tmp.file("data/preview_scenes");
	// The closing slash marks the last part as a folder to be made too.
	FileUtils::createDirsForPath(dir + "/a/");
	FileUtils::createDirsForPath(dir + "/b/");
	GuiTest::writeFile(dir + "/top.vls", sceneText("previewmaterial", "Top level"));          // not in a subfolder
	GuiTest::writeFile(dir + "/a/Capitals.VLS", sceneText("previewmaterial", ""));           // nameless: its file name
	GuiTest::writeFile(dir + "/a/other.vlsx", sceneText("previewmaterial", "Longer extension"));
	GuiTest::writeFile(dir + "/a/nopreview.vls", sceneText("Grey", "No preview material"));
	GuiTest::writeFile(dir + "/a/broken.vls", "<scene><camera>");
	GuiTest::writeFile(dir + "/b/default.vls", sceneText("previewmaterial", DEFAULT_NAME));
	// Has the right extension but is a folder, so the scan must not try to parse it.
	FileUtils::createDirsForPath(dir + "/a/folder.vls/");

	MaterialPreviewManager manager(nullptr, context, data_manager, tmp.path());
	std::vector<std::string> names;
	for(const Reference<MaterialPreviewScene>& scene : manager.getPreviewScenes())
		names.push_back(scene->name.str());
	// Two of the seven entries remain. The default scene comes first whichever of the folders a
	// and b is listed first.
	EXPECT_EQ((std::vector<std::string>{ DEFAULT_NAME, "Capitals.VLS" }), names);

	// The errors the scan leaves out.
	try
	{
		// Called directly, because the scan drops such a file without passing its error on.
		MaterialPreviewManager::loadPreviewScene(dir + "/a/nopreview.vls", tmp.path());
		ADD_FAILURE();
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ("Failed to find material with name 'previewmaterial'.", e.what());
	}
	try
	{
		MaterialPreviewManager::loadPreviewScene(dir + "/a/broken.vls", tmp.path());
		ADD_FAILURE();
	}
	catch(Veltra::Exception& e)
	{
		// Position 0 means that the text begins with the prefix. What follows comes from the
		// parser and is only printed.
		EXPECT_EQ(0u, e.what().find("Scene parsing error: ")) << e.what();
	}

	// A program folder without preview scenes: an empty list, scanned once.
	MaterialPreviewManager empty(nullptr, context, data_manager, tmp.file("nowhere"));
	// The folder was never made. Whether listing it fails or finds nothing, the result is an empty
	// list that counts as loaded.
	EXPECT_TRUE(empty.getPreviewScenes().empty());
	EXPECT_TRUE(empty.preview_scenes_loaded);
}

TEST_F(MaterialPreviewManagerTest, TicketsAreMadeOnlyForMaterialsAndMedia)
{
	std::unique_ptr<MaterialPreviewManager> manager = makeManager();
	EXPECT_EQ(nullptr, manager->getRenderTicket(new Veltra::SceneNodeModel(), QSize(16, 16), 1, 0));
	EXPECT_EQ(nullptr, manager->getRenderTicket(Reference<Veltra::SceneNode>(), QSize(16, 16), 1, 0));
	EXPECT_TRUE(manager->ticket_queue.isEmpty());

	// Size, target and scene index differ from those of the second ticket, so a value stored in
	// the wrong place would show.
	std::unique_ptr<PreviewRenderTicket> material(manager->getRenderTicket(diffuseNode(1, 0, 0), QSize(24, 16), 3, 1));
	std::unique_ptr<PreviewRenderTicket> medium(manager->getRenderTicket(mediumNode(1), QSize(16, 16), 1, 0));
	ASSERT_TRUE(material && medium);
	EXPECT_EQ(QSize(24, 16), material->size);
	EXPECT_EQ(3.0, material->spp);
	EXPECT_EQ(1, material->scene_index);
	// Queue order is request order, and nothing starts yet because no event loop has run.
	EXPECT_EQ((QList<PreviewRenderTicket*>{ material.get(), medium.get() }), manager->ticket_queue);
	EXPECT_TRUE(material->info.isNull());

	// Cancelling a ticket the manager does not hold changes nothing.
	PreviewRenderTicket stranger;
	manager->cancelTicket(&stranger);
	EXPECT_EQ(2, manager->ticket_queue.size());
	// Only the manager's pointers go; the tickets are still owned by the two unique_ptrs.
	manager->cancelAllTickets();
	EXPECT_TRUE(manager->ticket_queue.isEmpty());
}

TEST_F(MaterialPreviewManagerTest, RedMaterialGetsPacedImagesThenOneFinalImage)
{
	std::unique_ptr<MaterialPreviewManager> manager = makeManager();

	// A render that runs until cancelled: progressive images, each interval 1.3 times the last.
	std::unique_ptr<PreviewRenderTicket> long_ticket(manager->getRenderTicket(diffuseNode(0.8, 0.02, 0.02), QSize(24, 24), 1e9, 0));
	Recorder progressive(*manager, long_ticket.get());
	// The four waits of 0.05, 0.065, 0.0845 and 0.10985 s add up to about 0.31 s, the earliest
	// this can become true.
	ASSERT_TRUE(waitUntil([&] { return progressive.deliveries.size() >= 4; }));
	manager->cancelTicket(long_ticket.get());
	for(size_t i = 0; i < progressive.deliveries.size(); ++i)
	{
		// Image i comes after i lengthenings, so image 3 sees 0.05 * 1.3^3 = 0.10985. The
		// tolerance covers the rounding of repeated multiplication against pow.
		EXPECT_NEAR(0.05 * std::pow(1.3, (double)i), progressive.deliveries[i].interval, 1e-9) << i;
		// The manager checked the 0.2 before it delivered, and the count has only grown since.
		EXPECT_GT(progressive.deliveries[i].spp, 0.2);
	}
	// The ticket's size must win over the size written in the preview scene.
	EXPECT_EQ(QSize(24, 24), QSize((int)progressive.deliveries.back().buffer->image.getWidth(),
		(int)progressive.deliveries.back().buffer->image.getHeight()));

	// A render with a sample target ends with one image past the target.
	std::unique_ptr<PreviewRenderTicket> ticket(manager->getRenderTicket(diffuseNode(0.8, 0.02, 0.02), QSize(32, 32), 8, 0));
	Recorder recorder(*manager, ticket.get());
	ASSERT_TRUE(waitUntil([&] { return finished(*manager, ticket.get()); }));
	ASSERT_FALSE(recorder.deliveries.empty());
	const Delivery& last = recorder.deliveries.back();
	// Strict, like the manager's own comparison with the target.
	EXPECT_GT(last.spp, 8.0);
	// The render goes on while an image is tone-mapped and delivered, so the samples read at a
	// delivery may pass the target on a busy machine; what the manager decided is what counts.
	EXPECT_TRUE(last.final);
	// Written as i + 1 < size() so that the last image is left out without subtracting from an
	// unsigned size.
	for(size_t i = 0; i + 1 < recorder.deliveries.size(); ++i)
		EXPECT_FALSE(recorder.deliveries[i].final) << "only the last image is past the target";

	// The centre of the picture shows the preview object, the lower left corner the ground beside
	// it.
	const QColor object = meanAt(last.buffer, 0.5, 0.5);
	const QColor ground = meanAt(last.buffer, 0.1, 0.92);
	// Twice the green plus 10: a red of 100 passes with a green of 40 but not with 50. The added
	// 10 keeps a nearly black pixel from passing.
	EXPECT_GT(object.red(), 2 * object.green() + 10) << object.name().toStdString();
	EXPECT_LT(std::abs(ground.red() - ground.green()), 12) << ground.name().toStdString();
	// A black pixel would pass the test for grey above, so the ground must also be lit.
	EXPECT_GT(ground.green(), 5);
	// The recorders still hold image buffers, but not the renders themselves.
	EXPECT_EQ(0, MaterialPreviewInfo::live_count.load());
}

TEST_F(MaterialPreviewManagerTest, AbsorbingMediumLooksDarkerThanAClearOne)
{
	std::unique_ptr<MaterialPreviewManager> manager = makeManager();
	// Both tickets use the same scene, size and target, so absorption is the only difference
	// between the two pictures.
	std::unique_ptr<PreviewRenderTicket> clear(manager->getRenderTicket(mediumNode(0), QSize(32, 32), 16, 0));
	std::unique_ptr<PreviewRenderTicket> dark(manager->getRenderTicket(mediumNode(200), QSize(32, 32), 16, 0));
	Recorder clear_images(*manager, clear.get()), dark_images(*manager, dark.get());
	ASSERT_TRUE(waitUntil([&] { return finished(*manager, clear.get()) && finished(*manager, dark.get()); }));
	ASSERT_FALSE(clear_images.deliveries.empty());
	ASSERT_FALSE(dark_images.deliveries.empty());
	const QColor seen_clear = meanAt(clear_images.deliveries.back().buffer, 0.5, 0.55);
	const QColor seen_dark = meanAt(dark_images.deliveries.back().buffer, 0.5, 0.55);
	// valueF runs from 0 to 1; the 0.05 keeps plain render noise from deciding the result.
	EXPECT_LT(seen_dark.valueF() + 0.05, seen_clear.valueF()) << seen_dark.name().toStdString() << " " << seen_clear.name().toStdString();

	// The preview object holds a specular material filled with the scene's medium.
	const Reference<MaterialPreviewScene> scene = manager->getPreviewScenes()[0];
	// The scene keeps what the last ticket put into it, so this can be read after the renders have
	// ended.
	const Veltra::SpecularMaterial* specular =
		dynamic_cast<const Veltra::SpecularMaterial*>(static_cast<Veltra::SceneNodeMaterial*>(scene->material.getPointer())->material.getPointer());
	ASSERT_NE(nullptr, specular);
	// The material refers to the scene's own medium node, not to the ticket's.
	EXPECT_EQ(scene->medium.getPointer(), specular->internal_medium.getPointer());
}

TEST_F(MaterialPreviewManagerTest, TicketsRenderOneAfterAnotherInOrder)
{
	std::unique_ptr<MaterialPreviewManager> manager = makeManager();
	std::vector<int> order;
	std::vector<std::unique_ptr<PreviewRenderTicket>> tickets;
	for(int i = 0; i < 4; ++i)
	{
		// The tickets alternate between scenes 0 and 1, so the order has to hold across a change
		// of scene.
		tickets.emplace_back(manager->getRenderTicket(diffuseNode(0.5, 0.5, 0.5), QSize(16, 16), 2, i % 2));
		// Several images in a row from one ticket count once. If two tickets took turns, a number
		// would appear twice.
		QObject::connect(tickets.back().get(), &PreviewRenderTicket::imageUpdate, [&order, i] {
			if(order.empty() || order.back() != i)
				order.push_back(i);
		});
	}
	manager->cancelTicket(tickets[2].get()); // queued: never starts
	// Both conditions are needed: after a failure no ticket is current until the next tick, though
	// some may still wait.
	ASSERT_TRUE(waitUntil([&] { return manager->current_ticket == nullptr && manager->ticket_queue.isEmpty(); }));
	EXPECT_EQ((std::vector<int>{ 0, 1, 3 }), order);
	// Would be 2 if a finished render were still alive while the next one starts.
	EXPECT_EQ(1, MaterialPreviewInfo::max_live_count.load());
	EXPECT_EQ(0, MaterialPreviewInfo::live_count.load());
}

TEST_F(MaterialPreviewManagerTest, CancellingTheCurrentTicketEndsItsRenderAtOnce)
{
	std::unique_ptr<MaterialPreviewManager> manager = makeManager();
	// A target of 1e9 samples is out of reach, so this render ends only by being cancelled.
	std::unique_ptr<PreviewRenderTicket> first(manager->getRenderTicket(diffuseNode(0.5, 0.5, 0.5), QSize(16, 16), 1e9, 0));
	std::unique_ptr<PreviewRenderTicket> second(manager->getRenderTicket(diffuseNode(0.5, 0.5, 0.5), QSize(16, 16), 1e9, 0));
	ASSERT_TRUE(waitUntil([&] { return first->info.nonNull(); }));
	EXPECT_EQ(first.get(), manager->current_ticket);
	EXPECT_EQ(1, MaterialPreviewInfo::live_count.load());

	manager->cancelTicket(first.get());
	EXPECT_EQ(nullptr, manager->current_ticket);
	EXPECT_TRUE(first->info.isNull());
	EXPECT_EQ(0, MaterialPreviewInfo::live_count.load()); // renderer and buffers gone
	EXPECT_TRUE(second->info.isNull());                    // the next starts on a tick

	ASSERT_TRUE(waitUntil([&] { return second->info.nonNull(); }));
	// The second ticket outlives the manager here, so its info can still be looked at afterwards.
	manager.reset(); // the destructor ends the render too
	EXPECT_EQ(0, MaterialPreviewInfo::live_count.load());
	EXPECT_EQ(1, MaterialPreviewInfo::max_live_count.load());
}

TEST_F(MaterialPreviewManagerTest, EditDuringARenderReachesTheNextImageWithoutARestart)
{
	std::unique_ptr<MaterialPreviewManager> manager = makeManager();
	Reference<Veltra::SceneNode> node = diffuseNode(0.8, 0.02, 0.02);
	std::unique_ptr<PreviewRenderTicket> ticket(manager->getRenderTicket(node, QSize(24, 24), 1e9, 0));
	Recorder recorder(*manager, ticket.get());
	// Three images have lengthened the interval to 0.05 * 1.3^3 = 0.10985, above the 0.1 checked
	// below; after two it would be 0.0845.
	ASSERT_TRUE(waitUntil([&] { return recorder.deliveries.size() >= 3; }));
	// Kept as a plain pointer for comparison; a reference would keep the render alive after the
	// cancel.
	const MaterialPreviewInfo* render = ticket->info.getPointer();
	EXPECT_GT(manager->image_update_interval, 0.1);

	// The edit: the node's material becomes blue.
	Reference<Veltra::DiffuseMaterial> blue = new Veltra::DiffuseMaterial();
	blue->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(0.02, 0.02, 0.8, 1.0));
	// Changes only the edited node. The preview node holds the red material until the signal below
	// is emitted.
	static_cast<Veltra::SceneNodeMaterial*>(node.getPointer())->material = blue;
	const size_t before = recorder.deliveries.size();
	// Sender and receiver live on the same thread, so the slot has finished when emit returns and
	// its effect can be checked at once.
	emit ticket->updatePreview(Veltra::SceneNodeDirtyFlag_Changed);
	EXPECT_EQ(0.05, manager->image_update_interval); // images come quickly again
	// Looks at the newest image each time until one is clearly blue, with the same margin as the
	// test for red.
	ASSERT_TRUE(waitUntil([&] {
		if(recorder.deliveries.size() <= before)
			return false;
		const QColor c = meanAt(recorder.deliveries.back().buffer, 0.5, 0.5);
		return c.blue() > 2 * c.red() + 10;
	}));
	EXPECT_EQ(render, ticket->info.getPointer()); // the same render went on
	// Index before is the first image after the edit, so it must have come at the shortest
	// interval.
	EXPECT_NEAR(0.05, recorder.deliveries[before].interval, 1e-9);
	manager->cancelTicket(ticket.get());
}

TEST_F(MaterialPreviewManagerTest, FailuresEndOnlyTheirTicket)
{
	std::unique_ptr<MaterialPreviewManager> manager = makeManager();

	// A shader that does not compile: the renderer reports an error while building.
	Reference<Veltra::DiffuseMaterial> broken = new Veltra::DiffuseMaterial();
	// The text cannot be compiled as a shader, so the failure comes from the renderer and not from
	// the manager's own checks.
	broken->albedo = new Veltra::ShaderWavelengthDependentParam(new Veltra::ShaderInfo(Veltra::Vector<Veltra::ShaderParamRef>(),
		Veltra::Vector<Veltra::String>(), Veltra::Vector<Veltra::Texture>(), Veltra::String("def eval(vec3 pos) vec3 : this is not code")));
	std::unique_ptr<PreviewRenderTicket> failing(manager->getRenderTicket(new Veltra::SceneNodeMaterial(broken), QSize(16, 16), 2, 0));
	// An index that names no scene: dropped at its start.
	std::unique_ptr<PreviewRenderTicket> nowhere(manager->getRenderTicket(diffuseNode(0.5, 0.5, 0.5), QSize(16, 16), 2, 99));
	// Queued last on purpose: it can only render if the two failures before it gave up their turn.
	std::unique_ptr<PreviewRenderTicket> good(manager->getRenderTicket(diffuseNode(0.5, 0.5, 0.5), QSize(16, 16), 2, 0));
	Recorder failing_images(*manager, failing.get()), nowhere_images(*manager, nowhere.get()), good_images(*manager, good.get());
	// Tickets run in order, so once this one is finished the other two are as well.
	ASSERT_TRUE(waitUntil([&] { return finished(*manager, good.get()); }));
	// The error may arrive after an early image, so either there are none or the render stopped
	// short of its target.
	EXPECT_TRUE(failing_images.deliveries.empty() || failing_images.deliveries.back().spp < 2);
	EXPECT_TRUE(nowhere_images.deliveries.empty());
	ASSERT_FALSE(good_images.deliveries.empty());
	EXPECT_GT(good_images.deliveries.back().spp, 2.0);
}

TEST_F(MaterialPreviewManagerTest, WithoutAContextTicketsStayQueued)
{
	MaterialPreviewManager manager(nullptr, Reference<Veltra::VeltraContext>(), Reference<Veltra::DataManager>(), GuiTest::programDir());
	std::unique_ptr<PreviewRenderTicket> ticket(manager.getRenderTicket(diffuseNode(0.5, 0.5, 0.5), QSize(16, 16), 1, 0));
	// The manager connected its own slot first, so when the spy has counted three ticks,
	// timerFired has run three times.
	QSignalSpy ticks(manager.timer, &QTimer::timeout);
	ASSERT_TRUE(waitUntil([&] { return ticks.count() >= 3; }));
	EXPECT_EQ(nullptr, manager.current_ticket);
	EXPECT_EQ(1, manager.ticket_queue.size());
	EXPECT_TRUE(ticket->info.isNull());
	// The ticket is declared after the manager and so is deleted before it; left in the queue, its
	// pointer would dangle.
	manager.cancelTicket(ticket.get());
}

TEST_F(MaterialPreviewManagerTest, TheWindowsTeardownLeavesNoPreviewRender)
{
	std::unique_ptr<MainWindow> w = GuiTest::makeWindow({});
	MaterialPreviewManager* manager = w->material_preview_manager;
	ASSERT_NE(nullptr, manager);
	std::unique_ptr<PreviewRenderTicket> ticket(manager->getRenderTicket(diffuseNode(0.5, 0.5, 0.5), QSize(16, 16), 1e9, 0));
	ASSERT_TRUE(waitUntil([&] { return ticket->info.nonNull(); }));
	// The manager goes with the window, so the pointer taken above must not be used after this.
	// The ticket lives on and shows whether its render was ended.
	w.reset();
	EXPECT_TRUE(ticket->info.isNull());
	EXPECT_EQ(0, MaterialPreviewInfo::live_count.load());
}

// Checks names, argument types, access and order as Qt sees them. It needs no library set-up, and
// it has a suite name of its own because TEST and TEST_F cannot share one.
TEST(MaterialPreviewManagerTable, TheMetaObjectTables)
{
	EXPECT_EQ(std::vector<std::string>({ "sig public imageUpdate(Veltra::UInt8BufferRef)", "sig public updatePreview(uint)" }),
		GuiTest::declaredMethods(PreviewRenderTicket::staticMetaObject));
	EXPECT_EQ(std::vector<std::string>({ "slot private updatePreview(uint)", "slot private timerFired()" }),
		GuiTest::declaredMethods(MaterialPreviewManager::staticMetaObject));
}

// Without a ticket being rendered an edit changes nothing, and the preview scenes are not
// scanned for it.
TEST_F(MaterialPreviewManagerTest, AnEditWithoutARunningPreviewDoesNothing)
{
	MaterialPreviewManager manager(nullptr, Reference<Veltra::VeltraContext>(), Reference<Veltra::DataManager>(), GuiTest::programDir());
	// A marker value: a slot that ran to its end would set it back to 0.05.
	manager.image_update_interval = 3;
	// The slot is private, so it is called by name through the meta-object. The call returns false
	// if no such slot is found.
	ASSERT_TRUE(QMetaObject::invokeMethod(&manager, "updatePreview", Q_ARG(uint, 1)));
	std::unique_ptr<PreviewRenderTicket> queued(manager.getRenderTicket(diffuseNode(0.5, 0.5, 0.5), QSize(16, 16), 1, 0));
	// The signal does reach the manager, but a queued ticket is not a current one, so the slot
	// returns at its first check.
	emit queued->updatePreview(Veltra::SceneNodeDirtyFlag_Changed);
	EXPECT_FALSE(manager.preview_scenes_loaded);
	EXPECT_TRUE(manager.preview_scenes.empty());
	EXPECT_EQ(3.0, manager.image_update_interval);
	EXPECT_EQ(nullptr, manager.current_ticket);
	manager.cancelTicket(queued.get());
}

// An edit of the rendered material or medium: the preview scene's node takes the edited one
// while the preview root is locked, the render is told once with the root unlocked, and the
// next image is due 0.05 s after the edit.
TEST_F(MaterialPreviewManagerTest, AnEditReachesThePreviewSceneUnderItsLockAndTellsTheRenderOnce)
{
	const struct Case
	{
		const char* name;
		Reference<Veltra::SceneNode> node;
		// Refers to the global record itself, so each case sees what its own edit wrote there.
		const ReleaseRecord& replaced;
	} cases[] = { { "material", diffuseNode(0.1, 0.2, 0.9), material_release }, { "medium", mediumNode(5), medium_release } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Without a context the ticks do nothing, and the scene list is filled by hand below, so
		// the edit is the only thing that happens.
		MaterialPreviewManager manager(nullptr, Reference<Veltra::VeltraContext>(), Reference<Veltra::DataManager>(), "");
		Reference<MaterialPreviewScene> scene = new MaterialPreviewScene();
		scene->root = new Veltra::SceneNodeRoot();
		// The node is the only holder of the probe, so exchanging its material deletes the probe
		// on the spot.
		scene->material = new Veltra::SceneNodeMaterial(new ProbeMaterial());
		scene->root->addNode(scene->material);
		scene->medium = new Veltra::SceneNodeMedium(new ProbeMedium());
		scene->root->addNode(scene->medium);
		// Adding nodes counts as a change too; cleared here so that only the edit can show up
		// later.
		scene->root->clearChangedNodes();
		manager.preview_scenes.push_back(scene);
		manager.preview_scenes_loaded = true;

		std::unique_ptr<PreviewRenderTicket> ticket(manager.getRenderTicket(c.node, QSize(16, 16), 1e9, 0));
		pretendRendering(manager, ticket.get());
		// The scene of the case before took its other probe along at its end and so wrote to these
		// records. They must start afresh.
		material_release = ReleaseRecord();
		medium_release = ReleaseRecord();
		node_updates = 0;
		watched_mutex = &scene->root->mutex;
		manager.image_update_interval = 3;
		// Moves the start into the past, so that a timer the edit did not restart is told apart
		// from one it did.
		manager.image_update_timer.start -= 100;
		// A new timer's start is the present time on the same clock.
		const double edit_time = Timer().start;

		emit ticket->updatePreview(Veltra::SceneNodeDirtyFlag_Changed);

		const bool is_material = c.node->getNodeType() == Veltra::SceneNodeType_Material;
		Veltra::SceneNode* preview_node = is_material ? scene->material.getPointer() : scene->medium.getPointer();
		if(is_material)
			EXPECT_EQ(static_cast<Veltra::SceneNodeMaterial*>(c.node.getPointer())->material.getPointer(),
				static_cast<Veltra::SceneNodeMaterial*>(preview_node)->material.getPointer());
		else
			EXPECT_EQ(static_cast<Veltra::SceneNodeMedium*>(c.node.getPointer())->medium.getPointer(), scene->medium->medium.getPointer());
		// The old content was let go during the exchange, and the next line shows that the root
		// was locked then.
		EXPECT_TRUE(c.replaced.released);
		EXPECT_TRUE(c.replaced.under_lock);
		EXPECT_EQ((uint32_t)Veltra::SceneNodeDirtyFlag_Changed, preview_node->getDirtyFlags());
		EXPECT_TRUE(scene->root->changed_nodes.contains(Veltra::SceneNodeRef(preview_node)));
		// The lock must be given back once the slot is over.
		EXPECT_FALSE(heldByAnyThread(scene->root->mutex));

		EXPECT_EQ(1, node_updates);
		// The render thread needs the root's lock to read the changed nodes, so telling it while
		// holding the lock could block both.
		EXPECT_FALSE(updated_under_lock);

		EXPECT_EQ(0.05, manager.image_update_interval);
		EXPECT_GE(manager.image_update_timer.start, edit_time); // restarted by the edit
		EXPECT_EQ(0.0, manager.image_update_timer.total);
		EXPECT_EQ(ticket.get(), manager.current_ticket);

		// Cleared before the scene goes at the end of this pass: the other probe is deleted with
		// it and would ask a mutex that is being destroyed.
		watched_mutex = nullptr;
		manager.cancelTicket(ticket.get());
	}
}

// The first edit of a session may come before anything scanned the preview scenes: it scans
// them and edits the ticket's scene.
TEST_F(MaterialPreviewManagerTest, AnEditScansThePreviewScenesWhenNothingHasYet)
{
	MaterialPreviewManager manager(nullptr, Reference<Veltra::VeltraContext>(), Reference<Veltra::DataManager>(), GuiTest::programDir());
	Reference<Veltra::SceneNode> node = diffuseNode(0.9, 0.1, 0.1);
	// Index 1, so that editing the default scene by mistake would not pass.
	std::unique_ptr<PreviewRenderTicket> ticket(manager.getRenderTicket(node, QSize(16, 16), 1e9, 1));
	pretendRendering(manager, ticket.get());
	node_updates = 0;
	// With flags 0 no node is marked as changed, but the material is still exchanged and the
	// render is still told.
	emit ticket->updatePreview(0);
	ASSERT_TRUE(manager.preview_scenes_loaded);
	ASSERT_GE(manager.preview_scenes.size(), 2u);
	EXPECT_EQ(static_cast<Veltra::SceneNodeMaterial*>(node.getPointer())->material.getPointer(),
		static_cast<Veltra::SceneNodeMaterial*>(manager.preview_scenes[1]->material.getPointer())->material.getPointer());
	EXPECT_EQ(1, node_updates);
	manager.cancelTicket(ticket.get());
}
