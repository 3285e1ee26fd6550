/*
 * Collects the ids in one script call as a space-joined string and splits it into numbers; an id
 * that is not a number becomes 0, and a page without messages gives an empty list.
 */
#include "tests/support/PageBlocks.h"

#include <QString>
#include <QWebFrame>

QList<quint64> PageBlocks::ids(QWebFrame* frame)
{
    const QString joined = frame->evaluateJavaScript(QStringLiteral(
        "var out = []; var m = document.querySelectorAll('.message'); for (var i = 0; i < m.length; ++i)"
        " out.push(m[i].id); out.join(' ')")).toString();
    QList<quint64> out;
    for (const QString& id : joined.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << id.toULongLong();
    return out;
}
