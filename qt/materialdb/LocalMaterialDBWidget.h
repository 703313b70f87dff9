#pragma once

#include "ui_MaterialDBDialog.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <string>
#include <vector>

class MaterialThumbnailFetcher;
class QKeyEvent;
class QLayout;
class QNetworkAccessManager;
class QNetworkReply;
class QSqlQuery;

// The material database window: searches the local material cache or the online material
// database and lists each result as a MaterialListNode. The main window keeps one of each mode
// and handles the two signals, which relay the entries' requests.
//
// A long result list is shown a page at a time: the entries of the first PAGE_SIZE results at
// once, the next page when the list is scrolled to its end. All thumbnails of the window go
// through one fetcher, so the list costs a bounded number of threads and transfers.
class MaterialDBDialog : public QMainWindow, public Ui_MaterialDBDialog
{
	Q_OBJECT
public:
	MaterialDBDialog();
	~MaterialDBDialog() override;

	// Once, before the first search: the mode and the application-data directory.
	void setMode(bool online, const std::string& base_dir);

	// Replaces the list with the results for the text: at once for the local cache, once the
	// reply arrived for the online database (a newer search abandons an older one).
	void searchMaterials(const QString& text);

	// Take the results (and show the first page); return how many there are.
	int addNodesFromQuery(QSqlQuery& query);
	// Throws Veltra::Exception, Veltra::SceneParseUtilsExcep, FileUtils::FileUtilsExcep.
	int addNodesFromXML(const std::string& xml);
	// Shows the entries of the next page of results, if any are left.
	void addNextPage();
	size_t numResultsNotShown() const { return results.size() - next_result; }

	static constexpr size_t PAGE_SIZE = 100;

	MaterialThumbnailFetcher* thumbnail_fetcher;
	void addListNode(QLayout* layout, bool online, int id, const QString& name, const QString& description, const QString& material_location,
		const QString& user_name, const QString& image_location, const QString& thumbnail_dir);

	// The longest search reply taken (32 MiB: some 90,000 entries of usual length); a longer
	// one ends as a network error.
	static constexpr qint64 MAX_REPLY_SIZE = 32 << 20;

signals:
	void openMaterial(std::string path);
	void addMaterialToScene(std::string path);

private slots:
	void on_searchBox_textChanged();
	void on_searchButton_clicked();
	void on_searchBox_returnPressed();
	void replyFinished(QNetworkReply* reply);
	void slotReadyRead();
	void controlMaximized();

protected:
	void keyPressEvent(QKeyEvent* event) override;

private:
	struct Result
	{
		bool online;
		int id;
		QString name, description, material_location, user_name, image_location, thumbnail_dir;
	};
	std::vector<Result> results;
	size_t next_result;

	// The local cache could not be read: said in a box that offers to rebuild it.
	void reportDamagedCache(const std::string& error);
	void clearList();
	void searchLocal(const QString& text);
	void searchOnline(const QString& text);
	void addSpacer();

	bool online;
	QNetworkAccessManager* manager;
	QNetworkReply* reply;
	QByteArray reply_data;
	bool reply_too_large;
	std::string base_dir;
};
