/*
 * Checks the about dialog by reading its text back out of the text document, so that the tests see
 * what the HTML parser made of it and not just the source string. One helper gathers links, images
 * and headings, a second finds a link by the start of its target, and a third splits and decodes a
 * mailto link. The theme name is state shared by the whole program, so tests that depend on it set
 * it through a scope object that restores it. It has to be set before the dialog is built, because
 * the constructor picks the logo.
 */
#include "qt/dialogs/AboutDialog.h"

#include "qt/dialogs/ProductInfo.h"
#include "qt/controls/ThemeLoader.h"

#include "render/drivers/GlobalLibrary.h"
#include "sdk/SceneNodeMetaData.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct AboutLink
{
	QString href, text;
};

// The links and image names of the dialog's text, as the text browser holds them.
struct AboutContent
{
	std::vector<AboutLink> links;
	std::vector<QString> images;
	std::vector<QString> headings; // text of the blocks at heading level 2
};

// Walks the blocks of the document and, within each, its fragments, which are runs of text with
// one format. The results are in document order. An image inside a link would count as an image
// only, since that test comes first.
AboutContent aboutContent(const QTextDocument& doc)
{
	AboutContent c;
	for(QTextBlock block = doc.begin(); block != doc.end(); block = block.next())
	{
		// The parser turns an h2 element into a block with heading level 2.
		if(block.blockFormat().headingLevel() == 2)
			c.headings.push_back(block.text());
		for(QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
		{
			const QTextFragment f = it.fragment();
			if(f.charFormat().isImageFormat())
				c.images.push_back(f.charFormat().toImageFormat().name());
			else if(f.charFormat().isAnchor())
				c.links.push_back({ f.charFormat().anchorHref(), f.text() });
		}
	}
	return c;
}

// The address, subject and body of a mailto link, decoded.
struct MailLink
{
	QString address, subject, body;
};

// Takes the link apart before decoding it, so that an encoded '&' (%26) inside the body does not
// split the field. For example "mailto:A?subject=S%20T&body=U" gives the address A, the subject "S
// T" and the body U. Fields other than these two are ignored.
MailLink decodeMailLink(const QString& href)
{
	MailLink m;
	// The prefix is cut by length and not checked; callers pass links that were found by it.
	const QString rest = href.mid(QString("mailto:").size());
	const int q = rest.indexOf('?');
	m.address = rest.left(q);
	for(const QString& field : rest.mid(q + 1).split('&'))
	{
		// A percent-encoded value is plain ASCII, so Latin-1 loses nothing. fromPercentEncoding
		// then reads the decoded bytes as UTF-8 and leaves a '+' as it is.
		const QByteArray value = field.mid(field.indexOf('=') + 1).toLatin1();
		if(field.startsWith("subject="))
			m.subject = QUrl::fromPercentEncoding(value);
		else if(field.startsWith("body="))
			m.body = QUrl::fromPercentEncoding(value);
	}
	return m;
}

// Returns the first match or null. The pointer leads into c.links, so the caller has to keep the
// content in a variable for as long as it uses the link.
const AboutLink* findLink(const AboutContent& c, const QString& prefix)
{
	for(const AboutLink& l : c.links)
		if(l.href.startsWith(prefix))
			return &l;
	return nullptr;
}

// Sets the program-wide theme name and puts the old one back at the end of the scope, also when a
// failed ASSERT leaves the test early.
class ThemeNameScope
{
public:
	explicit ThemeNameScope(const std::string& name) : old(ThemeLoader::currentThemeName) { ThemeLoader::currentThemeName = name; }
	~ThemeNameScope() { ThemeLoader::currentThemeName = old; }

private:
	std::string old;
};

TEST(AboutDialog, TheLogoFollowsTheThemeNameExactly)
{
	// Only the exact, lower-case "dark" selects the first logo; a different case, another name and
	// an empty name all get the one for light backgrounds.
	const struct { const char* theme; const char* logo; } cases[] = {
		{ "dark", "resources/veltra.png" },
		{ "Dark", "resources/Veltra_500_light_background.png" },
		{ "default", "resources/Veltra_500_light_background.png" },
		{ "", "resources/Veltra_500_light_background.png" } };
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.theme);
		// Declared before the dialog, whose constructor reads the theme name.
		const ThemeNameScope theme(c.theme);
		AboutDialog d{ Reference<Veltra::SceneNodeMetaData>() };
		const AboutContent content = aboutContent(*d.textBrowser->document());
		// An ASSERT, because the next check reads element 0.
		ASSERT_EQ(1u, content.images.size());
		EXPECT_EQ(QString(c.logo), content.images[0]);
		// The relative name reaches the logo drawn into the program.
		const QVariant image = d.textBrowser->loadResource(QTextDocument::ImageResource, QUrl(content.images[0]));
		// Bytes that are not a readable image, or none at all, give a null QImage.
		EXPECT_FALSE(QImage::fromData(image.toByteArray()).isNull());
	}
}

TEST(AboutDialog, TheFormHidesTheCrashLabelAndShowsTheAddresses)
{
	AboutDialog d{ Reference<Veltra::SceneNodeMetaData>() };
	EXPECT_EQ(QString("About Veltra Renderer"), d.windowTitle());
	// isHidden tells an explicit hide() from not being on screen. The dialog is never shown here,
	// so isVisible would be false for each of its widgets and prove nothing.
	EXPECT_TRUE(d.generateCrashLabel->isHidden());
	EXPECT_TRUE(d.textBrowser->openExternalLinks());
	const AboutContent content = aboutContent(*d.textBrowser->document());
	ASSERT_EQ(1u, content.headings.size());
	// The heading is compared after parsing, so the escaping done for the HTML has been undone
	// again.
	EXPECT_EQ(QString::fromStdString(getVersionDescription()), content.headings[0]);
	EXPECT_TRUE(d.textBrowser->toPlainText().contains(QString::fromUtf8(COPYRIGHT_LINE))) << d.textBrowser->toPlainText().toStdString();
	const AboutLink* web = findLink(content, WEB_ADDRESS);
	ASSERT_NE(nullptr, web);
	EXPECT_EQ(QString(WEB_ADDRESS), web->href);
	EXPECT_EQ(QString(WEB_ADDRESS), web->text);
	const AboutLink* mail = findLink(content, "mailto:");
	ASSERT_NE(nullptr, mail);
	EXPECT_EQ(QString(SUPPORT_EMAIL), mail->text);

	// The developer's crash hook only says so: the test goes on running.
	testing::internal::CaptureStdout();
	// The slot is private, so it is called by name through the meta-object. The direct connection
	// runs it before the call returns, while the output is still being captured.
	QMetaObject::invokeMethod(&d, "on_generateCrashLabel_linkActivated", Qt::DirectConnection, Q_ARG(QString, "#"));
	EXPECT_EQ("Generating crash...\n", testing::internal::GetCapturedStdout());
}

// The support link carries the subject and a body of the version and the scene's metadata,
// percent-encoded; decoded, they are the texts themselves.
TEST(AboutDialog, TheSupportLinkDecodesToTheVersionAndMetadata)
{
	// The values hold what could break on the way through HTML and a URL: '&', '<', '|', '%' and
	// two blanks in a row, which HTML text would collapse into one.
	Reference<Veltra::SceneNodeMetaData> meta = new Veltra::SceneNodeMetaData();
	meta->exporter = "Exp & Co <v2>";
	meta->platform = "linux | x86-64";
	meta->author = "A  N. Other";
	meta->description = "100% <b>bold</b> & more";
	meta->created_date = "2026-12-18 09:30";
	const std::string version = getVersionDescription();
	// The table holds a raw pointer; meta keeps the node alive for the whole loop. The tabs in the
	// expected text are part of the mail body.
	const struct { Veltra::SceneNodeMetaData* meta; std::string metadata_text; } cases[] = {
		{ meta.getPointer(), "Scene metadata: \t\t\tExporter: Exp & Co <v2> | Platform: linux | x86-64 | Author: A  N. Other | "
			"Description: 100% <b>bold</b> & more | Date created: 2026-12-18 09:30" },
		{ nullptr, "No scene metadata." } };
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.metadata_text);
		AboutDialog d{ Reference<Veltra::SceneNodeMetaData>(c.meta) };
		const AboutContent content = aboutContent(*d.textBrowser->document()); // the link points into it
		const AboutLink* link = findLink(content, "mailto:");
		ASSERT_NE(nullptr, link);
		// Nothing but unreserved characters and escapes after the '?': blanks and '|' are encoded.
		const QString query = link->href.mid(link->href.indexOf('?') + 1);
		// A '+' is ruled out as well, because the decoding would not turn it back into a blank.
		EXPECT_FALSE(query.contains(' ') || query.contains('|') || query.contains('+') || query.contains('<')) << query.toStdString();
		// The '&' between the fields is written as an entity in the HTML; the parser has already
		// turned it back into a plain one here.
		EXPECT_TRUE(query.startsWith("subject=Support%20or%20feedback&body=Veltra%20version%3A%20")) << query.toStdString();
		const MailLink mail = decodeMailLink(link->href);
		EXPECT_EQ(QString(SUPPORT_EMAIL), mail.address);
		EXPECT_EQ(QString("Support or feedback"), mail.subject);
		// The body must come back character for character, with its tabs, double blanks and markup
		// characters.
		EXPECT_EQ(QString::fromStdString("Veltra version: " + version + " " + c.metadata_text), mail.body);
	}
}

// The heading shows a version text's markup characters literally; the mail body carries them
// percent-encoded only.
TEST(AboutDialog, TheVersionHeadingIsEscaped)
{
	const std::string version = "Veltra <b>R&D</b> | v1";
	// Calls the static function directly, so the version text can be chosen freely and no dialog
	// is needed.
	const std::string html = AboutDialog::aboutText(version, nullptr, "default");
	// Looks at the raw HTML: '<', '>' and '&' are entities there, while '|' needs no escape in
	// text.
	EXPECT_NE(std::string::npos, html.find("<h2>Veltra &lt;b&gt;R&amp;D&lt;/b&gt; | v1</h2>")) << html;
	QTextDocument doc;
	doc.setHtml(QString::fromStdString(html));
	const AboutContent content = aboutContent(doc);
	ASSERT_EQ(1u, content.headings.size());
	EXPECT_EQ(QString::fromStdString(version), content.headings[0]);
	const AboutLink* link = findLink(content, "mailto:");
	ASSERT_NE(nullptr, link);
	EXPECT_EQ(QString::fromStdString("Veltra version: " + version + " No scene metadata."), decodeMailLink(link->href).body);
	EXPECT_EQ("Veltra version: " + version + " No scene metadata.", AboutDialog::supportMailBody(version, nullptr));
}

} // namespace

// Opened, the whole text is in sight, down to the support address at its end, with either logo.
TEST(AboutDialog, OpensTallEnoughForTheSupportAddress)
{
	// Both themes are tried because the logos are separate images and the height needed depends on
	// the logo.
	for(const char* theme : { "default", "dark" })
	{
		SCOPED_TRACE(theme);
		const ThemeNameScope scope(theme);
		AboutDialog d{ Reference<Veltra::SceneNodeMetaData>() };
		d.show();
		// Lets the pending show and layout events run, so that the scroll bar has its final range.
		QCoreApplication::processEvents();
		// A maximum of 0 means that there is nothing to scroll to.
		EXPECT_EQ(0, d.textBrowser->verticalScrollBar()->maximum()) << d.width() << " x " << d.height();
		EXPECT_LE(d.height(), QGuiApplication::primaryScreen()->availableGeometry().height());
	}
}
