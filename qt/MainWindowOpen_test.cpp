// Opening the other file kinds in the main window: render queues (plain and packed), meshes
// and materials, and what the close reasons do with them.
#include "qt/MainWindow.h"

#include "qt/RenderSettingsWidget.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "scene_io/VeltraScenePacker.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using GuiTest::ModalBoxAnswerer;
using GuiTest::makeWindow;
using GuiTest::runUntilQuit;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

void writeFile(const std::string& path, const std::string& text)
{
	std::ofstream(path, std::ios::binary) << text;
}

std::string queueItem(const std::string& scene, const std::string& output)
{
	return "<item><scene_path>" + scene + "</scene_path>" + (output.empty() ? "" : "<output_path>" + output + "</output_path>") + "</item>\n";
}

std::string queueFile(const std::string& items)
{
	return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<render_queue>\n" + items + "</render_queue>\n";
}

const RenderQueueItem& itemAt(MainWindow& w, size_t i)
{
	auto it = w.render_queue.items.begin();
	std::advance(it, i);
	return *it;
}

class MainWindowOpenTest : public testing::Test
{
protected:
	void SetUp() override
	{
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
	}
};

} // namespace

TEST_F(MainWindowOpenTest, AQueueRendersItsItemsSkipsABrokenOneAndQuitsAtTheEnd)
{
	GuiTest::TempDir tmp;
	writeFile(tmp.file("one.vls"), GuiTest::readFile(cornell_box));
	writeFile(tmp.file("two.vls"), "<?xml version=\"1.0\"?>\n<scene>\n\t<renderer_settings>\n\t\t<width>64</wdth>\n</scene>\n");
	writeFile(tmp.file("three.vls"), GuiTest::readFile(cornell_box));
	const std::string queue = tmp.file("night.vlq");
	writeFile(queue, queueFile(queueItem("one.vls", tmp.file("one")) + queueItem("two.vls", "") + queueItem("three.vls", tmp.file("three"))));

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, 2, "<close_gui_on_halt>true</close_gui_on_halt>") });
	QStringList titles;
	QObject::connect(w.get(), &QWidget::windowTitleChanged, [&](const QString& t) { titles.push_back(t); });
	EXPECT_TRUE(runUntilQuit([&] { w->openFile(queue, true, ""); })) << boxes.summary();

	// Nothing waited for an answer: the broken item went to the log and its status.
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	ASSERT_EQ(3u, w->render_queue.size());
	EXPECT_EQ(RenderQueueItem::Status_Finished, itemAt(*w, 0).status);
	EXPECT_EQ("Success", itemAt(*w, 0).status_text);
	EXPECT_EQ(RenderQueueItem::Status_Failed, itemAt(*w, 1).status);
	EXPECT_NE(std::string::npos, itemAt(*w, 1).status_text.find("Scene parsing error: ")) << itemAt(*w, 1).status_text;
	EXPECT_NE(std::string::npos, itemAt(*w, 1).status_text.find("two.vls")) << itemAt(*w, 1).status_text;
	EXPECT_EQ(RenderQueueItem::Status_Finished, itemAt(*w, 2).status);
	EXPECT_TRUE(FileUtils::fileExists(tmp.file("one.png")));
	EXPECT_TRUE(FileUtils::fileExists(tmp.file("three.png")));
	EXPECT_TRUE(w->settingsWidget->logText().contains("Scene parsing error: "));
	EXPECT_EQ(MainWindow::NoScene, w->render_state);

	// The title named the queue file in front of each scene.
	EXPECT_TRUE(titles.contains(QString::fromStdString(queue + " : " + tmp.file("one.vls") + " - Veltra Renderer"))) << titles.join("\n").toStdString();
	EXPECT_TRUE(titles.contains(QString::fromStdString(queue + " : " + tmp.file("three.vls") + " - Veltra Renderer"))) << titles.join("\n").toStdString();
	// The queue file, not its scenes, is the recent file.
	EXPECT_EQ(QStringList(QString::fromStdString(queue).replace('/', '\\')),
		QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/recentFiles").toStringList());
}

TEST_F(MainWindowOpenTest, APackedQueueOpensFromItsUnpackCacheAndBadArchivesAreReported)
{
	GuiTest::TempDir tmp;
	std::filesystem::create_directories(tmp.file("src"));
	writeFile(tmp.file("src/box.vls"), GuiTest::readFile(cornell_box));
	writeFile(tmp.file("src/run.vlq"), queueFile(queueItem("box.vls", "") + queueItem("box.vls", "")));
	const std::string packed = tmp.file("run.pvlq");
	VeltraScenePacker::packScene(tmp.file("src/run.vlq"), packed);

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	const std::string cache = PlatformUtils::getAppDataDirectory("Veltra Renderer") + "/unpacked_queues/";
	w->openFile(packed, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	ASSERT_EQ(2u, w->render_queue.size());
	const std::string first_queue_path = w->render_queue.queue_path;
	EXPECT_EQ(0u, first_queue_path.rfind(cache, 0)) << first_queue_path;
	EXPECT_EQ(0u, w->render_queue.getCurrentItem()->scene_path.rfind(cache, 0));
	EXPECT_EQ(QString::fromStdString(first_queue_path + " : " + w->render_queue.getCurrentItem()->scene_path + " - Veltra Renderer"), w->windowTitle());
	// The packed file itself is the recent file.
	EXPECT_EQ(QString::fromStdString(packed).replace('/', '\\'),
		QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/recentFiles").toStringList().value(0));

	// A second open (through a close) reuses the folder.
	w->openFileOSX(QString::fromStdString(packed));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	EXPECT_EQ(first_queue_path, w->render_queue.queue_path);
	EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(cache), std::filesystem::directory_iterator()));

	// An archive without a queue file, and a cut-off one: told in the error box, nothing opens.
	const std::string no_queue = tmp.file("scene_only.pvlq");
	VeltraScenePacker::packScene(tmp.file("src/box.vls"), no_queue);
	const std::string whole = GuiTest::readFile(packed);
	const std::string cut = tmp.file("cut.pvlq");
	writeFile(cut, whole.substr(0, whole.size() / 2));
	const struct { std::string path, text; } cases[] = {
		{ no_queue, "Error: Failed to find .vlq file in packed Veltra queue file '" + no_queue + "'." },
		{ cut, "Error: Unpack error: " },
	};
	for(const auto& c : cases)
	{
		boxes.clear();
		w->openFileOSX(QString::fromStdString(c.path));
		ASSERT_TRUE(waitUntil([&] { return !boxes.boxes().empty(); })) << c.path;
		EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QString::fromStdString(c.text))) << boxes.summary();
		EXPECT_EQ(MainWindow::NoScene, w->render_state);
		EXPECT_TRUE(w->render_queue.empty());
	}
}
