/*
 * Turns the text of a file message into a description and back: the marker bytes, then JSON with
 * key and IV in base64. Reading goes in two stages. parse() reports an error only when there is no
 * marker or no JSON object to read, and takes the members as they come; downloadError() then
 * checks id, key, IV and size. A message with a bad key thus still has a name and icon to show.
 */
#include "model/FileDescription.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

constexpr int kMarkerSize = 8;
constexpr int kKeySize = 32;
constexpr int kIvSize = 16;
// Sizes travel as qlonglong; JSON numbers are exact only up to 2^53.
constexpr double kMaxExactJsonInteger = 9007199254740992.0;

// Accepts a size as a decimal string, the form build() writes, or as a JSON number. On false *size
// is left untouched, so the description's size stays 0.
bool parseSize(const QJsonValue& value, quint64* size)
{
    if (value.isString()) {
        const QString text = value.toString();
        // The largest qint64, 9223372036854775807, has 19 digits; a longer string is refused even
        // when it only has leading zeros.
        if (text.isEmpty() || text.size() > 19)
            return false;
        // toULongLong() alone would also take a plus sign or surrounding spaces.
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        bool ok = false;
        const quint64 parsed = text.toULongLong(&ok);
        // 19 digits can still exceed the signed range: 9999999999999999999 fits a quint64 but is
        // refused here.
        if (!ok || parsed > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *size = parsed;
        return true;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Written as a negated comparison so that NaN is refused too; the floor test refuses
        // fractions such as 1.5.
        if (!(d >= 0.0) || d > kMaxExactJsonInteger || std::floor(d) != d)
            return false;
        *size = quint64(d);
        return true;
    }
    return false;
}

struct IconRule
{
    const char* icon;
    QStringList endings;
};

// The order matters, as iconFor() takes the first rule that matches: "a.mogg" also ends with the
// video ending "ogg", but gets the music icon because that rule comes earlier.
const QList<IconRule>& iconRules()
{
    static const QList<IconRule> rules = {
        {":/icons/fileicons/file_zip.png", {"zip", ".7z", ".gz", "bz2", ".xz"}},
        {":/icons/fileicons/file_rar.png", {"rar"}},
        {":/icons/fileicons/file_img.png",
         {"png", "jpeg", "bmp", "gif", "tif", "tiff", "jpg", "dds", "tga", "jfif", "jpe", "webp"}},
        {":/icons/fileicons/file_doc.png", {"doc", "docx", "odt", "docm"}},
        {":/icons/fileicons/file_pdf.png", {"pdf"}},
        {":/icons/fileicons/file_ppt.png", {"ppt", "pptx"}},
        {":/icons/fileicons/file_xls.png", {"xls", "xlsx", "ods", "xlsm", "xlsb"}},
        {":/icons/fileicons/file_txt.png", {"txt"}},
        {":/icons/fileicons/file_code.png",
         {"cpp", ".h", "hpp", ".c", "js", "htm", "html", "json", "java", "class", "php", "jsp", ".cc",
          ".l", ".ll", ".y", "yxx"}},
        {":/icons/fileicons/file_music.png",
         {"mp3", "wav", "wma", "flac", "m4a", "mpc", "oga", "mogg", "vox", "iklax", "gsm", "m4b"}},
        {":/icons/fileicons/file_video.png",
         {"mp4", "m4v", "mkv", "mov", "mp2", "m4p", "mpe", "mpeg", "mpg", "mpv", "mng", "flv", "drc",
          "avi", "avchd", "asf", "aaf", "3gp", "3g2", "mxf", "nsv", "ogg", "ogv", "qt", "rm", "rmvb",
          "roq", "svi", "vob", "webm", "wmv", "yuv"}},
    };
    return rules;
}

} // namespace

QByteArray FileDescription::marker()
{
    // The length is given because the literal starts with a zero byte: taken as a C string it
    // would be empty.
    return QByteArray("\0\0file\0\0", kMarkerSize);
}

bool FileDescription::hasMarker(const QByteArray& messageText)
{
    return messageText.contains(marker());
}

FileDescription FileDescription::parse(const QByteArray& messageText)
{
    FileDescription d;
    if (!hasMarker(messageText)) {
        d.m_error = QStringLiteral("the text has no file marker");
        return d;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(messageText.mid(kMarkerSize), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        d.m_error = QStringLiteral("the file description is not valid JSON: %0").arg(parseError.errorString());
        return d;
    }
    const QJsonObject o = doc.object();
    // An array is valid JSON too, but object() gives an empty object for it, so it ends here like
    // "{}".
    if (!doc.isObject() || o.isEmpty()) {
        d.m_error = QStringLiteral("the file description is not a JSON object with members");
        return d;
    }
    // A member that is missing or of another type reads as an empty string, which downloadError()
    // reports later for the id, key and IV.
    d.m_id = o.value("id").toString();
    d.m_name = o.value("name").toString();
    d.m_sizeValid = parseSize(o.value("size"), &d.m_size);
    d.m_key = QByteArray::fromBase64(o.value("key").toString().toLatin1());
    d.m_iv = QByteArray::fromBase64(o.value("iv").toString().toLatin1());
    d.m_voice = o.value("type").toString() == QLatin1String("voice");
    if (d.m_voice) {
        d.m_volumePeaks = o.value("volume_peaks").toArray();
        d.m_duration = o.value("duration").toInt(0);
    }
    return d;
}

QByteArray FileDescription::build(const QString& id, const QString& name, quint64 size,
                                  const QByteArray& key, const QByteArray& iv)
{
    QJsonObject o;
    o.insert("id", id);
    o.insert("name", name);
    // As a string the size stays exact beyond 2^53, where a JSON number read as a double would
    // lose digits.
    o.insert("size", QString::number(size));
    o.insert("key", QString::fromLatin1(key.toBase64()));
    o.insert("iv", QString::fromLatin1(iv.toBase64()));
    return marker() + QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QString FileDescription::iconFor(const QString& fileName)
{
    for (const IconRule& rule : iconRules()) {
        for (const QString& ending : rule.endings) {
            if (fileName.endsWith(ending, Qt::CaseInsensitive))
                return QString::fromLatin1(rule.icon);
        }
    }
    return QStringLiteral(":/icons/fileicons/file_format.png");
}

// Checks in a fixed order and names only the first problem; an error from parse() goes before them
// all.
QString FileDescription::downloadError() const
{
    if (!isValid())
        return m_error;
    static const QRegularExpression idPattern(QStringLiteral("^[a-z0-9]{1,64}$"));
    if (!idPattern.match(m_id).hasMatch())
        return QStringLiteral("the file id is missing or malformed");
    if (m_key.size() != kKeySize)
        return QStringLiteral("the file key is not %0 bytes").arg(kKeySize);
    if (m_iv.size() != kIvSize)
        return QStringLiteral("the file IV is not %0 bytes").arg(kIvSize);
    if (!m_sizeValid)
        return QStringLiteral("the file size is missing or out of range");
    return {};
}

QString FileDescription::displayName() const
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    // Breaks are removed, not replaced: "a\r\nb.txt" is shown as "ab.txt".
    return QString(m_name).remove(lineBreaks);
}

QString FileDescription::safeFileName() const
{
    QString name = displayName();
    // Keeps what follows the last separator of either kind: "x\y/a.txt" gives "a.txt". Without a
    // separator lastIndexOf() returns -1, and the + 1 keeps the whole name.
    name = name.mid(name.lastIndexOf(QRegularExpression(QStringLiteral("[/\\\\]"))) + 1);
    // On Windows a colon separates a drive or a stream name from the rest: "a:b.txt" becomes
    // "a.b.txt".
    name.replace(QLatin1Char(':'), QLatin1Char('.'));
    name.remove(QChar(0));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return m_id;
    return name;
}
