// material_list_bench: the material database window with long result lists. A local cache.db of
// 20,000 rows (each with its own preview picture) is listed, then an online search answered by a
// loopback server with 30,000 entries (each with a thumbnail on that server). For each it prints
// the time from the search to the first page on screen, the process's threads and its resident
// memory then and once the visible thumbnails have loaded, and its peak memory; the window should
// show the first page within a second, with a few dozen threads and under 500 MB. It also prints
// the size of the online reply against the window's reply limit.
// Arguments: none, or "--rows N --entries M". Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise; the GUI settings go to a temporary folder.
#include "qt/materialdb/LocalMaterialDBWidget.h"
#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/materialdb/MaterialListNode.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/testsupport/FakeHttpServer.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <stdlib.h>

namespace
{

// A field of /proc/self/status ("Threads", "VmRSS", "VmHWM"): its first number.
long statusField(const char* name)
{
	std::ifstream f("/proc/self/status");
	std::string line;
	const size_t n = std::strlen(name);
	while(std::getline(f, line))
		if(line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
			return std::atol(line.c_str() + n + 1);
	return -1;
}

void printState(const char* what)
{
	std::printf("  %-34s threads %3ld, resident %6.1f MB, peak %6.1f MB\n", what, statusField("Threads"), statusField("VmRSS") / 1024.0,
		statusField("VmHWM") / 1024.0);
	std::fflush(stdout);
}

// Runs the event loop until the condition holds or the seconds pass; whether it held.
bool processUntil(const std::function<bool()>& condition, double seconds)
{
	QElapsedTimer t;
	t.start();
	while(!condition())
	{
		if(t.elapsed() > seconds * 1000)
			return false;
		QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
	}
	return true;
}

// Lets the window work for the seconds (thumbnails loading).
void processFor(double seconds)
{
	processUntil([] { return false; }, seconds);
}

size_t numEntries(MaterialDBDialog& w)
{
	size_t n = 0;
	if(QLayout* layout = w.materialScrollAreaContents->layout())
		for(int i = 0; i < layout->count(); ++i)
			n += qobject_cast<MaterialListNode*>(layout->itemAt(i)->widget()) != nullptr;
	return n;
}

// Shows the window in its mode, starts the search and runs the event loop until done() holds
// (at most a minute): the seconds from the search to then.
double timedSearch(MaterialDBDialog& w, bool online, const std::string& app_data, const std::function<void()>& search,
	const std::function<bool()>& done)
{
	w.setMode(online, app_data);
	w.resize(900, 700);
	w.show();
	QElapsedTimer t;
	t.start();
	search();
	if(!processUntil(done, 60))
		std::printf("  (not done within 60 s)\n");
	QCoreApplication::processEvents();
	return t.elapsed() / 1000.0;
}

void printStatesAfterFirstPage()
{
	printState("at the first page:");
	processFor(3);
	printState("3 s later (thumbnails loaded):");
}

QByteArray jpegPicture(int side)
{
	QImage picture(side, side, QImage::Format_RGB32);
	picture.fill(Qt::darkCyan);
	QByteArray jpg;
	QBuffer buffer(&jpg);
	picture.save(&buffer, "JPG");
	return jpg;
}

void localList(const std::string& app_data, int rows)
{
	std::printf("Local cache.db of %d rows, each with a 96 x 96 preview:\n", rows);
	std::filesystem::create_directories(app_data);
	const std::string previews = app_data + "/previews";
	std::filesystem::create_directories(previews);
	const QByteArray jpg = jpegPicture(96);
	{
		QSqlDatabase db = UIMaterialWindowManager::getCacheDatabase(app_data);
		db.transaction();
		QSqlQuery q(db);
		q.prepare("INSERT INTO materials (name, description, material_path, preview_path, user_name) VALUES (?, ?, ?, ?, ?)");
		for(int i = 0; i < rows; ++i)
		{
			const std::string preview = previews + "/p" + std::to_string(i) + ".jpg";
			std::ofstream(preview, std::ios::binary).write(jpg.data(), jpg.size());
			q.addBindValue(QString("Material %1").arg(i));
			q.addBindValue(QString("A cached material, number %1, with a description of a usual length.").arg(i));
			q.addBindValue(QString("m%1/m%1.vlm").arg(i));
			q.addBindValue(QString::fromStdString(preview));
			q.addBindValue(QString("user%1").arg(i % 100));
			if(!q.exec())
			{
				std::printf("  insert failed\n");
				return;
			}
		}
		db.commit();
	}
	printState("before the window:");

	MaterialDBDialog w;
	const double first_page_s = timedSearch(w, false, app_data, [&] { w.searchMaterials(""); }, [&] { return numEntries(w) > 0; });
	std::printf("  first page (%zu entries) shown after %.3f s; %zu results not shown yet\n", numEntries(w), first_page_s,
		w.numResultsNotShown());
	printStatesAfterFirstPage();
	QSqlDatabase::removeDatabase("cache");
}

void onlineList(const std::string& app_data, int entries)
{
	std::printf("Online search answered by a loopback server with %d entries, thumbnails on that server:\n", entries);
	std::filesystem::create_directories(app_data);
	const QByteArray jpg = jpegPicture(96);
	std::string reply;
	GuiTest::FakeHttpServer server([&](const GuiTest::HttpRequest& r) {
		return r.target.startsWith("/thumbs/") ? GuiTest::HttpResponse::ok(jpg, "image/jpeg")
			: GuiTest::HttpResponse::ok(QByteArray::fromStdString(reply), "application/xml");
	});
	const std::string base = server.baseUrl().toStdString();
	reply = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<materials>\n";
	for(int i = 0; i < entries; ++i)
		reply += "<material><id>" + std::to_string(i) + "</id><name>Material " + std::to_string(i) +
			"</name><description>A shared material, number " + std::to_string(i) + ", with a description of a usual length.</description><public-url>" +
			base + "/materials/" + std::to_string(i) + "/material.pvlm</public-url><user-name>user" + std::to_string(i % 100) +
			"</user-name><image-url-medium>" + base + "/thumbs/" + std::to_string(i) + ".jpg</image-url-medium></material>\n";
	reply += "</materials>\n";
	std::printf("  reply of %.2f MB (%.0f bytes an entry); the window takes replies up to %.2f MB\n", reply.size() / 1048576.0,
		(double)reply.size() / entries, MaterialDBDialog::MAX_REPLY_SIZE / 1048576.0);
	MaterialDatabaseSite::setAddress(server.baseUrl());

	MaterialDBDialog w;
	const double first_page_s = timedSearch(w, true, app_data,
		[&] {
			w.searchBox->setText("material");
			w.searchButton->click();
		},
		[&] {
			const QString m = w.statusbar->currentMessage();
			return !m.isEmpty() && !m.startsWith("Contacting");
		});
	std::printf("  status \"%s\" after %.3f s, %zu entries shown\n", w.statusbar->currentMessage().toStdString().c_str(), first_page_s,
		numEntries(w));
	printStatesAfterFirstPage();
}

} // namespace

int main(int argc, char** argv)
{
	int rows = 20000, entries = 30000;
	for(int i = 1; i + 1 < argc; ++i)
	{
		if(std::strcmp(argv[i], "--rows") == 0)
			rows = std::atoi(argv[++i]);
		else if(std::strcmp(argv[i], "--entries") == 0)
			entries = std::atoi(argv[++i]);
	}
	char dir_template[] = "/tmp/material_list_bench_XXXXXX";
	const char* dir = mkdtemp(dir_template);
	if(!dir)
		return 1;
	const std::string root = dir;
	// The GUI settings (the database address) and the thumbnails stay in the temporary folder.
	setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
	setenv("TMPDIR", root.c_str(), 1);
	if(!getenv("QT_QPA_PLATFORM"))
		setenv("QT_QPA_PLATFORM", "offscreen", 1);

	QApplication app(argc, argv);
	printState("at start:");
	localList(root + "/local", rows);
	onlineList(root + "/online", entries);
	std::error_code ignored;
	std::filesystem::remove_all(root, ignored);
	return 0;
}
