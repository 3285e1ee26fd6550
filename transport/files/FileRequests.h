#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>

// What every request to the file service carries: its URL under the
// service's base, TLS 1.2 with the deployment's certificate authority as the
// only one trusted, and the texts a reply is logged and reported with.
class FileRequests
{
public:
    // baseUrl + path, with the TLS configuration applied.
    static QNetworkRequest make(const QString& baseUrl, const QString& path);
    // The same, plus User-Agent and a fresh Random-String (logged).
    static QNetworkRequest makeTransfer(const QString& baseUrl, const QString& path);
    static QSslConfiguration tlsConfiguration();
    static QString userAgent();

    static int httpStatus(const QNetworkReply* reply);
    static QString reasonPhrase(const QNetworkReply* reply);
    // The name of the error value ("OperationCanceledError").
    static QString errorName(QNetworkReply::NetworkError error);
    // One debug line about a finished reply.
    static void logFinished(const char* where, const QNetworkReply* reply);
};
