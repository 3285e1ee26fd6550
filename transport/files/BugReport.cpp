/*
 * Packs the debug log or crash dumps into gzip files beside them and posts each through a
 * LogUpload of its own. Both paths report through the sent signal: a failed preparation emits it
 * directly, before the call returns, while a started upload forwards its finished signal.
 */
#include "transport/files/BugReport.h"

#include "transport/files/GzipFile.h"
#include "transport/files/LogUpload.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

// Nothing to set up: each report builds its files and its request when it is sent.
BugReport::BugReport(QNetworkAccessManager* manager, QObject* parent) : QObject(parent), m_manager(manager) {}

void BugReport::sendLog(const QString& baseUrl, const QString& folder, const QString& login,
                        const QString& comment, const DebugLogAccess& log)
{
    const QString name = QStringLiteral("log");
    const QString gzipPath = folder + QStringLiteral("/log.tmp.gz");
    QString error;
    // Without a reader the test stops before GzipFile::write, so error stays empty and the
    // fallback text below applies.
    if (!log.read || !GzipFile::write(gzipPath, log.read(), &error)) {
        error = error.isEmpty() ? QStringLiteral("no debug log") : error;
        qDebug() << "BugReport: nothing sent, the debug log stays:" << error;
        emit sent(name, error);
        return;
    }
    // Cleared only once the gzip file is written; a failure above leaves the log whole.
    if (log.clear)
        log.clear();
    auto* upload = new LogUpload(name, gzipPath, {}, this);
    connect(upload, &LogUpload::finished, this, &BugReport::sent);
    upload->post(m_manager, baseUrl, LogUpload::path(login, comment));
}

int BugReport::sendCrashDumps(const QString& baseUrl, const QString& folder, const QString& login)
{
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("crash*.dmp")}, QDir::Files | QDir::Hidden, QDir::Name);
    int started = 0;
    for (const QString& name : names) {
        const QString dumpPath = folder + QLatin1Char('/') + name;
        // crash1.dmp gives crash1.dmptmp.gz, which the crash*.dmp filter does not match, so a
        // leftover is not taken for a dump.
        const QString gzipPath = dumpPath + QStringLiteral("tmp.gz");
        QFile dump(dumpPath);
        QString error;
        if (!dump.open(QIODevice::ReadOnly))
            error = QStringLiteral("open: %0").arg(dump.errorString());
        if (error.isEmpty() && !GzipFile::write(gzipPath, dump.readAll(), &error))
            error = error.isEmpty() ? QStringLiteral("gzip failed") : error;
        if (!error.isEmpty()) {
            qDebug() << "BugReport: crash file" << name << "not sent:" << error;
            emit sent(name, error);
            // One unreadable dump does not hold up the others.
            continue;
        }
        const QString comment = QStringLiteral("Crash %0\n%1").arg(QCoreApplication::applicationVersion(), name);
        auto* upload = new LogUpload(name, gzipPath, {dumpPath}, this);
        connect(upload, &LogUpload::finished, this, &BugReport::sent);
        upload->post(m_manager, baseUrl, LogUpload::path(login, comment));
        ++started;
    }
    // Counts uploads started, not finished; dumps that failed above are left out.
    return started;
}
