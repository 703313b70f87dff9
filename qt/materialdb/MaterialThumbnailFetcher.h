#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <map>
#include <string>
#include <vector>

class MaterialListNode;
class QNetworkAccessManager;
class QNetworkReply;
class QThreadPool;

// The thumbnails of one material database window's list, for all its entries: downloads
// through one network manager, at most MAX_RUNNING at a time, and local pictures read and
// scaled on a pool of MAX_RUNNING threads, so that a long list costs neither a thread per entry
// nor the GUI thread's time. Downloads of entries on the screen go first, then in the order
// asked; local pictures in the order asked.
// Results go to the entries on the GUI thread; an entry that goes away first is forgotten.
class MaterialThumbnailFetcher : public QObject
{
	Q_OBJECT
public:
	explicit MaterialThumbnailFetcher(QObject* parent);
	~MaterialThumbnailFetcher() override;

	static constexpr int MAX_RUNNING = 4;

	// Downloads url (on the database site) for node; MaterialListNode::thumbnailDownloaded gets it.
	void download(MaterialListNode* node, const QUrl& url, const QByteArray& user_agent);
	// Reads and scales the picture file for node; MaterialListNode::showThumbnail gets it.
	void load(MaterialListNode* node, const std::string& path, const char* format_hint);
	// Drops what is waiting or running for node.
	void forget(MaterialListNode* node);

	// Downloads waiting and running, and local pictures not yet shown (tests).
	size_t numPending() const { return waiting.size() + running.size() + loading.size(); }
	size_t numRunningDownloads() const { return running.size(); }

private:
	struct Request
	{
		MaterialListNode* node;
		QUrl url;
		QByteArray user_agent;
	};
	struct Transfer
	{
		MaterialListNode* node;
		QByteArray data;
		bool too_large;
	};
	void startMore();
	void finished(QNetworkReply* reply);

	QNetworkAccessManager* manager;
	QThreadPool* pool;
	std::vector<Request> waiting; // the last is served first
	std::map<QNetworkReply*, Transfer> running;
	std::map<MaterialListNode*, int> loading; // local pictures on the pool, by the number of their load
	int next_load;
};
