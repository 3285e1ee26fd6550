/*
 * Stand-alone helpers for text, units, icons, files and object deletion. Two of them belong
 * together: deleteLaterDeleter queues a delete on the object's own thread, and
 * deleteDeferredObjects delivers what is still queued once that thread's loop has ended. The
 * others need no set order of calls.
 */
#include "core/Helpers.h"

#include <QThread>

#include <QApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QObject>
#include <QPixmap>
#include <QStringList>
#include <QtDebug>

#include <sodium.h>

#include <cmath>

namespace {

struct DurationUnit
{
    int count;
    const char* one;
    const char* many;
    const char* shortUnit;
};

} // namespace

QString durationToString(int seconds, bool longForm)
{
    if (seconds > 31536000)
        return QStringLiteral("∞");
    // A month counts as 30 days, and weeks appear only below one month: 9 days give "1w 2d", 45
    // days "1M 15d", and 365 days, the longest span spelled out, "12M 5d".
    const int days = seconds / 86400;
    const int weeks = days / 7;
    const int months = days / 30;
    const DurationUnit units[] = {
        {months, QT_TRANSLATE_NOOP("QObject", " month"), QT_TRANSLATE_NOOP("QObject", " month"), "M"},
        {months ? 0 : weeks, QT_TRANSLATE_NOOP("QObject", " week"), QT_TRANSLATE_NOOP("QObject", " weeks"), "w"},
        {months ? days - 30 * months : days - 7 * weeks,
         QT_TRANSLATE_NOOP("QObject", " day"), QT_TRANSLATE_NOOP("QObject", " days"), "d"},
        {(seconds / 3600) % 24, QT_TRANSLATE_NOOP("QObject", " hour"), QT_TRANSLATE_NOOP("QObject", " hours"), "h"},
        {(seconds / 60) % 60, QT_TRANSLATE_NOOP("QObject", " minute"), QT_TRANSLATE_NOOP("QObject", " minutes"), "m"},
        {seconds % 60, QT_TRANSLATE_NOOP("QObject", " second"), QT_TRANSLATE_NOOP("QObject", " seconds"), "s"},
    };
    QStringList parts;
    for (const DurationUnit& unit : units) {
        // Empty parts are dropped, so 3605 seconds read "1h 5s"; zero or negative seconds leave an
        // empty text.
        if (unit.count <= 0)
            continue;
        const QString suffix = longForm
            ? QObject::tr(unit.count == 1 ? unit.one : unit.many)
            : QString::fromLatin1(unit.shortUnit);
        parts << QString::number(unit.count) + suffix;
    }
    return parts.join(QLatin1Char(' '));
}

QString getRandomString(int n)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static const bool ready = sodium_init() >= 0;
    Q_UNUSED(ready)
    QString result;
    if (n <= 0)
        return result;
    result.reserve(n);
    // The bound of 36 leaves out the array's closing zero, and randombytes_uniform gives each
    // character the same chance, which a plain remainder would not.
    for (int i = 0; i < n; ++i)
        result += QLatin1Char(alphabet[randombytes_uniform(36)]);
    return result;
}

QString getLanguageName(const QString& code)
{
    if (code == QLatin1String("ru"))
        return QStringLiteral("Русский");
    if (code == QLatin1String("en"))
        return QStringLiteral("English");
    return code;
}

double pixelsToPoints(double px, int dpi)
{
    // A point is 1/72 inch: 16 px at 96 dpi give 12 pt.
    return px * 72 / dpi;
}

double pointsToPixels(double pt, int dpi)
{
    return dpi * pt / 72;
}

QIcon getScaledIcon(const QString& imagePath, const QSize& size)
{
    const qreal ratio = QApplication::desktop()->devicePixelRatioF();
    QPixmap pixmap(imagePath);
    pixmap.setDevicePixelRatio(ratio);
    // A size of 24 x 24 at a ratio of 2 becomes a box of 48 x 48 device pixels; the picture fits
    // inside it with its proportions kept.
    pixmap = pixmap.scaled(qRound(size.width() * ratio), qRound(size.height() * ratio),
                           Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    icon.addPixmap(pixmap, QIcon::Selected, QIcon::Off);
    return icon;
}

bool fileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

wchar_t* toWideCharArray(const QString& text)
{
    if (text.isEmpty())
        return nullptr;
    // toWCharArray writes at most size() units (UTF-32 where wchar_t is 4 bytes).
    wchar_t* out = new wchar_t[text.size() + 1];
    // The returned count places the terminator, not size(): a surrogate pair is two QChars but one
    // 4-byte wchar_t.
    out[text.toWCharArray(out)] = 0;
    return out;
}

void deleteLaterDeleter(QObject* object)
{
    if (!object)
        return;
    // A thread that has ended runs no event loop any more: a deferred delete
    // would never come, and what the object holds (keys) would never be wiped.
    const QThread* owner = object->thread();
    // An object without a thread has no loop to wait for either. On the calling thread the delete
    // is deferred, so a slot of the object that is still running can return first.
    if (!owner || (owner != QThread::currentThread() && owner->isFinished()))
        delete object;
    else
        object->deleteLater();
}

void deleteDeferredObjects()
{
    // A round delivers the deletes handed over before it; those its deletes
    // hand over wait for the next. Chains of ownership here are short.
    constexpr int kRounds = 8;
    // A null receiver means the objects of the calling thread only, so this must run on the thread
    // whose loop has ended.
    for (int round = 0; round < kRounds; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString fileSizeToString(qint64 bytes)
{
    static const char* const units[] = {
        QT_TRANSLATE_NOOP("QObject", "B"), QT_TRANSLATE_NOOP("QObject", "kB"),
        QT_TRANSLATE_NOOP("QObject", "MB"), QT_TRANSLATE_NOOP("QObject", "GB")};
    double value = double(bytes);
    QString text;
    // The whole-number copy decides when to stop while value keeps the fraction: 1536 becomes 1
    // and 1.5, giving "1.50 kB". Past the last unit the number just grows, as in "5120.00 GB".
    for (const char* unit : units) {
        text = QStringLiteral("%0 %1").arg(QString::number(value, 'f', 2), QObject::tr(unit));
        bytes /= 1024;
        value /= 1024;
        if (bytes == 0)
            break;
    }
    return text;
}

int imageOrientation(const QString& imagePath)
{
    const QImage image = QImageReader(imagePath).read();
    if (image.isNull())
        return 2;
    return image.width() < image.height() ? 0 : 1;
}

void removeRecursively(const QString& path)
{
    qDebug() << "remove" << path;
    const QFileInfo info(path);
    // A link to a folder also counts as a folder; it is removed as a link, so its target's
    // contents stay untouched.
    if (!info.isDir() || info.isSymLink()) {
        QFile::remove(path);
        return;
    }
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        removeRecursively(entry.absoluteFilePath());
    // Removes nothing while an entry is left inside. An inner call may already have climbed up and
    // removed this folder too.
    QDir().rmpath(info.absoluteFilePath());
}
