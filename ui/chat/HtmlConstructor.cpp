#include "ui/chat/HtmlConstructor.h"

#include "model/Message.h"
#include "ui/chat/ChatFileSettings.h"
#include "ui/chat/FileLinkTokens.h"
#include "ui/chat/PagePictures.h"
#include "ui/chat/StickerPicture.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtGlobal>

#include <cmath>

namespace {
QString resourceText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The text toHtmlEscaped() was given.
QString unescaped(QString html)
{
    html.replace(QLatin1String("&quot;"), QLatin1String("\""));
    html.replace(QLatin1String("&lt;"), QLatin1String("<"));
    html.replace(QLatin1String("&gt;"), QLatin1String(">"));
    html.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return html;
}

// Transfer progress in whole percent; what is not a number reads as 0.
int percent(float progress)
{
    if (!std::isfinite(progress))
        return 0;
    return int(qBound(0.0f, progress, 1.0f) * 100);
}

int peakAt(const QJsonArray& peaks, qint64 index)
{
    if (index < 0 || index >= peaks.size())
        return 0;
    return qBound(0, peaks.at(int(index)).toInt(), 255);
}

QString tooltip(const QString& icon, const QString& text)
{
    return QStringLiteral("<div class=\"tooltip\"><img class = \"nondraggable\" style=\"float: right; height:16px;\" "
                          "src=\"qrc:/html/img/%1\"/><span class=\"tooltiptext\">%2</span></div>")
        .arg(icon, text);
}

QList<int> resampled(const QJsonArray& peaks)
{
    const qint64 n = peaks.size();
    QList<int> values;
    values.reserve(HtmlConstructor::kWaveformBars);
    values << peakAt(peaks, 0);
    for (int i = 1; i < HtmlConstructor::kWaveformBars; ++i) {
        const double p = double(n) * i / HtmlConstructor::kWaveformBars;
        const qint64 k = qint64(p);
        const double f = p - double(k);
        qint64 j = k + 1;
        if (j >= n)
            j = n - 1;
        const int before = peakAt(peaks, j - 1);
        values << int(before + (peakAt(peaks, j) - before) * f);
    }
    return values;
}
} // namespace

QByteArray HtmlConstructor::waveformSvg(const QJsonArray& peaks)
{
    if (peaks.isEmpty())
        return {};
    QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                                 "<svg viewBox=\"0 0 300 50\"\n"
                                 "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
                                 "  version=\"1.2\">\n");
    int x = 1;
    for (const int value : resampled(peaks)) {
        const float h = float(qint64(value) * 25 / 255 + 2);
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"2\" height=\"%3\" rx=\"2\" ry=\"2\"/>\n")
                   .arg(QString::number(x), QString::number(25 - h * 0.5, 'g', 6), QString::number(h, 'g', 6));
        x += 3;
    }
    svg += QStringLiteral("</svg>");
    return svg.toUtf8();
}

QString HtmlConstructor::statusImageUrl(int status)
{
    switch (status) {
    case 2: return QStringLiteral("qrc:/html/img/sending.png");
    case 3: return QStringLiteral("qrc:/html/img/sent.png");
    case 4: return QStringLiteral("qrc:/html/img/delivered.png");
    case 5: return QStringLiteral("qrc:/html/img/read.png");
    default: return {};
    }
}

HtmlConstructor::HtmlConstructor(QObject* parent)
    : QObject(parent)
{
}

QString HtmlConstructor::test() { return messageTemplate(); }

const QString& HtmlConstructor::dateLineTemplate()
{
    static const QString text = resourceText(QStringLiteral(":/html/inlineDate.html"));
    return text;
}

const QRegularExpression& HtmlConstructor::linkPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(http://|ftp://|https://|ftps://|magnet:)[\\w\\-./?&;=_%:!'{}@\\,+#$\\[\\]()|*^~]+"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QString& HtmlConstructor::messageTemplate()
{
    static const QString text = resourceText(QStringLiteral(":/html/message.html"));
    return text;
}

const QString& HtmlConstructor::userLinkTemplate()
{
    static const QString text = QStringLiteral("<a href=\"user/%1/%2\" class=\"name_in_chat\">%0</a>");
    return text;
}

const QRegularExpression& HtmlConstructor::stickerPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\*([0-9]+)\\-([0-9]+)\\*\\*"));
    return pattern;
}

QString HtmlConstructor::messageHtml(const QSharedPointer<Message>& message, QObject* checker, bool editing)
{
    const bool system = message->isSystem();
    const bool mine = message->isMine();
    QString kind = QStringLiteral("from");
    if (system)
        kind = QStringLiteral("sys");
    else if (mine)
        kind = editing ? QStringLiteral("to editing") : QStringLiteral("to");
    QString warning;
    if (message->getStatus() == Message::Error)
        warning = tooltip(QStringLiteral("error.png"), tr("Error: message not sent"));
    else if (!message->isVerified())
        warning = tooltip(QStringLiteral("warning.png"),
                          tr("Authenticity of this message is not guaranteed because it is not signed or has "
                             "incorrect signature"));
    // One pass: markers in the message's own text stay as they are.
    return messageTemplate().arg(messageBodyHtml(message, checker), kind,
                                 message->getDate().toString(QStringLiteral("hh:mm")),
                                 mine && !system ? statusImageUrl(message->getStatus()) : QString(),
                                 QString::number(message->getId()), system ? QStringLiteral("system") : QString(),
                                 warning);
}

QString HtmlConstructor::messageBodyHtml(const QSharedPointer<Message>& message, QObject* checker)
{
    if (message->isSystem())
        return Message::getDisplayText(message, nullptr).toHtmlEscaped();
    if (message->isFile())
        return fileBodyHtml(message);
    return textBodyHtml(message, checker);
}

QString HtmlConstructor::fileBodyHtml(const QSharedPointer<Message>& shared)
{
    const Message& message = *shared;
    const QString error = message.getLastError();
    const QString path = message.getFilePath();
    const bool uploading = message.getStatus() == Message::Uploading;
    const bool fileExists = !path.isEmpty() && QFileInfo::exists(path);
    QString state = message.getFileName();
    if (!error.isEmpty())
        state += QStringLiteral("\n%0\n").arg(error) + tr("[Click to try again]");
    else if (uploading)
        state += QStringLiteral("\n[%0%]").arg(percent(message.getProgress()));
    else if (message.isFileTransferFinished() && fileExists)
        state += QStringLiteral("\n[100%]");
    else if (message.isTransferring())
        state += QStringLiteral("\n[%0%]").arg(percent(message.getProgress()));
    else
        state += QLatin1Char('\n') + tr("[Click to download]");

    const bool voice = message.isVoice();
    QString content;
    if (voice && (message.isFileTransferFinished() || (uploading && fileExists)))
        content = voiceMessageHtml(message);
    else
        content = QStringLiteral("<img class=\"file_icon\" src=\"qrc%0\"/><div class=\"file\">%1</div>")
                      .arg(message.getFileIcon().toHtmlEscaped(), state.toHtmlEscaped());
    QString classes = error.isEmpty() ? QString() : QStringLiteral("red");
    if (voice)
        classes += QStringLiteral(" nondraggable");
    // The message's text holds the file's key: the link carries a token for it.
    const QString query = uploading
        ? QString()
        : QStringLiteral("?filetext=") + QString::fromLatin1(QUrl::toPercentEncoding(
              FileLinkTokens::issue(shared)));
    return QStringLiteral("<a class =\"file_link %3\" id=%1 href=\"file:///%0%4\">%2</a>")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(path)), QString::number(message.getId()), content, classes,
             query);
}

QString HtmlConstructor::textBodyHtml(const QSharedPointer<Message>& message, QObject* checker)
{
    const QString escaped = QString::fromUtf8(message->getText()).toHtmlEscaped();
    QString html;
    int position = 0;
    int number = 0;
    // Sticker codes are looked for between the links: one inside a link
    // stays part of it.
    const auto appendPlain = [&html, &escaped](int from, int to) {
        QString plain = escaped.mid(from, to - from);
        replaceStickers(plain);
        html += plain;
    };
    QRegularExpressionMatchIterator links = linkPattern().globalMatch(escaped);
    while (links.hasNext()) {
        const QRegularExpressionMatch link = links.next();
        appendPlain(position, link.capturedStart());
        html += linkAnchor(link.captured(0), *message, number++, checker);
        position = link.capturedEnd();
    }
    appendPlain(position, escaped.size());
    if (message->isEdited())
        html += QStringLiteral(" <img class = \"nondraggable\" style=\"width:0.8em; height:0.8em;\" "
                               "src=\"qrc:/html/img/edited.png\"/>");
    return html;
}

QString HtmlConstructor::linkAnchor(const QString& escapedLink, const Message& message, int number, QObject* checker)
{
    const QString id = QString::number(message.getId());
    // The checker gets the link as it was written, not as escaped here.
    const QString link = unescaped(escapedLink);
    QString mark;
    if (checker && number < kMaxCheckedLinks && ChatFileSettings::linkImages()
        && PagePictures::isCandidate(link, PagePictures::defaultImageHosts())) {
        mark = QStringLiteral("hidden = \"true\"");
        if (message.isLinkChecked())
            QMetaObject::invokeMethod(checker, "checked", Qt::QueuedConnection, Q_ARG(bool, message.isLinkImage()),
                                      Q_ARG(qlonglong, qlonglong(message.getId())), Q_ARG(qlonglong, qlonglong(number)),
                                      Q_ARG(QString, link));
        else
            QMetaObject::invokeMethod(checker, "checkLinkImage", Qt::QueuedConnection, Q_ARG(QString, link),
                                      Q_ARG(qlonglong, qlonglong(message.getId())), Q_ARG(int, number));
    }
    return QStringLiteral("<a class=\"link\" %3 id = \"%1\" number=\"%2\" href = \"%0\">%0</a>")
        .arg(escapedLink, id, QString::number(number), mark);
}

void HtmlConstructor::replaceStickers(QString& html)
{
    replaceStickers(html, [](uint packId) {
        StickerManager* manager = StickerManager::exists() ? StickerManager::instance() : nullptr;
        return manager ? manager->getStickerPack(packId) : QSharedPointer<StickerManager::StickerPack>();
    });
}

void HtmlConstructor::replaceStickers(QString& html, const PackLookup& packs)
{
    int from = 0;
    QRegularExpressionMatch code = stickerPattern().match(html, from);
    while (code.hasMatch()) {
        bool packOk = false;
        bool stickerOk = false;
        const uint packId = code.captured(1).toUInt(&packOk);
        const uint stickerId = code.captured(2).toUInt(&stickerOk);
        if (packOk && stickerOk) {
            const QString markup = stickerHtml(packId, stickerId, packs);
            html.replace(code.capturedStart(), code.capturedLength(), markup);
            from = code.capturedStart() + markup.size();
        } else {
            from = code.capturedEnd(); // numbers too large for an id
        }
        code = stickerPattern().match(html, from);
    }
}

QString HtmlConstructor::stickerHtml(uint packId, uint stickerId, const PackLookup& packs)
{
    const QString pack = QString::number(packId);
    const QString number = QString::number(stickerId);
    const QSharedPointer<StickerManager::StickerPack> known = packs ? packs(packId) : nullptr;
    const QSharedPointer<StickerManager::Sticker> sticker = known ? known->stickers.value(stickerId) : nullptr;
    const QString source = StickerPicture::source(known, pack, number, StickerManager::baseUrl()).toHtmlEscaped();
    if (!known)
        return QStringLiteral("<div class=\"sticker\"><img  onerror = \"onStickerError(this,'%0-%1')\" "
                              "onload=\"onStickerLoaded(this)\" style=\"width:190px;\" src=\"%2\"/></div>")
            .arg(pack, number, source);
    if (!sticker) {
        // Only the ids are filled: the error handler's argument stays "%2".
        const QString head = QStringLiteral("<div class=\"sticker\"><img onerror = \"onStickerError(this,'%2')\" "
                                            "onload=\"onStickerLoaded(this)\" style=\"width:190px;\" src=\"");
        return head + source + QStringLiteral("\"/></div>");
    }
    const bool tall = sticker->size.height() > sticker->size.width();
    const QString size = QString::number(tall ? sticker->size.height() : sticker->size.width());
    const QString tallMarkup = QStringLiteral(
        "<div class=\"sticker\"><img onerror = \"onStickerError(this,'%2')\" style = \"height:%0px;\" src=\"%1\"/></div>");
    const QString wideMarkup = QStringLiteral(
        "<div class=\"sticker\"><img onerror = \"onStickerError(this,'%2')\" style=\"width:%0px;\" src=\"%1\"/></div>");
    return (tall ? tallMarkup : wideMarkup).arg(size, source, pack + QLatin1Char('-') + number);
}

QString HtmlConstructor::voiceMessageHtml(const Message& message)
{
    const int seconds = message.getDuration();
    const QString duration = QStringLiteral("%1:%2")
                                 .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                 .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    const QString mask = QString::fromLatin1(waveformSvg(message.getVolumePeaks()).toPercentEncoding());
    return QStringLiteral("<div class=\"voice_message\" data-source=\"%2\" data-duration=\"%3\"><img class=\"play_button\" "
                          "src=\"qrc:/html/img/play.png\" \"/><div class=\"progress\" draggable=\"false\" "
                          "style=\"-webkit-mask-image: url('data:image/svg+xml;utf8,%0');\"><div "
                          "class=\"progress_child\"></div></div><div>%1</div></div>")
        .arg(mask, duration, message.getFilePath().toHtmlEscaped(), QString::number(qint64(seconds) * 1000));
}
