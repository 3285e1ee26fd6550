#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The plain text that copying a selection of the conversation page gives:
// a header "(dd-MM-yy hh:mm) Name:" before the first of each run of messages
// from one sender (only when the selection holds an incoming message), web
// addresses in place of link previews, no name lines and no pictures, line
// breaks kept.
class SelectionText
{
public:
    struct Sender
    {
        bool shown = false;
        quint32 id = 0;
        QDateTime date;
        QString name;
    };
    // The sender of a shown message, by its local id.
    using SenderOf = std::function<Sender(quint64 localId)>;

    static QString plain(const QString& selectedHtml, const SenderOf& senderOf);

private:
    static QString withHeaders(QString html, const SenderOf& senderOf);
};
