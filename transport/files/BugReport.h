#pragma once

#include "transport/files/DebugLogAccess.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Diagnostics sent to the file service's "/logs", gzip-compressed: the debug
// log with the user's comment, and the crash files that earlier runs left in
// the program folder ("crash*.dmp", hidden ones too), one request each.
// Nothing is posted when compressing fails: the debug log then stays where it
// is, and so does the crash file.
class BugReport : public QObject
{
    Q_OBJECT
public:
    BugReport(QNetworkAccessManager* manager, QObject* parent = nullptr);

    void setManager(QNetworkAccessManager* manager) { m_manager = manager; }

    // Both post to baseUrl; the files are compressed under folder.
    void sendLog(const QString& baseUrl, const QString& folder, const QString& login, const QString& comment,
                 const DebugLogAccess& log);
    // Returns the number of requests started.
    int sendCrashDumps(const QString& baseUrl, const QString& folder, const QString& login);

signals:
    // One per upload: "log" or the crash file's name; error empty on success.
    void sent(QString name, QString error);

private:
    QNetworkAccessManager* m_manager;
};
