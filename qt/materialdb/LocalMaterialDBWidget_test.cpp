/*
 * Drives the material database window as a user would, by typing, clicking and scrolling, and
 * checks the entries, the status line and the message boxes. The local tests put rows into a cache
 * in a temporary directory and search it directly. The online tests point the site address at a
 * fake HTTP server in this process, which answers a request at once or holds it so that a test can
 * look at the window in the middle of a transfer. Anything that arrives through the event loop is
 * awaited with a time limit, while the results of a local search are checked straight after the
 * call.
 */
#include "qt/materialdb/LocalMaterialDBWidget.h"

#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/materialdb/MaterialListNode.h"
#include "qt/materialdb/MaterialThumbnailFetcher.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/testsupport/FakeHttpServer.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "render/drivers/GlobalLibrary.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslKey>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace
{

using GuiTest::FakeHttpServer;
using GuiTest::HttpRequest;
using GuiTest::HttpResponse;

// The reply of the search service for n materials named m0, m1, ...; pictures on another host,
// so no thumbnail is fetched.
std::string searchReply(int n)
{
	// Ids start at 100 so that they differ from the name's number. CDATA lets the description hold
	// a bare '&', and the extra and other elements have to be skipped by the reader.
	std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<materials>\n";
	for(int i = 0; i < n; ++i)
		xml += "<material><id>" + std::to_string(100 + i) + "</id><name>m" + std::to_string(i) + "</name><description><![CDATA[d & " +
			std::to_string(i) + "]]></description><public-url>https://elsewhere.example/m.pvlm</public-url><user-name>u</user-name>" +
			"<image-url-medium>https://elsewhere.example/t.jpg</image-url-medium><extra/></material>\n<other/>\n";
	return xml + "</materials>\n";
}

// Gives each test its own application-data directory and cache. Tests hold their window in a local
// variable, so it is gone before the fixture drops the database connection.
class MaterialDBDialogTest : public testing::Test
{
protected:
	// Named connections belong to the whole process, so this one is dropped to keep the next test
	// from getting a database in a directory that is gone.
	~MaterialDBDialogTest() override { QSqlDatabase::removeDatabase("cache"); }

	std::unique_ptr<MaterialDBDialog> window(bool online)
	{
		auto w = std::make_unique<MaterialDBDialog>();
		w->setMode(online, app_data.path());
		return w;
	}

	// Walks the layout, not the child widgets, because entries of an earlier search stay children
	// until their deferred deletion. The spacer has no widget and is skipped; before the first
	// search there is no layout and the list is empty.
	static std::vector<MaterialListNode*> entries(MaterialDBDialog& w)
	{
		std::vector<MaterialListNode*> list;
		if(QLayout* layout = w.materialScrollAreaContents->layout())
			for(int i = 0; i < layout->count(); ++i)
				if(MaterialListNode* n = qobject_cast<MaterialListNode*>(layout->itemAt(i)->widget()))
					list.push_back(n);
		return list;
	}

	static std::vector<std::string> names(MaterialDBDialog& w)
	{
		std::vector<std::string> list;
		for(MaterialListNode* n : entries(w))
			list.push_back(n->ui.nameLabel->text().toStdString());
		return list;
	}

	// Each row gives name, description, material path, preview path and user name, in that order.
	// The id is left to the database.
	void addRows(const std::vector<std::vector<QString>>& rows)
	{
		QSqlDatabase db = UIMaterialWindowManager::getCacheDatabase(app_data.path());
		for(const auto& r : rows)
		{
			QSqlQuery q(db);
			q.prepare("INSERT INTO materials (name, description, material_path, preview_path, user_name) VALUES (?, ?, ?, ?, ?)");
			for(const QString& v : r)
				q.addBindValue(v);
			ASSERT_TRUE(q.exec());
		}
	}

	GuiTest::TempDir app_data;
	// Answers modal boxes, which would otherwise block the test in exec(), and records them so
	// that a test can also check that none came.
	GuiTest::ModalBoxAnswerer boxes;
};

TEST_F(MaterialDBDialogTest, LocalSearchesMatchWithLikeAndTheListFollowsTheSearchBox)
{
	// The words are spread over name, description and path, so that a match shows which column was
	// searched.
	addRows({ { "Red Paint", "glossy 100% red", "red_paint/red.pvlm", "red_paint/p.jpg", "painter" },
		{ "Blue_Glass", "it's \"clear\"", "blue/b.vlm", "", "" }, { "Green", "matte", "green/g.vlm", "", "gardener" } });
	auto w = window(false);
	EXPECT_EQ(QString("Local Material Database"), w->windowTitle());
	w->searchMaterials("");
	EXPECT_EQ((std::vector<std::string>{ "Red Paint", "Blue_Glass", "Green" }), names(*w));
	EXPECT_EQ(QString("painter"), entries(*w)[0]->ui.createdByEdit->text());
	EXPECT_EQ(QString("matte"), entries(*w)[2]->ui.descriptionEdit->toPlainText());

	// The search puts '%' on both sides of each text. "l%s" therefore finds "glossy" in the first
	// row's description and "Glass" in the second row's name, but nothing in the third row. The
	// text with OR 1=1 is compared as plain characters and matches no row.
	const std::pair<QString, std::vector<std::string>> cases[] = {
		{ "RED", { "Red Paint" } }, // ASCII case is ignored
		{ "R_d", { "Red Paint" } }, // '_' is any one character
		{ "l%s", { "Red Paint", "Blue_Glass" } }, // '%' is any run
		{ "it's \"clear\"", { "Blue_Glass" } }, // quotes are characters
		{ "' OR 1=1 --", {} },
		{ "green/", { "Green" } }, // the material path is searched too
		{ "zzz", {} },
	};
	for(const auto& c : cases)
	{
		w->searchMaterials(c.first);
		EXPECT_EQ(c.second, names(*w)) << c.first.toStdString();
	}

	// Each keystroke searches again.
	w->searchBox->clear();
	// "g" occurs in all three rows, "gl" only in "glossy" and "Glass", and "glo" only in "glossy",
	// so the list shrinks with each key.
	std::vector<std::vector<std::string>> after_each;
	for(QChar ch : QString("glo"))
	{
		QTest::keyClick(w->searchBox, ch.toLatin1());
		after_each.push_back(names(*w));
	}
	EXPECT_EQ((std::vector<std::vector<std::string>>{ { "Red Paint", "Blue_Glass", "Green" }, { "Red Paint", "Blue_Glass" }, { "Red Paint" } }), after_each);
}

// A damaged cache lists nothing and says so, offering to rebuild it; rebuilt, it lists again
// and the damaged file is kept beside it.
TEST_F(MaterialDBDialogTest, ABrokenCacheIsReportedAndCanBeRebuilt)
{
	FileUtils::createDirsForPath(app_data.file("materials/cache.db"));
	// 4096 bytes of 'x' do not form a database file, so opening or reading it has to fail.
	GuiTest::writeFile(app_data.file("materials/cache.db"), std::string(4096, 'x'));
	auto w = window(false);
	boxes.setAnswers({ QMessageBox::No });
	w->searchMaterials("");
	EXPECT_TRUE(entries(*w).empty());
	// The layout itself exists, because the list is cleared before the cache is opened; the
	// failure comes before any row or spacer is added.
	EXPECT_EQ(0, w->materialScrollAreaContents->layout()->count()); // not even the spacer
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	const QString text = boxes.boxes()[0].text;
	EXPECT_TRUE(text.startsWith(QString::fromStdString("The material cache '" + app_data.file("materials/cache.db") + "' cannot be read: "))) <<
		text.toStdString();
	EXPECT_TRUE(text.contains("Rebuild the material cache")) << text.toStdString();
	EXPECT_TRUE(w->statusbar->currentMessage().startsWith("The material cache '")) << w->statusbar->currentMessage().toStdString();

	boxes.clear();
	boxes.setAnswers({ QMessageBox::Yes });
	w->searchMaterials("");
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	// No material files were put into the folder, so the rebuild finds 0. The message is still
	// there after the repeated search, which writes no status text when it succeeds.
	EXPECT_EQ(QString("The material cache was rebuilt with 0 material(s)."), w->statusbar->currentMessage());
	EXPECT_EQ(std::string(4096, 'x'), FileUtils::readEntireFile(app_data.file("materials/cache.db.damaged")));
	addRows({ { "after", "", "a/a.vlm", "", "" } });
	w->searchMaterials("");
	EXPECT_EQ((std::vector<std::string>{ "after" }), names(*w));
	// Still the one box from before: searching the rebuilt cache raised no new one.
	EXPECT_EQ(1u, boxes.boxes().size()) << boxes.summary();
}

// A long list shows its first page at once and the next ones as it is scrolled to its end.
TEST_F(MaterialDBDialogTest, LongListsFillInPages)
{
	std::vector<std::vector<QString>> rows;
	// 250 rows make pages of 100, 100 and 50, so the last page is a partial one.
	for(int i = 0; i < 250; ++i)
		rows.push_back({ QString("m%1").arg(i), "", QString("m%1/m.vlm").arg(i), "", "" });
	addRows(rows);
	auto w = window(false);
	// Low enough that 100 entries do not fit. If they did, the bar would have no range to scroll.
	w->resize(400, 300);
	w->show();
	w->searchMaterials("");
	ASSERT_EQ(MaterialDBDialog::PAGE_SIZE, entries(*w).size());
	EXPECT_EQ(250u - MaterialDBDialog::PAGE_SIZE, w->numResultsNotShown());
	EXPECT_EQ("m0", names(*w).front());
	QScrollBar* bar = w->materialScrollArea->verticalScrollBar();
	// The range appears only after the event loop has laid out the new entries.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return bar->maximum() > 0; }, 5000));
	// Setting the value emits valueChanged within the call, so the second page can be checked
	// without waiting.
	bar->setValue(bar->maximum());
	EXPECT_EQ(2 * MaterialDBDialog::PAGE_SIZE, entries(*w).size());
	// Waits for the longer list to extend the range. Until then the bar already stands at its
	// maximum, and setting the same value again would emit nothing.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return bar->maximum() > bar->value(); }, 5000));
	bar->setValue(bar->maximum());
	EXPECT_EQ(250u, entries(*w).size());
	EXPECT_EQ("m249", names(*w).back());
	EXPECT_EQ(0u, w->numResultsNotShown());
}

TEST_F(MaterialDBDialogTest, OneEntryIsExpandedAtATime)
{
	addRows({ { "a", "", "a/a.vlm", "", "" }, { "b", "", "b/b.vlm", "", "" } });
	auto w = window(false);
	w->searchMaterials("");
	w->show();
	const std::vector<MaterialListNode*> e = entries(*w);
	ASSERT_EQ(2u, e.size());
	// isHidden() tells whether the widget itself was hidden, whatever the state of its parents.
	EXPECT_TRUE(e[0]->ui.frameWidget->isHidden());
	QTest::mouseClick(e[0], Qt::LeftButton);
	EXPECT_FALSE(e[0]->ui.frameWidget->isHidden());
	EXPECT_TRUE(e[0]->ui.minimalWidget->isHidden());
	// The second entry expands itself; the window's controlMaximized() collapses the first.
	QTest::mouseClick(e[1], Qt::LeftButton);
	EXPECT_FALSE(e[1]->ui.frameWidget->isHidden());
	EXPECT_TRUE(e[0]->ui.frameWidget->isHidden());
	EXPECT_FALSE(e[0]->ui.minimalWidget->isHidden());
	QTest::mouseClick(e[1], Qt::LeftButton); // no collapse by click
	EXPECT_FALSE(e[1]->ui.frameWidget->isHidden());
}

TEST_F(MaterialDBDialogTest, EscapeClearsTheFocusedSearchBoxElseClosesTheWindow)
{
	addRows({ { "a", "", "a/a.vlm", "", "" }, { "b", "", "b/b.vlm", "", "" } });
	auto w = window(false);
	w->show();
	w->activateWindow();
	// Setting the text is enough to search in local mode; searchMaterials() is not called here.
	w->searchBox->setText("a");
	EXPECT_EQ(std::vector<std::string>{ "a" }, names(*w));
	w->searchBox->setFocus();
	// Focus comes from the window system through the event loop, so it has to be awaited before
	// the key is sent.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return w->searchBox->hasFocus(); }, 5000));
	QTest::keyClick(w->searchBox, Qt::Key_Escape);
	EXPECT_EQ(QString(), w->searchBox->text());
	// Clearing the box changed its text, which searched again and brought both rows back.
	EXPECT_EQ((std::vector<std::string>{ "a", "b" }), names(*w));
	EXPECT_TRUE(w->isVisible());
	w->searchButton->setFocus();
	// Sent to the window itself with the focus on the button, so Escape takes the closing branch.
	QTest::keyClick(w.get(), Qt::Key_Escape);
	EXPECT_FALSE(w->isVisible());
}

// Adds a server whose answer a test controls through two members: held leaves requests unanswered,
// and reply is the body sent otherwise. Both are read at the time of each request, so a test can
// change them between searches. They are declared before the server because its handler uses them:
// they exist before it starts and outlive it.
class OnlineSearchTest : public MaterialDBDialogTest
{
protected:
	OnlineSearchTest()
		: server([this](const HttpRequest& r) {
			  return held ? HttpResponse::held() : HttpResponse::ok(QByteArray::fromStdString(reply), "application/xml");
		  })
	{
		MaterialDatabaseSite::setAddress(server.baseUrl());
	}

	// Searches through the button and waits until a new request has arrived and the status line
	// has moved on from "Contacting". Requests are counted from before the click, so an earlier
	// one does not satisfy the wait. Returns false if the time runs out.
	bool searchAndWait(MaterialDBDialog& w, const QString& text)
	{
		const size_t before = server.requests().size();
		w.searchBox->setText(text);
		w.searchButton->click();
		return GuiTest::waitUntil([&] { return server.requests().size() > before && !w.statusbar->currentMessage().startsWith("Contacting"); });
	}

	bool held = false;
	std::string reply = searchReply(0);
	FakeHttpServer server;
};

// The text arrives as one query value, whatever it holds; the request names the program.
TEST_F(OnlineSearchTest, TheSearchTextIsOneEncodedValue)
{
	// With the answer held back, the "Contacting" text stays in the status line long enough to be
	// checked.
	held = true;
	auto w = window(true);
	EXPECT_EQ(QString("Online Material Database"), w->windowTitle());
	// Holds characters that have a meaning of their own in a query ('&', '#', '+' and '%'),
	// spaces, and two characters outside ASCII, written as UTF-8 bytes.
	const QString text = QString::fromUtf8("red paint & glass #2 + 100% \xC3\xBC\xE2\x82\xAC");
	QTest::keyClicks(w->searchBox, "typed"); // typing alone asks nothing
	// Gives a request sent by mistake the time to arrive.
	QTest::qWait(20);
	EXPECT_TRUE(server.requests().empty());
	w->searchBox->setText(text);
	QTest::keyClick(w->searchBox, Qt::Key_Return);
	ASSERT_TRUE(GuiTest::waitUntil([&] { return server.requests().size() == 1; }));
	EXPECT_EQ(QString("Contacting 127.0.0.1:%1...").arg(server.serverPort()), w->statusbar->currentMessage());

	const HttpRequest& r = server.requests()[0];
	EXPECT_EQ("GET", r.method);
	const QUrl url("http://127.0.0.1" + QString::fromLatin1(r.target));
	EXPECT_EQ(QString("/materials/materials/search.xml"), url.path());
	// Decoded as a web server decodes a form value ('+' would be a space).
	const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyEncoded);
	// A bare '&' would have split the value into two items, and a bare '#' would have ended the
	// query.
	ASSERT_EQ(1, items.size());
	EXPECT_EQ(QString("q"), items[0].first);
	// A '+' sent without encoding would turn into a space here and fail the comparison.
	EXPECT_EQ(text, QUrl::fromPercentEncoding(items[0].second.toLatin1().replace('+', ' ')));
	EXPECT_EQ(QByteArray("Veltra GUI, Veltra ") + getVersionDescription().c_str(), r.header("User-Agent"));
}

TEST_F(OnlineSearchTest, TheStatusTextFollowsTheCount)
{
	struct Case
	{
		std::string body;
		QString status;
		size_t entries;
	};
	// The wording changes at three places: 1 drops the plural, exactly 30 says "first", and 31 is
	// back to "Found". The first body is valid XML without a materials element, which counts as no
	// results.
	const Case cases[] = {
		{ "<?xml version=\"1.0\"?><nothing/>", "Found 0 matching materials.", 0 },
		{ searchReply(0), "Found 0 matching materials.", 0 },
		{ searchReply(1), "Found 1 matching material.", 1 },
		{ searchReply(2), "Found 2 matching materials.", 2 },
		{ searchReply(30), "Showing first 30 matching materials.", 30 },
		{ searchReply(31), "Found 31 matching materials.", 31 },
	};
	// One window serves all the cases, so the entry counts also show that each search replaces the
	// list of the one before.
	auto w = window(true);
	for(const Case& c : cases)
	{
		reply = c.body;
		ASSERT_TRUE(searchAndWait(*w, "x"));
		EXPECT_EQ(c.status, w->statusbar->currentMessage());
		EXPECT_EQ(c.entries, entries(*w).size());
	}
	// The list is still that of the last case, so its final entry is number 30, counted from 0.
	ASSERT_EQ(31u, entries(*w).size());
	EXPECT_EQ(QString("m30"), entries(*w)[30]->ui.nameEdit->text());
	EXPECT_EQ(QString("d & 30"), entries(*w)[30]->ui.descriptionEdit->toPlainText());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

TEST_F(OnlineSearchTest, FailuresShowTheirStatusOrMessage)
{
	auto w = window(true);
	struct Case
	{
		std::string body;
		std::string message; // the start of the error box's text
		size_t entries;
	};
	const std::string two = searchReply(2);
	// Cuts off the closing tag of a two-material reply and adds a third material without its
	// public-url. The first two entries have to be shown in spite of the error.
	const std::string third_without_url = two.substr(0, two.rfind("</materials>")) +
		"<material><id>3</id><name>n</name><description/><user-name/><image-url-medium/></material></materials>";
	const Case cases[] = {
		{ "", "Error: Failed to parse XML File.", 0 },
		{ "<materials><material>", "Error: Failed to parse XML File.", 0 },
		{ third_without_url, "Error: could not find element 'public-url'.", 2 },
		{ "<materials><material><id>seven</id><name>n</name><description/><public-url/><user-name/><image-url-medium/></material></materials>",
			"Error: ", 0 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.body.substr(0, 40));
		boxes.clear();
		reply = c.body;
		// Replaces the text of the case before, so a status printed on failure belongs to this
		// search.
		w->statusbar->showMessage("before");
		w->searchBox->setText("x");
		w->searchButton->click();
		// The box marks the end of the search here. searchAndWait() would not do, as it waits for
		// the status line to change and a failed parse leaves that alone.
		ASSERT_TRUE(GuiTest::waitUntil([&] { return !boxes.boxes().empty(); })) << w->statusbar->currentMessage().toStdString();
		// A position of 0 means the box's text begins with the message.
		EXPECT_EQ(0u, boxes.boxes()[0].text.toStdString().find(c.message)) << boxes.summary();
		EXPECT_EQ(c.entries, entries(*w).size());
	}

	// Nothing listens any more: the connection is refused.
	const QString address = server.baseUrl();
	// From here on a search fails in the network, not in the parser, and such a failure goes to
	// the status line without a box.
	server.close();
	boxes.clear();
	w->searchButton->click();
	// The status line names the address and the reason.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return w->statusbar->currentMessage().startsWith("Error while downloading the material list from '" + address); }))
		<< w->statusbar->currentMessage().toStdString();
	EXPECT_TRUE(w->statusbar->currentMessage().contains("': Connection refused")) << w->statusbar->currentMessage().toStdString();
	EXPECT_TRUE(entries(*w).empty());
	EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(OnlineSearchTest, ALaterSearchAbandonsTheEarlierOne)
{
	held = true;
	auto w = window(true);
	w->searchBox->setText("first");
	w->searchButton->click();
	// The first request has to reach the server before the switch to direct answers, or it would
	// not be held.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return server.requests().size() == 1; }));
	held = false;
	reply = searchReply(2);
	// The two searches give different counts, 2 and 5, so a late first answer would show both in
	// the list and in the status line.
	ASSERT_TRUE(searchAndWait(*w, "second"));
	EXPECT_EQ(QString("Found 2 matching materials."), w->statusbar->currentMessage());
	// The first search's answer comes now, to a window that no longer waits for it.
	server.answerHeld(0, HttpResponse::ok(QByteArray::fromStdString(searchReply(5))));
	// Time for the late answer to come through, if anything were still listening for it.
	QTest::qWait(200);
	EXPECT_EQ(2u, entries(*w).size());
	EXPECT_EQ(QString("Found 2 matching materials."), w->statusbar->currentMessage());
}

// A window (or an entry) that goes while its transfer runs is never called about its end.
TEST_F(OnlineSearchTest, GoingAwayDuringATransferIsQuiet)
{
	held = true;
	auto w = window(true);
	w->searchButton->click();
	// A second transfer, this time for a picture: the entry stands alone, outside the window, and
	// is given no fetcher.
	auto entry = std::make_unique<MaterialListNode>(app_data.path(), "n", "", "", "", server.baseUrl() + "/t.png", 3,
		QString::fromStdString(app_data.path()), true);
	// Both the search and the picture are on their way, so what follows really interrupts them.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return server.heldRequests().size() == 2; }));
	w.reset();
	entry.reset();
	QTest::qWait(20);
	EXPECT_TRUE(boxes.boxes().empty());
	// The name comes from the entry's id, 3, and the picture's extension; nothing may be written
	// for an entry that is gone.
	EXPECT_FALSE(FileUtils::fileExists(app_data.file("mat_thumb_3.png")));
}

// The threads this process runs now.
int threadCount()
{
	std::ifstream status("/proc/self/status");
	for(std::string line; std::getline(status, line);)
		if(line.rfind("Threads:", 0) == 0)
			return std::stoi(line.substr(8));
	return -1;
}

// Thousands of results with pictures on the site: one page of entries, and their thumbnails
// fetched a few at a time through the window's one manager, not a manager (and thread) each.
TEST_F(OnlineSearchTest, ALongListFetchesThumbnailsAFewAtATime)
{
	// Taken before the window exists, as the base for the comparison below.
	const int threads_before = threadCount();
	std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<materials>\n";
	for(int i = 0; i < 3000; ++i)
		xml += "<material><id>" + std::to_string(i) + "</id><name>m" + std::to_string(i) + "</name><description/><public-url>" +
			server.baseUrl().toStdString() + "/m.pvlm</public-url><user-name>u</user-name><image-url-medium>" + server.baseUrl().toStdString() +
			"/thumbs/" + std::to_string(i) + ".jpg</image-url-medium></material>\n";
	reply = xml + "</materials>\n";
	// Replaces the fixture's handler: pictures are held so that they pile up, while the search
	// itself is answered.
	server.setHandler([this](const HttpRequest& r) {
		return r.target.startsWith("/thumbs/") ? HttpResponse::held() : HttpResponse::ok(QByteArray::fromStdString(reply), "application/xml");
	});
	auto w = window(true);
	ASSERT_TRUE(searchAndWait(*w, "x"));
	EXPECT_EQ(QString("Found 3000 matching materials."), w->statusbar->currentMessage());
	EXPECT_EQ(MaterialDBDialog::PAGE_SIZE, entries(*w).size());
	// 100 entries ask for their pictures, but only MAX_RUNNING requests may reach the server while
	// none is finished.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return server.heldRequests().size() == (size_t)MaterialThumbnailFetcher::MAX_RUNNING; }));
	// A pause in which a request over the limit would show up; the same count is then checked
	// again.
	QTest::qWait(50);
	EXPECT_EQ((size_t)MaterialThumbnailFetcher::MAX_RUNNING, server.heldRequests().size());
	// Pending counts the running transfers as well as the waiting ones, so it is still the whole
	// page.
	EXPECT_EQ(MaterialDBDialog::PAGE_SIZE, w->thumbnail_fetcher->numPending());
	// In the order asked when none is on the screen.
	EXPECT_EQ(QByteArray("/thumbs/0.jpg"), server.requests()[server.heldRequests()[0]].target);
	// The margin of 20 allows for the threads that the network library starts itself, yet stays
	// far below one for each of the 100 entries.
	EXPECT_LT(threadCount(), threads_before + 20);

	// A finished one lets the next go; its entry shows it.
	QImage picture(8, 8, QImage::Format_RGB32);
	picture.fill(Qt::red);
	QByteArray jpg;
	QBuffer buffer(&jpg);
	picture.save(&buffer, "JPG");
	server.answerHeld(server.heldRequests()[0], HttpResponse::ok(jpg, "image/jpeg"));
	// The picture is accepted in either directory: the test's own or the private temporary one
	// that online results are given.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return FileUtils::fileExists(app_data.file("mat_thumb_0.jpg")) || FileUtils::fileExists(
		PlatformUtils::getPrivateTempDir("veltra_material_editor_temp_dir") + "/mat_thumb_0.jpg"); }));
	// One transfer finished and another took its place, so the number held is back at the limit
	// while the number pending has dropped from 100 to 99.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return server.heldRequests().size() == (size_t)MaterialThumbnailFetcher::MAX_RUNNING &&
		w->thumbnail_fetcher->numPending() == MaterialDBDialog::PAGE_SIZE - 1; }));
	w.reset(); // going away with transfers held is quiet
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

TEST_F(OnlineSearchTest, AnOversizedReplyIsAborted)
{
	auto w = window(true);
	// The two rounds reach the two checks of the limit: with a length sent, the progress handler
	// sees the total at once; without one, the bytes are counted as they arrive.
	for(bool announced : { true, false })
	{
		SCOPED_TRACE(announced);
		server.setHandler([announced](const HttpRequest&) {
			HttpResponse r = HttpResponse::ok("", "application/xml");
			r.send_length = announced;
			// The blanks alone fill the limit exactly, and the two tags of 11 and 12 characters
			// take the body 23 bytes over it.
			r.pieces = { "<materials>", QByteArray((int)MaterialDBDialog::MAX_REPLY_SIZE, ' '), "</materials>" };
			return r;
		});
		ASSERT_TRUE(searchAndWait(*w, "big"));
		EXPECT_TRUE(w->statusbar->currentMessage().startsWith("Error while downloading the material list from '" + server.baseUrl()))
			<< w->statusbar->currentMessage().toStdString();
		// The reason is the window's own text, not the network library's message for an aborted
		// transfer.
		EXPECT_TRUE(w->statusbar->currentMessage().endsWith("': the reply is larger than the limit of " +
			QString::fromStdString(MaterialDatabaseSite::maxTransferSizeText((uint64_t)MaterialDBDialog::MAX_REPLY_SIZE)) + "."))
			<< w->statusbar->currentMessage().toStdString();
		EXPECT_TRUE(boxes.boxes().empty());
	}
}

// Without the test authority trusted, a TLS server with a certificate the system does not trust
// is refused.
TEST_F(OnlineSearchTest, AnUntrustedCertificateIsRefused)
{
	if(!QSslSocket::supportsSsl())
		GTEST_SKIP() << "no TLS library";
	QFile cert_file(VELTRA_SOURCE_DIR "/qt/testdata/loopback_test_server_cert.pem");
	QFile key_file(VELTRA_SOURCE_DIR "/qt/testdata/loopback_test_server_key.pem");
	ASSERT_TRUE(cert_file.open(QIODevice::ReadOnly) && key_file.open(QIODevice::ReadOnly));
	FakeHttpServer tls([](const HttpRequest&) { return HttpResponse::ok(QByteArray::fromStdString(searchReply(1))); },
		QSslCertificate(&cert_file, QSsl::Pem), QSslKey(&key_file, QSsl::Rsa, QSsl::Pem));
	// Takes the place of the address the fixture set; searches ask for the address each time they
	// start.
	MaterialDatabaseSite::setAddress(tls.baseUrl());
	auto w = window(true);
	w->searchButton->click();
	ASSERT_TRUE(GuiTest::waitUntil([&] { return w->statusbar->currentMessage().startsWith("Error while downloading the material list from '" + tls.baseUrl()); }))
		<< w->statusbar->currentMessage().toStdString();
	// The connection fails during the TLS handshake, so the search text is never sent.
	EXPECT_TRUE(tls.requests().empty());
	EXPECT_TRUE(entries(*w).empty());
}

} // namespace

TEST(MaterialDBDialogTable, TheMetaObjectTable)
{
	// Pins the names and argument types of the signals and slots. The three slots starting with
	// "on_" are connected by name, so a renamed one would still compile but no longer be called.
	EXPECT_EQ(std::vector<std::string>({
		"sig public openMaterial(std::string)",
		"sig public addMaterialToScene(std::string)",
		"slot private on_searchBox_textChanged()",
		"slot private on_searchButton_clicked()",
		"slot private on_searchBox_returnPressed()",
		"slot private replyFinished(QNetworkReply*)",
		"slot private slotReadyRead()",
		"slot private controlMaximized()" }),
		GuiTest::declaredMethods(MaterialDBDialog::staticMetaObject));
}
