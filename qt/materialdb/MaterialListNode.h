#pragma once

#include "ui_MaterialListNode.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class MaterialThumbnailFetcher;
class QImage;
class QNetworkAccessManager;
class QNetworkReply;

// One entry of the material database window's result list: a material of the local cache
// (local entry) or a result of the online database (online entry). Collapsed (small thumbnail
// and name) until clicked; expanded it shows the details and the buttons of its kind. An online
// entry fetches its thumbnail from the database site, through the window's fetcher when given
// one (shared by all entries of the list, which also reads the local pictures off the GUI
// thread), else on its own.
class MaterialListNode : public QWidget
{
	Q_OBJECT
public:
	// Texts as the window read them; online entries name URLs on the database site as material
	// and image locations, local ones paths relative to the materials directory.
	MaterialListNode(const std::string& base_dir, const QString& name, const QString& description, const QString& material_location,
		const QString& user_name, const QString& image_location, int id, const QString& thumbnail_dir, bool online,
		MaterialThumbnailFetcher* fetcher = nullptr);
	~MaterialListNode() override;

	// What the fetcher brings: a downloaded picture (stored in the thumbnail folder, then shown),
	// and a local picture read and scaled to 150 pixels high.
	void thumbnailDownloaded(bool too_large, bool ok, const std::string& error, const QByteArray& data);
	void showThumbnail(const QImage& image, const std::string& path, bool with_format_hint);

	void setColours(const QString& background, const QString& hover);

	// The file of an online entry's thumbnail: "mat_thumb_<id>.jpg" (or ".png") in the thumbnail folder.
	std::string getThumbnailPath() const;

	// Downloads the online material into the local cache; the cached material file's path, or
	// empty when nothing was added (the user was told why).
	std::string downloadMaterial();

	// Starts the program again, detached, on the material file (no shell).
	static void startNewInstance(const std::string& path);
	// Replaces what startNewInstance does (tests); null restores starting the program.
	static void setInstanceStarter(std::function<void(const std::string&)> starter);

	// The largest thumbnail taken (4 MiB).
	static constexpr qint64 MAX_THUMBNAIL_SIZE = 4 << 20;

	Ui_MaterialListNode ui;

signals:
	void controlMaximized();
	void openMaterial(std::string path);
	void addMaterialToScene(std::string path);

private slots:
	void replyFinished(QNetworkReply* reply);
	void slotReadyRead();
	void on_downloadMaterialButton_clicked();
	void on_viewOnWebPushButton_clicked();
	void on_addToSceneButton_clicked();
	void on_editInCurrentButton_clicked();
	void on_editInNewButton_clicked();

protected:
	void mousePressEvent(QMouseEvent* event) override;

private:
	void loadThumbnail(const std::string& path, bool with_format_hint);
	void startThumbnailDownload();
	std::string localMaterialPath() const;

	QPointer<MaterialThumbnailFetcher> fetcher;
	QNetworkAccessManager* manager;
	QNetworkReply* thumbnail_reply;
	QByteArray thumbnail_data;
	bool thumbnail_too_large;
	bool online;
	QString name;
	QString description;
	QString material_location;
	QString user_name;
	QString image_location;
	int id;
	QString thumbnail_dir;
	std::string base_dir;
};
