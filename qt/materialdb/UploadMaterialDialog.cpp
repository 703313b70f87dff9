/*
 * Reads a packed material and its preview into memory, posts them as one multipart form and hands
 * the address the site answers with to the web browser. The constructor does everything up to the
 * post, and a Veltra::Exception on the way ends in a message with nothing sent. From then on the
 * event loop drives the work: progress signals move the bar, and the manager's finished signal
 * decides how the upload ends. The reply pointer stays null until the post, which tells the cancel
 * slot whether there is a transfer to abort.
 */
#include "qt/materialdb/UploadMaterialDialog.h"

#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/controls/QtUtils.h"
#include "core/Exception.h"

#include <QDesktopServices>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace
{

// Must be the same in the Content-Type header and in the body's delimiter lines, or the parts
// cannot be split.
const char* const BOUNDARY = "AaB03x";

// The whole file, which must not be larger than an upload may be.
QByteArray readUploadFile(const std::string& path)
{
	QFile file(QtUtils::toQString(path));
	if(!file.open(QIODevice::ReadOnly))
		throw Veltra::Exception("Failed to open temp file '" + path + "' for reading.");
	if((uint64_t)file.size() > MaterialDatabaseSite::MAX_TRANSFER_SIZE)
		throw Veltra::Exception("The file '" + path + "' is larger than the upload limit of " +
			MaterialDatabaseSite::maxTransferSizeText(MaterialDatabaseSite::MAX_TRANSFER_SIZE) + ".");
	// Asks for one byte beyond the limit, so a file that grew after the size check is refused
	// instead of being cut short.
	const QByteArray data = file.read((qint64)MaterialDatabaseSite::MAX_TRANSFER_SIZE + 1);
	if((uint64_t)data.size() > MaterialDatabaseSite::MAX_TRANSFER_SIZE)
		throw Veltra::Exception("The file '" + path + "' is larger than the upload limit of " +
			MaterialDatabaseSite::maxTransferSizeText(MaterialDatabaseSite::MAX_TRANSFER_SIZE) + ".");
	// A failed read also returns a short or empty array, so the error state is needed to tell it
	// from a small file.
	if(file.error() != QFileDevice::NoError)
		throw Veltra::Exception("Failed to read temp file '" + path + "': " + QtUtils::toStdString(file.errorString()));
	return data;
}

} // namespace

UploadMaterialDialog::UploadMaterialDialog(QWidget* parent, const std::string& material_path, const std::string& preview_path,
	const std::string& material_filename)
	: QDialog(parent), manager(nullptr), reply(nullptr)
{
	setupUi(this);
	uploadProgressBar->setRange(0, 100);
	uploadProgressBar->setValue(0);
	label->setText(tr("Uploading material..."));
	connect(cancelPushButton, &QPushButton::clicked, this, &UploadMaterialDialog::cancelPressed);
	manager = new QNetworkAccessManager(this);

	try
	{
		QNetworkRequest request(MaterialDatabaseSite::siteUrl("/materials/materials.xml"));
		request.setRawHeader("Host", MaterialDatabaseSite::hostText().toUtf8());
		request.setRawHeader("Content-Type", QByteArray("multipart/form-data, boundary=") + BOUNDARY);
		request.setRawHeader("Cache-Control", "no-cache");
		request.setRawHeader("Accept", "*/*");

		const QByteArray material_data = readUploadFile(material_path);
		const QByteArray preview_data = readUploadFile(preview_path);
		body = makeRequestBody(preview_data, material_data, material_filename);

		request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
		connect(manager, &QNetworkAccessManager::finished, this, &UploadMaterialDialog::finished);
		reply = manager->post(request, body);
		connect(reply, &QNetworkReply::uploadProgress, this, &UploadMaterialDialog::uploadProgress);
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), this);
	}
}

UploadMaterialDialog::~UploadMaterialDialog()
{
	// The manager is a child of this dialog and is deleted by the QObject base after this body, so
	// it is still valid here.
	MaterialDatabaseSite::abandonTransfers(manager, this);
}

QByteArray UploadMaterialDialog::makeRequestBody(const QByteArray& preview_data, const QByteArray& material_data,
	const std::string& material_filename)
{
	// The name stands inside a quoted header value: a quote, a backslash or a line break would
	// end it early and let the name write headers of its own.
	QByteArray filename;
	for(char c : material_filename)
		if(c != '"' && c != '\\' && c != '\r' && c != '\n')
			filename += c;

	const QByteArray boundary_line = QByteArray("--") + BOUNDARY + "\r\n";
	QByteArray b;
	b.reserve(preview_data.size() + material_data.size() + 512);
	b += boundary_line;
	b += "Content-Disposition: form-data; name=\"preview[uploaded_data]\"; filename=\"preview.jpg\"\r\n";
	b += "Content-Type: image/jpeg\r\n";
	b += "Content-Transfer-Encoding: binary\r\n";
	b += "\r\n";
	b += preview_data;
	// This line break belongs to the delimiter that follows, not to the image, so data that itself
	// ends in CR LF keeps its own.
	b += "\r\n";
	b += boundary_line;
	b += "Content-Disposition: form-data; name=\"material[uploaded_data]\"; filename=\"" + filename + "\"\r\n";
	b += "Content-Type: application/veltra-material-packed\r\n";
	b += "Content-Transfer-Encoding: binary\r\n";
	b += "\r\n";
	b += material_data;
	b += "\r\n";
	b += QByteArray("--") + BOUNDARY + "--";
	return b;
}

void UploadMaterialDialog::uploadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
	MaterialDatabaseSite::showProgress(label, uploadProgressBar, tr("Uploading material..."), tr("Uploaded"), bytesReceived, bytesTotal);
}

void UploadMaterialDialog::finished(QNetworkReply* finished_reply)
{
	if(finished_reply->error() == QNetworkReply::NoError)
	{
		label->setText(tr("Launching edit material details web-page..."));
		// The answer is the address of the page for the material's details. Only an https page of
		// the database's own host is opened: anything else in the answer is not the site's.
		const QByteArray answer = finished_reply->read(MAX_REPLY_SIZE + 1);
		// Trimming comes first because strict parsing would stumble over a line feed after the
		// address. An answer of 8193 bytes, one more than MAX_REPLY_SIZE, counts as too long
		// below.
		const QUrl url(QString::fromUtf8(answer).trimmed(), QUrl::StrictMode);
		// The port is not compared. The empty-host test matters because two empty hosts would
		// compare as equal.
		const bool usable = answer.size() <= MAX_REPLY_SIZE && url.isValid() && url.scheme().toLower() == "https" &&
			!url.host().isEmpty() && url.host().compare(MaterialDatabaseSite::address().host(), Qt::CaseInsensitive) == 0;
		if(!usable || !QDesktopServices::openUrl(url))
			QtUtils::showErrorMessage(tr("An invalid response was received from the material database."), this);
		// Closes even after the invalid-answer message; a network or server error takes the last
		// branch and leaves the dialog open.
		done(0);
	}
	else if(finished_reply->error() == QNetworkReply::OperationCanceledError)
	{
		// Cancelled by the user, who has closed the dialog already.
	}
	else
		QtUtils::showErrorMessage(tr("There was an error while uploading the material: ") + finished_reply->errorString(), nullptr);
}

void UploadMaterialDialog::cancelPressed()
{
	// Null when the constructor failed before the post. Aborting a running transfer makes it
	// finish with OperationCanceledError, which finished() passes over without a message.
	if(reply)
		reply->abort();
	done(0);
}
