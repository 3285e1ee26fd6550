#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Shows a file in the desktop's file manager with the file selected, through
// org.freedesktop.FileManager1 on the session bus. Without a file manager on
// the bus (or for a path that is no file) it opens the folder instead.
class FileManagerView : public QObject
{
    Q_OBJECT
public:
    explicit FileManagerView(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // `fallbackFolder` is opened when `path` names no existing file.
    void show(const QString& path, const QString& fallbackFolder);

signals:
    // The file manager took the file.
    void shownInFileManager(QString path);
    // The folder was handed to the desktop's default application.
    void folderOpened(QString folder);
    // No file manager took the file and no program could open its folder.
    void folderNotOpened(QString folder);

private:
    void openFolder(const QString& folder);

    QDBusConnection m_bus;
};
