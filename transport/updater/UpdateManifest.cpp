#include "transport/updater/UpdateManifest.h"

#include "transport/updater/UpdatePath.h"

#include <QJsonDocument>
#include <QJsonObject>

UpdateManifest UpdateManifest::parse(const QByteArray& body)
{
    UpdateManifest manifest;
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    const QJsonObject files = root.value(QStringLiteral("files")).toObject();
    if (files.isEmpty()) {
        manifest.m_error = QStringLiteral("Cannot receive \"files\" section from .json file");
        return manifest;
    }
    manifest.m_folder = root.value(QStringLiteral("update_folder")).toString();
    if (!manifest.m_folder.isEmpty() && !UpdatePath::isSafe(manifest.m_folder)) {
        manifest.m_refused = true;
        manifest.m_error = QStringLiteral("Refused update folder \"%1\": not a plain relative path")
                               .arg(manifest.m_folder);
        return manifest;
    }
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!UpdatePath::isSafe(it.key())) {
            manifest.m_refused = true;
            manifest.m_error = QStringLiteral("Refused file \"%1\": not a plain relative path").arg(it.key());
            manifest.m_paths.clear();
            manifest.m_digests.clear();
            return manifest;
        }
        manifest.m_paths << it.key();
        manifest.m_digests << it.value().toString();
    }
    return manifest;
}
