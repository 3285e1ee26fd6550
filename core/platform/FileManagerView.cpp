#include "core/platform/FileManagerView.h"

#include "core/platform/UrlOpener.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

FileManagerView::FileManagerView(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
}

void FileManagerView::show(const QString& path, const QString& fallbackFolder)
{
    const QFileInfo info(path);
    const QString canonical = QDir::cleanPath(info.canonicalFilePath());
    if (!info.isFile() || canonical.isEmpty() || !m_bus.isConnected()) {
        openFolder(canonical.isEmpty() ? fallbackFolder : (info.isDir() ? canonical : info.absolutePath()));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(canonical).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    const QString folder = QFileInfo(canonical).absolutePath();
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, canonical, folder] {
        watcher->deleteLater();
        if (watcher->isError()) {
            qDebug() << "no file manager on the bus:" << watcher->error().name();
            openFolder(folder);
            return;
        }
        emit shownInFileManager(canonical);
    });
}

void FileManagerView::openFolder(const QString& folder)
{
    if (folder.isEmpty())
        return;
    UrlOpener::openDetached(QUrl::fromLocalFile(folder), this, [this, folder](bool opened) {
        if (opened)
            emit folderOpened(folder);
        else
            emit folderNotOpened(folder);
    });
}
