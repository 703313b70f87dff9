/*
 * Drives real entries against a local fake HTTP server that stands in for the material database
 * site. The fixture points the site address at the server and records the paths that would start a
 * new program; each test then sets a handler, builds entries, presses their buttons and checks
 * labels, signals, files and requests. No entry is given a fetcher, so the entry's own network
 * code and direct picture loading are what runs. The last test needs no fixture and compares the
 * declared signals and slots.
 */
#include "qt/materialdb/MaterialListNode.h"

#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/testsupport/FakeHttpServer.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "scene_io/MaterialIO.h"
#include "render/drivers/GlobalLibrary.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/Texture.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <QApplication>
#include <QBuffer>
#include <QErrorMessage>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace
{

using GuiTest::FakeHttpServer;
using GuiTest::HttpRequest;
using GuiTest::HttpResponse;

QByteArray pngOf(const QColor& colour)
{
	// A single opaque colour in a lossless format survives storing and scaling unchanged, so the
	// tests can compare colours exactly.
	QImage image(40, 40, QImage::Format_RGB32);
	image.fill(colour);
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "PNG");
	return bytes;
}

QColor centreOf(const QLabel* label)
{
	const QPixmap p = label->pixmap(Qt::ReturnByValue);
	if(p.isNull())
		return QColor();
	const QImage image = p.toImage();
	return image.pixelColor(image.width() / 2, image.height() / 2);
}

std::vector<std::string> filesIn(const std::string& dir)
{
	std::vector<std::string> names;
	// A folder that doesn't exist counts as empty. Subfolders are listed too, so a left-over
	// download folder would show up.
	if(FileUtils::fileExists(dir))
		for(const auto& e : std::filesystem::directory_iterator(dir))
			names.push_back(e.path().filename().string());
	// The directory iterator gives no fixed order; sorting makes the lists comparable.
	std::sort(names.begin(), names.end());
	return names;
}

class MaterialListNodeTest : public testing::Test
{
protected:
	MaterialListNodeTest()
		: thumbnail_dir(PlatformUtils::getPrivateTempDir("veltra_material_editor_temp_dir")),
		  server([this](const HttpRequest& r) { return handler ? handler(r) : HttpResponse::error(404, "Not Found"); })
	{
		// Has to happen before a test builds its entries, because the constructor already checks
		// the thumbnail address against the site.
		MaterialDatabaseSite::setAddress(server.baseUrl());
		MaterialListNode::setInstanceStarter([this](const std::string& path) { started.push_back(path); });
	}
	~MaterialListNodeTest() override
	{
		// The starter is shared by the process and holds a pointer to this fixture, so it must be
		// gone before the fixture is.
		MaterialListNode::setInstanceStarter(nullptr);
		// Qt keeps connections by name for the whole process; this one would otherwise outlast the
		// app_data folder of this test.
		QSqlDatabase::removeDatabase("cache");
	}

	std::unique_ptr<MaterialListNode> onlineEntry(const QString& name, const QString& material_url, const QString& image_url, int id)
	{
		// The fetcher argument is left at its null default, so each entry creates its own network
		// manager.
		return std::make_unique<MaterialListNode>(app_data.path(), name, "desc", material_url, "someone", image_url, id,
			QString::fromStdString(thumbnail_dir), true);
	}

	// A packed material as the project's packer writes it: a diffuse material with a texture.
	QByteArray packedMaterial()
	{
		// The texture is written first, since the material refers to it by path.
		GuiTest::writeFile(src.file("grain.png"), pngOf(Qt::darkYellow).toStdString());
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
		diffuse->albedo = new Veltra::TextureWavelengthDependentParam(Veltra::Texture(Veltra::String(src.file("grain.png"))));
		Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial(diffuse);
		node->setName("oak");
		root->addNode(node);
		// The references are bound once the node is in the tree and before it is saved.
		SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
		root->traverse(bind);
		MaterialIO::saveMaterialFile(src.file("oak.pvlm"), node, 0);
		// The length is kept explicitly, so zero bytes in the packed data don't cut it short.
		return QByteArray::fromStdString(GuiTest::readFile(src.file("oak.pvlm")));
	}

	std::vector<QString> cachedNames()
	{
		std::vector<QString> names;
		// Queried afresh on each call, so a test sees the rows as they are at that moment.
		QSqlQuery q(UIMaterialWindowManager::getCacheDatabase(app_data.path()));
		q.exec("SELECT name FROM materials");
		while(q.next())
			names.push_back(q.value(0).toString());
		return names;
	}

	GuiTest::TempDir app_data, src;
	std::string thumbnail_dir;
	std::function<HttpResponse(const HttpRequest&)> handler;
	// Declared after handler and therefore destroyed before it: the server's callback reads
	// handler.
	FakeHttpServer server;
	std::vector<std::string> started;
};

TEST_F(MaterialListNodeTest, ThumbnailNamesFollowTheImagesEnding)
{
	// The comparison is case-sensitive and knows two spellings, so "t.Jpg" falls to .png just like
	// an unrelated ending.
	const std::pair<const char*, const char*> cases[] = { { "t.jpg", "mat_thumb_5.jpg" }, { "t.JPG", "mat_thumb_5.jpg" }, { "t.Jpg", "mat_thumb_5.png" },
		{ "t.png", "mat_thumb_5.png" }, { "t.gif", "mat_thumb_5.png" } };
	for(const auto& c : cases)
	{
		// The foreign host makes the constructor refuse the thumbnail, so the name can be checked
		// without traffic, as the last line of the test confirms.
		auto e = onlineEntry("m", "", QString("https://elsewhere.example/") + c.first, 5);
		EXPECT_EQ(thumbnail_dir + "/" + c.second, e->getThumbnailPath());
	}
	EXPECT_TRUE(server.requests().empty());
}

// Each entry fetches its own picture: both requests are out before either is answered.
TEST_F(MaterialListNodeTest, ThumbnailsArriveInParallelAndAreKept)
{
	// Held requests stay open until answerHeld, so the white placeholder can be checked without a
	// race.
	handler = [](const HttpRequest&) { return HttpResponse::held(); };
	auto red = onlineEntry("red", "", server.baseUrl() + "/thumbs/1.jpg", 1);
	auto blue = onlineEntry("blue", "", server.baseUrl() + "/thumbs/2.png", 2);
	EXPECT_EQ(QColor(Qt::white), centreOf(red->ui.imageLabel));
	// Entries that waited for each other would stop at one request, and this would time out.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return server.heldRequests().size() == 2; }));
	// The two requests may come in either order, so the colour is chosen by the target. Picture 1
	// is PNG data under a .jpg name, which works because a fresh download is loaded without a
	// format hint.
	for(size_t i : server.heldRequests())
		server.answerHeld(i, HttpResponse::ok(pngOf(server.requests()[i].target.endsWith("1.jpg") ? Qt::red : Qt::blue), "image/png"));
	ASSERT_TRUE(GuiTest::waitUntil([&] { return centreOf(red->ui.imageLabel) == QColor(Qt::red) && centreOf(blue->ui.imageLabelSmall) == QColor(Qt::blue); }));
	// The 40 by 40 source is scaled up to both label heights.
	EXPECT_EQ(150, red->ui.imageLabel->pixmap(Qt::ReturnByValue).height());
	EXPECT_EQ(50, red->ui.imageLabelSmall->pixmap(Qt::ReturnByValue).height());
	EXPECT_EQ((std::vector<std::string>{ "mat_thumb_1.jpg", "mat_thumb_2.png" }), filesIn(thumbnail_dir));
	EXPECT_EQ(QByteArray("Veltra GUI, Veltra ") + getVersionDescription().c_str(), server.requests()[0].header("User-Agent"));

	// A later entry with the same id shows the kept picture without asking.
	auto again = onlineEntry("red", "", server.baseUrl() + "/thumbs/1.jpg", 1);
	// Checked without running the event loop: the constructor itself reads mat_thumb_1.jpg. This
	// time the hint follows the file name although the content is PNG, and the picture must still
	// appear.
	EXPECT_EQ(QColor(Qt::red), centreOf(again->ui.imageLabel));
	// Gives a wrongly sent third request time to reach the server before the count is checked.
	QTest::qWait(20);
	EXPECT_EQ(2u, server.requests().size());
}

TEST_F(MaterialListNodeTest, FailedOrForeignThumbnailsKeepThePlaceholders)
{
	handler = [](const HttpRequest&) { return HttpResponse::error(404, "Not Found"); };
	// Capturing starts before the entries are built, because the foreign address is reported from
	// within the constructor.
	testing::internal::CaptureStdout();
	auto missing = onlineEntry("m", "", server.baseUrl() + "/thumbs/3.png", 3);
	// Another host name of the same server is not the database site.
	auto foreign = onlineEntry("f", "", QString("http://localhost:%1/thumbs/4.png").arg(server.serverPort()), 4);
	ASSERT_TRUE(GuiTest::waitUntil([&] { return server.requests().size() == 1; }));
	// The wait above ends when the request arrives; this one leaves time for the 404 to be handled
	// and for an unwanted second request to appear.
	QTest::qWait(50);
	EXPECT_EQ("/thumbs/3.png", server.requests()[0].target);
	EXPECT_EQ(1u, server.requests().size());
	EXPECT_EQ(QColor(Qt::white), centreOf(missing->ui.imageLabel));
	EXPECT_EQ(QColor(Qt::white), centreOf(foreign->ui.imageLabelSmall));
	// Neither the 404 answer nor the refused address may leave a file behind.
	EXPECT_TRUE(filesIn(thumbnail_dir).empty());
	const std::string console = testing::internal::GetCapturedStdout();
	EXPECT_NE(std::string::npos, console.find("MaterialListNode: replyFinished(): Error encountered while downloading: ")) << console;
	EXPECT_NE(std::string::npos, console.find("MaterialListNode: the thumbnail address 'http://localhost:")) << console;
}

TEST_F(MaterialListNodeTest, LocalEntriesActOnTheCachedFile)
{
	const std::string materials = UIMaterialWindowManager::getMaterialsDirectory(app_data.path());
	FileUtils::createDirsForPath(materials + "/oak/");
	GuiTest::writeFile(materials + "/oak/preview.png", pngOf(Qt::green).toStdString());
	// Local entries find their picture through the image location, so the thumbnail folder can
	// stay empty.
	MaterialListNode with_preview(app_data.path(), "oak", "d", "oak/oak.vlm", "u", "oak/preview.png", 1, QString(), false);
	MaterialListNode without_preview(app_data.path(), "ash", "d", "ash/ash.vlm", "u", "ash/gone.png", 2, QString(), false);
	// The colour is there right after construction, since a local picture is read directly when no
	// fetcher is given.
	EXPECT_EQ(QColor(Qt::green), centreOf(with_preview.ui.imageLabel));
	EXPECT_EQ(QColor(Qt::white), centreOf(without_preview.ui.imageLabel));

	// isHidden() is usable although the entry was never shown; isVisible() would be false for
	// every button.
	EXPECT_TRUE(with_preview.ui.downloadMaterialButton->isHidden());
	EXPECT_TRUE(with_preview.ui.viewOnWebPushButton->isHidden());
	EXPECT_FALSE(with_preview.ui.addToSceneButton->isHidden());
	EXPECT_TRUE(with_preview.ui.nameEdit->isReadOnly());

	// Both signals go into one list, which checks their order and also that the third button emits
	// neither.
	std::vector<std::pair<std::string, std::string>> emitted;
	QObject::connect(&with_preview, &MaterialListNode::addMaterialToScene, [&](std::string p) { emitted.push_back({ "add", p }); });
	QObject::connect(&with_preview, &MaterialListNode::openMaterial, [&](std::string p) { emitted.push_back({ "open", p }); });
	with_preview.ui.addToSceneButton->click();
	with_preview.ui.editInCurrentButton->click();
	with_preview.ui.editInNewButton->click();
	const std::string path = materials + "/oak/oak.vlm";
	EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{ { "add", path }, { "open", path } }), emitted);
	EXPECT_EQ(std::vector<std::string>{ path }, started);
}

TEST_F(MaterialListNodeTest, ViewOnWebOpensTheSitesPageOfTheId)
{
	// Takes over http addresses from QDesktopServices, so the click is recorded instead of opening
	// a browser.
	GuiTest::RecordingUrlHandler pages("http");
	auto e = onlineEntry("m", "", "https://elsewhere.example/t.png", 77);
	EXPECT_FALSE(e->ui.viewOnWebPushButton->isHidden());
	EXPECT_TRUE(e->ui.editInNewButton->isHidden());
	e->ui.viewOnWebPushButton->click();
	// An ASSERT, because the next line reads the first element.
	ASSERT_EQ(1u, pages.urls.size());
	EXPECT_EQ(QUrl(server.baseUrl() + "/materials/materials/77"), pages.urls[0]);
}

// The downloaded material enters the cache, its temporary file goes, and each of the three
// answers does what it says.
TEST_F(MaterialListNodeTest, DownloadingAddsToTheCacheThenAsks)
{
	const QByteArray pvlm = packedMaterial();
	// The upper-case ending shows that the check for material files ignores case. The thumbnail
	// request gets a 404, so the material is added without a picture file.
	handler = [&](const HttpRequest& r) {
		return r.target == "/files/oak.PVLM" ? HttpResponse::ok(pvlm, "application/octet-stream") : HttpResponse::error(404, "Not Found");
	};
	const std::string temp_dir = PlatformUtils::getPrivateTempDir("veltra_temp_dir");
	const QString choices[] = { "Yes, add to current scene", "Yes, edit in current Veltra", "Yes, edit in new Veltra" };
	// The same material is downloaded three times into one cache, once for each answer.
	for(int i = 0; i < 3; ++i)
	{
		SCOPED_TRACE(i);
		// The colon and quotes make the name unfit as a plain file name, while the database must
		// keep it unchanged.
		auto e = onlineEntry("Oak: \"rough\"", server.baseUrl() + "/files/oak.PVLM", server.baseUrl() + "/thumbs/none.png", 9);
		std::vector<std::pair<std::string, std::string>> emitted;
		QObject::connect(e.get(), &MaterialListNode::addMaterialToScene, [&](std::string p) { emitted.push_back({ "add", p }); });
		QObject::connect(e.get(), &MaterialListNode::openMaterial, [&](std::string p) { emitted.push_back({ "open", p }); });
		started.clear();
		// Must exist before the click: the click doesn't return until the modal question has been
		// answered.
		GuiTest::MessageBoxClicker boxes(choices[i]);
		e->ui.downloadMaterialButton->click();

		// The message after << is evaluated only on failure, so front() isn't called on an empty
		// list.
		EXPECT_TRUE(boxes.errors.empty()) << boxes.errors.front();
		ASSERT_NE(nullptr, boxes.question);
		EXPECT_EQ(QString("Veltra Renderer"), boxes.title);
		EXPECT_EQ(QString("Do you want to open the downloaded material?") + QString(102, ' '), boxes.text);
		EXPECT_EQ(QString("Opening the material in the current window will close the current scene."), boxes.informative_text);
		EXPECT_EQ(QStringList({ choices[0], choices[1], choices[2] }), boxes.buttons);
		EXPECT_EQ(std::vector<QMessageBox::ButtonRole>(3, QMessageBox::YesRole), boxes.roles);
		EXPECT_FALSE(boxes.has_escape_button); // no way out but the three answers

		ASSERT_EQ((size_t)i + 1, cachedNames().size());
		EXPECT_EQ(QString("Oak: \"rough\""), cachedNames().back());
		// Repeated names get a numbered folder: no suffix for i = 0, "_0" for i = 1 and "_1" for i
		// = 2.
		const std::string folder = UIMaterialWindowManager::getMaterialsDirectory(app_data.path()) + "/" + FileUtils::toSafeFilename("Oak: \"rough\"") +
			(i == 0 ? "" : "_" + std::to_string(i - 1));
		const std::string cached = folder + "/oak.vlm";
		EXPECT_TRUE(FileUtils::fileExists(cached)) << cached;
		// Covers the temporary file and its download_ folder, as both would be listed.
		EXPECT_TRUE(filesIn(temp_dir).empty());
		if(i == 0)
			EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{ { "add", cached } }), emitted);
		else if(i == 1)
			EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{ { "open", cached } }), emitted);
		else
		{
			EXPECT_TRUE(emitted.empty());
			EXPECT_EQ(std::vector<std::string>{ cached }, started);
		}
	}
}

TEST_F(MaterialListNodeTest, OnlyMaterialFilesOfTheSiteAreDownloaded)
{
	// The server would answer any request with success, so a refusal can come only from the
	// entry's own checks.
	handler = [](const HttpRequest&) { return HttpResponse::ok("not a material"); };
	// A wrong ending, no ending, and a proper ending on a host name that isn't the site's.
	const QString urls[] = { server.baseUrl() + "/files/oak.zip", server.baseUrl() + "/files/oak", QString("http://localhost:%1/files/oak.pvlm").arg(server.serverPort()) };
	for(const QString& url : urls)
	{
		SCOPED_TRACE(url.toStdString());
		auto e = onlineEntry("oak", url, "https://elsewhere.example/t.png", 9);
		GuiTest::MessageBoxClicker boxes("");
		EXPECT_EQ("", e->downloadMaterial());
		ASSERT_EQ(1u, boxes.errors.size());
		// Position 0 means the message begins with this text.
		EXPECT_EQ(0u, boxes.errors[0].find("Error: The material's address '" + url.toStdString() + "'")) << boxes.errors[0];
		EXPECT_EQ(nullptr, boxes.question);
	}
	// The refusals come before any request, temporary folder or cache row, so all three must still
	// be empty after the loop.
	EXPECT_TRUE(server.requests().empty());
	EXPECT_TRUE(cachedNames().empty());
	EXPECT_TRUE(filesIn(PlatformUtils::getPrivateTempDir("veltra_temp_dir")).empty());
}

} // namespace

TEST(MaterialListNodeTable, TheMetaObjectTable)
{
	// The on_..._clicked names matter beyond this list: buttons are connected to them by name at
	// run time, so a renamed slot would compile but no longer react.
	EXPECT_EQ(std::vector<std::string>({
		"sig public controlMaximized()",
		"sig public openMaterial(std::string)",
		"sig public addMaterialToScene(std::string)",
		"slot private replyFinished(QNetworkReply*)",
		"slot private slotReadyRead()",
		"slot private on_downloadMaterialButton_clicked()",
		"slot private on_viewOnWebPushButton_clicked()",
		"slot private on_addToSceneButton_clicked()",
		"slot private on_editInCurrentButton_clicked()",
		"slot private on_editInNewButton_clicked()" }),
		GuiTest::declaredMethods(MaterialListNode::staticMetaObject));
}
