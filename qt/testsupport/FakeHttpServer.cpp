/*
 * Parses HTTP requests arriving on loopback sockets and writes back scripted answers, all driven
 * by Qt's event loop. An accepted connection gets its own socket, whose bytes collect until a
 * request is complete; the request is then recorded and passed to the handler. The handler's
 * answer is either written at once or parked under the request's index until the test supplies
 * one. Writing an answer ends by closing the connection. A separate small class diverts the
 * opening of URLs of one scheme into a list.
 */
#include "qt/testsupport/FakeHttpServer.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace GuiTest
{

QByteArray HttpRequest::header(const QByteArray& name) const
{
	for(const auto& h : headers)
		if(h.first.toLower() == name.toLower())
			return h.second;
	return QByteArray();
}

HttpResponse HttpResponse::ok(const QByteArray& body, const QByteArray& content_type)
{
	HttpResponse r;
	r.headers.append({ "Content-Type", content_type });
	r.pieces.push_back(body);
	return r;
}

HttpResponse HttpResponse::error(int status, const QByteArray& reason)
{
	HttpResponse r;
	r.status = status;
	r.reason = reason;
	r.pieces.push_back(reason);
	return r;
}

HttpResponse HttpResponse::held()
{
	HttpResponse r;
	r.hold = true;
	return r;
}

FakeHttpServer::FakeHttpServer(Handler handler_, const QSslCertificate& certificate_, const QSslKey& key_)
	: handler(std::move(handler_)), certificate(certificate_), key(key_)
{
	// Port 0 lets the system pick a free port, so baseUrl() has to ask serverPort() for the real
	// one.
	listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer() = default;

QString FakeHttpServer::baseUrl() const
{
	return QString(certificate.isNull() ? "http" : "https") + "://127.0.0.1:" + QString::number(serverPort());
}

void FakeHttpServer::incomingConnection(qintptr descriptor)
{
	// Counted before any TLS handshake, so a client that refuses the certificate still shows up in
	// the count.
	connections++;
	QTcpSocket* socket;
	if(certificate.isNull())
	{
		socket = new QTcpSocket(this);
		socket->setSocketDescriptor(descriptor);
	}
	else
	{
		QSslSocket* ssl = new QSslSocket(this);
		ssl->setSocketDescriptor(descriptor);
		ssl->setLocalCertificate(certificate);
		ssl->setPrivateKey(key);
		ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
		connect(ssl, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), ssl, [ssl]() { ssl->abort(); });
		ssl->startServerEncryption();
		socket = ssl;
	}
	// The bytes read so far travel with the socket itself, so requests arriving in fragments on
	// several connections don't mix.
	socket->setProperty("buffer", QByteArray());
	connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
	connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void FakeHttpServer::readFrom(QTcpSocket* socket)
{
	QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
	for(;;)
	{
		const int header_end = buffer.indexOf("\r\n\r\n");
		if(header_end < 0)
			break;
		HttpRequest request;
		const QList<QByteArray> lines = buffer.left(header_end).split('\n');
		const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
		request.method = first.value(0);
		request.target = first.value(1);
		qint64 length = 0;
		for(int i = 1; i < lines.size(); ++i)
		{
			const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
			const int colon = line.indexOf(':');
			if(colon < 0)
				continue;
			request.headers.append({ line.left(colon), line.mid(colon + 1).trimmed() });
		}
		// A missing Content-Length gives an empty value, which converts to 0, so the request ends
		// at the blank line. With a length of 5, the buffer must hold header_end + 4 + 5 bytes;
		// until then the loop stops and keeps them for the next readyRead.
		length = request.header("Content-Length").toLongLong();
		if(buffer.size() < header_end + 4 + length)
			break;
		request.body = buffer.mid(header_end + 4, (int)length);
		buffer.remove(0, header_end + 4 + (int)length);
		// Recorded before the handler runs, so the handler already finds this request in
		// requests(), and size() - 1 below is its index.
		received.push_back(request);
		const HttpResponse response = handler ? handler(request) : HttpResponse::error(404, "Not Found");
		if(response.hold)
			held.push_back({ received.size() - 1, QPointer<QTcpSocket>(socket) });
		else
			respond(socket, response);
	}
	socket->setProperty("buffer", buffer);
}

std::vector<size_t> FakeHttpServer::heldRequests() const
{
	std::vector<size_t> indices;
	for(const auto& h : held)
		indices.push_back(h.first);
	return indices;
}

void FakeHttpServer::answerHeld(size_t request_index, const HttpResponse& response)
{
	for(auto it = held.begin(); it != held.end(); ++it)
		if(it->first == request_index)
		{
			// Copied out because erase() invalidates the iterator. The pointer is null if the
			// client has gone; the entry is removed all the same. An index that is not held
			// changes nothing.
			QPointer<QTcpSocket> socket = it->second;
			held.erase(it);
			if(socket)
				respond(socket, response);
			return;
		}
}

void FakeHttpServer::respond(QTcpSocket* socket, const HttpResponse& response)
{
	QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + response.reason + "\r\n";
	qint64 total = 0;
	for(const QByteArray& p : response.pieces)
		total += p.size();
	if(response.send_length)
		head += "Content-Length: " + QByteArray::number(total) + "\r\n";
	head += "Connection: close\r\n";
	for(const auto& h : response.headers)
		head += h.first + ": " + h.second + "\r\n";
	head += "\r\n";
	socket->write(head);

	// The pieces follow one another on timers; the client may go away in between.
	QPointer<QTcpSocket> guarded(socket);
	auto pieces = std::make_shared<std::vector<QByteArray>>(response.pieces);
	auto next = std::make_shared<std::function<void(size_t)>>();
	const int delay = response.piece_delay_ms;
	*next = [guarded, pieces, next, delay](size_t i) {
		if(!guarded)
			return;
		// Past the last piece the connection closes, which also marks the end of a body sent
		// without a length. An empty list of pieces gets here at once.
		if(i >= pieces->size())
		{
			guarded->disconnectFromHost();
			*next = nullptr; // breaks the cycle of the shared function holding itself
			return;
		}
		guarded->write((*pieces)[i]);
		guarded->flush();
		auto self = *next;
		// The delay falls only between pieces: with two pieces and 50 ms, the first goes out at
		// once, the second 50 ms later, and the close follows directly. The socket is the timer's
		// context, so a destroyed socket cancels the pending step.
		if(i + 1 < pieces->size() && delay > 0)
			QTimer::singleShot(delay, guarded, [self, i]() { self(i + 1); });
		else
			self(i + 1);
	};
	// A client that goes away first leaves the chain waiting: the socket's end breaks it.
	QObject::connect(socket, &QObject::destroyed, [next]() { *next = nullptr; });
	auto first = *next; // runs as a copy, so that clearing *next never destroys a running function
	first(0);
}

RecordingUrlHandler::RecordingUrlHandler(const QString& scheme_) : scheme(scheme_)
{
	// Qt calls the slot by this name, so renaming openUrl() would still compile but no URL would
	// arrive.
	QDesktopServices::setUrlHandler(scheme, this, "openUrl");
}

RecordingUrlHandler::~RecordingUrlHandler()
{
	QDesktopServices::unsetUrlHandler(scheme);
}

} // namespace GuiTest
