#include "core/platform/UrlOpener.h"

#include <QDesktopServices>
#include <QThread>

void UrlOpener::openDetached(const QUrl& url)
{
    QThread* thread = QThread::create([url] { QDesktopServices::openUrl(url); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}
