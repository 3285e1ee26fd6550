#pragma once

#include <QDate>
#include <QMetaType>
#include <QString>

// Why a page of history is wanted; decides how the chat goes on when it arrives.
enum class HistoryRequestType : qint32 {
    GapDownload = 0,
    NewMessages = 1,
    Paging = 2,
    TextSearch = 3,
    DateSearch = 4,
    // The server's copy of an own message whose answer was lost: the history
    // above where the message was typed, oldest first.
    SentCopy = 5,
};

// One query for a page of a chat's history.
struct HistoryRequest
{
    HistoryRequestType type = HistoryRequestType::Paging;
    quint32 chatId = 0;
    qint64 relativeTo = 0;
    qint64 amount = 0;
    qint64 boundedBy = 0;   // 0: no bound
    bool inclusive = false;
    bool above = false;     // true: older than the anchor
    bool newerFirst = true;
    QString searchText;
    QDate date;
    // The asker's own number for this request, handed back with its page (0: none).
    quint64 ticket = 0;
};

Q_DECLARE_METATYPE(HistoryRequest)
