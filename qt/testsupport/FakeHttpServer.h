#pragma once

// A small HTTP/1.1 server on the loopback address for the GUI's network tests: it records every
// request and answers each from the test's handler, optionally in delayed pieces, over plain TCP
// or TLS.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <vector>

class QTcpSocket;

namespace GuiTest
{

struct HttpRequest
{
	QByteArray method, target; // target: path and query as sent
	QList<QPair<QByteArray, QByteArray>> headers; // in the order sent
	QByteArray body;

	// The first header of that name (any case); empty when absent.
	QByteArray header(const QByteArray& name) const;
};

struct HttpResponse
{
	int status = 200;
	QByteArray reason = "OK";
	QList<QPair<QByteArray, QByteArray>> headers;
	// The body, sent piece by piece with piece_delay_ms between pieces.
	std::vector<QByteArray> pieces;
	int piece_delay_ms = 0;
	bool send_length = true; // false: no Content-Length, the end of the body closes the connection
	bool hold = false; // true: no answer until the test gives one (FakeHttpServer::answerHeld)

	static HttpResponse ok(const QByteArray& body, const QByteArray& content_type = "text/plain");
	static HttpResponse error(int status, const QByteArray& reason);
	static HttpResponse held();
};

class FakeHttpServer : public QTcpServer
{
	Q_OBJECT
public:
	using Handler = std::function<HttpResponse(const HttpRequest&)>;

	// Listens on 127.0.0.1, on a free port. With a certificate and key the connections are TLS.
	explicit FakeHttpServer(Handler handler, const QSslCertificate& certificate = QSslCertificate(), const QSslKey& key = QSslKey());
	~FakeHttpServer() override;

	// "http://127.0.0.1:<port>" (or https).
	QString baseUrl() const;
	void setHandler(Handler h) { handler = std::move(h); }

	// Complete requests received so far, in order.
	const std::vector<HttpRequest>& requests() const { return received; }
	// Connections accepted, whether or not a request came over them (a refused TLS handshake).
	int connectionCount() const { return connections; }

	// Held requests, in arrival order, by their index in requests(); answering one takes it out.
	std::vector<size_t> heldRequests() const;
	void answerHeld(size_t request_index, const HttpResponse& response);

protected:
	void incomingConnection(qintptr descriptor) override;

private:
	void readFrom(QTcpSocket* socket);
	void respond(QTcpSocket* socket, const HttpResponse& response);

	Handler handler;
	QSslCertificate certificate;
	QSslKey key;
	std::vector<HttpRequest> received;
	std::vector<std::pair<size_t, QPointer<QTcpSocket>>> held;
	int connections = 0;
};

// Takes the desktop's URL handling of a scheme while it lives (QDesktopServices::openUrl then
// reaches it instead of a browser) and records the URLs.
class RecordingUrlHandler : public QObject
{
	Q_OBJECT
public:
	explicit RecordingUrlHandler(const QString& scheme);
	~RecordingUrlHandler() override;
	std::vector<QUrl> urls;

public slots:
	void openUrl(const QUrl& url) { urls.push_back(url); }

private:
	QString scheme;
};

} // namespace GuiTest
