#pragma once

#include <QHash>
#include <QtGlobal>

// How many messages a history page of a chat may hold, so that its reply
// stays within what the connection accepts: learned from the size of the
// largest message of the chat's last page.
class PageLimits
{
public:
    // What a page of messages may take: half the connection's frame limit
    // leaves room for the keys, the JSON around the texts and misjudged sizes.
    static const qint64 kPageBytes;
    // What a message takes besides its text.
    static constexpr qint64 kMessageOverhead = 1024;
    // The most items a page asks for once an answer of its chat went past
    // the connection's hard limit: so many items that each fit the frame
    // limit stay under the hard limit together, with room for the rest.
    static const qint64 kMostAfterCut;

    // The most messages a page of the chat may ask for; 0: no limit.
    qint64 cap(quint32 chatId) const;
    // A page of the chat arrived; the text of its largest message had this many bytes.
    void notePage(quint32 chatId, qint64 largestText);
    // An answer of the chat was cut short at the connection's hard limit:
    // its pages ask for no more than `most` (and kMostAfterCut) from now on.
    void noteCut(quint32 chatId, qint64 most);
    void clear();

private:
    QHash<quint32, qint64> m_bySize;
    QHash<quint32, qint64> m_afterCut;
};
