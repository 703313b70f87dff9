/*
 * Searches the local material cache or the online material database and fills a scrolling list
 * with the matches. Both kinds of search first empty the list, then turn their rows or XML
 * elements into results, from which entry widgets are made a page at a time as the scroll bar
 * nears its end. A local search finishes within the call; an online one gathers the reply in a
 * buffer as it arrives and parses it when the transfer ends. The emptying step also creates the
 * list's layout, so it has to run before results are added.
 */
#include "qt/materialdb/LocalMaterialDBWidget.h"

#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/materialdb/MaterialListNode.h"
#include "qt/materialdb/MaterialThumbnailFetcher.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/QtUtils.h"
#include "qt/controls/ThemeLoader.h"
#include "scene_io/XMLParseUtils.h"
#include "render/drivers/GlobalLibrary.h"
#include "core/ConPrint.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSpacerItem>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QVariant>

#include <pugixml.hpp>

#include <algorithm>

MaterialDBDialog::MaterialDBDialog()
	: QMainWindow(nullptr), thumbnail_fetcher(nullptr), next_result(0), online(false), manager(nullptr), reply(nullptr), reply_too_large(false)
{
	setupUi(this);
	thumbnail_fetcher = new MaterialThumbnailFetcher(this);
	// The next page when the list is scrolled to its end, or when the shown ones do not fill it.
	QScrollBar* bar = materialScrollArea->verticalScrollBar();
	// Within a quarter of a page of the end counts as the end: with a maximum of 1000 and a page
	// step of 300, a value of 925 is enough.
	connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
		if(value >= bar->maximum() - bar->pageStep() / 4)
			addNextPage();
	});
	// A maximum of 0 means the bar cannot move, so valueChanged could never ask for more.
	connect(bar, &QScrollBar::rangeChanged, this, [this](int, int max) {
		if(max == 0)
			addNextPage();
	});
}

MaterialDBDialog::~MaterialDBDialog()
{
	// The entries go before the fetcher that serves them.
	results.clear();
	if(QLayout* layout = materialScrollAreaContents->layout())
		while(QLayoutItem* item = layout->takeAt(0))
		{
			// Deleting a layout item does not delete its widget, so both are deleted. For the
			// spacer, widget() is null and the delete does nothing.
			delete item->widget();
			delete item;
		}
	// The manager is a child of this window, so without this it would live on until the base class
	// destructor, when the reply buffer and the other members are already gone.
	MaterialDatabaseSite::abandonTransfers(manager, this);
}

void MaterialDBDialog::setMode(bool online_, const std::string& base_dir_)
{
	online = online_;
	base_dir = base_dir_;
	setWindowTitle(online ? tr("Online Material Database") : tr("Local Material Database"));
}

// Leaves an empty list with a layout, creating the layout on first use. addSpacer() uses that
// layout without a check, so this has to come before results are added.
void MaterialDBDialog::clearList()
{
	// Reset together with next_result, which must not exceed the number of results:
	// numResultsNotShown() subtracts the two as unsigned values.
	results.clear();
	next_result = 0;
	if(QLayout* layout = materialScrollAreaContents->layout())
	{
		while(QLayoutItem* item = layout->takeAt(0))
		{
			// The widget leaves the layout now but is deleted from the event loop later. Until
			// then it is still a child of the contents, so the current entries are found through
			// the layout, not through the children.
			if(QWidget* w = item->widget())
				w->deleteLater();
			delete item;
		}
		layout->invalidate();
	}
	else
	{
		QVBoxLayout* list = new QVBoxLayout(materialScrollAreaContents);
		list->setContentsMargins(0, 0, 0, 0);
		list->setSpacing(0);
	}
}

void MaterialDBDialog::searchMaterials(const QString& text)
{
	// Emptied before the search starts, so a search that fails, or one still waiting for its
	// reply, shows no entries of the one before.
	clearList();
	if(online)
		searchOnline(text);
	else
		searchLocal(text);
}

void MaterialDBDialog::searchLocal(const QString& text)
{
	// A cache that cannot be opened or read lists nothing, and says so.
	try
	{
		QSqlDatabase db = UIMaterialWindowManager::getCacheDatabase(base_dir);
		QSqlQuery query(db);
		bool ok;
		if(text.isEmpty())
			ok = query.exec("SELECT * FROM materials");
		else
		{
			// The text is a bound value: its LIKE wildcards work, its quotes are only characters.
			ok = query.prepare("SELECT * FROM materials WHERE name LIKE ? OR description LIKE ? OR material_path LIKE ?");
			// Matches the text anywhere in a column: "RED" becomes "%RED%". The same pattern is
			// bound once for each of the three placeholders.
			const QString pattern = "%" + text + "%";
			for(int i = 0; i < 3; ++i)
				query.addBindValue(pattern);
			// A failed prepare skips exec(), so lastError() below still tells why the prepare
			// failed.
			ok = ok && query.exec();
		}
		if(!ok)
			throw Veltra::Exception("The material cache cannot be read: " + QtUtils::toStdString(query.lastError().text()));
		addNodesFromQuery(query);
	}
	catch(Veltra::Exception& e)
	{
		reportDamagedCache(e.what());
	}
}

// Blocks in a modal box. After a rebuild it searches again, and if that fails too the box comes
// back, so this repeats only as long as the user answers Yes.
void MaterialDBDialog::reportDamagedCache(const std::string& error)
{
	statusbar->showMessage(QtUtils::toQString(error));
	QMessageBox box(QMessageBox::Warning, tr("Local Material Database"),
		QtUtils::toQString(error) + "\n\n" + tr("Rebuild the material cache from the materials in its folder? The unreadable file is kept beside it."),
		QMessageBox::Yes | QMessageBox::No, this);
	if(box.exec() != QMessageBox::Yes)
		return;
	try
	{
		const int n = UIMaterialWindowManager::rebuildCacheDatabase(base_dir);
		statusbar->showMessage(tr("The material cache was rebuilt with %1 material(s).").arg(n));
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage("The material cache could not be rebuilt: " + e.what(), this);
		return;
	}
	// Takes the search box's text, which can differ from the text of the failed search if
	// searchMaterials() was called directly. A local search that succeeds writes no status text,
	// so the count of rebuilt materials stays visible.
	searchMaterials(searchBox->text());
}

void MaterialDBDialog::searchOnline(const QString& text)
{
	// The older search is abandoned with its manager: its reply's end is never reported.
	MaterialDatabaseSite::abandonTransfers(manager, this);
	manager = nullptr;
	reply = nullptr;
	// Bytes left from an abandoned reply would otherwise stand in front of the new one and spoil
	// its XML.
	reply_data.clear();
	reply_too_large = false;

	QUrl url;
	try
	{
		url = MaterialDatabaseSite::siteUrl("/materials/materials/search.xml");
	}
	catch(Veltra::Exception& e)
	{
		statusbar->showMessage(QtUtils::toQString(e.what()));
		return;
	}
	// One percent-encoded value: '&', '#' and '+' stay part of the text.
	QUrlQuery query;
	// "red & blue #2" becomes "red%20%26%20blue%20%232". The encoded form is plain ASCII, so the
	// Latin-1 conversion loses nothing.
	query.addQueryItem("q", QString::fromLatin1(QUrl::toPercentEncoding(text)));
	url.setQuery(query);

	statusbar->showMessage(tr("Contacting ") + MaterialDatabaseSite::hostText() + "...");
	// Each search gets its own manager, so abandoning a search means abandoning one manager.
	manager = new QNetworkAccessManager(this);
	connect(manager, &QNetworkAccessManager::finished, this, &MaterialDBDialog::replyFinished);
	QNetworkRequest request(url);
	request.setRawHeader("User-Agent", ("Veltra GUI, Veltra " + QtUtils::toQString(getVersionDescription())).toLatin1());
	reply = manager->get(request);
	connect(reply, &QNetworkReply::readyRead, this, &MaterialDBDialog::slotReadyRead);
	// Catches a reply whose announced length is over the limit before its body is read. With no
	// announced length the total is -1, and slotReadyRead() does the counting instead.
	connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64 total) {
		if(reply && !reply_too_large && total > MAX_REPLY_SIZE)
		{
			// Set before abort(), because replyFinished() reads the flag to choose the reason it
			// shows. It also keeps later progress reports from aborting again.
			reply_too_large = true;
			reply->abort();
		}
	});
}

void MaterialDBDialog::slotReadyRead()
{
	if(!reply || reply_too_large)
		return;
	// Checked before reading, so the buffer never grows past the limit. With 33,554,000 bytes held
	// and 500 waiting, the sum exceeds 33,554,432 and the transfer is aborted; a reply of exactly
	// the limit is taken.
	if(reply_data.size() + reply->bytesAvailable() > MAX_REPLY_SIZE)
	{
		reply_too_large = true;
		reply_data.clear();
		reply->abort();
		return;
	}
	reply_data += reply->readAll();
}

void MaterialDBDialog::replyFinished(QNetworkReply* finished_reply)
{
	// An aborted transfer ends with an error of its own, so the flag, not the error, decides below
	// which reason is shown.
	if(finished_reply->error() != QNetworkReply::NoError || reply_too_large)
	{
		// The address without its query or user part, and why the list did not come.
		const QString address = finished_reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
		const QString reason = reply_too_large
			? tr("the reply is larger than the limit of ") + QtUtils::toQString(MaterialDatabaseSite::maxTransferSizeText((uint64_t)MAX_REPLY_SIZE))
			: finished_reply->errorString();
		statusbar->showMessage(tr("Error while downloading the material list from '") + address + "': " + reason + ".");
	}
	else
	{
		try
		{
			const int n = addNodesFromXML(std::string(reply_data.constData(), (size_t)reply_data.size()));
			// Exactly 30 gets the "first" wording; 29 or 31 are reported as found.
			if(n == 30)
				statusbar->showMessage("Showing first " + QString::number(n) + " matching materials.");
			else
				statusbar->showMessage("Found " + QString::number(n) + " matching material" + (n == 1 ? "" : "s") + ".");
		}
		catch(Veltra::Exception& e) // also SceneParseUtilsExcep and FileUtilsExcep, which derive from it
		{
			QtUtils::showErrorMessage(e.what(), this);
		}
	}
	// Cleared only if it is still the current reply; slotReadyRead() and the progress handler then
	// see null and do nothing.
	if(finished_reply == reply)
		reply = nullptr;
	// Not deleted at once, because this slot runs inside the signal that announces the reply's
	// end.
	finished_reply->deleteLater();
}

int MaterialDBDialog::addNodesFromQuery(QSqlQuery& query)
{
	const QSqlRecord record = query.record();
	// Columns are found by name, so their order in the table does not matter. A missing one gives
	// -1, which for the user name is shown as "(Unknown)".
	const int id_col = record.indexOf("mId"), name_col = record.indexOf("name"), description_col = record.indexOf("description"),
			  material_col = record.indexOf("material_path"), user_col = record.indexOf("user_name"), preview_col = record.indexOf("preview_path");
	int n = 0;
	while(query.next())
	{
		const QString user = user_col >= 0 ? query.value(user_col).toString() : QString("(Unknown)");
		results.push_back(Result{ false, query.value(id_col).toInt(), query.value(name_col).toString(), query.value(description_col).toString(),
			query.value(material_col).toString(), user, query.value(preview_col).toString(), QString() });
		n++;
	}
	// The spacer goes in first; addListNode() then finds it at the end of the layout and puts each
	// entry before it.
	addSpacer();
	addNextPage();
	return n;
}

int MaterialDBDialog::addNodesFromXML(const std::string& xml)
{
	pugi::xml_document doc;
	if(!doc.load_buffer(xml.data(), xml.size()))
		throw Veltra::Exception("Failed to parse XML File.");
	pugi::xml_node materials = doc.child("materials");
	if(!materials)
		return 0;

	// The thumbnails' folder: private to this user, as the temporary directory is shared.
	const std::string thumbnail_dir = PlatformUtils::getPrivateTempDir("veltra_material_editor_temp_dir");

	int n = 0;
	// Entries read before a bad one are still shown.
	struct ShowReadOnes
	{
		MaterialDBDialog& w;
		// Runs on the normal return, after addSpacer(), and also when an element below throws. In
		// that case there is no spacer and the entries are simply appended.
		~ShowReadOnes() { w.addNextPage(); }
	} show_read_ones{ *this };
	// Steps by element name, so other elements between the materials are skipped.
	for(pugi::xml_node m = materials.child("material"); m; m = m.next_sibling("material"))
	{
		const std::string name = XMLParseUtils::getElementText(XMLParseUtils::getRequiredChild(m, "name"));
		const std::string description = XMLParseUtils::getElementText(XMLParseUtils::getRequiredChild(m, "description"));
		const std::string public_url = XMLParseUtils::getElementText(XMLParseUtils::getRequiredChild(m, "public-url"));
		const std::string user = XMLParseUtils::getElementText(XMLParseUtils::getRequiredChild(m, "user-name"));
		const std::string image_url = XMLParseUtils::getElementText(XMLParseUtils::getRequiredChild(m, "image-url-medium"));
		const int id = XMLParseUtils::parseInt(XMLParseUtils::getRequiredChild(m, "id"));
		// Added only once all fields are read, so a bad element leaves no partial result: if the
		// third lacks its public-url, the first two stay.
		results.push_back(Result{ true, id, QtUtils::toQString(name), QtUtils::toQString(description), QtUtils::toQString(public_url),
			QtUtils::toQString(user), QtUtils::toQString(image_url), QtUtils::toQString(thumbnail_dir) });
		n++;
	}
	addSpacer();
	return n;
}

// Also called by the scroll bar's signals, which can come before the first search, when there is
// no layout yet.
void MaterialDBDialog::addNextPage()
{
	QLayout* layout = materialScrollAreaContents->layout();
	if(!layout || next_result >= results.size())
		return;
	// With 250 results, successive calls end at 100, 200 and 250, and a fourth returns above.
	const size_t end = std::min(results.size(), next_result + PAGE_SIZE);
	for(; next_result < end; ++next_result)
	{
		const Result& r = results[next_result];
		addListNode(layout, r.online, r.id, r.name, r.description, r.material_location, r.user_name, r.image_location, r.thumbnail_dir);
	}
}

void MaterialDBDialog::addSpacer()
{
	// The expanding spacer takes the height left over, which keeps a short list at the top. The
	// layout owns it.
	materialScrollAreaContents->layout()->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void MaterialDBDialog::addListNode(QLayout* layout, bool entry_online, int id, const QString& name, const QString& description,
	const QString& material_location, const QString& user_name, const QString& image_location, const QString& thumbnail_dir)
{
	// Created without a parent; adding it to the layout below makes it a child of the contents
	// widget.
	MaterialListNode* node = new MaterialListNode(base_dir, name, description, material_location, user_name, image_location, id, thumbnail_dir,
		entry_online, thumbnail_fetcher);
	node->setColours(ThemeLoader::backgroundColourRGB, ThemeLoader::backgroundColour2RGB);
	// Before the closing spacer, when there is one.
	QVBoxLayout* box = qobject_cast<QVBoxLayout*>(layout);
	const int count = layout->count();
	// With two entries and a spacer the count is 3: the new entry goes in at index 2 and the
	// spacer moves to 3.
	if(box && count > 0 && layout->itemAt(count - 1)->spacerItem())
		box->insertWidget(count - 1, node);
	else
		layout->addWidget(node);
	layout->setAlignment(node, Qt::AlignTop);
	// The first connection collapses the other entries; the next two pass an entry's request on as
	// the window's own signal.
	connect(node, &MaterialListNode::controlMaximized, this, &MaterialDBDialog::controlMaximized);
	connect(node, &MaterialListNode::openMaterial, this, &MaterialDBDialog::openMaterial);
	connect(node, &MaterialListNode::addMaterialToScene, this, &MaterialDBDialog::addMaterialToScene);
}

void MaterialDBDialog::controlMaximized()
{
	QLayout* layout = materialScrollAreaContents->layout();
	if(!layout)
		return;
	for(int i = 0; i < layout->count(); ++i)
	{
		MaterialListNode* node = qobject_cast<MaterialListNode*>(layout->itemAt(i)->widget());
		// sender() is the entry that was just expanded, so this slot depends on being called
		// through a signal. The spacer has no widget and gives a null node.
		if(node && node != sender())
		{
			node->ui.minimalWidget->show();
			node->ui.frameWidget->hide();
		}
	}
}

// Bound to the search box by its name, through setupUi(), as are the two slots below; renaming one
// would break the connection.
void MaterialDBDialog::on_searchBox_textChanged()
{
	// Typing searches only the local cache; an online search waits for the button or the Return
	// key.
	if(!online)
		searchMaterials(searchBox->text());
}

void MaterialDBDialog::on_searchButton_clicked()
{
	searchMaterials(searchBox->text());
}

void MaterialDBDialog::on_searchBox_returnPressed()
{
	searchMaterials(searchBox->text());
}

void MaterialDBDialog::keyPressEvent(QKeyEvent* event)
{
	if(event->key() == Qt::Key_Escape)
	{
		// In local mode clearing the box also triggers a search for the empty text, which lists
		// the whole cache again.
		if(searchBox->hasFocus())
			searchBox->clear();
		else
			close();
	}
	else
		QMainWindow::keyPressEvent(event);
}
