#include "qt/dialogs/AboutDialog.h"

#include "qt/dialogs/ProductInfo.h"
#include "qt/controls/QtUtils.h"
#include "qt/controls/ThemeLoader.h"

#include "render/drivers/GlobalLibrary.h"
#include "sdk/SceneNodeMetaData.h"

#include "core/ConPrint.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

AboutDialog::AboutDialog(const Reference<Veltra::SceneNodeMetaData>& metadata)
:	QDialog(nullptr)
{
	setupUi(this);

	// The logos are compiled in below ":/veltra/resources"; the text names them relative to it.
	textBrowser->setSearchPaths({ ":/veltra" });
	textBrowser->setHtml(QtUtils::toQString(aboutText(getVersionDescription(), metadata.getPointer(), ThemeLoader::getCurrentThemeName())));
	textBrowser->setOpenExternalLinks(true);
	generateCrashLabel->hide();

	// Tall enough for the whole text, the support address at its end included, where the screen
	// has room: the logo alone fills much of the form's height.
	layout()->activate();
	QTextDocument* document = textBrowser->document();
	document->setTextWidth(textBrowser->width() - 2 * textBrowser->frameWidth());
	const int needed = (int)std::ceil(document->size().height()) + 2 * textBrowser->frameWidth() + 4;
	const QScreen* screen = QGuiApplication::primaryScreen();
	const int room = screen ? screen->availableGeometry().height() - (height() - textBrowser->height()) - 60 : needed;
	if(needed > textBrowser->height())
		resize(width(), height() + std::min(needed, room) - textBrowser->height());
}

std::string AboutDialog::supportMailBody(const std::string& version, const Veltra::SceneNodeMetaData* metadata)
{
	std::string metadata_text;
	if(metadata)
		metadata_text = "Scene metadata: \t\t\tExporter: " + metadata->exporter.str() + " | Platform: " + metadata->platform.str() +
			" | Author: " + metadata->author.str() + " | Description: " + metadata->description.str() + " | Date created: " + metadata->created_date.str();
	else
		metadata_text = "No scene metadata.";
	return "Veltra version: " + version + " " + metadata_text;
}

std::string AboutDialog::aboutText(const std::string& version, const Veltra::SceneNodeMetaData* metadata, const std::string& theme_name)
{
	const std::string email = SUPPORT_EMAIL;
	const std::string web = WEB_ADDRESS;
	std::string html = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\"> \t\t<html> \t\t<head></head> "
		"\t\t<body style=\"margin-top:10px; margin-bottom:10px; margin-left:10px; margin-right:10px;\">";
	if(theme_name == "dark")
		html += "<img src=\"resources/veltra.png\"/>";
	else
		html += "<img src=\"resources/Veltra_500_light_background.png\"/>";
	html += "<h2>" + QtUtils::toStdString(QtUtils::toQString(version).toHtmlEscaped()) + "</h2>";
	html += "<p>" + QtUtils::toStdString(tr(COPYRIGHT_LINE)) + "</p>";
	html += "<p><a href=\"" + web + "\">" + web + "</a></p>";
	// Percent-encoded texts hold no character that is special in an HTML attribute; the '&' between
	// the two fields is written as an entity.
	html += "<p>For support, or if you have any feedback about Veltra, please contact \t\t\t<a href=\"mailto:" + email + "?subject=" +
		QtUtils::urlEncode("Support or feedback") + "&amp;body=" + QtUtils::urlEncode(supportMailBody(version, metadata)) + "\">" + email + "</a>.</p>";
	html += "</body></html>";
	return html;
}

void AboutDialog::on_generateCrashLabel_linkActivated(QString /*link*/)
{
	// The label is hidden and carries no link: nothing here provokes a fault.
	conPrint("Generating crash...");
}
