#pragma once

#include "ui_UploadMaterialDialog.h"

#include <QByteArray>
#include <QDialog>

#include <string>

class QNetworkAccessManager;
class QNetworkReply;

// Sends a packed material and its preview image to the material database site in one
// multipart POST and, once the site has them, opens in the web browser the page it answers with,
// where the user enters the material's details. Both files are read completely by the
// constructor (the caller may delete them right after it). Shown without waiting; closes
// itself when done or cancelled, stays open with a message after a failure.
class UploadMaterialDialog : public QDialog, public Ui_UploadMaterialDialog
{
	Q_OBJECT
public:
	// Paths are UTF-8; material_filename is the name the site keeps for the material file.
	UploadMaterialDialog(QWidget* parent, const std::string& material_path, const std::string& preview_path,
		const std::string& material_filename);
	~UploadMaterialDialog() override;

	// The body of the request for the two files' bytes; the file name loses the characters that
	// would end its quoted header value or line ('"', '\\', CR, LF).
	static QByteArray makeRequestBody(const QByteArray& preview_data, const QByteArray& material_data, const std::string& material_filename);

	// The longest answer read from the site (the address of the details page).
	static constexpr qint64 MAX_REPLY_SIZE = 8192;

private slots:
	void uploadProgress(qint64 bytesReceived, qint64 bytesTotal);
	void finished(QNetworkReply* reply);
	void cancelPressed();

private:
	QNetworkAccessManager* manager;
	QNetworkReply* reply;
	QByteArray body;
};
