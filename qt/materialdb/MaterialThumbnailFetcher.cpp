/*
 * Serves thumbnails over two paths that meet on the GUI thread. A download waits until startMore
 * has a free slot, gathers its bytes in running, and is handed to its entry by finished, which
 * then refills the slot. A local picture is decoded on the pool and posted back with the number of
 * its load. Both paths hold the entry as a raw pointer, so forget has to be called before an entry
 * is deleted.
 */
#include "qt/materialdb/MaterialThumbnailFetcher.h"

#include "qt/materialdb/MaterialListNode.h"
#include "qt/controls/QtUtils.h"

#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

MaterialThumbnailFetcher::MaterialThumbnailFetcher(QObject* parent)
	: QObject(parent), manager(new QNetworkAccessManager(this)), pool(new QThreadPool(this)), next_load(0)
{
	pool->setMaxThreadCount(MAX_RUNNING);
	connect(manager, &QNetworkAccessManager::finished, this, &MaterialThumbnailFetcher::finished);
}

MaterialThumbnailFetcher::~MaterialThumbnailFetcher()
{
	// Reads under way finish (a few small pictures); their results are never delivered.
	pool->clear();
	// The jobs capture this, so the pool has to be idle before the members go.
	pool->waitForDone();
	for(auto& r : running)
	{
		r.first->disconnect(this);
		r.first->abort();
		r.first->deleteLater();
	}
}

void MaterialThumbnailFetcher::download(MaterialListNode* node, const QUrl& url, const QByteArray& user_agent)
{
	waiting.push_back(Request{ node, url, user_agent });
	// Started once the entries of the page are all made and laid out, so that the visible ones
	// can go first.
	QTimer::singleShot(0, this, &MaterialThumbnailFetcher::startMore);
}

void MaterialThumbnailFetcher::load(MaterialListNode* node, const std::string& path, const char* format_hint)
{
	const int number = next_load++;
	// A second load for the same node overwrites the number: with loads 4 and 5 asked, the result
	// of 4 finds 5 here and is dropped.
	loading[node] = number;
	const QString file = QtUtils::toQString(path);
	const QByteArray hint = format_hint ? QByteArray(format_hint) : QByteArray();
	pool->start(QRunnable::create([this, node, number, file, hint, path]() {
		QImageReader reader(file, hint);
		QImage image = reader.read();
		// An unreadable file stays a null image and is still passed on. Others keep their
		// proportions: 600x300 becomes 300x150.
		if(!image.isNull() && image.height() != 150)
			image = image.scaledToHeight(150, Qt::SmoothTransformation);
		QMetaObject::invokeMethod(this, [this, node, number, image, path, hint]() {
			const auto it = loading.find(node);
			if(it == loading.end() || it->second != number)
				return; // the entry went away (its pointer may even be another's now)
			loading.erase(it);
			node->showThumbnail(image, path, !hint.isEmpty());
		}, Qt::QueuedConnection);
	}));
}

void MaterialThumbnailFetcher::forget(MaterialListNode* node)
{
	loading.erase(node);
	// Purged before the aborts below: an abort makes the manager report finished, whose handler
	// calls startMore, and that could start a request of node still waiting.
	waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](const Request& r) { return r.node == node; }), waiting.end());
	for(auto it = running.begin(); it != running.end();)
	{
		if(it->second.node == node)
		{
			QNetworkReply* reply = it->first;
			// Out of the map before the abort, so that finished no longer finds the reply and does
			// not call the node.
			it = running.erase(it);
			reply->disconnect(this);
			reply->abort();
			reply->deleteLater();
		}
		else
			++it;
	}
	startMore();
}

void MaterialThumbnailFetcher::startMore()
{
	while(!waiting.empty() && running.size() < (size_t)MAX_RUNNING)
	{
		// The first one on the screen, else the first one asked.
		size_t chosen = 0;
		for(size_t i = 0; i < waiting.size(); ++i)
			if(waiting[i].node->isVisible() && !waiting[i].node->visibleRegion().isEmpty())
			{
				chosen = i;
				break;
			}
		const Request r = waiting[chosen];
		waiting.erase(waiting.begin() + (std::ptrdiff_t)chosen);
		QNetworkRequest request(r.url);
		request.setRawHeader("User-Agent", r.user_agent);
		QNetworkReply* reply = manager->get(request);
		running[reply] = Transfer{ r.node, QByteArray(), false };
		connect(reply, &QNetworkReply::readyRead, this, [this, reply]() {
			const auto it = running.find(reply);
			if(it == running.end() || it->second.too_large)
				return;
			if(it->second.data.size() + reply->bytesAvailable() > MaterialListNode::MAX_THUMBNAIL_SIZE)
			{
				// Set before the abort, because finished reads it; the iterator is not used
				// afterwards, as finished erases the entry.
				it->second.too_large = true;
				it->second.data.clear();
				reply->abort();
				return;
			}
			it->second.data += reply->readAll();
		});
		connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64, qint64 total) {
			const auto it = running.find(reply);
			// An announced length stops the transfer early; an unknown total is -1 and leaves the
			// limit to readyRead.
			if(it != running.end() && !it->second.too_large && total > MaterialListNode::MAX_THUMBNAIL_SIZE)
			{
				it->second.too_large = true;
				reply->abort();
			}
		});
	}
}

void MaterialThumbnailFetcher::finished(QNetworkReply* reply)
{
	const auto it = running.find(reply);
	if(it != running.end())
	{
		Transfer t = it->second;
		running.erase(it);
		const bool ok = reply->error() == QNetworkReply::NoError;
		if(!t.too_large && ok)
		{
			// Bytes that came after the last readyRead are still in the reply, so the limit is
			// checked again with them.
			t.data += reply->readAll();
			if(t.data.size() > MaterialListNode::MAX_THUMBNAIL_SIZE)
			{
				t.too_large = true;
				t.data.clear();
			}
		}
		t.node->thumbnailDownloaded(t.too_large, ok, QtUtils::toStdString(reply->errorString()), t.data);
	}
	reply->deleteLater();
	startMore();
}
