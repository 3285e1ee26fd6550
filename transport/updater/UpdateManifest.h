#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The update service's file list: {"files": {path: lower-case hex MD5},
// "update_folder": "..."}, paths relative to the program folder in key order.
class UpdateManifest
{
public:
    // Reads a reply body; a list naming an unsafe path (see UpdatePath) is
    // refused whole. `error` says why when nothing usable came.
    static UpdateManifest parse(const QByteArray& body);

    bool isValid() const { return m_error.isEmpty(); }
    // The list named a path outside the staging or program folder.
    bool isRefused() const { return m_refused; }
    QString error() const { return m_error; }
    QStringList paths() const { return m_paths; }
    QStringList digests() const { return m_digests; }
    QString folder() const { return m_folder; }

private:
    QStringList m_paths;
    QStringList m_digests;
    QString m_folder;
    QString m_error;
    bool m_refused = false;
};
