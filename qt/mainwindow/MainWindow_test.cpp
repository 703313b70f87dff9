#include "qt/mainwindow/MainWindow.h"
#include "qt/materialdb/MaterialPreviewManager.h"

#include "qt/dialogs/CrashDumpDialog.h"
#include "qt/editors/CameraControls.h"
#include "qt/editors/PropertyEditor.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/SceneInfoDisplay.h"
#include "qt/dialogs/ProductInfo.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/RenderBuffer.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk/SceneNode.h"
#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverTestUtils.h"
#include "render/drivers/RotatingLogFile.h"
#include "sdk/SceneNodeMesh.h"
#include "networking/MySocket.h"
#include "networking/NetworkProtocol.h"
#include "networking/RemoteListenerThread.h"
#include "graphics/ImageCodecs.h"
#include "graphics/PNGCodec.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <QGraphicsPixmapItem>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QDropEvent>
#include <QUrl>
#include <QComboBox>
#include <QProgressBar>
#include <QSlider>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using GuiTest::ModalBoxAnswerer;
using GuiTest::halted;
using GuiTest::makeWindow;
using GuiTest::programDir;
using GuiTest::runUntilQuit;
using GuiTest::shownPicture;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

// Left and right walls of a Cornell-box picture: (red, green) means of a band in the middle
// height of each wall.
struct Walls
{
	double left_r, left_g, right_r, right_g;
};

template <class Pixel>
Walls wallsOf(int w, int h, Pixel pixel)
{
	Walls walls = { 0, 0, 0, 0 };
	int n = 0;
	for(int y = h * 2 / 5; y < h * 3 / 5; ++y)
		for(int x = w / 20; x < w / 8 + 1; ++x, ++n)
		{
			double r, g;
			pixel(x, y, r, g);
			walls.left_r += r;
			walls.left_g += g;
			pixel(w - 1 - x, y, r, g);
			walls.right_r += r;
			walls.right_g += g;
		}
	walls.left_r /= n;
	walls.left_g /= n;
	walls.right_r /= n;
	walls.right_g /= n;
	return walls;
}

Walls wallsOfImage(const QImage& image)
{
	return wallsOf(image.width(), image.height(), [&](int x, int y, double& r, double& g) {
		const QColor c = image.pixelColor(x, y);
		r = c.redF();
		g = c.greenF();
	});
}

Walls wallsOfFile(const std::string& path)
{
	const Reference<Map2D> map = ImageCodecs::loadImage(programDir(), path);
	return wallsOf((int)map->mapWidth(), (int)map->mapHeight(), [&](int x, int y, double& r, double& g) {
		const Colour3f c = map->pixelColour((uint64_t)x, (uint64_t)y);
		r = c.r;
		g = c.g;
	});
}

void expectCornellWalls(const Walls& w, const std::string& what)
{
	EXPECT_GT(w.left_r, 1.5 * w.left_g) << what << ": the left wall is red";
	EXPECT_GT(w.right_g, 1.5 * w.right_r) << what << ": the right wall is green";
}

// A mesh-file loader that waits while it is held, so that a scene's parse stays inside the load.
std::atomic<bool> mesh_loader_held(false);
std::atomic<int> mesh_loader_calls(0);
Veltra::SceneNodeMesh::MeshFileLoader real_mesh_loader = nullptr;

void heldMeshLoader(const Veltra::String& path, Veltra::Mesh& mesh, double scale)
{
	++mesh_loader_calls;
	while(mesh_loader_held.load())
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	real_mesh_loader(path, mesh, scale);
}

class MainWindowTest : public testing::Test
{
protected:
	void SetUp() override
	{
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
	}
};

} // namespace

TEST_F(MainWindowTest, RendersTheSceneOfTheCommandLineAndShowsItsPicture)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(40, 8) });
	EXPECT_EQ(MainWindow::NoScene, w->render_state);
	EXPECT_FALSE(w->actionRender->isEnabled());

	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << "state " << w->render_state << "\n" << boxes.summary();
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();

	// The halt saves the images once more and leaves the render paused, marked done.
	EXPECT_EQ("Success", w->render_queue.getCurrentItem()->status_text);
	EXPECT_TRUE(w->actionRender->isEnabled());
	EXPECT_FALSE(w->actionPause->isEnabled());
	ASSERT_TRUE(waitUntil([&] { return w->viewport->hasImage(); }));
	const QImage picture = shownPicture(*w);
	ASSERT_GT(picture.width(), 20);
	expectCornellWalls(wallsOfImage(picture), "the render view");
	if(const char* shot = getenv("VELTRA_GUI_SCREENSHOT")) // for a person to look at the window
		w->grab().save(shot);

	// The status line tells why it stopped; the title names the scene.
	ASSERT_TRUE(waitUntil([&] { return w->viewport->statusText->text().contains("Halt SPP of 8 reached."); }))
		<< w->viewport->statusText->text().toStdString();
	EXPECT_TRUE(w->viewport->statusText->text().startsWith("Halted  |  ")) << w->viewport->statusText->text().toStdString();
	EXPECT_EQ(QString::fromStdString(cornell_box + " - Veltra Renderer"), w->windowTitle());

	// The scene's figures from the build, under the span measured when it opened.
	const std::vector<std::pair<std::string, std::string>>& rows = w->sceneInfoDisplay->groups[0].rows;
	ASSERT_GE(rows.size(), 3u);
	EXPECT_EQ("Scene span", rows[0].first);
	EXPECT_EQ("Objects", rows[1].first);
	EXPECT_NE("0", rows[1].second);

	// The log panel and log.txt have the opening.
	EXPECT_TRUE(w->settingsWidget->logText().contains("============ Opening Scene ============"));
	EXPECT_NE(std::string::npos, GuiTest::readFile(GuiTest::logFilePath()).find("============ Opening Scene ============"));
}

// A log.txt past its size is moved to log.txt.old when the window opens its log, and the
// window's lines go to a new one, as the console program keeps its log.
TEST_F(MainWindowTest, AFullLogIsMovedAsideWhenTheWindowStarts)
{
	const std::string log = GuiTest::logFilePath();
	std::remove((log + ".old").c_str());
	{
		std::ofstream full(log, std::ios::binary | std::ios::trunc);
		const std::string line(1023, 'x');
		for(uint64_t written = 0; written <= MAX_LOG_FILE_SIZE; written += line.size() + 1)
			full << line << '\n';
	}
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	struct stat old_file;
	ASSERT_EQ(0, ::stat((log + ".old").c_str(), &old_file));
	EXPECT_GT((uint64_t)old_file.st_size, MAX_LOG_FILE_SIZE);
	const std::string text = GuiTest::readFile(log);
	EXPECT_LT(text.size(), (size_t)100000);
	EXPECT_NE(std::string::npos, text.find("Veltra Started"));
	w.reset();
	std::remove((log + ".old").c_str());
}

// Render at the halt goes on past it for this render only: the scene and its queue item keep
// their halts (the title is not marked, nothing would be saved otherwise), a Pause then reads
// "Paused", and a halt set again in the panel stops the render there once more.
TEST_F(MainWindowTest, RenderAtTheHaltGoesOnWithoutChangingTheScene)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, 4) });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << boxes.summary();
	QLabel* status = w->viewport->statusText;
	ASSERT_TRUE(waitUntil([&] { return status->text().startsWith("Halted  |  Halt SPP of 4 reached."); })) << status->text().toStdString();
	const Veltra::SceneNodeRenderSettings* rs = w->current_scene_nodes.root->getRenderSettingsPtr();
	const QString title = w->windowTitle();
	EXPECT_FALSE(title.contains("*"));

	w->actionRender->trigger();
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
	ASSERT_TRUE(waitUntil([&] { return w->renderer->impl->getSamplesPerPixel() > 8; })) << status->text().toStdString();
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
	EXPECT_EQ(4.0, rs->halt_samples_per_pixel.value);
	EXPECT_EQ(4, w->settingsWidget->numHaltSpp->value());
	EXPECT_EQ(title, w->windowTitle());
	EXPECT_FALSE(w->current_scene_nodes.materialMode);

	w->actionPause->trigger();
	ASSERT_TRUE(waitUntil([&] { return status->text().startsWith("Paused  |  Time elapsed: "); })) << status->text().toStdString();

	// A halt set again applies again.
	const int again = (int)std::ceil(w->renderer->impl->getSamplesPerPixel()) + 4;
	w->settingsWidget->numHaltSpp->setValue(again);
	w->actionRender->trigger();
	ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << status->text().toStdString();
	EXPECT_GE(w->renderer->impl->getSamplesPerPixel(), again);
	EXPECT_TRUE(waitUntil([&] { return status->text().startsWith("Halted  |  Halt SPP of " + QString::number(again) + " reached."); }))
		<< status->text().toStdString();

	// Going on past the halt is that render's: an edit that starts the render again from no
	// samples is another render, which stops at the halt.
	w->actionRender->trigger();
	ASSERT_TRUE(waitUntil([&] { return w->renderer->impl->getSamplesPerPixel() > again; })) << status->text().toStdString();
	const Veltra::SceneNodeRef camera = w->current_scene_nodes.camera;
	ASSERT_TRUE(camera.nonNull());
	{
		Lock lock(w->current_scene_nodes.root->mutex);
		camera->setDirtyFlags(1);
	}
	GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, camera));
	ASSERT_TRUE(waitUntil([&] { return halted(*w); }, 60000)) << w->renderer->impl->getSamplesPerPixel() << " spp; " << status->text().toStdString();
	EXPECT_LT(w->renderer->impl->getSamplesPerPixel(), 2.0 * again + 8) << "the edit did not start the render again";
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// Halt SPP typed beyond the halt a render stopped at (and confirmed with Enter) renders on to
// the new halt, and marks the scene, which saves it; a render paused by Pause stays paused.
TEST_F(MainWindowTest, AHaltSetBeyondTheReachedOneRendersOnToIt)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, 4) });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << boxes.summary();
	ASSERT_FALSE(w->windowTitle().contains("*"));
	QSpinBox* field = w->settingsWidget->numHaltSpp;
	const auto typeHalt = [&](int spp) {
		field->setFocus();
		field->selectAll();
		QTest::keyClicks(field, QString::number(spp));
		QTest::keyClick(field, Qt::Key_Return);
		EXPECT_EQ(spp, field->value());
	};
	const int further = (int)std::ceil(w->renderer->impl->getSamplesPerPixel()) + 4;
	typeHalt(further);
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
	EXPECT_TRUE(w->windowTitle().contains("* - ")) << w->windowTitle().toStdString();
	ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << w->viewport->statusText->text().toStdString();
	EXPECT_GE(w->renderer->impl->getSamplesPerPixel(), further);

	// Paused by the user short of the halt: a halt edit leaves it paused.
	typeHalt(further + 1000);
	ASSERT_EQ(MainWindow::Rendering, w->render_state);
	w->actionPause->trigger();
	ASSERT_EQ(MainWindow::Paused, w->render_state);
	typeHalt(further + 2000);
	EXPECT_EQ(MainWindow::Paused, w->render_state);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

namespace
{

// The share of a picture's pixels that are all but black (outside the box, where no light is).
double darkShare(const QImage& image)
{
	int dark = 0;
	for(int y = 0; y < image.height(); ++y)
		for(int x = 0; x < image.width(); ++x)
			dark += qGray(image.pixel(x, y)) < 8;
	return image.width() * image.height() > 0 ? (double)dark / (image.width() * image.height()) : 0;
}

} // namespace

// A bucketed render given another buffer layout (the "Double buffer" box) at the halt or while
// rendering renders again, as after any edit that starts the samples again: the window follows
// the new render (never "Loaded ..." meanwhile), to the halt when it was halted, and the next
// edit (a wider field of view) renders the edited scene without Render being pressed. The window
// gives the render its halt before the first pass, so its passes stop at the one that reaches it.
TEST_F(MainWindowTest, ADoubleBufferChangeRendersAgainAndTheNextEditRenders)
{
	const struct
	{
		bool at_halt;
		double halt;
	} rows[] = { { true, 4 }, { false, 1000000 } };
	for(const auto& row : rows)
	{
		SCOPED_TRACE(row.at_halt ? "at the halt" : "while rendering");
		ModalBoxAnswerer boxes;
		std::unique_ptr<MainWindow> w = makeWindow({ "--settings",
			smallSettings(32, row.halt, "<cpu_bucketed_rendering>true</cpu_bucketed_rendering><metropolis>false</metropolis>") });
		w->openFile(cornell_box, true, "");
		QLabel* status = w->viewport->statusText;
		const auto rendered = [&] {
			if(row.at_halt)
				return halted(*w) && status->text().startsWith("Halted  |  Halt SPP of 4 reached.");
			return w->render_state == MainWindow::Rendering && w->renderer->impl->getSamplesPerPixel() > 0 &&
				status->text().startsWith("Rendering...");
		};
		ASSERT_TRUE(waitUntil(rendered)) << status->text().toStdString() << "\n" << boxes.summary();
		if(row.at_halt)
		{
			const MasterBuffer* mb = w->render_buffer_info->masterBuffer.get();
			ASSERT_TRUE(mb && mb->bucketed);
			EXPECT_TRUE(mb->haltReached.load()) << "the passes stopped at the halt";
		}

		QCheckBox* box = w->settingsWidget->doubleBufferCheckBox;
		ASSERT_TRUE(box->isEnabled());
		const Veltra::Renderer* before = w->renderer.getPointer();
		box->click();
		bool said_loaded = false;
		ASSERT_TRUE(waitUntil([&] {
			said_loaded = said_loaded || status->text().startsWith("Loaded ");
			return w->renderer.getPointer() != before && rendered();
		}, 60000)) << "state " << w->render_state << ": " << status->text().toStdString();
		EXPECT_FALSE(said_loaded);

		const double dark_before = darkShare(shownPicture(*w));
		GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, w->current_scene_nodes.camera));
		CameraControls* controls = qobject_cast<CameraControls*>(w->propertyEditor->editorForType(Veltra::SceneNodeType_Camera));
		ASSERT_TRUE(controls);
		controls->fovSpin->setValue(std::min(150.0, controls->fovSpin->value() * 2));
		ASSERT_TRUE(waitUntil([&] {
			said_loaded = said_loaded || status->text().startsWith("Loaded ");
			return rendered() && darkShare(shownPicture(*w)) > dark_before + 0.15;
		}, 60000)) << "state " << w->render_state << ": " << status->text().toStdString() << "; dark share " << dark_before << " then "
				   << darkShare(shownPicture(*w));
		EXPECT_FALSE(said_loaded);
		EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	}
}

// An edit at the halt (a wider field of view in the camera's panel) starts the render again as
// an edit while rendering does: the window renders the edited scene to the halt, and then the
// status, the clock, the picture on view and a saved picture agree.
TEST_F(MainWindowTest, AnEditAtTheHaltRendersTheEditedSceneToTheHalt)
{
	GuiTest::TempDir tmp;
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(32, 4) });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->viewport->imageSamplesPerPixel() >= 4; })) << boxes.summary();
	QLabel* status = w->viewport->statusText;
	ASSERT_TRUE(waitUntil([&] { return status->text().startsWith("Halted  |  Halt SPP of 4 reached."); })) << status->text().toStdString();
	const double dark_before = darkShare(shownPicture(*w));

	GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, w->current_scene_nodes.camera));
	CameraControls* controls = qobject_cast<CameraControls*>(w->propertyEditor->editorForType(Veltra::SceneNodeType_Camera));
	ASSERT_TRUE(controls);
	const double lens_before = w->current_scene_nodes.camera->lens_sensor_dist;
	controls->fovSpin->setValue(std::min(150.0, controls->fovSpin->value() * 2));
	ASSERT_LT(w->current_scene_nodes.camera->lens_sensor_dist, lens_before);

	// The wider view shows the dark outside of the box around it, rendered to the halt.
	ASSERT_TRUE(waitUntil([&] {
		return halted(*w) && w->viewport->imageSamplesPerPixel() >= 4 && darkShare(shownPicture(*w)) > dark_before + 0.15;
	}, 60000)) << status->text().toStdString() << "; dark share " << dark_before << " then " << darkShare(shownPicture(*w));
	ASSERT_TRUE(waitUntil([&] { return status->text().startsWith("Halted  |  Halt SPP of 4 reached."); })) << status->text().toStdString();

	if(const char* shot = getenv("VELTRA_GUI_SCREENSHOT")) // for a person to look at the window
		w->grab().save(shot);

	// The pause reaches the render threads after the window halted, and the samples they still
	// held land then: the view takes them up. Once they have, the clock stands still at the halt.
	ASSERT_TRUE(waitUntil([&] {
		const double spp = w->renderer->impl->getSamplesPerPixel(), time = w->renderTimeElapsed();
		QTest::qWait(400);
		return spp == w->renderer->impl->getSamplesPerPixel() && time == w->renderTimeElapsed() &&
			w->viewport->imageSamplesPerPixel() == spp;
	}, 60000)) << status->text().toStdString();
	const double elapsed = w->renderTimeElapsed();
	QTest::qWait(300);
	EXPECT_EQ(elapsed, w->renderTimeElapsed());

	// A saved picture is the one on view, with the samples it was made from.
	const std::string png = tmp.file("after.png");
	w->saveImage(png, "PNG (*.png)");
	ASSERT_TRUE(waitUntil([&] { return w->image_saver->api->allTasksDone(); }));
	ASSERT_TRUE(FileUtils::fileExists(png)) << boxes.summary();
	const double saved_spp = std::stod(PNGCodec::readMetadata(png)["samples_per_pixel"]);
	EXPECT_NEAR(w->viewport->imageSamplesPerPixel(), saved_spp, 1e-6);
	EXPECT_NEAR(w->renderer->impl->getSamplesPerPixel(), saved_spp, 1e-6);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

TEST_F(MainWindowTest, PauseAndRenderStopAndResumeSampling)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(32, 1000000) });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->renderer->impl->getSamplesPerPixel() > 0; }))
		<< boxes.summary();
	EXPECT_TRUE(w->actionPause->isEnabled());
	EXPECT_FALSE(w->actionRender->isEnabled());

	w->actionPause->trigger();
	EXPECT_EQ(MainWindow::Paused, w->render_state);
	EXPECT_EQ("Paused", w->render_queue.getCurrentItem()->status_text);
	// Once the render threads have taken the pause, the count stays put.
	double paused_spp = -1;
	ASSERT_TRUE(waitUntil([&] {
		const double before = w->renderer->impl->getSamplesPerPixel();
		waitUntil([] { return false; }, 1500);
		paused_spp = w->renderer->impl->getSamplesPerPixel();
		return paused_spp == before;
	}));
	waitUntil([] { return false; }, 1000);
	EXPECT_EQ(paused_spp, w->renderer->impl->getSamplesPerPixel());

	w->actionRender->trigger();
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
	EXPECT_TRUE(waitUntil([&] { return w->renderer->impl->getSamplesPerPixel() > paused_spp; }));
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

TEST_F(MainWindowTest, FileOpenReplacesTheSceneAndSavedImagesShowTheWalls)
{
	GuiTest::TempDir tmp;
	// A second copy of the scene, so that the replaced scene is a different file.
	const std::string copy = tmp.file("box_copy.vls");
	{
		std::ofstream(copy, std::ios::binary) << GuiTest::readFile(cornell_box);
	}
	ModalBoxAnswerer boxes;
	GuiTest::ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(40, 8) });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering || halted(*w); })) << boxes.summary();

	// File/Open: the scene is closed (no question: nothing was edited and the open asks first
	// only while rendering... here we answer Close) and the chosen one opens, stopped.
	boxes.setAnswers({ QMessageBox::Close, QMessageBox::Ok });
	dialogs.queueOpen(QString::fromStdString(copy));
	w->actionOpen->trigger();
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.getCurrentItem() &&
		w->render_queue.getCurrentItem()->scene_path == copy; })) << "state " << w->render_state << "\n" << boxes.summary();
	EXPECT_EQ(1u, w->render_queue.size());
	EXPECT_EQ(QString::fromStdString(tmp.path()), QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/lastVLSOpenedDir").toString());

	w->actionRender->trigger();
	ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << boxes.summary();

	// Save Image in the three formats; the dialog's filter decides the extension.
	const struct { const char* name; const char* filter; const char* written; } saves[] = {
		{ "shot.png", "PNG (*.png)", "shot.png" }, { "shot.jpg", "JPEG (*.jpg)", "shot.jpg" }, { "shot.tif", "EXR (*.exr)", "shot.exr" } };
	for(const auto& s : saves)
	{
		dialogs.queueSave(QString::fromStdString(tmp.file(s.name)), s.filter);
		w->actionSaveImage->trigger();
		const std::string written = tmp.file(s.written);
		ASSERT_TRUE(waitUntil([&] { return FileUtils::fileExists(written) && w->image_saver->api.nonNull(); })) << written << "\n" << boxes.summary();
		ASSERT_TRUE(waitUntil([&] { return w->image_saver.isNull() || w->render_state != MainWindow::Rendering; }));
	}
	// Let the saver finish writing before reading the files.
	ASSERT_TRUE(waitUntil([&] { return w->viewport->statusText->text().contains("shot.exr"); })) << w->viewport->statusText->text().toStdString();
	for(const auto& s : saves)
		expectCornellWalls(wallsOfFile(tmp.file(s.written)), s.written);
	// The dialog proposed the scene's name first, then the last saved path.
	ASSERT_EQ(3u, dialogs.save_asked.size());
	EXPECT_EQ(QString::fromStdString(tmp.file("box_copy")), dialogs.save_asked[0].dir); // in the scene's folder
	EXPECT_EQ(QString::fromStdString(tmp.file("shot.png")), dialogs.save_asked[1].dir);
	EXPECT_EQ(QString("PNG (*.png)"), dialogs.save_asked[1].selected_filter);
}

TEST_F(MainWindowTest, ClosingWhileRenderingAsksAndCancelKeepsTheRender)
{
	ModalBoxAnswerer boxes({ QMessageBox::Cancel });
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(32, 1000000) });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();

	w->close();
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	EXPECT_EQ(QString("Veltra Renderer"), boxes.boxes()[0].title);
	EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Do you want to close Veltra?"));
	EXPECT_EQ(QString("Closing Veltra will terminate the current render."), boxes.boxes()[0].informative_text);
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
	EXPECT_TRUE(w->isVisible());

	// Close: the render stops, and a later tick quits once the image saver is idle.
	boxes.setAnswers({ QMessageBox::Close });
	EXPECT_TRUE(runUntilQuit([&] { w->close(); }));
	EXPECT_EQ(MainWindow::NoScene, w->render_state);
	EXPECT_TRUE(w->renderer.isNull());
	EXPECT_TRUE(QSettings("Brusk Technologies", "Veltra Renderer").contains("mainwindow/geometry"));
}

TEST_F(MainWindowTest, WithNothingOpenClosingAndQuittingAskNothing)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	w->actionClose->setEnabled(true);
	w->actionClose->trigger();
	EXPECT_EQ(MainWindow::NoScene, w->render_state);
	EXPECT_TRUE(runUntilQuit([&] { w->close(); }, 30000));
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	// First start: the defaults are written.
	QSettings store("Brusk Technologies", "Veltra Renderer");
	EXPECT_TRUE(store.value("ask_on_quit").toBool());
	EXPECT_EQ(120.0, store.value("image_save_period").toDouble());
	EXPECT_EQ(512, store.value("gl_max_tex_res").toInt());
}

TEST_F(MainWindowTest, CloseGuiOnHaltSavesAndQuits)
{
	GuiTest::TempDir tmp;
	ModalBoxAnswerer boxes;
	const std::string out = tmp.file("halted.png");
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(32, 4, "<close_gui_on_halt>true</close_gui_on_halt>"), "-o", out });
	EXPECT_TRUE(runUntilQuit([&] { w->openFile(cornell_box, true, ""); })) << boxes.summary();
	EXPECT_EQ(MainWindow::NoScene, w->render_state);
	ASSERT_TRUE(FileUtils::fileExists(out));
	expectCornellWalls(wallsOfFile(out), out);
}

TEST_F(MainWindowTest, AMalformedSceneIsReportedWithFileAndLine)
{
	GuiTest::TempDir tmp;
	const std::string bad = tmp.file("bad<scene>.vls");
	std::ofstream(bad, std::ios::binary) << "<?xml version=\"1.0\"?>\n<scene>\n\t<renderer_settings>\n\t\t<width>64</wdth>\n</scene>\n";
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	w->openFile(bad, true, "");
	ASSERT_TRUE(waitUntil([&] { return !boxes.boxes().empty(); })) << "state " << w->render_state;
	EXPECT_EQ(MainWindow::NoScene, w->render_state);
	EXPECT_TRUE(w->render_queue.empty()); // a single failed scene leaves no queue behind

	const GuiTest::AnsweredBox& report = boxes.boxes()[0];
	EXPECT_EQ(QString("A problem occurred with the scene."), report.title);
	EXPECT_TRUE(report.text.contains("Scene parsing error: ")) << report.text.toStdString();
	// The path, with its markup characters shown as they are.
	EXPECT_TRUE(report.text.contains(QString::fromStdString(bad))) << report.text.toStdString();
	EXPECT_TRUE(report.text.contains("line 4")) << report.text.toStdString();
	const std::string log = GuiTest::readFile(GuiTest::logFilePath());
	EXPECT_NE(std::string::npos, log.find("Scene parsing error: ")) << log;
	EXPECT_NE(std::string::npos, log.find(bad)) << log;
}

// A render that cannot start says why, as the console does: in the box, and in the status line
// of the stopped render until the next start or scene.
TEST_F(MainWindowTest, ARenderThatCannotStartSaysWhyInTheBoxAndTheStatusLine)
{
	GuiTest::TempDir tmp;
	std::string scene = GuiTest::readFile(cornell_box);
	for(size_t at; (at = scene.find("<base_emission>")) != std::string::npos;)
		scene.erase(at, scene.find("</base_emission>", at) + std::strlen("</base_emission>") - at);
	const std::string dark = tmp.file("dark.vls");
	GuiTest::writeFile(dark, scene);
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 4) });
	w->openFile(dark, true, "");
	ASSERT_TRUE(waitUntil([&] { return !boxes.boxes().empty() && w->render_state == MainWindow::Stopped; })) << "state " << w->render_state;
	EXPECT_TRUE(boxes.boxes()[0].text.contains("Scene must contain at least one light source.")) << boxes.summary();
	const QString why = "The render could not start: Scene must contain at least one light source.";
	EXPECT_TRUE(waitUntil([&] { return w->viewport->statusText->text().endsWith(why); })) << w->viewport->statusText->text().toStdString();
	EXPECT_TRUE(w->viewport->statusText->text().startsWith(QString::fromStdString("Loaded " + dark)));
}

TEST_F(MainWindowTest, ErrorBoxesReachTheLogAndOtherFileKindsAreRefused)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	w->material_preview_manager->preview_scenes_loaded = true; // as when none are installed
	w->material_preview_manager->preview_scenes.clear();
	const struct { const char* path; const char* text; } cases[] = {
		// No preview scene to show a material in.
		{ "/tmp/a.vlm", "Error: Error while loading VLM or PVLM file: index out of bounds." },
		// An image file that is not there: the file, then the image reader's text.
		{ "/tmp/a.PNG", "Error: Could not open the image '/tmp/a.PNG': Failed to open file '/tmp/a.PNG' for reading: " } };
	for(const auto& c : cases)
	{
		boxes.clear();
		w->openFileOSX(c.path); // as the desktop or a drop opens it: the open scene is closed first
		ASSERT_EQ(1u, boxes.boxes().size()) << c.path;
		const QString expected = c.text;
		EXPECT_TRUE(boxes.boxes()[0].text.startsWith(expected)) << boxes.summary();
		EXPECT_EQ(QString("Error"), boxes.boxes()[0].title);
		EXPECT_TRUE(w->settingsWidget->logText().contains(expected)) << c.path;
		EXPECT_NE(std::string::npos, GuiTest::readFile(GuiTest::logFilePath()).find(expected.toStdString())) << c.path;
	}
	EXPECT_EQ(MainWindow::NoScene, w->render_state);
	EXPECT_TRUE(w->render_queue.empty());
	EXPECT_TRUE(w->image_view.isNull());
	// An image that cannot be read names nothing in the title: the window shows what it showed.
	EXPECT_EQ(QString("Veltra Renderer"), w->windowTitle());
}

TEST_F(MainWindowTest, ActionsFollowTheRenderState)
{
	std::unique_ptr<MainWindow> w = makeWindow({});
	// Columns are the states 1 to 10.
	const struct { QAction* action; const char* row; } table[] = {
		{ w->actionOpen, "1111001010" }, { w->actionClose, "1101111010" }, { w->actionRender, "0101000000" },
		{ w->actionPause, "1000000000" }, { w->actionSaveImage, "1101111110" }, { w->actionReload, "1101000010" } };
	for(int state = 1; state <= 10; ++state)
	{
		w->setRenderState(state);
		for(const auto& t : table)
			EXPECT_EQ(t.row[state - 1] == '1', t.action->isEnabled()) << t.action->objectName().toStdString() << " in state " << state;
		EXPECT_EQ(state == MainWindow::BuildingScene, w->viewport->cancelSceneBuilding->isVisibleTo(w.get())) << state;
	}
	w->setRenderState(MainWindow::NoScene);
}

TEST_F(MainWindowTest, ZoomAndToolActionsDriveTheImageView)
{
	std::unique_ptr<MainWindow> w = makeWindow({});
	RenderViewport& v = *w->viewport;
	VeltraGraphicsView& view = *v.graphicsView;
	v.setZoomControlsEnabled(true); // as while an image is shown
	const auto expectStep = [&](int step) {
		EXPECT_EQ(step, v.zoomSlider->value());
		EXPECT_EQ(8 - step, v.zoomCombo->currentIndex());
		EXPECT_DOUBLE_EQ(v.zoomCombo->currentText().chopped(1).toDouble() * 0.01, view.zoomFactor());
	};
	w->actionZoom_In->trigger();
	w->actionZoom_In->trigger();
	expectStep(2);
	w->actionZoom_Out->trigger();
	expectStep(1);
	for(int i = 0; i < 10; ++i)
		w->actionZoom_Out->trigger();
	expectStep(-8);
	w->actionActual_Size->trigger();
	expectStep(0);

	w->actionSelection_Tool->trigger();
	EXPECT_EQ(0, view.tool);
	view.selection_rect = QRectF(4, 4, 1, 1);
	w->actionZoom_to_Selection->trigger();
	EXPECT_DOUBLE_EQ(8.0, view.zoomFactor());
	EXPECT_TRUE(view.selection_rect.isEmpty());
	w->actionPan_and_Zoom_Tool->trigger();
	EXPECT_EQ(1, view.tool);
	EXPECT_EQ(QGraphicsView::ScrollHandDrag, view.dragMode());
}

TEST(MainWindowStatus, TimeLeftComesFromTheHaltConditions)
{
	EXPECT_EQ("", MainWindow::timeLeftText(10, -1, 5, -1)); // nothing to estimate from
	EXPECT_EQ("50 s left", MainWindow::timeLeftText(10, 60, 5, -1));
	EXPECT_EQ("30 s left", MainWindow::timeLeftText(10, -1, 25, 100)); // 10 s for 25 spp: 30 s for the other 75
	EXPECT_EQ("30 s left", MainWindow::timeLeftText(10, 600, 25, 100)); // the nearer halt wins
	EXPECT_EQ("0 s left", MainWindow::timeLeftText(70, 60, 5, -1));
	EXPECT_EQ("", MainWindow::timeLeftText(0, -1, 0, 100)); // no samples yet
}

TEST_F(MainWindowTest, RecentFilesKeepTwentyNewestFirstAndReopen)
{
	GuiTest::TempDir tmp;
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	std::vector<std::string> scenes;
	for(int i = 0; i < 25; ++i)
	{
		scenes.push_back(tmp.file("s" + std::to_string(i) + ".vls"));
		std::ofstream(scenes.back(), std::ios::binary) << GuiTest::readFile(cornell_box);
		w->addRecentFile(QString::fromStdString(scenes.back()));
	}
	w->addRecentFile(QString::fromStdString(scenes[10])); // reopened: to the front, once
	const QStringList files = QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/recentFiles").toStringList();
	ASSERT_EQ(20, files.size());
	EXPECT_EQ(QString::fromStdString(scenes[10]), files[0]); // kept with '/', as the system names it
	EXPECT_EQ(QString::fromStdString(scenes[24]), files[1]);
	EXPECT_EQ(1, files.count(QString::fromStdString(scenes[10])));
	EXPECT_FALSE(files.contains(QString::fromStdString(scenes[4])));
	ASSERT_TRUE(waitUntil([&] { return w->menuRecent_Scenes->actions().size() == 20; }));
	EXPECT_TRUE(w->menuRecent_Scenes->isEnabled());

	// Every entry opens its file again (and comes first).
	for(int i = 0; i < 20; ++i)
	{
		QAction* entry = w->menuRecent_Scenes->actions()[i];
		const std::string path = entry->text().toStdString();
		entry->trigger();
		ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.getCurrentItem() &&
			w->render_queue.getCurrentItem()->scene_path == path; })) << path << "\n" << boxes.summary();
		ASSERT_TRUE(waitUntil([&] { return w->menuRecent_Scenes->actions().value(0) && w->menuRecent_Scenes->actions()[0]->text().toStdString() == path; }));
	}
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

TEST_F(MainWindowTest, DroppedFilesOpenWhenTheKindIsKnown)
{
	GuiTest::TempDir tmp;
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	const auto drop = [&](const QList<QUrl>& urls) {
		QMimeData data;
		data.setUrls(urls);
		QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		w->dropEvent(&event);
		EXPECT_TRUE(event.isAccepted());
	};
	drop({ QUrl("https://example.com/a.vls") });
	drop({ QUrl::fromLocalFile(QString::fromStdString(tmp.file("model.xyz"))) });
	drop({ QUrl::fromLocalFile(QString::fromStdString(tmp.file("noextension"))) });
	drop({ QUrl::fromLocalFile(QString::fromStdString(tmp.file("model.obj"))) }); // meshes open through the dialog only
	ASSERT_EQ(3u, boxes.boxes().size()) << boxes.summary();
	EXPECT_EQ(QString("Error: Files with extension 'xyz' can not be opened directly in Veltra."), boxes.boxes()[0].text);
	EXPECT_EQ(QString("Error: Files with extension '' can not be opened directly in Veltra."), boxes.boxes()[1].text);
	EXPECT_EQ(QString("Error: Files with extension 'obj' can not be opened directly in Veltra."), boxes.boxes()[2].text);

	// A scene opens, loaded and ready, without rendering.
	drop({ QUrl::fromLocalFile(QString::fromStdString(cornell_box)), QUrl::fromLocalFile(QString::fromStdString(tmp.file("second.vls"))) });
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	EXPECT_EQ(cornell_box, w->render_queue.getCurrentItem()->scene_path);
	EXPECT_TRUE(w->renderer.isNull());
}

// "--remote" starts the listener when the render begins, on the loopback address: a controller
// there sends a node update, which reaches the open scene and the render. A restart of the same
// scene keeps the listener (and the controller's connection); another scene gets its own. A
// starter put in its place is handed the request instead.
TEST_F(MainWindowTest, RemoteOptionStartsTheListenerAndItsUpdatesReachTheScene)
{
	ModalBoxAnswerer boxes;
	MainWindow::remote_listener_port = 0; // a free port
	struct Restore
	{
		~Restore() { MainWindow::remote_listener_port = RemoteListenerThread::DEFAULT_PORT; }
	} restore;
	{
		std::unique_ptr<MainWindow> w = makeWindow({ "--remote", "--settings", smallSettings(16, 100000) });
		w->openFile(cornell_box, true, "");
		ASSERT_TRUE(waitUntil([&] { return w->remote_listener.nonNull() && w->remote_listener->getListeningPort() != 0; })) << boxes.summary();
		EXPECT_TRUE(w->settingsWidget->logText().contains("Listening for remote control on 127.0.0.1, port "));
		ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();
		const auto nodeWithUid11 = [&]() -> Veltra::SceneNode* {
			for(const auto& entry : w->current_scene_nodes.root->getUIDTable())
				if(entry.second->getUID().value() == 11)
					return entry.second.getPointer();
			return nullptr;
		};
		Veltra::SceneNode* const red = nodeWithUid11();
		ASSERT_NE(nullptr, red);
		ASSERT_EQ("Red", red->getName().str());

		QSignalSpy updated(w.get(), &MainWindow::nodeUpdated);
		{
			MySocketRef controller = new MySocket("127.0.0.1", w->remote_listener->getListeningPort());
			NetworkProtocol::writeRemoteUpdates(*controller, { "<update>\n<dirty_flags>1</dirty_flags>\n<node_update><material><uid>11</uid>"
				"<name>Blue</name><diffuse><albedo><constant><rgb><rgb>0.05 0.05 0.63</rgb><gamma>1</gamma></rgb></constant></albedo>"
				"</diffuse></material></node_update>\n</update>\n" });
		}
		ASSERT_TRUE(waitUntil([&] { return updated.count() == 1; })) << boxes.summary();
		Veltra::SceneNode* const blue = nodeWithUid11();
		ASSERT_NE(nullptr, blue);
		EXPECT_NE(red, blue);
		EXPECT_EQ("Blue", blue->getName().str());
		EXPECT_TRUE(waitUntil([&] { return w->settingsWidget->logText().contains("Connection failed: Connection Closed."); }))
			<< "the worker's lines reach the log";

		// The same scene rendered again keeps its listener; another scene gets a new one.
		const Reference<RemoteListenerThread> listener = w->remote_listener; // kept, so that another cannot take its address
		QMetaObject::invokeMethod(w.get(), "restartRenderProcess", Qt::DirectConnection);
		ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();
		EXPECT_EQ(listener.ptr(), w->remote_listener.ptr());
		GuiTest::TempDir tmp;
		const std::string second = tmp.file("second.vls");
		std::filesystem::copy_file(cornell_box, second);
		w->render_queue.getCurrentItem()->scene_path = second;
		QMetaObject::invokeMethod(w.get(), "restartRenderProcess", Qt::DirectConnection);
		ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();
		ASSERT_TRUE(w->remote_listener.nonNull());
		EXPECT_NE(listener.ptr(), w->remote_listener.ptr());
		EXPECT_TRUE(waitUntil([&] { return w->remote_listener->getListeningPort() != 0; }));
		EXPECT_EQ(1u, w->thread_manager.getNumThreads()) << "the first listener has ended";
	}

	std::vector<RemoteListenerRequest> requests;
	MainWindow::setRemoteListenerStarter([&](const RemoteListenerRequest& r) { requests.push_back(r); });
	{
		std::unique_ptr<MainWindow> w = makeWindow({ "--remote", "--settings", smallSettings(16, 1) });
		w->openFile(cornell_box, true, "");
		ASSERT_TRUE(waitUntil([&] { return !requests.empty(); })) << boxes.summary();
		EXPECT_TRUE(requests[0].root.nonNull());
		EXPECT_EQ(cornell_box, requests[0].queue_item->scene_path);
		EXPECT_EQ(w->messageSink(), requests[0].message_sink);
		EXPECT_TRUE(w->remote_listener.isNull());
		requests.clear();
	}
	MainWindow::setRemoteListenerStarter(nullptr);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

TEST_F(MainWindowTest, StartUpKeepsTheLogAndAPrivateScratchFolder)
{
	const std::string log_path = GuiTest::logFilePath();
	std::filesystem::create_directories(FileUtils::getDirectory(log_path));
	{
		std::ofstream(log_path, std::ios::app | std::ios::binary) << "an earlier session\n";
	}
	std::string temp_dir;
	{
		std::unique_ptr<MainWindow> w = makeWindow({});
		temp_dir = w->temp_dir;
		struct stat st;
		ASSERT_EQ(0, lstat(temp_dir.c_str(), &st));
		EXPECT_TRUE(S_ISDIR(st.st_mode));
		EXPECT_EQ(0700u, st.st_mode & 0777u);
		// A link planted inside is removed with the folder; what it points to stays.
		GuiTest::TempDir outside;
		std::ofstream(outside.file("keep.txt")) << "keep";
		ASSERT_EQ(0, symlink(outside.path().c_str(), (temp_dir + "/link").c_str()));
		// The OpenCL search ends with a message on a later tick.
		EXPECT_TRUE(waitUntil([&] { return w->settingsWidget->opencl_devices_initialised; }));
		EXPECT_FALSE(temp_dir.empty());
		w.reset();
		EXPECT_FALSE(FileUtils::fileExists(temp_dir));
		EXPECT_TRUE(FileUtils::fileExists(outside.file("keep.txt")));
	}
	const std::string log = GuiTest::readFile(log_path);
	const size_t earlier = log.find("an earlier session\n");
	ASSERT_NE(std::string::npos, earlier) << log;
	EXPECT_NE(std::string::npos, log.find("=============================Veltra Started", earlier)) << log;
}

TEST_F(MainWindowTest, YesToSavingAnEditedSceneSavesItAndACancelledDialogKeepsItOpen)
{
	GuiTest::TempDir tmp;
	const std::string box = tmp.file("box.vls");
	FileUtils::copyFile(cornell_box, box);
	ModalBoxAnswerer boxes({ QMessageBox::Yes, QMessageBox::Ok });
	GuiTest::ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	w->openFile(box, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	w->current_scene_nodes.materialMode = true;

	// "Yes" for a scene that has its file: written there before the close goes on, no name asked.
	EXPECT_TRUE(w->confirmCloseScene());
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Do you want to save the scene before closing?"));
	EXPECT_TRUE(dialogs.save_asked.empty());
	EXPECT_TRUE(FileUtils::fileExists(tmp.file("box_meshes"))) << "the scene was written, its meshes beside it";
	EXPECT_EQ(MainWindow::Stopped, w->render_state);

	// Its file gone: "Yes", then the Save As dialog cancelled: nothing saved, the scene stays open.
	std::remove(box.c_str());
	w->current_scene_nodes.materialMode = true;
	dialogs.queueSave("");
	EXPECT_FALSE(w->confirmCloseScene());
	ASSERT_EQ(1u, dialogs.save_asked.size());
	EXPECT_EQ(QString("Save Scene As..."), dialogs.save_asked[0].caption);
	EXPECT_EQ(MainWindow::Stopped, w->render_state);

	// "Yes", then a name: the save is started and the close may go on.
	const std::string saved = tmp.file("before_close.vls");
	dialogs.queueSave(QString::fromStdString(saved));
	EXPECT_TRUE(w->confirmCloseScene());
	EXPECT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && FileUtils::fileExists(saved); }));

	// "No" closes without saving.
	boxes.setAnswers({ QMessageBox::No });
	w->current_scene_nodes.materialMode = true;
	EXPECT_TRUE(w->confirmCloseScene());
	EXPECT_EQ(2u, dialogs.save_asked.size());
}

TEST_F(MainWindowTest, ASceneWithoutModelsSpansNothing)
{
	GuiTest::TempDir tmp;
	const std::string empty = tmp.file("empty.vls");
	std::ofstream(empty, std::ios::binary) << "<?xml version=\"1.0\"?>\n<scene>\n<renderer_settings><width>16</width><height>16</height></renderer_settings>\n"
		"<camera><uid>2</uid><name>Camera</name><sensor_width>0.036</sensor_width><lens_sensor_dist>0.03</lens_sensor_dist><focus_distance>4</focus_distance>"
		"<aperture_radius>0.0001</aperture_radius><keyframe><time>0</time><pos>0 -3 1</pos></keyframe><up>0 0 1</up><forwards>0 1 0</forwards></camera>\n</scene>\n";
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	w->openFile(cornell_box, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	EXPECT_GT(w->scene_extent, 0.5f);
	w->openFileOSX(QString::fromStdString(empty));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.getCurrentItem() &&
		w->render_queue.getCurrentItem()->scene_path == empty; })) << boxes.summary();
	// Nothing to measure but the camera's own tiny box: a finite, near-zero extent.
	EXPECT_TRUE(std::isfinite(w->scene_extent));
	EXPECT_LT(w->scene_extent, 0.01f);
	EXPECT_TRUE(std::isfinite(w->camera_controller.move_speed_scale));
	ASSERT_FALSE(w->sceneInfoDisplay->groups[0].rows.empty());
	EXPECT_EQ("0.00m x 0.00m x 0.00m", w->sceneInfoDisplay->groups[0].rows[0].second);
}

TEST_F(MainWindowTest, TheViewsMovementButtonsSteerTheWindowsCameraController)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	EXPECT_EQ(w->viewport->movableControlButtonsGraphicsView->camera_controller, &w->camera_controller);
}

TEST_F(MainWindowTest, CancellingTheSceneBuildStopsTheRender)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1000000) });
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::BuildingScene; })) << boxes.summary();
	EXPECT_TRUE(w->viewport->cancelSceneBuilding->isVisibleTo(w.get()));
	w->viewport->cancelSceneBuilding->click();
	EXPECT_FALSE(w->viewport->cancelSceneBuilding->isVisibleTo(w.get()));
	// The build ends cancelled (Stopped), or had already finished and renders: never stuck.
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped || w->render_state == MainWindow::Rendering; })) << w->render_state;
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// The parse is held inside a mesh file's load: the window's ticks go on meanwhile (the GUI
// thread waits for no scene work), showing the load with the mesh file counted in its estimate;
// once let go the scene opens.
TEST_F(MainWindowTest, TheWindowGoesOnWhileASceneLoads)
{
	GuiTest::TempDir tmp;
	const std::string mesh_path = tmp.file("square.vlmesh");
	Veltra::Mesh::writeToFile(Veltra::String(mesh_path), *DriverTest::squareMesh(-0.2f, -0.2f, 0.2f, 0.2f, 0.5f), false);
	std::stringstream box;
	box << std::ifstream(cornell_box).rdbuf();
	std::string scene = box.str();
	scene.insert(scene.rfind("</scene>"), "<mesh><uid>900</uid><name>Square</name><external><path>square.vlmesh</path></external></mesh>\n"
		"<model2><uid>901</uid><name>Square</name><geometry_uid>900</geometry_uid><pos>0 0 0</pos><materials><uid>10</uid></materials></model2>\n");
	const std::string scene_path = tmp.file("held.vls");
	std::ofstream(scene_path, std::ios::binary) << scene;

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	// After the window: making it installs the program's loader.
	real_mesh_loader = Veltra::SceneNodeMesh::getMeshFileLoader();
	Veltra::SceneNodeMesh::setMeshFileLoader(heldMeshLoader);
	mesh_loader_held = true;
	struct Restore
	{
		~Restore()
		{
			mesh_loader_held = false;
			Veltra::SceneNodeMesh::setMeshFileLoader(real_mesh_loader);
		}
	} restore;
	w->openFile(scene_path, false, "");
	ASSERT_TRUE(waitUntil([&] { return mesh_loader_calls.load() > 0; })) << boxes.summary();
	int ticks = 0;
	const QMetaObject::Connection counting = QObject::connect(w->main_timer, &QTimer::timeout, [&] { ++ticks; });
	ASSERT_TRUE(waitUntil([&] { return ticks >= 5; }));
	QObject::disconnect(counting);
	EXPECT_EQ(MainWindow::LoadingScene, w->render_state);
	EXPECT_TRUE(w->viewport->statusText->text().startsWith("Loading ")) << w->viewport->statusText->text().toStdString();
	ASSERT_TRUE(w->parse_state.nonNull());
	EXPECT_EQ((int64_t)std::filesystem::file_size(mesh_path), w->parse_state->mesh_bytes.load());

	mesh_loader_held = false;
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// A crash dump newer than the remembered time opens its dialog once; the next start with the
// same dump shows none.
TEST_F(MainWindowTest, ANewCrashDumpIsReportedOnce)
{
	const std::string dumps = FileUtils::join(PlatformUtils::getAppDataDirectory("Veltra Renderer"), "crash dumps");
	std::filesystem::create_directories(dumps);
	std::ofstream(FileUtils::join(dumps, "veltra_1.dmp")) << "dump";

	const auto dialogsOf = [](MainWindow& w) { return w.findChildren<CrashDumpDialog*>(); };
	{
		std::unique_ptr<MainWindow> w = makeWindow({});
		const QList<CrashDumpDialog*> dialogs = dialogsOf(*w);
		ASSERT_EQ(1, dialogs.size());
		EXPECT_TRUE(dialogs[0]->isVisible());
		EXPECT_FALSE(dialogs[0]->isModal());
		EXPECT_TRUE(dialogs[0]->testAttribute(Qt::WA_DeleteOnClose));
		EXPECT_EQ(FileUtils::join(dumps, "veltra_1.dmp"), dialogs[0]->crash_dump_path);
		EXPECT_TRUE(dialogs[0]->label->text().contains("(veltra_1.dmp)"));
		EXPECT_EQ(dialogs[0]->crash_dump_created_time,
			QSettings("Brusk Technologies", "Veltra Renderer").value("last_crash_dump_time").toULongLong());
	}
	{
		std::unique_ptr<MainWindow> w = makeWindow({});
		EXPECT_TRUE(dialogsOf(*w).isEmpty());
	}
	std::filesystem::remove_all(dumps);
}

// Without SSE4.1 the window says so and starts anyway; a failed query says nothing.
TEST_F(MainWindowTest, AProcessorWithoutSSE41IsReported)
{
	const auto saved_query = MainWindow::cpu_info_query;
	const std::string expected = "Error: Your CPU does not support SSE4.1.  Veltra will not work correctly.  Please contact " +
		std::string(SUPPORT_EMAIL) + " for more information.";
	{
		MainWindow::cpu_info_query = [](PlatformUtils::CPUInfo& info) { PlatformUtils::getCPUInfo(info); info.sse4_1 = false; };
		ModalBoxAnswerer boxes;
		std::unique_ptr<MainWindow> w = makeWindow({});
		ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
		// The box shows rich text, where runs of spaces read as one; the log keeps the text.
		EXPECT_EQ(QString::fromStdString(expected).simplified(), boxes.boxes()[0].text.simplified());
		EXPECT_TRUE(w->settingsWidget->logText().contains(QString::fromStdString(expected)));
		EXPECT_TRUE(w->isVisible());
	}
	{
		MainWindow::cpu_info_query = [](PlatformUtils::CPUInfo&) { throw PlatformUtils::PlatformUtilsExcep("CPUID highest_param error."); };
		ModalBoxAnswerer boxes;
		std::unique_ptr<MainWindow> w = makeWindow({});
		EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	}
	MainWindow::cpu_info_query = saved_query;
}
