/*
 * Collects the body of one GET in memory and writes it to the path in a single step at the end.
 * The constructor checks the URL and starts the request; slotReadyRead then appends to data while
 * downloadProgress updates the bar, and both stop the transfer once the size limit is passed. A
 * started request that ends, fails or is aborted arrives in replyFinished, which picks the message
 * and the dialog's result.
 */
#include "qt/materialdb/MaterialDownloadDialog.h"

#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/controls/QtUtils.h"
#include "render/drivers/GlobalLibrary.h"
#include "core/FileUtils.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace
{

// Shared by all dialogs and read at each check, so a change also affects a download already
// running.
uint64_t max_download_size = MaterialDatabaseSite::MAX_TRANSFER_SIZE;

} // namespace

void MaterialDownloadDialog::setMaxDownloadSize(uint64_t num_bytes)
{
	max_download_size = num_bytes;
}

uint64_t MaterialDownloadDialog::maxDownloadSize()
{
	return max_download_size;
}

MaterialDownloadDialog::MaterialDownloadDialog(QWidget* parent, const std::string& url_text, const std::string& path_)
	: QDialog(parent), manager(nullptr), reply(nullptr), path(path_), too_large(false)
{
	setupUi(this);
	progressBar->setRange(0, 100);
	progressBar->setValue(0);
	connect(cancelPushButton, &QPushButton::clicked, this, &MaterialDownloadDialog::cancelPressed);
	manager = new QNetworkAccessManager(this);
	connect(manager, &QNetworkAccessManager::finished, this, &MaterialDownloadDialog::replyFinished);

	// When the URL is refused, reply stays null for the dialog's whole life, which is why the
	// slots test it.
	const QUrl url(QtUtils::toQString(url_text));
	const std::string refusal = MaterialDatabaseSite::checkTransport(url);
	if(!refusal.empty())
	{
		// Reported once the caller's exec() runs, which then returns 1.
		QTimer::singleShot(0, this, [this, refusal]() {
			QtUtils::showErrorMessage(tr("There was an error while downloading the material: ") + QtUtils::toQString(refusal), this);
			done(1);
		});
		return;
	}

	QNetworkRequest request(url);
	request.setRawHeader("User-Agent", ("Veltra Material Editor, Veltra " + QtUtils::toQString(getVersionDescription())).toLatin1());
	reply = manager->get(request);
	connect(reply, &QNetworkReply::readyRead, this, &MaterialDownloadDialog::slotReadyRead);
	connect(reply, &QNetworkReply::downloadProgress, this, &MaterialDownloadDialog::downloadProgress);
}

MaterialDownloadDialog::~MaterialDownloadDialog()
{
	MaterialDatabaseSite::abandonTransfers(manager, this);
}

void MaterialDownloadDialog::abortAsTooLarge()
{
	too_large = true;
	data.clear();
	data.shrink_to_fit();
	// abort() emits finished before it returns, so replyFinished and its message box run inside
	// this call. too_large must therefore be set already, and callers return straight afterwards.
	reply->abort();
}

void MaterialDownloadDialog::slotReadyRead()
{
	if(!reply || too_large)
		return;
	const qint64 available = reply->bytesAvailable();
	// Tested before data grows, so the buffer never exceeds the limit; a body of exactly the limit
	// is accepted.
	if(data.size() + (uint64_t)available > max_download_size)
	{
		abortAsTooLarge();
		return;
	}
	const size_t old_size = data.size();
	data.resize(old_size + (size_t)available);
	const qint64 got = reply->read((char*)data.data() + old_size, available);
	// read() may deliver less than asked, or -1 on an error; the unused tail is cut so that no
	// zero bytes reach the file.
	data.resize(old_size + (size_t)std::max<qint64>(got, 0));
}

void MaterialDownloadDialog::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
	// A length announced beyond the limit is refused before the body comes.
	if(reply && !too_large && bytesTotal > 0 && (uint64_t)bytesTotal > max_download_size)
	{
		abortAsTooLarge();
		return;
	}
	MaterialDatabaseSite::showProgress(label, progressBar, tr("Downloading material..."), tr("Downloaded"), bytesReceived, bytesTotal);
}

void MaterialDownloadDialog::replyFinished(QNetworkReply* finished_reply)
{
	// Comes first because the abort leaves the reply with OperationCanceledError, which further
	// down ends without a message.
	if(too_large)
	{
		QtUtils::showErrorMessage(tr("The material download was stopped: it is larger than the limit of ") +
			QtUtils::toQString(MaterialDatabaseSite::maxTransferSizeText(max_download_size)) + ".", this);
		done(1);
	}
	else if(finished_reply->error() == QNetworkReply::NoError)
	{
		try
		{
			FileUtils::writeEntireFileAtomically(path, data.data(), data.size());
			done(0);
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			QtUtils::showErrorMessage("Error saving material to '" + path + "': " + e.what(), this);
			done(1);
		}
	}
	else if(finished_reply->error() == QNetworkReply::OperationCanceledError)
		done(1);
	else
	{
		// Query, user name and fragment are left out of the address shown.
		QtUtils::showErrorMessage(tr("There was an error while downloading the material from '") +
			finished_reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment) + "': " + finished_reply->errorString(), this);
		done(1);
	}
}

void MaterialDownloadDialog::cancelPressed()
{
	// On a running transfer this already reaches replyFinished, which ends the dialog with 1; the
	// done(1) below serves a dialog that has no reply.
	if(reply)
		reply->abort();
	done(1);
}
