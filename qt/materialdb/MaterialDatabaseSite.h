#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <cstdint>
#include <string>

// The online material database's address: one GUI setting, "materialdatabase/address", shared by
// the database browser and the upload and download dialogs. It holds a scheme, a host and an
// optional port ("https://materials.example.org", "http://127.0.0.1:8080"); a text without a
// scheme is taken as https. There is no built-in host: until the setting is made, every request
// is refused with a message saying so.
//
// Transfers go over https with the toolkit's certificate checks; plain http is taken only for a
// loopback host (a server on this computer), so that nothing is sent in clear over a network.
class QLabel;
class QNetworkAccessManager;
class QObject;
class QProgressBar;

namespace MaterialDatabaseSite
{

extern const char* const SETTINGS_KEY; // "materialdatabase/address"

// The largest file the dialogs read, send or save (256 MiB).
constexpr uint64_t MAX_TRANSFER_SIZE = 256ull << 20;

// The address as set (scheme, host and port only), or an empty URL when unset or unusable.
QUrl address();
void setAddress(const QString& address);

// The site's URL of path (which starts with '/'). Throws Veltra::Exception when no address is
// set, or the address may not be used (checkTransport).
QUrl siteUrl(const QString& path);

// The site's host name as the requests name it, with ":port" when the address gives one.
QString hostText();

// Empty when the URL may be fetched: https, or http to a loopback host; else the message that
// refuses it.
std::string checkTransport(const QUrl& url);

bool isLoopbackHost(const QString& host);

// True when the URL has the address's scheme, host and port.
bool isOnSite(const QUrl& url);

// "256 MiB": the limit as the messages name it.
std::string maxTransferSizeText(uint64_t num_bytes);

// Progress of a transfer: the label reads heading + "\n" + verb + " " + the two sizes
// (StringUtils::formatByteSize) joined by " / ", and the bar done * 100 / total, truncated.
// Without a known total (0 or less) the label names only the bytes done and the bar stays.
void showProgress(QLabel* label, QProgressBar* bar, const QString& heading, const QString& verb, qint64 done, qint64 total);

// Deletes the manager with its replies without reporting their end to receiver: used when a
// transfer is abandoned, and by a receiver that goes away (QWidget deletes its children before
// QObject disconnects them, so an aborted reply would otherwise call a half-destroyed receiver).
void abandonTransfers(QNetworkAccessManager* manager, QObject* receiver);

} // namespace MaterialDatabaseSite
