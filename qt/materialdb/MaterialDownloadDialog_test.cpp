/*
 * Runs the download dialog against a local HTTP server and checks its result, its message boxes
 * and what is left in a temporary directory. Most tests go through download(), which shows the
 * dialog and waits for its finished signal instead of calling exec(). The progress test feeds the
 * slot directly, and the last test reads just the class's meta-object. Two process-wide values are
 * changed on the way, the size limit and the default TLS configuration, and both are put back so
 * that later tests start from the usual state.
 */
#include "qt/materialdb/MaterialDownloadDialog.h"

#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/testsupport/FakeHttpServer.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "render/drivers/GlobalLibrary.h"
#include "core/FileUtils.h"

#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>
#include <memory>

namespace
{

using GuiTest::FakeHttpServer;
using GuiTest::HttpRequest;
using GuiTest::HttpResponse;

class MaterialDownloadDialogTest : public testing::Test
{
protected:
	// The limit is static, so it would outlive the test that lowered it. Restoring it here also
	// covers a test that ends early on a failed assertion.
	~MaterialDownloadDialogTest() override { MaterialDownloadDialog::setMaxDownloadSize(MaterialDatabaseSite::MAX_TRANSFER_SIZE); }

	// Runs a download to its end as a caller's exec() would; returns the dialog's result.
	int download(const QString& url, const std::string& path, const std::function<void(MaterialDownloadDialog&)>& while_running = nullptr)
	{
		MaterialDownloadDialog d(nullptr, url.toStdString(), path);
		// Attached before the event loop runs, so the end of even a refused download, reported
		// from a zero timer, is recorded.
		QSignalSpy finished(&d, &QDialog::finished);
		d.show();
		// Called before the wait below, so a callback can hook into the reply before its first
		// data is handled.
		if(while_running)
			while_running(d);
		EXPECT_TRUE(GuiTest::waitUntil([&] { return finished.count() > 0; }));
		// -1 is no result of the dialog, so a download that never ended cannot pass for a success
		// or a failure.
		return finished.isEmpty() ? -1 : finished[0][0].toInt();
	}

	std::string boxText() const { return boxes.boxes().empty() ? std::string() : boxes.boxes()[0].text.toStdString(); }
	std::vector<std::string> filesInDir() const
	{
		// Lists whatever lies in the directory, so a leftover temporary file shows up as well as
		// the target.
		std::vector<std::string> names;
		for(const auto& e : std::filesystem::directory_iterator(dir.path()))
			names.push_back(e.path().filename().string());
		return names;
	}

	GuiTest::TempDir dir;
	GuiTest::ModalBoxAnswerer boxes;
};

// Delayed pieces are saved in order; the file appears only once the whole body is there.
TEST_F(MaterialDownloadDialogTest, SavesThePiecesInOrderOnlyAtTheEnd)
{
	// The lengths are given because a QByteArray made from a plain literal stops at the first zero
	// byte. Zero bytes, CR LF and 2000 bare newlines would expose text-mode writing or string
	// handling; the saved file must have 7 + 2000 + 2000 + 6 = 4013 bytes.
	const std::vector<QByteArray> pieces = { QByteArray("PK\x03\x04\r\n\0", 7) + QByteArray(2000, 'x'), QByteArray(2000, '\n'), QByteArray("\0\r\nend", 6) };
	FakeHttpServer server([&](const HttpRequest&) {
		HttpResponse r = HttpResponse::ok("", "application/octet-stream");
		r.pieces = pieces;
		r.piece_delay_ms = 30;
		return r;
	});
	const std::string path = dir.file("Red Paint.pvlm");
	std::vector<bool> existed_during;
	const int result = download(server.baseUrl() + "/files/red.pvlm", path, [&](MaterialDownloadDialog& d) {
		QNetworkReply* reply = d.findChild<QNetworkReply*>();
		ASSERT_NE(nullptr, reply);
		// Slots run in the order they were connected, so this check comes after the dialog's own
		// slotReadyRead has taken the piece.
		QObject::connect(reply, &QNetworkReply::readyRead, [&]() { existed_during.push_back(FileUtils::fileExists(path)); });
	});
	EXPECT_EQ(0, result) << boxes.summary();
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	EXPECT_EQ((pieces[0] + pieces[1] + pieces[2]).toStdString(), GuiTest::readFile(path));
	// Without this, the loop below would pass when readyRead was never seen.
	EXPECT_FALSE(existed_during.empty());
	for(bool e : existed_during)
		EXPECT_FALSE(e);
	EXPECT_EQ(std::vector<std::string>{ "Red Paint.pvlm" }, filesInDir()); // no temporary file left

	ASSERT_EQ(1u, server.requests().size());
	EXPECT_EQ("GET", server.requests()[0].method);
	EXPECT_EQ("/files/red.pvlm", server.requests()[0].target);
	EXPECT_EQ(QByteArray("Veltra Material Editor, Veltra ") + getVersionDescription().c_str(), server.requests()[0].header("User-Agent"));
}

TEST_F(MaterialDownloadDialogTest, FailuresEndWithOneAndNoFile)
{
	struct Case
	{
		const char* what;
		HttpResponse response;
		std::string path;
		// '@' stands for the server's base URL, known only once the server for the case has been
		// started.
		std::string message_start; // empty: no message
	};
	const HttpResponse hold = HttpResponse::held();
	// The directory "missing" is not created, so the download succeeds and the write is what
	// fails.
	const std::string missing_dir_path = dir.file("missing/m.pvlm");
	const Case cases[] = {
		// The box names the address and the server's reason.
		{ "not found", HttpResponse::error(404, "Not Found"), dir.file("m.pvlm"), "Error: There was an error while downloading the material from '@/m.pvlm': " },
		{ "unwritable", HttpResponse::ok("material"), missing_dir_path, "Error: Error saving material to '" + missing_dir_path + "': " },
		{ "cancelled", hold, dir.file("m.pvlm"), "" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		boxes.clear();
		FakeHttpServer server([&](const HttpRequest&) { return c.response; });
		const int result = download(server.baseUrl() + "/m.pvlm", c.path, [&](MaterialDownloadDialog& d) {
			if(c.response.hold)
			{
				// Waits for the request to arrive, so that the click cancels a transfer under way
				// and not one still connecting.
				ASSERT_TRUE(GuiTest::waitUntil([&] { return server.requests().size() == 1; }));
				d.findChild<QPushButton*>("cancelPushButton")->click();
			}
		});
		EXPECT_EQ(1, result);
		// A cancel by the user is no error and must show no box.
		if(c.message_start.empty())
			EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
		else
		{
			std::string start = c.message_start;
			if(start.find('@') != std::string::npos)
				start.replace(start.find('@'), 1, server.baseUrl().toStdString());
			// Position 0 means the text begins with the expected part; the system's or server's
			// own wording may follow.
			EXPECT_EQ(0u, boxText().find(start)) << boxes.summary();
			if(c.response.status == 404)
			{
				EXPECT_NE(std::string::npos, boxText().find("Not Found")) << boxes.summary();
			}
		}
		EXPECT_TRUE(filesInDir().empty());
	}
}

// A body beyond the limit is cut off, whether its length was announced or it just kept coming.
TEST_F(MaterialDownloadDialogTest, ABodyOverTheLimitIsCutOff)
{
	// Each piece of 700 KiB fits under this limit of 1 MiB, but the two together, 1400 KiB, do
	// not.
	MaterialDownloadDialog::setMaxDownloadSize(1 << 20);
	for(bool announced : { true, false })
	{
		SCOPED_TRACE(announced);
		boxes.clear();
		FakeHttpServer server([&](const HttpRequest&) {
			HttpResponse r = HttpResponse::ok("", "application/octet-stream");
			// With a length, downloadProgress can refuse on the announced total; without one the
			// total is unknown and just the byte count in slotReadyRead can stop the body.
			r.send_length = announced;
			r.pieces = { QByteArray(700 << 10, 'a'), QByteArray(700 << 10, 'b') };
			return r;
		});
		EXPECT_EQ(1, download(server.baseUrl() + "/big.pvlm", dir.file("big.pvlm")));
		EXPECT_EQ("Error: The material download was stopped: it is larger than the limit of 1 MiB.", boxText()) << boxes.summary();
		EXPECT_TRUE(filesInDir().empty());
	}
}

// Nothing goes out in clear to another computer, nor to other kinds of address.
TEST_F(MaterialDownloadDialogTest, RefusesAddressesThatAreNotHttpsOrLoopback)
{
	// One address for each ground of refusal: http to another computer, a URL without a host, a
	// scheme that is refused even for loopback, and a text with neither scheme nor host.
	for(const char* url : { "http://192.0.2.1/m.pvlm", "file:///etc/hostname", "ftp://127.0.0.1/m.pvlm", "not a url" })
	{
		SCOPED_TRACE(url);
		boxes.clear();
		EXPECT_EQ(1, download(url, dir.file("m.pvlm")));
		EXPECT_EQ(0u, boxText().find("Error: There was an error while downloading the material: Refusing to contact ")) << boxes.summary();
		EXPECT_TRUE(filesInDir().empty());
	}
}

TEST_F(MaterialDownloadDialogTest, ProgressTextAndBar)
{
	// The response is held back, so the figures checked below come from the calls in this test.
	// The dialog is then destroyed with its request still open.
	FakeHttpServer server([](const HttpRequest&) { return HttpResponse::held(); });
	MaterialDownloadDialog d(nullptr, (server.baseUrl() + "/m.pvlm").toStdString(), dir.file("m.pvlm"));
	EXPECT_EQ(QString("MaterialDownloadDialog"), d.objectName());
	EXPECT_EQ(QString("Material Download"), d.windowTitle());
	QProgressBar* bar = d.findChild<QProgressBar*>("progressBar");
	QLabel* label = d.findChild<QLabel*>("label");
	ASSERT_TRUE(bar && label);
	EXPECT_EQ(QRect(9, 65, 561, 22), bar->geometry());
	EXPECT_EQ(QRect(480, 90, 81, 31), d.findChild<QPushButton*>("cancelPushButton")->geometry());
	EXPECT_EQ(0, bar->value());
	const auto progress = [&](qint64 received, qint64 total) {
		// The slot is private, so it is called by name through the meta-object.
		QMetaObject::invokeMethod(&d, "downloadProgress", Q_ARG(qint64, received), Q_ARG(qint64, total));
	};
	progress(1536, 3072);
	EXPECT_EQ(50, bar->value());
	EXPECT_EQ(QString("Downloading material...\nDownloaded 1.500 KB / 3.000 KB"), label->text());
	// 2 * 100 / 3 is 66.67, and the bar takes the truncated 66.
	progress(2, 3);
	EXPECT_EQ(66, bar->value());
	// An unknown total leaves the bar at the 66 of the call before, while the label drops the
	// second size.
	progress(4096, -1);
	EXPECT_EQ(66, bar->value());
	EXPECT_EQ(QString("Downloading material...\nDownloaded 4.000 KB"), label->text());
}

// A server whose certificate no trusted authority signed is refused; trusting the authority
// (as a system's store would) lets the same download through.
TEST_F(MaterialDownloadDialogTest, HttpsChecksTheServersCertificate)
{
	if(!QSslSocket::supportsSsl())
		GTEST_SKIP() << "no TLS library";
	QFile cert_file(VELTRA_SOURCE_DIR "/qt/testdata/loopback_test_server_cert.pem");
	QFile key_file(VELTRA_SOURCE_DIR "/qt/testdata/loopback_test_server_key.pem");
	ASSERT_TRUE(cert_file.open(QIODevice::ReadOnly) && key_file.open(QIODevice::ReadOnly));
	const QSslCertificate cert(&cert_file, QSsl::Pem);
	const QSslKey key(&key_file, QSsl::Rsa, QSsl::Pem);
	FakeHttpServer server([](const HttpRequest&) { return HttpResponse::ok("secure material"); }, cert, key);
	ASSERT_TRUE(server.baseUrl().startsWith("https://"));

	EXPECT_EQ(1, download(server.baseUrl() + "/m.pvlm", dir.file("m.pvlm")));
	EXPECT_EQ(0u, boxText().find("Error: There was an error while downloading the material from '" + server.baseUrl().toStdString() + "/m.pvlm': "))
		<< boxes.summary();
	// The handshake fails before any HTTP is sent, so the server has seen no request.
	EXPECT_TRUE(server.requests().empty());
	EXPECT_TRUE(filesInDir().empty());

	const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
	QSslConfiguration trusting = before;
	trusting.addCaCertificates(VELTRA_SOURCE_DIR "/qt/testdata/loopback_test_ca.pem");
	// Has to be set before download() creates the dialog, whose request takes up the default
	// configuration.
	QSslConfiguration::setDefaultConfiguration(trusting);
	boxes.clear();
	const int result = download(server.baseUrl() + "/m.pvlm", dir.file("m.pvlm"));
	// Put back before the checks, so the added authority is trusted for this one download alone.
	QSslConfiguration::setDefaultConfiguration(before);
	EXPECT_EQ(0, result) << boxes.summary();
	EXPECT_EQ("secure material", GuiTest::readFile(dir.file("m.pvlm")));
}

} // namespace

TEST(MaterialDownloadDialogTable, TheMetaObjectTable)
{
	// Pins names, order and access of the slots, one of which the progress test calls by name.
	// qint64 parameters are listed as qlonglong, and abortAsTooLarge is absent because it is a
	// plain method.
	EXPECT_EQ(std::vector<std::string>({ "slot private replyFinished(QNetworkReply*)",
				  "slot private slotReadyRead()",
				  "slot private downloadProgress(qlonglong,qlonglong)",
				  "slot private cancelPressed()" }),
		GuiTest::declaredMethods(MaterialDownloadDialog::staticMetaObject));
}
