/*
 * Turns the one stored address into URLs that may be fetched, and holds what the transfer dialogs
 * share. The setting is read anew on every call of address(), on which siteUrl, hostText and
 * isOnSite build, so a change made by setAddress counts from the next call on. checkTransport
 * judges just the URL it is given, so it also serves URLs that never came from the setting.
 */
#include "qt/materialdb/MaterialDatabaseSite.h"

#include "qt/controls/QtUtils.h"
#include "core/Exception.h"
#include "core/StringUtils.h"

#include <QHostAddress>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QSettings>

#include <algorithm>

namespace MaterialDatabaseSite
{

// A const at namespace scope is internal by default; the header's extern declaration, seen first,
// is what lets other sources link to it.
const char* const SETTINGS_KEY = "materialdatabase/address";

QUrl address()
{
	QString text = QSettings("Brusk Technologies", "Veltra Renderer").value(SETTINGS_KEY).toString().trimmed();
	if(text.isEmpty())
		return QUrl();
	if(!text.contains(QLatin1String("://")))
		text = QLatin1String("https://") + text;
	const QUrl url(text, QUrl::StrictMode);
	if(!url.isValid() || url.host().isEmpty())
		return QUrl();
	QUrl site;
	site.setScheme(url.scheme().toLower());
	site.setHost(url.host());
	site.setPort(url.port());
	return site;
}

void setAddress(const QString& address)
{
	QSettings("Brusk Technologies", "Veltra Renderer").setValue(SETTINGS_KEY, address);
}

QUrl siteUrl(const QString& path)
{
	QUrl url = address();
	// Tested before checkTransport, which would also refuse an empty URL but with a message about
	// contacting ''.
	if(url.isEmpty())
		throw Veltra::Exception(std::string("No material database address is set (setting '") + SETTINGS_KEY + "'), or it is not a valid address.");
	const std::string refusal = checkTransport(url);
	if(!refusal.empty())
		throw Veltra::Exception(refusal);
	url.setPath(path);
	return url;
}

QString hostText()
{
	const QUrl url = address();
	return url.port() == -1 ? url.host() : url.host() + ":" + QString::number(url.port());
}

bool isLoopbackHost(const QString& host)
{
	if(host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
		return true;
	// Nothing is looked up: a name other than localhost parses to a null address and is no
	// loopback host, whatever it resolves to.
	const QHostAddress a(host);
	return !a.isNull() && a.isLoopback();
}

std::string checkTransport(const QUrl& url)
{
	const QString scheme = url.scheme().toLower();
	if(url.isValid() && !url.host().isEmpty() && (scheme == "https" || (scheme == "http" && isLoopbackHost(url.host()))))
		return std::string();
	return "Refusing to contact '" + QtUtils::toStdString(url.toString()) +
		"': the material database is reached over https (plain http only on this computer).";
}

// "https://h" and "https://h:443" name the same site.
static int effectivePort(const QUrl& url)
{
	return url.port(url.scheme().toLower() == "https" ? 443 : 80);
}

bool isOnSite(const QUrl& url)
{
	const QUrl site = address();
	return !site.isEmpty() && url.isValid() && url.scheme().toLower() == site.scheme() &&
		url.host().compare(site.host(), Qt::CaseInsensitive) == 0 && effectivePort(url) == effectivePort(site);
}

std::string maxTransferSizeText(uint64_t num_bytes)
{
	// Rounds down, so a limit below 1 MiB reads "0 MiB".
	return std::to_string(num_bytes >> 20) + " MiB";
}

void showProgress(QLabel* label, QProgressBar* bar, const QString& heading, const QString& verb, qint64 done, qint64 total)
{
	QString text = heading + "\n" + verb + " " + QtUtils::toQString(StringUtils::formatByteSize((uint64_t)std::max<qint64>(done, 0)));
	// Without a length from the other side the total is -1 (or 0): nothing to divide by.
	if(total > 0)
	{
		text += " / " + QtUtils::toQString(StringUtils::formatByteSize((uint64_t)total));
		bar->setValue((int)((double)done * 100.0 / (double)total));
	}
	label->setText(text);
}

void abandonTransfers(QNetworkAccessManager* manager, QObject* receiver)
{
	if(!manager)
		return;
	// Must precede the delete, which aborts running replies. The replies are the manager's
	// children, and their own signals need cutting separately.
	QObject::disconnect(manager, nullptr, receiver, nullptr);
	for(QNetworkReply* reply : manager->findChildren<QNetworkReply*>())
		QObject::disconnect(reply, nullptr, receiver, nullptr);
	delete manager;
}

} // namespace MaterialDatabaseSite
