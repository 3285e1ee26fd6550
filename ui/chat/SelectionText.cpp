/*
 * Rewrites the selected HTML step by step and lets Qt turn the result into plain text. Headers go
 * in first, while the message blocks are still as the page wrote them; links, names and pictures
 * follow.
 */
#include "ui/chat/SelectionText.h"

#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace {
// Inverted greediness makes each + take as little as it can, so a match ends at the first fitting
// end tag; the dot also matches line breaks.
QRegularExpression shortest(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::InvertedGreedinessOption |
                                           QRegularExpression::DotMatchesEverythingOption);
}
} // namespace

QString SelectionText::plain(const QString& selectedHtml, const SenderOf& senderOf)
{
    if (selectedHtml.isEmpty())
        return QString();
    QString html = selectedHtml;
    if (html.contains(QLatin1String("<div class=\"message from\"")))
        html = withHeaders(html, senderOf);
    html.replace(shortest(QStringLiteral("<a class=\"file_link\".+href=\"(http[^\"]+)\".+</a>")), QStringLiteral("\\1"));
    html.replace(shortest(QStringLiteral("<a href=\"(http[^\"]+)\".+class=\"file_link\".+></a>")), QStringLiteral("\\1"));
    // The page's selection carries interchange styles after the attributes it wrote.
    html.remove(shortest(QStringLiteral("<a href=\"user[^\"]*\" class=\"name_in_chat\"[^>]*>.+:</a>")));
    html.remove(shortest(QStringLiteral("<img.+>")));
    // CR goes first so that CR LF gives one break. The HTML import would fold a bare LF into a
    // space, hence the <br>.
    html.remove(QLatin1Char('\r'));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

QString SelectionText::withHeaders(QString html, const SenderOf& senderOf)
{
    static const QRegularExpression block(QStringLiteral("<div class=\"message (from|to)\" id=\"([0-9]+)\""));
    quint32 previous = 0;
    int from = 0;
    for (QRegularExpressionMatch match = block.match(html, from); match.hasMatch(); match = block.match(html, from)) {
        from = match.capturedEnd();
        const Sender sender = senderOf ? senderOf(match.captured(2).toULongLong()) : Sender();
        // Skipped messages leave previous alone: senders 7, 7, a hidden one, 7, 9 give headers
        // before the first and the last. Without senderOf nothing is shown, so no header is added.
        if (!sender.shown || sender.id == previous)
            continue;
        // A peer's name is text, never markup of the copied selection.
        const QString header = QStringLiteral("(%1) %2:")
                                   .arg(sender.date.toString(QStringLiteral("dd-MM-yy hh:mm")),
                                        sender.name.toHtmlEscaped());
        html.insert(match.capturedStart(), header);
        // The insertion moves the matched tag along: a match ending at 140 with a header of 21
        // characters continues at 161.
        from += header.size();
        previous = sender.id;
    }
    return html;
}
