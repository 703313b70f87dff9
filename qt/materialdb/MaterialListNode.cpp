/*
 * Presents one material of a result list and carries out what its buttons offer. The constructor
 * fills the form and looks for the thumbnail on disk first; an online entry without one starts a
 * download. With a fetcher, loading and downloading are handed over and come back through
 * showThumbnail and thumbnailDownloaded; otherwise the entry gathers the bytes in thumbnail_data,
 * and replyFinished passes them to thumbnailDownloaded, which stores the file and shows it. A
 * material download runs through a temporary folder into the cache and yields the cached path,
 * which is then sent out as a signal or given to a new program instance.
 */
#include "qt/materialdb/MaterialListNode.h"

#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/materialdb/MaterialDownloadDialog.h"
#include "qt/materialdb/MaterialThumbnailFetcher.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/QtUtils.h"
#include "render/drivers/GlobalLibrary.h"
#include "core/ConPrint.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>

#include <cstdlib>
#include <unistd.h>

namespace
{

std::function<void(const std::string&)>& instanceStarter()
{
	// Built at the first call and shared by the whole process. An empty function means that the
	// program itself is started.
	static std::function<void(const std::string&)> starter;
	return starter;
}

// Both pictures at their heights; a null pixmap leaves the labels without picture.
void showPixmap(Ui_MaterialListNode& ui, const QPixmap& pixmap)
{
	// The null test comes first because Qt prints a warning when a null pixmap is scaled. Scaling
	// keeps the proportions: 300 wide by 600 high becomes 75 by 150 here and 25 by 50 below.
	ui.imageLabel->setPixmap(pixmap.isNull() ? QPixmap() : pixmap.scaledToHeight(150, Qt::SmoothTransformation));
	ui.imageLabelSmall->setPixmap(pixmap.isNull() ? QPixmap() : pixmap.scaledToHeight(50, Qt::SmoothTransformation));
}

} // namespace

MaterialListNode::MaterialListNode(const std::string& base_dir_, const QString& name_, const QString& description_,
	const QString& material_location_, const QString& user_name_, const QString& image_location_, int id_, const QString& thumbnail_dir_,
	bool online_, MaterialThumbnailFetcher* fetcher_)
	: QWidget(nullptr), fetcher(fetcher_), manager(nullptr), thumbnail_reply(nullptr), thumbnail_too_large(false), online(online_), name(name_),
	  description(description_), material_location(material_location_), user_name(user_name_), image_location(image_location_), id(id_),
	  thumbnail_dir(thumbnail_dir_), base_dir(base_dir_)
{
	// Must come before any other use of ui. It also connects the on_<button>_clicked slots by
	// object name, so renaming a button or its slot cuts the connection without a compile error.
	ui.setupUi(this);

	if(online)
	{
		ui.addToSceneButton->hide();
		ui.editInCurrentButton->hide();
		ui.editInNewButton->hide();
	}
	else
	{
		ui.downloadMaterialButton->hide();
		ui.viewOnWebPushButton->hide();
	}
	ui.nameEdit->setReadOnly(true);
	ui.createdByEdit->setReadOnly(true);
	ui.descriptionEdit->setTextInteractionFlags(Qt::NoTextInteraction);
	ui.frameWidget->hide();

	// The white square stays for a missing picture and for a failed download, since neither
	// reaches showPixmap. A file that exists but can't be decoded clears the labels instead.
	QPixmap white(150, 150);
	white.fill(Qt::white);
	ui.imageLabel->setPixmap(white);
	ui.imageLabelSmall->setPixmap(white);

	ui.nameLabel->setText(name);
	ui.nameEdit->setText(name);
	ui.createdByEdit->setText(user_name);
	ui.descriptionEdit->setPlainText(description);

	// Stays empty for a local entry without an image location or when the materials directory
	// can't be determined; the placeholder is then kept.
	std::string thumbnail_path;
	if(online)
		thumbnail_path = getThumbnailPath();
	else if(!image_location.isEmpty())
	{
		// Caught here so that a failing directory lookup costs the entry its picture but not its
		// construction.
		try
		{
			thumbnail_path = FileUtils::join(UIMaterialWindowManager::getMaterialsDirectory(base_dir), QtUtils::toStdString(image_location));
		}
		catch(Veltra::Exception& e)
		{
			conPrint(e.what());
		}
	}

	// An online picture is kept under its id, so a file from an earlier search spares the request.
	// A local entry whose picture is gone does nothing.
	if(!thumbnail_path.empty() && FileUtils::fileExists(thumbnail_path) && !FileUtils::isDirectory(thumbnail_path))
		loadThumbnail(thumbnail_path, /*with_format_hint=*/true);
	else if(online)
		startThumbnailDownload();
}

MaterialListNode::~MaterialListNode()
{
	// fetcher is a QPointer and turns null if the fetcher is destroyed first, so the two may go in
	// either order. Otherwise it is told to drop this entry, which a late result could no longer
	// reach.
	if(fetcher)
		fetcher->forget(this);
	MaterialDatabaseSite::abandonTransfers(manager, this);
}

void MaterialListNode::setColours(const QString& background, const QString& hover)
{
	// The id selectors keep the border and background from spreading to the child widgets.
	ui.frameWidget->setStyleSheet("QWidget#frameWidget { border-bottom: 1px solid grey; background-color: " + background + "; }");
	ui.minimalWidget->setStyleSheet("QWidget#minimalWidget { border-bottom: 1px solid grey; background-color: " + background +
		"; } QWidget#minimalWidget:hover { background-color: " + hover + "; }");
}

std::string MaterialListNode::getThumbnailPath() const
{
	// Just these two spellings count as JPEG: for id 5, "t.JPG" gives mat_thumb_5.jpg, while
	// "t.Jpg" and "t.gif" give mat_thumb_5.png. The name is built whether or not such a file
	// exists.
	const bool jpg = image_location.endsWith("jpg") || image_location.endsWith("JPG");
	return FileUtils::join(QtUtils::toStdString(thumbnail_dir), "mat_thumb_" + std::to_string(id) + (jpg ? ".jpg" : ".png"));
}

void MaterialListNode::loadThumbnail(const std::string& path, bool with_format_hint)
{
	// A null hint lets Qt recognise the format from the file's content. That is the case for a
	// fresh download, whose ending comes from the address and may not match its bytes.
	const char* hint = nullptr;
	if(with_format_hint)
	{
		if(FileUtils::hasExtension(path, "jpg"))
			hint = "JPG";
		else if(FileUtils::hasExtension(path, "png"))
			hint = "PNG";
	}
	if(fetcher)
	{
		// The result arrives later through showThumbnail, so nothing may be assumed shown when
		// this returns.
		fetcher->load(this, path, hint);
		return;
	}
	QPixmap pixmap;
	pixmap.load(QtUtils::toQString(path), hint);
	if(pixmap.isNull() && with_format_hint)
		conPrint("Error loading pixmap from '" + path + "' (format=" + (hint ? hint : "") + ")");
	showPixmap(ui, pixmap);
}

void MaterialListNode::startThumbnailDownload()
{
	// Only pictures of the database site itself are fetched, over a transport it may use.
	const QUrl url(image_location, QUrl::StrictMode);
	// An empty thumbnail folder also ends here, as there would be no place to store the picture.
	// checkTransport returns a non-empty text for an address that may not be used.
	if(thumbnail_dir.isEmpty() || !MaterialDatabaseSite::isOnSite(url) || !MaterialDatabaseSite::checkTransport(url).empty())
	{
		conPrint("MaterialListNode: the thumbnail address '" + QtUtils::toStdString(image_location) +
			"' is not on the material database site; not fetched.");
		return;
	}

	const QByteArray user_agent = ("Veltra GUI, Veltra " + QtUtils::toQString(getVersionDescription())).toLatin1();
	if(fetcher)
	{
		fetcher->download(this, url, user_agent);
		return;
	}
	// Owned by this widget. It stays null in local entries and in those served by a fetcher.
	manager = new QNetworkAccessManager(this);
	connect(manager, &QNetworkAccessManager::finished, this, &MaterialListNode::replyFinished);
	QNetworkRequest request(url);
	request.setRawHeader("User-Agent", user_agent);
	thumbnail_reply = manager->get(request);
	connect(thumbnail_reply, &QNetworkReply::readyRead, this, &MaterialListNode::slotReadyRead);
	// Stops an oversized picture as soon as its length is announced. Qt reports -1 for an unknown
	// total, which passes this test; slotReadyRead then enforces the limit on the bytes that
	// arrive.
	connect(thumbnail_reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64 total) {
		if(thumbnail_reply && !thumbnail_too_large && total > MAX_THUMBNAIL_SIZE)
		{
			// Set before abort(), which makes the reply finish: replyFinished reads this flag to
			// tell the size limit from a network error.
			thumbnail_too_large = true;
			thumbnail_reply->abort();
		}
	});
}

void MaterialListNode::slotReadyRead()
{
	if(!thumbnail_reply || thumbnail_too_large)
		return;
	// Tested before the bytes are taken over, so the buffer can't exceed the limit of 4194304
	// bytes. With 4000000 held and 200000 waiting, the sum of 4200000 is refused; exactly 4194304
	// is still accepted.
	if(thumbnail_data.size() + thumbnail_reply->bytesAvailable() > MAX_THUMBNAIL_SIZE)
	{
		thumbnail_too_large = true;
		thumbnail_data.clear();
		thumbnail_reply->abort();
		return;
	}
	thumbnail_data += thumbnail_reply->readAll();
}

void MaterialListNode::replyFinished(QNetworkReply* reply)
{
	// The buffer is handed on before it is cleared. An HTTP status such as 404 counts as an error
	// in Qt, so an error page isn't stored as a picture.
	thumbnailDownloaded(thumbnail_too_large, reply->error() == QNetworkReply::NoError, QtUtils::toStdString(reply->errorString()), thumbnail_data);
	thumbnail_data.clear();
	thumbnail_reply = nullptr;
	// Deferred because the reply is still emitting the signal that led here; deleting it directly
	// would pull it away under Qt.
	reply->deleteLater();
}

void MaterialListNode::thumbnailDownloaded(bool too_large, bool ok, const std::string& error, const QByteArray& data)
{
	// Asked before ok, because a reply aborted for its size reports an error as well.
	if(too_large)
		conPrint("MaterialListNode: replyFinished(): Error encountered while downloading: the picture is larger than " +
			MaterialDatabaseSite::maxTransferSizeText(MAX_THUMBNAIL_SIZE) + ".");
	else if(!ok)
		conPrint("MaterialListNode: replyFinished(): Error encountered while downloading: " + error);
	else
	{
		// Written beside its place and renamed into it: another search never sees half a file.
		const std::string path = getThumbnailPath();
		try
		{
			// If writing fails, the exception skips loadThumbnail and the placeholder remains.
			FileUtils::writeEntireFileAtomically(path, data.constData(), (size_t)data.size());
			loadThumbnail(path, /*with_format_hint=*/false);
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			conPrint(e.what());
		}
	}
}

void MaterialListNode::showThumbnail(const QImage& image, const std::string& path, bool with_format_hint)
{
	if(image.isNull() && with_format_hint)
		conPrint("Error loading pixmap from '" + path + "' (format=" + (FileUtils::hasExtension(path, "jpg") ? "JPG" : "PNG") + ")");
	// The conversion to QPixmap has to happen on the GUI thread; a QImage can be prepared on
	// another one.
	showPixmap(ui, image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

void MaterialListNode::mousePressEvent(QMouseEvent*)
{
	// isHidden() asks whether the details were hidden explicitly, regardless of whether the window
	// is shown. After the first press the test fails, so controlMaximized is emitted once and
	// later presses change nothing.
	if(ui.frameWidget->isHidden())
	{
		ui.minimalWidget->hide();
		ui.frameWidget->show();
		emit controlMaximized();
	}
}

std::string MaterialListNode::localMaterialPath() const
{
	// "oak/oak.vlm" becomes <materials directory>/oak/oak.vlm. Whether the file exists isn't
	// checked here. The callers catch Veltra::Exception.
	return FileUtils::join(UIMaterialWindowManager::getMaterialsDirectory(base_dir), FileUtils::toOSPath(QtUtils::toStdString(material_location)));
}

void MaterialListNode::on_addToSceneButton_clicked()
{
	try
	{
		// The path is worked out before the signal goes out, so a failure there shows a message
		// and emits nothing.
		emit addMaterialToScene(localMaterialPath());
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), this);
	}
}

void MaterialListNode::on_editInCurrentButton_clicked()
{
	try
	{
		emit openMaterial(localMaterialPath());
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), this);
	}
}

void MaterialListNode::on_editInNewButton_clicked()
{
	try
	{
		startNewInstance(localMaterialPath());
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), this);
	}
}

void MaterialListNode::on_viewOnWebPushButton_clicked()
{
	// The page of the site the settings name, addressed by the integer id only.
	try
	{
		QDesktopServices::openUrl(MaterialDatabaseSite::siteUrl("/materials/materials/" + QString::number(id)));
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), this);
	}
}

void MaterialListNode::startNewInstance(const std::string& path)
{
	if(instanceStarter())
		instanceStarter()(path);
	else
		QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList() << QtUtils::toQString(path));
}

void MaterialListNode::setInstanceStarter(std::function<void(const std::string&)> starter)
{
	instanceStarter() = std::move(starter);
}

std::string MaterialListNode::downloadMaterial()
{
	// The file kind comes from the address's last path segment; only material files are taken.
	const QUrl url(material_location, QUrl::StrictMode);
	// path() leaves out the query, so ".../oak.pvlm?x=1" gives "oak.pvlm". An address ending in a
	// slash gives an empty segment and is refused below.
	const std::string last_segment = QtUtils::toStdString(url.path().section('/', -1));
	const std::string ext = FileUtils::getExtension(last_segment);
	if(!FileUtils::hasExtension(last_segment, "vlm") && !FileUtils::hasExtension(last_segment, "pvlm"))
	{
		QtUtils::showErrorMessage("The material's address '" + QtUtils::toStdString(material_location) +
			"' does not name a material file (.vlm or .pvlm).", this);
		return std::string();
	}
	if(!MaterialDatabaseSite::isOnSite(url))
	{
		conPrint("MaterialListNode: the material address '" + QtUtils::toStdString(material_location) +
			"' is not on the material database site; not fetched.");
		QtUtils::showErrorMessage("The material's address '" + QtUtils::toStdString(material_location) +
			"' is not on the material database site.", this);
		return std::string();
	}

	// A new folder of our own in the private temporary folder, so that the file keeps the
	// material's name (the cache names its copy after it) while no other process can use the path.
	std::string download_dir, target;
	try
	{
		// mkdtemp replaces the six X in place, so download_dir holds the real folder name
		// afterwards.
		download_dir = PlatformUtils::getPrivateTempDir("veltra_temp_dir") + "/download_XXXXXX";
		if(!::mkdtemp(download_dir.data()))
			throw Veltra::Exception("Failed to create a temporary folder '" + download_dir + "': " + PlatformUtils::getLastErrorString());
		// The material's name is free text and may hold characters such as quotes or slashes,
		// hence the conversion before it becomes part of a path.
		target = FileUtils::join(download_dir, FileUtils::toSafeFilename(QtUtils::toStdString(name)) + "." + ext);
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), this);
		return std::string();
	}

	std::string result;
	MaterialDownloadDialog dialog(this, QtUtils::toStdString(material_location), target);
	// Zero is the success value here, unlike the usual QDialog::Accepted, which is 1. Any other
	// result skips the cache and goes straight to the clean-up.
	if(dialog.exec() == 0)
	{
		try
		{
			result = UIMaterialWindowManager::addMaterialToCache(base_dir, target, getThumbnailPath(), QtUtils::toStdString(name),
				QtUtils::toStdString(description), QtUtils::toStdString(user_name));
		}
		catch(Veltra::Exception& e)
		{
			QtUtils::showErrorMessage("Failed adding the material to the local database: " + std::string(e.what()), this);
		}
	}
	// Runs after success, failure and cancelling alike, but not before the cache has read the
	// file. The file goes first because the folder must be empty to be removed. A failure here is
	// just logged, and result is still returned.
	try
	{
		if(FileUtils::fileExists(target))
			FileUtils::deleteFile(target);
		FileUtils::deleteEmptyDirectory(download_dir);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		conPrint("Warning: Failed deleting temporary material file: " + std::string(e.what()));
	}
	return result;
}

void MaterialListNode::on_downloadMaterialButton_clicked()
{
	const std::string path = downloadMaterial();
	if(path.empty())
		return;

	QMessageBox box(this);
	box.setWindowModality(Qt::WindowModal);
	box.setWindowTitle("Veltra Renderer");
	box.setText(tr("Do you want to open the downloaded material?") + QString(102, ' '));
	box.setInformativeText("Opening the material in the current window will close the current scene.");
	box.setIconPixmap(QPixmap(":/veltra/resources/veltra_renderer_logo.png").scaledToWidth(64, Qt::SmoothTransformation));
	QPushButton* add = box.addButton("Yes, add to current scene", QMessageBox::YesRole);
	QPushButton* edit_current = box.addButton("Yes, edit in current Veltra", QMessageBox::YesRole);
	QPushButton* edit_new = box.addButton("Yes, edit in new Veltra", QMessageBox::YesRole);
	box.exec();

	// All three buttons have the same role, so the answer is told by the button's pointer. Without
	// a match nothing is opened, and the material stays in the cache.
	if(box.clickedButton() == add)
		emit addMaterialToScene(path);
	else if(box.clickedButton() == edit_current)
		emit openMaterial(path);
	else if(box.clickedButton() == edit_new)
		startNewInstance(path);
}
