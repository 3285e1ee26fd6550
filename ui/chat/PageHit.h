#pragma once

#include <QPoint>
#include <QUrl>

class QWebFrame;
class QWebElement;

// What lies under a point of the conversation page: the link there and the
// message block around it (found within five levels of the hit element).
struct PageHit
{
    QUrl link;
    quint64 messageId = 0;

    static PageHit at(QWebFrame* frame, const QPoint& point);
    static quint64 messageIdAround(QWebElement element);
};
