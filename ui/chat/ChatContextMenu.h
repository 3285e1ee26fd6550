#pragma once

#include "model/Chat.h"
#include "model/Message.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>

class ChatWebWidget;
class MessageDeletion;
class MessageMenu;
class QWidget;

// The right click and Ctrl+C of a conversation page: builds the message menu
// for what lies under the mouse, copies links, messages and selections as
// plain text (with sender headers) and runs deletions. Edit and quote leave
// through the menu's signals.
class ChatContextMenu : public QObject
{
    Q_OBJECT
public:
    using Shown = QMap<quint64, QSharedPointer<Message>>;

    ChatContextMenu(ChatWebWidget* view, const Shown& shown, QWidget* window);

    void setChat(const QSharedPointer<Chat>& chat) { m_chat = chat; }
    MessageMenu* entries() const { return m_entries; }
    MessageDeletion* deletion() const { return m_deletion; }
    // The page's selection as the clipboard gets it.
    QString selectionText() const;

public slots:
    // `pos` in the view's coordinates; the menu opens there, modally.
    void showContextMenu(const QPoint& pos);
    // A null `text` copies the selection.
    void copyToClipboard(const QVariant& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fills the menu; false when there is no page to hit.
    bool fillAt(const QPoint& pos);
    QString senderName(const Message& message) const;

    ChatWebWidget* m_view;
    const Shown& m_shown;
    QSharedPointer<Chat> m_chat;
    MessageMenu* m_entries;
    MessageDeletion* m_deletion;
};
