#pragma once

#include "model/Message.h"

#include <QObject>
#include <QSharedPointer>
#include <QUrl>
#include <QVariant>

class QAction;
class QMenu;
class QWidget;

// The context menu of the conversation page, rebuilt at each right click from
// what lies under the mouse: a file link offers its folder and, while it moves,
// to cancel its transfer; anything else offers to copy (the link address, the
// selection or the whole message); a message offers to delete, edit (an own
// text of today) and quote it, and shows its identifiers. An entry holds its
// message, so a message removed meanwhile is still valid when the entry fires.
class MessageMenu : public QObject
{
    Q_OBJECT
public:
    explicit MessageMenu(QWidget* parent);

    QMenu* menu() const { return m_menu; }
    // Empties the menu and fills it for a click on `link` within `message`
    // (null when none); `hasSelection`: the page has a selection.
    void fill(const QUrl& link, const QSharedPointer<Message>& message, bool hasSelection, const QDateTime& now);
    // The identifiers entry's text.
    static QString identifiers(const Message& message);

signals:
    void openFolder(QString location);
    void cancelTransfer(qlonglong localId);
    // `text` null: copy the page's selection.
    void copy(QVariant text);
    void deleteMessage(QSharedPointer<Message> message);
    void editMessage(QSharedPointer<Message> message);
    void quoteMessage(QSharedPointer<Message> message);

private:
    QAction* add(const QString& text, const QVariant& data);
    void addMessageEntries(const QSharedPointer<Message>& message, const QDateTime& now);

    QMenu* m_menu;
};
