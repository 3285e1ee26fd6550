#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QHostAddress;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// Answers for a conversation window whether a link in a message points to a
// picture (a HEAD request) and fetches the picture's bytes (a GET). Lives on
// the thread of the shared access manager; windows reach it through queued
// calls by name ("checkLinkImage", "downloadImage") and hear its signals
// queued. Only http and https links to public addresses are fetched (a name
// is resolved first and the request goes to the address judged), redirects are not followed,
// and nothing larger than ImageCache::kMaxSourceBytes is read. An https link
// is trusted through the system's authorities (SystemTrustStore), not the
// built-in one the program's own services use.
class ImageLinkChecker : public QObject
{
    Q_OBJECT
public:
    explicit ImageLinkChecker(QObject* parent = nullptr) : QObject(parent) {}

    // The access manager that every checker sends through (not owned); set by
    // start-up before any window exists, and again when it is renewed.
    static void setAccessManager(QNetworkAccessManager* manager);
    static QNetworkAccessManager* accessManager();
    // True for the links that may be fetched at all: http and https, to a host
    // that is no local address by its literal or its name (LinkAddressPolicy).
    static bool isFetchable(const QUrl& url);

public slots:
    // id: the message, n: the link's number within it.
    void checkLinkImage(QString link, qlonglong id, int n);
    void downloadImage(QString link, qlonglong id, int n);

signals:
    // Whether the link is a picture small enough to fetch; the link as the
    // network layer renders it.
    void checked(bool isImage, qlonglong id, qlonglong n, QString link);
    // The body of the picture; empty when it was refused or failed.
    void imgDownloadFinished(qlonglong id, int n, QString link, QByteArray body);

private slots:
    void onFinished();
    void onDownloadFinished();

private:
    // Judges the link's host, resolving a name, then sends or refuses.
    void resolve(const QString& link, qlonglong id, int n, bool download);
    void send(const QUrl& url, const QHostAddress& address, qlonglong id, int n, bool download);
    // The answer for a link that is not fetched.
    void refuse(const QString& link, qlonglong id, int n, bool download);
    qint64 elapsed();

    qint64 requestStart = 0;
};
