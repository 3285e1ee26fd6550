/*
 * Turns a point of a web frame into the link under it and the id of the message around it, with 0
 * for no message.
 */
#include "ui/chat/PageHit.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebHitTestResult>

PageHit PageHit::at(QWebFrame* frame, const QPoint& point)
{
    PageHit hit;
    if (!frame)
        return hit;
    const QWebHitTestResult result = frame->hitTestContent(point);
    hit.link = result.linkUrl();
    QWebElement element = result.element();
    if (element.isNull())
        element = result.enclosingBlockElement();
    hit.messageId = messageIdAround(element);
    return hit;
}

quint64 PageHit::messageIdAround(QWebElement element)
{
    // Levels 0 to 4 are the element and four ancestors; the nearest message block decides, and an
    // id that is no number gives 0.
    for (int level = 0; level < 5 && !element.isNull(); ++level, element = element.parent()) {
        if (element.classes().contains(QStringLiteral("message"))) {
            bool ok = false;
            const quint64 id = element.attribute(QStringLiteral("id")).toULongLong(&ok);
            return ok ? id : 0;
        }
    }
    return 0;
}
