#pragma once

#include <QList>

class QWebFrame;

// The message blocks of a conversation page as the page holds them.
class PageBlocks
{
public:
    // Their ids (local message ids), top to bottom.
    static QList<quint64> ids(QWebFrame* frame);
};
