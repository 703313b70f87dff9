#pragma once

#include "ui_MaterialDownloadDialog.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

// Downloads one material file into a local path, showing progress, for a caller that runs it
// with exec(): 0 when the file was downloaded and saved, 1 when the download failed, was
// cancelled or the file could not be saved (the dialog shows the error). The file is written
// only once the whole body arrived, through a temporary file moved into place, so a failed or
// cancelled download leaves no file behind. A body larger than the limit is cut off.
class MaterialDownloadDialog : public QDialog, private Ui_MaterialDownloadDialog
{
	Q_OBJECT
public:
	// url and path are UTF-8. The URL must be https, or http to this computer; any other is
	// refused before anything is sent.
	MaterialDownloadDialog(QWidget* parent, const std::string& url, const std::string& path);
	~MaterialDownloadDialog() override;

	// The largest body accepted: MaterialDatabaseSite::MAX_TRANSFER_SIZE unless changed (tests).
	static void setMaxDownloadSize(uint64_t num_bytes);
	static uint64_t maxDownloadSize();

private slots:
	void replyFinished(QNetworkReply* reply);
	void slotReadyRead();
	void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
	void cancelPressed();

private:
	void abortAsTooLarge();

	QNetworkAccessManager* manager;
	QNetworkReply* reply;
	std::vector<unsigned char> data;
	std::string path;
	bool too_large;
};
