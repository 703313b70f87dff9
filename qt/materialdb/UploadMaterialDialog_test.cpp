/*
 * Drives the upload dialog against a local fake HTTP server and checks what goes over the wire,
 * what the user sees and which page is opened. The fixture writes both input files; a test then
 * points the site address at its server and creates the dialog, whose constructor starts the
 * upload at once. Outcomes that depend on the network are awaited through the event loop, while
 * refusals made in the constructor can be checked as soon as it returns. The multipart splitter
 * turns the received body back into parts, so the files can be compared byte for byte.
 */
#include "qt/materialdb/UploadMaterialDialog.h"

#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/testsupport/FakeHttpServer.h"
#include "qt/testsupport/GuiTestUtils.h"

#include <QSignalSpy>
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

// Binary bytes with line ends and NUL bytes, which a text-minded body builder would mangle.
const std::string preview_bytes = std::string("\xFF\xD8\xFF\xE0\r\n\0\0JFIF\n\r\x01", 15) + std::string(3000, '\x7F');
// The explicit length 12 keeps the NUL bytes, at which a plain C string would end. The blank line
// and the final CR LF inside the data show whether header end and delimiter are found at the right
// places.
const std::string material_bytes = std::string("PK\x03\x04\0\r\n\r\n--\0", 12) + std::string(5000, 'm') + "\r\n";

struct Part
{
	std::vector<std::string> header_lines;
	std::string data;
};

// The body split at the boundary; fails the test when it is not the multipart form the site reads.
std::vector<Part> splitMultipart(const QByteArray& body_bytes)
{
	const std::string body(body_bytes.constData(), (size_t)body_bytes.size());
	const std::string delimiter = "--AaB03x";
	std::vector<Part> parts;
	EXPECT_EQ(0u, body.find(delimiter + "\r\n"));
	const std::string closing = "\r\n" + delimiter + "--";
	EXPECT_TRUE(body.size() >= closing.size() && body.compare(body.size() - closing.size(), closing.size(), closing) == 0);
	// Skips the opening delimiter of 8 characters and its CR LF, so the first part starts at
	// offset 10.
	size_t pos = delimiter.size() + 2;
	while(pos < body.size())
	{
		const size_t next = body.find("\r\n" + delimiter, pos);
		if(next == std::string::npos)
			break;
		const std::string part = body.substr(pos, next - pos);
		const size_t head_end = part.find("\r\n\r\n");
		Part p;
		size_t line_start = 0;
		// The last header line ends at head_end itself, which moves line_start to head_end + 2 and
		// ends the loop. Blank lines later in the data are not looked at.
		while(line_start < head_end)
		{
			const size_t line_end = part.find("\r\n", line_start);
			p.header_lines.push_back(part.substr(line_start, line_end - line_start));
			line_start = line_end + 2;
		}
		p.data = part.substr(head_end + 4);
		parts.push_back(p);
		// Steps over CR LF, the delimiter and two more characters. After an inner delimiter those
		// two are CR LF; after the closing one they are the final dashes, so pos equals the body
		// size and the loop ends.
		pos = next + 2 + delimiter.size() + 2;
	}
	return parts;
}

class UploadMaterialDialogTest : public testing::Test
{
protected:
	UploadMaterialDialogTest() : url_handler("https")
	{
		GuiTest::writeFile(dir.file("material.pvlm"), material_bytes);
		GuiTest::writeFile(dir.file("preview.jpg"), preview_bytes);
	}

	// Must come before upload(), because the dialog's constructor builds its request from the
	// address set at that time.
	void useServer(FakeHttpServer& server) { MaterialDatabaseSite::setAddress(server.baseUrl()); }

	std::unique_ptr<UploadMaterialDialog> upload(const std::string& filename = "Red Paint.pvlm")
	{
		auto d = std::make_unique<UploadMaterialDialog>(nullptr, dir.file("material.pvlm"), dir.file("preview.jpg"), filename);
		d->show();
		return d;
	}

	// Gives an empty string when there is no such box, so a missing message fails the comparison
	// instead of reading past the end.
	std::string boxText(size_t i = 0) const
	{
		return i < boxes.boxes().size() ? boxes.boxes()[i].text.toStdString() : std::string();
	}

	GuiTest::TempDir dir;
	GuiTest::RecordingUrlHandler url_handler;
	GuiTest::ModalBoxAnswerer boxes;
};

TEST_F(UploadMaterialDialogTest, FormAsDesigned)
{
	FakeHttpServer server([](const HttpRequest&) { return HttpResponse::held(); });
	useServer(server);
	auto d = upload();
	EXPECT_EQ(QString("UploadMaterialDialog"), d->objectName());
	EXPECT_EQ(QString("Upload Material"), d->windowTitle());
	EXPECT_EQ(QRect(10, 90, 501, 21), d->uploadProgressBar->geometry());
	EXPECT_EQ(QRect(420, 120, 91, 31), d->cancelPushButton->geometry());
	EXPECT_EQ(QString("Cancel"), d->cancelPushButton->text());
	EXPECT_EQ(0, d->uploadProgressBar->minimum());
	EXPECT_EQ(100, d->uploadProgressBar->maximum());
	// Only the first 21 characters, the length of the expected text, are compared, since progress
	// adds a second line to the label.
	EXPECT_EQ(QString("Uploading material..."), d->label->text().left(21));
}

// The site gets one POST whose headers and two parts carry the files byte for byte; the page it
// answers with is opened and the dialog closes.
TEST_F(UploadMaterialDialogTest, PostsBothFilesAndOpensTheDetailsPage)
{
	// The line feed at the end is trimmed before the address is parsed. The address carries no
	// port, although the server has one, because only the hosts have to agree.
	FakeHttpServer server([](const HttpRequest&) { return HttpResponse::ok("https://127.0.0.1/materials/42/edit\n"); });
	useServer(server);
	auto d = upload("Odd \"name\"\r\nX-Injected: 1\\.pvlm");
	// Created after the upload has started, yet it misses nothing: the answer is handled only once
	// waitUntil lets events run.
	QSignalSpy finished(d.get(), &QDialog::finished);
	ASSERT_TRUE(GuiTest::waitUntil([&] { return finished.count() > 0; })) << boxes.summary();
	EXPECT_EQ(0, finished[0][0].toInt());
	EXPECT_FALSE(d->isVisible());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	ASSERT_EQ(1u, url_handler.urls.size());
	EXPECT_EQ(QUrl("https://127.0.0.1/materials/42/edit"), url_handler.urls[0]);

	ASSERT_EQ(1u, server.requests().size());
	const HttpRequest& r = server.requests()[0];
	EXPECT_EQ("POST", r.method);
	EXPECT_EQ("/materials/materials.xml", r.target);
	EXPECT_EQ("127.0.0.1:" + QByteArray::number(server.serverPort()), r.header("Host"));
	EXPECT_EQ("multipart/form-data, boundary=AaB03x", r.header("Content-Type"));
	EXPECT_EQ("no-cache", r.header("Cache-Control"));
	EXPECT_EQ("*/*", r.header("Accept"));
	EXPECT_EQ(QByteArray::number(r.body.size()), r.header("Content-Length"));
	// The four headers in the order they were set.
	std::vector<QByteArray> order;
	// The outer loop follows the order of arrival and the inner one only filters, so a swapped or
	// repeated header changes the result.
	for(const auto& h : r.headers)
		for(const char* name : { "Host", "Content-Type", "Cache-Control", "Accept" })
			if(h.first.toLower() == QByteArray(name).toLower())
				order.push_back(name);
	EXPECT_EQ((std::vector<QByteArray>{ "Host", "Content-Type", "Cache-Control", "Accept" }), order);

	const std::vector<Part> parts = splitMultipart(r.body);
	ASSERT_EQ(2u, parts.size());
	EXPECT_EQ((std::vector<std::string>{ "Content-Disposition: form-data; name=\"preview[uploaded_data]\"; filename=\"preview.jpg\"",
				  "Content-Type: image/jpeg", "Content-Transfer-Encoding: binary" }),
		parts[0].header_lines);
	EXPECT_TRUE(parts[0].data == preview_bytes);
	// The name's quote, backslash and line break are gone: it cannot end its header.
	EXPECT_EQ((std::vector<std::string>{ "Content-Disposition: form-data; name=\"material[uploaded_data]\"; filename=\"Odd nameX-Injected: 1.pvlm\"",
				  "Content-Type: application/veltra-material-packed", "Content-Transfer-Encoding: binary" }),
		parts[1].header_lines);
	EXPECT_TRUE(parts[1].data == material_bytes);
}

// Only an https page of the database's own host is opened.
TEST_F(UploadMaterialDialogTest, AnswersThatAreNotAPageOfTheSiteAreInvalid)
{
	// The last answer has the right scheme and host but is 18 + 9000 = 9018 bytes long, so only
	// the limit of 8192 rejects it.
	for(const QByteArray& answer : { QByteArray("file:///etc/passwd"), QByteArray("thank you"), QByteArray("http://127.0.0.1/materials/42/edit"),
			QByteArray("https://elsewhere.example/materials/42/edit"), QByteArray(""), "https://127.0.0.1/" + QByteArray(9000, 'a') })
	{
		SCOPED_TRACE(answer.left(60).toStdString());
		// The recorders live as long as the fixture, so without clearing, boxText() would return
		// the message of an earlier answer.
		boxes.clear();
		url_handler.urls.clear();
		FakeHttpServer server([answer](const HttpRequest&) { return HttpResponse::ok(answer); });
		useServer(server);
		auto d = upload();
		QSignalSpy finished(d.get(), &QDialog::finished);
		ASSERT_TRUE(GuiTest::waitUntil([&] { return finished.count() > 0; }));
		EXPECT_EQ(0, finished[0][0].toInt());
		EXPECT_TRUE(url_handler.urls.empty());
		EXPECT_EQ("Error: An invalid response was received from the material database.", boxText()) << boxes.summary();
	}
}

TEST_F(UploadMaterialDialogTest, AServerErrorIsShownAndTheDialogStays)
{
	FakeHttpServer server([](const HttpRequest&) { return HttpResponse::error(500, "Internal Server Error"); });
	useServer(server);
	auto d = upload();
	// Waits for the message rather than for the finished signal, since the dialog does not close
	// after a server error.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return !boxes.boxes().empty(); }));
	EXPECT_EQ(0u, boxText().find("Error: There was an error while uploading the material: ")) << boxText();
	EXPECT_NE(std::string::npos, boxText().find("Internal Server Error")) << boxText();
	EXPECT_TRUE(d->isVisible());
	EXPECT_TRUE(url_handler.urls.empty());
}

TEST_F(UploadMaterialDialogTest, CancelClosesSilently)
{
	FakeHttpServer server([](const HttpRequest&) { return HttpResponse::held(); });
	useServer(server);
	auto d = upload();
	// The request must have arrived first, so that the click cancels a transfer that is really
	// under way.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return server.requests().size() == 1; }));
	QSignalSpy finished(d.get(), &QDialog::finished);
	d->cancelPushButton->click();
	// No waiting is needed: the click runs cancelPressed() directly, and done(0) emits the signal
	// before click() returns.
	ASSERT_EQ(1, finished.count());
	EXPECT_EQ(0, finished[0][0].toInt());
	// Lets pending events run, so that a late message from the aborted reply would show up in the
	// checks below.
	QTest::qWait(50);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	EXPECT_TRUE(url_handler.urls.empty());
}

// Nothing is sent without an address, in clear to another computer, or without both files.
TEST_F(UploadMaterialDialogTest, RefusedBeforeAnythingIsSent)
{
	struct Case
	{
		QString address;
		bool remove_preview;
		std::string message_start;
	};
	// LOOPBACK stands for the server's own address, which is known only at run time. That case
	// gets past the address checks and reads the material, then fails on the removed preview.
	const Case cases[] = {
		{ "", false, "Error: No material database address is set" },
		{ "http://192.0.2.1:8080", false, "Error: Refusing to contact 'http://192.0.2.1:8080'" },
		{ "ftp://127.0.0.1", false, "Error: Refusing to contact" },
		{ "LOOPBACK", true, "Error: Failed to open temp file '" + dir.file("preview.jpg") + "' for reading." },
	};
	FakeHttpServer server([](const HttpRequest&) { return HttpResponse::ok("https://127.0.0.1/x"); });
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.address.toStdString());
		boxes.clear();
		MaterialDatabaseSite::setAddress(c.address == "LOOPBACK" ? server.baseUrl() : c.address);
		if(c.remove_preview)
			std::remove(dir.file("preview.jpg").c_str());
		auto d = upload();
		// The constructor reports the refusal itself, so the box is already recorded when upload()
		// returns.
		ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
		EXPECT_EQ(0u, boxText().find(c.message_start)) << boxText();
		QTest::qWait(50);
		EXPECT_TRUE(d->isVisible());
	}
	// One server serves the whole loop, so a connection made in any of the cases would be counted
	// here.
	EXPECT_EQ(0, server.connectionCount());
}

// A file beyond the limit is refused before it is read (a sparse file: nothing is written).
TEST_F(UploadMaterialDialogTest, AFileOverTheLimitIsNotSent)
{
	FakeHttpServer server([](const HttpRequest&) { return HttpResponse::ok("https://127.0.0.1/x"); });
	useServer(server);
	// One byte over is the smallest size refused; a file of exactly MAX_TRANSFER_SIZE bytes passes
	// the comparison.
	std::filesystem::resize_file(dir.file("material.pvlm"), MaterialDatabaseSite::MAX_TRANSFER_SIZE + 1);
	auto d = upload();
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	EXPECT_EQ("Error: The file '" + dir.file("material.pvlm") + "' is larger than the upload limit of 256 MiB.", boxText());
	QTest::qWait(20);
	EXPECT_EQ(0, server.connectionCount());
}

// Sizes as StringUtils::formatByteSize writes them; the bar truncates; without a total the bar stays.
TEST_F(UploadMaterialDialogTest, ProgressTextAndBar)
{
	FakeHttpServer server([](const HttpRequest&) { return HttpResponse::held(); });
	useServer(server);
	auto d = upload();
	struct Case
	{
		qint64 sent, total;
		int bar;
		const char* text;
	};
	// The order matters: the last two rows have no usable total and expect the 100 left by the row
	// before them. In the first row 1536 of 3072 bytes is 50 percent, and 1536 / 1024 gives 1.500
	// KB.
	const Case cases[] = {
		{ 1536, 3072, 50, "Uploading material...\nUploaded 1.500 KB / 3.000 KB" },
		{ 2, 3, 66, "Uploading material...\nUploaded 2 B / 3 B" },
		{ 1, 3, 33, "Uploading material...\nUploaded 1 B / 3 B" },
		{ 3 << 20, 3 << 20, 100, "Uploading material...\nUploaded 3.000 MB / 3.000 MB" },
		{ 700, -1, 100, "Uploading material...\nUploaded 700 B" },
		{ 0, 0, 100, "Uploading material...\nUploaded 0 B" },
	};
	for(const Case& c : cases)
	{
		// The slot is private, so it is called by name through the meta-object. The dialog lives
		// in this thread, so the call is direct and its effect can be checked at once.
		QMetaObject::invokeMethod(d.get(), "uploadProgress", Q_ARG(qint64, c.sent), Q_ARG(qint64, c.total));
		EXPECT_EQ(c.bar, d->uploadProgressBar->value()) << c.sent << " / " << c.total;
		EXPECT_EQ(QString(c.text), d->label->text());
	}
}

} // namespace

// Pins the names, argument types and order of the declared slots; a renamed slot would also break
// the call by name in ProgressTextAndBar.
TEST(UploadMaterialDialogTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "slot private uploadProgress(qlonglong,qlonglong)",
				  "slot private finished(QNetworkReply*)",
				  "slot private cancelPressed()" }),
		GuiTest::declaredMethods(UploadMaterialDialog::staticMetaObject));
}
