#include "core/platform/UrlOpener.h"

#include <QDesktopServices>
#include <QThread>

#include <atomic>
#include <memory>

void UrlOpener::openDetached(const QUrl& url, QObject* context, std::function<void(bool)> done)
{
    auto opened = std::make_shared<std::atomic_bool>(false);
    QThread* thread = QThread::create([url, opened] { *opened = QDesktopServices::openUrl(url); });
    if (context && done)
        QObject::connect(thread, &QThread::finished, context, [opened, done] { done(*opened); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}
