#include "ui/chat/LinkTarget.h"

#include <QStringList>

LinkTarget LinkTarget::of(const QUrl& url)
{
    LinkTarget target;
    const QString text = QUrl::fromPercentEncoding(url.toString().toUtf8());
    if (text.startsWith(QLatin1String("user"))) {
        const QStringList parts = text.split(QLatin1Char('/'));
        bool ok = false;
        const quint32 id = parts.size() >= 2 ? parts.at(1).toUInt(&ok) : 0;
        if (ok && id != 0) {
            target.kind = User;
            target.userId = id;
        }
        return target;
    }
    if (text.startsWith(QLatin1String("file:///"))) {
        target.kind = FileMessage;
        return target;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        target.kind = External;
        target.url = url;
    }
    return target;
}
