#include "ui/chat/HtmlConstructor.h"

#include "model/Message.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QtGlobal>

namespace {
int peakAt(const QJsonArray& peaks, qint64 index)
{
    if (index < 0 || index >= peaks.size())
        return 0;
    return qBound(0, peaks.at(int(index)).toInt(), 255);
}

QString messageTemplate()
{
    static const QString text = [] {
        QFile file(QStringLiteral(":/html/message.html"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return text;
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

const QRegularExpression& HtmlConstructor::linkPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(http://|ftp://|https://|ftps://|magnet:)[\\w\\-./?&;=_%:!'{}@\\,+#$\\[\\]()|*^~]+"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString HtmlConstructor::messageBodyHtml(const QSharedPointer<Message>& message)
{
    if (message->isSystem())
        return Message::getDisplayText(message, nullptr).toHtmlEscaped();
    QString html = QString::fromUtf8(message->getText()).toHtmlEscaped();
    int number = 0;
    int from = 0;
    QRegularExpressionMatch match = linkPattern().match(html, from);
    while (match.hasMatch()) {
        const QString anchor = QStringLiteral("<a class=\"link\"  id = \"%1\" number=\"%2\" href = \"%0\">%0</a>")
                                   .arg(match.captured(0), QString::number(message->getId()), QString::number(number++));
        html.replace(match.capturedStart(), match.capturedLength(), anchor);
        from = match.capturedStart() + anchor.size();
        match = linkPattern().match(html, from);
    }
    if (message->isEdited())
        html += QStringLiteral(" <img class = \"nondraggable\" style=\"width:0.8em; height:0.8em;\" "
                               "src=\"qrc:/html/img/edited.png\"/>");
    return html;
}

QString HtmlConstructor::messageHtml(const QSharedPointer<Message>& message, bool editing)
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
        warning = tooltip(QStringLiteral("error.png"), QObject::tr("Error: message not sent"));
    else if (!message->isVerified())
        warning = tooltip(QStringLiteral("warning.png"),
                          QObject::tr("Authenticity of this message is not guaranteed because it is not signed or "
                                      "has incorrect signature"));
    // One pass: markers in the message's own text stay as they are.
    return messageTemplate().arg(messageBodyHtml(message), kind, message->getDate().toString(QStringLiteral("hh:mm")),
                                 mine && !system ? statusImageUrl(message->getStatus()) : QString(),
                                 QString::number(message->getId()), system ? QStringLiteral("system") : QString(),
                                 warning);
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
        .arg(mask, duration, message.getFilePath(), QString::number(qint64(seconds) * 1000));
}
